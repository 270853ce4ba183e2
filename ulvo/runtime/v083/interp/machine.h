#pragma once

// The 0.8.3 machine: call frames, callables and the call scope of a running routine, run by
// the shared dispatch loop over one handler table.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/action.h"
#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/call_room.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/last_found.h"
#include "ulvo/runtime/common/literal.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/common/method_call.h"
#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/common/routine_codec.h"
#include "ulvo/runtime/common/word_slots.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/method.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/artifact.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

class Runtime;
using runtime::Action;
class Actor;
class CallContext;
class EffortMeter;
class MemoryExtern;

// Access levels in force: 0 write, 1 read, 2 none.
using runtime::DynamicAccess;

class Machine;
struct Callscope;

using Handler = InstructionFunc<Callscope>;
using HandlerTable = InstructionSet<Callscope>;
using BoundRoutine = BoundCode<Callscope>;

// The engine's 256 handler slots; empty slots have no handler.
const HandlerTable& NewInstructionSet();
// The same with the generic path alone where an opcode has a quick one: the handlers the quick
// paths are held against.
const HandlerTable& GenericInstructionSet();

// Instructions bound to the engine's handlers and their opcodes' base costs, frequent pairs
// and runs fused; or, `quick` off, to the generic handlers alone with nothing fused.
BoundRoutine BindRoutine(Instructions code, bool quick = true);
// The run of instructions that starts at the first of `from` as one step, else its pair.
BoundRoutine::Run FusedRun(std::span<const Instruction> from);

// A routine of the logic, its instructions bound to their handlers once.
using DefinedCallable = routine_codec::DefinedCallableOf<datatypes::Rules, BoundRoutine>;
std::shared_ptr<DefinedCallable> NewDefinedCallable(datatypes::CallFields fields, std::string name,
                                                    uint64_t point, DynamicAccess access,
                                                    Instructions code);

// A routine element in the current form, or else in the older form with access flags.
tl::expected<std::shared_ptr<DefinedCallable>, Error>
DecodeDefinedCallable(std::span<const uint8_t> data);
tl::expected<zorn::Buffer, Error> EncodeDefinedCallable(const DefinedCallable& c);

// A method of one of the logic's classes, run by the interpreter.
using DefinedMethod = routine_codec::DefinedMethodOf<datatypes::Rules, BoundRoutine>;
std::shared_ptr<DefinedMethod> NewDefinedMethod(datatypes::CallFields fields, std::string name,
                                                uint64_t point, uint8_t code, bool mut,
                                                DatatypePtr datatype, Instructions code_list);
// A pack of the fields, name, point, code, mutability, instructions and receiver type. Null
// gives no method and no error.
tl::expected<std::shared_ptr<DefinedMethod>, Error>
DecodeDefinedMethod(std::span<const uint8_t> data);
tl::expected<zorn::Buffer, Error> EncodeDefinedMethod(const DefinedMethod& m);

// What a constant of the logic is made of: its type and encoded value.
struct LiteralValues {
    using DatatypePtr = datatypes::DatatypePtr;
    using RegisterPtr = v083::RegisterPtr;
    static Result<RegisterPtr> make(const DatatypePtr& type, std::span<const uint8_t> data) {
        return NewMemoryRegister(type, data);
    }
    static RegisterPtr copy(Register& r) { return r.as_memorable()->Copy(); }
    static std::optional<Primitive> primitive_of(const datatypes::Datatype& t) {
        return datatypes::primitive_of(t);
    }
};
using Literal = runtime::BasicLiteral<LiteralValues>;

// "invalid literal value: invalid data for type: <cause>" when the data does not fit the type.
tl::expected<Literal, Error> NewLiteral(DatatypePtr type, Buffer data);
// A pack of the type descriptor and the raw value ("literal is null" for a null element).
tl::expected<Literal, Error> DecodeLiteral(std::span<const uint8_t> data);
tl::expected<zorn::Buffer, Error> EncodeLiteral(const Literal& l);

// The interface of another logic as this logic declares it.
using ExternDef = routine_codec::ExternDefOf<datatypes::Rules>;
// A pack of the name, the two optional state definitions and the callables, each a pack of
// its call fields, name and access level.
tl::expected<ExternDef, Error> DecodeExternDef(std::span<const uint8_t> data);
tl::expected<zorn::Buffer, Error> EncodeExternDef(const ExternDef& d);

