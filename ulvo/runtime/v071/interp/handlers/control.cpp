// Control flow and calls: jumps, obtain and yield, throws, call arguments and the calls
// to builtins, routines, methods and other logics.

#include "ulvo/runtime/v071/interp/handlers/quick.h"

namespace ulvo::runtime::v071 {

namespace {

using namespace handler_support;

// --- control flow and calls --------------------------------------------------------------

Continuation opTERM(Callscope&, Args) {
    return Continuation::term(kEffort.base(op::TERM));
}

Continuation opDEST(Callscope& s, Args a) {
    return *quick::dest(s, a);
}

[[gnu::noinline]] Continuation jump_rest(Callscope& s, Args a) {
    auto dest = s.sharedPointer(a[0]);
    if (!dest) {
        return raise(s, 0, std::move(dest.error()));
    }
    return Continuation::jump(effort_of(s, op::JUMP, a), *dest);
}

Continuation opJUMP(Callscope& s, Args a) {
    if (const auto c = quick::jump(s, a)) [[likely]] {
        return *c;
    }
    return jump_rest(s, a);
}

[[gnu::noinline]] Continuation jumpi_rest(Callscope& s, Args a) {
    // The common case, a memory bool and a memory pointer, read without calls.
    const Register& flag = *s.reg(a[1]);
    // An exact memory bool has the one bool type.
    if (is_exactly<MemoryBool>(flag)) [[likely]] {
        if (!static_cast<const MemoryBool&>(flag).Value()) {
            return ok(s, op::JUMPI, a);
        }
        const Register& dest = *s.reg(a[0]);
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

Continuation opJUMPI(Callscope& s, Args a) {
    if (const auto c = quick::jumpi(s, a)) [[likely]] {
        return *c;
    }
    return jumpi_rest(s, a);
}

Continuation opOBTAIN(Callscope& s, Args a) {
    // A word stays a word.
    if (const auto* w = s.inputs.word(a[1]); w != nullptr && words_on(s)) [[likely]] {
        s.memory.set_word(a[0], w->kind, w->value);
        return ok(s, op::OBTAIN, a);
    }
    const RegisterPtr& v = s.inputs.get(a[1]);
    // A memory bool, u64, i64 or pointer goes in as its word: the quick paths that read it
    // later need no look at its class.
    uint64_t w = 0;
    if (const Word k = v && words_on(s) ? RegisterWords::read_shared(*v, w) : Word::None;
        k != Word::None) {
        s.memory.set_word(a[0], k, w);
        return ok(s, op::OBTAIN, a);
    }
    s.set(a[0], v ? v : Null::get());
    return ok(s, op::OBTAIN, a);
}

Continuation opYIELD(Callscope& s, Args a) {
    // A bool, u64 or i64 word is its own memory value; a pointer has no encoding.
    if (const auto* w = s.memory.word(a[0]); w != nullptr && w->kind != Word::Ptr) [[likely]] {
        s.outputs.set_word(a[1], w->kind, w->value);
        return ok(s, op::YIELD, a);
    }
    const RegisterPtr& v = s.reg(a[0]);
    if (!v->can(CapEncodable)) {
        return raise(s, 0, s.machine.trace(not_implemented("encodable", a[0])));
    }
    s.outputs.set(a[1], v);
    return ok(s, op::YIELD, a);
}

Continuation raise_value(Callscope& s, Args a, uint8_t code, bool revert) {
    auto text = s.callMethodStr(a[0]);
    if (!text) {
        return raise(s, 0, std::move(text.error()));
    }
    Untraced e{s.reg(a[0])->Type()->String(), static_cast<const MemoryString&>(**text).Value(),
               revert};
    return raise(s, effort_of(s, code, a), s.machine.trace(e));
}

Continuation opTHROW(Callscope& s, Args a) {
    return raise_value(s, a, op::THROW, false);
}

Continuation opREVERT(Callscope& s, Args a) {
    return raise_value(s, a, op::REVERT, true);
}

[[gnu::noinline]] Continuation new_callargs(Callscope& s, Args a) {
    s.set(a[0], s.machine.TakeArgs());
    return ok(s, op::CARGS, a);
}

Continuation opCARGS(Callscope& s, Args a) {
    if (Callargs* c = Machine::SoleArgs(s.memory.held_register(a[0]))) [[likely]] {
        c->Clear();
        return ok(s, op::CARGS, a);
    }
    return new_callargs(s, a);
}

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
    auto out = s.machine.call(*b, from_callargs(s.machine, *args));
    if (!out) {
        return raise(s, effort_of(s, op::CALLB, a), std::move(out.error()));
    }
    take_outputs(s, a[0], *out);
    return ok(s, op::CALLB, a);
}

Continuation opCALLC(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    // The cache holds the routine for the machine's life.
    auto c = s.machine.lookupRoutine(*ptr);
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
    // A routine reads its inputs and nothing else does while it runs: the table is its inputs
    // as it is.
    auto out = *args != nullptr ? s.machine.call_on(**c, (*args)->Set())
                                : s.machine.call(**c, from_callargs(s.machine, *args));
    if (!out) {
        return raise(s, effort_of(s, op::CALLC, a), std::move(out.error()));
    }
    take_outputs(s, a[0], *out);
    return ok(s, op::CALLC, a);
}

// The body of m, a built-in method that leaves its receiver, the word w, as it is, run in place
// on its inputs once its charge is made: its one result goes straight into the table of a[0],
// as the general way leaves it, and the method's frame is pushed only to trace what it raises.
Continuation word_body_call(Callscope& s, Args a, RegisterFile::Word w, const Method& m,
                            MethodBody body, RegisterSet& inputs) {
    RegisterPtr& spare = s.machine.receiver(w.kind);
    RegisterWords::fill(spare, w.kind, w.value);
    Self self{false, std::move(spare)};
    MethodResult r = body(self, inputs);
    spare = std::move(self.source);
    if (!r) {
        return raise(s, effort_of(s, op::CALLM, a), s.machine.traceIn(m, r.error()));
    }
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
    switch (r->form) {
    case Form::None:
        break;
    case Form::Bool:
        out->SetWord(0, Word::Bool, r->word);
        break;
    case Form::U64:
        out->SetWord(0, Word::U64, r->word);
        break;
    case Form::I64:
        out->SetWord(0, Word::I64, r->word);
        break;
    case Form::Register:
        out->Set().set(0, std::move(r->reg));
        break;
    }
    return ok(s, op::CALLM, a);
}

// A built-in method that leaves its receiver as it is, of a bool, u64 or i64 word w, on a
// table of arguments that fits its inputs: its body in place where its charge and frame are
// sure to be taken, else the method's frame, charge and body as every method call has them, on
// the machine's receiver register for the word, with no other scope made. None, with nothing
// done, for any other call.
[[gnu::noinline]] std::optional<Continuation> word_method(Callscope& s, Args a,
                                                          RegisterFile::Word w, Callargs& table) {
    if (w.kind == Word::Ptr) {
        return std::nullopt;
    }
    const Method* m = s.machine.lookupPrimitiveMethod(RegisterWords::primitive_of(w.kind), a[2]);
    if (m == nullptr || m->Mutable) {
        return std::nullopt;
    }
    RegisterSet& inputs = table.Set();
    if (!inputs.Validate(*m->Inputs, false)) {
        return std::nullopt;
    }
    if (const MethodBody body = s.machine.wordBody(w.kind, a[2], *m);
        body != nullptr && s.machine.CanPush() && s.machine.meterComputeOpUnlocked(m->Cost))
        [[likely]] {
        return word_body_call(s, a, w, *m, body, inputs);
    }
    RegisterPtr& spare = s.machine.receiver(w.kind);
    RegisterWords::fill(spare, w.kind, w.value);
    Self self{false, std::move(spare)};
    auto out = s.machine.invoke(*m, self, inputs);
    spare = std::move(self.source);
    if (!out) {
        return raise(s, effort_of(s, op::CALLM, a), std::move(out.error()));
    }
    if (auto v = out->Validate(*m->Outputs, true); !v) {
        return raise(s, effort_of(s, op::CALLM, a), s.machine.trace(invalid_outputs(v.error())));
    }
    take_outputs(s, a[0], *out);
    return ok(s, op::CALLM, a);
}

Continuation opCALLM(Callscope& s, Args a) {
    auto args = s.getAsCallargs(a[3]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    if (const auto* w = s.memory.word(a[1]); w != nullptr && *args != nullptr && words_on(s)) {
        if (auto c = word_method(s, a, *w, **args)) {
            return *c;
        }
    }
    // A word is no asset, and is read as one without a register made for it.
    if (s.memory.word(a[1]) == nullptr && s.reg(a[1])->Type()->kind() == Kind::Asset) {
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
        const int64_t level = s.access != nullptr ? s.access->Asset : 2;
        auto origin = s.machine.FindActor(level, action->Origin());
        if (!origin) {
            return raise(s, 0, std::move(origin.error()));
        }
        const auto& asset = static_cast<const MemoryAsset&>(*s.reg(a[1]));
        auto out = s.machine.callAssetMethod(asset, a[2], from_callargs(s.machine, *args),
                                             (*origin)->Identifier());
        if (!out) {
            return raise(s, effort_of(s, op::CALLM, a), std::move(out.error()));
        }
        take_outputs(s, a[0], *out);
        return ok(s, op::CALLM, a);
    }
    // A method reads its inputs and nothing else does while it runs: the table is its inputs
    // as it is.
    auto out = *args != nullptr ? s.callMethodOn(a[1], a[2], (*args)->Set())
                                : s.callMethod(a[1], a[2], from_callargs(s.machine, *args));
    if (!out) {
        return raise(s, effort_of(s, op::CALLM, a), std::move(out.error()));
    }
    take_outputs(s, a[0], *out);
    return ok(s, op::CALLM, a);
}

// --- external calls ----------------------------------------------------------------------

Continuation opCALLX(Callscope& s, Args a) {
    const RegisterPtr& target = s.reg(a[1]);
    if (target->Type()->kind() != Kind::Extern) {
        return raise(s, 0, s.machine.trace(not_a("extern", a[1])));
    }
    const auto& ext = static_cast<const MemoryExtern&>(*target);
    const auto& iface = static_cast<const datatypes::ExternInterface&>(*ext.Type());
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
            RegisterPtr v = Null::get();
            if (*args != nullptr) {
                if (auto f = (*args)->GetFld(static_cast<uint8_t>(i))) {
                    v = *f;
                }
            }
            Buffer bytes;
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
            calldata.SetRaw(table[i]->Name, zorn::Raw(std::move(bytes)));
        }
    }
    auto actor = s.machine.FindActor(level, ext.Origin());
    if (!actor) {
        return raise(s, 0, std::move(actor.error()));
    }
    const ActionPtr& outer = s.machine.action();
    if (!outer) {
        return raise(s, 0, ExceptMachineNoAction);
    }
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
    const uint64_t cost = effort_of(s, op::CALLX, a);
    if (result.err) {
        return raise(s, cost,
                     s.machine.trace(new_exceptionf(kind::CallFailure, "error in external call: %v",
                                                    result.err->text())));
    }
    const TypeFieldsPtr& outs = callee.Fields.Outputs;
    auto decoded = outs ? NewRegisterSet(*outs, result.out ? &*result.out : nullptr)
                        : Result<RegisterSet>(RegisterSet{});
    if (!decoded) {
        return raise(s, cost,
                     s.machine.trace(new_exceptionf(
                         kind::CallFailure, "error decoding outputs of the external call: %v",
                         decoded.error().message())));
    }
    take_outputs(s, a[0], *decoded);
    return ok(s, op::CALLX, a);
}

} // namespace

ULVO_071_HANDLER(TERM, opTERM)
ULVO_071_HANDLER(DEST, opDEST)
ULVO_071_HANDLER(JUMP, jump_rest)
ULVO_071_HANDLER(JUMPI, jumpi_rest)
ULVO_071_HANDLER(OBTAIN, opOBTAIN)
ULVO_071_HANDLER(YIELD, opYIELD)
ULVO_071_HANDLER(THROW, opTHROW)
ULVO_071_HANDLER(REVERT, opREVERT)
ULVO_071_HANDLER(CARGS, opCARGS)
ULVO_071_HANDLER(CALLB, opCALLB)
ULVO_071_HANDLER(CALLC, opCALLC)
ULVO_071_HANDLER(CALLM, opCALLM)
ULVO_071_HANDLER(CALLX, opCALLX)
ULVO_071_QUICK(JUMP, opJUMP)
ULVO_071_QUICK(JUMPI, opJUMPI)

} // namespace ulvo::runtime::v071
