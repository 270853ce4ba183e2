#pragma once

// The runtime (shared read-only tables: the instruction handlers and the cryptography
// driver), the machine spawned per logic with its element cache and call stack, the call
// scope that handlers receive, and the call of one action from end to end.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/builtin_values.h"
#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/cryptography.h"
#include "ulvo/runtime/common/element_index.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/field_forms.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/method_call.h"
#include "ulvo/runtime/common/op_info.h"
#include "ulvo/runtime/common/record_pool.h"
#include "ulvo/runtime/common/register_pool.h"
#include "ulvo/runtime/common/scopes_by_depth.h"
#include "ulvo/runtime/v040/action.h"
#include "ulvo/runtime/v040/artifact.h"
#include "ulvo/runtime/v040/callable.h"
#include "ulvo/runtime/v040/metering/budget.h"
#include "ulvo/runtime/v040/stdlib.h"
#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040 {

class Machine;

// What a handler works on: the running frame's registers and, in a method, its receiver; in a
// callable, its dynamic-access flags.
struct CallScope {
    Machine* machine = nullptr;
    // The caller's arguments, read in place, or `held_inputs`.
    const values::RegisterSet* inputs = &held_inputs;
    values::RegisterSet held_inputs;
    values::RegisterSet outputs;
    runtime::WholeRegisters<values::RegisterSet> memory;
    std::optional<values::Self> selfio;
    std::optional<DynamicAccess> access;
    Raised raised;

    // Traced with the machine's current call trace.
    Traced trace(const Exception& e) const;
    // ValueError "asymmetric values [$a, $b]" unless both registers' types are equal.
    Exception getSymmetricValues(uint8_t a, uint8_t b) const;
    Continuation raise(uint64_t cost, const Exception& e) {
        return Continuation::raise(raised, cost, trace(e));
    }
    // The same at the opcode's own cost, from its row.
    Continuation raise_done(const Exception& e) { return raised_done(raised, trace(e)); }
    // TypeError "not a <what>: $r" and NotImplemented "does not implement <what>: $r".
    Continuation not_a(const char* what, uint8_t r);
    Continuation lacks(const char* what, uint8_t r);

    // The method of that code of register r's type, with its inputs and outputs checked; on
    // success the receiver as the method left it is written back into r.
    tl::expected<values::RegisterSet, Traced> callMethod(uint8_t r, uint8_t code,
                                                         const values::RegisterSet& inputs);
    // callMethod of a built-in method of a primitive receiver that leaves it as it is, on
    // inputs that pass their quick check: the body runs as it is, refused, charged and traced
    // as callMethod runs it, and put(Value*) takes its one result (null for none), checked and
    // filled as callMethod checks a set of it. None, with nothing done, for a call of another
    // kind.
    template <class Put>
    std::optional<Continuation> callBody(uint8_t r, uint8_t code, const values::RegisterSet& inputs,
                                         Put&& put);
    // Output slot 0 of the method, which must have `cap` (any value for 0).
    tl::expected<values::Value, Traced>
    callMethodFirst(uint8_t r, uint8_t code, const values::RegisterSet& inputs, uint32_t cap);
    // The special methods whose first output is the result.
    tl::expected<bool, Traced> callMethodBool(uint8_t r);
    tl::expected<std::string, Traced> callMethodStr(uint8_t r);
    tl::expected<Bytes32, Traced> callMethodID(uint8_t r);

    // The logic actor, the origin or a bound actor.
    bool hasActor(const Bytes32& id) const;
    // Only in a callable's scope.
    tl::expected<const Actor*, Exception> getActor(const Bytes32& id) const;
    // As getActor, within the callable's dynamic-access flags, and only a dynamic actor.
    tl::expected<const DynamicActor*, Exception> getDynamicActor(const Bytes32& id) const;
    // One accessor an actor a call, metered by the machine's meter.
    tl::expected<storage::Accessor*, Exception> getActorAccessor(bool dynamic, const Bytes32& id);
};

using Handler = InstructionFunc<CallScope>;
using HandlerTable = InstructionSet<CallScope>;
using Code = BoundCode<CallScope>;

// Every opcode's handler in its slot, from the opcode table.
HandlerTable NewInstructionSet();
// The same with the generic path alone where a handler takes a held path first: the handlers
// the held paths are held against, bound with nothing fused.
HandlerTable GenericInstructionSet();
// An opcode's cost in the table, bound with each instruction: what a pair's first costs.
uint64_t BaseCost(uint8_t op);
// The handler of a frequent pair of instructions run as one step, or null.
Handler FusedPair(const Instruction& first, const Instruction& second);
// The handler of a frequent run of instructions from the first of `from` as one step, and how
// many it spans; else that of a pair, else none.
Code::Run FusedRun(std::span<const Instruction> from);

