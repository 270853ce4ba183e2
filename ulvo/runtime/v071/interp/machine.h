#pragma once

// The 0.7.1 interpreter's records: routines and methods bound to the handler table, the call
// scope of a running routine, and the machine of one loaded logic with its call stack and
// element cache.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/call_room.h"
#include "ulvo/runtime/common/elements.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/literal.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/common/method_call.h"
#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/common/routine_codec.h"
#include "ulvo/runtime/v071/actor.h"
#include "ulvo/runtime/v071/artifact.h"
#include "ulvo/runtime/v071/builtins/cryptography.h"
#include "ulvo/runtime/v071/effort/effort.h"
#include "ulvo/runtime/v071/events/message.h"
#include "ulvo/runtime/v071/metering/meter.h"
#include "ulvo/runtime/v071/values/primitive.h"
#include "ulvo/runtime/v071/values/register.h"
#include "ulvo/runtime/v071/values/register_file.h"

namespace ulvo::runtime::v071 {

class Runtime;
class Machine;
struct Callscope;

using runtime::Continuation;
using runtime::ErrorResult;
using runtime::Traced;
using runtime::Untraced;

using Handler = InstructionFunc<Callscope>;
using HandlerTable = InstructionSet<Callscope>;
using BoundRoutine = BoundCode<Callscope>;

// The 256 handler slots, built once; the undefined codes have none.
const HandlerTable& NewInstructionSet();
// The same handlers without their quick paths: every instruction takes its generic path, so
// that tests can hold both side by side.
const HandlerTable& GenericInstructionSet();
// A routine's instructions bound to their handlers and base costs, frequent runs and pairs
// fused; without `quick`, to the generic handlers alone, nothing fused.
BoundRoutine BindRoutine(Instructions code, bool quick = true);
// The handler of a frequent run of instructions from the first of `from` as one step and its
// length, else that of a pair, else none.
BoundRoutine::Run FusedRun(std::span<const Instruction> from);

// A routine of the logic, its instructions bound to their handlers once.
using DefinedCallable = routine_codec::DefinedCallableOf<datatypes::Rules, BoundRoutine>;
std::shared_ptr<DefinedCallable> NewDefinedCallable(datatypes::CallFields fields, std::string name,
                                                    uint64_t point, DynamicAccess access,
                                                    Instructions code, bool quick = true);
// The current form; only when that fails, the older form with access flags. The decoders bind
// as BindRoutine does.
tl::expected<std::shared_ptr<const DefinedCallable>, Error>
DecodeDefinedCallable(std::span<const uint8_t> data, bool quick = true);
// The current form only.
tl::expected<std::shared_ptr<const DefinedCallable>, Error>
DecodeCurrentCallable(std::span<const uint8_t> data, bool quick = true);
tl::expected<zorn::Buffer, Error> EncodeDefinedCallable(const DefinedCallable& c);

// A method of one of the logic's classes.
using DefinedMethod = routine_codec::DefinedMethodOf<datatypes::Rules, BoundRoutine>;
tl::expected<std::shared_ptr<const DefinedMethod>, Error>
DecodeDefinedMethod(std::span<const uint8_t> data, bool quick = true);
tl::expected<zorn::Buffer, Error> EncodeDefinedMethod(const DefinedMethod& m);

// What a constant of the logic is made of: its type and encoded value.
struct LiteralValues {
    using DatatypePtr = datatypes::DatatypePtr;
    using RegisterPtr = v071::RegisterPtr;
    static Result<RegisterPtr> make(const DatatypePtr& type, std::span<const uint8_t> data) {
        return NewMemoryRegister(type, data);
    }
    static RegisterPtr copy(Register& r) { return r.Copy(); }
    static std::optional<Primitive> primitive_of(const datatypes::Datatype& t) {
        return datatypes::primitive_of(t);
    }
};
using Literal = runtime::BasicLiteral<LiteralValues>;

// "invalid literal value: invalid data for type: <cause>".
tl::expected<Literal, Error> NewLiteral(DatatypePtr type, Buffer data);
tl::expected<Literal, Error> DecodeLiteral(std::span<const uint8_t> data);
tl::expected<zorn::Buffer, Error> EncodeLiteral(const Literal& l);

// Another logic's interface as this logic declares it.
using ExternDef = routine_codec::ExternDefOf<datatypes::Rules>;
tl::expected<ExternDef, Error> DecodeExternDef(std::span<const uint8_t> data);
tl::expected<zorn::Buffer, Error> EncodeExternDef(const ExternDef& d);

// A routine of the standard library, run natively after its cost is charged.
struct BuiltinCallable {
    using Runner = tl::expected<RegisterSet, Exception> (*)(Machine& m, RegisterSet& inputs);
    datatypes::CallFields Fields;
    std::string Name;
    uint64_t Cost = 0;
    uint64_t Point = 0;
    Runner runner = nullptr;
    // In place of `runner`: a routine that needs only the runtime's signature service.
    CryptoRunner crypto = nullptr;
};

using CallablePtr = std::shared_ptr<const DefinedCallable>;
using MethodDefPtr = std::shared_ptr<const DefinedMethod>;
using ElementCache = runtime::ElementCache<CallablePtr, MethodDefPtr, Literal, DatatypePtr,
                                           StateDef, AssetDef, ExternDef>;

// A method found for a receiver: built in or defined by the logic.
struct MethodRef {
    const Method* builtin = nullptr;
    MethodDefPtr defined;

