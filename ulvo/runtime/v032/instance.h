#pragma once

// The 0.3.2 engine instance: one logic bound to the shared library of handlers and builtins
// and to its drivers, with its element cache and call stack; the call scope that handlers
// receive; and the executables (routines, builtins and methods) that run in call frames.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/builtin_values.h"
#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/element_index.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/field_forms.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/method_call.h"
#include "ulvo/runtime/common/op_info.h"
#include "ulvo/runtime/common/quick_special.h"
#include "ulvo/runtime/common/record_pool.h"
#include "ulvo/runtime/common/register_pool.h"
#include "ulvo/runtime/common/scopes_by_depth.h"
#include "ulvo/runtime/v032/drivers/drivers.h"
#include "ulvo/runtime/v032/logic/artifact.h"
#include "ulvo/runtime/v032/routine.h"
#include "ulvo/runtime/v032/state/driver.h"
#include "ulvo/runtime/v032/values/methods.h"
#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032 {

using runtime::CallFrame;
using runtime::CallStack;
using runtime::Continuation;
using runtime::Instruction;
using runtime::Traced;
using runtime::Untraced;
using values::RegisterSet;
using values::Value;

class Instance;
struct CallScope;

using InstructionFunc = runtime::InstructionFunc<CallScope>;
using InstructionSet = runtime::InstructionSet<CallScope>;
using Code = runtime::BoundCode<CallScope>;

// Every opcode's handler in its slot, from the opcode table; 165 slots stay empty.
InstructionSet NewInstructionSet();
// The same with the generic path alone where a handler takes a held path first: the handlers
// the held paths are held against, bound with nothing fused.
InstructionSet GenericInstructionSet();
// An opcode's cost in the table, bound with each instruction: what a pair's first costs.
uint64_t BaseCost(uint8_t op);
// The handler of a frequent pair of instructions run as one step, or null.
InstructionFunc FusedPair(const Instruction& first, const Instruction& second);
// The handler of a frequent run of instructions that starts at the first of `from`, else of its
// pair, run as one step; null for none.
Code::Run FusedRun(std::span<const Instruction> from);

using BuiltinRunner = tl::expected<RegisterSet, Untraced> (*)(Instance&, RegisterSet&);

// A routine of the engine's own standard library, keyed by its point.
struct Builtin {
    logic::CallFields CallFields;
    std::string Name;
    uint64_t Cost = 0;
    uint64_t Point = 0;
    BuiltinRunner runner = nullptr;
};

struct BuiltinClass {
    datatypes::DatatypePtr Datatype;
    values::MethodTable Methods;
};

using FieldForms = runtime::FieldForms<values::Form, values::Form::MemoryAddress>;

// The quick checks of a built-in method's inputs and outputs, and its body as it is.
struct MethodForms {
    FieldForms inputs;
    FieldForms outputs;
    values::MethodBody body = nullptr;
};
// By method code, beside a method table.
using MethodFormsTable = std::array<MethodForms, 256>;

struct BuiltinLibrary {
    // By primitive code.
    std::map<int64_t, values::MethodTable> Methods;
    std::map<int64_t, MethodFormsTable> Forms;
    std::map<uint64_t, Builtin> Library;
    // By builtin type name.
    std::map<std::string, BuiltinClass, std::less<>> Classes;
};
BuiltinLibrary NewBuiltinSet();
// The hashes and the signature check, by key.
std::map<uint64_t, Builtin> NewStandardLibrary();

struct Library {
    InstructionSet Instructs{};
    BuiltinLibrary Builtins;
    // Frequent runs and pairs of instructions run as one step where the instance burns from
    // the bridge's tank; off, every instruction runs as its own.
    bool FusePairs = true;
    // CALLM runs a primitive's built-in method as its body is and puts its one result in
    // place; off, every method call makes its set of results.
    bool DirectBodies = true;
};

// A decoded routine or method with the handler of each instruction chosen once, and the quick
// checks of its inputs and outputs.
struct BoundRoutine {
    Routine def;
    Code code;
    FieldForms inputs;
    FieldForms outputs;
};
struct BoundMethod {
    RoutineMethod def;
    Code code;
};

