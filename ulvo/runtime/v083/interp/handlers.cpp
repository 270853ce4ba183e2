// The instruction handlers. Operands were checked against the opcode's format when the routine
// was bound, so handlers read them by position without checks. A failure found before any work
// costs 0; a completed instruction, and a failure of the work itself, costs its effort,
// computed after the result register is written.

#include <limits>
#include <type_traits>

#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/event_value.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/method.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/accessor.h"
#include "ulvo/runtime/v083/state/actor.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace ulvo::runtime::v083 {

namespace {

using Args = std::span<const uint8_t>;
namespace op = opcode;

// An operand-priced opcode looks at its registers here, so a handler that called this before its
// last write would charge for the old value.
Continuation done(Callscope& s, uint8_t code, Args a) {
    return Continuation::ok(s.effort(code, a));
}

// The number adapter of the direct paths: memory and storage forms read through their views.
struct Numbers {
    using Bool = MemoryBool;
    using U64 = MemoryU64;
    // Reads without a test: the caller must already know that r is exactly a MemoryU64. The
    // qualified call MemoryU64::Value() names the function itself and so skips virtual dispatch,
    // as in the other fast paths below.
    static uint64_t u64(const Register& r) {
        return static_cast<const MemoryU64&>(r).MemoryU64::Value();
    }
    // Calls f with a type tag and both numbers when the operands share one integer type. False can
    // mean either that there was no such pair or that f itself answered false.
    template <class F> static bool visit(const Register& x, const Register& y, F&& f) {
        // Two memory u64s, the common case, read without a virtual call; their class has
        // one type.
        if (is_exactly<MemoryU64>(x) && is_exactly<MemoryU64>(y)) [[likely]] {
            return f(std::type_identity<MemoryU64>{},
                     static_cast<const MemoryU64&>(x).MemoryU64::Value(),
                     static_cast<const MemoryU64&>(y).MemoryU64::Value());
        }
        // Types are compared by address, which is cheap; two equal types held as separate objects
        // count as different here.
        if (x.Type() != y.Type()) {
            return false;
        }
        if (const U64Value* p = x.as_u64()) {
            const U64Value* q = y.as_u64();
            return q != nullptr && f(std::type_identity<MemoryU64>{}, p->Value(), q->Value());
        }
        if (const I64Value* p = x.as_i64()) {
            const I64Value* q = y.as_i64();
            return q != nullptr && f(std::type_identity<MemoryI64>{}, p->Value(), q->Value());
        }
        if (const U256Value* p = x.as_u256()) {
            const U256Value* q = y.as_u256();
            return q != nullptr && f(std::type_identity<MemoryU256>{}, p->Value(), q->Value());
        }
        return false;
    }
    // Primitive method tables are the same on every machine: looked up once per type.
    template <class M> static const Method* method(Machine& m, const Register& x, uint8_t code) {
        // There is one array per M, filled on the first call from that call's machine and register
        // type, so x must have the type that M stands for. Codes 4 to 6 are answered from it, 5
        // being found[1]; other codes are looked up each time.
        static const std::array<const Method*, 3> found = {
            m.lookupTypeMethod(*x.Type(), 4).builtin, m.lookupTypeMethod(*x.Type(), 5).builtin,
            m.lookupTypeMethod(*x.Type(), 6).builtin};
        return code >= 4 && code <= 6 ? found[code - 4]
                                      : m.lookupTypeMethod(*x.Type(), code).builtin;
    }
};

// The instruction's direct arithmetic, if it has one.
template <uint8_t Code> constexpr std::optional<direct::Arith> direct_arith() {
    // An empty answer removes the direct path at compile time: callers test it with `if
    // constexpr`, so BXOR, BAND, BOR and BNOT go straight to the general one.
    switch (Code) {
    case op::ADD:
        return direct::Arith::Add;
    case op::SUB:
        return direct::Arith::Sub;
    case op::MUL:
        return direct::Arith::Mul;
    case op::DIV:
        return direct::Arith::Div;
    case op::MOD:
        return direct::Arith::Mod;
    case op::INCR:
        return direct::Arith::Incr;
    case op::DECR:
        return direct::Arith::Decr;
    default:
        return std::nullopt;
    }
}

// A register set from call arguments, by argument position.
RegisterSet args_to_set(Callargs& c) {
    // Copies the non-null arguments into a set under their own positions. The scan stops once
    // Size() values were found: with two arguments, at 0 and 3, it ends after position 3. The
    // counter is wider than uint8_t because it has to reach 256, where a byte would wrap to 0 and
    // the loop could run on.
    RegisterSet set;
    const std::size_t n = c.Size();
    std::size_t found = 0;
    for (unsigned i = 0; i < 256 && found < n; ++i) {
        auto v = c.GetFld(static_cast<uint8_t>(i));
        if (v && !IsNull(v->get())) {
            set.set(static_cast<uint8_t>(i), *v);
            ++found;
        }
    }
    return set;
}

// Copies positions 0 to fields - 1 and skips empty ones, so gaps stay gaps. `fields` may be at
// most 256, since a position is cut to one byte. An empty Exception means success; on a failure
// the fields set so far remain in c.
Exception fill_args(Callargs& c, const RegisterSet& set, std::size_t fields) {
    for (std::size_t i = 0; i < fields; ++i) {
        const RegisterPtr& v = set.get(static_cast<uint8_t>(i));
        if (v) {
            if (Exception e = c.SetFld(static_cast<uint8_t>(i), v)) {
                return e;
            }
        }
    }
    return {};
}

tl::expected<RegisterPtr, Exception> set_to_args(const RegisterSet& set, std::size_t fields) {
    auto c = std::make_shared<Callargs>();
    // A failure drops the half-filled table, so nothing partial reaches a register.
    if (Exception e = fill_args(*c, set, fields)) {
        return tl::unexpected(std::move(e));
    }
    return c;
}

// The first `fields` outputs as call arguments into register r; a table that r alone holds is
// filled again in place (a failure ends the routine, so its registers are not seen again).
Exception put_args(Callscope& s, uint8_t r, const RegisterSet& set, std::size_t fields) {
    // The in-place path clears first, so an output that this call leaves empty does not show the
    // previous call's value. A table with other holders is left untouched, and a new one takes its
    // place in the register.
    if (Callargs* c = direct::sole<Callargs>(s, r)) {
        c->Clear();
        return fill_args(*c, set, fields);
    }
    auto c = set_to_args(set, fields);
    if (!c) {
        return c.error();
    }
    s.set(r, std::move(*c));
    return {};
}

// --- control flow and calls --------------------------------------------------------------

Continuation opTERM(Callscope&, Args) {
    return Continuation::term(InstructionEffort(op::TERM));
}

Continuation opDEST(Callscope&, Args) {
    return Continuation::ok(InstructionEffort(op::DEST));
}

// Kept out of line so that opJUMP stays small. It takes the registers whose value is not exactly a
// Pointer and lets getAsPointer decide whether one can be read from them.
[[gnu::noinline]] Continuation jump_by_type(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[0]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    return Continuation::jump(s.effort(op::JUMP, a), *p);
}

Continuation opJUMP(Callscope& s, Args a) {
    // A memory pointer, the common case, read without a call.
    if (const Register& dest = *s.reg(a[0]); is_exactly<Pointer>(dest)) [[likely]] {
        return Continuation::jump(s.effort(op::JUMP, a), static_cast<const Pointer&>(dest).value);
    }
    return jump_by_type(s, a);
}

// The condition is settled before the destination is looked at, so a jump that is not taken
// succeeds even when a[0] holds no pointer. A taken one with a bad destination fails at cost 0.
Continuation opJUMPI(Callscope& s, Args a) {
    bool taken = false;
    const Register& flag = *s.reg(a[1]);
    if (is_exactly<MemoryBool>(flag)) [[likely]] {
        // The common case, a memory bool and a memory pointer, read without calls.
        if (!static_cast<const MemoryBool&>(flag).MemoryBool::Value()) {
            return Continuation::ok(s.effort(op::JUMPI, a));
        }
        const Register& dest = *s.reg(a[0]);
        if (is_exactly<Pointer>(dest)) [[likely]] {
            return Continuation::jump(s.effort(op::JUMPI, a),
                                      static_cast<const Pointer&>(dest).value);
        }
        // Reached with a true flag and a destination that is not exactly a Pointer; the code after
        // the branches does the slower conversion.
        taken = true;
    } else if (const BoolValue* b = flag.as_bool()) {
        taken = b->Value();
    } else {
        auto cond = s.callMethodBool(a[1]);
        if (!cond) {
            return s.fail(0, std::move(cond.error()));
        }
        // The view is not tested for null: a successful callMethodBool is relied on to hold a
        // bool.
        taken = (*cond)->as_bool()->Value();
    }
    const uint64_t cost = s.effort(op::JUMPI, a);
    if (!taken) {
        return Continuation::ok(cost);
    }
    auto p = s.getAsPointer(a[0]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    return Continuation::jump(cost, *p);
}

Continuation opOBTAIN(Callscope& s, Args a) {
    // An input that was not passed arrives as Null, so the register gets a value here and not the
    // empty slot that CLEAR leaves.
    const RegisterPtr& v = s.inputs.get(a[1]);
    s.set(a[0], v ? v : Null::get());
    return done(s, op::OBTAIN, a);
}

// The value is detached before it becomes an output, and it is the detached value whose
// encodability counts. The output position a[1] is a number taken from the instruction, not a
// register to read.
Continuation opYIELD(Callscope& s, Args a) {
    auto d = Detach(s.reg(a[0]));
    if (!d) {
        return s.fail(0, *d.error());
    }
    if ((*d)->as_encodable() == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::NotImplemented, "does not implement %v: $%v",
                                            "encodable", a[0]));
    }
    s.outputs.set(a[1], std::move(*d));
    return done(s, op::YIELD, a);
}

