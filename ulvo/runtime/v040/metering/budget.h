#pragma once

// What a running call may spend: its own fuel and the meter's effort, each charge to both. While
// a call runs, the two lend it one count, the least that either has left without asking the
// meter's lock, and a charge takes from that count alone; the two are told what was taken only
// where one of them is read or changed otherwise (a storage charge, a meter reading, a charge
// past the count, the call's end). A charge past the count is made on both as it comes, so every
// charge is allowed or refused as it would be on the two.

#include <algorithm>
#include <cstdint>
#include <limits>

#include "ulvo/runtime/common/call_fuel.h"
#include "ulvo/runtime/v040/metering/meter.h"

namespace ulvo::runtime::v040::metering {

class Budget {
public:
    explicit Budget(Meter* meter) : meter_(meter) {}

    // A call starts with `fuel`; with `lend` its charges take from one count until Close.
    void Open(uint64_t fuel, bool lend) {
        Settle();
        fuel_.Reset(fuel);
        lending_ = lend;
        lend_count();
    }
    // Everything taken told to the fuel and the meter; no count lent after.
    void Close() {
        Settle();
        lending_ = false;
    }

    // Takes n from both, all or nothing; false when either refuses.
    bool Spend(uint64_t n) { return SpendLent(n) || spend_apart(n); }
    // Spend within the lent count alone, else false with nothing taken.
    bool SpendLent(uint64_t n) {
        if (n <= left_) [[likely]] {
            left_ -= n;
            return true;
        }
        return false;
    }
    // Whether the lent count has n left: a charge of n would take from it alone.
    bool Lends(uint64_t n) const { return n <= left_; }
    // Whether both have n left.
    bool Affords(uint64_t n) {
        if (n <= left_) {
            return true;
        }
        Settle();
        return fuel_.Affords(n) && (meter_ == nullptr || n <= meter_->EffortAvailable());
    }
    // What was taken from the count, told to the fuel and the meter; nothing lent until the
    // next charge past it.
    void Settle() {
        const uint64_t used = lent_ - left_;
        fuel_.Take(used);
        if (meter_ != nullptr) {
            // Within the room lent: the meter has not been changed since.
            meter_->ChargeUnlocked(used);
        }
        lent_ = 0;
        left_ = 0;
    }

    // After Settle and a charge made on the meter apart from the count: a count lent anew, as
    // the next charge past the count would lend it.
    void Relend() { lend_count(); }

private:
    [[gnu::noinline]] bool spend_apart(uint64_t n) {
        Settle();
        if (!fuel_.Affords(n) || (meter_ != nullptr && !meter_->Charge(n))) {
            return false;
        }
        fuel_.Take(n);
        lend_count();
        return true;
    }
    void lend_count() {
        if (lending_) {
            lent_ = std::min(fuel_.Available(), meter_ != nullptr
                                                    ? meter_->UnlockedRoom()
                                                    : std::numeric_limits<uint64_t>::max());
            left_ = lent_;
        }
    }

    // What is left of the count lent, and the count as lent.
    uint64_t left_ = 0;
    uint64_t lent_ = 0;
    runtime::CallFuel fuel_;
    Meter* meter_;
    bool lending_ = false;
};

} // namespace ulvo::runtime::v040::metering