// What a type's method code names: a built-in method, a logic's own (the instance's cache
// keeps it), or neither.
struct MethodRef {
    const values::Method* builtin = nullptr;
    const BoundMethod* defined = nullptr;
    // A primitive's built-in method's quick checks; null where the full checks alone apply.
    const MethodForms* forms = nullptr;

    explicit operator bool() const { return builtin != nullptr || defined != nullptr; }
    bool mutable_() const { return builtin != nullptr ? builtin->Mutable : defined->def.Mutable; }
    const datatypes::TypeFields* inputs() const {
        return builtin != nullptr ? builtin->Inputs.get() : defined->def.CallFields.Inputs.get();
    }
    const datatypes::TypeFields* outputs() const {
        return builtin != nullptr ? builtin->Outputs.get() : defined->def.CallFields.Outputs.get();
    }
};

struct CallResult {
    uint64_t FuelUsed = 0;
    std::optional<zorn::Document> OutData;
    std::optional<ErrorResult> ErrData;
};

class Instance {
public:
    Instance(const Library& library, const logic::Driver& logic, state::Driver& local,
             drivers::FuelTank& tank, drivers::Environment& env, drivers::Cryptography* crypto,
             drivers::EventStream& events);
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    // One interaction; an error when the call cannot start, else its result.
    Result<CallResult> Call(drivers::Interaction& ixn, state::Driver& sender,
                            std::span<state::Driver* const> others = {});

    // A routine or builtin with its inputs checked before and its outputs filled and checked.
    // The routine reads its inputs in place.
    tl::expected<RegisterSet, Traced> Execute(const BoundRoutine& r, const RegisterSet& inputs);
    tl::expected<RegisterSet, Traced> Execute(const Builtin& b, RegisterSet inputs);
    // A method on the receiver, in its own frame; inputs and outputs unchecked.
    tl::expected<RegisterSet, Traced> ExecuteMethod(const MethodRef& m, values::Self& self,
                                                    const RegisterSet& inputs);

    // The bridge's tank, the common one, is charged without a virtual call.
    bool FuelBurn(uint64_t amount) {
        return call_tank_ != nullptr ? call_tank_->Exhaust(amount) : tank_->Exhaust(amount);
    }
    // The bridge's tank refuses a burn it cannot afford without burning anything.
    bool FuelBurnAllOrNothing() const { return call_tank_ != nullptr; }
    // The bridge's tank when the instance burns from one; fixed for the instance's life.
    drivers::CallFuelTank* CallTank() const { return call_tank_; }
    uint64_t FuelLevel() const {
        return call_tank_ != nullptr ? call_tank_->Level() : tank_->Level();
    }
    std::vector<std::string> GetCalltrace() const;
    Traced trace(const Untraced& e) const { return e.with_trace(GetCalltrace()); }

    drivers::Cryptography* GetCryptoDriver() const { return crypto_; }
    drivers::Environment& GetEnvDriver() const { return *env_; }
    drivers::EventStream& GetEventDriver() const { return *events_; }
    drivers::FuelTank& GetFuelDriver() const { return *tank_; }
    drivers::Interaction* GetIxnDriver() const { return ixn_; }
    InstructionFunc GetInstructOp(uint8_t op) const { return library_->Instructs[op]; }
    // The driver at the logic's own address: its own, or a sender's there for the call.
    state::Driver* GetLocalDriver() const { return local_now_; }
    state::Driver* GetSenderDriver() const { return GetStateDriver(sender_); }
    state::Driver* GetStateDriver(const Bytes32& address) const;
    bool HasStateDriver(const Bytes32& address) const { return states_.contains(address); }
    // None when the logic has no such element or it does not decode. Decoded on first use
    // and kept: the logic's elements do not change while it runs.
    const std::optional<state::Fields>& GetPersistentStateFields() const;
    const std::optional<state::Fields>& GetEphemeralStateFields() const;