    explicit operator bool() const { return builtin != nullptr || defined != nullptr; }
    bool mutable_() const { return builtin != nullptr ? builtin->Mutable : defined->Mutable; }
    const TypeFields& inputs() const {
        return builtin != nullptr ? *builtin->Inputs : *defined->Fields.Inputs;
    }
    const TypeFields& outputs() const {
        return builtin != nullptr ? *builtin->Outputs : *defined->Fields.Outputs;
    }
};

// The registers of one running routine.
struct Callscope {
    // The other members start empty by their own constructors: a call does not clear the
    // whole scope first.
    Callscope(Machine& m, Meter& charged, RegisterSet& in, Self* self, DynamicAccess* a);

    Machine& machine;
    // The machine's call stack and the runtime's meter, which the loop reaches on every
    // instruction.
    CallStack& stack;
    Meter& meter;
    RegisterSet& inputs;
    RegisterSet outputs;
    RegisterFile memory;
    Self* selfio = nullptr;
    DynamicAccess* access = nullptr;
    Raised raised;
    // Whether the routine runs on the quick handlers, which hold words in registers and read
    // them from shared values; on the generic ones every such step takes the generic path.
    const bool words;

    // The register, or null when absent.
    [[gnu::always_inline]] const RegisterPtr& reg(uint8_t r) const {
        const RegisterPtr& v = memory.get(r);
        return v ? v : Null::get();
    }
    [[gnu::always_inline]] void set(uint8_t r, RegisterPtr v) { memory.set(r, std::move(v)); }
    // The word register r holds as a memory bool, u64, i64 or pointer, in place or shared.
    [[gnu::always_inline]] Word word(uint8_t r, uint64_t& w) const { return memory.read(r, w); }
    // What the value of register r measures, without making a shared form of a word.
    ValueSize value_size(uint8_t r) const {
        const auto* w = memory.word(r);
        return w != nullptr ? RegisterWords::size_of(w->kind) : reg(r)->value_size();
    }

