#include "ulvo/runtime/common/meter.h"

#include <mutex>

#include "support/fatal.h"

namespace ulvo::runtime {

uint64_t MeterState::availableVolume(const Limits& l) const {
    const uint64_t o = VolumeOccupied, r = VolumeReleased, v = l.volume;
    if (o > r) {
        return v - (o - r);
    }
    uint64_t credit = r - o;
    return credit > std::numeric_limits<uint64_t>::max() - v ? std::numeric_limits<uint64_t>::max()
                                                             : v + credit;
}

bool MeterOp::apply(MeterState& s) const {
    switch (kind) {
    case Kind::Spend:
        if (!s.canSpend(limits, amount)) {
            return false;
        }
        s.EffortSpent += amount;
        return true;
    case Kind::Occupy:
        if (!s.canOccupy(limits, amount)) {
            return false;
        }
        s.VolumeOccupied += amount;
        return true;
    case Kind::Release:
        s.VolumeReleased += amount;
        return true;
    }
    return false;
}

void Meter::fold() {
    state_.EffortSpent += granted_ - room_;
    granted_ = 0;
    room_ = 0;
}

MeterState Meter::current() const {
    MeterState s = state_;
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
    std::lock_guard g(*lock_);
    fold();
    const MeterState saved = state_;
    bool applied = true;
    for (const MeterOp& op : ops) {
        if (!op.apply(state_)) {
            state_ = saved;
            applied = false;
            break;
        }
    }
    // The effort left is known here: the charges after take it without the lock.
    room_ = state_.availableEffort(limit_);
    granted_ = room_;
    return applied;
}

MeterState Meter::State() const {
    std::lock_guard g(*lock_);
    return current();
}

void Meter::Reset(std::span<const LimitOption> options) {
    std::lock_guard g(*lock_);
    state_ = {};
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
    const Limits l = meter->limits();
    MeterOp ops[2] = {EffortSpend(l, 2 * size), {}};
    std::size_t n = 1;
    if (persistent && op == Op::Write) {
        ops[n++] = VolumeOccupy(l, size + 32);
    } else if (persistent && op == Op::Delete) {
        ops[n++] = VolumeRelease(size + 32);
    }
    return meter->Apply(std::span<const MeterOp>(ops, n));
}

} // namespace ulvo::runtime
