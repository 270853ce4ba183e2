#pragma once

// The machine's side of the quick special methods: __lt__, __gt__, __eq__ and __bool__ of a
// primitive held in place, with the method's cost spent, where the method call would succeed
// the same way; none otherwise, and the caller makes the call.

#include <cstdint>
#include <optional>

#include "ulvo/runtime/common/quick_special.h"
#include "ulvo/runtime/v040/machine.h"

namespace ulvo::runtime::v040 {

namespace quick_detail {

struct Policy {
    Machine& m;

    const quick::Costs& costs() const { return m.quick_costs(); }
    bool room() const { return m.stack().size() < CallStack::kMaxDepth; }
    // The spend is all or nothing: a refused one leaves the method call to raise.
    bool affords(uint64_t) const { return true; }
    bool spend(uint64_t cost) const { return m.spend(cost); }
};

// The same for the handlers' inline paths, which charge only where no lock is taken.
struct UnlockedPolicy : Policy {
    bool spend(uint64_t cost) const { return m.spend_unlocked(cost); }
};

} // namespace quick_detail

[[gnu::always_inline]] inline std::optional<bool>
quick_special(CallScope& s, uint8_t r, uint8_t code, const values::Value* other) {
    quick_detail::Policy p{*s.machine};
    return quick::try_special(p, code, s.memory.Get(r), other);
}

// quick_special for its common cases alone (quick::common_special) where the charge needs no
// lock, kept small for the handlers to inline; none otherwise, and the handler then runs
// quick_special out of line, which tries again and charges in full.
[[gnu::always_inline]] inline std::optional<bool>
quick_common(CallScope& s, uint8_t code, const values::Value& x, const values::Value* other) {
    if (!quick::common_special(code, x, other)) {
        return std::nullopt;
    }
    quick_detail::UnlockedPolicy p{{*s.machine}};
    return quick::try_common_special(p, code, x, other);
}

} // namespace ulvo::runtime::v040