// THROW and REVERT differ only in `revert`. The error is named by the value's type and carries its
// string form, so a value whose conversion fails raises that failure instead, at cost 0. Raising
// the value counts as completed work and costs the opcode's effort.
Continuation raise_value(Callscope& s, Args a, uint8_t code, bool revert) {
    auto text = s.callMethodStr(a[0]);
    if (!text) {
        return s.fail(0, std::move(text.error()));
    }
    Untraced e{s.reg(a[0])->Type()->String(), std::string((*text)->as_string()->Value()), revert};
    return s.fail(s.effort(code, a), e);
}

Continuation opTHROW(Callscope& s, Args a) {
    return raise_value(s, a, op::THROW, false);
}

Continuation opREVERT(Callscope& s, Args a) {
    return raise_value(s, a, op::REVERT, true);
}

// A table that others hold must not be emptied under them, so only a solely held one is cleared
// and reused; otherwise the register gets a new table.
Continuation opCARGS(Callscope& s, Args a) {
    if (Callargs* c = direct::sole<Callargs>(s, a[0])) {
        c->Clear();
    } else {
        s.set(a[0], std::make_shared<Callargs>());
    }
    return done(s, op::CARGS, a);
}

// The arguments in a[2], the call, and its outputs into a[0] as call arguments.
template <class C> Continuation call_with_args(Callscope& s, Args a, uint8_t code, const C& c) {
    // Unusable arguments stop the instruction before the call and cost 0; from the call on, a
    // failure costs the opcode's effort.
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    // The arguments are taken out into a set of their own first, so the outputs may be written
    // over a[0] even when it is the same register as a[2].
    auto out = s.machine.call(c, args_to_set(**args));
    if (!out) {
        return s.fail(s.effort(code, a), std::move(out.error()));
    }
    // Copies just the declared outputs: with two declared, positions 0 and 1. Outputs must not be
    // null here.
    if (Exception e = put_args(s, a[0], *out, c.Fields.Outputs->size())) {
        return s.fail(s.effort(code, a), *e);
    }
    return done(s, code, a);
}

Continuation opCALLC(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[1]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    // `c` holds a shared pointer for the length of the call, so the callable survives if its
    // element is replaced while it runs.
    auto c = s.machine.lookupDefinedCallable(*p);
    if (!c) {
        return s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound,
                                            "callable %#v not found: %v", *p, c.error().message()));
    }
    return call_with_args(s, a, op::CALLC, **c);
}

Continuation opCALLB(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[1]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    // Builtins are found through lookupBuiltin and not among the artifact's elements; from here on
    // the path is the one CALLC takes.
    const BuiltinCallable* c = s.machine.lookupBuiltin(*p);
    if (c == nullptr) {
        return s.fail(0,
                      builtin_exceptionf(Builtin::ReferenceNotFound, "builtin %#x not found", *p));
    }
    return call_with_args(s, a, op::CALLB, *c);
}

// The call data of an external call: each input field's name to its argument's encoding.
tl::expected<zorn::Document, Untraced> external_calldata(const datatypes::TypeFields* inputs,
                                                         Callargs& args) {
    // Goes by the declared inputs: arguments beyond them are ignored, and one that was not passed
    // is treated as Null. Arguments are matched by position but written under the field names.
    zorn::Document doc;
    const std::size_t n = inputs != nullptr ? inputs->size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = inputs->at(i)->Name;
        auto v = args.GetFld(static_cast<uint8_t>(i));
        const RegisterPtr& arg = v && *v ? *v : Null::get();
        if (Encodable* e = arg->as_encodable()) {
            doc.SetRaw(name, zorn::Raw(e->Encode()));
        } else if (const auto* ptr = dynamic_cast<const Pointer*>(arg.get())) {
            // Pointers are handled apart from encodable values: the pointer's number is written as
            // a plain unsigned integer.
            zorn::Zornizer z = zorn::NewZornizer();
            z.ZornizeUint(ptr->value);
            doc.SetRaw(name, zorn::Raw(z.Bytes()));
        } else {
            return tl::unexpected(
                builtin_exceptionf(Builtin::CallFailure, "error zornizing argument %s: %v", name,
                                   "value of type " + arg->Type()->String() + " has no encoding"));
        }
    }
    return doc;
}