// A routine that the machine's element cache holds: the cache keeps it, and so its texts, for
// the machine's life, so a call of it takes the frame the last call of it left as it is.
struct CachedCallable {
    const DefinedCallable& callable;
    const datatypes::CallFields& Fields;
};

// A callable of the runtime's standard library, run natively.
struct BuiltinCallable {
    using Runner = tl::expected<RegisterSet, Untraced> (*)(Machine& m, RegisterSet& inputs);
    datatypes::CallFields Fields;
    std::string Name;
    uint64_t Cost = 0;
    uint64_t Point = 0;
    Runner runner = nullptr;
};
using BuiltinLibrary = std::unordered_map<uint64_t, BuiltinCallable>;

// A decoded artifact element.
using Element =
    std::variant<std::shared_ptr<const DefinedCallable>, std::shared_ptr<const DefinedMethod>,
                 Literal, DatatypePtr, StateDef, AssetDef, ExternDef>;

// Element loading refused the decoding effort.
inline constexpr ErrorId ErrMeterExhausted{"meter exhausted"};

// A method found for a receiver: built in or defined by the logic.
struct MethodRef {
    const Method* builtin = nullptr;
    std::shared_ptr<const DefinedMethod> defined;

    explicit operator bool() const { return builtin != nullptr || defined != nullptr; }
    bool mutable_() const { return builtin != nullptr ? builtin->Mutable : defined->Mutable; }
    const datatypes::TypeFields& inputs() const {
        return builtin != nullptr ? *builtin->Inputs : *defined->Fields.Inputs;
    }
    const datatypes::TypeFields& outputs() const {
        return builtin != nullptr ? *builtin->Outputs : *defined->Fields.Outputs;
    }
};

// Where a state field lives: the actor holding it, the logic whose state it is, the payer.
struct StorageAddress {
    Bytes32 actor{};
    Bytes32 logic{};
    Bytes32 payer{};
};

// The four kinds a word register holds, 0 to 3.
constexpr std::size_t word_index(Primitive k) {
    switch (k) {
    case Primitive::Bool:
        return 1;
    case Primitive::U64:
        return 2;
    case Primitive::I64:
        return 3;
    default:
        return 0;
    }
}
// The effort of each opcode priced by a word of each kind, by word_index.
extern const std::array<std::array<uint64_t, 4>, 256> kWordEffort;

// The register environment of one running routine.
struct Callscope {
    // Made on every call: its members start empty without the whole scope zeroed first, their
    // room lent by the machine.
    Callscope(Machine& m, RegisterSet& in, Self* self, DynamicAccess* levels);

    Machine& machine;
    RegisterSet& inputs;
    RegisterSet outputs;
    // Bools, u64s, i64s and pointers held as words in place.
    common::WordSlots<RegisterPtr, RegisterWords> memory;
    Self* selfio = nullptr;
    DynamicAccess* access = nullptr;
    Raised raised;
    // Whether the machine runs the quick handlers, which hold numbers as words where the
    // generic ones box them; the quick paths themselves read it nowhere.
    const bool direct_on;

    // The kind of word the memory holds a value of class M as.
    template <class M>
    requires(std::is_same_v<M, MemoryBool> || std::is_same_v<M, MemoryU64> ||
             std::is_same_v<M, MemoryI64> || std::is_same_v<M, Pointer>) static constexpr Primitive
        word_kind() {
        if constexpr (std::is_same_v<M, Pointer>) {
            return Primitive::Ptr;
        } else {
            return M::primitive;
        }
    }
    // The word in register r, if it holds one.
    [[gnu::always_inline]] const auto* word(uint8_t r) const { return memory.word(r); }

    // The register, or the null register when absent.
    [[gnu::always_inline]] const RegisterPtr& reg(uint8_t r) const {
        const RegisterPtr& v = memory.get(r);
        return v ? v : Null::get();
    }
    void set(uint8_t r, RegisterPtr v) { memory.set(r, std::move(v)); }

