/*
 * Runs the calls of one logic: it decodes routines and other elements from an artifact, binds
 * their instructions to handlers and executes them. Call finds the action's routine, narrows its
 * access, validates the inputs and starts the instruction loop on a Callscope; handlers reached
 * from that loop come back here for nested calls, methods, actors, state and elements. A frame
 * counts against both the machine's own stack and the depth kept in the runtime, so a successful
 * Push needs its Pop. Errors are traced while their frames are still on the stack, because the
 * trace is read from it.
 */
#include "ulvo/runtime/v071/interp/machine.h"

#include <array>
#include <typeinfo>
#include <utility>

#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/method_call.h"
#include "ulvo/runtime/common/symmetric_values.h"

#include "support/fatal.h"
#include "ulvo/runtime/common/routine_codec.h"
#include "ulvo/runtime/v071/effort/effort.h"
#include "ulvo/runtime/v071/interp/handlers/handlers.h"
#include "ulvo/runtime/v071/opcode/opcode.h"
#include "ulvo/runtime/v071/runtime.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace ulvo::runtime::v071 {

// FindSlot returns this for a kind that is neither Logic nor Actor. Being constinit, the holder is
// ready before any dynamic initialization, and the exception itself is built at first use.
constinit const OnFirstUse<Untraced> ExceptInvalidStateKind =
    on_first_use<[] { return new_exception(kind::TypeError, "invalid state kind"); }>();

namespace {

using G = datatypes::Rules;
namespace codec = routine_codec;

// What the shared instruction loop needs from this engine: how to push a frame mark, charge the
// meter, trace an error, and which exceptions to raise for an exhausted meter or a bad jump.
struct Policy {
    using Scope = Callscope;
    // A scope's call stack and meter are fixed for its life: held, they are not read again on
    // every turn.
    struct Held {
        CallStack& stack;
        Meter& meter;
    };
    static Held hold(Scope& s) { return {s.stack, s.meter}; }
    static void inject(Held& h, const FrameMark& m) { h.stack.inject(m); }
    static bool charge(Held& h, uint64_t cost) { return h.meter.Charge(cost); }
    static Traced trace(Scope& s, const Untraced& e) { return s.machine.trace(e); }
    static const Untraced& exhausted() { return *ExceptMeterExhausted; }
    static const Untraced& bad_jump_out_of_bounds() { return *ExceptBadJumpOutOfBounds; }
    static const Untraced& bad_jump_not_a_dest() { return *ExceptBadJumpNotADest; }
    static const OpcodeTable& opcodes() { return v071::opcodes(); }
    // Callscope::fail hands this same slot to Continuation::raise, so it is where the loop finds
    // the traced error of a failed handler.
    static Raised& raised(Scope& s) { return s.raised; }
};

// Pops on every way out of the function that holds it. Create it only after a successful Push;
// made earlier, it would take the caller's frame off when the Push is refused.
struct FrameGuard {
    Machine& m;
    ~FrameGuard() { m.Pop(); }
};

// Replaces absent field lists with empty ones, so that code such as Machine::Call can dereference
// Inputs and Outputs without a null test.
datatypes::CallFields filled(datatypes::CallFields f) {
    if (!f.Inputs) {
        f.Inputs = datatypes::NewFields({});
    }
    if (!f.Outputs) {
        f.Outputs = datatypes::NewFields({});
    }
    return f;
}

// One decoder for both routine layouts, chosen by older. The quick flag does not affect what is
// read, only which handlers the instructions are bound to.
tl::expected<std::shared_ptr<const DefinedCallable>, Error>
decode_callable(std::span<const uint8_t> data, bool older, bool quick) {
    auto parts = codec::read_routine<G>(data, older);
    if (!parts) {
        return tl::unexpected(std::move(parts.error()));
    }
    auto c = NewDefinedCallable(std::move(parts->head.fields), std::move(parts->head.name),
                                parts->head.point, parts->access, std::move(parts->code), quick);
    // NewDefinedCallable takes no visibility, so it is set here, while the callable is still
    // mutable and not yet shared as const.
    c->Visibility = parts->visibility;
    return c;
}

// The operand counts routines are bound with: LDPTR1 to LDPTR8 read however many pointer bytes
// follow their register, so they need only the register.
const OpcodeTable& binding_opcodes() {
    // Built once, from a copy, so that the table opcodes() returns keeps its own operand counts.
    // For LDPTR3 this copy says one operand, the register, where the instruction also carries
    // pointer bytes.
    static const OpcodeTable table = [] {
        OpcodeTable t = opcodes();
        for (uint8_t code = opcode::LDPTR1; code <= opcode::LDPTR8; ++code) {
            t.define(code, t.name(code), 1);
        }
        return t;
    }();
    return table;
}

// Wraps a plain decoding or lookup error as a CallFailure, keeping its message. The result has no
// trace; the caller adds it.
Untraced call_failure(const Error& e) {
    return new_exception(kind::CallFailure, e.message());
}

} // namespace

// --- records -----------------------------------------------------------------------------

BoundRoutine BindRoutine(Instructions code, bool quick) {
    // Base costs are bound along with the instructions, which is why a handler of an unpriced
    // opcode can finish without stating a cost. The generic and quick ways share these costs and
    // the operand table, and differ in the handlers and in FusedRun, which only the quick way
    // gets.
    const auto base = [](uint8_t op) { return kEffort.base(op); };
    if (!quick) {
        return BoundRoutine(GenericInstructionSet(), binding_opcodes(), std::move(code), base);
    }
    return BoundRoutine(NewInstructionSet(), binding_opcodes(), std::move(code), base, FusedRun);
}

// Returns a mutable callable so that a decoder can complete it before it is handed out as const.
// The field lists are never null afterwards, whatever was passed in.
std::shared_ptr<DefinedCallable> NewDefinedCallable(datatypes::CallFields fields, std::string name,
                                                    uint64_t point, DynamicAccess access,
                                                    Instructions code, bool quick) {
    auto c = std::make_shared<DefinedCallable>();
    c->Fields = filled(std::move(fields));
    c->Name = std::move(name);
    c->Point = point;
    c->Access = access;
    c->Instructs = BindRoutine(std::move(code), quick);
    return c;
}

// Accepts the current layout alone. The lookups of a single routine decode with this, so an older
// layout is an error for them unless the element is already in the cache.
tl::expected<std::shared_ptr<const DefinedCallable>, Error>
DecodeCurrentCallable(std::span<const uint8_t> data, bool quick) {
    return decode_callable(data, false, quick);
}