// Calls another logic through the runtime: it checks the callable's index, encodes the arguments,
// finds the origin actor, builds an action, runs it and decodes the outputs into a[0]. A failure
// before rt.Call costs 0; from there on a failure costs the opcode's effort.
Continuation opCALLX(Callscope& s, Args a) {
    auto ext = s.getAsExtern(a[1]);
    if (!ext) {
        return s.fail(0, std::move(ext.error()));
    }
    // The cast rests on getAsExtern having returned an extern, whose type is an interface. a[2] is
    // the callable's index in that interface, so with three callables 0 to 2 are accepted.
    const auto& iface = static_cast<const datatypes::ExternInterface&>(*(*ext)->Type());
    if (a[2] >= iface.callables().size()) {
        return s.fail(0, ExceptExternalLogicNotFound);
    }
    const datatypes::NamedCallable& c = iface.callables()[a[2]];
    // The larger level wins, so the callable's declaration can raise the level but not lower it.
    // With Logic at 0 and a callable declaring 2 the result is 2, the level that pure_actor uses
    // for pure views. Without an access record both levels are 2.
    const int64_t level = s.access != nullptr ? std::max(s.access->Logic, c.Access) : 2;
    const int64_t origin_level = s.access != nullptr ? s.access->Origin : 2;
    auto args = s.getAsCallargs(a[3]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    auto calldata = external_calldata(c.Fields.Inputs.get(), **args);
    if (!calldata) {
        return s.fail(0, calldata.error());
    }
    Machine& m = s.machine;
    // All three are needed below: the runtime to run the call, the action for its access list, and
    // the logic actor to be named as the caller.
    if (m.runtime() == nullptr || !m.action() || !m.LogicActor()) {
        return s.fail(0, ExceptMachineNoAction);
    }
    auto origin = m.FindActor(level, (*ext)->Origin());
    if (!origin) {
        return s.fail(0, std::move(origin.error()));
    }
    const Bytes32 self = m.LogicActor()->Identifier();
    // The new action names this logic as its caller and carries the current action's access list,
    // plus one access entry for this logic and one for the extern's origin.
    const ActionOption options[] = {
        SetAccessList(m.action()->AccessList()),
        SetCaller(self),
        SetAccess(self, level),
        SetAccess((*ext)->Origin(), origin_level),
    };
    auto action = NewAction(c.Name, std::move(*calldata), options, (*origin)->Identifier());
    if (!action) {
        return s.fail(0, builtin_exceptionf(Builtin::CallFailure,
                                            "error creating action for external call: %v",
                                            action.error().message()));
    }
    Runtime& rt = *m.runtime();
    CallResult result = rt.Call(rt.callContext(), *action, nullptr, (*ext)->Identifier());
    const uint64_t cost = s.effort(op::CALLX, a);
    if (result.err) {
        return s.fail(cost, builtin_exceptionf(Builtin::CallFailure, "error in external call: %s",
                                               result.err->text()));
    }
    // A call that returned no document is decoded from this empty one, so absent outputs are
    // judged by NewRegisterSet and not met as a null pointer. Both statics are shared by later
    // calls.
    static const zorn::Document none;
    static const datatypes::TypeFieldsPtr no_fields = datatypes::NewFields({});
    const datatypes::TypeFields& outputs = c.Fields.Outputs ? *c.Fields.Outputs : *no_fields;
    auto out = NewRegisterSet(outputs, result.out ? &*result.out : &none);
    if (!out) {
        return s.fail(cost, builtin_exceptionf(Builtin::CallFailure,
                                               "error decoding outputs of the external call: %v",
                                               out.error().message()));
    }
    auto r = set_to_args(*out, outputs.size());
    if (!r) {
        return s.fail(cost, *r.error());
    }
    // Written only after the outputs were decoded, so a failed call leaves the old value in a[0].
    s.set(a[0], std::move(*r));
    return done(s, op::CALLX, a);
}

// CALLM on an asset value: an asset logic calling a method of its own asset.
Continuation asset_method(Callscope& s, Args a, Callargs& args) {
    // Three costs apply. Refusing a logic that is not an asset logic, or an asset that is not its
    // own, costs the CALLM effort; a missing action, context or origin actor costs 0; once the
    // asset method is called, success and failure both cost `total`.
    Machine& m = s.machine;
    const uint64_t cost = s.effort(op::CALLM, a);
    if (!m.code() || m.code()->Kind() != static_cast<uint8_t>(ArtifactKind::Asset)) {
        return s.fail(cost,
                      builtin_exceptionf(Builtin::AssetError,
                                         "asset method calls are only allowed from asset logics"));
    }
    // A copy and not a reference, so the asset value stays alive through the call whatever happens
    // to register a[1].
    const RegisterPtr asset = s.reg(a[1]);
    const IdentifierValue* id = asset->as_identifier();
    if (id == nullptr || !m.LogicActor() || id->Value() != m.LogicActor()->Identifier()) {
        return s.fail(cost,
                      builtin_exceptionf(Builtin::AssetError,
                                         "asset logic identifier doesn't match asset identifier"));
    }
    // The logic level is handed to the asset method, while the asset level picks the view of the
    // origin actor. Both are 2 when there is no access record.
    const int64_t logic_level = s.access != nullptr ? s.access->Logic : 2;
    const int64_t asset_level = s.access != nullptr ? s.access->Asset : 2;
    if (!m.action()) {
        return s.fail(0, ExceptMachineNoAction);
    }
    CallContext* context = m.runtime() != nullptr ? m.runtime()->callContext() : nullptr;
    if (context == nullptr) {
        return s.fail(0, ExceptInternalError);
    }
    auto origin = m.FindActor(asset_level, m.action()->Origin());
    if (!origin) {
        return s.fail(0, std::move(origin.error()));
    }
    // The method's own price comes on top of the instruction's: for a code that the asset table
    // does not list this is 13, so the total is cost + 13.
    const uint64_t total = cost + asset_method_effort(a[2]);
    auto out =
        m.callAssetMethod(*context, *asset, a[2], args, logic_level, (*origin)->Identifier());
    if (!out) {
        return s.fail(total, std::move(out.error()));
    }
    // Up to 256 positions are tried, because no declared output count is at hand here; fill_args
    // skips the empty ones.
    auto r = set_to_args(*out, 256);
    if (!r) {
        return s.fail(total, *r.error());
    }
    s.set(a[0], std::move(*r));
    // Not done(), which would charge the CALLM effort without the asset method's share.
    return Continuation::ok(total);
}

Continuation opCALLM(Callscope& s, Args a) {
    // The arguments are checked before the branch, so calls on assets and on other values refuse
    // bad ones alike. An asset value does not reach callMethod.
    auto args = s.getAsCallargs(a[3]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    if (s.reg(a[1])->Type()->kind() == datatypes::Kind::Asset) {
        return asset_method(s, a, **args);
    }
    auto out = s.callMethod(a[1], a[2], args_to_set(**args));
    if (!out) {
        return s.fail(s.effort(op::CALLM, a), std::move(out.error()));
    }
    auto r = set_to_args(*out, 256);
    if (!r) {
        return s.fail(s.effort(op::CALLM, a), *r.error());
    }
    s.set(a[0], std::move(*r));
    return done(s, op::CALLM, a);
}

Continuation opLDPTR0(Callscope& s, Args a) {
    direct::put_pointer<Pointer>(s, a[0], 0);
    return done(s, op::LDPTR0, a);
}

Continuation opLDPTRX(Callscope& s, Args a) {
    // The pointer's bytes stand in the instruction after the target register, so decoding starts
    // at the second operand byte.
    auto v = ptrdecode(a.subspan(1));
    if (!v) {
        return s.fail(
            0, builtin_exceptionf(Builtin::ArithmeticOverflow, "pointer value exceeds 8 bytes"));
    }
    direct::put_pointer<Pointer>(s, a[0], *v);
    // The opcode is found again from the operand length: a.size() is 1 plus the number of pointer
    // bytes, so one byte gives 2 + 15 = 17 and eight give 9 + 15 = 24. The LDPTR opcodes must stay
    // consecutive for this to name the right one.
    return done(s, static_cast<uint8_t>(a.size() + 15), a);
}

// --- effort ------------------------------------------------------------------------------

// The effort meter of the running call's context; a machine run outside a runtime call
// answers from its own meter.
EffortMeter* context_effort(Callscope& s) {
    Runtime* rt = s.machine.runtime();
    CallContext* c = rt != nullptr ? rt->callContext() : nullptr;
    return c != nullptr ? c->EffortMeter() : nullptr;
}

Continuation opEFFCAP(Callscope& s, Args a) {
    // With neither meter at hand the answer stays at the largest u64, 18446744073709551615.
    uint64_t v = std::numeric_limits<uint64_t>::max();
    if (EffortMeter* e = context_effort(s)) {
        v = e->EffortLimit();
    } else if (Meter* m = s.machine.meter()) {
        v = m->limits().effort;
    }
    s.set(a[0], MemoryU64::make(v));
    return done(s, op::EFFCAP, a);
}

Continuation opEFFAVL(Callscope& s, Args a) {
    uint64_t v = std::numeric_limits<uint64_t>::max();
    if (EffortMeter* e = context_effort(s)) {
        v = e->EffortAvailable();
    } else if (Meter* m = s.machine.meter()) {
        v = m->EffortAvailable();
    }
    s.set(a[0], MemoryU64::make(v));
    return done(s, op::EFFAVL, a);
}

// --- volume and context ------------------------------------------------------------------

// The 32 bytes of the identifier in register r (converted by its type's __id__).
std::optional<Continuation> id_at(Callscope& s, uint8_t r, Bytes32& out) {
    // The helpers from here on return an empty optional on success and the finished failure
    // otherwise, so a handler passes a failure on with `return *f`. `out` is not written when they
    // fail.
    auto v = s.callMethodID(r);
    if (!v) {
        return s.fail(0, std::move(v.error()));
    }
    out = (*v)->as_identifier()->Value();
    return std::nullopt;
}

// The pure view of the actor with the identifier.
std::optional<Continuation> pure_actor(Callscope& s, const Bytes32& id,
                                       std::shared_ptr<Actor>& out) {
    auto a = s.machine.FindActor(2, id);
    if (!a) {
        return s.fail(0, std::move(a.error()));
    }
    out = std::move(*a);
    return std::nullopt;
}

// The identifier in register r and its actor's pure view.
std::optional<Continuation> actor_at(Callscope& s, uint8_t r, std::shared_ptr<Actor>& out) {
    Bytes32 id{};
    if (auto f = id_at(s, r, id)) {
        return f;
    }
    return pure_actor(s, id, out);
}

// The identifiers in registers r and q, both read before either actor is looked up.
std::optional<Continuation> actor_pair(Callscope& s, uint8_t r, uint8_t q,
                                       std::shared_ptr<Actor>& x, std::shared_ptr<Actor>& y) {
    // A bad identifier in q is therefore reported even when the actor of r could not be found.
    Bytes32 a{}, b{};
    if (auto f = id_at(s, r, a)) {
        return f;
    }
    if (auto f = id_at(s, q, b)) {
        return f;
    }
    if (auto f = pure_actor(s, a, x)) {
        return f;
    }
    return pure_actor(s, b, y);
}

// An actor the host registered, as opposed to a spawned logic's own actor.
bool registered(Machine& m, const Bytes32& id) {
    // Without a runtime no identifier counts as registered. One that FindMachine knows belongs to
    // a logic and is turned down even though FindActor finds it.
    Runtime* rt = m.runtime();
    return rt != nullptr && rt->FindActor(id).has_value() && !rt->FindMachine(id).has_value();
}

Continuation opVOLRES(Callscope& s, Args a) {
    std::shared_ptr<Actor> x, y;
    if (auto f = actor_pair(s, a[2], a[3], x, y)) {
        return *f;
    }
    Runtime* rt = s.machine.runtime();
    StorageMeter* meter =
        rt != nullptr && rt->callContext() != nullptr ? rt->callContext()->StorageMeter() : nullptr;
    if (meter == nullptr) {
        return s.fail(0, *ExceptMissingStorageMeter);
    }
    auto b = meter->StorageResult(x->Identifier(), y->Identifier());
    if (!b) {
        return s.fail(0, builtin_exceptionf(Builtin::CallFailure, "storage metering error: %v",
                                            b.error().message()));
    }
    // Both figures come from one metering answer, the added volume going to a[0] and the removed
    // one to a[1]. When both operands name the same register, the removed figure is the one that
    // remains.
    s.set(a[0], MemoryU64::make(b->added));
    s.set(a[1], MemoryU64::make(b->removed));
    return done(s, op::VOLRES, a);
}

// Sets who pays for a storage slot of the running logic. The value in a[0] must live in this
// logic's InternalSlot. The tests all run before SetPayer, so a refused payer leaves the slot as
// it was.
Continuation opVOLPAY(Callscope& s, Args a) {
    Register& v = *s.reg(a[0]);
    Storable* st = v.as_storable();
    if (st == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::NotImplemented, "does not implement %v: $%v",
                                            "storable", a[0]));
    }
    Slot* slot = st->StorageDomain().slot;
    const auto& self = s.machine.LogicActor();
    auto* internal = dynamic_cast<InternalSlot*>(slot);
    // A dynamic_cast of a null pointer gives null, so the first test also covers a value with no
    // slot, and the slot is dereferenced only when there is one.
    if (internal == nullptr || !self || slot->Identifier() != self->Identifier()) {
        return s.fail(0, ExceptNotLogicSlot);
    }
    Bytes32 payer{};
    if (auto f = id_at(s, a[1], payer)) {
        return *f;
    }
    // The logic itself may pay without further tests. Another payer must have signed and must be
    // registered, which keeps a spawned logic from being named.
    if (payer != self->Identifier()) {
        auto actor = s.machine.FindActor(2, payer);
        if (!actor) {
            return s.fail(0, std::move(actor.error()));
        }
        if (!(*actor)->HasSigned()) {
            return s.fail(0, ExceptPayerHasNotSigned);
        }
        if (!registered(s.machine, payer)) {
            return s.fail(0, ExceptPayerCannotBeLogic);
        }
    }
    internal->SetPayer(payer);
    return done(s, op::VOLPAY, a);
}

