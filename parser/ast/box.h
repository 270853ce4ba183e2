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
        : ptr_(make(std::forward<U>(value))) {}
    Box(const Box& other) : ptr_(make(*other.ptr_)) {}
    Box(Box&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Box& operator=(const Box& other) {
        if (this != &other) {
            T* copy = make(*other.ptr_);
            destroy(std::exchange(ptr_, copy));
        }
        return *this;
    }
    Box& operator=(Box&& other) noexcept {
        if (this != &other) {
            destroy(std::exchange(ptr_, std::exchange(other.ptr_, nullptr)));
        }
        return *this;
    }
    ~Box() { destroy(ptr_); }

    T& operator*() { return *ptr_; }
    const T& operator*() const { return *ptr_; }
    T* operator->() { return ptr_; }
    const T* operator->() const { return ptr_; }
    T* get() { return ptr_; }
    const T* get() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    bool operator==(const Box& other) const { return *ptr_ == *other.ptr_; }

private:
    static constexpr bool pooled = sizeof(T) <= node_pool::largest;

    template <typename... Args> static T* make(Args&&... args) {
        if constexpr (pooled) {
            static_assert(alignof(T) <= node_pool::alignment);
            void* chunk = node_pool::take(sizeof(T));
            try {
                return ::new (chunk) T(std::forward<Args>(args)...);
            } catch (...) {
                node_pool::give(chunk, sizeof(T));
                throw;
            }
        } else {
            return new T(std::forward<Args>(args)...);
        }
    }
    static void destroy(T* p) noexcept {
        if (p == nullptr) {
            return;
        }
        if constexpr (pooled) {
            p->~T();
            node_pool::give(p, sizeof(T));
        } else {
            delete p;
        }
    }

    T* ptr_;
};

} // namespace velk::ast
