/*
 * Runs callables and methods on the machine and gives their instructions the call scope they work
 * in. An entry pushes a frame, runs bytecode or a native runner, and pops the frame through a
 * guard on every way out, so errors are traced while the frame is still on the stack. Scope
 * operations take a number held as a word the short way where they can and fall back on a general
 * way through registers. Method tables, prices and handler tables are built once and shared by all
 * machines. Code and actor are set by Bind, runtime and action for the length of an Entered.
 */
#include "ulvo/runtime/v083/interp/machine.h"

#include <typeinfo>
#include <utility>

#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/method_call.h"
#include "ulvo/runtime/common/symmetric_values.h"

#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/handlers/handlers.h"
#include "ulvo/runtime/v083/method.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/context.h"

namespace ulvo::runtime::v083 {

// These errors carry no trace; machine.trace adds the call stack at the place where one is raised.
// constinit gives each holder its value before any dynamic initialization runs, so other files can
// refer to them whatever the order of start-up, while the error itself is made by the lambda on
// first use.
constinit const OnFirstUse<Untraced> ExceptMaxCallDepth =
    on_first_use<[] { return fixed::MaxCallDepth.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptMeterExhausted =
    on_first_use<[] { return fixed::MeterExhausted.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptBadJumpOutOfBounds =
    on_first_use<[] { return fixed::BadJumpOutOfBounds.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptBadJumpNotADest =
    on_first_use<[] { return fixed::BadJumpNotADest.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptInternalError =
    on_first_use<[] { return builtin_exception(Builtin::RuntimeFailure, "internal error"); }>();
constinit const OnFirstUse<Untraced> ExceptMachineNoAction =
    on_first_use<[] { return fixed::MachineNoAction.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptNoAccess =
    on_first_use<[] { return fixed::NoAccess.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptLogicActorState = on_first_use<[] {
    return builtin_exception(Builtin::AccessError,
                             "accessing actor state of different logic is not allowed");
}>();
constinit const OnFirstUse<Untraced> ExceptStoreNotAllowed = on_first_use<[] {
    return builtin_exception(Builtin::AccessError,
                             "actor is not allowed to write into other actor's storage");
}>();
constinit const OnFirstUse<Untraced> ExceptLogicStateNotDefined =
    on_first_use<[] { return fixed::LogicStateNotDefined.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptActorStateNotDefined =
    on_first_use<[] { return fixed::ActorStateNotDefined.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptExternalLogicNotFound =
    on_first_use<[] { return fixed::ExternalLogicNotFound.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptParameterNotFound =
    on_first_use<[] { return fixed::ParameterNotFound.untraced(); }>();
constinit const OnFirstUse<Untraced> ExceptNotLogicSlot = on_first_use<[] {
    return builtin_exception(Builtin::StorageError, "slot is not on logic storage");
}>();
constinit const OnFirstUse<Untraced> ExceptPayerHasNotSigned = on_first_use<[] {
    return builtin_exception(Builtin::AccessError, "payer has to sign the transaction");
}>();
constinit const OnFirstUse<Untraced> ExceptPayerCannotBeLogic = on_first_use<[] {
    return builtin_exception(Builtin::CallFailure, "cannot set another logic as payer");
}>();
constinit const OnFirstUse<Untraced> ExceptCannotBindLogic = on_first_use<[] {
    return builtin_exception(Builtin::CallFailure, "cannot bind logic as origin");
}>();

namespace {

// What the shared instruction loop asks of this runtime, as static functions found at compile
// time. The loop passes whatever hold returns back to inject and charge, so a policy can choose
// what it keeps at hand during a run.
struct Policy {
    using Scope = Callscope;
    static Traced trace(Scope& s, const Untraced& e) { return s.machine.trace(e); }
    static const Untraced& exhausted() { return ExceptMeterExhausted; }
    static const Untraced& bad_jump_out_of_bounds() { return ExceptBadJumpOutOfBounds; }
    static const Untraced& bad_jump_not_a_dest() { return ExceptBadJumpNotADest; }
    // The qualification matters: a bare opcodes() would find this member and call itself without
    // end.
    static const OpcodeTable& opcodes() { return v083::opcodes(); }
    static Raised& raised(Scope& s) { return s.raised; }

    // The machine's call stack stays where it is while a routine runs.
    static Machine& hold(Scope& s) { return s.machine; }
    static void inject(Machine& m, const FrameMark& at) { m.stack().inject(at); }
    // False means the cost could not be paid, which invoke below reports as ExceptMeterExhausted.
    static bool charge(Machine& m, uint64_t cost) { return m.meterComputeOp(cost); }
};

// The same on a machine with an engine meter, charged without asking for it: the meter
// changes only between outermost calls.
struct MeteredPolicy : Policy {
    // The meter is kept by reference for the whole run, so it must neither be replaced nor
    // destroyed while a routine is running.
    struct Held {
        Machine& machine;
        Meter& meter;
    };
    // The meter is dereferenced without a test: run_code picks this policy only after finding it
    // non-null.
    static Held hold(Scope& s) { return {s.machine, *s.machine.meter()}; }
    static void inject(Held& h, const FrameMark& at) { h.machine.stack().inject(at); }
    static bool charge(Held& h, uint64_t cost) { return h.meter.Charge(cost); }
};

// The policy is chosen once per run, so the test for a meter is not repeated for each instruction.
// A machine without one takes the plain policy, whose charges go through meterComputeOp.
tl::expected<void, Traced> run_code(Callscope& s, const BoundCode<Callscope>& code) {
    if (s.machine.meter() != nullptr) [[likely]] {
        return run_instructions<MeteredPolicy>(s, code);
    }
    return run_instructions<Policy>(s, code);
}

// Pops the frame it was given on every way out.
struct FrameGuard {
    Machine& m;
    ~FrameGuard() { m.Pop(); }
};

// Primitive method tables do not depend on the value, so each is built once, when first asked
// for: a machine asks for two of them.
template <std::size_t I> const MethodTable* primitive_table() {
    static const MethodTable table = [] {
        auto z = NewMemoryRegister(datatypes::primitive(static_cast<Primitive>(I)));
        // A type that yields no register, or one without methods, gets an empty table rather than
        // a null pointer, so callers test the entry and not only the table.
        return z && (*z)->as_methodable() != nullptr ? (*z)->as_methodable()->BuiltinMethods()
                                                     : MethodTable{};
    }();
    return &table;
}

// Null for a type that is not primitive and for a primitive without a table here, so callers must
// test the result before indexing it.
const MethodTable* primitive_methods(const datatypes::Datatype& t) {
    auto p = datatypes::primitive_of(t);
    if (!p) {
        return nullptr;
    }
    const auto idx = static_cast<int64_t>(*p);
    // Keeps the index inside the eight entries below: 7 is the last one that fits and 8 gives
    // null. Entry 0 exists only to keep index and kind equal and is never called.
    if (idx < 1 || idx > 7) {
        return nullptr;
    }
    // The array holds functions, not tables, so it can be built at compile time; calling entry 2
    // builds the table of kind 2 and leaves the others unbuilt.
    static constexpr auto tables = []<std::size_t... I>(std::index_sequence<I...>) {
        return std::array<const MethodTable* (*)(), sizeof...(I)>{primitive_table<I>...};
    }
    (std::make_index_sequence<8>{});
    return tables[static_cast<std::size_t>(idx)]();
}

// The tables of bool, u64 and i64 by word_index; a pointer has none.
std::array<const MethodTable*, 4> word_method_tables() {
    // Empty braces set all four entries to null, and the loop skips the pointer's, which therefore
    // stays null.
    std::array<const MethodTable*, 4> t{};
    for (Primitive k : {Primitive::Bool, Primitive::U64, Primitive::I64}) {
        t[word_index(k)] = primitive_methods(*datatypes::primitive(k));
    }
    return t;
}

// The bodies of the same tables.
std::array<const MethodBodies*, 4> word_method_bodies() {
    std::array<const MethodBodies*, 4> t{};
    for (Primitive k : {Primitive::Bool, Primitive::U64, Primitive::I64}) {
        // The address is kept, so BuiltinBodies has to return a reference to something that
        // outlives the machines.
        t[word_index(k)] = &BuiltinBodies(k);
    }
    return t;
}

// LT, GT and EQ of u64 and i64.
const std::array<std::array<const Method*, 3>, 2>& word_comparisons() {
    static const std::array<std::array<const Method*, 3>, 2> found = [] {
        std::array<std::array<const Method*, 3>, 2> t{};
        for (std::size_t k = 0; k < t.size(); ++k) {
            // Row 0 is u64 and row 1 is i64. This order is the table's own and is not that of
            // word_index.
            const MethodTable* m =
                primitive_methods(*datatypes::primitive(k == 0 ? Primitive::U64 : Primitive::I64));
            for (std::size_t c = 0; c < 3; ++c) {
                // Column c holds method code c + 4: code 6 of i64 has c = 2 and lands in t[1][2].
                // A method the table lacks leaves null there.
                t[k][c] = m != nullptr && (*m)[c + 4] ? (*m)[c + 4].get() : nullptr;
            }
        }
        return t;
    }();
    return found;
}

} // namespace

// Missing input or output fields are replaced by empty lists, so a callable made here has both
// even when it takes or gives nothing.
std::shared_ptr<DefinedCallable> NewDefinedCallable(datatypes::CallFields fields, std::string name,
                                                    uint64_t point, DynamicAccess access,
                                                    Instructions code) {
    auto c = std::make_shared<DefinedCallable>();
    if (!fields.Inputs) {
        fields.Inputs = datatypes::NewFields({});
    }
    if (!fields.Outputs) {
        fields.Outputs = datatypes::NewFields({});
    }
    c->Fields = std::move(fields);
    c->Name = std::move(name);
    c->Point = point;
    c->Access = access;
    c->Instructs = BindRoutine(std::move(code));
    return c;
}

// Binds code to one of two handler tables. The quick one also gets FusedRun, the generic one
// neither quick handlers nor fused runs; opcode rows and base_effort are the same for both, so the
// choice does not touch base prices.
BoundRoutine BindRoutine(Instructions code, bool quick) {
    if (!quick) {
        return BoundRoutine(GenericInstructionSet(), opcodes(), std::move(code), base_effort);
    }
    return BoundRoutine(NewInstructionSet(), opcodes(), std::move(code), base_effort, FusedRun);
}

// The word tables are fetched here once, so that a method call on a word can index an array by
// kind and code. A null meter is allowed and makes run_code take the plain policy.
Machine::Machine(std::string artifact_name, Meter* meter)
    : artifact_(std::move(artifact_name)), meter_(meter), set_(&NewInstructionSet()),
      comparisons_(word_comparisons()), word_methods_(word_method_tables()),
      word_bodies_(word_method_bodies()) {}

// Reports only whether the amount could be spent; the value Spend returns is dropped. effort_ is
// used without a test and must be set before.
bool Machine::spend(uint64_t amount) {
    return effort_->Spend(amount).has_value();
}

void Machine::Bind(ArtifactPtr code, std::shared_ptr<Actor> actor) {
    code_ = std::move(code);
    actor_ = std::move(actor);
    // Emptied together with the change of code, so nothing gathered for the artifact bound before
    // can answer for the new one.
    methods_.clear();
    defs_.forget();
}

// Sets the runtime and action aside and puts the given ones in their place until the object ends.
// Nested entries must end in reverse order, as scoped objects do, or an outer value would be
// restored too early. The runtime is a plain pointer and has to outlive the entry.
Machine::Entered::Entered(Machine& m, Runtime* rt, std::shared_ptr<const Action> a)
    : m_(m), runtime_(m.runtime_), action_(std::move(m.action_)) {
    m.runtime_ = rt;
    m.action_ = std::move(a);
}

Machine::Entered::~Entered() {
    m_.runtime_ = runtime_;
    m_.action_ = std::move(action_);
}

// The pointer leads into the builtins table itself, so it is good only while that entry exists. No
// table at all and an unknown ptr both give null.
const BuiltinCallable* Machine::lookupBuiltin(uint64_t ptr) const {
    if (builtins_ == nullptr) {
        return nullptr;
    }
    auto it = builtins_->find(ptr);
    return it == builtins_->end() ? nullptr : &it->second;
}

// Fills the first half of the MethodRef for a builtin method of a primitive and the second for a
// defined method of a class. Each kind of miss gives an empty reference, so a caller cannot tell
// them apart.
MethodRef Machine::lookupTypeMethod(const datatypes::Datatype& type, uint8_t code) {
    switch (type.kind()) {
    case datatypes::Kind::Primitive: {
        const MethodTable* t = primitive_methods(type);
        return t != nullptr && (*t)[code] ? MethodRef{(*t)[code].get(), nullptr} : MethodRef{};
    }
    case datatypes::Kind::Class: {
        const auto& methods = static_cast<const datatypes::ClassType&>(type).methods();
        if (!methods) {
            return {};
        }
        auto it = methods->find(code);
        if (it == methods->end()) {
            return {};
        }
        auto e = loadElement(it->second);
        // A method element that fails to load counts as no method; the load error is not passed
        // on.
        if (!e) {
            return {};
        }
        // The element must really hold a method: another kind of element under this pointer also
        // counts as none.
        const auto* m = std::get_if<std::shared_ptr<const DefinedMethod>>(*e);
        return m != nullptr ? MethodRef{nullptr, *m} : MethodRef{};
    }
    default:
        return {};
    }
}

std::vector<std::string> Machine::calltrace() const {
    return stack_.trace(opcodes(), artifact_);
}

CallOutcome Machine::Run(const DefinedCallable& c, RegisterSet inputs) {
    // A refused root frame is no error yet: the call goes ahead, and run reports the depth if its
    // own push is refused as well. The result is remembered because popping without having pushed
    // would take away a caller's frame.
    bool pushed = stack_.push(CallFrame::root());
    auto out = call(c, std::move(inputs));
    if (pushed) {
        stack_.pop();
    }
    if (!out) {
        return tl::unexpected(ErrorResult::from(std::move(out.error())));
    }
    return std::move(*out);
}

tl::expected<RegisterSet, Traced> Machine::call(const DefinedCallable& c, RegisterSet inputs) {
    return checked_call(*this, c, inputs);
}

tl::expected<RegisterSet, Traced> Machine::invoke(const DefinedCallable& c, RegisterSet& inputs) {
    return run(c, inputs, nullptr);
}

tl::expected<RegisterSet, Traced> Machine::call(const CachedCallable& c, RegisterSet inputs) {
    auto out = checked_call(*this, c, inputs);
    // The inputs were only lent to the call and are still held here, so their room goes back to
    // the machine after success and failure alike.
    recycle(inputs);
    return out;
}

tl::expected<RegisterSet, Traced> Machine::invoke(const CachedCallable& c, RegisterSet& inputs) {
    // The callable's address goes into the frame as its source; the form for a plain
    // DefinedCallable gives null there.
    return run(c.callable, inputs, &c.callable);
}

tl::expected<RegisterSet, Traced> Machine::run(const DefinedCallable& c, RegisterSet& inputs,
                                               const void* source) {
    if (!stack_.push("$artifact", c.Name, c.Point, source)) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    // Made only after the push succeeded: a guard on a refused push would pop the frame of the
    // caller.
    FrameGuard guard{*this};
    // The scope gets a pointer to this copy, so a change made to the access during the run ends
    // with the call and never reaches the shared callable.
    DynamicAccess access = c.Access;
    Callscope scope(*this, inputs, nullptr, &access);
    auto r = run_code(scope, c.Instructs);
    // Done before the result is looked at, so a failed run gives its registers back too. The
    // outputs are a separate set and stay intact.
    recycle_memory(scope.memory);
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    // A member of a local is not moved on its own, so without std::move the whole register set
    // would be copied.
    return std::move(scope.outputs);
}

tl::expected<RegisterSet, Traced> Machine::call(const BuiltinCallable& c, RegisterSet inputs) {
    return checked_call(*this, c, inputs);
}

tl::expected<RegisterSet, Traced> Machine::invoke(const BuiltinCallable& c, RegisterSet& inputs) {
    // The frame gets a pointer and a function that fills in the names instead of ready strings, so
    // c has to stay alive as long as the frame may be asked for them.
    if (!stack_.push(c.Point, &c, [](const void* b, CallFrame& f) {
            f.scope = "builtin";
            f.label = static_cast<const BuiltinCallable*>(b)->Name;
        })) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    FrameGuard guard{*this};
    // Charged after the push, so running out is traced inside the builtin's own frame, and before
    // the runner, so unpaid work never starts.
    if (!meterComputeOp(c.Cost)) {
        return tl::unexpected(trace(ExceptMeterExhausted));
    }
    auto r = c.runner(*this, inputs);
    if (!r) {
        return tl::unexpected(trace(r.error()));
    }
    return std::move(*r);
}

// Like run, but the scope gets a receiver and no access. Nothing is charged for the call itself
// here: the cost comes from the instructions as they run. The receiver is passed by reference, so
// the caller sees what the method leaves in it.
tl::expected<RegisterSet, Traced> Machine::invoke(const DefinedMethod& m, Self& self,
                                                  RegisterSet& inputs) {
    if (!stack_.push(m.Point, &m, [](const void* d, CallFrame& f) {
            const auto& dm = *static_cast<const DefinedMethod*>(d);
            f.scope = dm.Datatype->String();
            f.label = dm.Name;
        })) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    FrameGuard guard{*this};
    Callscope scope(*this, inputs, &self, nullptr);
    auto r = run_code(scope, m.Instructs);
    recycle_memory(scope.memory);
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return std::move(scope.outputs);
}

tl::expected<RegisterSet, Traced> Machine::invoke(const Method& m, Self& self,
                                                  RegisterSet& inputs) {
    // Starts as an empty success, but the overload called next sets it on each of its ways out, so
    // this value never escapes.
    tl::expected<RegisterSet, Traced> out;
    invoke(m, self, inputs, out);
    return out;
}

namespace {

// The cast is unchecked: the pointer pushed along with this function must be a Method.
void method_frame(const void* b, CallFrame& f) {
    const auto& bm = *static_cast<const Method*>(b);
    f.scope = bm.Type->String();
    f.label = bm.Name;
}

} // namespace

// Traces an error as if it were raised inside m, for callers that did the method's work without a
// frame of its own. The frame exists only while the trace is taken.
Traced Machine::traceIn(const Method& m, const Untraced& e) {
    if (!stack_.push(m.Code, &m, method_frame)) {
        // With no room for the method's frame the error is still reported, only without that entry
        // in its trace.
        return trace(e);
    }
    FrameGuard guard{*this};
    return trace(e);
}

// Writes the result straight into the caller's object instead of returning it. Whatever out held
// before is overwritten on success and on failure.
void Machine::invoke(const Method& m, Self& self, RegisterSet& inputs,
                     tl::expected<RegisterSet, Traced>& out) {
    if (!stack_.push(m.Code, &m, method_frame)) {
        out = tl::unexpected(trace(ExceptMaxCallDepth));
        return;
    }
    FrameGuard guard{*this};
    if (!meterComputeOp(m.Cost)) {
        out = tl::unexpected(trace(ExceptMeterExhausted));
        return;
    }
    // The runner sees the receiver and its inputs but not the machine, so its error comes back
    // without a trace and gets one below, while the frame is still in place.
    auto r = m.Runner(self, inputs);
    if (!r) {
        out = tl::unexpected(trace(*r.error()));
        return;
    }
    out = std::move(*r);
}

// --- call scope --------------------------------------------------------------------------

Continuation Callscope::fail(uint64_t cost, const Untraced& e) {
    // The traced error is left in the scope's raised, the same place Policy::raised shows to the
    // loop; the cost is what the failed instruction is still charged, 0 for a missing capability.
    return Continuation::raise(raised, cost, machine.trace(e));
}

// A word's size record depends on its kind alone: each opcode priced once per kind.
constinit const std::array<std::array<uint64_t, 4>, 256> kWordEffort = [] {
    std::array<std::array<uint64_t, 4>, 256> t{};
    // The counter is a size_t because a uint8_t would wrap from 255 to 0 and the loop would never
    // end.
    for (std::size_t code = 0; code < t.size(); ++code) {
        for (Primitive k : {Primitive::Ptr, Primitive::Bool, Primitive::U64, Primitive::I64}) {
            const datatypes::ValueSize size = RegisterWords::size(k);
            // Entries are whole prices, base included. word_add_on takes the base off again: an
            // entry of 8 over a base of 5 would add 3.
            t[code][word_index(k)] =
                InstructionEffort(static_cast<uint8_t>(code), std::span(&size, 1));
        }
    }
    return t;
}();

// So does a memory u256's, whatever its value.
constinit const std::array<uint64_t, 256> kU256Effort = [] {
    std::array<uint64_t, 256> t{};
    const datatypes::ValueSize size{datatypes::Kind::Primitive, 32, Primitive::U256, true};
    for (std::size_t code = 0; code < t.size(); ++code) {
        t[code] = InstructionEffort(static_cast<uint8_t>(code), std::span(&size, 1));
    }
    return t;
}();

// Looks up the price of the two common forms and works out the rest. The tables are filled by the
// same InstructionEffort, so a change to pricing has to go there and not into one of these
// branches.
uint64_t Callscope::sized_effort(uint8_t op, uint8_t r) const {
    if (const auto* w = word(r)) [[likely]] {
        return kWordEffort[op][word_index(w->kind)];
    }
    const Register& v = *reg(r);
    // Only the exact class has a fixed size record. A class derived from it fails this test and is
    // priced by its own value_size.
    if (is_exactly<MemoryU256>(v)) {
        return kU256Effort[op];
    }
    const datatypes::ValueSize size = v.value_size();
    return InstructionEffort(op, std::span(&size, 1));
}

tl::expected<uint64_t, Traced> Callscope::getAsPointer(uint8_t r) {
    // The tests go from cheap to general: a word in place, then the exact class, then the type. A
    // word of another kind, say u64, passes the first two by and fails the third.
    if (const auto* w = word(r); w && w->kind == Primitive::Ptr) [[likely]] {
        return w->value;
    }
    const RegisterPtr& v = reg(r);
    if (is_exactly<Pointer>(*v)) {
        return static_cast<const Pointer&>(*v).value;
    }
    if (!datatypes::is_primitive(*v->Type(), Primitive::Ptr)) {
        return tl::unexpected(machine.trace(
            new_exceptionf(builtin_name(Builtin::TypeError), "not a %v: $%v", "ptr", r)));
    }
    return static_cast<const Pointer&>(*v).value;
}

// The pointer leads to the register's own arguments, not to a copy, so changes through it are seen
// by whoever shares the register. It owns nothing and is good only while the register lives.
tl::expected<Callargs*, Traced> Callscope::sharedCallargs(uint8_t r) {
    const RegisterPtr& v = reg(r);
    if (is_exactly<Callargs>(*v)) {
        return static_cast<Callargs*>(v.get());
    }
    if (!datatypes::is_primitive(*v->Type(), Primitive::Cargs)) {
        return tl::unexpected(machine.trace(
            new_exceptionf(builtin_name(Builtin::TypeError), "not a %v: $%v", "cargs", r)));
    }
    return static_cast<Callargs*>(v.get());
}

tl::expected<std::pair<RegisterPtr, RegisterPtr>, Traced> Callscope::getSymmetricValues(uint8_t a,
                                                                                        uint8_t b) {
    return symmetric_values(*this, a, b);
}

namespace {

// The registers a method call reads a receiver held as a word through.
struct ReceiverWords {
    static constexpr Primitive kPointer = Primitive::Ptr;
    static std::size_t index(Primitive k) { return word_index(k); }
    static void fill(RegisterPtr& spare, Primitive k, uint64_t w) {
        // Writes the word into the spare register it is given, so a receiver need not be made anew
        // for each call.
        Machine::fillReceiver(spare, k, w);
    }
};

} // namespace

tl::expected<RegisterSet, Traced> Callscope::callMethod(uint8_t r, uint8_t code,
                                                        RegisterSet inputs) {
    auto out = callMethodOn(r, code, inputs);
    // callMethodOn only borrows the inputs, so this form, which owns them, hands their room back
    // whatever the outcome.
    machine.recycle(inputs);
    return out;
}

tl::expected<RegisterSet, Traced> Callscope::callMethodOn(uint8_t r, uint8_t code,
                                                          RegisterSet& inputs) {
    ReceiverScope<Callscope, ReceiverWords> s(*this);
    return call_method<Self>(s, r, code, inputs, [](uint8_t c) { return method_code_string(c); });
}

// True means the call took place and out holds its result or its error. False means nothing was
// run or charged and out is untouched, so the caller can still go the general way with the same
// inputs.
bool Callscope::callWordMethod(const RegisterSet::Word& w, uint8_t code, RegisterSet& inputs,
                               tl::expected<RegisterSet, Traced>& out) {
    const std::size_t kind = word_index(w.kind);
    const Method* m = machine.wordMethod(kind, code);
    // A mutable method is left to the general way because nothing here writes the receiver back
    // into the word: a change would end in the spare register and be lost.
    if (m == nullptr || m->Mutable || !inputs.words_fit(*m->Inputs)) {
        return false;
    }
    // The receiver's register lent to the method and taken back, as the general way reads it.
    RegisterPtr& spare = machine.receiverOf(w);
    Self self{false, std::move(spare)};
    machine.invoke(*m, self, inputs, out);
    // Taken back before out is looked at, so a failed method does not cost the machine its spare
    // register.
    spare = std::move(self.source);
    if (out) {
        if (auto v = out->Validate(*m->Outputs, true); !v) {
            // Bad outputs replace the result, yet the answer stays true: the method has already
            // run and been charged, and a second try would do both again.
            out = tl::unexpected(machine.trace(invalid_outputs(v.error())));
        }
    }
    return true;
}

tl::expected<RegisterPtr, Traced> Callscope::callMethodSpecial(uint8_t r, uint8_t code,
                                                               RegisterSet inputs) {
    // A word's method gives its result as it is, a word boxed as the general way reads it.
    if (const auto* w = word(r); w != nullptr && w->kind != Primitive::Ptr) {
        // An empty result means the word has no direct body for this code. The inputs were not
        // given away, so the general call below can still use them.
        if (auto d = runWordBody(*w, code, inputs)) {
            machine.recycle(inputs);
            if (!*d) {
                return tl::unexpected(std::move(d->error()));
            }
            using Form = builtins::SingleResult<RegisterPtr>::Form;
            switch ((*d)->form) {
            case Form::Register:
                return special_output(code, std::move((*d)->reg));
            case Form::Bool:
                return special_output(code, RegisterWords::box(Primitive::Bool, (*d)->word));
            case Form::U64:
                return special_output(code, RegisterWords::box(Primitive::U64, (*d)->word));
            case Form::I64:
                return special_output(code, RegisterWords::box(Primitive::I64, (*d)->word));
            case Form::None:
                // An empty register stands for no output, which special_output turns into an
                // error.
                return special_output(code, RegisterPtr());
            }
        }
    }
    auto out = callMethod(r, code, std::move(inputs));
    if (!out) {
        return tl::unexpected(std::move(out.error()));
    }
    // Only output 0 counts for a special method; further outputs are dropped with the set.
    return special_output(code, out->get(0));
}

tl::expected<RegisterPtr, Traced> Callscope::special_output(uint8_t code, const RegisterPtr& v) {
    if (!v) {
        return tl::unexpected(machine.trace(new_exceptionf(
            builtin_name(Builtin::TypeError), "%v gives no output", method_code_string(code))));
    }
    // Output 0 must be of the kind the special method promises.
    bool fits = true;
    // The test is for a view and not for an exact class, so any register that offers the view
    // passes. A code 7 result that is a u64 fails as it has no bool view, while a code not listed,
    // such as 3, may give any kind.
    switch (code) {
    case 2:
        // The kind alone is not enough: the event must also be encodable.
        fits = v->Type()->kind() == datatypes::Kind::Event && v->as_encodable() != nullptr;
        break;
    case 1:
    case 8:
        fits = v->as_string() != nullptr;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        fits = v->as_bool() != nullptr;
        break;
    case 9:
        fits = v->as_identifier() != nullptr;
        break;
    case 10:
        fits = v->as_u64() != nullptr;
        break;
    default:
        break;
    }
    if (!fits) {
        return tl::unexpected(
            machine.trace(new_exceptionf(builtin_name(Builtin::TypeError), "%v gives a %v",
                                         method_code_string(code), v->Type()->String())));
    }
    return v;
}

// A number word is no bool, string or identifier: its method is called without a register
// made for it first.
bool Callscope::number_word(uint8_t r) const {
    const auto* w = word(r);
    return w != nullptr && (w->kind == Primitive::U64 || w->kind == Primitive::I64);
}

tl::expected<RegisterPtr, Traced> Callscope::callMethodBool(uint8_t r) {
    // Asked before reg(r), which would make a register for the word. A bool word is not a number
    // word and goes on to the test below.
    if (number_word(r)) {
        return callMethodSpecial(r, 7, {});
    }
    const RegisterPtr& v = reg(r);
    if (v->as_bool() != nullptr) {
        // A value that is a bool already is returned as the same register; method 7 is neither
        // called nor charged.
        return v;
    }
    return callMethodSpecial(r, 7, {});
}

tl::expected<RegisterPtr, Traced> Callscope::callMethodStr(uint8_t r) {
    if (number_word(r)) {
        return callMethodSpecial(r, 8, {});
    }
    const RegisterPtr& v = reg(r);
    if (v->as_string() != nullptr) {
        // The same rule for strings: a value with a string view stands for itself, and any other
        // goes through method 8.
        return v;
    }
    return callMethodSpecial(r, 8, {});
}

tl::expected<RegisterPtr, Traced> Callscope::callMethodEvent(uint8_t r) {
    // There is no short way here: a value that is an event already goes through method 2 as well,
    // and the result is checked like any other.
    return callMethodSpecial(r, 2, {});
}

tl::expected<const MemoryExtern*, Traced> Callscope::getAsExtern(uint8_t r) {
    const RegisterPtr& v = reg(r);
    if (v->Type()->kind() != datatypes::Kind::Extern) {
        return tl::unexpected(machine.trace(
            new_exceptionf(builtin_name(Builtin::TypeError), "not a %v: $%v", "extern", r)));
    }
    // The cast rests on the kind just tested. The pointer owns nothing, so the register has to
    // stay in place while it is used.
    return static_cast<const MemoryExtern*>(v.get());
}

tl::expected<RegisterPtr, Traced> Callscope::callMethodID(uint8_t r) {
    if (number_word(r)) {
        return callMethodSpecial(r, 9, {});
    }
    const RegisterPtr& v = reg(r);
    if (v->as_identifier() != nullptr) {
        // An identifier stands for itself too; method 9 is asked only for other values.
        return v;
    }
    return callMethodSpecial(r, 9, {});
}

namespace {

// Each opcode's handler by mnemonic, and beside it the one with its quick path first where it
// has one; the opcode rows give their codes and costs.
constexpr HandlerRow<Handler> kHandlers[] = {
    {"TERM", &handler::TERM},
    {"DEST", &handler::DEST},
    {"JUMP", &handler::JUMP},
    {"JUMPI", &handler::JUMPI},
    {"OBTAIN", &handler::OBTAIN},
    {"YIELD", &handler::YIELD},
    {"THROW", &handler::THROW},
    {"REVERT", &handler::REVERT},
    {"CARGS", &handler::CARGS},
    {"CALLB", &handler::CALLB},
    {"CALLC", &handler::CALLC},
    {"CALLM", &handler::CALLM},
    {"CALLX", &handler::CALLX},
    {"LDPTR0", &handler::LDPTR0},
    {"LDPTR1", &handler::LDPTRX, &quick::LDPTR1},
    {"LDPTR2", &handler::LDPTRX, &quick::LDPTR2},
    {"LDPTR3", &handler::LDPTRX, &quick::LDPTR3},
    {"LDPTR4", &handler::LDPTRX, &quick::LDPTR4},
    {"LDPTR5", &handler::LDPTRX, &quick::LDPTR5},
    {"LDPTR6", &handler::LDPTRX, &quick::LDPTR6},
    {"LDPTR7", &handler::LDPTRX, &quick::LDPTR7},
    {"LDPTR8", &handler::LDPTRX, &quick::LDPTR8},
    {"EFFCAP", &handler::EFFCAP},
    {"EFFAVL", &handler::EFFAVL},
    // Defined for its cost, never run: its step is the loop's unrunnable one.
    {"VOLCAP", nullptr},
    {"VOLRES", &handler::VOLRES},
    {"VOLPAY", &handler::VOLPAY},
    {"ISNULL", &handler::ISNULL},
    {"ZERO", &handler::ZERO},
    {"CLEAR", &handler::CLEAR},
    {"SAME", &handler::SAME},
    {"COPY", &handler::COPY},
    {"SWAP", &handler::SWAP},
    {"TYPE", &handler::TYPE},
    {"FORM", &handler::FORM},
    {"PFORM", &handler::PFORM},
    {"MAKE", &handler::MAKE},
    {"PMAKE", &handler::PMAKE},
    {"LMAKE", &handler::LMAKE, &quick::LMAKE},
    {"VMAKE", &handler::VMAKE},
    {"EVMAKE", &handler::EVMAKE},
    {"SIZE", &handler::SIZE},
    {"GROW", &handler::GROW},
    {"SHRINK", &handler::SHRINK},
    {"SLICE", &handler::SLICE},
    {"APPEND", &handler::APPEND},
    {"MERGE", &handler::MERGE},
    {"ENCODE", &handler::ENCODE},
    {"HASHED", &handler::HASHED},
    {"BUILD", &handler::BUILD},
    {"EXCEPT", &handler::EXCEPT},
    {"EVENT", &handler::EVENT},
    {"JOIN", &handler::JOIN},
    {"LT", &handler::LT, &quick::LT},
    {"GT", &handler::GT, &quick::GT},
    {"EQ", &handler::EQ, &quick::EQ},
    {"BOOL", &handler::BOOL},
    {"STR", &handler::STR},
    {"ID", &handler::ID},
    {"LEN", &handler::LEN},
    {"GETSELF", &handler::GETSELF},
    {"SETSELF", &handler::SETSELF},
    {"GETIDX", &handler::GETIDX},
    {"SETIDX", &handler::SETIDX},
    {"GETFLD", &handler::GETFLD},
    {"SETFLD", &handler::SETFLD},
    {"HASKEY", &handler::HASKEY},
    {"GENKEY", &handler::GENKEY},
    {"GETKEY", &handler::GETKEY},
    {"SETKEY", &handler::SETKEY},
    {"DELKEY", &handler::DELKEY},
    {"AND", &handler::AND},
    {"OR", &handler::OR},
    {"NOT", &handler::NOT},
    {"BXOR", &handler::BXOR},
    {"BAND", &handler::BAND},
    {"BOR", &handler::BOR},
    {"BNOT", &handler::BNOT},
    {"INCR", &handler::INCR, &quick::INCR},
    {"DECR", &handler::DECR, &quick::DECR},
    {"ADD", &handler::ADD, &quick::ADD},
    {"SUB", &handler::SUB, &quick::SUB},
    {"MUL", &handler::MUL, &quick::MUL},
    {"DIV", &handler::DIV, &quick::DIV},
    {"MOD", &handler::MOD, &quick::MOD},
    {"ACNPARAM", &handler::ACNPARAM},
    {"ACRPARAM", &handler::ACRPARAM},
    {"ACREXIST", &handler::ACREXIST},
    {"LOGIC", &handler::LOGIC},
    {"ORIGIN", &handler::ORIGIN},
    {"XBIND", &handler::XBIND},
    {"ACTIONID", &handler::ACTIONID},
    {"TIMESTAMP", &handler::TIMESTAMP},
    {"CALLER", &handler::CALLER},
    {"ACRSIGN", &handler::ACRSIGN},
    {"EMIT", &handler::EMIT},
    {"LLOAD", &handler::LLOAD},
    {"ALOAD", &handler::ALOAD},
    {"XLLOAD", &handler::XLLOAD},
    {"XALOAD", &handler::XALOAD},
    {"DISPER", &handler::DISPER},
    {"GATHER", &handler::GATHER},
    {"SWEEP", &handler::SWEEP},
    {"DUMP", &handler::DUMP},
    {"STORE", &handler::STORE},
    {"ASSET", &handler::ASSET},
};
// Adding, removing or renaming an opcode row without doing the same to its handler row stops the
// build here instead of leaving an opcode with the wrong handler.
static_assert(handlers_match(kRows083, kHandlers), "one handler row for each opcode row");

} // namespace

const HandlerTable& NewInstructionSet() {
    // Built on the first call and kept until the program ends, which lets a machine store the
    // table's address. The true picks a row's quick handler where it has one: ADD gets quick::ADD,
    // while AND, which has none, gets handler::AND.
    static const HandlerTable t = bound_handlers<HandlerTable>(kRows083, kHandlers, true);
    return t;
}

const HandlerTable& GenericInstructionSet() {
    // The same rows with the quick handlers left out: ADD gets handler::ADD. BindRoutine uses this
    // table for code bound without quick paths.
    static const HandlerTable t = bound_handlers<HandlerTable>(kRows083, kHandlers, false);
    return t;
}

} // namespace ulvo::runtime::v083
