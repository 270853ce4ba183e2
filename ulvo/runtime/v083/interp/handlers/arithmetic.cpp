// Logic, bitwise and arithmetic.

#include "ulvo/runtime/v083/interp/handlers/quick.h"

namespace ulvo::runtime::v083 {

namespace {

using namespace handler_support;

using quick::direct_arith;

// --- logic, bitwise and arithmetic -------------------------------------------------------

template <uint8_t Code> Continuation logic(Callscope& s, Args a) {
    // Only the failure matters here: the pair is not used, and the truth values are read from the
    // registers again below.
    auto ab = s.getSymmetricValues(a[1], a[2]);
    if (!ab) {
        return s.fail(0, std::move(ab.error()));
    }
    auto x = s.callMethodBool(a[1]);
    if (!x) {
        return s.fail(0, std::move(x.error()));
    }
    // The second operand is converted whatever the first one holds, so there is no short circuit:
    // an AND whose first operand is false still fails when the second cannot be read as a bool.
    auto y = s.callMethodBool(a[2]);
    if (!y) {
        return s.fail(0, std::move(y.error()));
    }
    const bool p = (*x)->as_bool()->Value();
    const bool q = (*y)->as_bool()->Value();
    // A code other than AND gets the or, so this may be instantiated for AND and OR alone. With p
    // true and q false, AND stores false and OR stores true.
    s.set(a[0], MemoryBool::make(Code == op::AND ? (p && q) : (p || q)));
    return done(s, Code, a);
}

// NOT once quick::not_ has declined: a bool held as a word is negated from its bits, and anything
// else is turned into a bool by its type's own method, which may fail.
[[gnu::noinline]] Continuation not_rest(Callscope& s, Args a) {
    if (const auto w = word_of(s, a[1]); w && w->kind == Primitive::Bool) {
        // A false word is 0, so the comparison with 0 is the negation: 1 gives false, 0 gives
        // true.
        direct::put<MemoryBool>(s, a[0], w->value == 0);
        return done(s, op::NOT, a);
    }
    auto x = s.callMethodBool(a[1]);
    if (!x) {
        return s.fail(0, std::move(x.error()));
    }
    s.set(a[0], MemoryBool::make(!(*x)->as_bool()->Value()));
    return done(s, op::NOT, a);
}

Continuation opNOT(Callscope& s, Args a) {
    // An empty Quick means the case was not taken, not that it failed; not_rest then starts from
    // the operands again.
    if (const quick::Quick c = quick::not_(s, a)) [[likely]] {
        return *c;
    }
    return not_rest(s, a);
}

// The overload picks the register type from the number's C++ type, so the result of an operation
// keeps the type of its operands. An argument must be exactly one of the three types: a plain int
// would be ambiguous.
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
    // Only x is tested; y is dereferenced as the same type unchecked. Callers must pass two
    // registers of one type, which binary_generic gets from getSymmetricValues and unary_generic
    // by passing one register twice.
    if (const U64Value* p = x.as_u64()) {
        return f(p->Value(), y.as_u64()->Value());
    }
    if (const I64Value* p = x.as_i64()) {
        return f(p->Value(), y.as_i64()->Value());
    }
    if (const U256Value* p = x.as_u256()) {
        return f(p->Value(), y.as_u256()->Value());
    }
    // The two layers of the result differ: an empty optional says the registers are not integers,
    // while an error inside it says that the operation itself failed on the numbers.
    return std::nullopt;
}

// The generic path, which builds each result as a register.
template <uint8_t Code, class F>
[[gnu::noinline]] Continuation binary_generic(Callscope& s, Args a, const char* word, F f) {
    auto ab = s.getSymmetricValues(a[1], a[2]);
    if (!ab) {
        return s.fail(0, std::move(ab.error()));
    }
    auto r = numeric(*ab->first, *ab->second, f);
    if (!r) {
        // A type the operation does not cover costs no effort, unlike a failure on the numbers
        // below.
        return s.fail(0,
                      builtin_exceptionf(Builtin::ValueError, "cannot perform %v with %v registers",
                                         word, ab->first->Type()->String()));
    }
    if (!*r) {
        // The operation was run and failed on its values, so the opcode's effort is charged along
        // with the exception.
        return s.fail(s.effort(Code, a), *r->error());
    }
    s.set(a[0], std::move(**r));
    return done(s, Code, a);
}

// Tries the arithmetic on the registers themselves, first for exact MemoryU256 operands and then
// for the types in Numbers. When neither takes the case, binary_generic runs it from the start and
// makes any exception.
template <uint8_t Code, class F>
[[gnu::noinline]] Continuation binary_rest(Callscope& s, Args a, const char* word, F f) {
    // For a code without direct arithmetic this block is dropped at compile time, and the function
    // is just a call to binary_generic.
    if constexpr (constexpr auto d = direct_arith<Code>(); d.has_value()) {
        const Register& x = *s.reg(a[1]);
        const Register& y = *s.reg(a[2]);
        if (direct::exact_into<MemoryU256>(s, a[0], x, y, *d) ||
            direct::arith_into<Numbers>(s, a[0], x, y, *d)) {
            return done(s, Code, a);
        }
    }
    return binary_generic<Code>(s, a, word, f);
}

// The word arithmetic of dst = x op y (y is x for INCR and DECR), in the handler's frame when
// both are u64 words in place and the operation holds; every other case goes to `rest`.
template <uint8_t Code, class Rest>
[[gnu::always_inline]] inline Continuation words_or(Callscope& s, uint8_t dst, uint8_t x, uint8_t y,
                                                    Rest rest) {
    // A filled Quick is the finished continuation, so the handler returns it as it is; `rest` is
    // called only when it is empty.
    if (const quick::Quick c = quick::words<Code>(s, dst, x, y)) [[likely]] {
        return *c;
    }
    return rest();
}

template <uint8_t Code, class F>
[[gnu::noinline]] Continuation binary_words(Callscope& s, Args a, const char* word, F f) {
    // Dereferenced in a constant expression: instantiating this for a code without direct
    // arithmetic does not compile, which is why binary tests has_value first.
    constexpr direct::Arith op = *direct_arith<Code>();
    // Both tries take slot numbers rather than registers, so s.reg is not called for the operands
    // before binary_rest.
    if (direct::u256_into(s.memory, a[0], a[1], a[2], op) ||
        direct::word_arith_into<Numbers>(s, a[0], a[1], a[2], op)) {
        return done(s, Code, a);
    }
    return binary_rest<Code>(s, a, word, f);
}

// `Quick` off: the generic path alone.
template <uint8_t Code, bool Quick, class F>
Continuation binary(Callscope& s, Args a, const char* word, F f) {
    // With Quick on, a code with direct arithmetic such as ADD goes from words_or to binary_words,
    // binary_rest and binary_generic, stopping at the first that takes the operands. With it off,
    // the last one does all the work.
    if constexpr (!Quick) {
        return binary_generic<Code>(s, a, word, f);
    } else if constexpr (direct_arith<Code>().has_value()) {
        return words_or<Code>(s, a[0], a[1], a[2],
                              [&] { return binary_words<Code>(s, a, word, f); });
    }
    // With Quick on, this serves the codes without direct arithmetic.
    return binary_rest<Code>(s, a, word, f);
}

// One-register operations: `dst` is where the result goes (the operand itself for INCR and
// DECR).
template <uint8_t Code, class F>
[[gnu::noinline]] Continuation unary_generic(Callscope& s, Args a, uint8_t dst, uint8_t src,
                                             const char* word, F f) {
    const RegisterPtr& x = s.reg(src);
    // numeric hands over two numbers; the adapter drops the second, so that a function of one
    // number fits.
    auto g = [&](auto v, auto) { return f(v); };
    // The same register on both sides meets numeric's demand for equal types, so no symmetric
    // conversion is needed here.
    auto r = numeric(*x, *x, g);
    if (!r) {
        return s.fail(0,
                      builtin_exceptionf(Builtin::ValueError, "cannot perform %v with %v registers",
                                         word, x->Type()->String()));
    }
    if (!*r) {
        return s.fail(s.effort(Code, a), *r->error());
    }
    // The write comes last because dst is src for INCR and DECR: x must not be read after its
    // register is replaced.
    s.set(dst, std::move(**r));
    return done(s, Code, a);
}

template <uint8_t Code, class F>
[[gnu::noinline]] Continuation unary_rest(Callscope& s, Args a, uint8_t dst, uint8_t src,
                                          const char* word, F f) {
    // The direct operations take two operands, so the one register is passed as both x and y.
    if constexpr (constexpr auto d = direct_arith<Code>(); d.has_value()) {
        const Register& v = *s.reg(src);
        if (direct::exact_into<MemoryU256>(s, dst, v, v, *d) ||
            direct::arith_into<Numbers>(s, dst, v, v, *d)) {
            return done(s, Code, a);
        }
    }
    return unary_generic<Code>(s, a, dst, src, word, f);
}

template <uint8_t Code, class F>
[[gnu::noinline]] Continuation unary_words(Callscope& s, Args a, uint8_t dst, uint8_t src,
                                           const char* word, F f) {
    // As in binary_words, Code must have direct arithmetic; unary checks that before it comes
    // here.
    constexpr direct::Arith op = *direct_arith<Code>();
    if (direct::u256_into(s.memory, dst, src, src, op) ||
        direct::word_arith_into<Numbers>(s, dst, src, src, op)) {
        return done(s, Code, a);
    }
    return unary_rest<Code>(s, a, dst, src, word, f);
}

template <uint8_t Code, bool Quick, class F>
Continuation unary(Callscope& s, Args a, uint8_t dst, uint8_t src, const char* word, F f) {
    // The same choice of path as in binary, with src standing for both operands and dst passed
    // apart from them.
    if constexpr (!Quick) {
        return unary_generic<Code>(s, a, dst, src, word, f);
    } else if constexpr (direct_arith<Code>().has_value()) {
        return words_or<Code>(s, dst, src, src,
                              [&] { return unary_words<Code>(s, a, dst, src, word, f); });
    }
    return unary_rest<Code>(s, a, dst, src, word, f);
}

// The checked arithmetic of an opcode with a direct one (y is x for INCR and DECR), the same
// operation its quick and direct paths run, as a new register or its exception.
template <uint8_t Code>
constexpr auto checked = [](const auto& x, const auto& y) -> ValueResult {
    // The operation is looked up from Code unguarded, so this is only for codes where direct_arith
    // has a value.
    return arith::checked_value(direct::arith(*direct_arith<Code>(), x, y));
};

// Defines op##NAME with Quick left open, so one line yields both the generic and the quick
// handler. WORD ends up in the error text, as in "cannot perform add with ... registers".
#define ULVO_BINARY(NAME, WORD, ...)                                                               \
    template <bool Quick> Continuation op##NAME(Callscope& s, Args a) {                            \
        return binary<op::NAME, Quick>(s, a, WORD, __VA_ARGS__);                                   \
    }