    const Builtin* LookupBuiltin(uint64_t ptr) const;
    Result<std::shared_ptr<const Constant>> LookupConstant(uint64_t ptr);
    // The element of that kind at ptr when the cache holds it already, else null: CONST and
    // CALLR read it on every turn of a loop without touching its count. Cached entries live
    // as long as the instance.
    template <class T> const T* Cached(uint64_t ptr) {
        const Element* found = elements_.find(ptr);
        const auto* p = found != nullptr ? std::get_if<std::shared_ptr<const T>>(found) : nullptr;
        return p != nullptr ? p->get() : nullptr;
    }
    Result<std::shared_ptr<const BoundRoutine>> LookupRoutine(uint64_t ptr);
    Result<datatypes::DatatypePtr> LookupTypedef(uint64_t ptr);
    MethodRef LookupMethod(const datatypes::Datatype& type, uint8_t code);
    // The method of that code of the value's type: a primitive's found by its form, any
    // other through the cache of the methods found last.
    MethodRef TypeMethod(const Value& v, uint8_t code) {
        // The type of a value of a primitive's form is that primitive.
        if (const std::optional<datatypes::Primitive> p = values::primitive_of_form(v.form()))
            [[likely]] {
            const auto idx = static_cast<std::size_t>(*p);
            const MethodFormsTable* forms =
                idx < primitive_forms_.size() ? primitive_forms_[idx] : nullptr;
            return {LookupPrimitiveMethod(*p, code), nullptr,
                    forms != nullptr ? &(*forms)[code] : nullptr};
        }
        return methods_.find(
            values::Type(v), code,
            [this](const datatypes::Datatype& t, uint8_t c) { return LookupMethod(t, c); });
    }
    // The built-in method of a primitive type, as LookupMethod finds it; null for none.
    const values::Method* LookupPrimitiveMethod(datatypes::Primitive p, uint8_t code) const {
        const auto idx = static_cast<int64_t>(p);
        if (idx >= 0 && static_cast<std::size_t>(idx) < primitive_methods_.size()) [[likely]] {
            const values::MethodTable* t = primitive_methods_[static_cast<std::size_t>(idx)];
            return t != nullptr ? (*t)[code].get() : nullptr;
        }
        return lookupLaterPrimitiveMethod(p, code);
    }
    // The quick checks and body of a primitive's built-in method, where CALLM runs the body as
    // it is; null where it does not.
    const MethodForms* BodyForms(datatypes::Primitive p, uint8_t code) const {
        const auto idx = static_cast<std::size_t>(p);
        const MethodFormsTable* forms =
            idx < primitive_forms_.size() ? primitive_forms_[idx] : nullptr;
        if (forms == nullptr || (*forms)[code].body == nullptr || !library_->DirectBodies) {
            return nullptr;
        }
        return &(*forms)[code];
    }
    // A built-in method's body as it is, on a receiver it leaves as it is, refused, charged and
    // traced as ExecuteMethod runs the method into `raised`; put(Value*) takes its one result
    // (null for none), checked and filled as its set would be.
    template <class Put>
    Continuation RunBody(const values::Method& bm, const MethodForms& f, const Value& receiver,
                         const RegisterSet& inputs, runtime::Raised& raised, Put&& put);
    const quick::Costs& QuickCosts() const { return quick_costs_; }
    // The set's register storage back to the pool; the set is empty after.
    void Recycle(RegisterSet& set) { set.GiveTo(register_pool()); }
    // An empty call-arguments value over a record the instance keeps for reuse.
    Value NewCallargs() { return Value::Ref(values::Form::Callargs, callargs_.take()); }

    bool PushCallframe(CallFrame f) { return stack_.push(std::move(f)); }
    bool PushCallframe(std::string_view scope, std::string_view label, uint64_t point,
                       const void* source = nullptr) {
        return stack_.push(scope, label, point, source);
    }
    bool PushCallframe(uint64_t point, const void* source, runtime::FrameNamer namer) {
        return stack_.push(point, source, namer);
    }
    void PopCallframe() { stack_.pop(); }
    void InjectCallpoint(const FrameMark& m) { stack_.inject(m); }
    void PurgeStateBorrows();

