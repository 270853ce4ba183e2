// Logic, bitwise and arithmetic.

#include "ulvo/runtime/v071/interp/handlers/quick.h"

namespace ulvo::runtime::v071 {

namespace {

using namespace handler_support;

// --- logic, bitwise and arithmetic -------------------------------------------------------

template <bool And> Continuation logic(Callscope& s, Args a, uint8_t code) {
    if (auto pair = s.getSymmetricValues(a[1], a[2]); !pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    auto x = as_bool(s, a[1]);
    if (!x) {
        return raise(s, 0, std::move(x.error()));
    }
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

[[gnu::noinline]] Continuation not_rest(Callscope& s, Args a) {
    auto x = as_bool(s, a[1]);
    if (!x) {
        return raise(s, 0, std::move(x.error()));
    }
    s.set(a[0], make_bool(!*x));
    return ok(s, op::NOT, a);
}

Continuation opNOT(Callscope& s, Args a) {
    if (const auto c = quick::not_(s, a)) [[likely]] {
        return *c;
    }
    return not_rest(s, a);
}

Untraced cannot_perform(std::string_view word, const Register& v) {
    return new_exceptionf(kind::ValueError, "cannot perform %v with %v registers", word,
                          v.Type()->String());
}

// Runs `f` on the integer class of the value's type: u64, i64 or u256.
template <class F>
auto on_integer(const Register& v, F&& f) -> decltype(f(std::declval<const MemoryU64&>())) {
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

// The scope of a direct path on the quick handlers: a u64 or i64 result goes into its register
// as a word, as the word paths write it, with no value made for it whatever the register held.
struct WordResults {
    RegisterFile& memory;
    Callscope& scope;
    explicit WordResults(Callscope& s) : memory(s.memory), scope(s) {}

    template <class M>
    requires(std::is_same_v<M, MemoryU64> || std::is_same_v<M, MemoryI64>) static constexpr Word
        word_kind() {
        return std::is_same_v<M, MemoryU64> ? Word::U64 : Word::I64;
    }
    void set(uint8_t r, RegisterPtr v) { scope.set(r, std::move(v)); }
};

// A two-operand integer operation: the operands' symmetry, then the type, then the operation,
// whose own failure is charged in full.
template <class Op>
[[gnu::noinline]] Continuation binary_rest(Callscope& s, Args a, uint8_t code,
                                           std::string_view word, Op&& f,
                                           std::optional<direct::Arith> fast) {
    if (fast && s.words) {
        if (direct::u256_into(s.memory, a[0], a[1], a[2], *fast)) {
            return ok(s, code, a);
        }
        const Register& x = *s.reg(a[1]);
        const Register& y = *s.reg(a[2]);
        WordResults w(s);
        if (direct::exact_into<MemoryU256>(w, a[0], x, y, *fast) ||
            direct::arith_into<Numbers>(w, a[0], x, y, *fast)) {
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
        return f(lhs, static_cast<const T&>(y));
    });
    if (!r) {
        return raise(s, 0, s.machine.trace(cannot_perform(word, x)));
    }
    if (!*r) {
        return raise(s, effort_of(s, code, a), r->error());
    }
    s.set(a[0], std::move(**r));
    return ok(s, code, a);
}

template <class Op>
[[gnu::noinline]] Continuation unary_rest(Callscope& s, Args a, uint8_t code, std::string_view word,
                                          uint8_t dst, uint8_t src, Op&& f,
                                          std::optional<direct::Arith> fast) {
    if (fast && s.words) {
        if (direct::u256_into(s.memory, dst, src, src, *fast)) {
            return ok(s, code, a);
        }
        WordResults w(s);
        const Register& v = *s.reg(src);
        if (direct::exact_into<MemoryU256>(w, dst, v, v, *fast) ||
            direct::arith_into<Numbers>(w, dst, v, v, *fast)) {
            return ok(s, code, a);
        }
    }
    const RegisterPtr& v = s.reg(src);
    auto r = on_integer(*v, [&](const auto& x) -> std::optional<ValueResult> { return f(x); });
    if (!r) {
        return raise(s, 0, s.machine.trace(cannot_perform(word, *v)));
    }
    if (!*r) {
        return raise(s, effort_of(s, code, a), r->error());
    }
    s.set(dst, std::move(**r));
    return ok(s, code, a);
}

Continuation opBXOR(Callscope& s, Args a) {
    return binary_rest(
        s, a, op::BXOR, "bxor", [](const auto& x, const auto& y) { return ValueResult(x.Bxor(y)); },
        std::nullopt);
}
Continuation opBAND(Callscope& s, Args a) {
    return binary_rest(
        s, a, op::BAND, "band", [](const auto& x, const auto& y) { return ValueResult(x.Band(y)); },
        std::nullopt);
}
Continuation opBOR(Callscope& s, Args a) {
    return binary_rest(
        s, a, op::BOR, "bor", [](const auto& x, const auto& y) { return ValueResult(x.Bor(y)); },
        std::nullopt);
}
Continuation opBNOT(Callscope& s, Args a) {
    return unary_rest(
        s, a, op::BNOT, "bnot", a[0], a[1], [](const auto& x) { return ValueResult(x.Bnot()); },
        std::nullopt);
}

// The generic path of an opcode with a direct one: the checked operation its quick and direct
// paths run, on the operands' class (the operand itself as the second for INCR and DECR).
[[gnu::always_inline]] inline Continuation unary_arith(Callscope& s, Args a, uint8_t code,
                                                       std::string_view word, direct::Arith op) {
    return unary_rest(
        s, a, code, word, a[0], a[0], [op](const auto& x) { return x.Arith(op, x); }, op);
}
[[gnu::always_inline]] inline Continuation binary_arith(Callscope& s, Args a, uint8_t code,
                                                        std::string_view word, direct::Arith op) {
    return binary_rest(
        s, a, code, word, [op](const auto& x, const auto& y) { return x.Arith(op, y); }, op);
}

// The same out of line and by code: a handler's word path ends in a jump here that needs no
// frame of its own.
[[gnu::noinline]] Continuation arith_rest(Callscope& s, Args a, uint8_t code) {
    using direct::Arith;
    switch (code) {
    case op::INCR:
        return unary_arith(s, a, code, "increment", Arith::Incr);
    case op::DECR:
        return unary_arith(s, a, code, "decrement", Arith::Decr);
    case op::ADD:
        return binary_arith(s, a, code, "add", Arith::Add);
    case op::SUB:
        return binary_arith(s, a, code, "sub", Arith::Sub);
    case op::MUL:
        return binary_arith(s, a, code, "mul", Arith::Mul);
    case op::DIV:
        return binary_arith(s, a, code, "div", Arith::Div);
    default:
        return binary_arith(s, a, code, "mod", Arith::Mod);
    }
}

// Two u64 or two i64 words, in place or shared, then the generic path.
template <uint8_t Code, direct::Arith Op>
[[gnu::noinline]] Continuation arith_more(Callscope& s, Args a) {
    if (const auto c = quick::arith_any<Op>(s, a)) [[likely]] {
        return *c;
    }
    return arith_rest(s, a, Code);
}

// The handler of an opcode with a direct path: its quick path, or where that does not apply
// or the operation fails, the paths above.
template <uint8_t Code, direct::Arith Op> Continuation arith_quick(Callscope& s, Args a) {
    if (const auto c = quick::arith<Op>(s, a)) [[likely]] {
        return *c;
    }
    return arith_more<Code, Op>(s, a);
}

template <uint8_t Code> Continuation arith_generic(Callscope& s, Args a) {
    return arith_rest(s, a, Code);
}

} // namespace

ULVO_071_HANDLER(AND, opAND)
ULVO_071_HANDLER(OR, opOR)
ULVO_071_HANDLER(NOT, not_rest)
ULVO_071_HANDLER(BXOR, opBXOR)
ULVO_071_HANDLER(BAND, opBAND)
ULVO_071_HANDLER(BOR, opBOR)
ULVO_071_HANDLER(BNOT, opBNOT)
ULVO_071_HANDLER(INCR, arith_generic<op::INCR>)
ULVO_071_HANDLER(DECR, arith_generic<op::DECR>)
ULVO_071_HANDLER(ADD, arith_generic<op::ADD>)
ULVO_071_HANDLER(SUB, arith_generic<op::SUB>)
ULVO_071_HANDLER(MUL, arith_generic<op::MUL>)
ULVO_071_HANDLER(DIV, arith_generic<op::DIV>)
ULVO_071_HANDLER(MOD, arith_generic<op::MOD>)
ULVO_071_QUICK(NOT, opNOT)
ULVO_071_QUICK(INCR, arith_quick<op::INCR, direct::Arith::Incr>)
ULVO_071_QUICK(DECR, arith_quick<op::DECR, direct::Arith::Decr>)
ULVO_071_QUICK(ADD, arith_quick<op::ADD, direct::Arith::Add>)
ULVO_071_QUICK(SUB, arith_quick<op::SUB, direct::Arith::Sub>)
ULVO_071_QUICK(MUL, arith_quick<op::MUL, direct::Arith::Mul>)
ULVO_071_QUICK(DIV, arith_quick<op::DIV, direct::Arith::Div>)
ULVO_071_QUICK(MOD, arith_quick<op::MOD, direct::Arith::Mod>)

} // namespace ulvo::runtime::v071
