#pragma once

// Runs the built velklang as a whole process and collects what it printed where.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace velk_e2e {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// A single-quoted shell word.
inline std::string shell_word(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

/// `env` is a prefix of VAR=value words; `args` are passed to the shell as written; the
/// command runs in `cwd` when one is given, and reads `input` (a file, not a terminal) when
/// one is given, else nothing.
inline Outcome velklang(const std::string& args, const std::string& env = "",
                        const fs::path& cwd = {}, const std::string& input = "") {
    static int runs = 0;
    auto dir = fs::temp_directory_path() /
               ("velk_e2e_" + std::to_string(::getpid()) + "_" + std::to_string(runs++));
    fs::create_directories(dir);
    std::ofstream(dir / "in", std::ios::binary) << input;
    std::string cmd = (cwd.empty() ? "" : "cd " + shell_word(cwd.string()) + " && ") +
                      "env -u VELK_LOG -u VELK_LOG_STYLE -u NO_COLOR " + env + " '" + VELKLANG_BIN +
                      "' " + args + " >'" + (dir / "out").string() + "' 2>'" +
                      (dir / "err").string() + "' <'" + (dir / "in").string() + "'";
    int raw = std::system(cmd.c_str());
    Outcome r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
    fs::remove_all(dir);
    return r;
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        out.push_back(l);
    }
    return out;
}

/// The messages of the log lines at one level ("ERROR", "DEBUG", ...), prefix removed.
inline std::vector<std::string> logged(const std::string& text, const std::string& level) {
    const std::regex line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d " + level + " - (.*)");
    std::vector<std::string> out;
    for (const auto& l : lines(text)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) {
            out.push_back(m[1]);
        }
    }
    return out;
}

/// The names in a folder, sorted.
inline std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

/// A scratch folder, removed with everything in it.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& name) {
        static int made = 0;
        path = fs::temp_directory_path() / ("velk_e2e_" + name + "_" + std::to_string(::getpid()) +
                                            "_" + std::to_string(made++));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

} // namespace velk_e2e