    const CallStack& stack() const { return stack_; }
    std::size_t cached_elements() const { return elements_.size(); }

private:
    using Element =
        std::variant<std::shared_ptr<const Constant>, datatypes::DatatypePtr,
                     std::shared_ptr<const BoundRoutine>, std::shared_ptr<const BoundMethod>,
                     std::shared_ptr<const state::Fields>>;

    Result<Element> decode(const logic::Element& e, logic::ElementKind kind) const;
    // The instructions bound to the library's handlers; frequent runs and pairs are fused only
    // on the bridge's tank, whose charge of a sum is refused where its parts in turn would be.
    Code bind(runtime::Instructions ins) const;
    const values::Method* lookupLaterPrimitiveMethod(datatypes::Primitive p, uint8_t code) const;
    template <class T> Result<T> lookup(uint64_t ptr, logic::ElementKind kind, const char* what);
    Result<void> loadLogicElements(std::span<const uint64_t> ptrs);
    tl::expected<RegisterSet, Traced> run(const Code& code, CallScope& s);
    // The exception traced with the built-in method's frame pushed over the stack.
    Traced trace_in_frame(const values::Method& bm, const Untraced& e);
    // RunBody's result, `has` for one, when it does not pass the quick check of the outputs.
    std::optional<Traced> check_one(const values::Method& bm, Value& one, bool& has);
    // A routine whose frame is pushed, its outputs checked after; the one result is made where
    // the caller wants it.
    // `plain`: the inputs passed the quick check, so that none is call arguments.
    tl::expected<RegisterSet, Traced> run_pushed(const BoundRoutine& r, const RegisterSet& inputs,
                                                 bool plain);
    // The scope kept for a routine or method at this depth of the call stack: a call takes it
    // empty and leaves it so, and its registers keep their storage from call to call.
    CallScope& scope_at(std::size_t depth);
    // Register storage kept between calls, shared by the instances of this thread.
    static runtime::RegisterPool<Value>& register_pool() {
        return runtime::thread_registers<Value>();
    }

    const Library* library_;
    CallStack stack_;
    drivers::FuelTank* tank_;
    // tank_ when it is the bridge's tank, else null.
    drivers::CallFuelTank* call_tank_;
    // The library's method tables of the first primitive codes, found once.
    std::array<const values::MethodTable*, 16> primitive_methods_{};
    std::array<const MethodFormsTable*, 16> primitive_forms_{};
    quick::Costs quick_costs_;
    Bytes32 local_{};
    state::Driver* local_driver_;
    // What states_ holds at local_, kept beside it.
    state::Driver* local_now_;
    Bytes32 sender_{};
    std::map<Bytes32, state::Driver*> states_;
    const logic::Driver* logic_;
    mutable std::optional<std::optional<state::Fields>> persistent_fields_;
    mutable std::optional<std::optional<state::Fields>> ephemeral_fields_;
    drivers::Interaction* ixn_ = nullptr;
    drivers::Environment* env_;
    drivers::Cryptography* crypto_;
    drivers::EventStream* events_;
    runtime::ElementIndex<Element> elements_;
    // Before every member that holds values, so that it outlives the records they hold.
    runtime::RecordPool<values::CallargsRecord> callargs_;
    // By depth; a scope stays where it is while deeper calls add more.
    ScopesByDepth<CallScope> scopes_;
    runtime::MethodCache<MethodRef, datatypes::DatatypePtr> methods_;
};

std::unique_ptr<Instance> NewInstance(const Library& library, const logic::Driver& logic,
                                      state::Driver& local, drivers::FuelTank& tank,
                                      drivers::Environment& env, drivers::Cryptography* crypto,
                                      drivers::EventStream& events);

// What a handler works on: the running routine's registers and, in a method, its receiver.
struct CallScope {
    Instance* rt = nullptr;
    // The caller's arguments, read in place, or `held_inputs`.
    const RegisterSet* inputs = &held_inputs;
    RegisterSet held_inputs;
    RegisterSet outputs;
    runtime::WholeRegisters<RegisterSet> memory;
    values::Self* selfval = nullptr;
    runtime::Raised raised;

