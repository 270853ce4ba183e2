// The operators a value's type defines through its special methods, and access to elements,
// fields and keys.

#include "ulvo/runtime/common/flat_list_quick.h"
#include "ulvo/runtime/common/held_generic.h"
#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/common/quick_special.h"
#include "ulvo/runtime/v032/handlers/call_reads.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/opcode/opcode.h"
#include "ulvo/runtime/v032/values/access.h"
#include "ulvo/runtime/v032/values/list.h"

namespace ulvo::runtime::v032 {

using exception::NewExceptionf;
using Err = exception::Builtin;
using values::Form;

namespace {

// The receiver is in register a[0] and the call arguments in a[1]. The outputs of the method are
// dropped, so what stays of it is the receiver, which run_method writes back to a[0] when the
// method may change it.
Continuation opBUILD(CallScope& s, std::span<const uint8_t> a) {
    auto args = s.getAsCallargs(a[1]);
    if (!args) {
        return s.raise(0, std::move(args.error()));
    }
    // Copied out of the record, so that the method reads a set of its own and not the one the
    // register in a[1] still holds.
    RegisterSet in = **args;
    auto out = s.callMethod(a[0], opcode::Build, std::move(in));
    if (!out) {
        return s.raise(0, std::move(out.error()));
    }
    return Continuation::done();
}

// Output 0 of a special method without inputs, which must have `cap` (or be an event).
template <uint8_t Code, uint32_t Cap> Continuation unary(CallScope& s, std::span<const uint8_t> a) {
    // callMethodFirst tests the cap on output 0. The Cap of 0 that opEVENT is bound with switches
    // that test off, which is why the form is looked at next.
    auto v = s.callMethodFirst(a[1], Code, {}, Cap);
    if (!v) {
        return s.raise(0, std::move(v.error()));
    }
    // Code is a template argument, so for any other code this whole test is false and the cap has
    // already settled the result.
    if (Code == opcode::Event && v->form() != Form::Event) {
        return s.raise(0, NewExceptionf(Err::TypeError, "%v gave a %v", opcode::MethodString(Code),
                                        values::Type(*v)->String()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The left operand is the receiver and the right one goes in as input 0. Both must have equal
// types before the method is looked up, and the cap of 0 lets the method give back a value of
// whatever type it declares.
Continuation opJOIN(CallScope& s, std::span<const uint8_t> a) {
    if (auto e = s.getSymmetricValues(a[1], a[2])) {
        return s.raise(0, std::move(*e));
    }
    RegisterSet in;
    in.Set(0, s.reg(a[2]));
    auto v = s.callMethodFirst(a[1], opcode::Join, std::move(in), 0);
    if (!v) {
        return s.raise(0, std::move(v.error()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The method call, kept apart so that the quick path needs no frame of its own.
template <uint8_t Code>
[[gnu::noinline]] Continuation compare_call(CallScope& s, std::span<const uint8_t> a) {
    // callMethodCompare tests that the operands are symmetric before any method runs, so a
    // mismatch raises from here and a[0] stays as it was.
    auto v = s.callMethodCompare(Code, a[1], a[2]);
    if (!v) {
        return s.raise(0, std::move(v.error()));
    }
    // A plain memory bool is written as the quick paths write theirs. A result in another form
    // that still passed the IsBool test is stored whole instead, as as_bool is read here from a
    // memory bool alone.
    if (v->form() == values::Form::MemoryBool) {
        held::put<Value>(s.memory, a[0], v->as_bool());
        return Continuation::done();
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The second of three steps. compare tries quickCommon, this one tries quickSpecial, and
// compare_call makes the full method call with its type test.
template <uint8_t Code>
[[gnu::noinline]] Continuation compare_rest(CallScope& s, std::span<const uint8_t> a) {
    // Two in-place values of one form are known to be symmetric, so no type has to be compared
    // first. quickSpecial may still give nothing, and then the call below decides.
    if (const Value& y = s.reg(a[2]); quick::same_in_place(s.reg(a[1]), y)) [[likely]] {
        if (std::optional<bool> q = s.quickSpecial(a[1], Code, &y)) {
            held::put<Value>(s.memory, a[0], *q);
            return Continuation::done();
        }
    }
    return compare_call<Code>(s, a);
}

// The answer is worked out before a[0] is written, so the target may be the same register as one
// of the operands: with operands {1, 1, 2}, register 1 is read and then takes the bool.
template <uint8_t Code> Continuation compare(CallScope& s, std::span<const uint8_t> a) {
    if (std::optional<bool> q = s.quickCommon(Code, s.reg(a[1]), &s.reg(a[2]))) [[likely]] {
        held::put<Value>(s.memory, a[0], *q);
        return Continuation::done();
    }
    return compare_rest<Code>(s, a);
}

// Goes by the datatype and not by the form, so it does not promise a plain memory value. That is
// why the callers read the number through memory_of before as_u64.
bool is_u64(const Value& v) {
    return datatypes::is_primitive(*values::Type(v), datatypes::Primitive::U64);
}

// The full read of an element, bound as the generic path of the opcode as well, so it repeats
// every check and relies on nothing the quick path found. The collection is tested before the
// index: when both are wrong, the exception names the register in a[1].
[[gnu::noinline]] Continuation getidx_rest(CallScope& s, std::span<const uint8_t> a) {
    const Value c = s.reg(a[1]);
    if (!c.has(values::Indexable)) {
        return s.lacks("indexable", a[1]);
    }
    const Value& i = s.reg(a[2]);
    if (!is_u64(i)) {
        return s.not_a("u64", a[2]);
    }
    // The range of the index is left to IndexGet, whose error is raised here before a[0] is
    // touched.
    auto v = values::IndexGet(c, values::memory_of(i).as_u64());
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// get_index tells whether it did the whole read, the write to a[0] included. If it did not,
// getidx_rest starts again from the operands.
Continuation opGETIDX(CallScope& s, std::span<const uint8_t> a) {
    if (quick_list::get_index(s.memory, a[0], s.reg(a[1]), s.reg(a[2]), values::ListEntries))
        [[likely]] {
        return Continuation::done();
    }
    return getidx_rest(s, a);
}

// Here a[0] is the collection, a[1] the index and a[2] the new element. The checks run in the
// order of opGETIDX, so both raise alike on a wrong collection or index.
Continuation opSETIDX(CallScope& s, std::span<const uint8_t> a) {
    const Value c = s.reg(a[0]);
    if (!c.has(values::Indexable)) {
        return s.lacks("indexable", a[0]);
    }
    const Value& i = s.reg(a[1]);
    if (!is_u64(i)) {
        return s.not_a("u64", a[1]);
    }
    if (auto e = values::IndexSet(c, values::memory_of(i).as_u64(), s.reg(a[2]))) {
        return s.raise(0, *e);
    }
    // The local copy that IndexSet worked through goes back to the register, so a[0] names the
    // changed collection afterwards.
    s.memory.Set(a[0], c);
    return Continuation::done();
}

// opGETFLD and opSETFLD take call arguments before they test for Fieldable. This assertion keeps
// that shortcut from letting through a form the test would refuse.
static_assert((values::caps(values::Form::Callargs) & values::Fieldable) != 0);

// The byte a[2] is the slot number itself and not a register. With operands {3, 1, 2}, slot 2 of
// the value in register 1 goes to register 3.
Continuation opGETFLD(CallScope& s, std::span<const uint8_t> a) {
    // Read in place: the register changes only once the field is out.
    const Value& c = s.reg(a[1]);
    // Call arguments give the slot's value, null when it has none.
    if (const RegisterSet* args = Calls::args_of(c)) [[likely]] {
        runtime::put_value(s.memory, a[0], args->Get(a[2]));
        return Continuation::done();
    }
    if (!c.has(values::Fieldable)) {
        return s.lacks("fieldable", a[1]);
    }
    auto v = values::FieldGet(c, a[2]);
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The byte a[1] is the slot number and a[2] the register of the new value. With operands {1, 2,
// 3}, slot 2 of the value in register 1 takes the value of register 3.
Continuation opSETFLD(CallScope& s, std::span<const uint8_t> a) {
    // The record changes in place and its register keeps it.
    const Value& c = s.reg(a[0]);
    // The pointer leads into the record itself, so the write is seen through every register that
    // shares that record, and a[0] needs no write of its own.
    if (RegisterSet* args = Calls::args_of(c)) [[likely]] {
        runtime::put_value(*args, a[1], s.reg(a[2]));
        return Continuation::done();
    }
    if (!c.has(values::Fieldable)) {
        return s.lacks("fieldable", a[0]);
    }
    if (auto e = values::FieldSet(c, a[1], s.reg(a[2]))) {
        return s.raise(0, *e);
    }
    return Continuation::done();
}

// keyed checks the collection and the key together and, when it returns false, has put the raised
// exception in `refused`, which must then be returned as it is.
Continuation opHASKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation refused;
    if (!s.keyed(a[1], a[2], refused)) {
        return refused;
    }
    const Value c = s.reg(a[1]);
    const Value& k = s.reg(a[2]);
    auto has = values::KeyHas(c, k);
    if (!has) {
        return s.raise(0, has.error());
    }
    // An absent key is an answer, false, and raises nothing. Only a failed lookup raises.
    s.memory.Set(a[0], Value::Bool(*has));
    return Continuation::done();
}

// KeyGen gives a pair: the flag that sets the extra cost, and the value for a[0]. The cost is read
// from the flag after the value has been moved out, which leaves the flag untouched.
Continuation opGENKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation refused;
    if (!s.keyed(a[1], a[2], refused)) {
        return refused;
    }
    const Value c = s.reg(a[1]);
    const Value& k = s.reg(a[2]);
    auto gen = values::KeyGen(c, k);
    if (!gen) {
        return s.raise(0, gen.error());
    }
    s.memory.Set(a[0], std::move(gen->second));
    // A key whose flag is true costs 10 more.
    return Continuation::done(gen->first ? 10 : 0);
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opBUILD, v032::opBUILD)
ULVO_OP_HANDLER(opEXCEPT, unary<opcode::Except, values::IsString>)
ULVO_OP_HANDLER(opEVENT, unary<opcode::Event, 0>)
ULVO_OP_HANDLER(opJOIN, v032::opJOIN)
ULVO_OP_HANDLER(opLT, compare<opcode::Lt>)
ULVO_OP_HANDLER(opGT, compare<opcode::Gt>)
ULVO_OP_HANDLER(opEQ, compare<opcode::Eq>)
ULVO_OP_HANDLER(opBOOL, unary<opcode::Bool, values::IsBool>)
ULVO_OP_HANDLER(opSTR, unary<opcode::Str, values::IsString>)
ULVO_OP_HANDLER(opADDR, unary<opcode::Addr, values::IsAddress>)
ULVO_OP_HANDLER(opLEN, unary<opcode::Len, values::IsU64>)
ULVO_OP_HANDLER(opGETIDX, v032::opGETIDX)
ULVO_OP_HANDLER(opSETIDX, v032::opSETIDX)
ULVO_OP_HANDLER(opGETFLD, v032::opGETFLD)
ULVO_OP_HANDLER(opSETFLD, v032::opSETFLD)
ULVO_OP_HANDLER(opHASKEY, v032::opHASKEY)
ULVO_OP_HANDLER(opGENKEY, v032::opGENKEY)
ULVO_GENERIC_HANDLER(opGETIDX, getidx_rest)

} // namespace ulvo::runtime::v032
