/*
 * Runs the calls of one logic: it decodes and caches the logic's elements, keeps the call stack
 * and the drivers of the participants, and burns fuel from one tank. Call registers the sender,
 * loads the routine with its dependencies and hands it to Execute, which pushes a frame and lets
 * run drive the instruction loop on the scope of that depth. Handlers come back in through
 * CallScope, whose callMethod finds a method by type and code, checks the inputs and goes on to
 * ExecuteMethod. The sender, the interaction and the changed driver table last for one Call and
 * are taken back by its Undo on every way out.
 */
#include "ulvo/runtime/v032/instance.h"

#include "support/fatal.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/v032/opcode/opcode.h"
#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using logic::ElementKind;

namespace {

// Code run on any other tank than the bridge's is never fused.
struct LoopPolicy {
    using Scope = CallScope;
    // The instance stays where it is while a routine runs.
    static Instance& hold(Scope& s) { return *s.rt; }
    static void inject(Instance& rt, const FrameMark& m) { rt.InjectCallpoint(m); }
    // False means that the tank could not pay, which the loop answers with exhausted().
    static bool charge(Instance& rt, uint64_t cost) { return rt.FuelBurn(cost); }
    static Traced trace(Scope& s, const Untraced& e) { return s.rt->trace(e); }
    static const Untraced& exhausted() { return ExceptFuelExhausted; }
    static const Untraced& bad_jump_out_of_bounds() { return ExceptBadJumpOutOfBounds; }
    static const Untraced& bad_jump_not_a_dest() { return ExceptBadJumpNotADest; }
    static const OpcodeTable& opcodes() { return opcode::opcodes(); }
    static runtime::Raised& raised(Scope& s) { return s.raised; }
};

// The same on an instance that burns from the bridge's tank, charged without asking for it.
struct CallTankPolicy : LoopPolicy {
    // Both references are fetched once when the loop starts, so a charge goes straight to the tank
    // and not through the instance.
    struct Held {
        Instance& rt;
        drivers::CallFuelTank& tank;
    };
    // CallTank() is dereferenced without a test, so this policy may be chosen only when the
    // instance has such a tank. run makes that choice.
    static Held hold(Scope& s) { return {*s.rt, *s.rt->CallTank()}; }
    static void inject(Held& h, const FrameMark& m) { h.rt.InjectCallpoint(m); }
    static bool charge(Held& h, uint64_t cost) { return h.tank.Exhaust(cost); }
};

// Pops the frame that an executable pushed, on every way out.
struct FramePop {
    // Make one only after the push has succeeded: it pops whatever frame is on top when it goes.
    Instance& rt;
    ~FramePop() { rt.PopCallframe(); }
};

} // namespace

// The instance keeps plain pointers to all it is given and owns none of it, so the library, the
// drivers and the tank must outlive it. The dynamic_cast leaves call_tank_ null for any tank but
// the bridge's, and that null later selects the plain loop and turns fusing off.
Instance::Instance(const Library& library, const logic::Driver& logic, state::Driver& local,
                   drivers::FuelTank& tank, drivers::Environment& env,
                   drivers::Cryptography* crypto, drivers::EventStream& events)
    : library_(&library), tank_(&tank), call_tank_(dynamic_cast<drivers::CallFuelTank*>(&tank)),
      local_(local.Address()), local_driver_(&local), local_now_(&local), logic_(&logic),
      env_(&env), crypto_(crypto), events_(&events) {
    // The logic's own state is listed from the start, so GetStateDriver finds it by address like
    // that of a sender.
    states_.emplace(local_, &local);
    // Methods of primitives with a code inside the array are reached by index. The others stay in
    // the library's map, where lookupLaterPrimitiveMethod searches. The negative test comes first,
    // since the cast would turn -1 into a huge index.
    for (const auto& [code, table] : library.Builtins.Methods) {
        if (code >= 0 && static_cast<std::size_t>(code) < primitive_methods_.size()) {
            primitive_methods_[static_cast<std::size_t>(code)] = &table;
        }
    }
    for (const auto& [code, forms] : library.Builtins.Forms) {
        if (code >= 0 && static_cast<std::size_t>(code) < primitive_forms_.size()) {
            primitive_forms_[static_cast<std::size_t>(code)] = &forms;
        }
    }
    // Reads the costs through the method lookup, so the tables above are filled before it.
    quick_costs_ = quick::Costs::read<datatypes::Primitive>(
        [this](datatypes::Primitive p, uint8_t code) { return LookupPrimitiveMethod(p, code); });
}