    const Value& reg(uint8_t r) const { return memory.Get(r); }
    Traced trace(const Untraced& e) const { return rt->trace(e); }
    // An exception at the opcode's own cost, from its row.
    Continuation raise_done(const Untraced& e) { return raised_done(raised, trace(e)); }
    Continuation raise(uint64_t cost, const Untraced& e) {
        return Continuation::raise(raised, cost, trace(e));
    }
    Continuation raise(uint64_t cost, Traced t) {
        return Continuation::raise(raised, cost, std::move(t));
    }
    // TypeError "not a %v: $%v" / NotImplemented "does not implement %v: $%v".
    Continuation not_a(std::string_view what, uint8_t r);
    Continuation lacks(std::string_view what, uint8_t r);
    // Register c must be keyable, then register k hashable; else `refused` says why, out of
    // line.
    bool keyed(uint8_t c, uint8_t k, Continuation& refused) {
        if (reg(c).has(values::Keyable) && reg(k).has(values::Hashable)) [[likely]] {
            return true;
        }
        refused = not_keyed(c, k);
        return false;
    }
    Continuation not_keyed(uint8_t c, uint8_t k);

    tl::expected<values::Self*, Traced> getSelf();
    std::optional<Traced> setSelf(const Value& v);
    // Inline, as every call reads its pointer and arguments through them; a register of
    // another form is refused out of line.
    tl::expected<uint64_t, Traced> getAsPointer(uint8_t r) {
        const Value& v = reg(r);
        if (v.form() == values::Form::Pointer) [[likely]] {
            return v.as_u64();
        }
        return tl::unexpected(traced_not_a("ptr", r));
    }
    tl::expected<RegisterSet*, Traced> getAsCallargs(uint8_t r) {
        const Value& v = reg(r);
        if (v.form() == values::Form::Callargs) [[likely]] {
            return &v.ref<values::CallargsRecord>().args;
        }
        return tl::unexpected(traced_not_a("cargs", r));
    }
    // The TypeError "not a <what>: $r", traced.
    Traced traced_not_a(std::string_view what, uint8_t r) const;
    // ValueError "not symmetric: [$%v, $%v]" unless both registers' types are equal.
    std::optional<Traced> getSymmetricValues(uint8_t a, uint8_t b);

    // The method of that code of register r's type, with its inputs and outputs checked; on
    // success the receiver as the method left it is written back into r.
    tl::expected<RegisterSet, Traced> callMethod(uint8_t r, uint8_t code,
                                                 const RegisterSet& inputs);
    // callMethod of a primitive's built-in method that leaves the receiver as it is, on inputs
    // that pass their quick check: the body runs as it is, refused, charged and traced as
    // callMethod runs it, and put(Value*) takes its one result (null for none), checked and
    // filled as callMethod checks a set of it. None, with nothing done, for a call of another
    // kind.
    template <class Put>
    std::optional<Continuation> callBody(uint8_t r, uint8_t code, const RegisterSet& inputs,
                                         Put&& put);
    // Output 0 of the method, which must have `cap` (0: any value).
    tl::expected<Value, Traced> callMethodFirst(uint8_t r, uint8_t code, const RegisterSet& inputs,
                                                uint32_t cap);
    tl::expected<bool, Traced> callMethodBool(uint8_t r);
    tl::expected<std::string, Traced> callMethodStr(uint8_t r);
    tl::expected<Bytes32, Traced> callMethodAddr(uint8_t r);
    tl::expected<Value, Traced> callMethodCompare(uint8_t code, uint8_t a, uint8_t b);
    // The quick way the two calls above try first: the special method of code on a primitive
    // held in place in register r (other: the second operand of a comparison), its fuel burnt;
    // none where the method call must run.
    std::optional<bool> quickSpecial(uint8_t r, uint8_t code, const Value* other);
    // quickSpecial for its common cases alone (quick::common_special) on the bridge's tank,
    // small enough for the handlers to inline; none otherwise, and the handler then runs
    // quickSpecial out of line, which tries again with any tank.
    std::optional<bool> quickCommon(uint8_t code, const Value& x, const Value* other);
    // RuntimeFailure with the driver's error text.
    std::optional<Traced> emit(const Value& event, const Bytes32& address);
};

