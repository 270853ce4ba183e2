// The 0.7.1 instruction handlers: control flow and calls, registers and value shaping, logic
// and arithmetic. A handler writes its destination only on success and prices itself after
// its write; a failure while reading operands costs nothing.

#include <algorithm>
#include <typeinfo>
#include <utility>

#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/v071/effort/effort.h"
#include "ulvo/runtime/v071/interp/machine.h"
#include "ulvo/runtime/v071/opcode/opcode.h"
#include "ulvo/runtime/v071/runtime.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace ulvo::runtime::v071 {

namespace {

using Args = std::span<const uint8_t>;
namespace op = opcode;

// The longest variable array VMAKE makes; its elements are allocated before any charge.
constexpr uint64_t kMaxVarrayLength = uint64_t{1} << 20;

// Bound once to the shared effort table, so handlers can read a base price without calling
// effort_table for each instruction.
const EffortTable& kHandlerEfforts = effort_table();

// Most opcodes cost their base alone, without a look at their operands.
[[gnu::always_inline]] inline uint64_t effort_of(const Callscope& s, uint8_t code, Args a) {
    // A code that the table marks as priced gets its cost from the scope and the operand
    // registers, so the moment of this call matters. Once the destination is written, a register
    // that is both source and destination shows its new value.
    if (!kHandlerEfforts.priced(code)) [[likely]] {
        return kHandlerEfforts.base(code);
    }
    return opcodeEffortValue(s, code, a);
}

// Every handler that finishes normally and continues with the next instruction should come through
// here after its write, because the price is worked out at the moment of the call. Calling it
// before the write could price an operand-dependent opcode on the old content of the destination.
[[gnu::always_inline]] inline Continuation ok(Callscope& s, uint8_t code, Args a) {
    return Continuation::ok(effort_of(s, code, a));
}

// Ends a handler with a failure that already carries its trace, as those from Callscope getters
// and method calls do. A cost of 0 marks a failure while reading or checking operands; callers
// pass effort_of when the operation itself ran and failed.
Continuation raise(Callscope& s, uint64_t cost, Traced t) {
    return s.fail(cost, std::move(t));
}

// For errors that come without a trace, such as the fixed Except values and those returned by
// register operations. The trace is attached here, so a caller can pass the plain exception
// straight on.
Continuation raise(Callscope& s, uint64_t cost, const Exception& e) {
    return s.fail(cost, s.machine.trace(e));
}

// Names the lacking capability and the register: "storable" with 5 reads "does not implement
// storable: $5". The number is wider than a register index because opEVMAKE passes its unsigned
// slot counter.
Untraced not_implemented(std::string_view what, uint64_t r) {
    return new_exceptionf(kind::NotImplemented, "does not implement %v: $%v", what, r);
}

// The counterpart of not_implemented for a register whose type is wrong, as opposed to one that
// lacks a capability. It is a TypeError, so the two kinds of refusal stay distinguishable.
Untraced not_a(std::string_view what, uint8_t r) {
    return new_exceptionf(kind::TypeError, "not a %v: $%v", what, r);
}

// The arguments of a call table as a register set by slot. A slot set from an empty register
// holds a null and stays an argument: the checks of the callee count it.
RegisterSet from_callargs(Callargs* args) {
    // The result is a separate set, so a caller may overwrite the register that held the table
    // once this returns. That matters when a call writes its outputs into the register its
    // arguments came from.
    RegisterSet set;
    // A null table stands for a call without arguments and gives an empty set, so callers need not
    // test what getAsCallargs returned.
    if (args == nullptr) {
        return set;
    }
    for (const auto& [slot, v] : args->entries()) {
        set.set(slot, v ? v : Null::get());
    }
    return set;
}

// Copies the filled slots under their own numbers and skips the empty ones: a set with slots 0 and
// 2 filled gives fields 0 and 2 and no field 1. It does not clear the table first, so a caller
// that reuses one must do that.
void fill_callargs(Callargs& out, const RegisterSet& set) {
    for (std::size_t slot = 0; slot < set.slots(); ++slot) {
        if (const RegisterPtr& v = set.get(static_cast<uint8_t>(slot))) {
            out.SetFld(static_cast<uint8_t>(slot), v);
        }
    }
}

// Builds a fresh table, for the case where the destination register cannot be reused because
// something else may still hold its value.
RegisterPtr to_callargs(const RegisterSet& set) {
    auto out = std::make_shared<Callargs>();
    fill_callargs(*out, set);
    return out;
}

// A call's outputs as call arguments into register r; a table that r alone holds is filled
// again in place.
void put_callargs(Callscope& s, uint8_t r, const RegisterSet& set) {
    // Refilling in place spares an allocation per call, but it is right only while no other holder
    // can see the table. Were it shared, clearing it would change the value behind the other
    // holder's back.
    if (Callargs* c = direct::sole<Callargs>(s, r)) {
        c->Clear();
        fill_callargs(*c, set);
        return;
    }
    s.set(r, to_callargs(set));
}

// --- control flow and calls --------------------------------------------------------------

Continuation opTERM(Callscope&, Args) {
    // Ends the scope's execution through a term continuation. No operands are looked at, so the
    // price comes straight from the opcode.
    return Continuation::term(InstructionEffort(op::TERM));
}

// Does nothing but cost its base effort and go on to the next instruction.
Continuation opDEST(Callscope&, Args) {
    return Continuation::ok(kHandlerEfforts.base(op::DEST));
}

// Resolves the target pointer before pricing, so a register that gives no pointer fails free of
// charge. The handler hands the target over as it is; it makes no check of its own that the target
// is a valid place to land.
Continuation opJUMP(Callscope& s, Args a) {
    auto dest = s.getAsPointer(a[0]);
    if (!dest) {
        return raise(s, 0, std::move(dest.error()));
    }
    return Continuation::jump(effort_of(s, op::JUMP, a), *dest);
}

// A bool register's value, else its bool method's.
tl::expected<bool, Traced> as_bool(Callscope& s, uint8_t r) {
    // The descriptor is fetched once and compared by address, which settles the usual case without
    // the primitive_of lookup. Both tests lead to the same cast, so whatever passes them must be
    // laid out as a MemoryBool.
    static const auto* const boolean = primitive_type(Primitive::Bool).get();
    const Register& v = *s.reg(r);
    if (v.Type().get() == boolean || primitive_of(v) == Primitive::Bool) {
        return static_cast<const MemoryBool&>(v).Value();
    }
    // Other types answer through their own bool method, which may fail; its trace is passed on
    // unchanged, and the callers raise it at no cost.
    auto b = s.callMethodBool(r);
    if (!b) {
        return tl::unexpected(std::move(b.error()));
    }
    return static_cast<const MemoryBool&>(**b).Value();
}

// The number adapter of the direct paths.
struct Numbers {
    using Bool = MemoryBool;
    using U64 = MemoryU64;
    // Unchecked cast: the caller must already know that the register is a MemoryU64.
    static uint64_t u64(const Register& r) { return static_cast<const MemoryU64&>(r).Value(); }
    // A number of either form has its primitive's shared descriptor.
    template <class F> static bool visit(const Register& x, const Register& y, F&& f) {
        // Two memory u64s, the common case: their class has the one u64 type.
        if (is_exactly<MemoryU64>(x) && is_exactly<MemoryU64>(y)) [[likely]] {
            // Hands the callback a type tag and both plain values. The callback's false, like an
            // unsupported type, makes visit return false, and the callers in this code then fall
            // back to the general path.
            return read<MemoryU64>(x, y, f);
        }
        const auto* t = x.Type().get();
        // Comparing descriptors by address is enough here because of the sharing noted above. A
        // mixed pair, say u64 and i64, is declined rather than converted, so the general path can
        // report the mismatch.
        if (t != y.Type().get()) {
            return false;
        }
        if (t == type_of<MemoryU64>()) {
            return read<MemoryU64>(x, y, f);
        }
        if (t == type_of<MemoryI64>()) {
            return read<MemoryI64>(x, y, f);
        }
        // The last candidate: any type other than u64, i64 and u256 ends in false without a call
        // to the callback.
        return t == type_of<MemoryU256>() && read<MemoryU256>(x, y, f);
    }
    // One cached pointer per number class, taken on first use. It borrows from the shared
    // descriptor that primitive_type returns.
    template <class M> static const datatypes::Datatype* type_of() {
        static const auto* const type = primitive_type(M::primitive).get();
        return type;
    }
    // The standard library of the runtime: looked up each time, by the primitive of M, which
    // is that of x's type.
    template <class M> static const Method* method(Machine& m, const Register&, uint8_t code) {
        // Keyed by the primitive and a method code, the same numbers that compare receives, such
        // as 4 for LT. The register argument is unused, but it belongs to the interface that the
        // direct paths expect of an adapter.
        return m.lookupPrimitiveMethod(M::primitive, code);
    }
    // The casts are unchecked; visit has matched both types against M before it comes here.
    template <class M, class F> static bool read(const Register& x, const Register& y, F& f) {
        return f(std::type_identity<M>{}, static_cast<const M&>(x).Value(),
                 static_cast<const M&>(y).Value());
    }
};

Continuation opJUMPI(Callscope& s, Args a) {
    // The common case, a memory bool and a memory pointer, read without calls.
    const Register& flag = *s.reg(a[1]);
    // An exact memory bool has the one bool type.
    if (is_exactly<MemoryBool>(flag)) [[likely]] {
        // With a false flag the target register is not looked at, on this path or the general one
        // below. A register that holds no pointer therefore fails the instruction only when the
        // jump is taken.
        if (!static_cast<const MemoryBool&>(flag).Value()) {
            return ok(s, op::JUMPI, a);
        }
        const Register& dest = *s.reg(a[0]);
        // When the flag is true but the target is not an exact Pointer, control drops to the
        // general path. That path reads the flag again and resolves the target through
        // getAsPointer.
        if (is_exactly<Pointer>(dest)) [[likely]] {
            return Continuation::jump(effort_of(s, op::JUMPI, a),
                                      static_cast<const Pointer&>(dest).value);
        }
    }
    auto cond = as_bool(s, a[1]);
    if (!cond) {
        return raise(s, 0, std::move(cond.error()));
    }
    if (!*cond) {
        return ok(s, op::JUMPI, a);
    }
    auto dest = s.getAsPointer(a[0]);
    if (!dest) {
        return raise(s, 0, std::move(dest.error()));
    }
    return Continuation::jump(effort_of(s, op::JUMPI, a), *dest);
}

Continuation opOBTAIN(Callscope& s, Args a) {
    // An input that was not supplied becomes a null register instead of an error, so the code that
    // follows can test it with ISNULL.
    const RegisterPtr& v = s.inputs.get(a[1]);
    s.set(a[0], v ? v : Null::get());
    return ok(s, op::OBTAIN, a);
}

Continuation opYIELD(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[0]);
    // Outputs must be encodable, since they may have to leave the machine in encoded form; the
    // check comes before the write, so a refused value leaves the output slot as it was.
    if (!v->can(CapEncodable)) {
        return raise(s, 0, s.machine.trace(not_implemented("encodable", a[0])));
    }
    s.outputs.set(a[1], v);
    return ok(s, op::YIELD, a);
}