Continuation opACNPARAM(Callscope& s, Args a) {
    auto name = s.callMethodStr(a[1]);
    if (!name) {
        return s.fail(0, std::move(name.error()));
    }
    const auto& action = s.machine.action();
    if (!action) {
        return s.fail(0, ExceptMachineNoAction);
    }
    // An unknown name fails and does not give Null. The parameter's bytes go into the register as
    // they are, without decoding.
    auto it = action->Parameters().find(std::string((*name)->as_string()->Value()));
    if (it == action->Parameters().end()) {
        return s.fail(0, ExceptParameterNotFound);
    }
    s.set(a[0], MemoryBytes::make(it->second));
    return done(s, op::ACNPARAM, a);
}

Continuation opACRPARAM(Callscope& s, Args a) {
    std::shared_ptr<Actor> actor;
    // The actor is resolved before the name, so a bad identifier is the failure reported when both
    // operands are unusable.
    if (auto f = actor_at(s, a[1], actor)) {
        return *f;
    }
    auto name = s.callMethodStr(a[2]);
    if (!name) {
        return s.fail(0, std::move(name.error()));
    }
    auto p = actor->ParameterGet(std::string((*name)->as_string()->Value()));
    if (!p) {
        return s.fail(0, ExceptParameterNotFound);
    }
    s.set(a[0], MemoryBytes::make(std::move(*p)));
    return done(s, op::ACRPARAM, a);
}

Continuation opACREXIST(Callscope& s, Args a) {
    Bytes32 id{};
    // Reads just the identifier and not the actor, so an actor that does not exist gives false
    // where actor_at would fail. A spawned logic gives false too.
    if (auto f = id_at(s, a[1], id)) {
        return *f;
    }
    s.set(a[0], MemoryBool::make(registered(s.machine, id)));
    return done(s, op::ACREXIST, a);
}

Continuation opACRSIGN(Callscope& s, Args a) {
    std::shared_ptr<Actor> actor;
    if (auto f = actor_at(s, a[1], actor)) {
        return *f;
    }
    // A spawned logic counts as not found here even if its actor was found above, so the routine
    // gets a failure and not a false.
    if (!registered(s.machine, actor->Identifier())) {
        return s.fail(0, *ExceptActorNotFound(actor->Identifier()));
    }
    s.set(a[0], MemoryBool::make(actor->HasSigned()));
    return done(s, op::ACRSIGN, a);
}

// LOGIC, ORIGIN, CALLER and ACTIONID: an identity of the running call.
template <uint8_t Code> Continuation identity(Callscope& s, Args a) {
    Machine& m = s.machine;
    Bytes32 id{};
    // LOGIC succeeds without a logic actor and then gives the zeroed identifier, while the three
    // that read the action fail when there is none.
    if constexpr (Code == op::LOGIC) {
        if (m.LogicActor()) {
            id = m.LogicActor()->Identifier();
        }
    } else {
        if (!m.action()) {
            return s.fail(0, ExceptMachineNoAction);
        }
        if constexpr (Code == op::ORIGIN) {
            id = m.action()->Origin();
        } else if constexpr (Code == op::CALLER) {
            id = m.action()->Caller();
        } else {
            id = m.action()->Identifier();
        }
    }
    s.set(a[0], MemoryIdentifier::make(id));
    return done(s, Code, a);
}

Continuation opXBIND(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[1]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    auto def = s.machine.lookupExternDef(*p);
    if (!def) {
        return s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound, "extern %#v not found: %v",
                                            *p, def.error().message()));
    }
    std::shared_ptr<Actor> logic, origin;
    if (auto f = actor_pair(s, a[2], a[3], logic, origin)) {
        return *f;
    }
    // The signature and registration tests apply to the origin actor. Both run before the extern
    // is built, so a refused binding leaves a[0] unchanged.
    if (!origin->HasSigned()) {
        return s.fail(0, builtin_exceptionf(Builtin::AccessError,
                                            "missing signature of extern origin actor"));
    }
    if (!registered(s.machine, origin->Identifier())) {
        return s.fail(0, ExceptCannotBindLogic);
    }
    s.set(a[0], std::make_shared<MemoryExtern>((*def)->Interface(), logic->Identifier(),
                                               origin->Identifier()));
    return done(s, op::XBIND, a);
}

Continuation opTIMESTAMP(Callscope& s, Args a) {
    Runtime* rt = s.machine.runtime();
    // Without a runtime the answer is 0 and not a failure.
    s.set(a[0], MemoryU64::make(rt != nullptr ? rt->timestamp() : 0));
    return done(s, op::TIMESTAMP, a);
}

// --- registers ---------------------------------------------------------------------------

Continuation opISNULL(Callscope& s, Args a) {
    // The test is finished before the write, so a[0] and a[1] may be the same register.
    const bool null = IsNull(s.memory.get(a[1]).get());
    s.set(a[0], MemoryBool::make(null));
    return done(s, op::ISNULL, a);
}

