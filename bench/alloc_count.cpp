// Counts the calls of the global operator new, for the allocations-per-operation figures of
// the codec benchmarks, and keeps the live heap bytes and their peak for the memory figures of
// the parse and compile benchmarks. A timed loop may turn the counting off, so that the parse it
// times does not pay for the figures of another run.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {
std::atomic<std::uint64_t> count{0};
std::atomic<std::uint64_t> live{0};
std::atomic<std::uint64_t> peak{0};
std::atomic<bool> counting{true};

// Sizes as the allocator rounds them, so that a release takes off what its allocation added.
void* counted(void* p) {
    if (p && counting.load(std::memory_order_relaxed)) {
        count.fetch_add(1, std::memory_order_relaxed);
        const std::uint64_t size = malloc_usable_size(p);
        const std::uint64_t now = live.fetch_add(size, std::memory_order_relaxed) + size;
        std::uint64_t old = peak.load(std::memory_order_relaxed);
        while (now > old && !peak.compare_exchange_weak(old, now, std::memory_order_relaxed)) {
        }
    }
    return p;
}

void release(void* p) noexcept {
    if (p && counting.load(std::memory_order_relaxed)) {
        live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    }
    std::free(p);
}

void* allocate(std::size_t n) {
    if (void* p = counted(std::malloc(n == 0 ? 1 : n))) {
        return p;
    }
    throw std::bad_alloc();
}

void* allocate_aligned(std::size_t n, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    if (void* p = counted(std::aligned_alloc(a, (n + a - 1) / a * a))) {
        return p;
    }
    throw std::bad_alloc();
}
} // namespace

namespace zorn_bench {
std::uint64_t allocations() {
    return count.load(std::memory_order_relaxed);
}
std::uint64_t peak_bytes() {
    return peak.load(std::memory_order_relaxed);
}
/// Starts a new peak at the bytes live now, and returns them.
std::uint64_t reset_peak() {
    const std::uint64_t now = live.load(std::memory_order_relaxed);
    peak.store(now, std::memory_order_relaxed);
    return now;
}
std::uint64_t live_bytes() {
    return live.load(std::memory_order_relaxed);
}
void reset_peak_bytes() {
    (void)reset_peak();
}
/// Turns the counting off or on again. What is given out while it is off must be taken back
/// before it is on again (and the other way round), or the live bytes are off by it.
void count_heap(bool on) {
    counting.store(on, std::memory_order_relaxed);
}
} // namespace zorn_bench

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void* operator new(std::size_t n, std::align_val_t a) {
    return allocate_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocate_aligned(n, a);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    release(p);
}
