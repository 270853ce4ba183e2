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
        spent_ = 0;
    }
    bool Affords(uint64_t n) const noexcept { return n <= limit_ - spent_; }
    bool Spend(uint64_t n) noexcept {
        if (!Affords(n)) [[unlikely]] {
            return false;
        }
        spent_ += n;
        return true;
    }
    // Spend for a charge that Affords has just allowed.
    void Take(uint64_t n) noexcept { spent_ += n; }
    uint64_t Available() const noexcept { return limit_ - spent_; }
    uint64_t Limit() const noexcept { return limit_; }
    uint64_t Spent() const noexcept { return spent_; }

private:
    uint64_t limit_ = std::numeric_limits<uint64_t>::max();
    uint64_t spent_ = 0;
};

} // namespace ulvo::runtime