Continuation opZERO(Callscope& s, Args a) {
    // The target's current value supplies the type, so a[0] has to hold a value of the wanted type
    // before the instruction; the rest of that value is ignored.
    const DatatypePtr& t = s.reg(a[0])->Type();
    auto z = NewExplicitZeroRegister(t);
    if (!z) {
        return s.fail(0, builtin_exceptionf(Builtin::ValueError, "cannot zero %v: %v", t->String(),
                                            z.error().message()));
    }
    s.set(a[0], std::move(*z));
    return done(s, op::ZERO, a);
}

Continuation opCLEAR(Callscope& s, Args a) {
    // Empties the slot itself, unlike ZERO, which leaves a value of the same type behind.
    s.set(a[0], nullptr);
    return done(s, op::CLEAR, a);
}

Continuation opSAME(Callscope& s, Args a) {
    // Uses Equals and not the address, so types built separately but alike count as the same. The
    // values themselves are not compared.
    const bool same = s.reg(a[1])->Type()->Equals(*s.reg(a[2])->Type());
    s.set(a[0], MemoryBool::make(same));
    return done(s, op::SAME, a);
}

Continuation opCOPY(Callscope& s, Args a) {
    // A memory u64 or bool, copied into a value the target alone holds.
    const Register& x = *s.reg(a[1]);
    // The number is read before put writes the target, so copying a register onto itself works.
    if (is_exactly<MemoryU64>(x)) {
        direct::put<MemoryU64>(s, a[0], static_cast<const MemoryU64&>(x).MemoryU64::Value());
        return done(s, op::COPY, a);
    }
    if (is_exactly<MemoryBool>(x)) {
        direct::put<MemoryBool>(s, a[0], static_cast<const MemoryBool&>(x).MemoryBool::Value());
        return done(s, op::COPY, a);
    }
    Memorable* m = s.reg(a[1])->as_memorable();
    if (m == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::NotImplemented, "does not implement %v: $%v",
                                            "memorable", a[1]));
    }
    s.set(a[0], m->Copy());
    return done(s, op::COPY, a);
}

Continuation opSWAP(Callscope& s, Args a) {
    // Both pointers are held before either register is written; otherwise the first write would
    // lose the value that the second one needs.
    RegisterPtr x = s.reg(a[0]);
    RegisterPtr y = s.reg(a[1]);
    s.set(a[0], std::move(y));
    s.set(a[1], std::move(x));
    return done(s, op::SWAP, a);
}

Continuation opTYPE(Callscope& s, Args a) {
    s.set(a[0], MemoryString::make(s.reg(a[1])->Type()->String()));
    return done(s, op::TYPE, a);
}

Continuation opPMAKE(Callscope& s, Args a) {
    const uint8_t code = a[1];
    // The range is tested before the cast to Primitive: 1 and 7 pass, 0 and 8 are refused. PFORM
    // keeps the same limits.
    if (code < 1 || code > 7) {
        return s.fail(
            0, builtin_exceptionf(Builtin::TypeError, "non-declarable primitive type: %#x", code));
    }
    auto v = NewMemoryRegister(datatypes::primitive(static_cast<Primitive>(code)));
    if (!v) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "register value not created: %v",
                                            v.error().message()));
    }
    s.set(a[0], std::move(*v));
    return done(s, op::PMAKE, a);
}

// The longest varray VMAKE makes: its effort does not grow with the length, so the length
// is bounded before anything is allocated.
constexpr uint64_t kMaxVarrayLength = uint64_t{1} << 20;

// The type definition that the pointer in register r names.
struct Typedef {
    // Kept beside the type so that VMAKE and EVMAKE can name the typedef in their error texts.
    uint64_t ptr = 0;
    DatatypePtr type;
};
std::optional<Continuation> typedef_at(Callscope& s, uint8_t r, Typedef& out) {
    auto p = s.getAsPointer(r);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    auto t = s.machine.lookupTypedef(*p);
    if (!t) {
        return s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound, "typedef %#x not found: %v",
                                            *p, t.error().message()));
    }
    out = Typedef{*p, std::move(*t)};
    return std::nullopt;
}

// dst = a value of the type decoded from the bytes in a[2].
Continuation form(Callscope& s, Args a, uint8_t code, const DatatypePtr& type) {
    const RegisterPtr& data = s.reg(a[2]);
    if (!datatypes::is_primitive(*data->Type(), Primitive::Bytes)) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "bytes", a[2]));
    }
    auto plain = Detach(data);
    if (!plain) {
        return s.fail(0, *plain.error());
    }
    const BytesValue* bytes = (*plain)->as_bytes();
    // When the detached value has no bytes view, the decoding starts from an empty span, and
    // NewMemoryRegister decides whether the type accepts that.
    auto v =
        NewMemoryRegister(type, bytes != nullptr ? bytes->Value() : std::span<const uint8_t>());
    if (!v) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "register value not created: %v",
                                            v.error().message()));
    }
    s.set(a[0], std::move(*v));
    return done(s, code, a);
}

Continuation opFORM(Callscope& s, Args a) {
    Typedef t;
    if (auto f = typedef_at(s, a[1], t)) {
        return *f;
    }
    return form(s, a, op::FORM, t.type);
}

Continuation opPFORM(Callscope& s, Args a) {
    const uint8_t code = a[1];
    if (code < 1 || code > 7) {
        return s.fail(
            0, builtin_exceptionf(Builtin::TypeError, "non-declarable primitive type: %#x", code));
    }
    return form(s, a, op::PFORM, datatypes::primitive(static_cast<Primitive>(code)));
}

Continuation opMAKE(Callscope& s, Args a) {
    Typedef t;
    if (auto f = typedef_at(s, a[1], t)) {
        return *f;
    }
    // The same maker as in form(), but without bytes: the value is whatever NewMemoryRegister
    // builds from the type alone.
    auto v = NewMemoryRegister(t.type);
    if (!v) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "register value not created: %v",
                                            v.error().message()));
    }
    s.set(a[0], std::move(*v));
    return done(s, op::MAKE, a);
}

Continuation opLMAKE(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[1]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    auto l = s.machine.lookupLiteral(*p);
    if (!l) {
        return s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound, "literal %#v not found: %v",
                                            *p, l.error().message()));
    }
    auto v = (*l)->IntoRegister();
    if (!v) {
        // Uses new_exception and not the formatting variant, so the message is passed as plain
        // text and a percent sign in it is not read as a format.
        return s.fail(0, new_exception(builtin_name(Builtin::ValueError), v.error().message()));
    }
    s.set(a[0], std::move(*v));
    return done(s, op::LMAKE, a);
}

Continuation opVMAKE(Callscope& s, Args a) {
    Typedef t;
    if (auto f = typedef_at(s, a[1], t)) {
        return *f;
    }
    if (t.type->kind() != datatypes::Kind::Varray) {
        return s.fail(0,
                      builtin_exceptionf(Builtin::TypeError, "typedef %#x is not a varray", t.ptr));
    }
    const U64Value* n = s.reg(a[2])->as_u64();
    if (n == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[2]));
    }
    // The limit is 1 << 20 = 1048576, which is itself accepted; 1048577 is refused. The test also
    // comes before the length is cast to size_t.
    if (n->Value() > kMaxVarrayLength) {
        return s.fail(0, builtin_exceptionf(Builtin::ValueError,
                                            "varray length %v exceeds the limit of %v", n->Value(),
                                            kMaxVarrayLength));
    }
    // The kind test above is what makes this cast valid. The elements of the new varray start as
    // empty pointers, not as values of the element type.
    auto type = std::static_pointer_cast<const datatypes::VarrayType>(t.type);
    s.set(a[0],
          std::make_shared<MemoryVarray>(
              std::move(type), std::vector<RegisterPtr>(static_cast<std::size_t>(n->Value()))));
    return done(s, op::VMAKE, a);
}

