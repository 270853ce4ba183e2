#pragma once

// A growing run of plain words in one block, for the unboxed entries of a list. It grows
// through realloc, which moves the pages of a large block instead of copying them: the old
// and the new block are never held at once, and the room not yet written takes no memory.
//
// While a call runs, a block let go is kept for the next list of that call to take (up to
// KeptWordBlocks::kKept blocks of at most kLargest bytes): a list made anew each turn of a loop
// takes the block the last turn's list let go, already grown to its length. The kept blocks are
// freed whole when the outermost call ends; outside a call a block is freed at once.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "ulvo/runtime/common/call_memory.h"

namespace ulvo::runtime::common {

class KeptWordBlocks {
public:
    static constexpr std::size_t kKept = 8;
    static constexpr std::size_t kLargest = 4096;

    // The last block kept when it holds at least `bytes`, which become its size; null otherwise.
    void* take(std::size_t& bytes) noexcept;
    // Keeps the block (not null) while a call runs and there is room for it; frees it otherwise.
    void give(void* data, std::size_t bytes) noexcept;
    void release() noexcept;
    std::size_t size() const noexcept { return count_; }

private:
    struct Block {
        void* data;
        std::size_t bytes;
    };
    Block blocks_[kKept]{};
    std::size_t count_ = 0;
};

// The blocks of the call running on this thread.
extern constinit thread_local KeptWordBlocks kept_word_blocks;

template <class T> class FlatWords {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    FlatWords() = default;
    FlatWords(const T* first, const T* last) { append(first, last); }
    FlatWords(const FlatWords& o) : FlatWords(o.begin(), o.end()) {}
    FlatWords(FlatWords&& o) noexcept
        : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)),
          capacity_(std::exchange(o.capacity_, 0)) {}
    FlatWords& operator=(FlatWords o) noexcept {
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
        std::swap(capacity_, o.capacity_);
        return *this;
    }
    ~FlatWords() {
        if (data_ != nullptr) {
            kept_word_blocks.give(data_, capacity_ * sizeof(T));
        }
    }

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    T& operator[](std::size_t i) noexcept { return data_[i]; }
    const T& operator[](std::size_t i) const noexcept { return data_[i]; }
    const T* begin() const noexcept { return data_; }
    const T* end() const noexcept { return data_ + size_; }

    void push_back(T w) {
        if (size_ == capacity_) {
            grow_to(capacity_ == 0 ? 4 : capacity_ * 2);
        }
        data_[size_++] = w;
    }
    // Whether push_back goes in without the block growing.
    bool has_room() const noexcept { return size_ != capacity_; }
    // push_back where has_room holds, with no call.
    void push_in_room(T w) noexcept { data_[size_++] = w; }
    void pop_back() noexcept { --size_; }
    void append(const T* first, const T* last) {
        const auto n = static_cast<std::size_t>(last - first);
        if (n == 0) {
            return;
        }
        if (capacity_ - size_ < n) {
            reserve(size_ + n);
        }
        std::memcpy(data_ + size_, first, n * sizeof(T));
        size_ += n;
    }
    void reserve(std::size_t n) {
        if (n > capacity_) {
            grow_to(n);
        }
    }

private:
    // Out of the way of the push that has room.
    [[gnu::noinline]] void grow_to(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) {
            throw std::bad_alloc();
        }
        if (data_ == nullptr) {
            std::size_t bytes = n * sizeof(T);
            if (void* kept = kept_word_blocks.take(bytes)) {
                data_ = static_cast<T*>(kept);
                capacity_ = bytes / sizeof(T);
                return;
            }
        }
        void* grown = std::realloc(data_, n * sizeof(T));
        if (grown == nullptr) {
            throw std::bad_alloc();
        }
        data_ = static_cast<T*>(grown);
        capacity_ = n;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

} // namespace ulvo::runtime::common