// Shared by THROW and REVERT, which differ in the revert flag and in the opcode they are priced
// as. The register's type name becomes the exception's class and the result of its str method the
// message.
Continuation raise_value(Callscope& s, Args a, uint8_t code, bool revert) {
    auto text = s.callMethodStr(a[0]);
    if (!text) {
        return raise(s, 0, std::move(text.error()));
    }
    Untraced e{s.reg(a[0])->Type()->String(), static_cast<const MemoryString&>(**text).Value(),
               revert};
    // Raising is what this instruction is for, so it pays its full effort. A failing str method
    // above is an operand failure and costs nothing.
    return raise(s, effort_of(s, code, a), s.machine.trace(e));
}

Continuation opTHROW(Callscope& s, Args a) {
    return raise_value(s, a, op::THROW, false);
}

Continuation opREVERT(Callscope& s, Args a) {
    return raise_value(s, a, op::REVERT, true);
}

Continuation opCARGS(Callscope& s, Args a) {
    // A table held by this register alone is emptied and used again, which avoids an allocation
    // for each call in a loop. A shared one is replaced, so its other holders keep their fields.
    if (Callargs* c = direct::sole<Callargs>(s, a[0])) {
        c->Clear();
    } else {
        s.set(a[0], std::make_shared<Callargs>());
    }
    return ok(s, op::CARGS, a);
}

// Takes the builtin's pointer from a[1] and the argument table from a[2], and puts the outputs in
// a[0]. The order of the checks decides which error is reported when several operands are bad:
// pointer, then lookup, then arguments.
Continuation opCALLB(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    const BuiltinCallable* b = s.machine.lookupBuiltin(*ptr);
    if (b == nullptr) {
        return raise(s, 0,
                     s.machine.trace(
                         new_exceptionf(kind::ReferenceNotFound, "builtin %#x not found", *ptr)));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    auto out = s.machine.call(*b, from_callargs(*args));
    if (!out) {
        // The callee has run by now, so its failure is charged in full, unlike the failures before
        // the call.
        return raise(s, effort_of(s, op::CALLB, a), std::move(out.error()));
    }
    // The destination comes last because a[0] may be the register that holds the arguments. The
    // raw table pointer in args must not be used after this write.
    put_callargs(s, a[0], *out);
    return ok(s, op::CALLB, a);
}

Continuation opCALLC(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    // Works like opCALLB but looks among the callables defined by the artifact, where a failed
    // lookup brings its own message to be quoted.
    auto c = s.machine.lookupDefinedCallable(*ptr);
    if (!c) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::ReferenceNotFound, "callable %#x not found: %v",
                                           *ptr, c.error().message())));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    // A local owner keeps the callable alive for the whole call, whatever happens to the lookup's
    // result or the registers meanwhile.
    CallablePtr keep = *c;
    auto out = s.machine.call(*keep, from_callargs(*args));
    if (!out) {
        return raise(s, effort_of(s, op::CALLC, a), std::move(out.error()));
    }
    put_callargs(s, a[0], *out);
    return ok(s, op::CALLC, a);
}