// Tries the current layout first and the older one only when that fails. If both fail, the error
// returned is that of the second attempt.
tl::expected<std::shared_ptr<const DefinedCallable>, Error>
DecodeDefinedCallable(std::span<const uint8_t> data, bool quick) {
    auto current = decode_callable(data, false, quick);
    if (current) {
        return current;
    }
    return decode_callable(data, true, quick);
}

// Writes from the instruction bytes kept in the bound routine, so the choice of quick or generic
// handlers leaves the encoding unchanged.
tl::expected<zorn::Buffer, Error> EncodeDefinedCallable(const DefinedCallable& c) {
    return codec::write_routine<G>(c.Fields, c.Name, c.Point, c.Visibility, c.Access,
                                   c.Instructs.code);
}

// Has three outcomes: an error, a method, or success with a null pointer when the data holds no
// method. Callers must test the pointer as well as the result.
tl::expected<std::shared_ptr<const DefinedMethod>, Error>
DecodeDefinedMethod(std::span<const uint8_t> data, bool quick) {
    auto parts = codec::read_method<G>(data);
    if (!parts) {
        return tl::unexpected(std::move(parts.error()));
    }
    if (!*parts) {
        return std::shared_ptr<const DefinedMethod>();
    }
    // The datatype travels with the method because its name becomes the scope of the method's call
    // frame.
    auto m = std::make_shared<DefinedMethod>();
    m->Fields = filled(std::move((*parts)->head.fields));
    m->Name = std::move((*parts)->head.name);
    m->Point = (*parts)->head.point;
    m->Code = (*parts)->code;
    m->Mutable = (*parts)->mut;
    m->Datatype = std::move((*parts)->datatype);
    m->Instructs = BindRoutine(std::move((*parts)->instructions), quick);
    return m;
}

tl::expected<zorn::Buffer, Error> EncodeDefinedMethod(const DefinedMethod& m) {
    return codec::write_method<G>(m.Fields, m.Name, m.Point, m.Code, m.Mutable, m.Instructs.code,
                                  m.Datatype);
}

tl::expected<Literal, Error> NewLiteral(DatatypePtr type, Buffer data) {
    return Literal::New(std::move(type), std::move(data));
}

tl::expected<Literal, Error> DecodeLiteral(std::span<const uint8_t> data) {
    return codec::read_literal<G>(data, NewLiteral);
}

tl::expected<zorn::Buffer, Error> EncodeLiteral(const Literal& l) {
    return codec::write_literal<G>(l.Type, l.Data);
}

tl::expected<ExternDef, Error> DecodeExternDef(std::span<const uint8_t> data) {
    return codec::decode_extern_def<G>(data);
}

tl::expected<zorn::Buffer, Error> EncodeExternDef(const ExternDef& d) {
    return codec::encode_extern_def<G>(d);
}

// --- machine -------------------------------------------------------------------------------

Machine::Machine(Runtime& runtime, ArtifactPtr code, std::shared_ptr<DynamicActor> actor)
    : runtime_(&runtime), quick_(runtime.quick()), code_(std::move(code)),
      actor_(std::move(actor)) {
    // Keeps pointers into the runtime's standard library, which must therefore outlive the
    // machine. The table at kFirstPrimitive goes to index 0, the next to index 1; numbers outside
    // the array are left out here and can be found through lookupLaterPrimitiveMethod.
    for (const auto& [p, table] : runtime_->standardLib().methods) {
        if (p >= kFirstPrimitive &&
            p < kFirstPrimitive + static_cast<int64_t>(primitive_tables_.size())) {
            primitive_tables_[static_cast<std::size_t>(p - kFirstPrimitive)] = &table;
        }
    }
    // One place for each element, so an element pointer is itself the index. A machine made
    // without code keeps this table empty.
    if (code_) {
        literals_.resize(code_->Elements.size());
    }
    for (std::size_t k = 0; k < word_bodies_.size(); ++k) {
        word_bodies_[k] = &builtin_bodies(RegisterWords::primitive_of(static_cast<Word>(k)));
    }
    // The comparison methods of the two integer kinds, held ready by row and column: row 0 is U64,
    // row 1 is I64, and the column is the code less 4, so code 5 on an I64 is at [1][1]. These are
    // the codes callMethodCompare accepts.
    for (uint8_t code = 4; code <= 6; ++code) {
        word_comparisons_[0][code - 4] = lookupPrimitiveMethod(datatypes::Primitive::U64, code);
        word_comparisons_[1][code - 4] = lookupPrimitiveMethod(datatypes::Primitive::I64, code);
    }
}

bool Machine::Push(CallFrame frame) {
    // The runtime's depth is tested before the stack is touched, and raised only once the stack
    // has taken the frame. A false return has therefore changed neither count and must not be
    // followed by Pop.
    if (runtime_->depth() >= Runtime::kMaxRuntimeDepth || !stack_.push(std::move(frame))) {
        return false;
    }
    ++runtime_->depth();
    return true;
}

// As above, for a frame given by its texts. A non-null source promises that the texts and the
// address behind it last for the machine's life; run_routine passes null when it cannot promise
// that.
bool Machine::Push(std::string_view scope, std::string_view label, uint64_t point,
                   const void* source) {
    if (runtime_->depth() >= Runtime::kMaxRuntimeDepth ||
        !stack_.push(scope, label, point, source)) {
        return false;
    }
    ++runtime_->depth();
    return true;
}

// Leaves the frame's texts unwritten: namer fills them from source if they are read. The source
// must stay alive for as long as the frame can be traced.
bool Machine::Push(uint64_t point, const void* source, FrameNamer namer) {
    if (runtime_->depth() >= Runtime::kMaxRuntimeDepth || !stack_.push(point, source, namer)) {
        return false;
    }
    ++runtime_->depth();
    return true;
}

void Machine::Pop() {
    // The depth falls only when a frame really comes off, so a call on an empty stack does not
    // lower a count to which other machines may have added.
    if (!stack_.empty()) {
        stack_.pop();
        --runtime_->depth();
    }
}

std::vector<std::string> Machine::calltrace() const {
    return stack_.trace(opcodes(), code_->Name());
}