Continuation opEVMAKE(Callscope& s, Args a) {
    Typedef t;
    if (auto f = typedef_at(s, a[1], t)) {
        return *f;
    }
    if (t.type->kind() != datatypes::Kind::Event) {
        return s.fail(0,
                      builtin_exceptionf(Builtin::TypeError, "typedef %#x is not an event", t.ptr));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    // Values are keyed by their argument position, and a null argument leaves no entry, so
    // newEventMessage is given just the ones that were set. The scan ends by the same count as in
    // args_to_set.
    std::unordered_map<uint8_t, RegisterPtr> values;
    const std::size_t n = (*args)->Size();
    std::size_t found = 0;
    for (unsigned i = 0; i < 256 && found < n; ++i) {
        auto v = (*args)->GetFld(static_cast<uint8_t>(i));
        if (!v || !*v || IsNull(v->get())) {
            continue;
        }
        ++found;
        // A single value that is not hashable refuses the whole event before newEventMessage is
        // called.
        if ((*v)->as_hashable() == nullptr) {
            return s.fail(0, builtin_exceptionf(Builtin::NotImplemented,
                                                "does not implement %v: $%v", "hashable", i));
        }
        values.emplace(static_cast<uint8_t>(i), std::move(*v));
    }
    auto event = std::static_pointer_cast<const datatypes::EventType>(t.type);
    auto m = newEventMessage(event, values);
    if (!m) {
        return s.fail(0, builtin_exceptionf(Builtin::ValueError, "invalid values for event"));
    }
    s.set(a[0], NewEventValue(std::move(*m)));
    return done(s, op::EVMAKE, a);
}

// --- collection shaping and encoding -----------------------------------------------------

Continuation missing(Callscope& s, const char* capability, uint8_t r) {
    // The common refusal for a register whose value lacks a capability; it costs 0 because the
    // handlers ask before they do any work.
    return s.fail(0, builtin_exceptionf(Builtin::NotImplemented, "does not implement %v: $%v",
                                        capability, r));
}

Continuation opSIZE(Callscope& s, Args a) {
    Sizeable* z = s.reg(a[1])->as_sizeable();
    if (z == nullptr) {
        return missing(s, "sizeable", a[1]);
    }
    direct::put<MemoryU64>(s, a[0], z->Size());
    return done(s, op::SIZE, a);
}

template <uint8_t Code> Continuation stretch(Callscope& s, Args a) {
    // r keeps the value alive across the change, which is made in place, and the same pointer is
    // then put back in its register. When Grow or Shrink fails, the register is not set again and
    // the cost is 0.
    RegisterPtr r = s.reg(a[0]);
    Stretchable* z = r->as_stretchable();
    if (z == nullptr) {
        return missing(s, "stretchable", a[0]);
    }
    if (Exception e = Code == op::GROW ? z->Grow() : z->Shrink()) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(r));
    return done(s, Code, a);
}

Continuation opSLICE(Callscope& s, Args a) {
    Sliceable* z = s.reg(a[1])->as_sliceable();
    if (z == nullptr) {
        return missing(s, "sliceable", a[1]);
    }
    // Start and end are tested only for being u64s, the start first; whether they are in order and
    // within the length is left to Slice.
    const U64Value* start = s.reg(a[2])->as_u64();
    if (start == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[2]));
    }
    const U64Value* end = s.reg(a[3])->as_u64();
    if (end == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[3]));
    }
    auto v = z->Slice(start->Value(), end->Value());
    if (!v) {
        return s.fail(0, *v.error());
    }
    s.set(a[0], std::move(*v));
    return done(s, op::SLICE, a);
}

Continuation opAPPEND(Callscope& s, Args a) {
    RegisterPtr r = s.reg(a[0]);
    Appendable* z = r->as_appendable();
    if (z == nullptr) {
        return missing(s, "appendable", a[0]);
    }
    // The item is handed over as the register's own pointer; no copy is made here.
    if (Exception e = z->Append(s.reg(a[1]))) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(r));
    return done(s, op::APPEND, a);
}

Continuation opMERGE(Callscope& s, Args a) {
    auto ab = s.getSymmetricValues(a[1], a[2]);
    if (!ab) {
        return s.fail(0, std::move(ab.error()));
    }
    // The capability is asked of the first value of the symmetric pair and the second is its
    // argument; the merged value goes to a[0].
    Mergeable* z = ab->first->as_mergeable();
    if (z == nullptr) {
        return missing(s, "mergeable", a[1]);
    }
    auto v = z->Merge(*ab->second);
    if (!v) {
        return s.fail(0, *v.error());
    }
    s.set(a[0], std::move(*v));
    return done(s, op::MERGE, a);
}

Continuation opENCODE(Callscope& s, Args a) {
    Encodable* z = s.reg(a[1])->as_encodable();
    if (z == nullptr) {
        return missing(s, "encodable", a[1]);
    }
    s.set(a[0], MemoryBytes::make(z->Encode()));
    return done(s, op::ENCODE, a);
}

Continuation opHASHED(Callscope& s, Args a) {
    Hashable* z = s.reg(a[1])->as_hashable();
    if (z == nullptr) {
        return missing(s, "hashable", a[1]);
    }
    s.set(a[0], MemoryIdentifier::make(z->Hash()));
    return done(s, op::HASHED, a);
}

// --- element access ----------------------------------------------------------------------

// A got element, detached, into dst.
Continuation got(Callscope& s, Args a, uint8_t code, ValueResult v) {
    // The common end of GETIDX, GETFLD and GETKEY. Neither a failed read nor a failed detach
    // writes a[0], so its old value stays.
    if (!v) {
        return s.fail(0, *v.error());
    }
    auto d = Detach(*v);
    if (!d) {
        return s.fail(0, *d.error());
    }
    s.set(a[0], std::move(*d));
    return done(s, code, a);
}

Continuation opGETIDX(Callscope& s, Args a) {
    Indexable* c = s.reg(a[1])->as_indexable();
    if (c == nullptr) {
        return missing(s, "indexable", a[1]);
    }
    // The index is read from a register as a u64, whereas GETFLD takes its position straight from
    // the instruction byte.
    const U64Value* i = s.reg(a[2])->as_u64();
    if (i == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[2]));
    }
    return got(s, a, op::GETIDX, c->GetIdx(i->Value()));
}

Continuation opSETIDX(Callscope& s, Args a) {
    RegisterPtr r = s.reg(a[0]);
    Indexable* c = r->as_indexable();
    if (c == nullptr) {
        return missing(s, "indexable", a[0]);
    }
    const U64Value* i = s.reg(a[1])->as_u64();
    if (i == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[1]));
    }
    // The collection is changed in place while r holds it. The index type was tested first, so a
    // wrong index register leaves the collection unchanged.
    if (Exception e = c->SetIdx(i->Value(), s.reg(a[2]))) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(r));
    return done(s, op::SETIDX, a);
}

Continuation opGETFLD(Callscope& s, Args a) {
    Fieldable* o = s.reg(a[1])->as_fieldable();
    if (o == nullptr) {
        return missing(s, "fieldable", a[1]);
    }
    return got(s, a, op::GETFLD, o->GetFld(a[2]));
}

Continuation opSETFLD(Callscope& s, Args a) {
    RegisterPtr r = s.reg(a[0]);
    Fieldable* o = r->as_fieldable();
    if (o == nullptr) {
        return missing(s, "fieldable", a[0]);
    }
    // a[1] is the field position itself and not a register to read; the new value comes from
    // register a[2].
    if (Exception e = o->SetFld(a[1], s.reg(a[2]))) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(r));
    return done(s, op::SETFLD, a);
}

// The mapping at `m` and the key at `k`, tested in that order.
struct Keyed {
    // Points into the value held by register m without owning it, so that value has to stay alive
    // until the map was used. The key, a shared pointer, holds its own value.
    Keyable* map = nullptr;
    RegisterPtr key;
};
std::optional<Continuation> keyed(Callscope& s, uint8_t m, uint8_t k, Keyed& out) {
    out.map = s.reg(m)->as_keyable();
    if (out.map == nullptr) {
        return missing(s, "keyable", m);
    }
    out.key = s.reg(k);
    if (out.key->as_hashable() == nullptr) {
        return missing(s, "hashable", k);
    }
    return std::nullopt;
}

Continuation opHASKEY(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[1], a[2], kd)) {
        return *f;
    }
    auto has = kd.map->HasKey(*kd.key);
    if (!has) {
        return s.fail(0, *has.error());
    }
    s.set(a[0], MemoryBool::make(*has));
    return done(s, op::HASKEY, a);
}

Continuation opGENKEY(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[1], a[2], kd)) {
        return *f;
    }
    // GenKey answers with a struct, so the error is tested first and the value used only when
    // there is none. Unlike with GETKEY, the value is not detached.
    GenKeyResult g = kd.map->GenKey(kd.key);
    if (g.error) {
        return s.fail(0, *g.error);
    }
    s.set(a[0], std::move(g.value));
    return done(s, op::GENKEY, a);
}