// Calls method a[2] of the value in a[1] with the table in a[3]. Assets take a route of their own,
// through the machine and on behalf of the action's origin; all other types go through the scope's
// method call.
Continuation opCALLM(Callscope& s, Args a) {
    auto args = s.getAsCallargs(a[3]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    if (s.reg(a[1])->Type()->kind() == Kind::Asset) {
        // Asset methods may run only when the executing code is itself an asset artifact. This
        // refusal is charged the full effort, while a missing action or origin below costs
        // nothing.
        if (s.machine.code()->Kind() != static_cast<uint8_t>(ArtifactKind::Asset)) {
            return raise(
                s, effort_of(s, op::CALLM, a),
                s.machine.trace(new_exception(
                    kind::AssetError, "asset method calls are only allowed from asset logics")));
        }
        const ActionPtr& action = s.machine.action();
        if (!action) {
            return raise(s, 0, s.machine.trace(ExceptMachineNoAction));
        }
        // The level comes from the scope's access record. Without a record it is 2, the weakest
        // level, so a body that declares no access gains none.
        const int64_t level = s.access != nullptr ? s.access->Asset : 2;
        auto origin = s.machine.FindActor(level, action->Origin());
        if (!origin) {
            return raise(s, 0, std::move(origin.error()));
        }
        const auto& asset = static_cast<const MemoryAsset&>(*s.reg(a[1]));
        // The origin's identifier, and not that of the calling logic, is passed along as the
        // acting party.
        auto out =
            s.machine.callAssetMethod(asset, a[2], from_callargs(*args), (*origin)->Identifier());
        if (!out) {
            return raise(s, effort_of(s, op::CALLM, a), std::move(out.error()));
        }
        put_callargs(s, a[0], *out);
        return ok(s, op::CALLM, a);
    }
    // Ordinary types resolve the method by its code in the scope, which also supplies the receiver
    // from a[1].
    auto out = s.callMethod(a[1], a[2], from_callargs(*args));
    if (!out) {
        return raise(s, effort_of(s, op::CALLM, a), std::move(out.error()));
    }
    put_callargs(s, a[0], *out);
    return ok(s, op::CALLM, a);
}

// --- external calls ----------------------------------------------------------------------

Continuation opCALLX(Callscope& s, Args a) {
    // Calls another logic through an extern value: checks the callee, encodes the arguments by
    // field name, builds a new action with narrowed access, runs it in the runtime and decodes the
    // outputs. This is a reference into the register, and ext, iface and callee hang on the same
    // value, so a[0], which may be the same register, must be written last.
    const RegisterPtr& target = s.reg(a[1]);
    if (target->Type()->kind() != Kind::Extern) {
        return raise(s, 0, s.machine.trace(not_a("extern", a[1])));
    }
    const auto& ext = static_cast<const MemoryExtern&>(*target);
    const auto& iface = static_cast<const datatypes::ExternInterface&>(*ext.Type());
    // The callee is picked by position in the interface's list, so this bound must hold before the
    // element is taken.
    if (a[2] >= iface.callables().size()) {
        return raise(s, 0, ExceptExternalLogicNotFound);
    }
    const datatypes::NamedCallable& callee = iface.callables()[a[2]];
    // A method body has no access record: it passes no more than "none" on.
    const int64_t level = s.access != nullptr ? std::max(s.access->Logic, callee.Access) : 2;
    const int64_t origin_level = s.access != nullptr ? s.access->Origin : 2;
    auto args = s.getAsCallargs(a[3]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    zorn::Document calldata;
    if (callee.Fields.Inputs) {
        const auto& table = callee.Fields.Inputs->fields();
        for (std::size_t i = 0; i < table.size(); ++i) {
            // An argument that is missing, or a missing table, is treated as null and then has to
            // pass the same encoding test as a supplied value.
            RegisterPtr v = Null::get();
            if (*args != nullptr) {
                if (auto f = (*args)->GetFld(static_cast<uint8_t>(i))) {
                    v = *f;
                }
            }
            Buffer bytes;
            // Three outcomes: the value encodes itself, a pointer is written as an unsigned
            // number, and anything else fails the call before an action is built.
            if (v->can(CapEncodable)) {
                bytes = v->Encode();
            } else if (const auto* p = dynamic_cast<const Pointer*>(v.get())) {
                // A value without an encoding of its own takes the generic one: a number.
                zorn::Zornizer z;
                z.ZornizeUint(p->value);
                bytes = z.Bytes();
            } else {
                return raise(s, 0,
                             s.machine.trace(new_exceptionf(
                                 kind::CallFailure, "error zornizing argument %v: %v",
                                 table[i]->Name, "value is not encodable")));
            }
            // The bytes are already encoded, so they go in raw under the field's name. Position
            // matters only for finding the argument; the callee receives a document keyed by name.
            calldata.SetRaw(table[i]->Name, zorn::Raw(std::move(bytes)));
        }
    }
    // The origin actor must be available at the level that will be passed on. This is checked
    // before the action is built, so a refusal costs nothing and starts no call.
    auto actor = s.machine.FindActor(level, ext.Origin());
    if (!actor) {
        return raise(s, 0, std::move(actor.error()));
    }
    const ActionPtr& outer = s.machine.action();
    if (!outer) {
        return raise(s, 0, ExceptMachineNoAction);
    }
    // The running logic becomes the caller of the new action. It is copied by value and used for
    // both the caller and the access entry.
    const Bytes32 self = s.machine.LogicActor()->Identifier();
    std::vector<ActionOption> options{SetAccessList(outer->AccessList()), SetCaller(self),
                                      SetAccess(self, level),
                                      SetAccess(ext.Origin(), origin_level)};
    auto action = NewAction(callee.Name, std::move(calldata), options, (*actor)->Identifier());
    if (!action) {
        return raise(
            s, 0, s.machine.trace(new_exception(kind::RuntimeFailure, action.error().message())));
    }
    CallResult result = s.machine.runtime().Call(ext.Identifier(), std::move(*action));
    // The target actor's storage goes back to the views it had.
    (void)s.machine.FindActor(1, ext.Origin());
    (void)s.machine.FindActor(0, ext.Origin());
    // Worked out before the outcome is examined, for the two failures below: the external call has
    // run, so both an error in it and undecodable outputs are charged. A successful call is priced
    // afresh after the write.
    const uint64_t cost = effort_of(s, op::CALLX, a);
    if (result.err) {
        return raise(s, cost,
                     s.machine.trace(new_exceptionf(kind::CallFailure, "error in external call: %v",
                                                    result.err->text())));
    }
    // A callee that declares no outputs yields an empty set, whatever the result holds. With
    // declared outputs a missing result is passed as null, and NewRegisterSet decides whether that
    // is acceptable.
    const TypeFieldsPtr& outs = callee.Fields.Outputs;
    auto decoded = outs ? NewRegisterSet(*outs, result.out ? &*result.out : nullptr)
                        : Result<RegisterSet>(RegisterSet{});
    if (!decoded) {
        return raise(s, cost,
                     s.machine.trace(new_exceptionf(
                         kind::CallFailure, "error decoding outputs of the external call: %v",
                         decoded.error().message())));
    }
    put_callargs(s, a[0], *decoded);
    return ok(s, op::CALLX, a);
}

// --- context and events ------------------------------------------------------------------

tl::expected<const Action*, Traced> running_action(Callscope& s) {
    if (!s.machine.action()) {
        return tl::unexpected(s.machine.trace(ExceptMachineNoAction));
    }
    return s.machine.action().get();
}

// Turns a register into an identifier through its id method, so types other than identifier work
// if they define that method. The bytes are copied out, and later register writes do not affect
// them.
tl::expected<Bytes32, Traced> read_id(Callscope& s, uint8_t r) {
    auto v = s.callMethodID(r);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    return static_cast<const MemoryIdentifier&>(**v).Value();
}

// The string counterpart of read_id: it goes through the str method and returns a copy.
tl::expected<std::string, Traced> read_str(Callscope& s, uint8_t r) {
    auto v = s.callMethodStr(r);
    if (!v) {
        return tl::unexpected(std::move(v.error()));
    }
    return static_cast<const MemoryString&>(**v).Value();
}

RegisterPtr make_id(const Bytes32& id) {
    return std::make_shared<MemoryIdentifier>(id);
}

Continuation opACNPARAM(Callscope& s, Args a) {
    auto name = read_str(s, a[1]);
    if (!name) {
        return raise(s, 0, std::move(name.error()));
    }
    auto act = running_action(s);
    if (!act) {
        return raise(s, 0, std::move(act.error()));
    }
    // A name the action does not carry raises an error instead of giving null. The value is
    // delivered as bytes, and the program has to decode it itself.
    auto it = (*act)->Parameters().find(*name);
    if (it == (*act)->Parameters().end()) {
        return raise(s, 0, ExceptParameterNotFound);
    }
    s.set(a[0], make_bytes(it->second));
    return ok(s, op::ACNPARAM, a);
}

Continuation opACRPARAM(Callscope& s, Args a) {
    auto id = read_id(s, a[1]);
    if (!id) {
        return raise(s, 0, std::move(id.error()));
    }
    // Level 2 asks for no storage access, as only a parameter is read. The actor is looked up
    // before the name is read, so an unknown actor is reported ahead of a bad name.
    auto actor = s.machine.FindActor(2, *id);
    if (!actor) {
        return raise(s, 0, std::move(actor.error()));
    }
    auto name = read_str(s, a[2]);
    if (!name) {
        return raise(s, 0, std::move(name.error()));
    }
    auto p = (*actor)->ParameterGet(*name);
    if (!p) {
        return raise(s, 0, ExceptParameterNotFound);
    }
    s.set(a[0], make_bytes(*p));
    return ok(s, op::ACRPARAM, a);
}

Continuation opACREXIST(Callscope& s, Args a) {
    auto id = read_id(s, a[1]);
    if (!id) {
        return raise(s, 0, std::move(id.error()));
    }
    // Tries the running logic first, then the runtime's machines, then its actors, and stops at
    // the first hit. An unknown identifier gives false and not an error, so a program can test
    // before it uses an id in ACRPARAM or XBIND, which fail on one they cannot find.
    const bool has = *id == s.machine.LogicActor()->Identifier() ||
                     s.machine.runtime().machine(*id) != nullptr ||
                     s.machine.runtime().actor(*id) != nullptr;
    s.set(a[0], make_bool(has));
    return ok(s, op::ACREXIST, a);
}

Continuation opLOGIC(Callscope& s, Args a) {
    s.set(a[0], make_id(s.machine.LogicActor()->Identifier()));
    return ok(s, op::LOGIC, a);
}

// The accessor is a template argument, so ORIGIN, CALLER and ACTIONID share one body and differ
// only in the field read and the opcode priced.
template <const Bytes32& (Action::*Field)() const>
Continuation action_id(Callscope& s, Args a, uint8_t code) {
    auto act = running_action(s);
    if (!act) {
        return raise(s, 0, std::move(act.error()));
    }
    s.set(a[0], make_id(((**act).*Field)()));
    return ok(s, code, a);
}

Continuation opORIGIN(Callscope& s, Args a) {
    return action_id<&Action::Origin>(s, a, op::ORIGIN);
}
Continuation opCALLER(Callscope& s, Args a) {
    return action_id<&Action::Caller>(s, a, op::CALLER);
}
Continuation opACTIONID(Callscope& s, Args a) {
    return action_id<&Action::Identifier>(s, a, op::ACTIONID);
}

// Makes an extern value from an interface definition (a[1]), a logic (a[2]) and an origin (a[3]).
// Both actors must be found now, at no access; CALLX and the foreign loads later work from the
// identifiers stored in it.
Continuation opXBIND(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    auto def = s.machine.lookupExternDef(*ptr);
    if (!def) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::ReferenceNotFound, "extern %#x not found: %v",
                                           *ptr, def.error().message())));
    }
    auto id = read_id(s, a[2]);
    if (!id) {
        return raise(s, 0, std::move(id.error()));
    }
    auto origin = read_id(s, a[3]);
    if (!origin) {
        return raise(s, 0, std::move(origin.error()));
    }
    auto logic = s.machine.FindActor(2, *id);
    if (!logic) {
        return raise(s, 0, std::move(logic.error()));
    }
    auto owner = s.machine.FindActor(2, *origin);
    if (!owner) {
        return raise(s, 0, std::move(owner.error()));
    }
    // The identifiers come from the actors that were found, not from the registers, and the
    // register is written only after every lookup has succeeded.
    s.set(a[0], std::make_shared<MemoryExtern>((*def)->Interface(), (*logic)->Identifier(),
                                               (*owner)->Identifier()));
    return ok(s, op::XBIND, a);
}

Continuation opTIMESTAMP(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().timestamp()));
    return ok(s, op::TIMESTAMP, a);
}

Continuation opEMIT(Callscope& s, Args a) {
    auto id = read_id(s, a[0]);
    if (!id) {
        return raise(s, 0, std::move(id.error()));
    }
    // The cast gives a shared owner of the message, so the event can outlive the register it came
    // from. Any value that is not a Message ends as null here and is refused.
    auto message = std::dynamic_pointer_cast<const Message>(s.reg(a[1]));
    if (!message) {
        return raise(s, 0, s.machine.trace(not_a("event", a[1])));
    }
    auto actor = s.machine.FindActor(2, *id);
    if (!actor) {
        return raise(s, 0, std::move(actor.error()));
    }
    // The event is recorded with both the logic that emits it and the actor named in a[0], which
    // must be known to the machine.
    s.machine.runtime().Emit(s.machine.LogicActor()->Identifier(), (*actor)->Identifier(),
                             std::move(message));
    return ok(s, op::EMIT, a);
}

// --- storage and asset -------------------------------------------------------------------

Untraced field_out_of_bounds(std::string_view what) {
    // Shared wording for a field index that the state table does not have; callers supply the name
    // of the table.
    return new_exceptionf(kind::AccessError, "%v: out of bounds", what);
}

// Write access through another logic's state is lowered to read.
int64_t foreign_level(const Callscope& s) {
    // Levels run from 0 (write) over 1 (read) to 2 (none). So 0 becomes 1, while 1 and 2 stay as
    // they are, and a scope without an access record gets 2.
    const int64_t l = s.access != nullptr ? s.access->Actors : 2;
    return l == 0 ? 1 : l;
}

