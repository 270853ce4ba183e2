#pragma once

// A growing run of plain words in one block, for the unboxed entries of a list. It grows
// through realloc, which moves the pages of a large block instead of copying them: the old
// and the new block are never held at once, and the room not yet written takes no memory.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace ulvo::runtime::common {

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
    ~FlatWords() { std::free(data_); }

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
    void grow_to(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) {
            throw std::bad_alloc();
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
