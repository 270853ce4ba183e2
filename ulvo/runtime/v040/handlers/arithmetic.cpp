// Logical instructions on truth values, and arithmetic and bit instructions on u64, i64 and
// u256 registers (memory or storage forms); results are memory values.

#include "ulvo/runtime/common/held_generic.h"
#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/v040/handlers/handlers.h"
#include "ulvo/runtime/v040/machine.h"
#include "ulvo/runtime/v040/opcode/opcode.h"
#include "ulvo/runtime/v040/quick.h"
#include "ulvo/runtime/v040/values/number.h"

namespace ulvo::runtime::v040 {

using exception::Builtin;
using exception::Exception;
using values::Value;

namespace {

bool is_number(const Value& v) {
    return v.has(values::IsU64) || v.has(values::IsI64) || v.has(values::IsU256);
}

// The word names the operation and the value supplies its type, as in "cannot perform add with
// <type> registers".
Continuation cannot(CallScope& s, const char* word, const Value& v) {
    return s.raise(0, exception::NewExceptionf(Builtin::ValueError,
                                               "cannot perform %v with %v registers", word,
                                               values::Type(v)->String()));
}

// The two-source family: symmetric number registers, then the operation.
template <class Op>
Continuation binary(CallScope& s, std::span<const uint8_t> a, const char* word, Op op) {
    // Symmetry is checked before anything else, which is why testing x alone for a number below is
    // enough for both operands.
    if (Exception e = s.getSymmetricValues(a[1], a[2])) {
        return s.raise(0, e);
    }
    const Value& x = s.memory.Get(a[1]);
    if (!is_number(x)) [[unlikely]] {
        return cannot(s, word, x);
    }
    values::ValueResult r = op(x, s.memory.Get(a[2]));
    if (!r) [[unlikely]] {
        return s.raise_done(r.error());
    }
    // The result is complete in r before the destination is written, so a[0] may name one of the
    // sources: with operands 1, 1, 2, register 1 is read first and then replaced.
    s.memory.Set(a[0], std::move(*r));
    return Continuation::done();
}

// The generic path alone, as the generic table runs it.
template <values::Arith A> Continuation arith_generic(CallScope& s, std::span<const uint8_t> a) {
    // Indexed by the enumerator's number, so the words must stay in the order of values::Arith.
    static constexpr const char* words[] = {"add", "sub", "mul", "div", "mod"};
    return binary(s, a, words[static_cast<int>(A)],
                  [](const Value& x, const Value& y) { return values::Arithmetic(A, x, y); });
}

// Second of three attempts: arith tries two u64 values, this tries the held number forms, and
// arith_generic takes whatever is left. Being noinline, its code stays out of the short path in
// arith. When the held call returns false, the generic path reads the same registers again, so a
// refusal must leave them unwritten.
template <values::Arith A>
[[gnu::noinline]] Continuation arith_rest(CallScope& s, std::span<const uint8_t> a) {
    // A primitive's storage form holds its memory value, which the generic path reads; two
    // operands of one number form under it are symmetric.
    if (held::arith_into<static_cast<held::Arith>(A)>(
            s.memory, a[0], values::memory_of(s.memory.Get(a[1])),
            values::memory_of(s.memory.Get(a[2])))) {
        return Continuation::done();
    }
    return arith_generic<A>(s, a);
}

// Raises nothing itself. Any operands the held calls turn down end in arith_generic, which checks
// them and raises the exceptions, so an error reads the same whichever table ran the instruction.
template <values::Arith A> Continuation arith(CallScope& s, std::span<const uint8_t> a) {
    if (held::u64_into<static_cast<held::Arith>(A)>(s.memory, a[0], s.memory.Get(a[1]),
                                                    s.memory.Get(a[2]))) [[likely]] {
        return Continuation::done();
    }
    return arith_rest<A>(s, a);
}

// There is no held attempt for these; each goes straight to the checked path. The words follow the
// order of values::Bits, as they are indexed by its number.
template <values::Bits B> Continuation bits(CallScope& s, std::span<const uint8_t> a) {
    static constexpr const char* words[] = {"band", "bor", "bxor"};
    return binary(s, a, words[static_cast<int>(B)], [](const Value& x, const Value& y) {
        // Bitwise results are wrapped in a ValueResult because binary tests what op returns for an
        // error.
        return values::ValueResult(values::Bitwise(B, x, y));
    });
}

Continuation opBNOT(CallScope& s, std::span<const uint8_t> a) {
    const Value& x = s.memory.Get(a[1]);
    // With a single source there is no symmetry to check, so the number test stands alone.
    if (!is_number(x)) {
        return cannot(s, "bnot", x);
    }
    s.memory.Set(a[0], values::Bnot(x));
    return Continuation::done();
}

// The one operand is both source and destination: a register holding 7 becomes 8 when Up is true
// and 6 when it is false. On an error the register keeps its old value, since it is set only after
// the result is tested.
template <bool Up> Continuation step_generic(CallScope& s, std::span<const uint8_t> a) {
    const Value& x = s.memory.Get(a[0]);
    if (!is_number(x)) [[unlikely]] {
        return cannot(s, Up ? "increment" : "decrement", x);
    }
    values::ValueResult r = Up ? values::Incr(x) : values::Decr(x);
    if (!r) [[unlikely]] {
        return s.raise_done(r.error());
    }
    s.memory.Set(a[0], std::move(*r));
    return Continuation::done();
}

template <bool Up>
[[gnu::noinline]] Continuation step_rest(CallScope& s, std::span<const uint8_t> a) {
    const Value& x = s.memory.Get(a[0]);
    // The held call takes two sources, so the register's value is passed for both. A refusal goes
    // on to step_generic, which reads the register afresh.
    if (held::arith_into < Up ? held::Arith::Incr : held::Arith::Decr > (s.memory, a[0], x, x)) {
        return Continuation::done();
    }
    return step_generic<Up>(s, a);
}

// Follows the same three attempts as arith: u64 first, then the other held forms, then the generic
// path with its errors.
template <bool Up> Continuation step(CallScope& s, std::span<const uint8_t> a) {
    const Value& x = s.memory.Get(a[0]);
    if (held::u64_into < Up ? held::Arith::Incr : held::Arith::Decr > (s.memory, a[0], x, x))
        [[likely]] {
        return Continuation::done();
    }
    return step_rest<Up>(s, a);
}

// Both truth values are taken, the left one first, whatever the left one gives.
template <bool Both> Continuation logical(CallScope& s, std::span<const uint8_t> a) {
    if (Exception e = s.getSymmetricValues(a[1], a[2])) {
        return s.raise(0, e);
    }
    auto x = s.callMethodBool(a[1]);
    if (!x) {
        return Continuation::raise(s.raised, 0, std::move(x.error()));
    }
    // This call runs even when the left value already settles the result, so for AND with false on
    // the left, a failure on the right still raises.
    auto y = s.callMethodBool(a[2]);
    if (!y) {
        return Continuation::raise(s.raised, 0, std::move(y.error()));
    }
    // Both values are plain bools by now, so the short circuit of the operators skips no call.
    s.memory.Set(a[0], Value::Bool(Both ? *x && *y : *x || *y));
    return Continuation::done();
}

// Runs when opNOT gets no quick answer; the truth value then comes from a method call, which can
// raise. It is kept out of line so that opNOT stays small.
[[gnu::noinline]] Continuation not_call(CallScope& s, std::span<const uint8_t> a) {
    auto x = s.callMethodBool(a[1]);
    if (!x) {
        return Continuation::raise(s.raised, 0, std::move(x.error()));
    }
    held::put<Value>(s.memory, a[0], !*x);
    return Continuation::done();
}

Continuation opNOT(CallScope& s, std::span<const uint8_t> a) {
    // The condition asks whether there is an answer, not what it is: a quick false still enters
    // the branch and stores true. Only an empty optional goes on to not_call.
    if (std::optional<bool> x = quick_common(s, opcode::Bool, s.memory.Get(a[1]), nullptr))
        [[likely]] {
        held::put<Value>(s.memory, a[0], !*x);
        return Continuation::done();
    }
    return not_call(s, a);
}

// The casts in arith and arith_rest carry an operation from one enum to the other by its number,
// so both must number the operations alike. A change that moves Mod in just one of them stops the
// build here.
static_assert(static_cast<int>(held::Arith::Mod) == static_cast<int>(values::Arith::Mod));

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opAND, logical<true>)
ULVO_OP_HANDLER(opOR, logical<false>)
ULVO_OP_HANDLER(opNOT, v040::opNOT)
ULVO_OP_HANDLER(opBXOR, bits<values::Bits::Xor>)
ULVO_OP_HANDLER(opBAND, bits<values::Bits::And>)
ULVO_OP_HANDLER(opBOR, bits<values::Bits::Or>)
ULVO_OP_HANDLER(opBNOT, v040::opBNOT)
ULVO_OP_HANDLER(opINCR, step<true>)
ULVO_OP_HANDLER(opDECR, step<false>)
ULVO_OP_HANDLER(opADD, arith<values::Arith::Add>)
ULVO_OP_HANDLER(opSUB, arith<values::Arith::Sub>)
ULVO_OP_HANDLER(opMUL, arith<values::Arith::Mul>)
ULVO_OP_HANDLER(opDIV, arith<values::Arith::Div>)
ULVO_OP_HANDLER(opMOD, arith<values::Arith::Mod>)

// The generic handlers of the family's opcodes with a held path.
ULVO_GENERIC_HANDLER(opINCR, step_generic<true>)
ULVO_GENERIC_HANDLER(opDECR, step_generic<false>)
ULVO_GENERIC_HANDLER(opADD, arith_generic<values::Arith::Add>)
ULVO_GENERIC_HANDLER(opSUB, arith_generic<values::Arith::Sub>)
ULVO_GENERIC_HANDLER(opMUL, arith_generic<values::Arith::Mul>)
ULVO_GENERIC_HANDLER(opDIV, arith_generic<values::Arith::Div>)
ULVO_GENERIC_HANDLER(opMOD, arith_generic<values::Arith::Mod>)

} // namespace ulvo::runtime::v040
