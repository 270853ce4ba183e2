#include "support/keep.h"

#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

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

void return_free_pages() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace velk::support