// EXPR is pasted into the lambda's body, so it must be written in terms of x and y, and its result
// must suit a num overload.
#define ULVO_BITS(NAME, WORD, EXPR)                                                                \
    ULVO_BINARY(NAME, WORD, [](const auto& x, const auto& y) -> ValueResult { return EXPR; })

ULVO_BINARY(ADD, "add", checked<op::ADD>)
ULVO_BINARY(SUB, "sub", checked<op::SUB>)
ULVO_BINARY(MUL, "mul", checked<op::MUL>)
ULVO_BINARY(DIV, "div", checked<op::DIV>)
ULVO_BINARY(MOD, "mod", checked<op::MOD>)
ULVO_BITS(BXOR, "bxor", num(x ^ y))
ULVO_BITS(BAND, "band", num(x& y))
ULVO_BITS(BOR, "bor", num(x | y))
#undef ULVO_BITS
#undef ULVO_BINARY

Continuation opBNOT(Callscope& s, Args a) {
    return unary<op::BNOT, true>(s, a, a[0], a[1], "bnot", [](const auto& x) -> ValueResult {
        // The cast brings the result of ~ back to the operand's own type, so num picks the
        // matching register: ~0 is 18446744073709551615 for a u64 and -1 for an i64.
        return num(std::decay_t<decltype(x)>(~x));
    });
}