// The pointer refers into the standard library's map and is not owned by the caller; null means
// that no built-in has this number.
const BuiltinCallable* Machine::lookupBuiltin(uint64_t ptr) const {
    const auto& lib = runtime_->standardLib().callables;
    auto it = lib.find(ptr);
    return it == lib.end() ? nullptr : &it->second;
}

CallResult Machine::Call(ActionPtr action) {
    CallResult result;
    // When the root frame does not fit, the checks below still run, and the routine's own Push
    // meets the same limit. The flag makes sure that only a frame pushed here is popped here.
    const bool pushed = stack_.size() < CallStack::kMaxDepth && Push(CallFrame::root());
    // A nested call into this logic leaves the outer call its action.
    ActionPtr outer = std::exchange(action_, std::move(action));
    // A lambda, so that each early return still passes through the code below that restores the
    // outer action and pops the root frame.
    auto outcome = [&]() -> tl::expected<zorn::Document, Traced> {
        // Only the existence of the caller is required here; the actor found is not used further.
        if (auto caller = findActor(action_->Caller()); !caller) {
            return tl::unexpected(std::move(caller.error()));
        }
        auto callable = findCallsite();
        if (!callable) {
            return tl::unexpected(trace(call_failure(callable.error())));
        }
        auto origin = action_->Access(action_->Origin());
        if (!origin) {
            return tl::unexpected(trace(call_failure(origin.error())));
        }
        const DefinedCallable& c = **callable;
        // The registers are built from the call data by the routine's declared input fields, and
        // so need the callable first.
        auto inputs = NewRegisterSet(*c.Fields.Inputs, &action_->Calldata());
        if (!inputs) {
            return tl::unexpected(trace(invalid_inputs(inputs.error())));
        }
        // A larger level grants less: the routine runs at no more than its caller and origin
        // may.
        const int64_t o = *origin;
        // The logic level also has to respect the actor's own access level. If the routine
        // declares 0 for all, the actor's level is 1 and the origin's is 0, Logic becomes 1 and
        // the rest stay 0; with an origin level of 2, all four become 2 and state loads are
        // refused.
        const int64_t l = actor_->AccessLevel();
        // A copy: the callable is shared through the cache and const, so the narrowed levels
        // belong to this call alone.
        DynamicAccess access = c.Access;
        access.Logic = std::max({access.Logic, l, o});
        access.Origin = std::max(access.Origin, o);
        access.Actors = std::max(access.Actors, o);
        access.Asset = std::max(access.Asset, o);
        if (auto v = inputs->Validate(*c.Fields.Inputs, false); !v) {
            return tl::unexpected(trace(invalid_inputs(v.error())));
        }
        // Inputs are checked above and outputs below, so the routine is started directly, without
        // the checked entry.
        auto out = invoke_with(c, *inputs, access);
        if (!out) {
            // A routine that stops midway may not have reached the DUMP or STORE for what it
            // loaded, so the borrows of the logic's actor are dropped before the error goes out.
            actor_->DropBorrows();
            return tl::unexpected(std::move(out.error()));
        }
        if (auto v = out->Validate(*c.Fields.Outputs, true); !v) {
            return tl::unexpected(trace(invalid_outputs(v.error())));
        }
        auto doc = out->IntoDocument(*c.Fields.Outputs);
        if (!doc) {
            return tl::unexpected(trace(call_failure(doc.error())));
        }
        return std::move(*doc);
    }();
    // By now an error already carries its trace, so the action can be restored and the root frame
    // taken off without losing any of it.
    action_ = std::move(outer);
    if (pushed) {
        Pop();
    }
    if (outcome) {
        result.out = std::move(*outcome);
    } else {
        result.err = ErrorResult::from(std::move(outcome.error()));
    }
    return result;
}

// The invoke overloads for routines validate neither inputs nor outputs themselves; this entry
// takes them through checked_call.
tl::expected<RegisterSet, Traced> Machine::call(const DefinedCallable& c, RegisterSet inputs) {
    return checked_call(*this, c, inputs);
}

tl::expected<RegisterSet, Traced> Machine::call(const BuiltinCallable& c, RegisterSet inputs) {
    return checked_call(*this, c, inputs);
}

[[gnu::always_inline]] inline tl::expected<RegisterSet, Traced>
Machine::run_routine(const DefinedCallable& c, RegisterSet& inputs, DynamicAccess access) {
    // A routine the cache holds keeps its texts, and its address, for the machine's life.
    const void* source = &c == last_routine_ ? &c : nullptr;
    // The source is null unless the routine is the one findRoutine recorded last, since another
    // callable might not live as long as the machine. The guard comes after this test because a
    // refused Push leaves nothing to pop.
    if (!Push("$artifact", c.Name, c.Point, source)) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    FrameGuard guard{*this};
    // The scope points at the access parameter, which was passed by value and lives until this
    // function returns. A routine has no receiver, hence the null self.
    Callscope scope{*this, runtime_->meter(), inputs, nullptr, &access};
    auto r = run_instructions<Policy>(scope, c.Instructs);
    // Done before the result is tested, so the registers go back on success and failure alike. The
    // outputs are held apart from the memory and are still whole when they are moved out below.
    recycle_memory(scope.memory);
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return std::move(scope.outputs);
}

// A call from a routine: its frame, the loop and what the loop calls are made in one function,
// with no calls between them. The outermost call keeps the loop apart, where its code is
// tighter for a long routine.
[[gnu::flatten]] tl::expected<RegisterSet, Traced> Machine::invoke(const DefinedCallable& c,
                                                                   RegisterSet& inputs) {
    return run_routine(c, inputs, c.Access);
}

// The entry Call uses, with the access it has worked out in place of the one the routine declares.
tl::expected<RegisterSet, Traced> Machine::invoke_with(const DefinedCallable& c,
                                                       RegisterSet& inputs, DynamicAccess access) {
    return run_routine(c, inputs, access);
}

tl::expected<RegisterSet, Traced> Machine::callAssetMethod(const MemoryAsset& asset, uint8_t code,
                                                           const RegisterSet& inputs,
                                                           const Bytes32& origin) {
    // The access list passed to the asset method comes from the action, so outside a Call there is
    // nothing to run it against.
    if (!action_) {
        return tl::unexpected(trace(ExceptMachineNoAction));
    }
    auto r = runtime_->ExecuteAssetMethod(asset, code, inputs, action_->AccessList().get(), origin);
    if (!r) {
        return tl::unexpected(trace(r.error()));
    }
    return std::move(*r);
}