// Takes the finished result of a read, so the loads share one ending: a failed read costs nothing
// and leaves a[0] alone. Since the argument is evaluated before the call, a[0] may also be one of
// the registers the read used.
Continuation load_into(Callscope& s, Args a, uint8_t code, tl::expected<RegisterPtr, Traced> v) {
    if (!v) {
        return raise(s, 0, std::move(v.error()));
    }
    s.set(a[0], std::move(*v));
    return ok(s, code, a);
}

Continuation opLLOAD(Callscope& s, Args a) {
    const StateDef* def = s.machine.lookupLogicStateDef();
    // Two different errors are possible: the logic has no such state at all, or the state exists
    // but the field index is past its end.
    if (def == nullptr || !def->fields) {
        return raise(s, 0, ExceptLogicStateNotDefined);
    }
    const auto* f = def->fields->at(a[1]);
    if (f == nullptr) {
        return raise(s, 0, s.machine.trace(field_out_of_bounds("logic state field")));
    }
    const Bytes32& l = s.machine.LogicActor()->Identifier();
    const int64_t level = s.access != nullptr ? s.access->Logic : 2;
    // The logic's identifier is passed twice because logic state belongs to the logic itself. In
    // opALOAD the two differ: the actor owns the storage and the logic defines its layout.
    return load_into(s, a, op::LLOAD, s.machine.ReadStorableField(a[1], f->Type, level, l, l));
}

Continuation opALOAD(Callscope& s, Args a) {
    const StateDef* def = s.machine.lookupActorStateDef();
    if (def == nullptr || !def->fields) {
        return raise(s, 0, ExceptActorStateNotDefined);
    }
    const auto* f = def->fields->at(a[2]);
    if (f == nullptr) {
        return raise(s, 0, s.machine.trace(field_out_of_bounds("actor state field")));
    }
    // The owner is read after the field check, so an index out of bounds is reported even when
    // a[1] holds no usable identifier.
    auto owner = read_id(s, a[1]);
    if (!owner) {
        return raise(s, 0, std::move(owner.error()));
    }
    // Actor state is read at the scope's origin level, for whichever actor a[1] names, whereas
    // opLLOAD uses the logic level.
    const int64_t level = s.access != nullptr ? s.access->Origin : 2;
    return load_into(s, a, op::ALOAD,
                     s.machine.ReadStorableField(a[2], f->Type, level, *owner,
                                                 s.machine.LogicActor()->Identifier()));
}

// The extern's state table of the kind, the field, its slot in that logic and its machine.
struct ForeignField {
    // Borrowed from the extern's interface, so it is valid only while that interface lives. The
    // loads use it before they write their destination.
    const datatypes::TypeField* field;
    uint8_t slot;
    // Borrowed from the runtime. The read has to go through the foreign logic's own machine, not
    // the one that is executing.
    Machine* machine;
    Bytes32 logic;
};

// Common groundwork for XLLOAD and XALOAD: checks the extern, finds the field in its interface,
// then locates the same field in the real logic. All failures are returned traced, and the two
// handlers raise them at no cost.
tl::expected<ForeignField, Traced> foreign_field(Callscope& s, uint8_t ext_reg, uint8_t fld,
                                                 StateKind kind) {
    const RegisterPtr& v = s.reg(ext_reg);
    if (v->Type()->kind() != Kind::Extern) {
        return tl::unexpected(s.machine.trace(not_a("extern", ext_reg)));
    }
    const auto& ext = static_cast<const MemoryExtern&>(*v);
    const auto& iface = static_cast<const datatypes::ExternInterface&>(*ext.Type());
    const TypeFieldsPtr& table =
        kind == StateKind::Logic ? iface.logic_state() : iface.actor_state();
    if (!table) {
        return tl::unexpected(s.machine.trace(
            kind == StateKind::Logic ? ExceptLogicStateNotDefined : ExceptActorStateNotDefined));
    }
    const auto* f = table->at(fld);
    if (f == nullptr) {
        return tl::unexpected(s.machine.trace(field_out_of_bounds("extern logic state field")));
    }
    const Bytes32 x = ext.Identifier();
    auto actor = s.machine.FindActor(2, x);
    if (!actor) {
        return tl::unexpected(std::move(actor.error()));
    }
    // The interface may number its fields differently from the logic, so the field is matched by
    // name. Field 0 of the interface could sit in slot 3 of the logic, and reading slot 0 there
    // would give another field.
    auto slot = s.machine.FindSlot(f->Name, kind, x);
    if (!slot) {
        return tl::unexpected(std::move(slot.error()));
    }
    // The actor can be known while the runtime has no machine for it; that counts as a logic that
    // was not found.
    Machine* m = s.machine.runtime().machine((*actor)->Identifier());
    if (m == nullptr) {
        return tl::unexpected(s.machine.trace(ExceptLogicNotFound));
    }
    return ForeignField{f, *slot, m, x};
}

Continuation opXLLOAD(Callscope& s, Args a) {
    auto f = foreign_field(s, a[1], a[2], StateKind::Logic);
    if (!f) {
        return raise(s, 0, std::move(f.error()));
    }
    // The foreign logic is both owner and layout here, at a level that is read at most.
    return load_into(s, a, op::XLLOAD,
                     f->machine->ReadStorableField(f->slot, f->field->Type, foreign_level(s),
                                                   f->logic, f->logic));
}

Continuation opXALOAD(Callscope& s, Args a) {
    auto f = foreign_field(s, a[1], a[3], StateKind::Actor);
    if (!f) {
        return raise(s, 0, std::move(f.error()));
    }
    // As in opALOAD, but the layout comes from the foreign logic while a[2] names the actor whose
    // storage is read.
    auto owner = read_id(s, a[2]);
    if (!owner) {
        return raise(s, 0, std::move(owner.error()));
    }
    return load_into(
        s, a, op::XALOAD,
        f->machine->ReadStorableField(f->slot, f->field->Type, foreign_level(s), *owner, f->logic));
}

Continuation opDISPER(Callscope& s, Args a) {
    // The two operands must agree in type before either capability is tested. The first is the
    // storage side that receives the data, the second the memory value that spreads itself into
    // it.
    auto pair = s.getSymmetricValues(a[0], a[1]);
    if (!pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    if (!pair->first->can(CapStorable)) {
        return raise(s, 0, s.machine.trace(not_implemented("storable", a[0])));
    }
    if (!pair->second->can(CapDispersable)) {
        return raise(s, 0, s.machine.trace(not_implemented("dispersable", a[1])));
    }
    // An Exception converts to true when it holds an error, so this branch is the failure path.
    // The same pattern serves for the other mutating register calls below.
    if (Exception e = pair->second->Disperse(*pair->first)) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(pair->first));
    return ok(s, op::DISPER, a);
}

Continuation opGATHER(Callscope& s, Args a) {
    const RegisterPtr& src = s.reg(a[1]);
    if (!src->can(CapGatherable)) {
        // A memory primitive gathers as its copy (a `?` kept in a variable compiles to this).
        if (!src->can(CapsPrimitive)) {
            return raise(s, 0, s.machine.trace(not_implemented("gatherable", a[1])));
        }
        s.set(a[0], src->Copy());
        return ok(s, op::GATHER, a);
    }
    // Values that can gather bring their content from storage into memory; the result replaces
    // a[0], and the source register keeps its storage value unless both are the same register.
    auto v = src->Gather();
    if (!v) {
        return raise(s, 0, v.error());
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::GATHER, a);
}

Continuation opSWEEP(Callscope& s, Args a) {
    // An own reference is taken, not one into the register, so the value can be moved back into
    // a[0] after the change.
    RegisterPtr v = s.reg(a[0]);
    if (!v->can(CapStorable)) {
        return raise(s, 0, s.machine.trace(not_implemented("storable", a[0])));
    }
    if (Exception e = v->Sweep()) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(v));
    return ok(s, op::SWEEP, a);
}

// DUMP and STORE both release a storage value, and only STORE writes it first. The flag is also
// passed to ReleaseStorable, so the machine knows which of the two happened.
Continuation release(Callscope& s, Args a, uint8_t code, bool write) {
    const RegisterPtr& v = s.reg(a[0]);
    if (!v->can(CapStorable)) {
        return raise(s, 0, s.machine.trace(not_implemented("storable", a[0])));
    }
    if (write) {
        // The value must be stored before its storage is released. If storing fails, the release
        // is not reached.
        if (Exception e = v->Store()) {
            return raise(s, 0, e);
        }
    }
    if (auto t = s.machine.ReleaseStorable(*v, write)) {
        return raise(s, 0, std::move(*t));
    }
    return ok(s, code, a);
}

Continuation opDUMP(Callscope& s, Args a) {
    return release(s, a, op::DUMP, false);
}

Continuation opSTORE(Callscope& s, Args a) {
    return release(s, a, op::STORE, true);
}

Continuation opASSET(Callscope& s, Args a) {
    // The code kind is tested before the definition is looked up, so other kinds of logic get the
    // access error and not the not-found one.
    if (s.machine.code()->Kind() != static_cast<uint8_t>(ArtifactKind::Asset)) {
        return raise(s, 0, ExceptAssetsNotAccessible);
    }
    const AssetDef* def = s.machine.lookupAssetDef();
    if (def == nullptr) {
        return raise(
            s, 0,
            s.machine.trace(new_exception(kind::ReferenceNotFound, "asset definition not found")));
    }
    s.set(a[0], std::make_shared<MemoryAsset>(def->AssetID));
    return ok(s, op::ASSET, a);
}