std::unique_ptr<Instance> NewInstance(const Library& library, const logic::Driver& logic,
                                      state::Driver& local, drivers::FuelTank& tank,
                                      drivers::Environment& env, drivers::Cryptography* crypto,
                                      drivers::EventStream& events) {
    return std::make_unique<Instance>(library, logic, local, tank, env, crypto, events);
}

std::vector<std::string> Instance::GetCalltrace() const {
    return stack_.trace(opcode::opcodes());
}

// Null for an address that takes no part in the current call.
state::Driver* Instance::GetStateDriver(const Bytes32& address) const {
    auto it = states_.find(address);
    return it == states_.end() ? nullptr : it->second;
}

// Drops the borrows at all the drivers in the table, the sender's included while it is listed
// there.
void Instance::PurgeStateBorrows() {
    for (auto& [address, driver] : states_) {
        driver->ClearBorrows();
    }
}

namespace {

// A state element's field table; its zorn form is the table's own.
Result<state::Fields> decode_fields(std::span<const uint8_t> data) {
    // Two errors are possible: the data does not open as a document, or it opens and does not hold
    // a field table.
    auto d = zorn::older::NewDezornizer(data);
    if (!d) {
        return pass(d.error());
    }
    state::Fields f;
    if (auto r = f.Dezornize(*d); !r) {
        return tl::unexpected(r.error());
    }
    return f;
}

// A missing element and one that does not decode both give an empty result, so the load handlers
// raise the same "has no state" exception for either.
std::optional<state::Fields> state_fields(const logic::Element* e) {
    if (e == nullptr) {
        return std::nullopt;
    }
    auto f = decode_fields(e->Data);
    if (!f) {
        return std::nullopt;
    }
    return std::move(*f);
}

} // namespace

// The optional is nested. The outer one says whether the element was looked up, the inner one
// whether there is a state, so a logic without one is asked only once.
const std::optional<state::Fields>& Instance::GetPersistentStateFields() const {
    if (!persistent_fields_) {
        persistent_fields_ = state_fields(logic_->PersistentState());
    }
    return *persistent_fields_;
}

const std::optional<state::Fields>& Instance::GetEphemeralStateFields() const {
    if (!ephemeral_fields_) {
        ephemeral_fields_ = state_fields(logic_->EphemeralState());
    }
    return *ephemeral_fields_;
}

// Fusing needs both the library's switch and the bridge's tank, because the fused runs ask that
// tank whether it can pay. In the other case the same instructions are bound without FusedRun and
// run one by one.
Code Instance::bind(runtime::Instructions ins) const {
    if (library_->FusePairs && call_tank_ != nullptr) {
        return Code(library_->Instructs, opcode::runnable_opcodes(), std::move(ins), BaseCost,
                    FusedRun);
    }
    return Code(library_->Instructs, opcode::runnable_opcodes(), std::move(ins), BaseCost);
}

// `kind` is the caller's choice and need not be what the element says of itself. It also fixes
// which alternative of Element comes out, and lookup depends on that.
Result<Instance::Element> Instance::decode(const logic::Element& e, ElementKind kind) const {
    const std::span<const uint8_t> data(e.Data);
    switch (kind) {
    case ElementKind::Constant: {
        auto c = Constant::Decode(data);
        if (!c) {
            return tl::unexpected(c.error());
        }
        // Must happen before the constant is shared as const. The quick path of opCONST serves
        // only constants that are held.
        c->Hold();
        return Element(std::make_shared<const Constant>(std::move(*c)));
    }
    // The three kinds decode to the same datatype pointer, so LookupTypedef also accepts a class
    // or an event that is in the cache.
    case ElementKind::Typedef:
    case ElementKind::Class:
    case ElementKind::Event: {
        auto t = datatypes::Decode(data);
        if (!t) {
            return tl::unexpected(t.error());
        }
        return Element(std::move(*t));
    }
    case ElementKind::Routine: {
        auto r = Routine::Decode(data);
        if (!r) {
            return tl::unexpected(r.error());
        }
        // The instructions are copied out first, since the routine itself is moved into the
        // BoundRoutine in the same expression that binds them.
        auto ins = r->Instructs;
        auto primitive = [](const datatypes::Datatype& t) { return datatypes::primitive_of(t); };
        // The forms of the fields are worked out once, here, while the field tables are still in
        // `r`. Execute uses them to pass a fitting set without a full Validate.
        FieldForms in(r->CallFields.Inputs.get(), primitive);
        FieldForms out(r->CallFields.Outputs.get(), primitive);
        return Element(std::make_shared<const BoundRoutine>(
            BoundRoutine{std::move(*r), bind(std::move(ins)), std::move(in), std::move(out)}));
    }
    case ElementKind::Method: {
        auto m = RoutineMethod::Decode(data);
        if (!m) {
            return tl::unexpected(m.error());
        }
        auto ins = m->Instructs;
        return Element(
            std::make_shared<const BoundMethod>(BoundMethod{std::move(*m), bind(std::move(ins))}));
    }
    case ElementKind::State: {
        auto f = decode_fields(data);
        if (!f) {
            return tl::unexpected(f.error());
        }
        return Element(std::make_shared<const state::Fields>(std::move(*f)));
    }
    }
    // Reached when `kind` is none of the cases above.
    return tl::unexpected(plain_error("unsupported element kind"));
}