// The event's signature hash and one hash a topic position, and the document of the fields
// that have a value.
Result<events::Message> NewEventMessage(const events::EventTypePtr& type,
                                        const values::RegisterSet& values);

using runtime::Cryptography;

// A decoded routine with the handler of each instruction chosen once, and the quick checks of
// its inputs and outputs.
struct BoundCallable {
    DefinedCallable def;
    Code code;
    FieldForms inputs;
    FieldForms outputs;
};
struct BoundMethod {
    DefinedMethod def;
    Code code;
    FieldForms inputs;
    FieldForms outputs;
};

using Element =
    std::variant<datatypes::DatatypePtr, std::shared_ptr<const Literal>,
                 std::shared_ptr<const BoundCallable>, std::shared_ptr<const BoundMethod>,
                 std::shared_ptr<const StateDef>, std::shared_ptr<const ExternDef>>;

// What a type's method code names: a built-in method, a defined one (the machine's cache
// keeps it), or neither.
struct MethodRef {
    const BuiltinMethod* builtin = nullptr;
    const BoundMethod* defined = nullptr;

    explicit operator bool() const { return builtin != nullptr || defined != nullptr; }
    bool mutable_() const {
        return builtin != nullptr ? builtin->method->Mutable : defined->def.Mutable;
    }
};

struct CallResult {
    std::optional<zorn::Document> out; // absent on failure
    std::optional<ErrorResult> err;    // absent on success
};

class Runtime : public std::enable_shared_from_this<Runtime> {
public:
    HandlerTable instructions;
    // Frequent pairs and runs of instructions run as one step; off, every instruction runs as
    // its own.
    bool fuse_pairs = true;
    // A call's charges taken from one count that its fuel and the meter lend; off, each charge
    // goes to both as it comes.
    bool lend_budget = true;
    // CALLM runs a built-in method of a primitive receiver as its body is and puts its one
    // result in place; off, every method call makes its set of results.
    bool direct_bodies = true;
    StandardLibrary stdlib;
    // The bodies of stdlib's built-in methods as they are, by primitive number and code.
    std::array<values::MethodBodies, 8> bodies{};
    std::shared_ptr<Cryptography> cryptography;

    void BindCryptography(std::shared_ptr<Cryptography> c) { cryptography = std::move(c); }
    // "invalid logic: code is nil" / "invalid logic: actor is nil". Nothing is decoded yet.
    Result<std::unique_ptr<Machine>> Spawn(ArtifactPtr code, ActorPtr actor,
                                           metering::Meter* meter);
};
std::shared_ptr<Runtime> NewRuntime();

class Machine {
public:
    Machine(std::shared_ptr<const Runtime> rt, ArtifactPtr code, ActorPtr actor,
            metering::Meter* meter)
        : runtime_(std::move(rt)), code_(std::move(code)), actor_(std::move(actor)), meter_(meter),
          quick_(runtime_->stdlib.quick), budget_(meter) {}

    // One action against the logic: the outputs as a document, or the traced failure. The call
    // spends at most `fuel` of effort on instructions and native calls, besides the meter's own
    // limits; past it the call ends with MeterExhausted.
    CallResult Call(const Action& action, uint64_t fuel = std::numeric_limits<uint64_t>::max());
    // Any callable, with its inputs checked before and its outputs filled and checked after.
    tl::expected<values::RegisterSet, Traced> call(const BoundCallable& c,
                                                   const values::RegisterSet& inputs);
    // `plain`: the inputs passed the quick check, so that none is call arguments.
    tl::expected<values::RegisterSet, Traced> run(const BoundCallable& c,
                                                  const values::RegisterSet& inputs, bool plain);
    tl::expected<values::RegisterSet, Traced> call(const BuiltinCallable& c,
                                                   values::RegisterSet inputs);
    // A method on the receiver, inputs and outputs unchecked.
    tl::expected<values::RegisterSet, Traced> run(const MethodRef& m, values::Self& self,
                                                  const values::RegisterSet& inputs);
    // A built-in method's body as it is, on a receiver it leaves as it is, refused, charged
    // and traced as run runs the method into `raised`; put(Value*) takes its one result,
    // checked and filled as its set would be.
    template <class Put>
    Continuation run_body(const BuiltinMethod& b, values::MethodBody body,
                          const values::Value& receiver, const values::RegisterSet& inputs,
                          Raised& raised, Put&& put);