tl::expected<RegisterSet, Traced> Machine::invoke(const BuiltinCallable& c, RegisterSet& inputs) {
    // The built-in itself is the source, and its name is read from it only when the frame is
    // named.
    if (!Push(c.Point, &c, [](const void* b, CallFrame& f) {
            f.scope = "builtin";
            f.label = static_cast<const BuiltinCallable*>(b)->Name;
        })) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    FrameGuard guard{*this};
    // The whole cost is charged before any work is done, and with the frame already pushed, so
    // that a trace of an exhausted meter includes the built-in.
    if (!meterComputeOp(c.Cost)) {
        return tl::unexpected(trace(ExceptMeterExhausted));
    }
    // A built-in with a crypto function gets the runtime's cryptography and not the machine; the
    // runner is used only when there is none.
    auto r =
        c.crypto != nullptr ? c.crypto(runtime_->cryptography(), inputs) : c.runner(*this, inputs);
    if (!r) {
        return tl::unexpected(trace(r.error()));
    }
    return std::move(*r);
}

// Runs a method defined in the artifact through the same loop as a routine. The type's text and
// the method's name form the frame's label, and the method must stay alive while that frame is on
// the stack.
tl::expected<RegisterSet, Traced> Machine::invoke(const DefinedMethod& m, Self& self,
                                                  RegisterSet& inputs) {
    if (!Push(m.Point, &m, [](const void* d, CallFrame& f) {
            const auto& dm = *static_cast<const DefinedMethod*>(d);
            f.scope = dm.Datatype->String();
            f.label = dm.Name;
        })) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    FrameGuard guard{*this};
    // The receiver is present but there is no access record. The state loads take that as level 2,
    // so inside a method they end in ExceptNoAccess.
    Callscope scope{*this, runtime_->meter(), inputs, &self, nullptr};
    auto r = run_instructions<Policy>(scope, m.Instructs);
    recycle_memory(scope.memory);
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return std::move(scope.outputs);
}

namespace {

// The frame of a built-in method call, named once its texts are read.
bool push_method(Machine& machine, const Method& m) {
    // The method code serves as the frame's point, and the texts come from the method's type and
    // name when they are needed.
    return machine.Push(m.Code, &m, [](const void* b, CallFrame& f) {
        const auto& bm = *static_cast<const Method*>(b);
        f.scope = bm.Type->String();
        f.label = bm.Name;
    });
}

} // namespace

// For a method body that ran without a frame: the frame is put on just long enough for the trace
// to show it, as if the method had been invoked. If there is no room for it, the error is traced
// without the frame.
Traced Machine::traceIn(const Method& m, const Exception& e) {
    if (!push_method(*this, m)) {
        return trace(e);
    }
    Traced t = trace(e);
    Pop();
    return t;
}

// A built-in method has no instructions of its own, so no Callscope is made: its cost is charged
// once, then the runner works on the receiver and inputs directly.
tl::expected<RegisterSet, Traced> Machine::invoke(const Method& m, Self& self,
                                                  RegisterSet& inputs) {
    if (!push_method(*this, m)) {
        return tl::unexpected(trace(ExceptMaxCallDepth));
    }
    FrameGuard guard{*this};
    if (!meterComputeOp(m.Cost)) {
        return tl::unexpected(trace(ExceptMeterExhausted));
    }
    auto out = m.Runner(self, inputs);
    if (!out) {
        return tl::unexpected(trace(out.error()));
    }
    return std::move(*out);
}

// --- actors --------------------------------------------------------------------------------

tl::expected<ActorPtr, Traced> Machine::findActor(const Bytes32& id) {
    // Looks from the nearest outwards: this machine's own logic, then a logic with a machine in
    // the runtime, then the runtime's other actors. The first match wins.
    if (actor_->Identifier() == id) {
        return actor_;
    }
    if (Machine* m = runtime_->machine(id)) {
        return m->LogicActor();
    }
    if (ActorPtr a = runtime_->actor(id)) {
        return a;
    }
    return tl::unexpected(trace(ExceptActorNotFound));
}

tl::expected<ActorPtr, Traced> Machine::FindActor(int64_t level, const Bytes32& id) {
    auto a = findActor(id);
    if (!a) {
        return a;
    }
    // The level picks the view of the actor: 0 dynamic, 1 static, anything else pure. Asking for
    // the first two can fail; the pure view is given without a check.
    switch (level) {
    case 0: {
        auto v = (*a)->AsDynamicActor();
        if (!v) {
            return tl::unexpected(trace(v.error()));
        }
        return ActorPtr(std::move(*v));
    }
    case 1: {
        auto v = (*a)->AsStaticActor();
        if (!v) {
            return tl::unexpected(trace(v.error()));
        }
        return ActorPtr(std::move(*v));
    }
    default:
        return ActorPtr((*a)->AsPureActor());
    }
}

tl::expected<RegisterPtr, Traced> Machine::ReadStorableField(uint8_t slot, const DatatypePtr& type,
                                                             int64_t level, const Bytes32& owner,
                                                             const Bytes32& root) {
    // Refused before the actor is looked up, because FindActor would accept level 2 and hand out a
    // pure actor.
    if (level == 2) {
        return tl::unexpected(trace(ExceptNoAccess));
    }
    auto actor = FindActor(level, owner);
    if (!actor) {
        return tl::unexpected(std::move(actor.error()));
    }
    // The owner chose the actor; the root names the logic whose state is meant. LLOAD passes the
    // same identifier for both, while ALOAD passes the owner from its register and the running
    // logic as root.
    auto v = (*actor)->NewPersistentStorageRegister(root, slot, type);
    if (!v) {
        return tl::unexpected(trace(v.error()));
    }
    return std::move(*v);
}

std::optional<Traced> Machine::ReleaseStorable(const Register& value, bool write) {
    const Domain& d = value.StorageDomain();
    Bytes32 owner{};
    if (d.slot != nullptr) {
        owner = d.slot->Identifier();
    }
    // Writing back needs the dynamic view of the owner, level 0; giving the value up unwritten
    // needs only the static one, level 1.
    auto actor = FindActor(write ? 0 : 1, owner);
    if (!actor) {
        return std::move(actor.error());
    }
    if (Exception e = (*actor)->ReleaseStorable(value, write)) {
        return trace(e);
    }
    return std::nullopt;
}

