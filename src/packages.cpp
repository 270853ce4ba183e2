/*
 * Picks the standard package folder as text: "lib" becomes "lib/", "lib/" stays, and the home
 * folder is consulted only without a given one.
 */
#include "src/packages.h"

#include "compiler/velkbrax/utf8.h"
#include "support/home.h"

namespace velk::cli {

std::string std_packages_location(const std::optional<std::string>& pkg) {
    if (pkg) {
        if (!pkg->empty() && pkg->back() == '/') {
            return *pkg;
        }
        return *pkg + "/";
    }
    const auto home = velk::support::home_folder();
    if (!home) {
        return {};
    }
    return velkbrax::path_text(*home / ".velk/pkg/");
}

} // namespace velk::cli
