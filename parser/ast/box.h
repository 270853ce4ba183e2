#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "parser/ast/node_pool.h"

namespace velk::ast {

// An owning pointer with value semantics: copies are deep, equality compares the values.
// Never null, except after being moved from. Nodes of the small sizes live in the node pool.
template <typename T> class Box {
public:
    // Constrained first, so that copying a Box never looks into T (which may be incomplete).
    template <typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Box>) Box(U&& value)
        : ptr_(node_pool::make<T>(std::forward<U>(value))) {}
    Box(const Box& other) : ptr_(node_pool::make<T>(*other.ptr_)) {}
    Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Box& operator=(const Box& other) {
        if (this != &other) {
            T* copy = node_pool::make<T>(*other.ptr_);
            node_pool::destroy(std::exchange(ptr_, copy));
        }
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        if (this != &other) {
            node_pool::destroy(std::exchange(ptr_, std::exchange(other.ptr_, nullptr)));
        }
        return *this;
    }
    ~Box() { node_pool::destroy(ptr_); }

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_; }
    const T* operator->() const { return ptr_; }
    T* get() { return ptr_; }
    const T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

private:
    T* ptr_;
};

} // namespace velk::ast