tl::expected<uint8_t, Traced> Machine::FindSlot(std::string_view name, StateKind kind,
                                                const Bytes32& logic) {
    // The running logic is answered by this machine without asking the runtime; any other
    // identifier must have a machine there, even if an actor with that identifier exists.
    Machine* target = actor_->Identifier() == logic ? this : runtime_->machine(logic);
    if (target == nullptr) {
        return tl::unexpected(trace(ExceptLogicNotFound));
    }
    const StateDef* def = nullptr;
    if (kind == StateKind::Logic) {
        def = target->lookupLogicStateDef();
        if (def == nullptr) {
            return tl::unexpected(trace(ExceptLogicStateNotDefined));
        }
    } else if (kind == StateKind::Actor) {
        def = target->lookupActorStateDef();
        if (def == nullptr) {
            return tl::unexpected(trace(ExceptActorStateNotDefined));
        }
    } else {
        return tl::unexpected(trace(ExceptInvalidStateKind));
    }
    // A definition without a field table is treated like one that lacks the name, so both end in
    // the not-found error below.
    auto slot = def->fields ? def->fields->slot_of(name) : std::nullopt;
    if (!slot) {
        return tl::unexpected(
            trace(new_exceptionf(kind::ReferenceNotFound, "%v not found on logic state", name)));
    }
    return *slot;
}

// --- elements ------------------------------------------------------------------------------

namespace {

// What an element decodes to by kind; none for a kind the engine does not load.
tl::expected<std::optional<ElementCache::Element>, Error> by_kind(const ArtifactElement& e,
                                                                  bool quick) {
    using Out = std::optional<ElementCache::Element>;
    switch (e.Kind) {
    case element::Typedef:
    case element::Class:
    case element::Event:
    case element::Asset:
    case element::State: {
        auto d = DecodeElement(e);
        if (!d) {
            return tl::unexpected(std::move(d.error()));
        }
        if (auto* t = std::get_if<datatypes::DatatypePtr>(&*d)) {
            return Out(ElementCache::Element(std::move(*t)));
        }
        return Out(ElementCache::Element(std::get<StateDef>(std::move(*d))));
    }
    case element::Literal: {
        auto l = DecodeLiteral(e.Data);
        if (!l) {
            return tl::unexpected(std::move(l.error()));
        }
        return Out(ElementCache::Element(std::move(*l)));
    }
    case element::Callable: {
        // Bulk loading takes either routine layout, while a lookup of one routine decodes the
        // current layout alone.
        auto c = DecodeDefinedCallable(e.Data, quick);
        if (!c) {
            return tl::unexpected(std::move(c.error()));
        }
        return Out(ElementCache::Element(std::move(*c)));
    }
    case element::Method: {
        // Success can still mean a null method; it is kept as a null element, and lookupTypeMethod
        // tests for that before using it.
        auto m = DecodeDefinedMethod(e.Data, quick);
        if (!m) {
            return tl::unexpected(std::move(m.error()));
        }
        return Out(ElementCache::Element(std::move(*m)));
    }
    case element::Interface: {
        auto x = DecodeExternDef(e.Data);
        if (!x) {
            return tl::unexpected(std::move(x.error()));
        }
        return Out(ElementCache::Element(std::move(*x)));
    }
    default:
        // An empty result is a success, so an element of another kind does not stop the loading of
        // those around it.
        return Out();
    }
}

} // namespace

// The cache fetches each pointer through the artifact and decodes it by its kind, with the
// handlers this machine was made to use.
tl::expected<void, Error> Machine::loadElements(std::span<const uint64_t> pointers) {
    auto fetch = [this](uint64_t p) { return code_->GetElement(p); };
    return cache_.load(pointers, fetch,
                       [this](const ArtifactElement& e) { return by_kind(e, quick_); });
}

tl::expected<CallablePtr, Error> Machine::findCallsite() {
    // The callsite's name comes from the action, which Call sets before it comes here.
    if (!action_) {
        return tl::unexpected(Error("machine has no action"));
    }
    auto fetch = [this](uint64_t p) { return code_->GetElement(p); };
    // A pointer with no element counts as having no dependencies; reporting it missing is left to
    // the fetch.
    auto deps = [this](uint64_t p) {
        const ArtifactElement* e = code_->GetElement(p);
        return e != nullptr ? e->Deps : std::vector<uint64_t>{};
    };
    auto found = find_callsite<CallablePtr>(
        cache_, action_->Callsite(),
        [this](std::string_view n) { return code_->LookupCallsite(n); }, deps, fetch,
        [this](const ArtifactElement& e) { return by_kind(e, quick_); },
        [this](const ArtifactElement& e) { return DecodeCurrentCallable(e.Data, quick_); },
        "callable", "element is not a callable");
    if (!found) {
        return tl::unexpected(std::move(found.error()));
    }
    // Returns a share of its own, so the routine stays alive for the caller independently of the
    // cache entry.
    return **found;
}

tl::expected<CallablePtr, Error> Machine::lookupDefinedCallable(uint64_t ptr) {
    auto fetch = [this](uint64_t p) { return code_->GetElement(p); };
    auto c = cache_.lookup<CallablePtr>(
        ptr, fetch,
        [this](const ArtifactElement& e) { return DecodeCurrentCallable(e.Data, quick_); },
        "callable", "element is not a callable");
    if (!c) {
        return tl::unexpected(std::move(c.error()));
    }
    return **c;
}

// The raw pointer is good because the cache holds the routine after the local share is gone. The
// last routine and its pointer are recorded together, and only on success; run_routine compares
// against the record to decide whether a frame may keep the routine as its source.
tl::expected<const DefinedCallable*, Error> Machine::findRoutine(uint64_t ptr) {
    auto c = lookupDefinedCallable(ptr);
    if (!c) {
        return tl::unexpected(std::move(c.error()));
    }
    last_routine_at_ = ptr;
    last_routine_ = c->get();
    return last_routine_;
}

