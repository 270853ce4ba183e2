#pragma once

// Small programs run on a machine under a root frame, and the values they work on.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/primitive.h"

namespace ulvo::runtime::v083::interp_test {

namespace op = opcode;
constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

inline Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

inline RegisterPtr u64(uint64_t v) {
    return MemoryU64::make(v);
}
inline RegisterPtr i64(int64_t v) {
    return MemoryI64::make(v);
}
inline RegisterPtr u256(U256 v) {
    return MemoryU256::make(v);
}
inline RegisterPtr boolean(bool v) {
    return MemoryBool::make(v);
}
inline RegisterPtr str(std::string v) {
    return MemoryString::make(std::move(v));
}

struct Outcome {
    tl::expected<RegisterSet, Traced> out;
    uint64_t effort = 0;
};

// Runs a routine under a root frame, as callable "F" at point 5 of artifact "N"; `fused`
// off, its instructions run one by one; `quick` off, on the generic handlers alone.
struct Fixture {
    Meter meter = NewMeter();
    Machine machine{"N", &meter};
    bool quick = true;

    Outcome run(Instructions code, std::vector<RegisterPtr> in = {}, bool fused = true) {
        machine.SetQuickPaths(quick);
        auto c = NewDefinedCallable({}, "F", 5, {}, code);
        if (!quick) {
            c->Instructs = BindRoutine(std::move(code), false);
        } else if (!fused) {
            c->Instructs =
                BoundRoutine(NewInstructionSet(), opcodes(), std::move(code), base_effort);
        }
        RegisterSet inputs;
        for (std::size_t i = 0; i < in.size(); ++i) {
            inputs.set(static_cast<uint8_t>(i), in[i]);
        }
        machine.stack().push(CallFrame::root());
        const uint64_t before = meter.State().EffortSpent;
        Outcome o{machine.invoke(*c, inputs), 0};
        o.effort = meter.State().EffortSpent - before;
        machine.Pop();
        EXPECT_TRUE(machine.stack().empty());
        return o;
    }
};

inline Plain norm(const RegisterPtr& r) {
    return r->as_memorable()->Norm();
}

// Output 0 equals `want`, or, without one, the run failed with `error`.
inline void expect_output0(const Outcome& o, const RegisterPtr& want, const std::string& error) {
    if (want) {
        ASSERT_TRUE(o.out) << o.out.error().error;
        EXPECT_EQ(norm(o.out->get(0)), norm(want));
    } else {
        ASSERT_FALSE(o.out);
        EXPECT_EQ(o.out.error().error, error);
    }
}

} // namespace ulvo::runtime::v083::interp_test