Result<void> Instance::loadLogicElements(std::span<const uint64_t> ptrs) {
    for (uint64_t ptr : ptrs) {
        const logic::Element* e = logic_->GetElement(ptr);
        if (e == nullptr) {
            return tl::unexpected(plain_error(format("missing element %#x", ptr)));
        }
        if (elements_.find(ptr) != nullptr) {
            return {};
        }
        // Kind is a plain number in the element, so its range is tested before the cast: 0 and 8
        // are refused here and never reach decode.
        if (e->Kind < 1 || e->Kind > 7) {
            return tl::unexpected(plain_error(
                format("cannot load element [%#x] into engine: unsupported element kind", ptr)));
        }
        auto d = decode(*e, static_cast<ElementKind>(e->Kind));
        if (!d) {
            return tl::unexpected(d.error());
        }
        elements_.keep(ptr, std::move(*d));
    }
    return {};
}

// The wanted record decides how the data is read, whatever the element's kind says; an
// element cached as another kind is refused.
template <class T> Result<T> Instance::lookup(uint64_t ptr, ElementKind kind, const char* what) {
    // The cache comes first, and a hit of the wrong alternative is an error, never a second
    // decode. Keeping both readings would put two records under one pointer.
    if (const Element* found = elements_.find(ptr)) {
        if (const T* p = std::get_if<T>(found)) {
            return *p;
        }
        return tl::unexpected(plain_error(format("element at %#x is not a %v", ptr, what)));
    }
    const logic::Element* e = logic_->GetElement(ptr);
    if (e == nullptr) {
        return tl::unexpected(plain_error(format("could not find element at %#x", ptr)));
    }
    // A failed decode is not kept, so a later lookup of the same pointer tries again.
    auto d = decode(*e, kind);
    if (!d) {
        return tl::unexpected(d.error());
    }
    // std::get throws on another alternative, so each caller must pair T with the `kind` for which
    // decode makes that T, as the Lookup functions and LookupMethod do.
    return std::get<T>(elements_.keep(ptr, std::move(*d)));
}

// The pointer leads into the library's own map and stays good as long as the library does. Null
// when there is no built-in at that address.
const Builtin* Instance::LookupBuiltin(uint64_t ptr) const {
    const auto& lib = library_->Builtins.Library;
    auto it = lib.find(ptr);
    return it == lib.end() ? nullptr : &it->second;
}

Result<std::shared_ptr<const Constant>> Instance::LookupConstant(uint64_t ptr) {
    return lookup<std::shared_ptr<const Constant>>(ptr, ElementKind::Constant, "constant");
}

Result<std::shared_ptr<const BoundRoutine>> Instance::LookupRoutine(uint64_t ptr) {
    return lookup<std::shared_ptr<const BoundRoutine>>(ptr, ElementKind::Routine, "routine");
}

Result<datatypes::DatatypePtr> Instance::LookupTypedef(uint64_t ptr) {
    return lookup<datatypes::DatatypePtr>(ptr, ElementKind::Typedef, "type");
}

// For codes outside primitive_methods_. Null covers both a code without a table and a table
// without an entry for this method.
const values::Method* Instance::lookupLaterPrimitiveMethod(datatypes::Primitive p,
                                                           uint8_t code) const {
    const auto& methods = library_->Builtins.Methods;
    auto it = methods.find(static_cast<int64_t>(p));
    if (it == methods.end() || !it->second[code]) {
        return nullptr;
    }
    return it->second[code].get();
}