tl::expected<const Literal*, Error> Machine::findLiteral(uint64_t ptr) {
    auto fetch = [this](uint64_t p) { return code_->GetElement(p); };
    auto l = cache_.lookup<Literal>(
        ptr, fetch, [](const ArtifactElement& e) { return DecodeLiteral(e.Data); }, "literal",
        "element is not a literal");
    // Besides the cached literal, a ready form is kept under the same pointer for later use. A
    // literal outside the table is still returned, just without that form.
    if (l && ptr < literals_.size()) {
        FoundLiteral& found = literals_[ptr];
        found.literal = *l;
        // A decoded literal that fits a word, such as a u64, is held as its kind and bits;
        // Word::None marks one that must be used through its shared value.
        found.kind = found.literal->Decoded
                         ? RegisterWords::read_shared(*found.literal->Decoded, found.word)
                         : Word::None;
        const Literal& lit = *found.literal;
        // An undecoded string literal is built once as a register. If that fails, or the class is
        // not exactly MemoryString, text is not set and the literal is still returned; no error is
        // raised here.
        if (!lit.Decoded && lit.Type && datatypes::primitive_of(*lit.Type) == Primitive::String) {
            if (auto v = NewMemoryRegister(lit.Type, std::span<const uint8_t>(lit.Data));
                v && is_exactly<MemoryString>(**v)) {
                found.text = std::move(*v);
            }
        }
    }
    return l;
}

// Decodes the element's data as a datatype whatever kind of type element it is, and returns a
// share of the result.
tl::expected<DatatypePtr, Error> Machine::lookupTypedef(uint64_t ptr) {
    auto fetch = [this](uint64_t p) { return code_->GetElement(p); };
    auto t = cache_.lookup<DatatypePtr>(
        ptr, fetch, [](const ArtifactElement& e) { return datatypes::Decode(e.Data); }, "datatype",
        "element is not a datatype");
    if (!t) {
        return tl::unexpected(std::move(t.error()));
    }
    return **t;
}

tl::expected<const ExternDef*, Error> Machine::lookupExternDef(uint64_t ptr) {
    auto fetch = [this](uint64_t p) { return code_->GetElement(p); };
    return cache_.lookup<ExternDef>(
        ptr, fetch, [](const ArtifactElement& e) { return DecodeExternDef(e.Data); },
        "extern definition", "element is not an extern definition");
}

namespace {

// Finds an element the artifact names in its directory, such as its logic state or asset. Null
// stands both for no entry and for an entry that does not load, so callers cannot tell the two
// apart.
template <class T, class Decode>
const T* lookup_directory(ElementCache& cache, const BytecodeArtifact& art,
                          std::optional<uint64_t> ptr, Decode&& decode) {
    if (!ptr) {
        return nullptr;
    }
    auto fetch = [&art](uint64_t p) { return art.GetElement(p); };
    auto v = cache.lookup<T>(*ptr, fetch, decode, "");
    return v ? *v : nullptr;
}

tl::expected<StateDef, Error> decode_state(const ArtifactElement& e) {
    // Works on a copy whose kind is set to State, so that DecodeElement yields a StateDef whatever
    // the stored kind is; the std::get below depends on it. The artifact's own element is
    // unchanged.
    ArtifactElement as_state = e;
    as_state.Kind = element::State;
    auto d = DecodeElement(as_state);
    if (!d) {
        return tl::unexpected(std::move(d.error()));
    }
    return std::get<StateDef>(std::move(*d));
}

} // namespace

const StateDef* Machine::lookupLogicStateDef() {
    return lookup_directory<StateDef>(cache_, *code_, code_->LookupLogicState(), decode_state);
}

const StateDef* Machine::lookupActorStateDef() {
    return lookup_directory<StateDef>(cache_, *code_, code_->LookupActorState(), decode_state);
}

const AssetDef* Machine::lookupAssetDef() {
    return lookup_directory<AssetDef>(
        cache_, *code_, code_->LookupAsset(),
        [](const ArtifactElement& e) { return DecodeAssetDef(e.Data); });
}

// Searches the library by number, for primitives without a place in the array the constructor
// fills. Null means either no table for the primitive or no method under this code.
const Method* Machine::lookupLaterPrimitiveMethod(datatypes::Primitive p, uint8_t code) const {
    const auto& tables = runtime_->standardLib().methods;
    auto it = tables.find(static_cast<int64_t>(p));
    return it == tables.end() ? nullptr : it->second[code].get();
}

// The result holds a built-in method in its first place or a defined one in its second. Both empty
// means the type has no such method, and kinds other than primitive and class have none here.
MethodRef Machine::lookupTypeMethod(const datatypes::Datatype& type, uint8_t code) {
    switch (type.kind()) {
    case Kind::Primitive: {
        auto p = datatypes::primitive_of(type);
        if (!p) {
            return {};
        }
        const Method* m = lookupPrimitiveMethod(*p, code);
        if (m == nullptr) {
            return {};
        }
        return MethodRef{m, nullptr};
    }
    case Kind::Class: {
        const auto& methods = static_cast<const datatypes::ClassType&>(type).methods();
        if (!methods) {
            return {};
        }
        // A class maps the method code to an element pointer, not to the method itself; the
        // element is then decoded through the cache.
        auto it = methods->find(code);
        if (it == methods->end()) {
            return {};
        }
        auto fetch = [this](uint64_t p) { return code_->GetElement(p); };
        auto m = cache_.lookup<MethodDefPtr>(
            it->second, fetch,
            [this](const ArtifactElement& e) { return DecodeDefinedMethod(e.Data, quick_); },
            "method");
        // Covers both a failed lookup and an element that decoded to no method. Either way the
        // caller sees a type without this method, not an error.
        if (!m || !**m) {
            return {};
        }
        return MethodRef{nullptr, **m};
    }
    default:
        return {};
    }
}

// --- call scope ----------------------------------------------------------------------------

Continuation Callscope::fail(uint64_t cost, const Untraced& e) {
    // The trace is taken here, while the failing frame is still on the stack; the cost goes along
    // for the loop to account for.
    return Continuation::raise(raised, cost, machine.trace(e));
}

// Everything but a word at the first counted operand of a priced opcode: the base of the
// others, a shared value's size record, or the row's other counted operand.
uint64_t opcodeEffortRest(const Callscope& scope, uint8_t op, std::span<const uint8_t> args) {
    const EffortTable& table = kEffort;
    if (!table.priced(op)) {
        return table.base(op);
    }
    // The usual case: the position of the row's first counted operand is known ahead, so the
    // metadata row need not be searched. The bound check guards an instruction with fewer operands
    // than that position needs.
    if (const int8_t pos = kPricedOperands.first[op];
        pos >= 0 && static_cast<std::size_t>(pos) < args.size()) {
        const ValueSize size = scope.value_size(args[static_cast<std::size_t>(pos)]);
        return InstructionEffort(op, std::span<const ValueSize>(&size, 1));
    }
    const OpcodeMetadata* row = metadata(op);
    if (row == nullptr) {
        return InstructionEffort(op);
    }
    // The first usable position alone sets the price. With positions 5 and 1 and two operands, 5
    // is out of range and skipped, so the value at operand 1 is measured. A negative position
    // means no operand.
    for (std::size_t i = 0; i < row->effort.size(); ++i) {
        const int8_t pos = row->effort[i];
        if (pos < 0 || static_cast<std::size_t>(pos) >= args.size()) {
            continue;
        }
        const ValueSize size = scope.value_size(args[static_cast<std::size_t>(pos)]);
        return InstructionEffort(op, std::span<const ValueSize>(&size, 1));
    }
    // With no counted operand in reach, the opcode is priced without a size.
    return InstructionEffort(op);
}