Continuation opGETKEY(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[1], a[2], kd)) {
        return *f;
    }
    return got(s, a, op::GETKEY, kd.map->GetKey(*kd.key));
}

Continuation opSETKEY(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[0], a[1], kd)) {
        return *f;
    }
    // kd.map does not own the mapping; this copy keeps it alive through the change and is what
    // goes back into the register.
    RegisterPtr m = s.reg(a[0]);
    if (Exception e = kd.map->SetKey(kd.key, s.reg(a[2]))) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(m));
    return done(s, op::SETKEY, a);
}

Continuation opDELKEY(Callscope& s, Args a) {
    Keyed kd;
    if (auto f = keyed(s, a[0], a[1], kd)) {
        return *f;
    }
    RegisterPtr m = s.reg(a[0]);
    if (Exception e = kd.map->DelKey(*kd.key)) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(m));
    return done(s, op::DELKEY, a);
}

// --- method dispatch ---------------------------------------------------------------------

// `try_direct`: the comparison's direct path is still to be tried.
template <uint8_t Code>
[[gnu::noinline]] Continuation binary_method_rest(Callscope& s, Args a, bool try_direct) {
    // Comparisons of pairs other than two memory u64s get their direct attempt here; JOIN has no
    // direct path and goes on to the method call.
    if constexpr (Code == op::LT || Code == op::GT || Code == op::EQ) {
        if (try_direct && direct::compare_into<Numbers>(s, a[0], a[1], a[2], Code - 64)) {
            return done(s, Code, a);
        }
    }
    auto ab = s.getSymmetricValues(a[1], a[2]);
    if (!ab) {
        return s.fail(0, std::move(ab.error()));
    }
    // The left operand is the receiver and the right one its only argument, at position 0. The
    // method code is the opcode minus 64, so an opcode of 70 would call method 6.
    RegisterSet in(1);
    in.set(0, ab->second);
    auto r = s.callMethodSpecial(a[1], Code - 64, std::move(in));
    if (!r) {
        return s.fail(0, std::move(r.error()));
    }
    s.set(a[0], std::move(*r));
    return done(s, Code, a);
}

template <uint8_t Code> Continuation binary_method(Callscope& s, Args a) {
    if constexpr (Code == op::LT || Code == op::GT || Code == op::EQ) {
        const Register& x = *s.reg(a[1]);
        const Register& y = *s.reg(a[2]);
        if (is_exactly<MemoryU64>(x) && is_exactly<MemoryU64>(y)) [[likely]] {
            if (direct::u64_compare_into<Numbers>(s, a[0], x, y, Code - 64)) [[likely]] {
                return done(s, Code, a);
            }
            // The u64 comparison was already declined for this pair, so a second direct attempt is
            // skipped.
            return binary_method_rest<Code>(s, a, false);
        }
    }
    return binary_method_rest<Code>(s, a, true);
}

template <uint8_t Code> Continuation unary_method(Callscope& s, Args a) {
    // BOOL, STR, ID and EVENT have callers of their own. The others, EXCEPT and LEN, use the
    // opcode minus 64 as the method code and pass no arguments.
    tl::expected<RegisterPtr, Traced> r;
    if constexpr (Code == op::BOOL) {
        r = s.callMethodBool(a[1]);
    } else if constexpr (Code == op::STR) {
        r = s.callMethodStr(a[1]);
    } else if constexpr (Code == op::ID) {
        r = s.callMethodID(a[1]);
    } else if constexpr (Code == op::EVENT) {
        r = s.callMethodEvent(a[1]);
    } else {
        r = s.callMethodSpecial(a[1], Code - 64, {});
    }
    if (!r) {
        return s.fail(0, std::move(r.error()));
    }
    s.set(a[0], std::move(*r));
    return done(s, Code, a);
}

Continuation opBUILD(Callscope& s, Args a) {
    auto args = s.getAsCallargs(a[1]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    // Calls method 0 on the value in a[0]. Its outputs are dropped and no register is set here; a
    // failed call costs 0, unlike in CALLM.
    auto out = s.callMethod(a[0], 0, args_to_set(**args));
    if (!out) {
        return s.fail(0, std::move(out.error()));
    }
    return done(s, op::BUILD, a);
}

const Untraced& cannot_access_self() {
    // Built on first use and shared by GETSELF and SETSELF.
    static const Untraced e =
        builtin_exceptionf(Builtin::AccessError, "cannot access self outside methods");
    return e;
}

Continuation opGETSELF(Callscope& s, Args a) {
    if (s.selfio == nullptr) {
        return s.fail(0, cannot_access_self());
    }
    s.set(a[0], s.selfio->source);
    return done(s, op::GETSELF, a);
}

Continuation opSETSELF(Callscope& s, Args a) {
    if (s.selfio == nullptr) {
        return s.fail(0, cannot_access_self());
    }
    // The new value goes through Update, which can refuse it; the register a[0] itself is left
    // alone.
    if (Exception e = s.selfio->Update(s.reg(a[0]))) {
        return s.fail(0, *e);
    }
    return done(s, op::SETSELF, a);
}

// --- logic, bitwise and arithmetic -------------------------------------------------------

template <uint8_t Code> Continuation logic(Callscope& s, Args a) {
    // Serves as a test that the two operands pair up; the pair itself is not read, and the
    // conversions below start from the registers.
    auto ab = s.getSymmetricValues(a[1], a[2]);
    if (!ab) {
        return s.fail(0, std::move(ab.error()));
    }
    auto x = s.callMethodBool(a[1]);
    if (!x) {
        return s.fail(0, std::move(x.error()));
    }
    // There is no short circuit: both operands are converted, so false AND a value that cannot
    // become a bool fails and does not give false.
    auto y = s.callMethodBool(a[2]);
    if (!y) {
        return s.fail(0, std::move(y.error()));
    }
    const bool p = (*x)->as_bool()->Value();
    const bool q = (*y)->as_bool()->Value();
    s.set(a[0], MemoryBool::make(Code == op::AND ? (p && q) : (p || q)));
    return done(s, Code, a);
}

Continuation opNOT(Callscope& s, Args a) {
    const Register& b = *s.reg(a[1]);
    if (is_exactly<MemoryBool>(b)) {
        direct::put<MemoryBool>(s, a[0], !static_cast<const MemoryBool&>(b).MemoryBool::Value());
        return done(s, op::NOT, a);
    }
    auto x = s.callMethodBool(a[1]);
    if (!x) {
        return s.fail(0, std::move(x.error()));
    }
    s.set(a[0], MemoryBool::make(!(*x)->as_bool()->Value()));
    return done(s, op::NOT, a);
}

// The overloads choose the register type from the C++ type of the result, so one bitwise
// expression serves u64, i64 and u256.
ValueResult num(uint64_t v) {
    return MemoryU64::make(v);
}
ValueResult num(int64_t v) {
    return MemoryI64::make(v);
}
ValueResult num(const U256& v) {
    return MemoryU256::make(v);
}

// Runs `f` on the operands' numbers, when both are of one integer type.
template <class F> std::optional<ValueResult> numeric(const Register& x, const Register& y, F f) {
    // y is read as x's type without a test, so callers must pass two values of one type:
    // binary_rest passes the pair from getSymmetricValues, and unary_rest passes one value twice.
    // The optional is empty for values that are not integers; an arithmetic failure sits inside
    // the result.
    if (const U64Value* p = x.as_u64()) {
        return f(p->Value(), y.as_u64()->Value());
    }
    if (const I64Value* p = x.as_i64()) {
        return f(p->Value(), y.as_i64()->Value());
    }
    if (const U256Value* p = x.as_u256()) {
        return f(p->Value(), y.as_u256()->Value());
    }
    return std::nullopt;
}

template <uint8_t Code, class F>
[[gnu::noinline]] Continuation binary_rest(Callscope& s, Args a, const char* word, F f) {
    // Tries the direct path once more, now for more than the u64 case. If arith_into answers
    // false, the general path below produces either the result or the error.
    if constexpr (constexpr auto d = direct_arith<Code>(); d.has_value()) {
        const Register& x = *s.reg(a[1]);
        const Register& y = *s.reg(a[2]);
        if (direct::arith_into<Numbers>(s, a[0], x, y, *d)) {
            return done(s, Code, a);
        }
    }
    auto ab = s.getSymmetricValues(a[1], a[2]);
    if (!ab) {
        return s.fail(0, std::move(ab.error()));
    }
    auto r = numeric(*ab->first, *ab->second, f);
    // The two failures cost differently: operands that are not integers cost 0, since no
    // arithmetic was tried, while arithmetic that failed costs the opcode's effort.
    if (!r) {
        return s.fail(0,
                      builtin_exceptionf(Builtin::ValueError, "cannot perform %v with %v registers",
                                         word, ab->first->Type()->String()));
    }
    if (!*r) {
        return s.fail(s.effort(Code, a), *r->error());
    }
    s.set(a[0], std::move(**r));
    return done(s, Code, a);
}

template <uint8_t Code, class F> Continuation binary(Callscope& s, Args a, const char* word, F f) {
    // Just the u64 attempt sits here, so the common case stays small; the rest is out of line.
    // `word` is needed only for the error text.
    if constexpr (constexpr auto d = direct_arith<Code>(); d.has_value()) {
        if (direct::u64_into<Numbers>(s, a[0], *s.reg(a[1]), *s.reg(a[2]), *d)) [[likely]] {
            return done(s, Code, a);
        }
    }
    return binary_rest<Code>(s, a, word, f);
}

// One-register operations: `dst` is where the result goes (the operand itself for INCR and
// DECR).
template <uint8_t Code, class F>
[[gnu::noinline]] Continuation unary_rest(Callscope& s, Args a, uint8_t dst, uint8_t src,
                                          const char* word, F f) {
    if constexpr (constexpr auto d = direct_arith<Code>(); d.has_value()) {
        // The one value is passed as both operands, which lets a helper made for two operands
        // serve INCR and DECR.
        const Register& v = *s.reg(src);
        if (direct::arith_into<Numbers>(s, dst, v, v, *d)) {
            return done(s, Code, a);
        }
    }
    const RegisterPtr& x = s.reg(src);
    // numeric calls its function with two numbers; this wrapper drops the second, which is the
    // same value as the first.
    auto g = [&](auto v, auto) { return f(v); };
    auto r = numeric(*x, *x, g);
    if (!r) {
        return s.fail(0,
                      builtin_exceptionf(Builtin::ValueError, "cannot perform %v with %v registers",
                                         word, x->Type()->String()));
    }
    if (!*r) {
        return s.fail(s.effort(Code, a), *r->error());
    }
    // For INCR and DECR dst is also src, so x, a reference to that register, must not be used as
    // the operand after this write.
    s.set(dst, std::move(**r));
    return done(s, Code, a);
}

template <uint8_t Code, class F>
Continuation unary(Callscope& s, Args a, uint8_t dst, uint8_t src, const char* word, F f) {
    if constexpr (constexpr auto d = direct_arith<Code>(); d.has_value()) {
        const Register& v = *s.reg(src);
        if (direct::u64_into<Numbers>(s, dst, v, v, *d)) [[likely]] {
            return done(s, Code, a);
        }
    }
    return unary_rest<Code>(s, a, dst, src, word, f);
}

// x and y in EXPR are the lambda's parameters. The lambda is generic because numeric calls it with
// u64, i64 or U256 pairs, and EXPR must therefore compile for each of them. NAME gives both the
// handler's name and the opcode it is priced as.
#define ULVO_BINARY(NAME, WORD, EXPR)                                                              \
    Continuation op##NAME(Callscope& s, Args a) {                                                  \
        return binary<op::NAME>(s, a, WORD,                                                        \
                                [](const auto& x, const auto& y) -> ValueResult { return EXPR; }); \
    }

