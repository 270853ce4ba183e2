// Control flow and calls: jumps, obtain and yield, throws, call arguments and the calls
// to builtins, routines, methods and other logics.

#include <algorithm>
#include <optional>
#include <utility>

#include "ulvo/runtime/v083/interp/handlers/quick.h"

namespace ulvo::runtime::v083 {

namespace {

using namespace handler_support;

// Slots past the set's last are empty: only those up to it are looked at. Words go as words.
Exception fill_args(Callargs& c, const RegisterSet& set, std::size_t fields) {
    const std::size_t n = std::min(fields, set.slots());
    for (std::size_t i = 0; i < n; ++i) {
        const auto slot = static_cast<uint8_t>(i);
        if (const Word* w = set.word(slot)) {
            c.SetWord(slot, w->kind, w->value);
        } else if (const RegisterPtr& v = set.get(slot)) {
            if (Exception e = c.SetFld(slot, v)) {
                return e;
            }
        }
    }
    return {};
}

tl::expected<RegisterPtr, Exception> set_to_args(Machine& m, const RegisterSet& set,
                                                 std::size_t fields) {
    RegisterPtr c = m.TakeArgs();
    if (Exception e = fill_args(static_cast<Callargs&>(*c), set, fields)) {
        return tl::unexpected(std::move(e));
    }
    return c;
}

// --- control flow and calls --------------------------------------------------------------

Continuation opTERM(Callscope&, Args) {
    return Continuation::term_done();
}

Continuation opDEST(Callscope& s, Args a) {
    return *quick::dest(s, a);
}

[[gnu::noinline]] Continuation jump_by_type(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[0]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    return Continuation::jump_done(*p);
}

[[gnu::noinline]] Continuation jump_rest(Callscope& s, Args a) {
    // A memory pointer, read without a call.
    if (const Register& dest = *s.reg(a[0]); is_exactly<Pointer>(dest)) [[likely]] {
        return Continuation::jump_done(static_cast<const Pointer&>(dest).value);
    }
    return jump_by_type(s, a);
}

Continuation opJUMP(Callscope& s, Args a) {
    if (const quick::Quick c = quick::jump(s, a)) [[likely]] {
        return *c;
    }
    return jump_rest(s, a);
}

[[gnu::noinline]] Continuation jumpi_rest(Callscope& s, Args a) {
    bool taken = false;
    const Register& flag = *s.reg(a[1]);
    if (is_exactly<MemoryBool>(flag)) [[likely]] {
        // The common case, a memory bool and a memory pointer, read without calls.
        if (!static_cast<const MemoryBool&>(flag).MemoryBool::Value()) {
            return Continuation::done();
        }
        const Register& dest = *s.reg(a[0]);
        if (is_exactly<Pointer>(dest)) [[likely]] {
            return Continuation::jump_done(static_cast<const Pointer&>(dest).value);
        }
        taken = true;
    } else if (const BoolValue* b = flag.as_bool()) {
        taken = b->Value();
    } else {
        auto cond = s.callMethodBool(a[1]);
        if (!cond) {
            return s.fail(0, std::move(cond.error()));
        }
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

Continuation opJUMPI(Callscope& s, Args a) {
    if (const quick::Quick c = quick::jumpi(s, a)) [[likely]] {
        return *c;
    }
    return jumpi_rest(s, a);
}

Continuation opOBTAIN(Callscope& s, Args a) {
    // A word stays a word.
    if (const Word* w = s.inputs.word(a[1])) [[likely]] {
        s.memory.set_word(a[0], w->kind, w->value);
        return done(s, op::OBTAIN, a);
    }
    const RegisterPtr& v = s.inputs.get(a[1]);
    // A memory bool, u64 or i64 taken as a word in place, which the word paths read; a generic
    // read boxes it again as a register of the same value.
    if (const auto w = word_in(v); w && s.direct_on) {
        s.memory.set_word(a[0], w->kind, w->value);
        return done(s, op::OBTAIN, a);
    }
    s.set(a[0], v ? v : Null::get());
    return done(s, op::OBTAIN, a);
}

Continuation opYIELD(Callscope& s, Args a) {
    // A bool, u64 or i64 word is its own memory form; a pointer has no encoding.
    if (const Word* w = s.word(a[0]); w != nullptr && w->kind != Primitive::Ptr) [[likely]] {
        s.outputs.set_word(a[1], w->kind, w->value);
        return done(s, op::YIELD, a);
    }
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

Continuation opCARGS(Callscope& s, Args a) {
    if (Callargs* c = Machine::SoleArgs(s.memory.held_register(a[0]))) {
        c->Clear();
    } else {
        s.set(a[0], s.machine.TakeArgs());
    }
    return done(s, op::CARGS, a);
}

// The checked outputs of a routine into register r as call arguments: they are the outputs'
// fields exactly, each a word or a memory value, so the set itself becomes the table's, and
// what the table held goes back to the machine with the set.
void take_outputs(Callscope& s, uint8_t r, RegisterSet& out) {
    Callargs* c = Machine::SoleArgs(s.memory.held_register(r));
    if (c == nullptr) {
        RegisterPtr t = s.machine.TakeArgs();
        c = static_cast<Callargs*>(t.get());
        s.set(r, std::move(t));
    }
    c->Swap(out);
}

// The same for the checked outputs of a built-in or a method, which are its fields exactly too
// but may hold storage values: each becomes its memory form in place first (a failure ends the
// routine, so its registers are not seen again).
Exception put_outputs(Callscope& s, uint8_t r, RegisterSet& out) {
    for (std::size_t i = 0; i < out.slots(); ++i) {
        const auto slot = static_cast<uint8_t>(i);
        if (const RegisterPtr* v = out.held_register(slot); v != nullptr && *v) {
            auto d = Detach(*v);
            if (!d) {
                return d.error();
            }
            if (d->get() != v->get()) {
                out.set(slot, std::move(*d));
            }
        }
    }
    take_outputs(s, r, out);
    return {};
}

// The arguments in a[2], the call, and its outputs into a[0] as call arguments.
template <class C> Continuation call_with_args(Callscope& s, Args a, uint8_t code, const C& c) {
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    if constexpr (std::is_same_v<C, CachedCallable>) {
        // A routine reads its inputs and nothing else does while it runs: a table without a
        // null argument is its inputs as it is.
        auto out = (*args)->has_null() ? s.machine.call(c, args_to_set(s.machine, **args))
                                       : s.machine.call_on(c, (*args)->Set());
        if (!out) {
            return s.fail(s.effort(code, a), std::move(out.error()));
        }
        take_outputs(s, a[0], *out);
        s.machine.recycle(*out);
    } else {
        auto out = s.machine.call(c, args_to_set(s.machine, **args));
        if (!out) {
            return s.fail(s.effort(code, a), std::move(out.error()));
        }
        if (Exception e = put_outputs(s, a[0], *out)) {
            return s.fail(s.effort(code, a), *e);
        }
        s.machine.recycle(*out);
    }
    return done(s, code, a);
}

[[gnu::noinline]] Continuation callc_rest(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[1]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    auto c = s.machine.callableAt(*p);
    if (!c) {
        return s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound,
                                            "callable %#v not found: %v", *p, c.error().message()));
    }
    return call_with_args(s, a, op::CALLC, CachedCallable{**c, (*c)->Fields});
}

Continuation opCALLC(Callscope& s, Args a) {
    // The routine a loop calls turn after turn, found without a lookup.
    if (const Word* w = s.word(a[1]); w != nullptr && w->kind == Primitive::Ptr) [[likely]] {
        if (const DefinedCallable* c = s.machine.lastCallable(w->value)) [[likely]] {
            return call_with_args(s, a, op::CALLC, CachedCallable{*c, c->Fields});
        }
    }
    return callc_rest(s, a);
}

Continuation opCALLB(Callscope& s, Args a) {
    auto p = s.getAsPointer(a[1]);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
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
    zorn::Document doc;
    const std::size_t n = inputs != nullptr ? inputs->size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& name = inputs->at(i)->Name;
        auto v = args.GetFld(static_cast<uint8_t>(i));
        const RegisterPtr& arg = v && *v ? *v : Null::get();
        if (Encodable* e = arg->as_encodable()) {
            doc.SetRaw(name, zorn::Raw(e->Encode()));
        } else if (const auto* ptr = dynamic_cast<const Pointer*>(arg.get())) {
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

Continuation opCALLX(Callscope& s, Args a) {
    auto ext = s.getAsExtern(a[1]);
    if (!ext) {
        return s.fail(0, std::move(ext.error()));
    }
    const auto& iface = static_cast<const datatypes::ExternInterface&>(*(*ext)->Type());
    if (a[2] >= iface.callables().size()) {
        return s.fail(0, ExceptExternalLogicNotFound);
    }
    const datatypes::NamedCallable& c = iface.callables()[a[2]];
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
    if (m.runtime() == nullptr || !m.action() || !m.LogicActor()) {
        return s.fail(0, ExceptMachineNoAction);
    }
    auto origin = m.FindActor(level, (*ext)->Origin());
    if (!origin) {
        return s.fail(0, std::move(origin.error()));
    }
    const Bytes32 self = m.LogicActor()->Identifier();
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
    static const zorn::Document none;
    static const datatypes::TypeFieldsPtr no_fields = datatypes::NewFields({});
    const datatypes::TypeFields& outputs = c.Fields.Outputs ? *c.Fields.Outputs : *no_fields;
    auto out = NewRegisterSet(outputs, result.out ? &*result.out : &none);
    if (!out) {
        return s.fail(cost, builtin_exceptionf(Builtin::CallFailure,
                                               "error decoding outputs of the external call: %v",
                                               out.error().message()));
    }
    auto r = set_to_args(m, *out, outputs.size());
    if (!r) {
        return s.fail(cost, *r.error());
    }
    s.set(a[0], std::move(*r));
    return done(s, op::CALLX, a);
}

// CALLM on an asset value: an asset logic calling a method of its own asset.
Continuation asset_method(Callscope& s, Args a, Callargs& args) {
    Machine& m = s.machine;
    const uint64_t cost = s.effort(op::CALLM, a);
    if (!m.code() || m.code()->Kind() != static_cast<uint8_t>(ArtifactKind::Asset)) {
        return s.fail(cost,
                      builtin_exceptionf(Builtin::AssetError,
                                         "asset method calls are only allowed from asset logics"));
    }
    const RegisterPtr asset = s.reg(a[1]);
    const IdentifierValue* id = asset->as_identifier();
    if (id == nullptr || !m.LogicActor() || id->Value() != m.LogicActor()->Identifier()) {
        return s.fail(cost,
                      builtin_exceptionf(Builtin::AssetError,
                                         "asset logic identifier doesn't match asset identifier"));
    }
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
    const uint64_t total = cost + asset_method_effort(a[2]);
    auto out =
        m.callAssetMethod(*context, *asset, a[2], args, logic_level, (*origin)->Identifier());
    if (!out) {
        return s.fail(total, std::move(out.error()));
    }
    auto r = set_to_args(s.machine, *out, 256);
    if (!r) {
        return s.fail(total, *r.error());
    }
    s.set(a[0], std::move(*r));
    return Continuation::ok(total);
}

// CALLM of a built-in method that leaves its receiver, a word other than a pointer, as it is,
// on inputs that are words of its input types: the body runs on them in place and its one
// result goes straight into the table of a[0], as the general way leaves it. None, with nothing
// done, where the general way takes the call.
std::optional<Continuation> word_body_call(Callscope& s, Args a, const Word& w, Callargs& args) {
    MethodBody body = nullptr;
    const Method* m = s.chargedWordBody(w, a[2], args.Set(), body);
    if (m == nullptr) {
        return std::nullopt;
    }
    MethodResult d = s.runBody(w, body, args.Set());
    if (!d) {
        return s.fail(s.effort(op::CALLM, a), s.machine.traceIn(*m, *d.error()));
    }
    builtins::SingleResult<RegisterPtr>& r = *d;
    // The inputs are read: the table may be the one that takes the result.
    Callargs* out = Machine::SoleArgs(s.memory.held_register(a[0]));
    if (out != nullptr) {
        out->Clear();
    } else {
        // A table handed out is empty.
        RegisterPtr t = s.machine.TakeArgs();
        out = static_cast<Callargs*>(t.get());
        s.set(a[0], std::move(t));
    }
    using Form = builtins::SingleResult<RegisterPtr>::Form;
    switch (r.form) {
    case Form::None:
        break;
    case Form::Bool:
        out->SetWord(0, Primitive::Bool, r.word);
        break;
    case Form::U64:
        out->SetWord(0, Primitive::U64, r.word);
        break;
    case Form::I64:
        out->SetWord(0, Primitive::I64, r.word);
        break;
    case Form::Register:
        // A built-in's result is a memory value already.
        out->Set().set(0, std::move(r.reg));
        break;
    }
    return done(s, op::CALLM, a);
}

Continuation opCALLM(Callscope& s, Args a) {
    auto args = s.getAsCallargs(a[3]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    // A word is no asset, and is read as one without a register made for it.
    const Word* w = s.word(a[1]);
    if (w == nullptr && s.reg(a[1])->Type()->kind() == datatypes::Kind::Asset) {
        return asset_method(s, a, **args);
    }
    if (w != nullptr && w->kind != Primitive::Ptr && !(*args)->has_null()) [[likely]] {
        if (auto c = word_body_call(s, a, *w, **args)) [[likely]] {
            return *c;
        }
    }
    // A method reads its inputs and nothing else does while it runs: a table without a null
    // argument is its inputs as it is.
    tl::expected<RegisterSet, Traced> out;
    if (w == nullptr || w->kind == Primitive::Ptr || (*args)->has_null() ||
        !s.callWordMethod(*w, a[2], (*args)->Set(), out)) {
        out = (*args)->has_null() ? s.callMethod(a[1], a[2], args_to_set(s.machine, **args))
                                  : s.callMethodOn(a[1], a[2], (*args)->Set());
    }
    if (!out) {
        return s.fail(s.effort(op::CALLM, a), std::move(out.error()));
    }
    if (Exception e = put_outputs(s, a[0], *out)) {
        return s.fail(s.effort(op::CALLM, a), *e);
    }
    s.machine.recycle(*out);
    return done(s, op::CALLM, a);
}

Continuation opLDPTR0(Callscope& s, Args a) {
    direct::put_pointer<Pointer>(s, a[0], 0);
    return done(s, op::LDPTR0, a);
}

Continuation opLDPTRX(Callscope& s, Args a) {
    auto v = ptrdecode(a.subspan(1));
    if (!v) {
        return s.fail(
            0, builtin_exceptionf(Builtin::ArithmeticOverflow, "pointer value exceeds 8 bytes"));
    }
    direct::put_pointer<Pointer>(s, a[0], *v);
    return done(s, static_cast<uint8_t>(a.size() + 15), a);
}

// LDPTR1 to LDPTR8 with exactly the bytes their format names, decoded without a loop; any
// other length goes the general way.
template <std::size_t N> Continuation opLDPTR(Callscope& s, Args a) {
    if (const quick::Quick c = quick::ldptr<N>(s, a)) [[likely]] {
        return *c;
    }
    return opLDPTRX(s, a);
}

} // namespace

ULVO_083_HANDLER(TERM, opTERM)
ULVO_083_HANDLER(DEST, opDEST)
ULVO_083_HANDLER(JUMP, opJUMP)
ULVO_083_HANDLER(JUMPI, opJUMPI)
ULVO_083_HANDLER(OBTAIN, opOBTAIN)
ULVO_083_HANDLER(YIELD, opYIELD)
ULVO_083_HANDLER(THROW, opTHROW)
ULVO_083_HANDLER(REVERT, opREVERT)
ULVO_083_HANDLER(CARGS, opCARGS)
ULVO_083_HANDLER(CALLB, opCALLB)
ULVO_083_HANDLER(CALLC, opCALLC)
ULVO_083_HANDLER(CALLM, opCALLM)
ULVO_083_HANDLER(CALLX, opCALLX)
ULVO_083_HANDLER(LDPTR0, opLDPTR0)
ULVO_083_HANDLER(LDPTRX, opLDPTRX)
ULVO_083_QUICK(LDPTR1, opLDPTR<1>)
ULVO_083_QUICK(LDPTR2, opLDPTR<2>)
ULVO_083_QUICK(LDPTR3, opLDPTR<3>)
ULVO_083_QUICK(LDPTR4, opLDPTR<4>)
ULVO_083_QUICK(LDPTR5, opLDPTR<5>)
ULVO_083_QUICK(LDPTR6, opLDPTR<6>)
ULVO_083_QUICK(LDPTR7, opLDPTR<7>)
ULVO_083_QUICK(LDPTR8, opLDPTR<8>)

} // namespace ulvo::runtime::v083
