/*
 * Gives each test its own project and home folder and points the process at them, so code that
 * looks for the project file or HOME finds temporary data. The project text comes in three parts
 * that tests join themselves, leaving one out to provoke a particular read failure. SetUp
 * remembers the old working folder and HOME before changing them, and TearDown restores both
 * before it deletes the tree. Both settings belong to the whole process, so tests on this fixture
 * must not run in parallel threads.
 */
#pragma once

// A temporary project folder holding "velk.brax", made the working folder, with HOME set
// to a temporary home beside it; both restored afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

namespace velklab::testing {

inline const std::string kBraxHead = R"([velk]
version = "0.9.4"

[module]
name = "tally"
version = "0.0.1"
license = []
repository = ""
authors = []
)";

inline const std::string kBraxTarget = R"(
[target]
os = "TAMSK"
arch = "ULVO"

[target.tamsk]
format = "YAML"
output = "tally"

[target.ulvo]
format = "ASM"
)";

inline const std::string kBraxLab = R"(
[lab.render]
big_int_as_hex = false
bytes_as_hex = false

[lab.config.default]
env = "main"

[lab.config.capital]
env = "main"
storage = "File"

[lab.config.files]
env = "dev"
storage = "file"
storage_path = "snaps"

[lab.scripts]
setup = ["a", "b"]
)";

class ShellProject : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel test processes apart; a folder left by an
        // earlier process with the same id is removed first.
        root = std::filesystem::temp_directory_path() /
               ("velklab_shell_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "project");
        std::filesystem::create_directories(root / "home");
        home = root / "home";
        old_cwd = std::filesystem::current_path();
        std::filesystem::current_path(root / "project");
        if (const char* h = std::getenv("HOME")) {
            old_home = h;
        }
        ::setenv("HOME", home.c_str(), 1);
        write_brax(kBraxHead + kBraxTarget + kBraxLab);
    }
    void TearDown() override {
        std::filesystem::current_path(old_cwd);
        // An unset HOME is restored as unset, not as an empty string.
        if (old_home) {
            ::setenv("HOME", old_home->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        std::filesystem::remove_all(root);
    }
    void write_brax(const std::string& text) {
        // Opening truncates, so a later call replaces the whole project file.
        std::ofstream(root / "project" / "velk.brax") << text;
    }
    std::filesystem::path snapshots(const std::string& env = "main") const {
        return home / ".velk" / "lab" / "environment" / env;
    }

    std::filesystem::path root;
    std::filesystem::path home;
    std::filesystem::path old_cwd;
    std::optional<std::string> old_home;
};

} // namespace velklab::testing
