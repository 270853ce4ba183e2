#pragma once

#include "src/cli.h"

namespace velk::cli {

/// velklang manifest [INPUT] [convert ... | artifact]: prints a manifest's zorn hex,
/// converts it between formats and code forms, or prints its artifact; returns the exit
/// status.
int run_manifest(const VelkCommand::Manifest& args);

} // namespace velk::cli
