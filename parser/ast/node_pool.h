#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace velk::ast::node_pool {

// Storage for the boxed nodes of syntax trees: chunks of a few sizes cut from large aligned
// blocks, with free lists per thread. A tree takes and gives back many small nodes at once,
// which the general allocator serves with far more work. Any thread may give back a chunk
// that another took. The blocks belong to an arena: a thread's spare chunks beyond a bound,
// and all of them when it ends, go to the arena's shared list that every thread takes from.

// The arena in use while it lives, on every thread: the blocks chunks are cut from, given
// back whole when it is taken apart, after every chunk it gave out is given back or no longer
// used. Outside any, chunks come from the process's own arena, which lasts the process's run.
// Made and taken apart where no other thread uses the pool, the one made last first.
class Arena {
public:
    Arena();
    ~Arena();
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // Blocks cut so far (for tests).
    std::size_t blocks() const;

    struct Store;

private:
    Store* store_;
    Store* previous_;
};

// Sizes above this are left to the general allocator.
inline constexpr std::size_t largest = 256;
// Every chunk is aligned to this.
inline constexpr std::size_t alignment = 16;

// A chunk of at least `size` bytes (1..largest).
void* take(std::size_t size);
// Gives back a chunk taken with the same size.
void give(void* chunk, std::size_t size) noexcept;

// Chunks of one size held by the calling thread's free list (for tests).
std::size_t spare(std::size_t size);

// A T made in a chunk of its size, or by the general allocator past the largest size.
template <typename T, typename... Args> T* make(Args&&... args) {
    if constexpr (sizeof(T) <= largest) {
        static_assert(alignof(T) <= alignment);
        void* chunk = take(sizeof(T));
        try {
            return ::new (chunk) T(std::forward<Args>(args)...);
        } catch (...) {
            give(chunk, sizeof(T));
            throw;
        }
    } else {
        return new T(std::forward<Args>(args)...);
    }
}

// Takes apart and gives back what `make` made; nothing for a null pointer.
template <typename T> void destroy(T* p) noexcept {
    if (p == nullptr) {
        return;
    }
    if constexpr (sizeof(T) <= largest) {
        p->~T();
        give(p, sizeof(T));
    } else {
        delete p;
    }
}

} // namespace velk::ast::node_pool
