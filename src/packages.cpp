#include "src/packages.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <pwd.h>
#include <unistd.h>

#include "compiler/velkbrax/utf8.h"

namespace velk::cli {

namespace {

// HOME when set, else the account's home folder.
std::optional<std::filesystem::path> home_folder() {
    if (const char* home = std::getenv("HOME")) {
        return std::filesystem::path(home);
    }
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buf.data(), buf.size(), &found) == 0 && found &&
        found->pw_dir) {
        return std::filesystem::path(found->pw_dir);
    }
    return std::nullopt;
}

} // namespace

std::string std_packages_location(const std::optional<std::string>& pkg) {
    if (pkg) {
        if (!pkg->empty() && pkg->back() == '/') {
            return *pkg;
        }
        return *pkg + "/";
    }
    const auto home = home_folder();
    if (!home) {
        return {};
    }
    return velkbrax::path_text(*home / ".velk/pkg/");
}

} // namespace velk::cli