// Gives a reference with a built-in method, with one defined by the logic, or with neither.
// callMethod turns the empty one into a NotImplemented exception.
MethodRef Instance::LookupMethod(const datatypes::Datatype& type, uint8_t code) {
    const auto& lib = library_->Builtins;
    switch (type.kind()) {
    case datatypes::Kind::Primitive:
        return {LookupPrimitiveMethod(*datatypes::primitive_of(type), code), nullptr};
    case datatypes::Kind::Builtin: {
        auto it = lib.Classes.find(static_cast<const datatypes::BuiltinType&>(type).Name());
        if (it == lib.Classes.end() || !it->second.Methods[code]) {
            return {};
        }
        return {it->second.Methods[code].get(), nullptr};
    }
    case datatypes::Kind::Class: {
        // A class maps each method code to the address of an element, which is decoded and bound
        // the first time it is asked for and found in the cache afterwards.
        const auto& methods = static_cast<const datatypes::ClassType&>(type).methods();
        if (!methods) {
            return {};
        }
        auto it = methods->find(code);
        if (it == methods->end()) {
            return {};
        }
        auto m =
            lookup<std::shared_ptr<const BoundMethod>>(it->second, ElementKind::Method, "method");
        // A method decoded from a null has no type and no fields, and cannot run.
        if (!m || !(*m)->def.Datatype) {
            return {};
        }
        // A bare pointer is enough, because the cache holds a share of the method beyond the life
        // of `m`.
        return {nullptr, m->get()};
    }
    default:
        return {};
    }
}

// Inline: every call asks for its scope.
[[gnu::always_inline]] inline CallScope& Instance::scope_at(std::size_t depth) {
    // Scopes are kept by depth and used again: the first call at a depth makes one and later calls
    // at that depth get the same object. This is why run has to empty it.
    return scopes_.at(depth, [this] {
        auto s = std::make_unique<CallScope>();
        s->rt = this;
        return s;
    });
}

// The scope is left empty on every way out: registers, inputs and receiver.
tl::expected<RegisterSet, Traced> Instance::run(const Code& code, CallScope& s) {
    // The two loops differ only in how they charge. The one for the bridge's tank may be taken
    // only when that tank exists.
    auto r = call_tank_ != nullptr ? runtime::run_instructions<CallTankPolicy>(s, code)
                                   : runtime::run_instructions<LoopPolicy>(s, code);
    // Cleared before the result is looked at, so that failure and success both leave the scope
    // ready for the next call at this depth. `inputs` is not reset, as each caller of run sets it
    // anew.
    s.memory.Clear();
    s.held_inputs.Clear();
    s.selfval = nullptr;
    if (!r) {
        // On failure no one takes the outputs, so their storage goes back to the pool here. On
        // success it leaves with the set.
        s.outputs.GiveTo(register_pool());
        return tl::unexpected(std::move(r.error()));
    }
    return std::move(s.outputs);
}

namespace {

const datatypes::TypeFields* fields(const datatypes::TypeFieldsPtr& f) {
    return f.get();
}

} // namespace

tl::expected<RegisterSet, Traced> Instance::Execute(const BoundRoutine& r,
                                                    const RegisterSet& inputs) {
    // A quick test of the forms. False does not mean that the inputs are wrong, only that Validate
    // has to decide.
    const bool plain = r.inputs.pass(inputs);
    if (!plain) {
        if (auto v = values::Validate(inputs, fields(r.def.CallFields.Inputs)); !v) {
            return tl::unexpected(trace(runtime::invalid_inputs(v.error())));
        }
    }
    // Every bound routine is the cache's, which keeps its texts and address for the instance's
    // life.
    if (!PushCallframe("routine", r.def.Name, r.def.Point, &r)) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    return run_pushed(r, inputs, plain);
}

// The frame must already be on the stack, and this function pops it. `plain` says that the inputs
// passed by their forms.
tl::expected<RegisterSet, Traced> Instance::run_pushed(const BoundRoutine& r,
                                                       const RegisterSet& inputs, bool plain) {
    // Made in place; the frame is popped and the scope gone before the outputs are checked.
    tl::expected<RegisterSet, Traced> out = [&] {
        FramePop pop{*this};
        // The depth is read after the push, so the routine gets a scope of its own and the
        // registers of its caller stay as they are.
        CallScope& s = scope_at(stack_.size());
        // Only a call-arguments value among them could change the set while the routine
        // reads it.
        if (!plain && inputs.HoldsCallargs()) {
            // The scope keeps its own copy in this case. Otherwise it only points at the caller's
            // set, which therefore has to live until run returns.
            s.held_inputs = inputs;
            s.inputs = &s.held_inputs;
        } else {
            s.inputs = &inputs;
        }
        s.outputs.TakeFrom(register_pool());
        return run(r.code, s);
    }();
    // Outputs that pass by their forms need no more. Otherwise Validate checks them, and its last
    // argument has it fill the set too. A refusal replaces the result with a trace taken from the
    // caller's frame.
    if (out && !r.outputs.pass(*out)) {
        if (auto v = values::Validate(*out, fields(r.def.CallFields.Outputs), true); !v) {
            out = tl::unexpected(trace(runtime::invalid_outputs(v.error())));
        }
    }
    return out;
}

