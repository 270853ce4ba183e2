/*
 * Runs one action against a logic's code: Call opens the budget, finds the callable for the
 * callsite, builds its inputs and runs it in a scope taken by stack depth. Instruction handlers
 * come back in through CallScope, whose callMethod checks inputs, runs a built-in or defined
 * method and writes a changed receiver back. Elements are decoded on demand and kept in a cache,
 * and the raw pointers to bound code rely on that. The stack, budget, current action and storage
 * accessors are shared by all nested calls and are cleaned up when Call returns.
 */
#include "ulvo/runtime/v040/machine.h"

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/held_generic.h"
#include "ulvo/runtime/common/method_code.h"
#include "ulvo/runtime/common/text.h"
#include "ulvo/runtime/v040/opcode/opcode.h"
#include "ulvo/runtime/v040/quick.h"
#include "ulvo/runtime/v040/values/text.h"

namespace ulvo::runtime::v040 {

using exception::Builtin;
using values::Value;

namespace {

// The instruction loop is a shared template; this tells it how to charge, trace and refuse in this
// version.
struct LoopPolicy {
    using Scope = CallScope;
    // The machine stays where it is while a routine runs, and so do its call stack and budget.
    struct Held {
        CallStack& stack;
        metering::Budget& budget;
    };
    // The two references are fetched once per routine, so the loop need not go through the machine
    // for each charge.
    static Held hold(Scope& s) { return {s.machine->stack(), s.machine->budget()}; }
    static void inject(Held& h, const FrameMark& m) { h.stack.inject(m); }
    static bool charge(Held& h, uint64_t cost) { return h.budget.Spend(cost); }
    static Traced trace(Scope& s, const Untraced& e) { return s.machine->trace(e); }
    static const Untraced& exhausted() { return *ExceptMeterExhausted; }
    static const Untraced& bad_jump_out_of_bounds() { return *ExceptBadJumpOutOfBounds; }
    static const Untraced& bad_jump_not_a_dest() { return *ExceptBadJumpNotADest; }
    static const OpcodeTable& opcodes() { return opcode::opcodes(); }
    static Raised& raised(Scope& s) { return s.raised; }
};

// A failed read returns only the error; the partly filled v is dropped.
template <class T> Result<T> decode_self(std::span<const uint8_t> data) {
    T v;
    if (auto r = zorn::Dezornize(&v, data); !r) {
        return pass(r.error());
    }
    return v;
}

} // namespace

Traced CallScope::trace(const Exception& e) const {
    return machine->trace(*e);
}

// Null means the types agree. The tests run from cheap to costly, and only the last one builds
// full types. The error names the registers, not the values in them.
Exception CallScope::getSymmetricValues(uint8_t a, uint8_t b) const {
    const Value& x = memory.Get(a);
    const Value& y = memory.Get(b);
    if (quick::same_in_place(x, y)) {
        return nullptr;
    }
    // A primitive's forms, memory or storage, all have that primitive's one type.
    if (const std::optional<datatypes::Primitive> p = values::PrimitiveOfForm(x.form());
        p && p == values::PrimitiveOfForm(y.form())) {
        return nullptr;
    }
    if (values::Type(x)->Equals(*values::Type(y))) {
        return nullptr;
    }
    return exception::NewExceptionf(Builtin::ValueError, "asymmetric values [$%v, $%v]", a, b);
}

// The text names the register: not_a("u64", 3) raises a TypeError reading "not a u64: $3".
Continuation CallScope::not_a(const char* what, uint8_t r) {
    return raise(0, exception::NewExceptionf(Builtin::TypeError, "not a %v: $%v", what, r));
}

// Differs from not_a in the exception's kind: a wanted capability is absent, so it is
// NotImplemented and not TypeError.
Continuation CallScope::lacks(const char* what, uint8_t r) {
    return raise(0, exception::NewExceptionf(Builtin::NotImplemented, "does not implement %v: $%v",
                                             what, r));
}

namespace {

// The fields of a method's inputs and outputs, and their quick checks.
struct MethodChecks {
    // All four are references into the built-in or cached method, so this may not outlive it. The
    // quick forms answer the usual case, and the full fields are used only when those do not pass.
    const datatypes::TypeFields& inputs;
    const datatypes::TypeFields& outputs;
    const FieldForms& quick_inputs;
    const FieldForms& quick_outputs;
};

// The method run on the receiver in r, its outputs checked and filled; every way out gives
// `out`, which is made in the caller's place.
tl::expected<values::RegisterSet, Traced> run_method(CallScope& s, uint8_t r, const MethodRef& m,
                                                     const MethodChecks& f,
                                                     const values::RegisterSet& inputs) {
    // The method works on this Self and not on the register, so nothing it does to its receiver
    // shows in r until the write below.
    values::Self self{m.mutable_(), s.memory.Get(r)};
    tl::expected<values::RegisterSet, Traced> out = s.machine->run(m, self, inputs);
    // Failing the quick check is not yet an error: Validate decides, and it may also fill the set.
    if (out && !f.quick_outputs.pass(*out)) {
        if (auto ok = out->Validate(f.outputs, true); !ok) {
            out = tl::unexpected(s.trace(exception::InvalidOutputs(ok.error())));
        }
    }
    // A method that may not change its receiver leaves it as it was.
    if (out && self.mutable_) {
        // This comes after the output check, so a method that raised, or whose outputs were
        // refused, leaves register r unchanged.
        s.memory.Set(r, std::move(self.source));
    }
    return out;
}

} // namespace

// The method is looked up by the receiver's type, and its inputs are checked before it runs. An
// absent method or bad inputs are therefore traced in the caller's frame and never reach the
// callee.
tl::expected<values::RegisterSet, Traced> CallScope::callMethod(uint8_t r, uint8_t code,
                                                                const values::RegisterSet& inputs) {
    const Value& v = memory.Get(r);
    const MethodRef m = machine->typeMethod(v, code);
    if (!m) {
        return tl::unexpected(
            trace(exception::NewExceptionf(Builtin::NotImplemented, "%v does not implement %v",
                                           values::Type(v)->String(), method_code_string(code))));
    }
    // A found method has either its built-in or its defined side set, and the built-in side is
    // tested first. The defined pointer is followed only when there is no built-in one.
    const MethodChecks f =
        m.builtin != nullptr
            ? MethodChecks{*m.builtin->method->Inputs, *m.builtin->method->Outputs,
                           m.builtin->inputs, m.builtin->outputs}
            : MethodChecks{*m.defined->def.Fields.Inputs, *m.defined->def.Fields.Outputs,
                           m.defined->inputs, m.defined->outputs};
    // Inputs whose forms match skip the full validation; the others still get their chance there.
    if (!f.quick_inputs.pass(inputs)) {
        if (auto ok = inputs.Validate(f.inputs); !ok) {
            return tl::unexpected(trace(exception::InvalidInputs(ok.error())));
        }
    }
    return run_method(*this, r, m, f, inputs);
}

// A cap of 0 switches the result check off. With a cap such as IsBool, the conversions in
// callMethodBool and its neighbours can rely on the value's kind.
tl::expected<Value, Traced> CallScope::callMethodFirst(uint8_t r, uint8_t code,
                                                       const values::RegisterSet& inputs,
                                                       uint32_t cap) {
    auto out = callMethod(r, code, inputs);
    if (!out) {
        return tl::unexpected(std::move(out.error()));
    }
    // v refers into out, which ends with this function; the return copies it into the result
    // first.
    const Value& v = out->Get(0);
    // A defined special method may declare a first output of another kind.
    if (cap != 0 && !v.has(cap)) {
        return tl::unexpected(
            trace(exception::NewExceptionf(Builtin::TypeError, "%v gave a %v",
                                           method_code_string(code), values::Type(v)->String())));
    }
    return v;
}

tl::expected<bool, Traced> CallScope::callMethodBool(uint8_t r) {
    // The null stands for the second operand, which Bool does not have. An empty answer falls
    // through to the method call.
    if (std::optional<bool> q = quick_special(*this, r, opcode::Bool, nullptr)) {
        return *q;
    }
    return callMethodFirst(r, opcode::Bool, {}, values::IsBool).map([](const Value& v) {
        return values::memory_of(v).as_bool();
    });
}

// The text is copied into a string because the value it is read from is gone once the call
// returns.
tl::expected<std::string, Traced> CallScope::callMethodStr(uint8_t r) {
    return callMethodFirst(r, opcode::Str, {}, values::IsString).map([](const Value& v) {
        return std::string(text::as_text(values::TextBytes(v)));
    });
}

// The IsIdentifier cap has been tested by the time the value is read as an identifier.
tl::expected<Bytes32, Traced> CallScope::callMethodID(uint8_t r) {
    return callMethodFirst(r, opcode::Id, {}, values::IsIdentifier).map([](const Value& v) {
        return values::memory_of(v).as_identifier();
    });
}

// Asks only whether the actor takes part, so unlike getActor it needs no access and works within
// methods too.
bool CallScope::hasActor(const Bytes32& id) const {
    return same_key(machine->logic_actor().Identifier(), id) ||
           machine->action()->containsActor(id);
}

// The logic actor is tried first, then the origin, then the action's other actors. The pointer is
// not owned: it belongs to the machine or to the running action.
tl::expected<const Actor*, Exception> CallScope::getActor(const Bytes32& id) const {
    // Methods run with access reset, so actors can be reached only from a callable that declares
    // access.
    if (!access) {
        return tl::unexpected(ExceptCannotAccessActors);
    }
    const Action& action = *machine->action();
    if (same_key(machine->logic_actor().Identifier(), id)) {
        return &machine->logic_actor();
    }
    if (same_key(action.origin->Identifier(), id)) {
        return action.origin.get();
    }
    if (auto it = action.actors.find(id); it != action.actors.end()) {
        return it->second.get();
    }
    return tl::unexpected(ExceptActorNotFound);
}

// Each actor must pass two tests: the callable's access flag for its role, and the actor being
// dynamic. The flag comes first, so without it the error does not tell whether the actor is
// dynamic.
tl::expected<const DynamicActor*, Exception> CallScope::getDynamicActor(const Bytes32& id) const {
    if (!access) {
        return tl::unexpected(ExceptCannotAccessActors);
    }
    auto refuse = [](const char* text) {
        return tl::unexpected(exception::NewException(Builtin::AccessError, text));
    };
    const Action& action = *machine->action();
    const Actor* actor = nullptr;
    if (same_key(machine->logic_actor().Identifier(), id)) {
        if (!access->Logic) {
            return refuse("cannot access logic actor dynamically");
        }
        if (!machine->logic_actor().isDynamic()) {
            return refuse("logic actor is not dynamic");
        }
        actor = &machine->logic_actor();
    } else if (same_key(action.origin->Identifier(), id)) {
        if (!access->Origin) {
            return refuse("cannot access origin actor dynamically");
        }
        if (!action.origin->isDynamic()) {
            return refuse("origin actor is not dynamic");
        }
        actor = action.origin.get();
    } else {
        // This precedes the search, so an unknown id without the Actors flag raises the access
        // error and not ExceptActorNotFound.
        if (!access->Actors) {
            return refuse("cannot access actors dynamically");
        }
        auto it = action.actors.find(id);
        if (it == action.actors.end()) {
            return tl::unexpected(ExceptActorNotFound);
        }
        if (!it->second->isDynamic()) {
            return refuse("actor is not dynamic");
        }
        actor = it->second.get();
    }
    // The cast relies on isDynamic having been true in the branch that set actor.
    return static_cast<const DynamicActor*>(actor);
}

// The dynamic choice affects only which lookup must succeed. Both ways end in the same accessor
// for the same id.
tl::expected<storage::Accessor*, Exception> CallScope::getActorAccessor(bool dynamic,
                                                                        const Bytes32& id) {
    const Actor* actor = nullptr;
    if (dynamic) {
        auto a = getDynamicActor(id);
        if (!a) {
            return tl::unexpected(a.error());
        }
        actor = *a;
    } else {
        auto a = getActor(id);
        if (!a) {
            return tl::unexpected(a.error());
        }
        actor = *a;
    }
    return machine->accessor(*actor, id);
}

// The last accessor handed out is remembered, so repeated use of one actor skips the map. An
// accessor is made at first use and kept until Call returns, so later calls within the action meet
// the same one.
storage::Accessor* Machine::accessor(const Actor& actor, const Bytes32& id) {
    if (last_accessor_ != nullptr && same_key(last_accessor_id_, id)) {
        return last_accessor_;
    }
    auto it = accessors_.find(id);
    if (it == accessors_.end()) {
        auto made = actor.storageAccessor();
        // A machine may be spawned without a meter; its accessors then get neither meter nor
        // budget.
        if (meter_ != nullptr) {
            made->SetMeter(meter_, &budget_);
        }
        it = accessors_.emplace(id, std::move(made)).first;
    }
    last_accessor_id_ = id;
    // This points to the accessor and not to the map's entry, so it stays good while further
    // accessors are added.
    last_accessor_ = it->second.get();
    return last_accessor_;
}

HandlerTable NewInstructionSet() {
    return handler_table<HandlerTable>(std::span<const opcode::OpInfo>(opcode::op_table));
}

HandlerTable GenericInstructionSet() {
    return ULVO_GENERIC_TABLE(HandlerTable, NewInstructionSet());
}

std::shared_ptr<Runtime> NewRuntime() {
    auto rt = std::make_shared<Runtime>();
    rt->instructions = NewInstructionSet();
    rt->stdlib = NewStandardLibrary();
    // The index is the primitive's number, and counting starts at 1, so entry 0 keeps its default.
    for (std::size_t i = 1; i < rt->bodies.size(); ++i) {
        rt->bodies[i] = values::BuiltinBodies(static_cast<datatypes::Primitive>(i));
    }
    return rt;
}

// Null code or a null actor is refused here, since Call uses both without a test. shared_from_this
// needs the runtime to be held by a shared_ptr, as NewRuntime makes it, and the machine then keeps
// it alive.
Result<std::unique_ptr<Machine>> Runtime::Spawn(ArtifactPtr code, ActorPtr actor,
                                                metering::Meter* meter) {
    if (!code) {
        return tl::unexpected(Error(std::string("invalid logic: code is nil")));
    }
    if (!actor) {
        return tl::unexpected(Error(std::string("invalid logic: actor is nil")));
    }
    return std::make_unique<Machine>(shared_from_this(), std::move(code), std::move(actor), meter);
}

// The caller's kind picks the reader; e.Kind is not looked at. Callables and methods also get
// their code bound here, so this work is done once per cached element.
Result<Element> Machine::decode(const ArtifactElement& e, int64_t kind) const {
    auto bind = [this](auto def) {
        using T = std::conditional_t<std::is_same_v<decltype(def), DefinedCallable>, BoundCallable,
                                     BoundMethod>;
        // Code gets its own copy of the instructions, so the definition keeps its list intact when
        // it is moved below.
        auto ins = def.Instructs;
        auto primitive = [](const datatypes::Datatype& t) { return datatypes::primitive_of(t); };
        // Both sets of forms are made from the definition's fields and so must come before the
        // move in the return.
        FieldForms in(def.Fields.Inputs.get(), primitive);
        FieldForms out(def.Fields.Outputs.get(), primitive);
        // Fusion is the runtime's choice. Without it each instruction is bound alone, with the
        // same base costs.
        Code code = runtime_->fuse_pairs
                        ? Code(runtime_->instructions, opcode::opcodes(), std::move(ins), BaseCost,
                               FusedRun)
                        : Code(runtime_->instructions, opcode::opcodes(), std::move(ins), BaseCost);
        return std::make_shared<const T>(
            T{std::move(def), std::move(code), std::move(in), std::move(out)});
    };
    switch (kind) {
    case 1:
    case 2:
    case 3: {
        auto t = datatypes::Decode(e.Data);
        if (!t) {
            return pass(std::move(t.error()));
        }
        return Element(std::move(*t));
    }
    case 4: {
        auto v = decode_self<Literal>(e.Data);
        if (!v) {
            return pass(std::move(v.error()));
        }
        // Hold has to run before the literal becomes const and shared; StepReads::constant later
        // reads what is held.
        v->Hold();
        return Element(std::make_shared<const Literal>(std::move(*v)));
    }
    case 5: {
        auto v = decode_self<DefinedCallable>(e.Data);
        if (!v) {
            return pass(std::move(v.error()));
        }
        return Element(bind(std::move(*v)));
    }
    case 6: {
        auto v = decode_self<DefinedMethod>(e.Data);
        if (!v) {
            return pass(std::move(v.error()));
        }
        return Element(bind(std::move(*v)));
    }
    case 7: {
        auto v = decode_self<StateDef>(e.Data);
        if (!v) {
            return pass(std::move(v.error()));
        }
        return Element(std::make_shared<const StateDef>(std::move(*v)));
    }
    case 8: {
        auto v = decode_self<ExternDef>(e.Data);
        if (!v) {
            return pass(std::move(v.error()));
        }
        return Element(std::make_shared<const ExternDef>(std::move(*v)));
    }
    default:
        return tl::unexpected(Error(std::string("unsupported element kind")));
    }
}

// There are three outcomes: an error when the element does not exist or cannot be decoded, a null
// pointer when it is cached as another type, and the value otherwise. Callers must test for null
// apart from the error.
template <class T, class Kind>
Result<std::shared_ptr<const T>> Machine::lookup(uint64_t ptr, Kind kind) {
    using Ptr = std::shared_ptr<const T>;
    if (const Element* found = elements_.find(ptr)) {
        const Ptr* p = std::get_if<Ptr>(found);
        return p ? *p : Ptr();
    }
    const ArtifactElement* e = code_->GetElement(ptr);
    if (e == nullptr) {
        return tl::unexpected(Error::format("could not find element at %#x", ptr));
    }
    // The wanted type decides how the data is read, whatever the element's kind says.
    auto d = decode(*e, kind);
    if (!d) {
        return pass(std::move(d.error()));
    }
    // std::get throws if decode gave another type, so T and kind must belong together: Literal
    // with 4, BoundMethod with 6.
    return std::get<Ptr>(elements_.keep(ptr, std::move(*d)));
}

Result<std::shared_ptr<const BoundCallable>> Machine::lookupDefinedCallable(uint64_t ptr) {
    return lookup<BoundCallable>(ptr, 5);
}

Result<std::shared_ptr<const Literal>> Machine::lookupLiteral(uint64_t ptr) {
    return lookup<Literal>(ptr, 4);
}

Result<std::shared_ptr<const ExternDef>> Machine::lookupExternDef(uint64_t ptr) {
    return lookup<ExternDef>(ptr, 8);
}

// Kinds 1, 2 and 3 are decoded alike, so asking with 1 serves for a type element of each of them.
Result<datatypes::DatatypePtr> Machine::lookupTypedef(uint64_t ptr) {
    return lookup<datatypes::Datatype>(ptr, 1);
}

// Primitives take their methods from the standard library, and classes map the code to an element
// that is then loaded. Other kinds have none, and a method element that fails to load counts as no
// method.
MethodRef Machine::lookupTypeMethod(const datatypes::Datatype& type, uint8_t code) {
    if (type.kind() == datatypes::Kind::Primitive) {
        const auto& p = static_cast<const datatypes::PrimitiveType&>(type);
        return {runtime_->stdlib.builtin(p.primitive(), code), nullptr};
    }
    if (type.kind() != datatypes::Kind::Class) {
        return {};
    }
    const auto& methods = static_cast<const datatypes::ClassType&>(type).methods();
    if (!methods) {
        return {};
    }
    auto it = methods->find(code);
    if (it == methods->end()) {
        return {};
    }
    auto m = lookup<BoundMethod>(it->second, 6);
    // A method record read from a null element has no datatype: there is no method there.
    if (!m || !*m || !(*m)->def.Datatype) {
        return {};
    }
    // The shared pointer m ends here, but the element cache holds the same object, so the plain
    // pointer stays good.
    return {nullptr, m->get()};
}

// No pointer, a failed lookup and an element of another type all give null, so the caller cannot
// tell them apart.
std::shared_ptr<const StateDef> Machine::lookup_state(std::optional<uint64_t> ptr) {
    if (!ptr) {
        return nullptr;
    }
    auto s = lookup<StateDef>(*ptr, 7);
    return s ? *s : nullptr;
}

Result<void> Machine::loadElements(std::span<const uint64_t> ptrs) {
    for (uint64_t ptr : ptrs) {
        const ArtifactElement* e = code_->GetElement(ptr);
        if (e == nullptr) {
            return tl::unexpected(Error::format("missing element %#x", ptr));
        }
        if (elements_.find(ptr) != nullptr) {
            return {};
        }
        if (e->Kind < 1 || e->Kind > 8) {
            return tl::unexpected(Error::format(
                "cannot load element [%#x] into engine: unsupported element kind", ptr));
        }
        // Here the element's own kind decides how it is read, unlike in lookup; hence the range
        // test before it.
        auto d = decode(*e, e->Kind);
        if (!d) {
            return pass(std::move(d.error()));
        }
        elements_.keep(ptr, std::move(*d));
    }
    return {};
}

// The callsite name gives the callable's element, which is loaded along with its dependencies. The
// name comes from action_, so Call must set that first.
Result<std::shared_ptr<const BoundCallable>> Machine::findCallsite() {
    auto ptr = code_->LookupCallsite(action_->callsite);
    if (!ptr) {
        return tl::unexpected(Error::format("callsite '%v' does not exist", action_->callsite));
    }
    std::vector<uint64_t> load{*ptr};
    auto deps = code_->Dependencies(*ptr);
    load.insert(load.end(), deps.begin(), deps.end());
    if (auto r = loadElements(load); !r) {
        return pass(Error::wrap("unable to load logic elements", r.error()));
    }
    auto c = lookupDefinedCallable(*ptr);
    if (!c) {
        return pass(Error::wrap("callable not found for callsite", c.error()));
    }
    // A lookup can succeed with null when the element is cached as something other than a
    // callable, so this needs its own error.
    if (!*c) {
        return tl::unexpected(Error(std::string("callable not found for callsite")));
    }
    return c;
}

std::vector<std::string> Machine::calltrace() const {
    return stack_.trace(opcode::opcodes(), code_->Name());
}

// Inline: every call asks for its scope.
[[gnu::always_inline]] inline CallScope& Machine::scope_at(std::size_t depth) {
    // A new scope gets only its machine. Inputs, access, outputs and receiver are set by the two
    // run functions for each call, which also clear up afterwards.
    return scopes_.at(depth, [this] {
        auto s = std::make_unique<CallScope>();
        s->machine = this;
        return s;
    });
}

// The registers are cleared on failure too, so no value of this call is left to the next one that
// gets the scope.
tl::expected<void, Traced> Machine::run_scope(CallScope& s, const Code& code) {
    auto r = run_instructions<LoopPolicy>(s, code);
    s.memory.Clear();
    return r;
}

tl::expected<values::RegisterSet, Traced>
Machine::run(const BoundCallable& c, const values::RegisterSet& inputs, bool plain) {
    // Every bound callable is the cache's, which keeps its texts and address for the machine's
    // life.
    if (!stack_.push("$artifact", c.def.Name, c.def.Point, &c)) {
        return tl::unexpected(trace(*ExceptMaxCallDepth));
    }
    // The depth is taken after the push, so the callee gets a scope of its own and the caller's
    // registers stay untouched.
    CallScope& s = scope_at(stack_.size());
    // Only a call-arguments value among them could change the set while the callee reads it.
    if (!plain && inputs.HoldsCallargs()) {
        s.held_inputs = inputs;
        s.inputs = &s.held_inputs;
    } else {
        // The inputs are borrowed, not copied: the caller's set must stay alive and unchanged
        // until the run ends.
        s.inputs = &inputs;
    }
    s.access = c.def.Access;
    s.outputs.TakeFrom(register_pool());
    auto r = run_scope(s, c.code);
    stack_.pop();
    s.held_inputs.Clear();
    if (!r) {
        // The failed call's outputs are not returned, so their storage goes back to the pool here.
        s.outputs.GiveTo(register_pool());
        return tl::unexpected(std::move(r.error()));
    }
    return std::move(s.outputs);
}

namespace {

// The frame texts of the runtime's native routines, which live as long as the machine.

void name_builtin_callable(const void* source, CallFrame& f) {
    f.scope = "builtin";
    f.label = static_cast<const BuiltinCallable*>(source)->Name;
}

} // namespace

void Machine::name_builtin_method(const void* source, CallFrame& f) {
    const auto& b = *static_cast<const BuiltinMethod*>(source);
    f.scope = b.scope;
    f.label = b.method->Name;
}

// A native routine in its own frame, charged before it runs; its exception is traced with
// that frame.
template <class Run>
tl::expected<values::RegisterSet, Traced>
Machine::run_native(uint64_t point, const void* source, FrameNamer namer, uint64_t cost, Run run) {
    if (!stack_.push(point, source, namer)) {
        return tl::unexpected(trace(*ExceptMaxCallDepth));
    }
    // Every way out after the push pops the frame. The returned error is built before this
    // destructor runs, so its trace still contains the frame.
    struct Pop {
        CallStack& s;
        ~Pop() { s.pop(); }
    } pop{stack_};
    // The full cost is taken up front; a routine that cannot be paid for does not start.
    if (!spend(cost)) {
        return tl::unexpected(trace(*ExceptMeterExhausted));
    }
    auto out = run();
    if (!out) {
        return tl::unexpected(trace(*out.error()));
    }
    return std::move(*out);
}

// The frame of a native routine pushed over the stack only to trace what it raised.
[[gnu::noinline]] Traced Machine::trace_in_frame(uint64_t point, const void* source,
                                                 FrameNamer namer, const Untraced& e) {
    // The result of the push is not tested because run_builtin has already found room for one more
    // frame.
    stack_.push(point, source, namer);
    Traced t = trace(e);
    stack_.pop();
    return t;
}

// A built-in method's body reads only its receiver and its inputs, and no one reads its frame
// but the trace of what the call raises: the frame is pushed only for that trace, and the call
// is refused and charged at the points run_native refuses and charges it. Inline: every call of
// a built-in method runs through it.
[[gnu::always_inline]] inline tl::expected<values::RegisterSet, Traced>
Machine::run_builtin(const BuiltinMethod& b, values::Self& self,
                     const values::RegisterSet& inputs) {
    const values::Method& bm = *b.method;
    // With no push to refuse the call, the depth limit is tested by hand. The trace shows the
    // caller's frames only, as it would after a refused push.
    if (stack_.size() >= CallStack::kMaxDepth) [[unlikely]] {
        return tl::unexpected(trace(*ExceptMaxCallDepth));
    }
    if (!spend(bm.Cost)) [[unlikely]] {
        return tl::unexpected(
            trace_in_frame(bm.Code, &b, name_builtin_method, *ExceptMeterExhausted));
    }
    // The bodies only read their inputs.
    auto out = bm.Run(self, const_cast<values::RegisterSet&>(inputs));
    if (!out) [[unlikely]] {
        return tl::unexpected(trace_in_frame(bm.Code, &b, name_builtin_method, *out.error()));
    }
    return std::move(*out);
}

// The one result as a set of it, checked and filled as run_method checks a set, and read back.
[[gnu::noinline]] std::optional<Traced> Machine::check_one(const values::Method& bm, Value& one,
                                                           bool& has) {
    // has works both ways: it says whether one holds a result on entry, and whether slot 0 is set
    // afterwards. If it was false and Validate fills slot 0, it comes back true with the filled
    // value in one. An error leaves one moved from.
    values::RegisterSet set;
    if (has) {
        set.Set(0, std::move(one));
    }
    if (auto ok = set.Validate(*bm.Outputs, true); !ok) {
        return trace(*exception::InvalidOutputs(ok.error()));
    }
    const Value* v = set.Find(0);
    has = v != nullptr;
    if (has) {
        one = *v;
    }
    return std::nullopt;
}

// Runs a method whose inputs are already checked; the outputs are checked by the caller. For a
// defined method, self is lent to the scope and handed back at the end.
tl::expected<values::RegisterSet, Traced> Machine::run(const MethodRef& m, values::Self& self,
                                                       const values::RegisterSet& inputs) {
    if (m.builtin != nullptr) {
        return run_builtin(*m.builtin, self, inputs);
    }
    const BoundMethod& dm = *m.defined;
    // The frame is given a function that writes its texts, not the texts themselves. The lambda
    // captures nothing, as the method reaches it through the source pointer.
    if (!stack_.push(dm.def.Point, &dm, [](const void* d, CallFrame& f) {
            const auto& def = static_cast<const BoundMethod*>(d)->def;
            f.scope = def.Datatype->String();
            f.label = def.Name;
        })) {
        return tl::unexpected(trace(*ExceptMaxCallDepth));
    }
    CallScope& s = scope_at(stack_.size());
    // Only a call-arguments value among them could change the set while the method reads it.
    if (inputs.HoldsCallargs()) {
        s.held_inputs = inputs;
        s.inputs = &s.held_inputs;
    } else {
        s.inputs = &inputs;
    }
    // A method has no actor access, and the scope may still carry that of a callable run at this
    // depth.
    s.access.reset();
    s.selfio = std::move(self);
    // The outputs draw their storage from the pool the caller's results give theirs back to.
    s.outputs.TakeFrom(register_pool());
    auto r = run_scope(s, dm.code);
    stack_.pop();
    // The receiver is handed back on failure as well. Whether it reaches the caller's register is
    // for run_method to decide.
    self = std::move(*s.selfio);
    // An empty selfio is what makes opGETSELF and opSETSELF raise in a callable that later uses
    // this scope.
    s.selfio.reset();
    s.held_inputs.Clear();
    if (!r) {
        s.outputs.GiveTo(register_pool());
        return tl::unexpected(std::move(r.error()));
    }
    return std::move(s.outputs);
}

tl::expected<values::RegisterSet, Traced> Machine::call(const BuiltinCallable& c,
                                                        values::RegisterSet inputs) {
    // Bad inputs are refused before the frame is pushed and before the cost is taken.
    if (auto v = inputs.Validate(*c.Fields.Inputs, false); !v) {
        return tl::unexpected(trace(*exception::InvalidInputs(v.error())));
    }
    auto out = run_native(c.Point, &c, name_builtin_callable, c.Cost,
                          [&] { return c.runner(*this, inputs); });
    if (!out) {
        return out;
    }
    if (auto v = out->Validate(*c.Fields.Outputs, true); !v) {
        return tl::unexpected(trace(*exception::InvalidOutputs(v.error())));
    }
    return std::move(*out);
}

// Inline: every defined call runs through it.
[[gnu::always_inline]] inline tl::expected<values::RegisterSet, Traced>
Machine::run_checked(const BoundCallable& c, const values::RegisterSet& inputs, bool plain) {
    // Outputs are checked after run has popped the callee, so an InvalidOutputs error is traced in
    // the caller's frame.
    tl::expected<values::RegisterSet, Traced> out = run(c, inputs, plain);
    if (out && !c.outputs.pass(*out)) {
        if (auto v = out->Validate(*c.def.Fields.Outputs, true); !v) {
            out = tl::unexpected(trace(*exception::InvalidOutputs(v.error())));
        }
    }
    return out;
}

tl::expected<values::RegisterSet, Traced> Machine::call(const BoundCallable& c,
                                                        const values::RegisterSet& inputs) {
    // Passing the quick check saves two things: the full validation here and the search for
    // call-arguments values in run.
    const bool plain = c.inputs.pass(inputs);
    if (!plain) {
        if (auto v = inputs.Validate(*c.def.Fields.Inputs); !v) {
            return tl::unexpected(trace(*exception::InvalidInputs(v.error())));
        }
    }
    return run_checked(c, inputs, plain);
}

CallResult Machine::Call(const Action& action, uint64_t fuel) {
    // Declared first, so that it outlives the other locals, the inputs and outputs among them.
    const CallMemoryScope memory;
    CallResult result;
    budget_.Open(fuel, runtime_->lend_budget);
    auto fail = [&](const Untraced& e) { result.err = ErrorResult::from(trace(e)); };
    // The root frame is pushed before the checks, so even their errors have a frame to be traced
    // in.
    stack_.push(CallFrame::root());
    // Closes the budget, forgets the action and pops the root frame on every return, so the
    // machine can take another call.
    struct Leave {
        Machine& m;
        ~Leave() {
            m.budget_.Close();
            m.action_ = nullptr;
            m.stack_.pop();
        }
    } leave{*this};

    // Lookups by id try the logic actor first and accessors are kept by id alone, so a second
    // actor with the same id could not be told apart.
    if (action.containsActor(actor_->Identifier())) {
        fail(*ExceptLogicActorInAction);
        return result;
    }
    if (actor_->StorageRoot() != action.origin->StorageRoot()) {
        fail(*ExceptActorsMustShareRoot);
        return result;
    }
    // Set only once the action has passed both checks; findCallsite and the actor lookups read it
    // from here on.
    action_ = &action;
    auto callable = findCallsite();
    if (!callable) {
        fail(exception::untraced(Builtin::CallFailure, callable.error().message()));
        return result;
    }
    const BoundCallable& c = **callable;
    auto inputs = values::NewRegisterSet(*c.def.Fields.Inputs, &action.calldata);
    if (!inputs) {
        fail(*exception::InvalidInputs(inputs.error()));
        return result;
    }
    // The accessors last for one call only. Being declared after Leave, this runs before it, so
    // they are gone before the budget closes. The remembered pointer must go too, or accessor
    // would hand out a destroyed object.
    struct Reset {
        Machine& m;
        ~Reset() {
            m.accessors_.clear();
            m.last_accessor_ = nullptr;
        }
    } reset{*this};
    auto out = call(c, *inputs);
    if (!out) {
        result.err = ErrorResult::from(std::move(out.error()));
        return result;
    }
    // Looked at only after a successful run: a callable that leaves a borrow open in some accessor
    // fails, and its outputs are not given.
    for (const auto& [id, a] : accessors_) {
        if (a->HasBorrows()) {
            fail(*ExceptAccessorSlotsNotReturned);
            return result;
        }
    }
    result.out = out->IntoDocument(*c.def.Fields.Outputs);
    return result;
}

} // namespace ulvo::runtime::v040
