#pragma once

// Register storage kept between calls: a frame takes a buffer of null values when it starts
// and hands it back, emptied, when it ends, so that nested calls do not allocate their
// registers anew each time.

#include <cstddef>
#include <utility>
#include <vector>

namespace ulvo::runtime {

template <class Value> class RegisterPool {
public:
    // A kept buffer swapped into `into`, which holds no storage; the buffers stay in place in
    // the pool, so that lending and giving back make and destroy none.
    void lend(std::vector<Value>& into) {
        if (kept_ != 0) {
            into.swap(free_[--kept_]);
        }
    }
    // The storage of `from`, whose values must all be null, swapped into the pool; `from`
    // holds none after.
    void give(std::vector<Value>& from) {
        if (from.capacity() == 0) {
            return;
        }
        if (kept_ == free_.size()) {
            if (free_.size() == kKept) {
                std::vector<Value>().swap(from);
                return;
            }
            free_.emplace_back();
        }
        free_[kept_++].swap(from);
    }

private:
    static constexpr std::size_t kKept = 64;
    // The first kept_ hold storage; the ones after are empty, left by lend.
    std::vector<std::vector<Value>> free_;
    std::size_t kept_ = 0;
};

// The pool of this thread for one kind of value: the machines running on it keep their
// register storage there between calls, and a built-in method's results take theirs from it.
template <class Value> RegisterPool<Value>& thread_registers() {
    static thread_local RegisterPool<Value> pool;
    return pool;
}

} // namespace ulvo::runtime