// The inputs come by value because the runner is handed a set it may use as its own.
tl::expected<RegisterSet, Traced> Instance::Execute(const Builtin& b, RegisterSet inputs) {
    if (auto v = values::Validate(inputs, fields(b.CallFields.Inputs), false); !v) {
        return tl::unexpected(trace(runtime::invalid_inputs(v.error())));
    }
    // The frame is given the record and a function that writes its texts from it, so the built-in
    // must stay in place while the frame is on the stack.
    if (!PushCallframe(b.Point, &b, [](const void* r, CallFrame& f) {
            f.scope = "builtin";
            f.label = static_cast<const Builtin*>(r)->Name;
        })) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    tl::expected<RegisterSet, Traced> out;
    {
        FramePop pop{*this};
        // Charged after the push and before the body runs. The trace in each return below is made
        // before `pop` is destroyed, so it still shows the frame of the built-in.
        if (!FuelBurn(b.Cost)) {
            return tl::unexpected(trace(ExceptFuelExhausted));
        }
        auto r = b.runner(*this, inputs);
        if (!r) {
            return tl::unexpected(trace(r.error()));
        }
        out = std::move(*r);
    }
    if (auto v = values::Validate(*out, fields(b.CallFields.Outputs), true); !v) {
        return tl::unexpected(trace(runtime::invalid_outputs(v.error())));
    }
    return out;
}

// The frame of a built-in method pushed over the stack only to trace what its call raised. A
// primitive's method names its frame by the primitive's own text.
[[gnu::noinline]] Traced Instance::trace_in_frame(const values::Method& bm, const Untraced& e) {
    // The result of the push is not tested: ExecuteMethod has already found the stack below
    // kMaxDepth, and another caller has to make sure of the same.
    PushCallframe(bm.Code, &bm, [](const void* r, CallFrame& f) {
        const auto& bm = *static_cast<const values::Method*>(r);
        const std::optional<datatypes::Primitive> p = datatypes::primitive_of(*bm.Type);
        f.scope = p ? std::string(datatypes::primitive_string(*p)) : bm.Type->String();
        f.label = bm.Name;
    });
    Traced t = trace(e);
    PopCallframe();
    return t;
}

// The one result as a set of it, checked and filled as run_method checks a set, and read back.
[[gnu::noinline]] std::optional<Traced> Instance::check_one(const values::Method& bm, Value& one,
                                                            bool& has) {
    // `has` works both ways: it comes in telling whether there is a result and goes out telling
    // whether there is one after the check. After an exception `one` has been moved from and must
    // not be read.
    RegisterSet set;
    if (has) {
        set.Set(0, std::move(one));
    }
    if (auto ok = values::Validate(set, bm.Outputs.get(), true); !ok) {
        return trace(runtime::invalid_outputs(ok.error()));
    }
    const Value* v = set.Find(0);
    has = v != nullptr;
    if (has) {
        one = *v;
    }
    return std::nullopt;
}

// A reference holds either a built-in method or one that the logic defines. Neither branch checks
// inputs or outputs, which is left to callMethod and run_method around it.
tl::expected<RegisterSet, Traced> Instance::ExecuteMethod(const MethodRef& m, values::Self& self,
                                                          const RegisterSet& inputs) {
    if (m.builtin != nullptr) {
        // The body reads only its receiver and its inputs, and no one reads its frame but the
        // trace of what the call raises: the frame is pushed only for that trace.
        const values::Method& bm = *m.builtin;
        // No frame is pushed on this path, so the depth has to be tested by hand. Without it a
        // built-in method would run at a depth where a defined one is refused.
        if (stack_.size() >= CallStack::kMaxDepth) [[unlikely]] {
            return tl::unexpected(trace(ExceptMaxCallDepth));
        }
        // Burnt before the body, so a method that cannot be paid for has no effect on its
        // receiver.
        if (!FuelBurn(bm.Cost)) [[unlikely]] {
            return tl::unexpected(trace_in_frame(bm, ExceptFuelExhausted));
        }
        // The bodies only read their inputs.
        auto r = bm.Run(self, const_cast<RegisterSet&>(inputs));
        if (!r) [[unlikely]] {
            return tl::unexpected(trace_in_frame(bm, r.error()));
        }
        return std::move(*r);
    }
    const BoundMethod& dm = *m.defined;
    // A defined method runs instructions that can call further, so its frame goes on the stack
    // before the body and stays there until run is done.
    if (!PushCallframe(dm.def.Point, &dm, [](const void* d, CallFrame& f) {
            const auto& def = static_cast<const BoundMethod*>(d)->def;
            f.scope = def.Datatype->String();
            f.label = def.Name;
        })) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    FramePop pop{*this};
    CallScope& s = scope_at(stack_.size());
    // Only a call-arguments value among them could change the set while the method reads it.
    if (inputs.HoldsCallargs()) {
        s.held_inputs = inputs;
        s.inputs = &s.held_inputs;
    } else {
        s.inputs = &inputs;
    }
    // Points at the caller's Self, so that SETSELF changes what run_method will look at
    // afterwards. run sets it back to null, which makes GETSELF and SETSELF raise in a routine.
    s.selfval = &self;
    // The outputs draw their storage from the pool the caller's results give theirs back to.
    s.outputs.TakeFrom(register_pool());
    return run(dm.code, s);
}

