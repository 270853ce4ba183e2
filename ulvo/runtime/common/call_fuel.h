#pragma once

// The fuel of one running call: a plain limit and count owned by the thread that runs the
// call, so a charge per instruction takes no lock. A charge past the limit is refused and
// changes nothing, as the meter's own Spend.

#include <cstdint>
#include <limits>

namespace ulvo::runtime {

class CallFuel {
public:
    // Nothing spent, `limit` to spend.
    void Reset(uint64_t limit) noexcept {
        limit_ = limit;
        left_ = limit;
    }
    // What is left is kept rather than what is spent: a charge reads one number.
    bool Affords(uint64_t n) const noexcept { return n <= left_; }
    bool Spend(uint64_t n) noexcept {
        if (!Affords(n)) [[unlikely]] {
            return false;
        }
        left_ -= n;
        return true;
    }
    // Spend for a charge that Affords has just allowed.
    void Take(uint64_t n) noexcept { left_ -= n; }
    uint64_t Available() const noexcept { return left_; }
    uint64_t Limit() const noexcept { return limit_; }
    uint64_t Spent() const noexcept { return limit_ - left_; }

private:
    uint64_t limit_ = std::numeric_limits<uint64_t>::max();
    uint64_t left_ = std::numeric_limits<uint64_t>::max();
};

} // namespace ulvo::runtime
