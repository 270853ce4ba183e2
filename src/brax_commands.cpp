#include "src/brax_commands.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

#include <spdlog/spdlog.h>
#include <unistd.h>

#include "compiler/velkbrax/rw/file_rw.h"
#include "compiler/velkbrax/utf8.h"
#include "compiler/velkbrax/velkbrax.h"
#include "src/build_info.h"
#include "src/cmd/process.h"
#include "support/fatal.h"

namespace velk::cli {
namespace {

int init(const std::string& name, bool overwrite, bool package) {
    auto manifest = velkbrax::VelkBrax::new_(name, package);
    if (!manifest) {
        spdlog::error("Error creating velk.brax file: {}", manifest.error().to_string());
        return 1;
    }
    manifest->set_ulvo_version(build_info::kEngineVersion);
    velkbrax::VelkbraxFileRW store;
    if (auto written = manifest->write(store, overwrite); !written) {
        spdlog::error("Error creating velk.brax file: {}", written.error().to_string());
        return 1;
    }
    return 0;
}

// The interpreter of project scripts: the `cmd` beside this program, else one on PATH.
std::string interpreter() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = self.parent_path() / "cmd";
        if (::access(beside.c_str(), X_OK) == 0) {
            return beside.string();
        }
    }
    return "cmd";
}

// Runs `cmd /C command` in the current folder with standard input from the null device,
// capturing both output streams.
cmd::Captured run_shell(const std::string& command) {
    // An argument ends at its first NUL byte; running the part before it is never right.
    if (command.find('\0') != std::string::npos) {
        support::fatal(std::string("failed to execute process: ") + std::strerror(EINVAL) +
                       " (the script text holds a NUL byte)");
    }
    auto result = cmd::run_captured(interpreter(), {"/C", command});
    if (!result) {
        support::fatal("failed to execute process: " + result.error().message());
    }
    return std::move(*result);
}

} // namespace

int brax_init(const std::string& name, bool overwrite) {
    return init(name, overwrite, false);
}

int brax_init_package(const std::string& name, bool overwrite) {
    return init(name, overwrite, true);
}

int brax_run(const std::string& script) {
    velkbrax::VelkbraxFileRW store;
    auto manifest = velkbrax::VelkBrax::read(store, velkbrax::velk_brax_path(""));
    if (!manifest) {
        std::cerr << "Failed to read velkbrax scripts: " << manifest.error().to_string() << "\n";
        return 1;
    }
    // A manifest without a [scripts] section lacks the name as one whose section does.
    if (!manifest->scripts || !manifest->scripts->contains(script)) {
        std::cerr << "No scripts exist\n";
        return 1;
    }
    const std::string& command = manifest->scripts->at(script);
    // The manifest was read from the current folder, which is the project folder; its path
    // text may not name it when the folder's name is not UTF-8.
    const cmd::Captured output = run_shell(command);
    std::cout << velkbrax::to_utf8_lossy(output.out) << "\n" << std::flush;
    if (output.status != 0) {
        std::cerr << "Failed to execute script: " << command << "\n"
                  << "Stderr: " << velkbrax::to_utf8_lossy(output.err) << "\n"
                  << std::flush;
        return 1;
    }
    return 0;
}

} // namespace velk::cli