// --- registers and value shaping ---------------------------------------------------------

Continuation opLDPTR0(Callscope& s, Args a) {
    direct::put_pointer<Pointer>(s, a[0], 0);
    return ok(s, op::LDPTR0, a);
}

// Serves LDPTR1 to LDPTR8. The operands are the destination register followed by the bytes of the
// pointer value.
Continuation opLDPTRX(Callscope& s, Args a) {
    auto ptr = ptrdecode(a.subspan(1));
    if (!ptr) {
        return raise(s, 0,
                     s.machine.trace(
                         new_exception(kind::ArithmeticOverflow, "pointer value exceeds 8 bytes")));
    }
    direct::put_pointer<Pointer>(s, a[0], *ptr);
    // A handler is not told its opcode, so the code is worked out from the operand length. With
    // three value bytes a.size() is 4, and LDPTR0 - 1 + 4 is LDPTR0 + 3, the code for three bytes.
    const uint8_t as = static_cast<uint8_t>(op::LDPTR0 - 1 + a.size());
    return Continuation::ok(InstructionEffort(as));
}

// The four meter handlers report limits (EFFCAP, VOLCAP) and what is left (EFFAVL, VOLAVL). Each
// reads the meter before it returns its own price, so EFFAVL does not reflect the cost of the
// instruction itself.
Continuation opEFFCAP(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().meter().limits().Effort()));
    return ok(s, op::EFFCAP, a);
}

Continuation opEFFAVL(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().meter().EffortAvailable()));
    return ok(s, op::EFFAVL, a);
}

Continuation opVOLCAP(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().meter().limits().Volume()));
    return ok(s, op::VOLCAP, a);
}

Continuation opVOLAVL(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().meter().VolumeAvailable()));
    return ok(s, op::VOLAVL, a);
}

Continuation opISNULL(Callscope& s, Args a) {
    s.set(a[0], make_bool(IsNull(s.reg(a[1]).get())));
    return ok(s, op::ISNULL, a);
}

Continuation opZERO(Callscope& s, Args a) {
    // The new value takes its type from what a[0] holds now, so no type operand is needed. A type
    // without a memory zero leaves the register as it was.
    auto z = NewMemoryRegister(s.reg(a[0])->Type());
    if (!z) {
        return raise(s, 0,
                     s.machine.trace(new_exceptionf(kind::TypeError, "%v has no zero value",
                                                    s.reg(a[0])->Type()->String())));
    }
    s.set(a[0], std::move(*z));
    return ok(s, op::ZERO, a);
}

Continuation opCLEAR(Callscope& s, Args a) {
    // Empties the register slot itself, where ZERO would leave a zero value of the old type.
    s.memory.unset(a[0]);
    return ok(s, op::CLEAR, a);
}

Continuation opSAME(Callscope& s, Args a) {
    const auto& x = s.reg(a[1])->Type();
    const auto& y = s.reg(a[2])->Type();
    // Address equality settles the shared descriptors quickly; two separate descriptors are then
    // compared by structure. The bool is finished before the write, so a[0] may be one of the
    // operands.
    s.set(a[0], make_bool(x == y || x->Equals(*y)));
    return ok(s, op::SAME, a);
}

Continuation opCOPY(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    // Some values must not be duplicated in memory; the capability test refuses them before Copy
    // is reached.
    if (!v->can(CapMemorable)) {
        return raise(s, 0, s.machine.trace(not_implemented("memorable", a[1])));
    }
    s.set(a[0], v->Copy());
    return ok(s, op::COPY, a);
}

Continuation opSWAP(Callscope& s, Args a) {
    // Both values are held locally first. Writing a[0] straight from a[1] would lose the old a[0]
    // before it could be moved. Swapping a register with itself leaves it unchanged.
    RegisterPtr x = s.reg(a[0]);
    RegisterPtr y = s.reg(a[1]);
    s.set(a[0], std::move(y));
    s.set(a[1], std::move(x));
    return ok(s, op::SWAP, a);
}

Continuation opTYPE(Callscope& s, Args a) {
    s.set(a[0], make_string(s.reg(a[1])->Type()->String()));
    return ok(s, op::TYPE, a);
}

// Resolves a register to a type through the artifact's typedefs. FORM, MAKE, VMAKE and EVMAKE rely
// on it, so a bad pointer and an unknown typedef read the same in all of them.
tl::expected<DatatypePtr, Traced> typedef_at(Callscope& s, uint8_t r) {
    auto ptr = s.getAsPointer(r);
    if (!ptr) {
        return tl::unexpected(std::move(ptr.error()));
    }
    auto t = s.machine.lookupTypedef(*ptr);
    if (!t) {
        return tl::unexpected(s.machine.trace(new_exceptionf(
            kind::ReferenceNotFound, "typedef %#x not found: %v", *ptr, t.error().message())));
    }
    return *t;
}

// FORM and PFORM differ only in where the type comes from; this is the rest. The source must be a
// bytes value, which is decoded into the type, and bytes that do not fit give a TypeError.
Continuation form_from(Callscope& s, Args a, uint8_t code, const DatatypePtr& type) {
    const RegisterPtr& src = s.reg(a[2]);
    if (primitive_of(*src) != Primitive::Bytes) {
        return raise(s, 0, s.machine.trace(not_a("bytes", a[2])));
    }
    auto v = NewMemoryRegister(type, static_cast<const MemoryBytes&>(*src).Value());
    if (!v) {
        return raise(s, 0,
                     s.machine.trace(new_exceptionf(
                         kind::TypeError, "register value not created: %v", v.error().message())));
    }
    s.set(a[0], std::move(*v));
    return ok(s, code, a);
}

Continuation opFORM(Callscope& s, Args a) {
    auto t = typedef_at(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    return form_from(s, a, op::FORM, *t);
}

// Accepts 1 to 7, so 0 and 8 are both refused. The check must come before the cast, which would
// turn any byte into a Primitive without complaint.
tl::expected<DatatypePtr, Traced> declarable(Callscope& s, uint8_t prim) {
    if (prim == 0 || prim > 7) {
        return tl::unexpected(s.machine.trace(
            new_exceptionf(kind::TypeError, "non-declarable primitive type: %#x", prim)));
    }
    return primitive_type(static_cast<Primitive>(prim));
}

Continuation opPFORM(Callscope& s, Args a) {
    auto t = declarable(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    return form_from(s, a, op::PFORM, *t);
}

// The zero value for MAKE and PMAKE. Unlike opZERO, it takes the type from the caller and not from
// the destination.
Continuation make_zero(Callscope& s, Args a, uint8_t code, const DatatypePtr& type) {
    auto v = NewMemoryRegister(type);
    if (!v) {
        return raise(s, 0,
                     s.machine.trace(
                         new_exceptionf(kind::TypeError, "%v has no zero value", type->String())));
    }
    s.set(a[0], std::move(*v));
    return ok(s, code, a);
}

Continuation opMAKE(Callscope& s, Args a) {
    auto t = typedef_at(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    return make_zero(s, a, op::MAKE, *t);
}

Continuation opPMAKE(Callscope& s, Args a) {
    auto t = declarable(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    return make_zero(s, a, op::PMAKE, *t);
}

Continuation opLMAKE(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    auto lit = s.machine.lookupLiteral(*ptr);
    if (!lit) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::ReferenceNotFound, "literal %#x not found: %v",
                                           *ptr, lit.error().message())));
    }
    // The literal builds a register from its definition at each execution, and a failure to do so
    // is reported as a ValueError with the literal's own message.
    auto v = (*lit)->IntoRegister();
    if (!v) {
        return raise(s, 0, s.machine.trace(new_exception(kind::ValueError, v.error().message())));
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::LMAKE, a);
}

Continuation opVMAKE(Callscope& s, Args a) {
    // The number itself is needed for the error text below; typedef_at then resolves the same
    // register and returns only the type.
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    auto t = typedef_at(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    if ((*t)->kind() != Kind::Varray) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::TypeError, "typedef %#x is not a varray", *ptr)));
    }
    const RegisterPtr& len = s.reg(a[2]);
    if (primitive_of(*len) != Primitive::U64) {
        return raise(s, 0, s.machine.trace(not_a("u64", a[2])));
    }
    const uint64_t n = static_cast<const MemoryU64&>(*len).Value();
    // The test has to precede the vector. A length of 1048576 is accepted and 1048577 is refused
    // before any memory is taken for it.
    if (n > kMaxVarrayLength) {
        return raise(s, 0,
                     s.machine.trace(new_exceptionf(kind::ValueError, "varray length %v exceeds %v",
                                                    n, kMaxVarrayLength)));
    }
    const auto& elem = static_cast<const datatypes::VarrayType&>(**t).elem();
    // The vector holds n empty pointers, which NewMemoryVarrayFromValues receives together with
    // the element type. Its failure is reported as a ValueError.
    auto v = NewMemoryVarrayFromValues(elem, std::vector<RegisterPtr>(n));
    if (!v) {
        return raise(s, 0, s.machine.trace(new_exception(kind::ValueError, v.error().message())));
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::VMAKE, a);
}