    // Element lookups: decoded on first use, then served from the cache. A cached element of
    // another kind gives null without an error.
    Result<std::shared_ptr<const BoundCallable>> lookupDefinedCallable(uint64_t ptr);
    Result<std::shared_ptr<const Literal>> lookupLiteral(uint64_t ptr);
    // The element of that kind at ptr when the cache holds it already, else null: LMAKE and
    // CALLC read it on every turn of a loop without touching its count. Cached entries live as
    // long as the machine.
    template <class T> const T* cached(uint64_t ptr) {
        const Element* found = elements_.find(ptr);
        const auto* p = found != nullptr ? std::get_if<std::shared_ptr<const T>>(found) : nullptr;
        return p != nullptr ? p->get() : nullptr;
    }
    Result<std::shared_ptr<const ExternDef>> lookupExternDef(uint64_t ptr);
    Result<datatypes::DatatypePtr> lookupTypedef(uint64_t ptr);
    MethodRef lookupTypeMethod(const datatypes::Datatype& type, uint8_t code);
    // The method of that code of the value's type: a primitive's found by its form, any
    // other through the cache of the methods found last.
    MethodRef typeMethod(const values::Value& v, uint8_t code) {
        // The type of a value of a primitive's form is that primitive.
        if (std::optional<datatypes::Primitive> p = values::PrimitiveOfForm(v.form())) [[likely]] {
            return {runtime_->stdlib.builtin(*p, code), nullptr};
        }
        return methods_.find(
            values::Type(v), code,
            [this](const datatypes::Datatype& t, uint8_t c) { return lookupTypeMethod(t, c); });
    }
    // Found once, then kept: the cache holds them as long as the machine. Null while there is
    // none, looked for again on the next call.
    const StateDef* lookupLogicStateDef() {
        if (logic_state_ == nullptr) [[unlikely]] {
            logic_state_ = lookup_state(code_->LookupLogicState()).get();
        }
        return logic_state_;
    }
    const StateDef* lookupActorStateDef() {
        if (actor_state_ == nullptr) [[unlikely]] {
            actor_state_ = lookup_state(code_->LookupActorState()).get();
        }
        return actor_state_;
    }
    // Stops at the first element already cached.
    Result<void> loadElements(std::span<const uint64_t> ptrs);
    Result<std::shared_ptr<const BoundCallable>> findCallsite();

    std::vector<std::string> calltrace() const;
    Traced trace(const Untraced& e) const { return e.with_trace(calltrace()); }

    CallStack& stack() { return stack_; }
    // The set's register storage back to the pool; the set is empty after.
    void recycle(values::RegisterSet& set) { set.GiveTo(register_pool()); }
    // An empty call-arguments value over a record the machine keeps for reuse.
    values::Value new_callargs() {
        return values::Value::Ref(values::Form::Callargs, callargs_.take());
    }
    metering::Meter* meter() const { return meter_; }
    // Charges the running call's fuel and the meter, all or nothing; false when either
    // refuses. The meter is charged from the running call's thread only.
    bool spend(uint64_t cost) { return budget_.Spend(cost); }
    // spend where it needs neither the lock nor a call, else false with nothing charged: the
    // quick paths of the handlers take it and leave the rest to spend, out of line.
    bool spend_unlocked(uint64_t cost) { return budget_.SpendLent(cost); }
    // Whether both the call's fuel and the meter have `cost` left.
    bool affords(uint64_t cost) { return budget_.Affords(cost); }
    // What the running call spent, told to the meter before it is read or charged otherwise.
    metering::Budget& budget() { return budget_; }
    const Runtime& runtime() const { return *runtime_; }
    // The runtime's quick method costs, kept here to be one load away.
    const quick::Costs& quick_costs() const { return quick_; }
    Cryptography* cryptography() const { return runtime_->cryptography.get(); }
    const Action* action() const { return action_; }
    const Actor& logic_actor() const { return *actor_; }
    const BytecodeArtifact& code() const { return *code_; }
    std::size_t cached_elements() const { return elements_.size(); }
    // The storage accessor of the actor of that id, made on first use and kept until the
    // top call ends; the one found last is kept beside the map, to be one compare away.
    storage::Accessor* accessor(const Actor& actor, const Bytes32& id);

private:
    template <class T, class Decode>
    Result<std::shared_ptr<const T>> lookup(uint64_t ptr, Decode decode);
    // The scope kept for a call at this depth of the call stack: a call takes it empty and
    // leaves it so, and its registers keep their storage from call to call.
    CallScope& scope_at(std::size_t depth);
    // run with the outputs checked after; the one result is made where the caller wants it.
    tl::expected<values::RegisterSet, Traced>
    run_checked(const BoundCallable& c, const values::RegisterSet& inputs, bool plain);
    // The code in the scope; its memory registers are emptied after.
    tl::expected<void, Traced> run_scope(CallScope& s, const Code& code);
    // A native routine whose frame, its texts written by `namer` from `source` when they are
    // read, is pushed.
    template <class Run>
    tl::expected<values::RegisterSet, Traced> run_native(uint64_t point, const void* source,
                                                         FrameNamer namer, uint64_t cost, Run run);
    // A built-in method's body as run_native runs it, its frame pushed only to trace a failure.
    tl::expected<values::RegisterSet, Traced>
    run_builtin(const BuiltinMethod& b, values::Self& self, const values::RegisterSet& inputs);
    // run_body's result, `has` for one, when it does not pass the quick check of the outputs.
    std::optional<Traced> check_one(const values::Method& bm, values::Value& one, bool& has);
    // The frame texts of a built-in method.
    static void name_builtin_method(const void* source, CallFrame& f);
    // The exception traced with the frame of a native routine pushed over the stack.
    Traced trace_in_frame(uint64_t point, const void* source, FrameNamer namer, const Untraced& e);
    std::shared_ptr<const StateDef> lookup_state(std::optional<uint64_t> ptr);
    // Register storage kept between calls, shared by the machines of this thread.
    static runtime::RegisterPool<values::Value>& register_pool() {
        return runtime::thread_registers<values::Value>();
    }
    Result<Element> decode(const ArtifactElement& e, int64_t kind) const;