Result<CallResult> Instance::Call(drivers::Interaction& ixn, state::Driver& sender,
                                  std::span<state::Driver* const>) {
    // Declared first, so it is destroyed after everything else in the call, Undo included.
    const CallMemoryScope memory;
    // The root frame lies under the routine's and is popped by Undo, so every return after this
    // line leaves the stack as it was found.
    stack_.push(CallFrame::root());
    ixn_ = &ixn;
    sender_ = sender.Address();
    // A sender whose address is the logic's own replaces the logic's driver in the table, and
    // local_now_ is read again so that it follows.
    states_.insert_or_assign(sender_, &sender);
    local_now_ = states_.at(local_);
    // Stays false until the routine is about to run, because nothing can be borrowed before. Undo
    // holds it by reference and so sees the later change.
    bool purge = false;
    struct Undo {
        Instance& i;
        state::Driver& sender;
        bool& purge;
        ~Undo() {
            // The borrows are dropped while the sender is still in the table, since the erase
            // below would put its driver out of reach.
            if (purge) {
                i.PurgeStateBorrows();
            }
            // With a sender at another address, the erase removes only that sender and the emplace
            // finds the logic's entry present and does nothing. With a sender at the logic's
            // address, the erase removes the shared entry and the emplace puts the logic's own
            // driver back.
            i.states_.erase(sender.Address());
            // A sender at the logic's own address took its place for the call only.
            i.states_.emplace(i.local_, i.local_driver_);
            i.local_now_ = i.states_.at(i.local_);
            i.sender_ = Bytes32{};
            i.ixn_ = nullptr;
            i.stack_.pop();
        }
    } undo{*this, sender, purge};

    // Up to the lookup of the routine a failure is an Error of the Result. From there on it is a
    // CallResult with ErrData and the fuel used.
    auto ptr = logic_->Callsite(ixn.Callsite());
    if (!ptr) {
        return tl::unexpected(plain_error(format("callsite '%v' does not exist", ixn.Callsite())));
    }
    // The routine's own address goes first and its dependencies follow, all loaded before any
    // instruction runs.
    std::vector<uint64_t> load{*ptr};
    auto deps = logic_->Dependencies(*ptr);
    load.insert(load.end(), deps.begin(), deps.end());
    if (auto r = loadLogicElements(load); !r) {
        return tl::unexpected(Error::wrap("unable to load logic elements", r.error()));
    }
    auto routine = LookupRoutine(*ptr);
    if (!routine) {
        return tl::unexpected(Error::wrap("routine not found for callsite", routine.error()));
    }
    const BoundRoutine& r = **routine;

    CallResult result;
    // For what goes wrong once the routine is known. The fuel burnt so far is reported as on
    // success, so a failed call still shows its cost.
    auto fail = [&](Traced t) {
        result.ErrData = ErrorResult::from(std::move(t));
        result.FuelUsed = tank_->Consumed();
        return result;
    };
    auto inputs = values::NewRegisterSet(fields(r.def.CallFields.Inputs), &ixn.Calldata());
    if (!inputs) {
        return fail(trace(runtime::invalid_inputs(inputs.error())));
    }
    // From here each return drops the borrows, the successful one too.
    purge = true;
    auto out = Execute(r, *inputs);
    if (!out) {
        return fail(std::move(out.error()));
    }
    // A routine may end normally and still hold a slot it neither saved nor freed. That fails the
    // call, and its outputs are not handed out.
    for (const auto& [address, driver] : states_) {
        if (driver->HasBorrows()) {
            return fail(trace(exception::NewException(Err::StorageError, "slots not returned")));
        }
    }
    zorn::Document doc;
    if (const auto* outs = fields(r.def.CallFields.Outputs)) {
        // The outputs are written under the names of their fields, in the order of the table. One
        // without a value in its slot is left out of the document.
        for (std::size_t i = 0; i < outs->size(); ++i) {
            if (const Value* v = out->Find(static_cast<uint8_t>(i))) {
                doc.SetRaw(outs->at(i)->Name, zorn::Raw(values::Data(*v)));
            }
        }
    }
    result.OutData = std::move(doc);
    result.FuelUsed = tank_->Consumed();
    return result;
}