    [[gnu::always_inline]] tl::expected<uint64_t, Traced> getAsPointer(uint8_t r) {
        uint64_t w = 0;
        if (words && word(r, w) == Word::Ptr) [[likely]] {
            return w;
        }
        return sharedPointer(r);
    }
    tl::expected<uint64_t, Traced> sharedPointer(uint8_t r);
    [[gnu::always_inline]] tl::expected<Callargs*, Traced> getAsCallargs(uint8_t r) {
        const RegisterPtr& v = memory.get(r);
        if (v && is_exactly<Callargs>(*v)) [[likely]] {
            return static_cast<Callargs*>(v.get());
        }
        return sharedCallargs(r);
    }
    tl::expected<Callargs*, Traced> sharedCallargs(uint8_t r);
    tl::expected<std::pair<RegisterPtr, RegisterPtr>, Traced> getSymmetricValues(uint8_t a,
                                                                                 uint8_t b);

    tl::expected<RegisterSet, Traced> callMethod(uint8_t r, uint8_t code, RegisterSet inputs);
    // callMethod on inputs the caller keeps, as a call-arguments table's own.
    tl::expected<RegisterSet, Traced> callMethodOn(uint8_t r, uint8_t code, RegisterSet& inputs);
    // Output 0 of a protocol method, of the kind its instruction expects ("TypeError"
    // otherwise); bool and str take a value of that kind itself.
    tl::expected<RegisterPtr, Traced> callMethodBool(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodStr(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodID(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodLen(uint8_t r);
    tl::expected<RegisterPtr, Traced> callMethodCompare(uint8_t code, uint8_t a, uint8_t b);
    tl::expected<RegisterPtr, Traced> callMethodProtocol(uint8_t r, uint8_t code,
                                                         RegisterSet inputs);

    // The instruction's effort from the registers as they are now.
    uint64_t effort(uint8_t op, std::span<const uint8_t> args) const;
    // Raises from the running instruction, traced now.
    Continuation fail(uint64_t cost, const Untraced& e);
    Continuation fail(uint64_t cost, Traced t) {
        return Continuation::raise(raised, cost, std::move(t));
    }
};

// What the priced opcodes read, made at compile time: the first operand each counts (-1 for an
// opcode its base alone prices), and as a word's size record depends on its kind alone, each
// opcode's effort by a word of each kind.
struct PricedOperands {
    std::array<int8_t, 256> first{};
    std::array<std::array<uint64_t, 5>, 256> by_word{};
};

inline constexpr PricedOperands kPricedOperands = [] {
    PricedOperands out;
    out.first.fill(-1);
    for (std::size_t op = 0; op < out.first.size(); ++op) {
        const auto code = static_cast<uint8_t>(op);
        if (!kEffort.priced(code)) {
            continue;
        }
        out.first[op] = kEffort.priced_operand(code);
        for (Word k : {Word::Bool, Word::U64, Word::I64, Word::Ptr}) {
            out.by_word[op][static_cast<std::size_t>(k)] =
                InstructionEffortOf(code, RegisterWords::size_of(k));
        }
    }
    return out;
}();

// The cost of an instruction from the values at its priced operand positions, past a word at
// the first counted one.
[[gnu::noinline]] uint64_t opcodeEffortRest(const Callscope& scope, uint8_t op,
                                            std::span<const uint8_t> args);

// The cost of an instruction from the values at its priced operand positions. Only the priced
// opcodes add to their base, by the first counted value; the others never size an operand, so
// a growing collection costs nothing to step over. A word there, the common case, is priced by
// its kind from the table alone, inline, which a handler's own opcode makes a constant row.
[[gnu::always_inline]] inline uint64_t opcodeEffortValue(const Callscope& scope, uint8_t op,
                                                         std::span<const uint8_t> args) {
    if (const int8_t pos = kPricedOperands.first[op];
        pos >= 0 && static_cast<std::size_t>(pos) < args.size()) [[likely]] {
        if (const auto* w = scope.memory.word(args[static_cast<std::size_t>(pos)])) [[likely]] {
            return kPricedOperands.by_word[op][static_cast<std::size_t>(w->kind)];
        }
    }
    return opcodeEffortRest(scope, op, args);
}

// The outcome of one call: outputs or the error, with the events and the meter's state.
struct CallResult {
    std::optional<zorn::Document> out;
    std::optional<ErrorResult> err;
    std::vector<MessageLog> log;
    MeterState meterState;
};

class Machine {
public:
    Machine(Runtime& runtime, ArtifactPtr code, std::shared_ptr<DynamicActor> actor);

    Runtime& runtime() const { return *runtime_; }
    const ArtifactPtr& code() const { return code_; }
    // Whether the logic's routines are bound to the quick handlers (the runtime's choice when
    // the machine is made).
    bool quick() const { return quick_; }
    const std::shared_ptr<DynamicActor>& LogicActor() const { return actor_; }
    const ActionPtr& action() const { return action_; }
    CallStack& stack() { return stack_; }
    const CallStack& stack() const { return stack_; }

    // Runs the action's callsite as a call into this logic.
    CallResult Call(ActionPtr action);
    // One callable with its inputs and outputs checked.
    tl::expected<RegisterSet, Traced> call(const DefinedCallable& c, RegisterSet inputs);
    tl::expected<RegisterSet, Traced> call(const BuiltinCallable& c, RegisterSet inputs);
    // A callable or method in a frame of its own.
    tl::expected<RegisterSet, Traced> invoke(const DefinedCallable& c, RegisterSet& inputs);
    // A routine run with the access levels given in place of its own.
    tl::expected<RegisterSet, Traced> invoke_with(const DefinedCallable& c, RegisterSet& inputs,
                                                  DynamicAccess access);
    tl::expected<RegisterSet, Traced> invoke(const BuiltinCallable& c, RegisterSet& inputs);
    tl::expected<RegisterSet, Traced> invoke(const Method& m, Self& self, RegisterSet& inputs);
    tl::expected<RegisterSet, Traced> invoke(const DefinedMethod& m, Self& self,
                                             RegisterSet& inputs);

    tl::expected<ActorPtr, Traced> findActor(const Bytes32& id);
    // The view by level: 0 dynamic, 1 static, otherwise pure.
    tl::expected<ActorPtr, Traced> FindActor(int64_t level, const Bytes32& id);
    void DropBorrows() { actor_->DropBorrows(); }
    // The built-in asset method of the code for the operating actor, under the action's
    // access list.
    tl::expected<RegisterSet, Traced> callAssetMethod(const MemoryAsset& asset, uint8_t code,
                                                      const RegisterSet& inputs,
                                                      const Bytes32& origin);
    // A storage value of the field on the owner's persistent slot for the root logic, seen at
    // the level (none: no access).
    tl::expected<RegisterPtr, Traced> ReadStorableField(uint8_t slot, const DatatypePtr& type,
                                                        int64_t level, const Bytes32& owner,
                                                        const Bytes32& root);
    // Ends the value's borrow through its owner, saving when `write` is set.
    std::optional<Traced> ReleaseStorable(const Register& value, bool write);
    // The field's number in the logic's state of the kind.
    tl::expected<uint8_t, Traced> FindSlot(std::string_view name, StateKind kind,
                                           const Bytes32& logic);

    tl::expected<CallablePtr, Error> findCallsite();
    tl::expected<CallablePtr, Error> lookupDefinedCallable(uint64_t ptr);
    // The same routine, held by the cache; the last one found is kept, as CALLC in a loop
    // calls the same one each turn.
    tl::expected<const DefinedCallable*, Error> lookupRoutine(uint64_t ptr) {
        if (last_routine_ != nullptr && ptr == last_routine_at_) [[likely]] {
            return last_routine_;
        }
        return findRoutine(ptr);
    }
    // A literal is decoded once for the machine's life, then found by its pointer.
    tl::expected<const Literal*, Error> lookupLiteral(uint64_t ptr) {
        if (ptr < literals_.size() && literals_[ptr].literal != nullptr) [[likely]] {
            return literals_[ptr].literal;
        }
        return findLiteral(ptr);
    }
    // The word of the literal at ptr once found, when it is a memory bool, u64 or i64;
    // Word::None otherwise.
    Word literalWord(uint64_t ptr, uint64_t& w) const {
        if (ptr < literals_.size()) [[likely]] {
            w = literals_[ptr].word;
            return literals_[ptr].kind;
        }
        return Word::None;
    }
    // The value of the literal at ptr once found, decoded once, when it is a memory string;
    // null otherwise.
    const Register* literalText(uint64_t ptr) const {
        return ptr < literals_.size() ? literals_[ptr].text.get() : nullptr;
    }
    tl::expected<DatatypePtr, Error> lookupTypedef(uint64_t ptr);
    tl::expected<const ExternDef*, Error> lookupExternDef(uint64_t ptr);
    const StateDef* lookupLogicStateDef();
    const StateDef* lookupActorStateDef();
    const AssetDef* lookupAssetDef();
    MethodRef lookupTypeMethod(const datatypes::Datatype& type, uint8_t code);
    // lookupTypeMethod through the cache of the methods found last.
    MethodRef typeMethod(const DatatypePtr& type, uint8_t code) {
        return methods_.find(type, code, [this](const datatypes::Datatype& t, uint8_t c) {
            return lookupTypeMethod(t, c);
        });
    }
    // The built-in method that lookupTypeMethod finds for the type of primitive p.
    // Inline: comparisons look up their method on every run.
    const Method* lookupPrimitiveMethod(datatypes::Primitive p, uint8_t code) const {
        const auto i = static_cast<int64_t>(p) - kFirstPrimitive;
        if (i >= 0 && i < static_cast<int64_t>(primitive_tables_.size())) [[likely]] {
            const MethodTable* t = primitive_tables_[static_cast<std::size_t>(i)];
            return t == nullptr ? nullptr : (*t)[code].get();
        }
        return lookupLaterPrimitiveMethod(p, code);
    }
    // The comparison method of code 4, 5 or 6 of the u64 or i64 words, found when the machine is
    // made.
    [[gnu::always_inline]] const Method* wordComparison(Word k, uint8_t code) const {
        return word_comparisons_[k == Word::U64 ? 0 : 1][code - 4];
    }
    tl::expected<void, Error> loadElements(std::span<const uint64_t> pointers);
    const BuiltinCallable* lookupBuiltin(uint64_t ptr) const;

    // The room of register sets and the call argument tables, kept between calls.
    using Room = common::CallRoom<RegisterFile, Callargs, RegisterPtr>;
    RegisterPool<RegisterFile::Entry>& registers() { return room_.registers(); }
    void recycle(RegisterFile& set) { room_.recycle(set); }
    // A routine's memory done with.
    void recycle_memory(RegisterFile& memory) { room_.end_routine(memory, stack_.size()); }
    // An empty call argument table for the running depth.
    RegisterPtr TakeArgs() { return room_.take_args(stack_.size()); }
    static Callargs* SoleArgs(const RegisterPtr* r) { return Room::sole_args(r); }
    // The register a method call reads a receiver held as a word of this kind through, kept
    // between calls.
    RegisterPtr& receiver(Word kind) { return receivers_[static_cast<std::size_t>(kind)]; }
    // The body that may run in place of m, the built-in method of the code for words of the
    // kind, or null where there is none.
    MethodBody wordBody(Word kind, uint8_t code, const Method& m) const {
        const BodyOf& b = (*word_bodies_[static_cast<std::size_t>(kind)])[code];
        return b.runner == m.Runner ? b.body : nullptr;
    }
    // The body that may run in place of m, the built-in method of the code for values of the
    // primitive p, or null where there is none.
    MethodBody primitiveBody(datatypes::Primitive p, uint8_t code, const Method& m) const {
        const BodyOf& b = builtin_bodies(p)[code];
        return b.runner == m.Runner ? b.body : nullptr;
    }
    // What invoke would raise from m's body: the exception traced in the method's frame. Only
    // where CanPush holds.
    Traced traceIn(const Method& m, const Exception& e);
    // A callable on inputs the caller keeps.
    tl::expected<RegisterSet, Traced> call_on(const DefinedCallable& c, RegisterSet& inputs) {
        return checked_call(*this, c, inputs);
    }

    // Both defined in runtime.h.
    bool meterComputeOp(uint64_t amount);
    // meterComputeOp where the meter takes it without its lock: false, with nothing charged,
    // elsewhere.
    bool meterComputeOpUnlocked(uint64_t amount);
    // Pushes a frame unless this machine or the whole runtime is at its depth limit.
    bool Push(CallFrame frame);
    // The same, with the texts written into a kept frame's strings; a non-null source names
    // the texts for the machine's life (a routine its cache holds).
    bool Push(std::string_view scope, std::string_view label, uint64_t point,
              const void* source = nullptr);
    // The same for a frame whose texts `namer` writes from `source` once they are read.
    bool Push(uint64_t point, const void* source, FrameNamer namer);
    // Whether Push would take a frame now.
    bool CanPush() const;
    void Pop();
    std::vector<std::string> calltrace() const;
    Traced trace(const Untraced& e) const { return e.with_trace(calltrace()); }
    Traced trace(const Exception& e) const { return e->with_trace(calltrace()); }

private:
    // The routine in a frame of its own, under the access levels given.
    tl::expected<RegisterSet, Traced> run_routine(const DefinedCallable& c, RegisterSet& inputs,
                                                  DynamicAccess access);
    const Method* lookupLaterPrimitiveMethod(datatypes::Primitive p, uint8_t code) const;
    tl::expected<const Literal*, Error> findLiteral(uint64_t ptr);
    tl::expected<const DefinedCallable*, Error> findRoutine(uint64_t ptr);

    Runtime* runtime_;
    bool quick_ = true;
    // The standard library's method tables of the primitives from Cargs to U256, found when
    // the machine is made; comparisons look up their method on every run.
    static constexpr int64_t kFirstPrimitive = -2;
    std::array<const MethodTable*, 10> primitive_tables_{};
    std::array<std::array<const Method*, 3>, 2> word_comparisons_{};
    ArtifactPtr code_;
    std::shared_ptr<DynamicActor> actor_;
    ActionPtr action_;
    CallStack stack_;
    ElementCache cache_;
    // The literals found, by pointer, with their words: one entry for each of the artifact's
    // elements. Cached elements are never replaced, so a pointer stays good for the machine's
    // life.
    struct FoundLiteral {
        const Literal* literal = nullptr;
        Word kind = Word::None;
        uint64_t word = 0;
        // A memory string's value decoded once, which each use copies.
        RegisterPtr text;
    };
    std::vector<FoundLiteral> literals_;
    uint64_t last_routine_at_ = 0;
    const DefinedCallable* last_routine_ = nullptr;
    Room room_;
    std::array<RegisterPtr, 5> receivers_;
    // The method bodies of each kind of word's primitive, by kind.
    std::array<const MethodBodies*, 5> word_bodies_{};
    // The code and its elements stay as they are for the machine's life.
    MethodCache<MethodRef, DatatypePtr> methods_;
};

inline Callscope::Callscope(Machine& m, Meter& charged, RegisterSet& in, Self* self,
                            DynamicAccess* a)
    : machine(m), stack(m.stack()), meter(charged), inputs(in), selfio(self), access(a),
      words(m.quick()) {
    outputs.lend_from(m.registers());
    memory.lend_all_from(m.registers());
}

// Standing exceptions of the interpreter beyond the engine's shared ones.
extern const OnFirstUse<Untraced> ExceptInvalidStateKind;

} // namespace ulvo::runtime::v071
