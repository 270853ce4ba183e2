/*
 * Counts effort and volume against limits. Quick charges lower only `room_`, so `granted_ - room_`
 * is effort not yet in `state_`: effort reads add it to a copy, while changes fold it in first.
 * Batches and storage charges run through `Transact`, which restores the saved state on a refusal.
 */
#include "ulvo/runtime/common/meter.h"

#include <mutex>

#include "support/fatal.h"

namespace ulvo::runtime {

bool MeterOp::apply(MeterState& s) const {
    switch (kind) {
    case Kind::Spend:
        return s.spend(limits, amount);
    case Kind::Occupy:
        return s.occupy(limits, amount);
    case Kind::Release:
        s.release(amount);
        return true;
    }
    return false;
}

MeterState Meter::current() const {
    MeterState s = state_;
    // With 100 granted and 70 left as room, 30 is added, to the copy alone.
    s.EffortSpent += granted_ - room_;
    return s;
}

uint64_t Meter::EffortAvailable() const {
    std::lock_guard g(*lock_);
    return current().availableEffort(limit_);
}

uint64_t Meter::VolumeAvailable() const {
    std::lock_guard g(*lock_);
    return state_.availableVolume(limit_);
}

bool Meter::Spend(uint64_t n) {
    std::lock_guard g(*lock_);
    // Folding first makes the check count quick charges; it also zeroes the room, so the next
    // nonzero `Charge` takes the lock.
    fold();
    if (!state_.canSpend(limit_, n)) {
        return false;
    }
    state_.EffortSpent += n;
    return true;
}

bool Meter::charge_locked(uint64_t n) {
    std::lock_guard g(*lock_);
    fold();
    if (!state_.canSpend(limit_, n)) {
        return false;
    }
    state_.EffortSpent += n;
    room_ = state_.availableEffort(limit_);
    granted_ = room_;
    return true;
}

bool Meter::Apply(std::span<const MeterOp> ops) {
    return Transact([ops](MeterState& s) {
        for (const MeterOp& op : ops) {
            if (!op.apply(s)) {
                return false;
            }
        }
        return true;
    });
}

MeterState Meter::State() const {
    std::lock_guard g(*lock_);
    return current();
}

void Meter::Reset(std::span<const LimitOption> options) {
    std::lock_guard g(*lock_);
    state_ = {};
    // Drops quick charges not yet folded and leaves no room granted under the old limits.
    granted_ = 0;
    room_ = 0;
    for (const LimitOption& o : options) {
        o.apply(limit_);
    }
}

Meter NewMeter(std::initializer_list<LimitOption> options) {
    Meter m;
    for (const LimitOption& o : options) {
        o.apply(m.limit_);
    }
    return m;
}

std::string_view op_text(Op op) {
    switch (op) {
    case Op::Read:
        return "Read";
    case Op::Write:
        return "Write";
    case Op::Delete:
        return "Delete";
    }
    velk::support::fatal("invalid storage operation");
}

bool meter_storage_op(Meter* meter, Op op, bool persistent, uint64_t size) {
    if (meter == nullptr) {
        return true;
    }
    const Limits& l = meter->limits();
    return meter->Transact([&](MeterState& s) {
        // A persistent write of size 100 takes 200 effort, then 132 volume; if the volume is
        // refused, `Transact` undoes the effort too.
        if (!s.spend(l, 2 * size)) {
            return false;
        }
        if (persistent && op == Op::Write) {
            return s.occupy(l, size + 32);
        }
        if (persistent && op == Op::Delete) {
            s.release(size + 32);
        }
        return true;
    });
}

} // namespace ulvo::runtime