// --- call scope ------------------------------------------------------------------------

Continuation CallScope::not_a(std::string_view what, uint8_t r) {
    // The message names the register and not its contents: `what` "u64" and r 3 give "not a u64:
    // $3".
    return raise(0, exception::NewExceptionf(Err::TypeError, "not a %v: $%v", what, r));
}

Continuation CallScope::lacks(std::string_view what, uint8_t r) {
    // For a value without a needed ability, apart from not_a, which is for a wrong type. With
    // "indexable" and r 1 the message is "does not implement indexable: $1".
    return raise(
        0, exception::NewExceptionf(Err::NotImplemented, "does not implement %v: $%v", what, r));
}

[[gnu::noinline]] Continuation CallScope::not_keyed(uint8_t c, uint8_t k) {
    // For a pair that keyed has refused. The collection is blamed first, and only when it is
    // keyable must the key be at fault: with c 1 and k 2 that gives "does not implement hashable:
    // $2".
    return lacks(reg(c).has(values::Keyable) ? "hashable" : "keyable",
                 reg(c).has(values::Keyable) ? k : c);
}

// The pointer is to the Self of the running method and is good only until that method returns.
tl::expected<values::Self*, Traced> CallScope::getSelf() {
    if (selfval == nullptr) {
        return tl::unexpected(trace(exception::NewException(
            Err::RuntimeFailure, "cannot retrieve self outside method calls")));
    }
    return selfval;
}

std::optional<Traced> CallScope::setSelf(const Value& v) {
    if (selfval == nullptr) {
        return trace(exception::NewException(Err::RuntimeFailure,
                                             "cannot update self outside method calls"));
    }
    // The change stays in Self. The register of the caller is written by run_method, once the
    // method has succeeded and only if it may change its receiver.
    if (auto e = selfval->Update(v)) {
        return trace(*e);
    }
    return std::nullopt;
}

// The twin of not_a for functions that give a Traced to their caller and no Continuation.
[[gnu::noinline]] Traced CallScope::traced_not_a(std::string_view what, uint8_t r) const {
    return trace(exception::NewExceptionf(Err::TypeError, "not a %v: $%v", what, r));
}

std::optional<Traced> CallScope::getSymmetricValues(uint8_t a, uint8_t b) {
    // Two in-place values of one form are of one type, so the cheap test spares most of the work,
    // and Equals is asked only when it fails.
    if (quick::same_in_place(reg(a), reg(b)) ||
        values::Type(reg(a))->Equals(*values::Type(reg(b)))) {
        return std::nullopt;
    }
    return trace(exception::NewExceptionf(Err::ValueError, "not symmetric: [$%v, $%v]", a, b));
}

namespace {

// The method run on the receiver in r, its outputs checked and filled; every way out gives
// `out`, which is made in the caller's place.
tl::expected<RegisterSet, Traced> run_method(CallScope& s, uint8_t r, const MethodRef& m,
                                             const RegisterSet& in) {
    // The method works on this Self and not on the register, so a failed call leaves the register
    // without a write from here.
    values::Self self{m.mutable_(), s.reg(r)};
    tl::expected<RegisterSet, Traced> out = s.rt->ExecuteMethod(m, self, in);
    // Methods without prepared forms go through Validate each time. With forms, only a set that
    // does not pass by them does.
    if (out && (m.forms == nullptr || !m.forms->outputs.pass(*out))) {
        if (auto ok = values::Validate(*out, m.outputs(), true); !ok) {
            out = tl::unexpected(s.trace(runtime::invalid_outputs(ok.error())));
        }
    }
    // A method that may not change its receiver leaves it as it was.
    if (out && self.mutable_) {
        // Written only after the outputs were accepted, so a refused result does not change the
        // receiver's register either.
        s.memory.Set(r, std::move(self.source));
    }
    return out;
}

} // namespace

