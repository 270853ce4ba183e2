/*
 * Flushes both streams by hand, because `_Exit` runs no destructors or exit handlers.
 */
#include "support/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace velk::support {

void fatal(std::string_view message) {
    std::fflush(stdout);
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(101);
}

} // namespace velk::support
