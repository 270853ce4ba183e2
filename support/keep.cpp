#include "support/keep.h"

#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <cstdint>
#include <cstdlib>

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

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// A page fault costs far more than the zeroing of its page, and a compile touches some hundred
// megabytes of heap once. So the heap's first stretch is taken from the kernel in one step and
// marked for transparent huge pages, which a kernel whose policy is "madvise" gives only to
// memory that asks for them; the allocator then hands it out as usual. Left untouched, it
// costs address space only. Kept below the trim threshold, so that it is never given back.
void reserve_huge_heap() {
    constexpr std::size_t kStretch = std::size_t{384} << 20;
    constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
    mallopt(M_TOP_PAD, kStretch);
    void* probe = malloc(std::size_t{1} << 20); // more than the heap has left: it grows
    mallopt(M_TOP_PAD, 16 << 20);
    if (probe == nullptr) {
        return;
    }
    const auto begin = (reinterpret_cast<std::uintptr_t>(probe) + kHuge - 1) & ~(kHuge - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
    free(probe);
    if (end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
}
#else
void reserve_huge_heap() {} // the sanitizer's allocator keeps a heap of its own
#endif

} // namespace velk::support
