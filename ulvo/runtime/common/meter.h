#pragma once

// The effort and volume meter: effort spent, volume occupied and released, each against a
// limit; every check and change under the meter's lock, all or nothing. The charges of a
// running call take a quicker way (`Charge`) that every other operation counts in.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string_view>

namespace ulvo::runtime {

struct Limits {
    uint64_t effort = std::numeric_limits<uint64_t>::max();
    uint64_t volume = std::numeric_limits<uint64_t>::max();

    uint64_t Effort() const { return effort; }
    uint64_t Volume() const { return volume; }
};

struct MeterState {
    uint64_t EffortSpent = 0;
    uint64_t VolumeOccupied = 0;
    uint64_t VolumeReleased = 0;

    uint64_t availableEffort(const Limits& l) const { return l.effort - EffortSpent; }
    // The limit plus the net released volume, saturated at 2^64 - 1.
    uint64_t availableVolume(const Limits& l) const {
        const uint64_t o = VolumeOccupied, r = VolumeReleased, v = l.volume;
        if (o > r) {
            return v - (o - r);
        }
        const uint64_t credit = r - o;
        return credit > std::numeric_limits<uint64_t>::max() - v
                   ? std::numeric_limits<uint64_t>::max()
                   : v + credit;
    }
    bool canSpend(const Limits& l, uint64_t n) const { return n <= availableEffort(l); }
    bool canOccupy(const Limits& l, uint64_t n) const { return n <= availableVolume(l); }

    // The three changes; a refused one changes nothing.
    bool spend(const Limits& l, uint64_t n) {
        if (!canSpend(l, n)) {
            return false;
        }
        EffortSpent += n;
        return true;
    }
    bool occupy(const Limits& l, uint64_t n) {
        if (!canOccupy(l, n)) {
            return false;
        }
        VolumeOccupied += n;
        return true;
    }
    void release(uint64_t n) { VolumeReleased += n; }

    bool operator==(const MeterState&) const = default;
};

// A change of the meter's state, with the limits captured when it was made.
struct MeterOp {
    enum class Kind : uint8_t { Spend, Occupy, Release };
    Kind kind;
    Limits limits;
    uint64_t amount;

    bool apply(MeterState& s) const;
};
inline MeterOp EffortSpend(const Limits& l, uint64_t n) {
    return {MeterOp::Kind::Spend, l, n};
}
inline MeterOp VolumeOccupy(const Limits& l, uint64_t n) {
    return {MeterOp::Kind::Occupy, l, n};
}
inline MeterOp VolumeRelease(uint64_t n) {
    return {MeterOp::Kind::Release, {}, n};
}

struct LimitOption {
    enum class Field : uint8_t { Effort, Volume };
    Field field;
    uint64_t value;

    void apply(Limits& l) const { (field == Field::Effort ? l.effort : l.volume) = value; }
};
inline LimitOption SetEffortLimit(uint64_t v) {
    return {LimitOption::Field::Effort, v};
}
inline LimitOption SetVolumeLimit(uint64_t v) {
    return {LimitOption::Field::Volume, v};
}

// The meter's lock: held for a few instructions at a time and, with one call running on a
// machine, never contended, so a spin on one atomic flag is the cheapest exclusion.
class MeterLock {
public:
    void lock() noexcept {
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) {
            }
        }
    }
    void unlock() noexcept { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

class Meter {
public:
    Meter() : lock_(std::make_shared<MeterLock>()) {}

    uint64_t EffortAvailable() const;
    uint64_t VolumeAvailable() const;
    // Spends n when it fits in the available effort; otherwise changes nothing.
    bool Spend(uint64_t n);
    // Spend for the one thread a running call charges from: no lock while the charges fit
    // the room the last locked operation left. Other threads use Spend.
    bool Charge(uint64_t n) {
        if (n <= room_) [[likely]] {
            room_ -= n;
            return true;
        }
        return charge_locked(n);
    }
    // Charge's part without the lock alone: false, with nothing changed, where Charge would
    // take the lock. A caller that must not make a call on its quick path tries this first.
    bool ChargeUnlocked(uint64_t n) {
        if (n <= room_) [[likely]] {
            room_ -= n;
            return true;
        }
        return false;
    }
    // What Charge may still take without the lock. A caller that counts its charges itself
    // may take up to this and tell the meter with ChargeUnlocked, as long as no other operation
    // of the meter comes between.
    uint64_t UnlockedRoom() const { return room_; }
    // Runs the changes in order; when one refuses, the state is put back as it was. Either way
    // the effort left is room for Charge.
    bool Apply(std::span<const MeterOp> ops);
    // Apply for changes that `change(MeterState&)` makes on the state itself, in order, giving
    // false at the first refusal; no list of them is made.
    template <class Change> bool Transact(Change&& change) {
        lock_->lock();
        fold();
        const MeterState saved = state_;
        const bool applied = change(state_);
        if (!applied) {
            state_ = saved;
        }
        // The effort left is known here: the charges after take it without the lock.
        room_ = state_.availableEffort(limit_);
        granted_ = room_;
        lock_->unlock();
        return applied;
    }
    bool Apply(std::initializer_list<MeterOp> ops) {
        return Apply(std::span<const MeterOp>(ops.begin(), ops.size()));
    }
    MeterState State() const;
    // Zeroes the counters, then applies the options to the limits.
    void Reset(std::span<const LimitOption> options = {});
    void Reset(std::initializer_list<LimitOption> options) {
        Reset(std::span<const LimitOption>(options.begin(), options.size()));
    }
    // Read without the lock: limits change only before a call runs.
    const Limits& limits() const { return limit_; }

private:
    friend Meter NewMeter(std::initializer_list<LimitOption> options);

    bool charge_locked(uint64_t n);
    // Under the lock: the quick charges into the state, and no room until the next Charge.
    void fold() {
        state_.EffortSpent += granted_ - room_;
        granted_ = 0;
        room_ = 0;
    }
    // The state with the quick charges, under the lock.
    MeterState current() const;

    // Copies share the lock, as the meter's callers expect.
    std::shared_ptr<MeterLock> lock_;
    MeterState state_;
    Limits limit_;
    // The room the last locked operation left, and what of it may still be charged without the
    // lock: the quick charges since are their difference.
    uint64_t granted_ = 0;
    uint64_t room_ = 0;
};

// Both limits at 2^64 - 1, then the options in order.
Meter NewMeter(std::initializer_list<LimitOption> options = {});

// The kind of a storage operation, for metering.
enum class Op : int64_t { Read = 0, Write = 1, Delete = 2 };
// "Read", "Write", "Delete"; any other value stops with "invalid storage operation".
std::string_view op_text(Op op);

// The charge of a storage operation of `size` bytes: effort 2 x size; on a persistent slot a
// write also occupies size + 32 and a delete releases size + 32. No meter: accepted.
bool meter_storage_op(Meter* meter, Op op, bool persistent, uint64_t size);

} // namespace ulvo::runtime