Continuation opEVMAKE(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    auto t = typedef_at(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    // This check is what makes the static cast to EventType further down valid.
    if ((*t)->kind() != Kind::Event) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::TypeError, "typedef %#x is not an event", *ptr)));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    std::unordered_map<uint8_t, RegisterPtr> values;
    RegisterSet set = from_callargs(*args);
    // The counter is wider than a byte on purpose: a uint8_t would wrap from 255 to 0 and the loop
    // would not end.
    for (unsigned slot = 0; slot < 256; ++slot) {
        if (const RegisterPtr& v = set.get(static_cast<uint8_t>(slot))) {
            // Event values have to be hashable. Arguments set from empty registers are nulls by
            // now and go through the same test.
            if (!v->can(CapHashable)) {
                return raise(s, 0, s.machine.trace(not_implemented("hashable", slot)));
            }
            values.emplace(static_cast<uint8_t>(slot), v);
        }
    }
    auto event = std::static_pointer_cast<const datatypes::EventType>(*t);
    auto m = newEventMessage(event, values);
    if (!m) {
        return raise(s, 0,
                     s.machine.trace(new_exception(kind::ValueError, "invalid values for event")));
    }
    s.set(a[0], std::move(*m));
    return ok(s, op::EVMAKE, a);
}

Continuation opSIZE(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapSizeable)) {
        return raise(s, 0, s.machine.trace(not_implemented("sizeable", a[1])));
    }
    s.set(a[0], make_u64(v->Size()));
    return ok(s, op::SIZE, a);
}

// GROW and SHRINK share this body, with the member function to run given as a template argument.
// The value is changed in place and then put back in its register.
template <Exception (Register::*Change)()>
Continuation stretch(Callscope& s, Args a, uint8_t code) {
    RegisterPtr v = s.reg(a[0]);
    if (!v->can(CapStretchable)) {
        return raise(s, 0, s.machine.trace(not_implemented("stretchable", a[0])));
    }
    if (Exception e = ((*v).*Change)()) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(v));
    return ok(s, code, a);
}

Continuation opGROW(Callscope& s, Args a) {
    return stretch<&Register::Grow>(s, a, op::GROW);
}

Continuation opSHRINK(Callscope& s, Args a) {
    return stretch<&Register::Shrink>(s, a, op::SHRINK);
}

Continuation opSLICE(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapSliceable)) {
        return raise(s, 0, s.machine.trace(not_implemented("sliceable", a[1])));
    }
    // Both bounds must be u64 values, checked start first. Whether they lie in order and within
    // the length is left to Slice, whose error is raised as it is.
    const RegisterPtr& start = s.reg(a[2]);
    if (primitive_of(*start) != Primitive::U64) {
        return raise(s, 0, s.machine.trace(not_a("u64", a[2])));
    }
    const RegisterPtr& stop = s.reg(a[3]);
    if (primitive_of(*stop) != Primitive::U64) {
        return raise(s, 0, s.machine.trace(not_a("u64", a[3])));
    }
    auto r = v->Slice(static_cast<const MemoryU64&>(*start).Value(),
                      static_cast<const MemoryU64&>(*stop).Value());
    if (!r) {
        return raise(s, 0, r.error());
    }
    s.set(a[0], std::move(*r));
    return ok(s, op::SLICE, a);
}

Continuation opAPPEND(Callscope& s, Args a) {
    RegisterPtr seq = s.reg(a[0]);
    if (!seq->can(CapAppendable)) {
        return raise(s, 0, s.machine.trace(not_implemented("appendable", a[0])));
    }
    // Append changes the sequence in place, so other holders of the same value see the new element
    // too; no copy is made here.
    if (Exception e = seq->Append(s.reg(a[1]))) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(seq));
    return ok(s, op::APPEND, a);
}

Continuation opMERGE(Callscope& s, Args a) {
    // The operands must agree in type, and then only the first is tested for the capability. The
    // merged value goes to a[0], separate from the operands.
    auto pair = s.getSymmetricValues(a[1], a[2]);
    if (!pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    if (!pair->first->can(CapMergeable)) {
        return raise(s, 0, s.machine.trace(not_implemented("mergeable", a[1])));
    }
    auto r = pair->first->Merge(*pair->second);
    if (!r) {
        return raise(s, 0, r.error());
    }
    s.set(a[0], std::move(*r));
    return ok(s, op::MERGE, a);
}

Continuation opENCODE(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapEncodable)) {
        return raise(s, 0, s.machine.trace(not_implemented("encodable", a[1])));
    }
    Buffer bytes = v->Encode();
    s.set(a[0], make_bytes(bytes));
    return ok(s, op::ENCODE, a);
}

Continuation opHASHED(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapHashable)) {
        return raise(s, 0, s.machine.trace(not_implemented("hashable", a[1])));
    }
    // The hash is delivered as an identifier value and not as bytes, unlike the result of ENCODE.
    s.set(a[0], std::make_shared<MemoryIdentifier>(v->Hash()));
    return ok(s, op::HASHED, a);
}

// --- method protocol and element access --------------------------------------------------

Continuation store(Callscope& s, Args a, uint8_t code, tl::expected<RegisterPtr, Traced> r) {
    if (!r) {
        return raise(s, 0, std::move(r.error()));
    }
    s.set(a[0], std::move(*r));
    return ok(s, code, a);
}

// LT, GT and EQ: numbers directly, other values through their method of the code.
// The method call, out of the way of the quick path's frame.
[[gnu::noinline]] Continuation compare_call(Callscope& s, Args a, uint8_t code, uint8_t method) {
    return store(s, a, code, s.callMethodCompare(method, a[1], a[2]));
}

[[gnu::noinline]] Continuation compare_rest(Callscope& s, Args a, uint8_t code, uint8_t method) {
    // Handles the remaining number pairs, such as two i64 or two u256 values. A false from the
    // direct path means nothing was decided, and the method call gives the result or the error.
    if (direct::compare_into<Numbers>(s, a[0], a[1], a[2], method)) {
        return ok(s, code, a);
    }
    return compare_call(s, a, code, method);
}

Continuation compare(Callscope& s, Args a, uint8_t code, uint8_t method) {
    const Register& x = *s.reg(a[1]);
    const Register& y = *s.reg(a[2]);
    // Two exact u64 values take the shortest route. If even that declines, the wider number path
    // is skipped, since it would meet the same pair, and the method is called at once.
    if (is_exactly<MemoryU64>(x) && is_exactly<MemoryU64>(y)) [[likely]] {
        if (direct::u64_compare_into<Numbers>(s, a[0], x, y, method)) [[likely]] {
            return ok(s, code, a);
        }
        return compare_call(s, a, code, method);
    }
    return compare_rest(s, a, code, method);
}

Continuation opBUILD(Callscope& s, Args a) {
    auto args = s.getAsCallargs(a[1]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    // Runs method 0 on the value in a[0] with the given arguments. The outputs are dropped and the
    // register is not rewritten here, so any effect has to come from the method call itself.
    if (auto out = s.callMethod(a[0], 0, from_callargs(*args)); !out) {
        return raise(s, 0, std::move(out.error()));
    }
    return ok(s, op::BUILD, a);
}

// The numbers passed to the protocol calls are method codes: 1 here, 2 for EVENT, 3 for JOIN, and
// 4 to 6 for the comparisons.
Continuation opEXCEPT(Callscope& s, Args a) {
    return store(s, a, op::EXCEPT, s.callMethodProtocol(a[1], 1, {}));
}
Continuation opEVENT(Callscope& s, Args a) {
    return store(s, a, op::EVENT, s.callMethodProtocol(a[1], 2, {}));
}
Continuation opJOIN(Callscope& s, Args a) {
    auto pair = s.getSymmetricValues(a[1], a[2]);
    if (!pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    RegisterSet in;
    // The receiver is the first operand and the second travels as input slot 0. Joining a[1] and
    // a[2] therefore calls the join method of a[1] with a[2] as its one argument.
    in.set(0, pair->second);
    return store(s, a, op::JOIN, s.callMethodProtocol(a[1], 3, std::move(in)));
}
Continuation opLT(Callscope& s, Args a) {
    return compare(s, a, op::LT, 4);
}
Continuation opGT(Callscope& s, Args a) {
    return compare(s, a, op::GT, 5);
}
Continuation opEQ(Callscope& s, Args a) {
    return compare(s, a, op::EQ, 6);
}
Continuation opBOOL(Callscope& s, Args a) {
    return store(s, a, op::BOOL, s.callMethodBool(a[1]));
}
Continuation opSTR(Callscope& s, Args a) {
    return store(s, a, op::STR, s.callMethodStr(a[1]));
}
Continuation opID(Callscope& s, Args a) {
    return store(s, a, op::ID, s.callMethodID(a[1]));
}
Continuation opLEN(Callscope& s, Args a) {
    return store(s, a, op::LEN, s.callMethodLen(a[1]));
}

Continuation opGETSELF(Callscope& s, Args a) {
    // Only a scope that was given a selfio, the link to the value a method runs on, can read or
    // replace that value. Elsewhere both self instructions fail at no cost.
    if (s.selfio == nullptr) {
        return raise(s, 0, ExceptCannotAccessSelf);
    }
    s.set(a[0], s.selfio->source);
    return ok(s, op::GETSELF, a);
}

Continuation opSETSELF(Callscope& s, Args a) {
    if (s.selfio == nullptr) {
        return raise(s, 0, ExceptCannotAccessSelf);
    }
    // The update may be refused, and then the error is raised while the register operand stays as
    // it is.
    if (Exception e = s.selfio->Update(s.reg(a[0]))) {
        return raise(s, 0, e);
    }
    return ok(s, op::SETSELF, a);
}

// The container must have the capability; the index must be a u64.
tl::expected<uint64_t, Traced> indexed(Callscope& s, uint8_t seq, uint8_t idx) {
    if (!s.reg(seq)->can(CapIndexable)) {
        return tl::unexpected(s.machine.trace(not_implemented("indexable", seq)));
    }
    const RegisterPtr& i = s.reg(idx);
    if (primitive_of(*i) != Primitive::U64) {
        return tl::unexpected(s.machine.trace(not_a("u64", idx)));
    }
    return static_cast<const MemoryU64&>(*i).Value();
}

Continuation opGETIDX(Callscope& s, Args a) {
    auto i = indexed(s, a[1], a[2]);
    if (!i) {
        return raise(s, 0, std::move(i.error()));
    }
    // An index outside the container comes back as the container's own error, and a[0] is then
    // left untouched.
    auto v = s.reg(a[1])->GetIdx(*i);
    if (!v) {
        return raise(s, 0, v.error());
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::GETIDX, a);
}

Continuation opSETIDX(Callscope& s, Args a) {
    auto i = indexed(s, a[0], a[1]);
    if (!i) {
        return raise(s, 0, std::move(i.error()));
    }
    // Holding the container by an own pointer lets it be moved back into a[0] after the change.
    // SETFLD, SETKEY and DELKEY follow the same pattern.
    RegisterPtr seq = s.reg(a[0]);
    if (Exception e = seq->SetIdx(*i, s.reg(a[2]))) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(seq));
    return ok(s, op::SETIDX, a);
}

Continuation opGETFLD(Callscope& s, Args a) {
    const RegisterPtr& obj = s.reg(a[1]);
    if (!obj->can(CapFieldable)) {
        return raise(s, 0, s.machine.trace(not_implemented("fieldable", a[1])));
    }
    // The field number is an immediate byte of the instruction, not a register, which is why it is
    // used without a type check.
    auto v = obj->GetFld(a[2]);
    if (!v) {
        return raise(s, 0, v.error());
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::GETFLD, a);
}

Continuation opSETFLD(Callscope& s, Args a) {
    RegisterPtr obj = s.reg(a[0]);
    if (!obj->can(CapFieldable)) {
        return raise(s, 0, s.machine.trace(not_implemented("fieldable", a[0])));
    }
    if (Exception e = obj->SetFld(a[1], s.reg(a[2]))) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(obj));
    return ok(s, op::SETFLD, a);
}

