#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace velk::ast {

// An owning pointer with value semantics: copies are deep, equality compares the values.
// Never null, except after being moved from.
template <typename T> class Box {
public:
    // Constrained first, so that copying a Box never looks into T (which may be incomplete).
    template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box>) Box(U&& value)
        : ptr_(std::make_unique<T>(std::forward<U>(value))) {}
    Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other) {
            ptr_ = std::make_unique<T>(*other.ptr_);
        }
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_.get(); }
    const T* operator->() const { return ptr_.get(); }
    T* get() { return ptr_.get(); }
    const T* get() const { return ptr_.get(); }
    explicit operator bool() const { return ptr_ != nullptr; }

    bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

private:
    std::unique_ptr<T> ptr_;
};

} // namespace velk::ast