// The instance's side of the quick special methods.
struct QuickPolicy {
    Instance& rt;

    const quick::Costs& costs() const { return rt.QuickCosts(); }
    bool room() const { return rt.stack().size() < CallStack::kMaxDepth; }
    // Asked only of a tank whose refused burn may burn part.
    bool affords(uint64_t cost) const {
        return rt.FuelBurnAllOrNothing() || cost <= rt.FuelLevel();
    }
    bool spend(uint64_t cost) const { return rt.FuelBurn(cost); }
};

// The same for the handlers' inline paths, which burn only from the bridge's tank, without a
// virtual call; any other tank is left to QuickPolicy, out of line.
struct InlineQuickPolicy : QuickPolicy {
    // The bridge's tank refuses a burn it cannot afford without burning anything.
    bool affords(uint64_t) const { return rt.CallTank() != nullptr; }
    bool spend(uint64_t cost) const {
        drivers::CallFuelTank* tank = rt.CallTank();
        return tank != nullptr && tank->Exhaust(cost);
    }
};

// Inline: comparisons and jumps try it on every run.
[[gnu::always_inline]] inline std::optional<bool> CallScope::quickSpecial(uint8_t r, uint8_t code,
                                                                          const Value* other) {
    QuickPolicy q{*rt};
    return quick::try_special(q, code, reg(r), other);
}

[[gnu::always_inline]] inline std::optional<bool>
CallScope::quickCommon(uint8_t code, const Value& x, const Value* other) {
    if (!quick::common_special(code, x, other)) {
        return std::nullopt;
    }
    InlineQuickPolicy q{{*rt}};
    return quick::try_common_special(q, code, x, other);
}

template <class Put>
[[gnu::always_inline]] inline std::optional<Continuation>
CallScope::callBody(uint8_t r, uint8_t code, const RegisterSet& inputs, Put&& put) {
    const Value& v = reg(r);
    const std::optional<datatypes::Primitive> p = values::primitive_of_form(v.form());
    if (!p) [[unlikely]] {
        return std::nullopt;
    }
    const MethodForms* f = rt->BodyForms(*p, code);
    if (f == nullptr) [[unlikely]] {
        return std::nullopt;
    }
    const values::Method* bm = rt->LookupPrimitiveMethod(*p, code);
    if (bm == nullptr || bm->Mutable || !f->inputs.pass(inputs)) [[unlikely]] {
        return std::nullopt;
    }
    return rt->RunBody(*bm, *f, v, inputs, raised, put);
}

template <class Put>
[[gnu::always_inline]] inline Continuation
Instance::RunBody(const values::Method& bm, const MethodForms& f, const Value& receiver,
                  const RegisterSet& inputs, runtime::Raised& raised, Put&& put) {
    if (stack_.size() >= CallStack::kMaxDepth) [[unlikely]] {
        return raised_done(raised, trace(ExceptMaxCallDepth));
    }
    if (!FuelBurn(bm.Cost)) [[unlikely]] {
        return raised_done(raised, trace_in_frame(bm, ExceptFuelExhausted));
    }
    values::MethodResult out = [&] {
        // A body that may not replace its receiver reads it in its register.
        values::Self self;
        values::MethodSelf in_self(self, receiver);
        // The bodies only read their inputs.
        return f.body(in_self, const_cast<RegisterSet&>(inputs));
    }();
    if (!out) [[unlikely]] {
        return raised_done(raised, trace_in_frame(bm, *out.error()));
    }
    Value one;
    bool has = builtins::value_into(std::move(*out), one);
    if (!f.outputs.pass(builtins::OneResult<Value>{has ? &one : nullptr})) [[unlikely]] {
        if (std::optional<Traced> e = check_one(bm, one, has)) {
            return raised_done(raised, std::move(*e));
        }
    }
    put(has ? &one : nullptr);
    return Continuation::done();
}

} // namespace ulvo::runtime::v032