// The map must be keyable, then the key hashable.
std::optional<Traced> keyed(Callscope& s, uint8_t map, uint8_t key) {
    if (!s.reg(map)->can(CapKeyable)) {
        return s.machine.trace(not_implemented("keyable", map));
    }
    if (!s.reg(key)->can(CapHashable)) {
        return s.machine.trace(not_implemented("hashable", key));
    }
    return std::nullopt;
}

Continuation opHASKEY(Callscope& s, Args a) {
    if (auto t = keyed(s, a[1], a[2])) {
        return raise(s, 0, std::move(*t));
    }
    // Three outcomes are kept apart: true, false and an error from the lookup. Only the first two
    // reach the destination.
    auto has = s.reg(a[1])->HasKey(*s.reg(a[2]));
    if (!has) {
        return raise(s, 0, has.error());
    }
    s.set(a[0], make_bool(*has));
    return ok(s, op::HASKEY, a);
}

Continuation opGENKEY(Callscope& s, Args a) {
    if (auto t = keyed(s, a[1], a[2])) {
        return raise(s, 0, std::move(*t));
    }
    // Takes the key as a shared pointer where HASKEY and GETKEY pass a plain reference, so GenKey
    // is able to hold on to the key.
    auto v = s.reg(a[1])->GenKey(s.reg(a[2]));
    if (!v) {
        return raise(s, 0, v.error());
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::GENKEY, a);
}

Continuation opGETKEY(Callscope& s, Args a) {
    if (auto t = keyed(s, a[1], a[2])) {
        return raise(s, 0, std::move(*t));
    }
    auto v = s.reg(a[1])->GetKey(*s.reg(a[2]));
    if (!v) {
        return raise(s, 0, v.error());
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::GETKEY, a);
}

Continuation opSETKEY(Callscope& s, Args a) {
    if (auto t = keyed(s, a[0], a[1])) {
        return raise(s, 0, std::move(*t));
    }
    RegisterPtr map = s.reg(a[0]);
    // The key is a[1] and the value a[2]. Whether the value suits the map is decided in SetKey, as
    // keyed looks only at the map and the key.
    if (Exception e = map->SetKey(s.reg(a[1]), s.reg(a[2]))) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(map));
    return ok(s, op::SETKEY, a);
}

Continuation opDELKEY(Callscope& s, Args a) {
    if (auto t = keyed(s, a[0], a[1])) {
        return raise(s, 0, std::move(*t));
    }
    RegisterPtr map = s.reg(a[0]);
    if (Exception e = map->DelKey(*s.reg(a[1]))) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(map));
    return ok(s, op::DELKEY, a);
}

// --- logic, bitwise and arithmetic -------------------------------------------------------