    tl::expected<uint64_t, Traced> getAsPointer(uint8_t r);
    // A table the register holds is read in place, without a call.
    [[gnu::always_inline]] tl::expected<Callargs*, Traced> getAsCallargs(uint8_t r) {
        if (const RegisterPtr* v = memory.held_register(r); v && *v && is_exactly<Callargs>(**v))
            [[likely]] {
            return static_cast<Callargs*>(v->get());
        }
        return sharedCallargs(r);
    }
    tl::expected<Callargs*, Traced> sharedCallargs(uint8_t r);
    tl::expected<std::pair<RegisterPtr, RegisterPtr>, Traced> getSymmetricValues(uint8_t a,
                                                                                 uint8_t b);
    tl::expected<const MemoryExtern*, Traced> getAsExtern(uint8_t r);

    tl::expected<RegisterSet, Traced> callMethod(uint8_t r, uint8_t code, RegisterSet inputs);
    // callMethod on inputs the caller keeps, as a call-arguments table's own.
    tl::expected<RegisterSet, Traced> callMethodOn(uint8_t r, uint8_t code, RegisterSet& inputs);
    // callMethodOn for a receiver held as a word other than a pointer, whose built-in method
    // leaves it as it is, on inputs that are words of the method's input types: the method is
    // found by the word's kind and its receiver read in place. False, with nothing done, where
    // the call is of another kind, which the general way takes.
    bool callWordMethod(const RegisterSet::Word& w, uint8_t code, RegisterSet& inputs,
                        tl::expected<RegisterSet, Traced>& out);
    // The body alone of such a method, on inputs that are words of its input types, with the
    // method's charge made and its frame pushed only to trace what it raises: its one result.
    // None, with nothing done, where callWordMethod would give false or the charge or frame
    // might be refused, which the general way then takes.
    std::optional<tl::expected<builtins::SingleResult<RegisterPtr>, Traced>>
    runWordBody(const RegisterSet::Word& w, uint8_t code, RegisterSet& inputs);
    // Its checks and charge: the method, its body in `body`, once charged; null, with nothing
    // done, where runWordBody would give none.
    const Method* chargedWordBody(const RegisterSet::Word& w, uint8_t code,
                                  const RegisterSet& inputs, MethodBody& body);
    // Its run of the body on the receiver's register for the word, the result made in place.
    MethodResult runBody(const RegisterSet::Word& w, MethodBody body, RegisterSet& inputs);
    // Output 0 of a special method, with the kind its instruction expects.
    tl::expected<RegisterPtr, Traced> callMethodBool(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodStr(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodID(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodEvent(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodSpecial(uint8_t r, uint8_t code,
                                                        RegisterSet inputs);
    bool number_word(uint8_t r) const;
    // Output 0 v of a special method: an exception where the method gave none or one of a
    // kind other than its instruction expects.
    tl::expected<RegisterPtr, Traced> special_output(uint8_t code, const RegisterPtr& v);

    // The instruction's effort from the registers as they are now; most opcodes cost their
    // base alone, without a look at their operands.
    uint64_t effort(uint8_t op, std::span<const uint8_t> args) const {
        const auto [pos, base] = kPricedBase[op];
        if (pos < 0 || static_cast<std::size_t>(pos) >= args.size()) [[likely]] {
            return base;
        }
        return sized_effort(op, args[static_cast<std::size_t>(pos)]);
    }
    // What a priced opcode's operand adds to its base, from the registers as they are now.
    [[gnu::always_inline]] uint64_t effort_add_on(uint8_t op, std::span<const uint8_t> args) const {
        const auto [pos, base] = kPricedBase[op];
        if (pos < 0 || static_cast<std::size_t>(pos) >= args.size()) [[likely]] {
            return 0;
        }
        const uint8_t r = args[static_cast<std::size_t>(pos)];
        if (const auto* w = word(r)) [[likely]] {
            return kWordEffort[op][word_index(w->kind)] - base;
        }
        return sized_effort(op, r) - base;
    }
    // The effort of a priced opcode by the value in register r.
    uint64_t sized_effort(uint8_t op, uint8_t r) const;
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
    // A call context's effort meter that is not an engine meter: charged through its
    // interface while no engine meter is set.
    void SetEffortMeter(EffortMeter* m) { effort_ = m; }
    CallStack& stack() { return stack_; }
    const CallStack& stack() const { return stack_; }

    // The logic this machine runs: its artifact and its own actor.
    void Bind(ArtifactPtr code, std::shared_ptr<Actor> actor);
    const ArtifactPtr& code() const { return code_; }
    const std::shared_ptr<Actor>& LogicActor() const { return actor_; }
    // The standard library CALLB reaches; none by default.
    void SetBuiltins(const BuiltinLibrary* library) { builtins_ = library; }
    const BuiltinCallable* lookupBuiltin(uint64_t ptr) const;

    // The runtime and action of the running call, empty between calls.
    Runtime* runtime() const { return runtime_; }
    const std::shared_ptr<const Action>& action() const { return action_; }
    // Installs the runtime and action of one call; the guard puts the previous ones back, so a
    // nested call on this machine leaves the outer call its action.
    class Entered {
    public:
        Entered(Machine& m, Runtime* rt, std::shared_ptr<const Action> a);
        ~Entered();
        Entered(const Entered&) = delete;
        Entered& operator=(const Entered&) = delete;

    private:
        Machine& m_;
        Runtime* runtime_;
        std::shared_ptr<const Action> action_;
    };
    [[nodiscard]] Entered Enter(Runtime& rt, std::shared_ptr<const Action> action) {
        return Entered(*this, &rt, std::move(action));
    }

    // Puts a decoded callable in the element cache under its element index.
    void AddCallable(uint64_t ptr, std::shared_ptr<const DefinedCallable> c);
    // Puts an element decoded elsewhere (the asset definition checked at spawn) in the cache.
    void AddElement(uint64_t index, Element e);

    // Decoded elements, each decoded and charged once.
    tl::expected<const Element*, Error> loadElement(uint64_t index);
    tl::expected<std::shared_ptr<const DefinedCallable>, Error> findCallsite();
    tl::expected<std::shared_ptr<const DefinedCallable>, Error> lookupDefinedCallable(uint64_t ptr);
    // The callable at ptr without a share of it: the cache keeps every callable it held for the
    // machine's life.
    tl::expected<const DefinedCallable*, Error> callableAt(uint64_t ptr);
    tl::expected<const Literal*, Error> lookupLiteral(uint64_t ptr);
    // The constant at ptr when it is the element found last, as a loop asks for it; else
    // null, and lookupLiteral finds it.
    [[gnu::always_inline]] const Literal* lastLiteral(uint64_t ptr) {
        const Element* e = last_.last(ptr);
        if (e == nullptr) [[unlikely]] {
            e = last_.find(elements_, ptr);
        }
        return e != nullptr ? std::get_if<Literal>(e) : nullptr;
    }
    // The same for the callable at ptr, as a loop calls it.
    [[gnu::always_inline]] const DefinedCallable* lastCallable(uint64_t ptr) {
        const Element* e = last_.find(elements_, ptr);
        const auto* c =
            e != nullptr ? std::get_if<std::shared_ptr<const DefinedCallable>>(e) : nullptr;
        return c != nullptr ? c->get() : nullptr;
    }
    tl::expected<DatatypePtr, Error> lookupTypedef(uint64_t ptr);
    tl::expected<const ExternDef*, Error> lookupExternDef(uint64_t ptr);
    // The state and asset definitions, kept once loaded: only their first load decodes and
    // charges.
    const StateDef* lookupLogicStateDef() {
        return defs_.logic != nullptr ? defs_.logic : (defs_.logic = loadLogicStateDef());
    }
    const StateDef* lookupActorStateDef() {
        return defs_.actor != nullptr ? defs_.actor : (defs_.actor = loadActorStateDef());
    }
    const AssetDef* lookupAssetDef() {
        return defs_.asset != nullptr ? defs_.asset : (defs_.asset = loadAssetDef());
    }
    MethodRef lookupTypeMethod(const datatypes::Datatype& type, uint8_t code);
    // lookupTypeMethod through the cache of the methods found last.
    MethodRef typeMethod(const DatatypePtr& type, uint8_t code) {
        return methods_.find(type, code, [this](const datatypes::Datatype& t, uint8_t c) {
            return lookupTypeMethod(t, c);
        });
    }

    // Actors by identifier, and the form an access level asks for (0 dynamic, 1 static, else
    // pure).
    Actor* findActor(const Bytes32& id) const;
    tl::expected<std::shared_ptr<Actor>, Traced> FindActor(int64_t level, const Bytes32& id);
    // As FindActor, borrowed: the found actor itself where it already has the form (a dynamic
    // actor asked for as dynamic), else one made of it and kept in `made`.
    tl::expected<Actor*, Traced> actorAt(int64_t level, const Bytes32& id,
                                         std::shared_ptr<Actor>& made);
    // A field of the state at the address; `into` is the destination's register (see
    // Actor::NewPersistentStorageRegister).
    tl::expected<RegisterPtr, Traced> ReadStorableField(uint8_t slot, const DatatypePtr& type,
                                                        int64_t level, bool transient,
                                                        const StorageAddress& address,
                                                        const RegisterPtr* into = nullptr);
    std::optional<Traced> ReleaseStorable(Register& storable, bool write);
    // An asset method through the runtime, with the access list of the running action.
    tl::expected<RegisterSet, Traced> callAssetMethod(CallContext& context, const Register& asset,
                                                      uint8_t code, Callargs& args, int64_t level,
                                                      const Bytes32& operator_);
    // kind 0: logic state, 1: actor state.
    tl::expected<uint8_t, Traced> FindSlot(std::string_view name, int64_t kind,
                                           const Bytes32& logic);

    // Runs a callable as an interaction: the root frame, the call, then the frame popped.
    CallOutcome Run(const DefinedCallable& c, RegisterSet inputs);
    // One callable with input and output checks.
    tl::expected<RegisterSet, Traced> call(const DefinedCallable& c, RegisterSet inputs);
    tl::expected<RegisterSet, Traced> call(const BuiltinCallable& c, RegisterSet inputs);
    tl::expected<RegisterSet, Traced> call(const CachedCallable& c, RegisterSet inputs);
    // The same on inputs the caller keeps.
    tl::expected<RegisterSet, Traced> call_on(const CachedCallable& c, RegisterSet& inputs) {
        return checked_call(*this, c, inputs);
    }
    // A callable's routine in a frame of its own.
    tl::expected<RegisterSet, Traced> invoke(const DefinedCallable& c, RegisterSet& inputs);
    tl::expected<RegisterSet, Traced> invoke(const CachedCallable& c, RegisterSet& inputs);
    // A built-in callable in a frame of its own: its cost charged, then its runner.
    tl::expected<RegisterSet, Traced> invoke(const BuiltinCallable& c, RegisterSet& inputs);
    // A method on a receiver, in a frame of its own.
    tl::expected<RegisterSet, Traced> invoke(const Method& m, Self& self, RegisterSet& inputs);
    // The same into `out`, whose set takes the results without one made between.
    void invoke(const Method& m, Self& self, RegisterSet& inputs,
                tl::expected<RegisterSet, Traced>& out);
    tl::expected<RegisterSet, Traced> invoke(const DefinedMethod& m, Self& self,
                                             RegisterSet& inputs);

    // The trace of an exception a built-in method raised, with the method's frame on top as
    // invoke pushes it.
    Traced traceIn(const Method& m, const Untraced& e);

    // LT, GT or EQ (codes 4 to 6) of a u64 or i64 word, as the word paths call it.
    [[gnu::always_inline]] const Method* wordComparison(Primitive kind, uint8_t code) const {
        return comparisons_[kind == Primitive::U64 ? 0 : 1][code - 4];
    }
    // The built-in method of a word's kind (by word_index), as typeMethod finds it for the
    // kind's type; none for a pointer.
    [[gnu::always_inline]] const Method* wordMethod(std::size_t kind, uint8_t code) const {
        const MethodTable* t = word_methods_[kind];
        return t != nullptr ? (*t)[code].get() : nullptr;
    }

    // The body of wordMethod, the same on every machine.
    [[gnu::always_inline]] MethodBody wordBody(std::size_t kind, uint8_t code) const {
        const MethodBodies* t = word_bodies_[kind];
        return t != nullptr ? (*t)[code] : nullptr;
    }

    [[gnu::always_inline]] bool meterComputeOp(uint64_t amount) {
        if (meter_ != nullptr) [[likely]] {
            return meter_->Charge(amount);
        }
        return effort_ == nullptr || spend(amount);
    }
    // meterComputeOp where it makes no call: false, with nothing charged, where it would. With
    // `before`, charges yet to be made ahead of this one: false where they might be refused.
    [[gnu::always_inline]] bool meterComputeOpInline(uint64_t amount, uint64_t before = 0) {
        if (meter_ != nullptr) [[likely]] {
            return before + amount <= meter_->UnlockedRoom() && meter_->ChargeUnlocked(amount);
        }
        return effort_ == nullptr;
    }
    // Whether charges of `before` are sure to be made without a call.
    [[gnu::always_inline]] bool meterRoomInline(uint64_t before) const {
        if (before == 0) {
            return true;
        }
        if (meter_ != nullptr) [[likely]] {
            return before <= meter_->UnlockedRoom();
        }
        return effort_ == nullptr;
    }
    // Whether a call may push its frame now.
    bool CanPush() const { return stack_.size() < CallStack::kMaxDepth; }
    void Pop() { stack_.pop(); }
    std::vector<std::string> calltrace() const;
    Traced trace(const Untraced& e) const { return e.with_trace(calltrace()); }

    const HandlerTable& instructions() const { return *set_; }
    // Off, the machine's routines are to be bound to the generic handlers (`BindRoutine`), and
    // its scopes hold no number as a word where those box it.
    bool quick() const { return quick_; }
    void SetQuickPaths(bool on) { quick_ = on; }

    // The room of register sets and the call argument tables, kept between calls.
    using Room =
        common::CallRoom<common::WordSlots<RegisterPtr, RegisterWords>, Callargs, RegisterPtr>;
    RegisterPool<RegisterSet::Entry>& registers() { return room_.registers(); }
    void recycle(common::WordSlots<RegisterPtr, RegisterWords>& set) { room_.recycle(set); }
    // A routine's memory done with.
    void recycle_memory(common::WordSlots<RegisterPtr, RegisterWords>& memory) {
        room_.end_routine(memory, stack_.size());
    }
    // An empty call argument table for the running depth.
    RegisterPtr TakeArgs() { return room_.take_args(stack_.size()); }
    // The register a method call reads a receiver held as a word of this kind (by word_index)
    // through, kept between calls.
    RegisterPtr& receiver(std::size_t kind) { return receivers_[kind]; }
    // Such a register made to hold word w of kind k: written in place while nothing else
    // holds it.
    [[gnu::always_inline]] static void fillReceiver(RegisterPtr& spare, Primitive k, uint64_t w) {
        if (!set_word_in_place(spare, k, w)) [[unlikely]] {
            spare = RegisterWords::box(k, w);
        }
    }
    // That register, holding the word now.
    [[gnu::always_inline]] RegisterPtr& receiverOf(const RegisterSet::Word& w) {
        RegisterPtr& spare = receivers_[word_index(w.kind)];
        fillReceiver(spare, w.kind, w.value);
        return spare;
    }
    static Callargs* SoleArgs(const RegisterPtr* r) { return Room::sole_args(r); }

private:
    bool spend(uint64_t amount);
    // The routine in a frame of its own; a non-null source names the frame's texts for the
    // stack's life.
    tl::expected<RegisterSet, Traced> run(const DefinedCallable& c, RegisterSet& inputs,
                                          const void* source);
    // The element at the index goes; a routine it held stays, so that no other routine takes
    // its address while the machine lives.
    void retire(uint64_t index);
    const StateDef* loadLogicStateDef();
    const StateDef* loadActorStateDef();
    const AssetDef* loadAssetDef();

    std::string artifact_;
    Meter* meter_;
    EffortMeter* effort_ = nullptr;
    CallStack stack_;
    const HandlerTable* set_;
    bool quick_ = true;
    // The comparison methods of u64 and i64, the same on every machine.
    std::array<std::array<const Method*, 3>, 2> comparisons_;
    // The method tables of the word kinds by word_index, the same on every machine.
    std::array<const MethodTable*, 4> word_methods_;
    std::array<const MethodBodies*, 4> word_bodies_;
    ArtifactPtr code_;
    std::shared_ptr<Actor> actor_;
    const BuiltinLibrary* builtins_ = nullptr;
    Runtime* runtime_ = nullptr;
    std::shared_ptr<const Action> action_;
    std::unordered_map<uint64_t, Element> elements_;
    // A routine asks for the same element turn after turn (a constant in a loop).
    LastFound<std::unordered_map<uint64_t, Element>> last_;
    std::vector<Element> retired_;
    // The definitions found in elements_; a copy starts with none, like a copy of last_.
    struct KnownDefs {
        const StateDef* logic = nullptr;
        const StateDef* actor = nullptr;
        const AssetDef* asset = nullptr;
        KnownDefs() = default;
        KnownDefs(const KnownDefs&) {}
        KnownDefs& operator=(const KnownDefs&) {
            forget();
            return *this;
        }
        void forget() {
            logic = actor = nullptr;
            asset = nullptr;
        }
    } defs_;
    Room room_;
    std::array<RegisterPtr, 4> receivers_;
    // Emptied wherever the elements change.
    MethodCache<MethodRef, DatatypePtr> methods_;
};

inline Callscope::Callscope(Machine& m, RegisterSet& in, Self* self, DynamicAccess* levels)
    : machine(m), inputs(in), selfio(self), access(levels), direct_on(m.quick()) {
    outputs.lend_from(m.registers());
    memory.lend_all_from(m.registers());
}

// The catalogue of fixed exceptions this machine raises.
extern const OnFirstUse<Untraced> ExceptMaxCallDepth;
extern const OnFirstUse<Untraced> ExceptMeterExhausted;
extern const OnFirstUse<Untraced> ExceptBadJumpOutOfBounds;
extern const OnFirstUse<Untraced> ExceptBadJumpNotADest;
extern const OnFirstUse<Untraced> ExceptInternalError;
extern const OnFirstUse<Untraced> ExceptMachineNoAction;
extern const OnFirstUse<Untraced> ExceptNoAccess;
extern const OnFirstUse<Untraced> ExceptLogicActorState;
extern const OnFirstUse<Untraced> ExceptStoreNotAllowed;
extern const OnFirstUse<Untraced> ExceptLogicStateNotDefined;
extern const OnFirstUse<Untraced> ExceptActorStateNotDefined;
extern const OnFirstUse<Untraced> ExceptExternalLogicNotFound;
extern const OnFirstUse<Untraced> ExceptParameterNotFound;
extern const OnFirstUse<Untraced> ExceptNotLogicSlot;
extern const OnFirstUse<Untraced> ExceptPayerHasNotSigned;
extern const OnFirstUse<Untraced> ExceptPayerCannotBeLogic;
extern const OnFirstUse<Untraced> ExceptCannotBindLogic;

[[gnu::always_inline]] inline const Method* Callscope::chargedWordBody(const RegisterSet::Word& w,
                                                                       uint8_t code,
                                                                       const RegisterSet& inputs,
                                                                       MethodBody& body) {
    const std::size_t kind = word_index(w.kind);
    const Method* m = machine.wordMethod(kind, code);
    body = machine.wordBody(kind, code);
    if (m == nullptr || body == nullptr || m->Mutable || !inputs.words_fit(*m->Inputs) ||
        !machine.CanPush() || !machine.meterComputeOpInline(m->Cost)) {
        return nullptr;
    }
    return m;
}

[[gnu::always_inline]] inline MethodResult
Callscope::runBody(const RegisterSet::Word& w, MethodBody body, RegisterSet& inputs) {
    RegisterPtr& spare = machine.receiverOf(w);
    Self self{false, std::move(spare)};
    MethodResult r = body(self, inputs);
    spare = std::move(self.source);
    return r;
}

[[gnu::always_inline]] inline std::optional<tl::expected<builtins::SingleResult<RegisterPtr>, Traced>>
Callscope::runWordBody(const RegisterSet::Word& w, uint8_t code, RegisterSet& inputs) {
    MethodBody body = nullptr;
    const Method* m = chargedWordBody(w, code, inputs, body);
    if (m == nullptr) {
        return std::nullopt;
    }
    MethodResult r = runBody(w, body, inputs);
    if (!r) {
        return tl::unexpected(machine.traceIn(*m, *r.error()));
    }
    return std::move(*r);
}

} // namespace ulvo::runtime::v083
