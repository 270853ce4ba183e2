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
    std::vector<Value> take() {
        if (free_.empty()) {
            return {};
        }
        std::vector<Value> v = std::move(free_.back());
        free_.pop_back();
        return v;
    }
    // Every value of `v` must already be null.
    void give(std::vector<Value>&& v) {
        if (v.capacity() != 0 && free_.size() < kKept) {
            free_.push_back(std::move(v));
        }
    }

private:
    static constexpr std::size_t kKept = 64;
    std::vector<std::vector<Value>> free_;
};

} // namespace ulvo::runtime
