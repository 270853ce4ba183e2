#pragma once

#include "src/cli.h"

namespace velk::cli {

/// Runs the one command of the record; returns the process exit status.
int dispatch(VelkCommand& command);

void print_banner();
int run_version(const VelkCommand::Version& args);

} // namespace velk::cli