// The common way into a special method: find it by the type of the receiver, check the inputs, run
// it, check the outputs. The quick paths elsewhere exist to avoid this walk.
tl::expected<RegisterSet, Traced> CallScope::callMethod(uint8_t r, uint8_t code,
                                                        const RegisterSet& in) {
    const Value& v = reg(r);
    const MethodRef m = rt->TypeMethod(v, code);
    if (!m) {
        return tl::unexpected(
            trace(exception::NewExceptionf(Err::NotImplemented, "%v does not implement %v",
                                           values::Type(v)->String(), opcode::MethodString(code))));
    }
    // ExecuteMethod does not look at the inputs, so they are settled here, before a frame is
    // pushed or fuel is burnt.
    if (m.forms == nullptr || !m.forms->inputs.pass(in)) {
        if (auto ok = values::Validate(in, m.inputs()); !ok) {
            return tl::unexpected(trace(runtime::invalid_inputs(ok.error())));
        }
    }
    return run_method(*this, r, m, in);
}

tl::expected<Value, Traced> CallScope::callMethodFirst(uint8_t r, uint8_t code,
                                                       const RegisterSet& in, uint32_t cap) {
    auto out = callMethod(r, code, in);
    if (!out) {
        return tl::unexpected(std::move(out.error()));
    }
    // Read with Get, so an output 0 that was not set is still a value here and has to pass the cap
    // like any other.
    const Value& v = out->Get(0);
    // A logic's own special method may declare a first output of another kind.
    if (cap != 0 && !v.has(cap)) {
        return tl::unexpected(
            trace(exception::NewExceptionf(Err::TypeError, "%v gave a %v",
                                           opcode::MethodString(code), values::Type(v)->String())));
    }
    return v;
}

tl::expected<bool, Traced> CallScope::callMethodBool(uint8_t r) {
    // An answer found without a call spares the method's frame and its checks.
    if (std::optional<bool> q = quickSpecial(r, opcode::Bool, nullptr)) {
        return *q;
    }
    // map runs only on a value and hands an exception on unchanged. The IsBool cap is what makes
    // as_bool valid inside it.
    return callMethodFirst(r, opcode::Bool, {}, values::IsBool).map([](const Value& v) {
        return values::memory_of(v).as_bool();
    });
}

tl::expected<std::string, Traced> CallScope::callMethodStr(uint8_t r) {
    return callMethodFirst(r, opcode::Str, {}, values::IsString).map([](const Value& v) {
        return std::string(values::text_of(values::memory_of(v)));
    });
}

tl::expected<Bytes32, Traced> CallScope::callMethodAddr(uint8_t r) {
    return callMethodFirst(r, opcode::Addr, {}, values::IsAddress).map([](const Value& v) {
        return values::memory_of(v).as_address();
    });
}

tl::expected<Value, Traced> CallScope::callMethodCompare(uint8_t code, uint8_t a, uint8_t b) {
    // A code outside this range is a mistake of the engine and not of the logic, so the process
    // stops and nothing is raised to the routine.
    if (code < opcode::Lt || code > opcode::Eq) {
        velk::support::fatal("callMethodCompare used incorrectly");
    }
    // Two in-place values of one form are symmetric without a type lookup.
    if (!quick::same_in_place(reg(a), reg(b))) {
        if (auto e = getSymmetricValues(a, b)) {
            return tl::unexpected(std::move(*e));
        }
    }
    // After the symmetry test, so a quick answer is never given for operands of different types.
    if (std::optional<bool> q = quickSpecial(a, code, &reg(b))) {
        return Value::Bool(*q);
    }
    RegisterSet in;
    // The left operand is the receiver and the right one input 0, so for Lt the method answers
    // whether a is less than b.
    in.Set(0, reg(b));
    return callMethodFirst(a, code, std::move(in), values::IsBool);
}

// The value must be of the form Event, as it is read here without a test. opEMIT makes sure of
// that first.
std::optional<Traced> CallScope::emit(const Value& event, const Bytes32& address) {
    const auto& e = event.ref<values::EventRecord>();
    drivers::Event out{address, e.topics, e.data};
    // A refusal by the event driver raises a RuntimeFailure in the routine with the driver's own
    // message.
    if (auto r = rt->GetEventDriver().Emit(out); !r) {
        return trace(exception::NewException(Err::RuntimeFailure, r.error().message()));
    }
    return std::nullopt;
}

} // namespace ulvo::runtime::v032