uint64_t Callscope::effort(uint8_t op, std::span<const uint8_t> args) const {
    return opcodeEffortValue(*this, op, args);
}

namespace {

Untraced not_a(std::string_view what, uint8_t r) {
    return new_exceptionf(kind::TypeError, "not a %v: $%v", what, r);
}

} // namespace

tl::expected<uint64_t, Traced> Callscope::sharedPointer(uint8_t r) {
    const RegisterPtr& v = reg(r);
    // An exact class test comes first, so the common case needs neither the primitive lookup nor
    // the dynamic cast.
    if (typeid(*v) == typeid(Pointer)) {
        return static_cast<const Pointer&>(*v).value;
    }
    if (primitive_of(*v) != Primitive::Ptr) {
        return tl::unexpected(machine.trace(not_a("ptr", r)));
    }
    // A value of the ptr primitive that is not a Pointer object reads as 0; a value of any other
    // type has already been refused above.
    const auto* p = dynamic_cast<const Pointer*>(v.get());
    return p != nullptr ? p->value : 0;
}

tl::expected<Callargs*, Traced> Callscope::sharedCallargs(uint8_t r) {
    const RegisterPtr& v = reg(r);
    if (primitive_of(*v) != Primitive::Cargs) {
        return tl::unexpected(machine.trace(not_a("cargs", r)));
    }
    // Can succeed with a null pointer when the value has the cargs type but another class. Callers
    // have to allow for it, as from_callargs does by returning an empty set.
    return dynamic_cast<Callargs*>(v.get());
}

tl::expected<std::pair<RegisterPtr, RegisterPtr>, Traced> Callscope::getSymmetricValues(uint8_t a,
                                                                                        uint8_t b) {
    return symmetric_values(*this, a, b);
}

// Takes the inputs by value and gives their room back to the machine whether the call succeeds or
// fails. callMethodOn leaves them with its caller.
tl::expected<RegisterSet, Traced> Callscope::callMethod(uint8_t r, uint8_t code,
                                                        RegisterSet inputs) {
    auto out = callMethodOn(r, code, inputs);
    machine.recycle(inputs);
    return out;
}

namespace {

// The registers a method call reads a receiver held as a word through.
struct ReceiverWords {
    static constexpr Word kPointer = Word::Ptr;
    static Word index(Word k) { return k; }
    // A word has no object for a method to work on, so its bits are put into a spare register that
    // stands in as the receiver.
    static void fill(RegisterPtr& spare, Word k, uint64_t w) { RegisterWords::fill(spare, k, w); }
};

} // namespace

tl::expected<RegisterSet, Traced> Callscope::callMethodOn(uint8_t r, uint8_t code,
                                                          RegisterSet& inputs) {
    ReceiverScope<Callscope, ReceiverWords> s(*this);
    return call_method<Self>(s, r, code, inputs, [](uint8_t c) { return MethodCodeString(c); });
}

namespace {

// A built-in method of a primitive receiver that leaves it as it is, on inputs that fit, with a
// body that may run in its place: the body run in place once its charge is made, its one result
// as a value, its frame pushed only to trace what it raises. None, with nothing done, for any
// other call, which then takes the general way, as every call on the generic handlers does.
std::optional<tl::expected<RegisterPtr, Traced>> body_in_place(Callscope& scope, uint8_t r,
                                                               uint8_t code,
                                                               RegisterSet& inputs) {
    if (!scope.words) {
        return std::nullopt;
    }
    ReceiverScope<Callscope, ReceiverWords> s(scope);
    const RegisterPtr& recv = s.reg(r);
    const datatypes::Datatype& type = *recv->Type();
    if (type.kind() != Kind::Primitive) {
        return std::nullopt;
    }
    // The method the type's lookup finds for a primitive.
    const Primitive p = static_cast<const datatypes::PrimitiveType&>(type).primitive();
    const Method* m = scope.machine.lookupPrimitiveMethod(p, code);
    // A mutable method might change its receiver, so it takes the general way. Inputs that do not
    // validate go there too, and the error comes from that path.
    if (m == nullptr || m->Mutable || !inputs.Validate(*m->Inputs, false)) {
        return std::nullopt;
    }
    const MethodBody body = scope.machine.primitiveBody(p, code, *m);
    // The charge stands last because the general way makes its own: charged before another test
    // failed, the call could be paid for twice. Lack of depth or meter gives none here, and the
    // general way raises the error.
    if (body == nullptr || !scope.machine.CanPush() ||
        !scope.machine.meterComputeOpUnlocked(m->Cost)) {
        return std::nullopt;
    }
    Self self{false, recv};
    MethodResult out = body(self, inputs);
    self.source = nullptr;
    if (!out) {
        return tl::unexpected(scope.machine.traceIn(*m, out.error()));
    }
    using Form = builtins::SingleResult<RegisterPtr>::Form;
    RegisterPtr v;
    // A word result is turned into a register value. None leaves v null, which callMethodProtocol
    // then rejects as a missing output.
    switch (out->form) {
    case Form::None:
        break;
    case Form::Bool:
        RegisterWords::fill(v, Word::Bool, out->word);
        break;
    case Form::U64:
        RegisterWords::fill(v, Word::U64, out->word);
        break;
    case Form::I64:
        RegisterWords::fill(v, Word::I64, out->word);
        break;
    case Form::Register:
        v = std::move(out->reg);
        break;
    }
    return v;
}

} // namespace

