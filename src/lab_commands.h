#pragma once

#include "src/cli.h"

namespace velk::cli {

/// Runs one lab subcommand; returns the process exit status.
int run_lab(LabCommand& lab);

} // namespace velk::cli