template <bool And> Continuation logic(Callscope& s, Args a, uint8_t code) {
    // The pair is needed only as a type check and is dropped at once; the values are read again
    // through as_bool.
    if (auto pair = s.getSymmetricValues(a[1], a[2]); !pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    auto x = as_bool(s, a[1]);
    if (!x) {
        return raise(s, 0, std::move(x.error()));
    }
    // There is no short circuit: the second operand is read even when the first already decides.
    // AND with a false first operand still fails if the second one's bool method fails.
    auto y = as_bool(s, a[2]);
    if (!y) {
        return raise(s, 0, std::move(y.error()));
    }
    s.set(a[0], make_bool(And ? (*x && *y) : (*x || *y)));
    return ok(s, code, a);
}

Continuation opAND(Callscope& s, Args a) {
    return logic<true>(s, a, op::AND);
}

Continuation opOR(Callscope& s, Args a) {
    return logic<false>(s, a, op::OR);
}

Continuation opNOT(Callscope& s, Args a) {
    // One operand, so no symmetry check; any type with a bool method is accepted.
    auto x = as_bool(s, a[1]);
    if (!x) {
        return raise(s, 0, std::move(x.error()));
    }
    s.set(a[0], make_bool(!*x));
    return ok(s, op::NOT, a);
}

Untraced cannot_perform(std::string_view word, const Register& v) {
    return new_exceptionf(kind::ValueError, "cannot perform %v with %v registers", word,
                          v.Type()->String());
}

// Runs `f` on the integer class of the value's type: u64, i64 or u256.
template <class F>
auto on_integer(const Register& v, F&& f) -> decltype(f(std::declval<const MemoryU64&>())) {
    // An empty result means the type is not an integer, which is different from a filled result
    // that holds an error. A value that is no primitive at all is mapped to Null and so lands in
    // the default case.
    switch (primitive_of(v).value_or(Primitive::Null)) {
    case Primitive::U64:
        return f(static_cast<const MemoryU64&>(v));
    case Primitive::I64:
        return f(static_cast<const MemoryI64&>(v));
    case Primitive::U256:
        return f(static_cast<const MemoryU256&>(v));
    default:
        return std::nullopt;
    }
}

// A two-operand integer operation: the operands' symmetry, then the type, then the operation,
// whose own failure is charged in full.
template <class Op>
[[gnu::noinline]] Continuation binary_rest(Callscope& s, Args a, uint8_t code,
                                           std::string_view word, Op&& f,
                                           std::optional<direct::Arith> fast) {
    // Tries the direct path for all number classes, for operations that have one. A false result
    // is not yet a failure: the full path below repeats the operation and produces the proper
    // error.
    if (fast) {
        const Register& x = *s.reg(a[1]);
        const Register& y = *s.reg(a[2]);
        if (direct::arith_into<Numbers>(s, a[0], x, y, *fast)) {
            return ok(s, code, a);
        }
    }
    auto pair = s.getSymmetricValues(a[1], a[2]);
    if (!pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    const Register& x = *pair->first;
    const Register& y = *pair->second;
    auto r = on_integer(x, [&](const auto& lhs) -> std::optional<ValueResult> {
        using T = std::decay_t<decltype(lhs)>;
        // The cast of the second operand is unchecked and leans on getSymmetricValues having
        // matched the types. Dropping that call would let an i64 be read as a u64.
        return f(lhs, static_cast<const T&>(y));
    });
    if (!r) {
        // Free of charge, because the type was wrong and nothing was computed.
        return raise(s, 0, s.machine.trace(cannot_perform(word, x)));
    }
    // The integer was right but the operation failed, so the full effort is due. The destination
    // is unwritten at this point, and pricing still sees the operands.
    if (!*r) {
        return raise(s, effort_of(s, code, a), r->error());
    }
    s.set(a[0], std::move(**r));
    return ok(s, code, a);
}

template <class Op>
Continuation binary(Callscope& s, Args a, uint8_t code, std::string_view word, Op&& f,
                    std::optional<direct::Arith> fast = std::nullopt) {
    // The u64 attempt is kept small and inline, with everything else in a separate function.
    // Without a fast code the test ends at once and the full path runs.
    if (fast && direct::u64_into<Numbers>(s, a[0], *s.reg(a[1]), *s.reg(a[2]), *fast)) [[likely]] {
        return ok(s, code, a);
    }
    return binary_rest(s, a, code, word, std::forward<Op>(f), fast);
}

template <class Op>
[[gnu::noinline]] Continuation unary_rest(Callscope& s, Args a, uint8_t code, std::string_view word,
                                          uint8_t dst, uint8_t src, Op&& f,
                                          std::optional<direct::Arith> fast) {
    // The direct interface takes two operands, so the single source is passed twice.
    if (fast && direct::arith_into<Numbers>(s, dst, *s.reg(src), *s.reg(src), *fast)) {
        return ok(s, code, a);
    }
    const RegisterPtr& v = s.reg(src);
    auto r = on_integer(*v, [&](const auto& x) -> std::optional<ValueResult> { return f(x); });
    if (!r) {
        return raise(s, 0, s.machine.trace(cannot_perform(word, *v)));
    }
    if (!*r) {
        return raise(s, effort_of(s, code, a), r->error());
    }
    // Written through dst, which for INCR and DECR is the source itself, while BNOT has separate
    // registers.
    s.set(dst, std::move(**r));
    return ok(s, code, a);
}

template <class Op>
Continuation unary(Callscope& s, Args a, uint8_t code, std::string_view word, uint8_t dst,
                   uint8_t src, Op&& f, std::optional<direct::Arith> fast = std::nullopt) {
    // Same split as in binary: the u64 case first, then unary_rest for other integers and for
    // errors.
    if (fast && direct::u64_into<Numbers>(s, dst, *s.reg(src), *s.reg(src), *fast)) [[likely]] {
        return ok(s, code, a);
    }
    return unary_rest(s, a, code, word, dst, src, std::forward<Op>(f), fast);
}

Continuation opBXOR(Callscope& s, Args a) {
    // The bitwise operations pass no fast code, so they go through the type check and on_integer
    // every time. Their results are wrapped to give the lambda the result type the shared path
    // expects.
    return binary(s, a, op::BXOR, "bxor",
                  [](const auto& x, const auto& y) { return ValueResult(x.Bxor(y)); });
}
Continuation opBAND(Callscope& s, Args a) {
    return binary(s, a, op::BAND, "band",
                  [](const auto& x, const auto& y) { return ValueResult(x.Band(y)); });
}
Continuation opBOR(Callscope& s, Args a) {
    return binary(s, a, op::BOR, "bor",
                  [](const auto& x, const auto& y) { return ValueResult(x.Bor(y)); });
}
Continuation opBNOT(Callscope& s, Args a) {
    return unary(s, a, op::BNOT, "bnot", a[0], a[1],
                 [](const auto& x) { return ValueResult(x.Bnot()); });
}
Continuation opINCR(Callscope& s, Args a) {
    // Source and destination are both a[0], so the value is replaced by a new one; if the
    // increment fails, the old value stays in the register.
    return unary(
        s, a, op::INCR, "increment", a[0], a[0], [](const auto& x) { return x.Incr(); },
        direct::Arith::Incr);
}
Continuation opDECR(Callscope& s, Args a) {
    return unary(
        s, a, op::DECR, "decrement", a[0], a[0], [](const auto& x) { return x.Decr(); },
        direct::Arith::Decr);
}
Continuation opADD(Callscope& s, Args a) {
    // The lambda returns Add's own result, error included, and the fast code must name the same
    // operation. The two have to stay in step, or u64 operands would compute something different
    // from the general path.
    return binary(
        s, a, op::ADD, "add", [](const auto& x, const auto& y) { return x.Add(y); },
        direct::Arith::Add);
}
Continuation opSUB(Callscope& s, Args a) {
    return binary(
        s, a, op::SUB, "sub", [](const auto& x, const auto& y) { return x.Sub(y); },
        direct::Arith::Sub);
}
Continuation opMUL(Callscope& s, Args a) {
    return binary(
        s, a, op::MUL, "mul", [](const auto& x, const auto& y) { return x.Mul(y); },
        direct::Arith::Mul);
}
Continuation opDIV(Callscope& s, Args a) {
    return binary(
        s, a, op::DIV, "div", [](const auto& x, const auto& y) { return x.Div(y); },
        direct::Arith::Div);
}
Continuation opMOD(Callscope& s, Args a) {
    return binary(
        s, a, op::MOD, "mod", [](const auto& x, const auto& y) { return x.Mod(y); },
        direct::Arith::Mod);
}

} // namespace

// The groups fill one table by opcode, and no opcode name is listed in two of them, so the order
// in which they run does not matter. A new handler has to be entered in one of them to be
// reachable.
void AddControlHandlers(HandlerTable& t) {
    t[op::TERM] = opTERM;
    t[op::DEST] = opDEST;
    t[op::JUMP] = opJUMP;
    t[op::JUMPI] = opJUMPI;
    t[op::OBTAIN] = opOBTAIN;
    t[op::YIELD] = opYIELD;
    t[op::THROW] = opTHROW;
    t[op::REVERT] = opREVERT;
    t[op::CARGS] = opCARGS;
    t[op::CALLB] = opCALLB;
    t[op::CALLC] = opCALLC;
    t[op::CALLM] = opCALLM;
    t[op::CALLX] = opCALLX;
}

void AddContextHandlers(HandlerTable& t) {
    t[op::ACNPARAM] = opACNPARAM;
    t[op::ACRPARAM] = opACRPARAM;
    t[op::ACREXIST] = opACREXIST;
    t[op::LOGIC] = opLOGIC;
    t[op::ORIGIN] = opORIGIN;
    t[op::XBIND] = opXBIND;
    t[op::ACTIONID] = opACTIONID;
    t[op::TIMESTAMP] = opTIMESTAMP;
    t[op::CALLER] = opCALLER;
    t[op::EMIT] = opEMIT;
}

void AddRegisterHandlers(HandlerTable& t) {
    t[op::LDPTR0] = opLDPTR0;
    // One handler covers the whole range, which relies on the codes LDPTR1 to LDPTR8 being
    // consecutive, as does the price calculation in opLDPTRX.
    for (uint8_t code = op::LDPTR1; code <= op::LDPTR8; ++code) {
        t[code] = opLDPTRX;
    }
    t[op::EFFCAP] = opEFFCAP;
    t[op::EFFAVL] = opEFFAVL;
    t[op::VOLCAP] = opVOLCAP;
    t[op::VOLAVL] = opVOLAVL;
    t[op::ISNULL] = opISNULL;
    t[op::ZERO] = opZERO;
    t[op::CLEAR] = opCLEAR;
    t[op::SAME] = opSAME;
    t[op::COPY] = opCOPY;
    t[op::SWAP] = opSWAP;
    t[op::TYPE] = opTYPE;
    t[op::FORM] = opFORM;
    t[op::PFORM] = opPFORM;
    t[op::MAKE] = opMAKE;
    t[op::PMAKE] = opPMAKE;
    t[op::LMAKE] = opLMAKE;
    t[op::VMAKE] = opVMAKE;
    t[op::EVMAKE] = opEVMAKE;
    t[op::SIZE] = opSIZE;
    t[op::GROW] = opGROW;
    t[op::SHRINK] = opSHRINK;
    t[op::SLICE] = opSLICE;
    t[op::APPEND] = opAPPEND;
    t[op::MERGE] = opMERGE;
    t[op::ENCODE] = opENCODE;
    t[op::HASHED] = opHASHED;
}

void AddStorageHandlers(HandlerTable& t) {
    t[op::LLOAD] = opLLOAD;
    t[op::ALOAD] = opALOAD;
    t[op::XLLOAD] = opXLLOAD;
    t[op::XALOAD] = opXALOAD;
    t[op::DISPER] = opDISPER;
    t[op::GATHER] = opGATHER;
    t[op::SWEEP] = opSWEEP;
    t[op::DUMP] = opDUMP;
    t[op::STORE] = opSTORE;
    t[op::ASSET] = opASSET;
}

void AddProtocolHandlers(HandlerTable& t) {
    t[op::BUILD] = opBUILD;
    t[op::EXCEPT] = opEXCEPT;
    t[op::EVENT] = opEVENT;
    t[op::JOIN] = opJOIN;
    t[op::LT] = opLT;
    t[op::GT] = opGT;
    t[op::EQ] = opEQ;
    t[op::BOOL] = opBOOL;
    t[op::STR] = opSTR;
    t[op::ID] = opID;
    t[op::LEN] = opLEN;
    t[op::GETSELF] = opGETSELF;
    t[op::SETSELF] = opSETSELF;
    t[op::GETIDX] = opGETIDX;
    t[op::SETIDX] = opSETIDX;
    t[op::GETFLD] = opGETFLD;
    t[op::SETFLD] = opSETFLD;
    t[op::HASKEY] = opHASKEY;
    t[op::GENKEY] = opGENKEY;
    t[op::GETKEY] = opGETKEY;
    t[op::SETKEY] = opSETKEY;
    t[op::DELKEY] = opDELKEY;
}

void AddArithmeticHandlers(HandlerTable& t) {
    t[op::AND] = opAND;
    t[op::OR] = opOR;
    t[op::NOT] = opNOT;
    t[op::BXOR] = opBXOR;
    t[op::BAND] = opBAND;
    t[op::BOR] = opBOR;
    t[op::BNOT] = opBNOT;
    t[op::INCR] = opINCR;
    t[op::DECR] = opDECR;
    t[op::ADD] = opADD;
    t[op::SUB] = opSUB;
    t[op::MUL] = opMUL;
    t[op::DIV] = opDIV;
    t[op::MOD] = opMOD;
}

const HandlerTable& NewInstructionSet() {
    // Built on the first call and shared afterwards; C++ makes the initialisation of a local
    // static run once even with several threads. Callers get a const reference and cannot change
    // the table.
    static const HandlerTable table = [] {
        // Value-initialised, so opcodes that no group fills keep an empty entry instead of an
        // undefined one.
        HandlerTable t{};
        AddControlHandlers(t);
        AddRegisterHandlers(t);
        AddProtocolHandlers(t);
        AddArithmeticHandlers(t);
        AddContextHandlers(t);
        AddStorageHandlers(t);
        return t;
    }();
    return table;
}

} // namespace ulvo::runtime::v071