// Runs a protocol method without a prepared call: in place if possible, else through callMethod.
// Both ways meet in the type check at the end, so callers may cast the result to the class of the
// promised primitive.
tl::expected<RegisterPtr, Traced> Callscope::callMethodProtocol(uint8_t r, uint8_t code,
                                                                RegisterSet inputs) {
    RegisterPtr v;
    if (auto in_place = body_in_place(*this, r, code, inputs)) [[likely]] {
        machine.recycle(inputs);
        if (!*in_place) {
            return tl::unexpected(std::move(in_place->error()));
        }
        v = std::move(**in_place);
    } else {
        auto out = callMethod(r, code, std::move(inputs));
        if (!out) {
            return tl::unexpected(std::move(out.error()));
        }
        // The set's room goes back to the pool, for the next call's results.
        v = out->get(0);
        // Output 0 has been taken out by now; recycling the set earlier would lose it.
        machine.recycle(*out);
    }
    // Output 0 must be of the kind the protocol method promises.
    std::optional<Primitive> want;
    // Code 7 must give a bool and code 10 a u64, for example. Code 2 is tested apart, because an
    // event is a kind of type and not a primitive; the codes left without a wanted type accept any
    // value.
    switch (code) {
    case 1:
    case 8:
        want = Primitive::String;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
        want = Primitive::Bool;
        break;
    case 9:
        want = Primitive::Identifier;
        break;
    case 10:
        want = Primitive::U64;
        break;
    default:
        break;
    }
    // A null output fails for every code. A method under code 10 that returns a string is refused
    // here with a TypeError, before any caller casts it.
    const bool fits = v && (code == 2 ? v->Type()->kind() == Kind::Event
                            : !want   ? true
                                      : primitive_of(*v) == want);
    if (!fits) {
        return tl::unexpected(machine.trace(new_exceptionf(
            kind::TypeError, "%v gives no output of the expected kind", MethodCodeString(code))));
    }
    return v;
}

// A bool register is returned as it is, sharing the value and costing no method call; anything
// else answers through method code 7.
tl::expected<RegisterPtr, Traced> Callscope::callMethodBool(uint8_t r) {
    const RegisterPtr& v = reg(r);
    if (primitive_of(*v) == Primitive::Bool) {
        return v;
    }
    return callMethodProtocol(r, 7, {});
}

tl::expected<RegisterPtr, Traced> Callscope::callMethodStr(uint8_t r) {
    // A bool, u64 or i64 word is no text: its method reads it where it is.
    if (const auto* w = memory.word(r); w == nullptr || w->kind == Word::Ptr) {
        const RegisterPtr& v = reg(r);
        if (primitive_of(*v) == Primitive::String) {
            return v;
        }
    }
    return callMethodProtocol(r, 8, {});
}

// An identifier is returned as it is, anything else goes through method code 9. Both ways give a
// value of the identifier primitive, which read_id relies on for its cast.
tl::expected<RegisterPtr, Traced> Callscope::callMethodID(uint8_t r) {
    const RegisterPtr& v = reg(r);
    if (primitive_of(*v) == Primitive::Identifier) {
        return v;
    }
    return callMethodProtocol(r, 9, {});
}

// Unlike the conversions above it has no short way: every receiver answers through method code 10.
tl::expected<RegisterPtr, Traced> Callscope::callMethodLen(uint8_t r) {
    return callMethodProtocol(r, 10, {});
}

tl::expected<RegisterPtr, Traced> Callscope::callMethodCompare(uint8_t code, uint8_t a, uint8_t b) {
    // A wrong code is a mistake in the calling C++ code and not in the routine, so it stops the
    // process and raises no exception.
    if (code < 4 || code > 6) {
        velk::support::fatal("callMethodCompare used incorrectly");
    }
    auto pair = getSymmetricValues(a, b);
    if (!pair) {
        return tl::unexpected(std::move(pair.error()));
    }
    // Room the machine lends, which the call gives back.
    RegisterSet in;
    in.lend_from(machine.registers());
    // Only the second value of the pair is passed, as input 0; the receiver is register a itself,
    // named by its number in the call below.
    in.set(0, pair->second);
    return callMethodProtocol(a, code, std::move(in));
}

namespace {

// Each opcode's handler by mnemonic, and beside it the one with its quick path first where it
// has one; the opcode rows give their codes and costs.
constexpr HandlerRow<Handler> kHandlers[] = {
    {"TERM", &handler::TERM},
    {"DEST", &handler::DEST},
    {"JUMP", &handler::JUMP, &quick::JUMP},
    {"JUMPI", &handler::JUMPI, &quick::JUMPI},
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
    {"LDPTR2", &handler::LDPTRX},
    {"LDPTR3", &handler::LDPTRX},
    {"LDPTR4", &handler::LDPTRX},
    {"LDPTR5", &handler::LDPTRX},
    {"LDPTR6", &handler::LDPTRX},
    {"LDPTR7", &handler::LDPTRX},
    {"LDPTR8", &handler::LDPTRX},
    {"EFFCAP", &handler::EFFCAP},
    {"EFFAVL", &handler::EFFAVL},
    {"VOLCAP", &handler::VOLCAP},
    {"VOLAVL", &handler::VOLAVL},
    {"ISNULL", &handler::ISNULL},
    {"ZERO", &handler::ZERO},
    {"CLEAR", &handler::CLEAR},
    {"SAME", &handler::SAME},
    {"COPY", &handler::COPY, &quick::COPY},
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
    {"APPEND", &handler::APPEND, &quick::APPEND},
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
    {"GETIDX", &handler::GETIDX, &quick::GETIDX},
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
    {"NOT", &handler::NOT, &quick::NOT},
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
// Checked when the program is built, so an opcode row without its handler row stops the build and
// cannot surface while a routine runs.
static_assert(handlers_match(kRows071, kHandlers), "one handler row for each opcode row");

} // namespace

const HandlerTable& NewInstructionSet() {
    // Built at the first call and kept for the life of the program, so bound routines can go on
    // using it. The true flag takes the quick handler where a row has one and the plain one
    // elsewhere: ADD gets quick::ADD, STORE keeps handler::STORE.
    static const HandlerTable t = bound_handlers<HandlerTable>(kRows071, kHandlers, true);
    return t;
}

const HandlerTable& GenericInstructionSet() {
    // The same rows with the quick column ignored, so ADD gets handler::ADD. BindRoutine chooses
    // this table when quick is off.
    static const HandlerTable t = bound_handlers<HandlerTable>(kRows071, kHandlers, false);
    return t;
}

} // namespace ulvo::runtime::v071
