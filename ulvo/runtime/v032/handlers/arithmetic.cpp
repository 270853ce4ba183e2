// Boolean logic on the "__bool__" forms of values, and integer arithmetic by operand type.

#include "ulvo/runtime/common/held_generic.h"
#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/opcode/opcode.h"
#include "ulvo/runtime/v032/values/number.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using exception::NewExceptionf;
using values::NumOp;

namespace {

// ValueError "cannot perform %v with %v registers" unless the value is a u64, i64 or u256.
bool dispatch(CallScope& s, const char* word, const Value& v, Continuation& refused) {
    // `refused` is assigned on the false return alone, so a caller tests the result first and then
    // hands `refused` back as its own outcome.
    if (values::NumericKind(v)) {
        return true;
    }
    refused = s.raise(0, NewExceptionf(Err::ValueError, "cannot perform %v with %v registers", word,
                                       values::Type(v)->String()));
    return false;
}

// Reduces both operands to bools with `callMethodBool` and stores `Op` of the two in a[0]. There
// is no short circuit: once the left call succeeds the right one runs too, so a false left side of
// AND does not keep the right side's method from running or raising.
template <Value (*Op)(const Value&, const Value&)>
Continuation logical(CallScope& s, std::span<const uint8_t> a) {
    if (auto e = s.getSymmetricValues(a[1], a[2])) {
        return s.raise(0, std::move(*e));
    }
    auto x = s.callMethodBool(a[1]);
    if (!x) {
        return s.raise(0, std::move(x.error()));
    }
    auto y = s.callMethodBool(a[2]);
    if (!y) {
        return s.raise(0, std::move(y.error()));
    }
    // The destination is written last, after both operands are reduced to plain bools, so a[0] may
    // be the same register as a[1] or a[2]. An exception from either call leaves a[0] as it was.
    s.memory.Set(a[0], Op(Value::Bool(*x), Value::Bool(*y)));
    return Continuation::done();
}

// The slow half of `opNOT`: it runs the value's own bool method, which may raise. Kept out of line
// so that the quick half stays small.
[[gnu::noinline]] Continuation not_call(CallScope& s, std::span<const uint8_t> a) {
    auto x = s.callMethodBool(a[1]);
    if (!x) {
        return s.raise(0, std::move(x.error()));
    }
    held::put<Value>(s.memory, a[0], !*x);
    return Continuation::done();
}

Continuation opNOT(CallScope& s, std::span<const uint8_t> a) {
    // The condition asks whether the optional holds an answer, not what the answer is: a quick
    // `false` still enters the branch and stores true. An empty optional means that the quick
    // route does not apply.
    if (std::optional<bool> x = s.quickCommon(opcode::Bool, s.reg(a[1]), nullptr)) [[likely]] {
        held::put<Value>(s.memory, a[0], !*x);
        return Continuation::done();
    }
    return not_call(s, a);
}

// The generic path alone, as the generic table runs it.
template <values::ValueResult (*Op)(const Value&), const char* Word>
Continuation step_generic(CallScope& s, std::span<const uint8_t> a) {
    // Held by value, since a[0] is both the operand and the destination of the step.
    const Value v = s.reg(a[0]);
    Continuation refused;
    if (!dispatch(s, Word, v, refused)) {
        return refused;
    }
    auto r = Op(v);
    if (!r) {
        return s.raise_done(r.error());
    }
    s.memory.Set(a[0], std::move(*r));
    return Continuation::done();
}

// Second of three tiers for INCR and DECR. The register is passed as both operands because
// `arith_into` takes two and the step has one. What it declines goes to `step_generic`, which
// makes the type check and raises the errors.
template <values::ValueResult (*Op)(const Value&), const char* Word, held::Arith Held>
[[gnu::noinline]] Continuation step_rest(CallScope& s, std::span<const uint8_t> a) {
    if (held::arith_into<Held>(s.memory, a[0], s.reg(a[0]), s.reg(a[0]))) {
        return Continuation::done();
    }
    return step_generic<Op, Word>(s, a);
}

// First tier, for the u64 case. A tier that returns false must have left a[0] untouched, because
// the next one reads its operand from that same register again; a partial write would be stepped a
// second time.
template <values::ValueResult (*Op)(const Value&), const char* Word, held::Arith Held>
Continuation step(CallScope& s, std::span<const uint8_t> a) {
    if (held::u64_into<Held>(s.memory, a[0], s.reg(a[0]), s.reg(a[0]))) [[likely]] {
        return Continuation::done();
    }
    return step_rest<Op, Word, Held>(s, a);
}

// The checked operations that have an in-place path.
constexpr std::optional<held::Arith> held_of(NumOp op) {
    // The bitwise operations fall to the default and get no value, so for BXOR, BAND and BOR the
    // `if constexpr` blocks below vanish and the handler goes straight to the generic path. An
    // operation added here gains both fast tiers at once.
    switch (op) {
    case NumOp::Add:
        return held::Arith::Add;
    case NumOp::Sub:
        return held::Arith::Sub;
    case NumOp::Mul:
        return held::Arith::Mul;
    case NumOp::Div:
        return held::Arith::Div;
    case NumOp::Mod:
        return held::Arith::Mod;
    default:
        return std::nullopt;
    }
}

// The generic path alone, as the generic table runs it.
template <NumOp Op, const char* Word>
Continuation binary_generic(CallScope& s, std::span<const uint8_t> a) {
    // Symmetry is checked before the number test, so testing the left operand alone is enough for
    // both. The order also decides which exception a mixed pair gets: the symmetry error, not the
    // "cannot perform" one.
    if (auto e = s.getSymmetricValues(a[1], a[2])) {
        return s.raise(0, std::move(*e));
    }
    const Value& x = s.reg(a[1]);
    Continuation refused;
    if (!dispatch(s, Word, x, refused)) {
        return refused;
    }
    // `x` still refers to the register here. The result is built apart from it and stored
    // afterwards, so a[0] may name an operand, as in x = x + y.
    auto r = values::Binary(Op, x, s.reg(a[2]));
    if (!r) {
        return s.raise_done(r.error());
    }
    s.memory.Set(a[0], std::move(*r));
    return Continuation::done();
}

template <NumOp Op, const char* Word>
[[gnu::noinline]] Continuation binary_rest(CallScope& s, std::span<const uint8_t> a) {
    // This has to be `if constexpr`: for an operation without a held form, `*held_of(Op)` would
    // read an empty optional as a template argument, which does not compile.
    if constexpr (held_of(Op).has_value()) {
        // A primitive's storage form holds its memory value, which the generic path reads; two
        // operands of one number form under it are symmetric.
        if (held::arith_into<*held_of(Op)>(s.memory, a[0], values::memory_of(s.reg(a[1])),
                                           values::memory_of(s.reg(a[2])))) {
            return Continuation::done();
        }
    }
    return binary_generic<Op, Word>(s, a);
}

// Same three tiers as `step`: u64, then other held numbers, then generic. This tier passes the
// registers as they are, while `binary_rest` first unwraps them with `memory_of`.
template <NumOp Op, const char* Word>
Continuation binary(CallScope& s, std::span<const uint8_t> a) {
    if constexpr (held_of(Op).has_value()) {
        if (held::u64_into<*held_of(Op)>(s.memory, a[0], s.reg(a[1]), s.reg(a[2]))) [[likely]] {
            return Continuation::done();
        }
    }
    return binary_rest<Op, Word>(s, a);
}

constexpr char w_bnot[] = "bnot";

// Unlike the steps, this reads a[1] and writes a[0]. `Bnot` returns a plain value and not a
// result, so a type that `dispatch` turns away is the one error raised here.
Continuation opBNOT(CallScope& s, std::span<const uint8_t> a) {
    const Value& x = s.reg(a[1]);
    Continuation refused;
    if (!dispatch(s, w_bnot, x, refused)) {
        return refused;
    }
    s.memory.Set(a[0], values::Bnot(x));
    return Continuation::done();
}

// Named arrays, because a string literal cannot be a template argument for a `const char*`
// parameter. The words appear in the exception text, so changing one changes what a program sees.
constexpr char w_incr[] = "increment";
constexpr char w_decr[] = "decrement";
constexpr char w_add[] = "add";
constexpr char w_sub[] = "sub";
constexpr char w_mul[] = "mul";
constexpr char w_div[] = "div";
constexpr char w_mod[] = "mod";
constexpr char w_bxor[] = "bxor";
constexpr char w_band[] = "band";
constexpr char w_bor[] = "bor";

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opAND, logical<values::And>)
ULVO_OP_HANDLER(opOR, logical<values::Or>)
ULVO_OP_HANDLER(opNOT, v032::opNOT)
ULVO_OP_HANDLER(opINCR, step<values::Incr, w_incr, held::Arith::Incr>)
ULVO_OP_HANDLER(opDECR, step<values::Decr, w_decr, held::Arith::Decr>)
ULVO_OP_HANDLER(opADD, binary<NumOp::Add, w_add>)
ULVO_OP_HANDLER(opSUB, binary<NumOp::Sub, w_sub>)
ULVO_OP_HANDLER(opMUL, binary<NumOp::Mul, w_mul>)
ULVO_OP_HANDLER(opDIV, binary<NumOp::Div, w_div>)
ULVO_OP_HANDLER(opMOD, binary<NumOp::Mod, w_mod>)
ULVO_OP_HANDLER(opBXOR, binary<NumOp::Bxor, w_bxor>)
ULVO_OP_HANDLER(opBAND, binary<NumOp::Band, w_band>)
ULVO_OP_HANDLER(opBOR, binary<NumOp::Bor, w_bor>)
ULVO_OP_HANDLER(opBNOT, v032::opBNOT)

// The generic handlers of the family's opcodes with a held path.
ULVO_GENERIC_HANDLER(opINCR, step_generic<values::Incr, w_incr>)
ULVO_GENERIC_HANDLER(opDECR, step_generic<values::Decr, w_decr>)
ULVO_GENERIC_HANDLER(opADD, binary_generic<NumOp::Add, w_add>)
ULVO_GENERIC_HANDLER(opSUB, binary_generic<NumOp::Sub, w_sub>)
ULVO_GENERIC_HANDLER(opMUL, binary_generic<NumOp::Mul, w_mul>)
ULVO_GENERIC_HANDLER(opDIV, binary_generic<NumOp::Div, w_div>)
ULVO_GENERIC_HANDLER(opMOD, binary_generic<NumOp::Mod, w_mod>)

} // namespace ulvo::runtime::v032