template <bool Quick> Continuation opINCR(Callscope& s, Args a) {
    // a[0] is both source and destination, so the register is updated in place. checked takes two
    // operands, hence x twice; the step of one belongs to the operation chosen by the code.
    return unary<op::INCR, Quick>(s, a, a[0], a[0], "increment",
                                  [](const auto& x) { return checked<op::INCR>(x, x); });
}

template <bool Quick> Continuation opDECR(Callscope& s, Args a) {
    return unary<op::DECR, Quick>(s, a, a[0], a[0], "decrement",
                                  [](const auto& x) { return checked<op::DECR>(x, x); });
}

} // namespace

// The bitwise codes have one handler each, with the quick paths built in. INCR to MOD are entered
// twice: the plain handler uses the generic path alone, and the quick one falls back to that same
// path for operands its shortcuts do not take.
ULVO_083_HANDLER(AND, logic<op::AND>)
ULVO_083_HANDLER(OR, logic<op::OR>)
ULVO_083_HANDLER(NOT, opNOT)
ULVO_083_HANDLER(BXOR, opBXOR<true>)
ULVO_083_HANDLER(BAND, opBAND<true>)
ULVO_083_HANDLER(BOR, opBOR<true>)
ULVO_083_HANDLER(BNOT, opBNOT)
ULVO_083_HANDLER(INCR, opINCR<false>)
ULVO_083_HANDLER(DECR, opDECR<false>)
ULVO_083_HANDLER(ADD, opADD<false>)
ULVO_083_HANDLER(SUB, opSUB<false>)
ULVO_083_HANDLER(MUL, opMUL<false>)
ULVO_083_HANDLER(DIV, opDIV<false>)
ULVO_083_HANDLER(MOD, opMOD<false>)
ULVO_083_QUICK(INCR, opINCR<true>)
ULVO_083_QUICK(DECR, opDECR<true>)
ULVO_083_QUICK(ADD, opADD<true>)
ULVO_083_QUICK(SUB, opSUB<true>)
ULVO_083_QUICK(MUL, opMUL<true>)
ULVO_083_QUICK(DIV, opDIV<true>)
ULVO_083_QUICK(MOD, opMOD<true>)

} // namespace ulvo::runtime::v083