ULVO_BINARY(ADD, "add", arith::Add(x, y))
ULVO_BINARY(SUB, "sub", arith::Sub(x, y))
ULVO_BINARY(MUL, "mul", arith::Mul(x, y))
ULVO_BINARY(DIV, "div", arith::Div(x, y))
ULVO_BINARY(MOD, "mod", arith::Mod(x, y))
ULVO_BINARY(BXOR, "bxor", num(x ^ y))
ULVO_BINARY(BAND, "band", num(x& y))
ULVO_BINARY(BOR, "bor", num(x | y))
#undef ULVO_BINARY

Continuation opBNOT(Callscope& s, Args a) {
    return unary<op::BNOT>(s, a, a[0], a[1], "bnot", [](const auto& x) -> ValueResult {
        // The cast brings ~x back to the operand's own type, so that the matching num overload is
        // chosen. A u64 of 0 gives 18446744073709551615, and an i64 of 5 gives -6.
        return num(std::decay_t<decltype(x)>(~x));
    });
}

Continuation opINCR(Callscope& s, Args a) {
    return unary<op::INCR>(s, a, a[0], a[0], "increment",
                           [](const auto& x) -> ValueResult { return arith::Incr(x); });
}

Continuation opDECR(Callscope& s, Args a) {
    return unary<op::DECR>(s, a, a[0], a[0], "decrement",
                           [](const auto& x) -> ValueResult { return arith::Decr(x); });
}

} // namespace

// The table is built once, on the first call, and then shared by reference. t{} gives opcodes
// without a handler an empty entry. The indexes come from the opcode constants, so renumbering the
// rows moves the handlers along.
const HandlerTable& NewInstructionSet() {
    static const HandlerTable table = [] {
        HandlerTable t{};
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
        t[op::LDPTR0] = opLDPTR0;
        // LDPTR1 to LDPTR8 are filled as a range, which needs them to be consecutive in the rows,
        // as the opcode arithmetic in opLDPTRX does.
        for (uint8_t o = op::LDPTR1; o <= op::LDPTR8; ++o) {
            t[o] = opLDPTRX;
        }
        t[op::EFFCAP] = opEFFCAP;
        t[op::EFFAVL] = opEFFAVL;
        t[op::VOLRES] = opVOLRES;
        t[op::VOLPAY] = opVOLPAY;
        t[op::ACNPARAM] = opACNPARAM;
        t[op::ACRPARAM] = opACRPARAM;
        t[op::ACREXIST] = opACREXIST;
        t[op::LOGIC] = identity<op::LOGIC>;
        t[op::ORIGIN] = identity<op::ORIGIN>;
        t[op::ACTIONID] = identity<op::ACTIONID>;
        t[op::TIMESTAMP] = opTIMESTAMP;
        t[op::XBIND] = opXBIND;
        t[op::CALLER] = identity<op::CALLER>;
        t[op::ACRSIGN] = opACRSIGN;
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
        t[op::GROW] = stretch<op::GROW>;
        t[op::SHRINK] = stretch<op::SHRINK>;
        t[op::SLICE] = opSLICE;
        t[op::APPEND] = opAPPEND;
        t[op::MERGE] = opMERGE;
        t[op::ENCODE] = opENCODE;
        t[op::HASHED] = opHASHED;
        t[op::GETIDX] = opGETIDX;
        t[op::SETIDX] = opSETIDX;
        t[op::GETFLD] = opGETFLD;
        t[op::SETFLD] = opSETFLD;
        t[op::HASKEY] = opHASKEY;
        t[op::GENKEY] = opGENKEY;
        t[op::GETKEY] = opGETKEY;
        t[op::SETKEY] = opSETKEY;
        t[op::DELKEY] = opDELKEY;
        t[op::BUILD] = opBUILD;
        t[op::EXCEPT] = unary_method<op::EXCEPT>;
        t[op::EVENT] = unary_method<op::EVENT>;
        t[op::GETSELF] = opGETSELF;
        t[op::SETSELF] = opSETSELF;
        t[op::JOIN] = binary_method<op::JOIN>;
        t[op::LT] = binary_method<op::LT>;
        t[op::GT] = binary_method<op::GT>;
        t[op::EQ] = binary_method<op::EQ>;
        t[op::BOOL] = unary_method<op::BOOL>;
        t[op::STR] = unary_method<op::STR>;
        t[op::ID] = unary_method<op::ID>;
        t[op::LEN] = unary_method<op::LEN>;
        t[op::AND] = logic<op::AND>;
        t[op::OR] = logic<op::OR>;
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
        // Runs last on the same table, so an opcode that it also sets would replace the handler
        // given above. Opcodes such as LLOAD and STORE are not set in the list above.
        AddStateHandlers(t);
        return t;
    }();
    return table;
}

} // namespace ulvo::runtime::v083
