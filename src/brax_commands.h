#pragma once

#include <string>

namespace velk::cli {

// Bodies of the brax commands; each reports its own failures and returns the exit status.

/// velklang brax init NAME [--force]: writes the manifest of a new module into the
/// current folder.
int brax_init(const std::string& name, bool overwrite);

/// velklang brax init-package NAME [--force]: the same for a new package.
int brax_init_package(const std::string& name, bool overwrite);

/// velklang brax run SCRIPT: runs a script of the current folder's manifest with
/// `cmd /C` in the current (project) folder and prints what it wrote.
int brax_run(const std::string& script);

} // namespace velk::cli
