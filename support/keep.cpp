#include "support/keep.h"

#include <vector>

namespace velk::support {

namespace {
bool keeping = false;
// Never destroyed, so that what it holds stays reachable to the end.
std::vector<void*>* kept = nullptr;
} // namespace

void set_keep_until_exit(bool on) {
    keeping = on;
}

bool keeping_until_exit() {
    return keeping;
}

void detail::keep(void* holder) {
    if (kept == nullptr) {
        kept = new std::vector<void*>;
    }
    kept->push_back(holder);
}

} // namespace velk::support
