#include "support/keep.h"

#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <array>
#include <atomic>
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

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
namespace {
constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
// A block's header, before its bytes.
constexpr std::size_t kHeader = 2 * sizeof(std::size_t);

// Where a heap's top starts at `top`, below `begin`, the first of its huge pages: a block that
// is never touched, and never given back, takes up the small pages between, so that what is
// allocated next lies on huge pages. A block served from elsewhere fills no gap.
void fill_to(std::uintptr_t top, std::uintptr_t begin) {
    if (top + 2 * kHeader > begin) {
        return;
    }
    void* gap = malloc(begin - top - sizeof(std::size_t));
    if (gap != reinterpret_cast<void*>(top + kHeader)) {
        free(gap);
    }
}

// Whether `heap` is seen here for the first time.
bool first_sight(std::uintptr_t heap) {
    static std::array<std::atomic<std::uintptr_t>, 16> seen{};
    for (auto& slot : seen) {
        std::uintptr_t held = slot.load(std::memory_order_acquire);
        if (held == 0 && slot.compare_exchange_strong(held, heap, std::memory_order_acq_rel)) {
            return true;
        }
        if (held == heap) {
            return false;
        }
    }
    return false;
}
} // namespace

// A page fault costs far more than the zeroing of its page, and a compile touches some hundred
// megabytes of heap once. So the heap's first stretch is taken from the kernel in one step and
// marked for transparent huge pages, which a kernel whose policy is "madvise" gives only to
// memory that asks for them; the allocator then hands it out as usual. Left untouched, it
// costs address space only. Kept below the trim threshold, so that it is never given back.
void reserve_huge_heap() {
    constexpr std::size_t kStretch = std::size_t{384} << 20;
    constexpr std::size_t kProbe = std::size_t{1} << 20; // more than the heap has left
    mallopt(M_TOP_PAD, kStretch);
    void* probe = malloc(kProbe); // the heap grows by the probe and the stretch
    mallopt(M_TOP_PAD, 16 << 20);
    if (probe == nullptr) {
        return;
    }
    // The growth wrote the header of the heap's top just past the probe, and a huge page can
    // no longer be had for the pages around it: the huge pages start past it.
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    const auto begin = (at + kProbe + kHeader + kHuge - 1) & ~(kHuge - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0)) & ~(kHuge - 1);
    free(probe);
    if (end <= begin) {
        return;
    }
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // The top starts where the probe's block did.
    fill_to(at - kHeader, begin);
}

// A thread's arena lies in a region of 64 MB aligned to its size, and its header on the
// region's first pages: touched before any advice could reach them, the first huge page's
// stretch stays on small pages. So the rest of the region is marked for huge pages, and the
// stretch's untouched small pages are filled, as for the main heap.
void prepare_thread_heap() {
    constexpr std::uintptr_t kRegion = std::uintptr_t{64} << 20;
    void* probe = malloc(2048); // past the thread's cache: from the arena's top
    if (probe == nullptr) {
        return;
    }
    // Below the break, the block is the main heap's.
    const auto at = reinterpret_cast<std::uintptr_t>(probe);
    const std::uintptr_t heap = at & ~(kRegion - 1);
    if (at < reinterpret_cast<std::uintptr_t>(sbrk(0)) || !first_sight(heap)) {
        free(probe);
        return;
    }
    // The top follows the probe's block, which is its header and the usable bytes but the
    // next block's first word.
    const std::uintptr_t top = at + malloc_usable_size(probe) - sizeof(std::size_t);
    const std::uintptr_t begin = heap + kHuge;
    madvise(reinterpret_cast<void*>(begin), kRegion - kHuge, MADV_HUGEPAGE);
    fill_to(top, begin);
    free(probe);
}
#else
void reserve_huge_heap() {} // the sanitizer's allocator keeps a heap of its own
void prepare_thread_heap() {}
#endif

} // namespace velk::support