    std::shared_ptr<const Runtime> runtime_;
    ArtifactPtr code_;
    ActorPtr actor_;
    metering::Meter* meter_;
    quick::Costs quick_;
    metering::Budget budget_;
    // Before every member that holds values, so that it outlives the records they hold.
    runtime::RecordPool<values::CallargsRecord> callargs_;
    const Action* action_ = nullptr;
    CallStack stack_;
    runtime::ElementIndex<Element> elements_;
    std::unordered_map<Bytes32, std::unique_ptr<storage::Accessor>, Bytes32Hash, Bytes32Equal>
        accessors_;
    // The entry of accessors_ found last; null until one is found and when the map is emptied.
    Bytes32 last_accessor_id_{};
    storage::Accessor* last_accessor_ = nullptr;
    const StateDef* logic_state_ = nullptr;
    const StateDef* actor_state_ = nullptr;
    // By depth; a scope stays where it is while deeper calls add more.
    ScopesByDepth<CallScope> scopes_;
    MethodCache<MethodRef, datatypes::DatatypePtr> methods_;
};

template <class Put>
[[gnu::always_inline]] inline std::optional<Continuation>
CallScope::callBody(uint8_t r, uint8_t code, const values::RegisterSet& inputs, Put&& put) {
    const values::Value& v = memory.Get(r);
    const std::optional<datatypes::Primitive> p = values::PrimitiveOfForm(v.form());
    if (!p) [[unlikely]] {
        return std::nullopt;
    }
    const Runtime& rt = machine->runtime();
    if (!rt.direct_bodies) [[unlikely]] {
        return std::nullopt;
    }
    const BuiltinMethod* b = rt.stdlib.builtin(*p, code);
    if (b == nullptr || b->method->Mutable || !b->inputs.pass(inputs)) [[unlikely]] {
        return std::nullopt;
    }
    const values::MethodBody body = rt.bodies[static_cast<std::size_t>(*p)][code];
    if (body == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    return machine->run_body(*b, body, v, inputs, raised, put);
}

template <class Put>
[[gnu::always_inline]] inline Continuation
Machine::run_body(const BuiltinMethod& b, values::MethodBody body, const values::Value& receiver,
                  const values::RegisterSet& inputs, Raised& raised, Put&& put) {
    const values::Method& bm = *b.method;
    if (stack_.size() >= CallStack::kMaxDepth) [[unlikely]] {
        return raised_done(raised, trace(*ExceptMaxCallDepth));
    }
    if (!spend(bm.Cost)) [[unlikely]] {
        return raised_done(raised,
                           trace_in_frame(bm.Code, &b, name_builtin_method, *ExceptMeterExhausted));
    }
    values::MethodResult out = [&] {
        // A body that may not replace its receiver reads it in its register.
        values::Self self;
        values::MethodSelf in_self(self, receiver);
        // The bodies only read their inputs.
        return body(in_self, const_cast<values::RegisterSet&>(inputs));
    }();
    if (!out) [[unlikely]] {
        return raised_done(raised, trace_in_frame(bm.Code, &b, name_builtin_method, *out.error()));
    }
    values::Value one;
    bool has = builtins::value_into(std::move(*out), one);
    if (!b.outputs.pass(builtins::OneResult<values::Value>{has ? &one : nullptr})) [[unlikely]] {
        if (std::optional<Traced> e = check_one(bm, one, has)) {
            return raised_done(raised, std::move(*e));
        }
    }
    put(has ? &one : nullptr);
    return Continuation::done();
}

} // namespace ulvo::runtime::v040
