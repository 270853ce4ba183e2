#pragma once

// The 0.8.3 machine: call frames, callables and the call scope of a running routine, run by
// the shared dispatch loop over one handler table.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

// Access levels in force: 0 write, 1 read, 2 none.
struct DynamicAccess {
    int64_t Logic = 0;
    int64_t Origin = 0;
    int64_t Actors = 0;
    int64_t Asset = 0;

    bool operator==(const DynamicAccess&) const = default;
};

class Machine;
struct Callscope;
class Runtime;
class Action;
struct RuntimeLogic;

using Handler = InstructionFunc<Callscope>;
using HandlerTable = InstructionSet<Callscope>;
using BoundRoutine = BoundCode<Callscope>;

// The engine's 256 handler slots; empty slots have no handler.
const HandlerTable& NewInstructionSet();
// Fills the slots of the event, storage and asset instructions.
void AddStateHandlers(HandlerTable& t);

// A routine of the logic, its instructions bound to their handlers once.
struct DefinedCallable {
    datatypes::CallFields Fields;
    std::string Name;
    uint64_t Point = 0;
    int64_t Visibility = 0;
    DynamicAccess Access;
    BoundRoutine Instructs;
};
std::shared_ptr<DefinedCallable> NewDefinedCallable(datatypes::CallFields fields, std::string name,
                                                    uint64_t point, DynamicAccess access,
                                                    Instructions code);

// The register environment of one running routine.
struct Callscope {
    Machine& machine;
    RegisterSet& inputs;
    RegisterSet outputs;
    RegisterSet memory;
    Self* selfio = nullptr;
    DynamicAccess* access = nullptr;
    Raised raised;

    // The register, or the null register when absent.
    const RegisterPtr& reg(uint8_t r) const {
        const RegisterPtr& v = memory.get(r);
        return v ? v : Null::get();
    }
    void set(uint8_t r, RegisterPtr v) { memory.set(r, std::move(v)); }

    tl::expected<uint64_t, Traced> getAsPointer(uint8_t r);
    tl::expected<Callargs*, Traced> getAsCallargs(uint8_t r);
    tl::expected<std::pair<RegisterPtr, RegisterPtr>, Traced> getSymmetricValues(uint8_t a,
                                                                                 uint8_t b);

    tl::expected<RegisterSet, Traced> callMethod(uint8_t r, uint8_t code, RegisterSet inputs);
    // Output 0 of a special method, with the kind its instruction expects.
    tl::expected<RegisterPtr, Traced> callMethodBool(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodStr(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodID(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodSpecial(uint8_t r, uint8_t code,
                                                        RegisterSet inputs);

    // The instruction's effort from the registers as they are now.
    uint64_t effort(uint8_t op, std::span<const uint8_t> args) const;
    // Raises an exception from the running instruction.
    Continuation fail(uint64_t cost, const Untraced& e);
    Continuation fail(uint64_t cost, Traced t) {
        return Continuation::raise(raised, cost, std::move(t));
    }
};

// The outcome of a root call: the outputs or the exception record.
using CallOutcome = tl::expected<RegisterSet, ErrorResult>;

class Machine {
public:
    // `meter` may be null: every charge is then accepted.
    Machine(std::string artifact_name, Meter* meter);

    const std::string& artifact() const { return artifact_; }
    Meter* meter() const { return meter_; }
    // The meter of the call about to run (the runtime installs its call context's).
    void SetMeter(Meter* m) { meter_ = m; }
    CallStack& stack() { return stack_; }
    const CallStack& stack() const { return stack_; }

    // The logic's callables by element pointer (the decoded element cache).
    void AddCallable(uint64_t ptr, std::shared_ptr<const DefinedCallable> c);
    const DefinedCallable* lookupDefinedCallable(uint64_t ptr) const;

    // Runs a callable as an interaction: the root frame, the call, then the frame popped.
    CallOutcome Run(const DefinedCallable& c, RegisterSet inputs);
    // One callable with input and output checks.
    tl::expected<RegisterSet, Traced> call(const DefinedCallable& c, RegisterSet inputs);
    // A callable's routine in a frame of its own.
    tl::expected<RegisterSet, Traced> invoke(const DefinedCallable& c, RegisterSet& inputs);
    // A built-in method on a receiver.
    tl::expected<RegisterSet, Traced> invoke(const Method& m, Self& self, RegisterSet& inputs);

    bool meterComputeOp(uint64_t amount) { return meter_ == nullptr || meter_->Spend(amount); }
    void Pop() { stack_.pop(); }
    std::vector<std::string> calltrace() const;
    Traced trace(const Untraced& e) const { return e.with_trace(calltrace()); }

    const HandlerTable& instructions() const { return *set_; }

    // Where the machine runs, set by the runtime around each call: null outside one.
    Runtime* runtime = nullptr;
    RuntimeLogic* logic = nullptr;
    const Action* action = nullptr;

private:
    std::string artifact_;
    Meter* meter_;
    CallStack stack_;
    const HandlerTable* set_;
    std::unordered_map<uint64_t, std::shared_ptr<const DefinedCallable>> callables_;
};

// The catalogue of fixed exceptions this machine raises.
extern const Untraced ExceptMaxCallDepth;
extern const Untraced ExceptMeterExhausted;
extern const Untraced ExceptBadJumpOutOfBounds;
extern const Untraced ExceptBadJumpNotADest;
extern const Untraced ExceptInternalError;

} // namespace ulvo::runtime::v083
