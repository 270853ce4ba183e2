// Boolean operations, binary arithmetic, unary operators and comparisons.

#include "support/hex.h"
#include "ulvo/codegen/expr/builtins/builtins.h"
#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen::expr_detail {

namespace {

using Emitter3 = tl::expected<void, UlvoError> (InstructionBuilder::*)(RegisterId, RegisterId,
                                                                       RegisterId);

// ty is the type the value had before as_bool turned it down, so the message names what the source
// expression produced.
UlvoError bool_mismatch(const Type& ty) {
    return UlvoError::TypeMismatch(
        fmt::format("expected type Bool, passed {}", ty.to_velk_string()));
}

// The order of the arguments matters: left is reported as the expected type and right as the
// passed one, so callers hand over the left operand first.
UlvoError type_mismatch(const Type& left, const Type& right) {
    return UlvoError::TypeMismatch(
        fmt::format("expected type {}, passed {}", left.to_velk_string(), right.to_velk_string()));
}

// The returned pointer leads into the expression tree and lives only as long as e does. Null means
// that e is something other than a bare constant, such as a name, a call or a nested operation.
const velk::ast::Constant* literal(const Expr& e) {
    const auto* c = e.node.get<ExprKind::Constant>();
    return c == nullptr ? nullptr : &c->value;
}

// Null covers two cases: e is no constant at all, or it is a constant of another kind, such as a
// Bool. Callers use a non-null result both as the text and as the sign that the operand is a
// number literal.
const std::string* number_text(const Expr& e) {
    const auto* c = literal(e);
    if (c == nullptr) {
        return nullptr;
    }
    const auto* n = c->get<velk::ast::Constant::Number>();
    return n == nullptr ? nullptr : &n->value;
}

// 0 or 1 of an integer constant, else nullopt.
std::optional<int> small_integer(const Constant& c) {
    if (const auto* u = c.get<Constant::U64>()) {
        if (u->value <= 1) {
            return static_cast<int>(u->value);
        }
    } else if (const auto* i = c.get<Constant::I64>()) {
        // The I64 value is compared with 0 and 1 one by one because it is signed: the single test
        // used for U64 would also let -5 through.
        if (i->value == 0 || i->value == 1) {
            return static_cast<int>(i->value);
        }
    } else if (const auto* w = c.get<Constant::U256>()) {
        // A default-constructed U256 is zero, and the value one has its only set bit in the last
        // of the four words.
        if (w->value == zorn::U256{}) {
            return 0;
        }
        if (w->value == zorn::U256::from_words(0, 0, 0, 1)) {
            return 1;
        }
    }
    return std::nullopt;
}

} // namespace

// Folds the values from left to right into the one Bool register r and leaves early once the
// result is fixed. For "a and b" the code sets r to true, ands a into it, jumps to end if r is
// false, then ands b into it and reaches end. Whichever path is taken, r holds the result at the
// label.
ExprResult boolop(const Expr& e, const ExprKind::BoolOp& n, const Frame& f) {
    const bool is_and = n.op == velk::ast::Boolop::And;
    RegisterId r = f.create_register(Type::Bool());
    EXPR_CHECK(f.emit(&InstructionBuilder::pmake, r));
    // pmake leaves r false, which is the neutral start for "or". For "and" it has to be true,
    // since false and anything stays false.
    if (is_and) {
        EXPR_CHECK(f.emit(&InstructionBuilder::invert, r, r));
    }
    // target and t are scratch registers shared by the jumps of the whole operation. t takes the
    // inverted condition that jump_if_false needs, so r itself is not changed by the test.
    RegisterId target = f.create_register(identifier_type());
    LabelId end = f.context().labels.create_label();
    RegisterId t = f.create_register(Type::Bool());
    for (std::size_t i = 0; i < n.values.size(); ++i) {
        // Every value after the first runs only when the ones before it did not decide: it
        // is compiled in a block of its own, so that the variables it reads first (an
        // argument loaded there, say) are loaded again by the code after the operation.
        if (i > 0) {
            EXPR_CHECK(f.context().create_block(f.function));
        }
        EXPR_TRY(RegisterId x, codegen_value(n.values[i], f, e.location));
        EXPR_TRY(Type ty, f.type_of(x));
        EXPR_TRY(std::optional<RegisterId> b, as_bool(f, x, ty));
        // An empty result from as_bool means that this type can't serve as a Bool. It is a
        // separate case from a compile error, which EXPR_TRY has already returned.
        if (!b) {
            return fail_at(bool_mismatch(ty), e.location);
        }
        if (is_and) {
            EXPR_CHECK(f.emit(&InstructionBuilder::and_, r, r, *b));
            // After the last value of an "and" no jump is needed, because the end label comes
            // next. With three values the jump is emitted after the first and the second only.
            if (i + 1 < n.values.size()) {
                EXPR_CHECK(f.emit(&InstructionBuilder::jump_if_false, t, r, target, end));
            }
        } else {
            // In the "or" case the jump follows the last value as well, where both outcomes arrive
            // at the same label. r can be tested directly here, so t is not used.
            EXPR_CHECK(f.emit(&InstructionBuilder::or_, r, r, *b));
            EXPR_CHECK(f.emit(&InstructionBuilder::jumpi, r, target, end));
        }
        // Mirrors the condition at the top of the loop, so each block that was created is dropped
        // in the same pass. The first value always runs and is therefore compiled in the block of
        // the surrounding code.
        if (i > 0) {
            EXPR_CHECK(f.context().drop_last_block(f.function));
        }
    }
    EXPR_CHECK(f.emit(&InstructionBuilder::dest, end));
    return one_register(r);
}

// Compiles both operands from left to right and emits one three-register instruction into a new
// register d. The operands must have exactly the same type, and the result takes that type too: an
// I64 with a U64 is an error, as nothing is converted here.
ExprResult binop(const Expr&, const ExprKind::BinOp& n, const Frame& f) {
    // A receiver belongs to the method call it was set for, so it is removed before the operands
    // are compiled; otherwise a call inside an operand would be compiled with it.
    const Frame operand = f.with_receiver(std::nullopt);
    EXPR_TRY(RegisterId a, codegen_value(*n.left, operand));
    EXPR_TRY(RegisterId b, codegen_value(*n.right, operand));
    EXPR_TRY(Type ta, f.type_of(a));
    EXPR_TRY(Type tb, f.type_of(b));
    if (!(ta == tb)) {
        return fail_at(type_mismatch(ta, tb), n.left->location);
    }
    RegisterId d = f.create_register(ta);
    using velk::ast::Operator;
    // op starts out null and is called through after the switch, so a new Operator value needs a
    // case of its own here.
    Emitter3 op = nullptr;
    switch (n.op) {
    case Operator::Add:
        // For String and Bytes, Add means joining the two values. Testing ta is enough, because
        // both types are known to be equal by now.
        op = ta == Type::String() || ta == Type::Bytes() ? &InstructionBuilder::join
                                                         : &InstructionBuilder::add;
        break;
    case Operator::Sub:
        op = &InstructionBuilder::sub;
        break;
    case Operator::Mult:
        op = &InstructionBuilder::mul;
        break;
    case Operator::Div:
        op = &InstructionBuilder::div;
        break;
    case Operator::Mod:
        op = &InstructionBuilder::modulo;
        break;
    case Operator::Bor:
        op = &InstructionBuilder::bor;
        break;
    case Operator::Band:
        op = &InstructionBuilder::band;
        break;
    case Operator::Bxor:
        op = &InstructionBuilder::bxor;
        break;
    }
    EXPR_CHECK(f.emit(op, d, a, b));
    return one_register(d);
}

namespace {

// The hex digits after the first two characters of a number literal, as bytes.
tl::expected<std::vector<std::uint8_t>, UlvoError> hex_digits(const std::string& text) {
    // Puts the whole literal, prefix included, into each message, so the callers of the lambda
    // give only the reason.
    auto error = [&](const std::string& reason) {
        return tl::unexpected(
            UlvoError::InvalidType(fmt::format("can't parse hex number {}: {}", text, reason)));
    };
    if (text.size() < 2) {
        return error("missing 0x prefix");
    }
    std::string_view digits = std::string_view(text).substr(2);
    // Two digits make one byte. An odd count is rejected rather than padded, so "0xabc" is an
    // error, while "0x" alone passes and gives an empty list.
    if (digits.size() % 2 != 0) {
        return error("Odd number of digits");
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        // A negative value marks a character that is no hex digit. The cast to unsigned char keeps
        // characters above 127 from becoming negative arguments.
        int hi = velk::support::hex_digit_value(static_cast<unsigned char>(digits[i]));
        int lo = velk::support::hex_digit_value(static_cast<unsigned char>(digits[i + 1]));
        if (hi < 0 || lo < 0) {
            // The reported position counts from the first digit after the prefix, and the left
            // character of a pair is named first. For "0x1g" hi is 1 and lo is negative, so at is
            // 1.
            std::size_t at = hi < 0 ? i : i + 1;
            return error(
                velk::support::invalid_character_text(static_cast<unsigned char>(digits[at]), at));
        }
        // The first digit of a pair is the high half of the byte: "2a" gives 2 * 16 + 10 = 42.
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return bytes;
}

} // namespace

// Besides building Bytes constants, this serves unaryop as a pure check of the literal's form,
// with the constant thrown away. A failure carries no location, as only the text is known here.
tl::expected<Constant, UlvoError> hex_bytes_constant(const std::string& text) {
    auto bytes = hex_digits(text);
    if (!bytes) {
        return tl::unexpected(bytes.error());
    }
    return Constant(Constant::Bytes{std::move(*bytes)});
}

// Not, UAdd and BitNot are finished inside the switch; USub alone leaves it and is handled below.
// Negation first tries the short form for the literals 0 and 1, then turns other U64 literals into
// I64, and at last multiplies by minus one.
ExprResult unaryop(const Expr& e, const ExprKind::UnaryOp& n, const Frame& f) {
    const Frame operand = f.with_receiver(std::nullopt);
    using velk::ast::Unaryop;
    switch (n.op) {
    case Unaryop::Not: {
        EXPR_TRY(RegisterId v, codegen_value(*n.operand, operand, e.location));
        EXPR_TRY(Type ty, f.type_of(v));
        EXPR_TRY(std::optional<RegisterId> b, as_bool(f, v, ty));
        if (!b) {
            return fail_at(bool_mismatch(ty), n.operand->location);
        }
        // Inverting into a new register leaves the operand's own register as it was, which matters
        // if it is read again later.
        RegisterId r = f.create_register(Type::Bool());
        EXPR_CHECK(f.emit(&InstructionBuilder::invert, r, *b));
        return one_register(r);
    }
    case Unaryop::UAdd: {
        // A unary plus emits no instruction of its own: the operand's register is the result,
        // whatever its type.
        EXPR_TRY(RegisterId v, codegen_value(*n.operand, operand, e.location));
        return one_register(v);
    }
    case Unaryop::BitNot: {
        EXPR_TRY(RegisterId v, codegen_value(*n.operand, operand, e.location));
        // The result keeps the operand's type: BNOT of an I64 is an I64.
        EXPR_TRY(Type ty, f.type_of(v));
        RegisterId r = f.create_register(ty);
        EXPR_CHECK(f.emit(&InstructionBuilder::bnot, r, v));
        return one_register(r);
    }
    case Unaryop::USub:
        break;
    }
    const std::string* digits = number_text(*n.operand);
    // With hex_bytes set, a number literal is parsed here only so that a malformed one is
    // reported; the parsed bytes are not used. This branch also keeps such literals away from the
    // short form below.
    if (f.flags.hex_bytes && digits != nullptr) {
        EXPR_CHECK(hex_bytes_constant(*digits));
    } else if (const auto* literal = n.operand->node.get<ExprKind::Constant>()) {
        // A literal that can't be converted is no error at this point: small stays empty and the
        // general path compiles the operand and reports what it finds.
        auto c = Constant::try_from(literal->value);
        if (auto small = c ? small_integer(*c) : std::nullopt) {
            RegisterId r = f.create_register(Type::I64());
            // pmake gives an I64 zero, which is already the answer for -0. For -1 a single
            // decrement is enough, so neither a constant nor a multiplication is emitted. A
            // literal such as 2 is not matched and goes on to the general path.
            EXPR_CHECK(f.emit(&InstructionBuilder::pmake, r));
            if (*small == 1) {
                EXPR_CHECK(f.emit(&InstructionBuilder::decr, r));
            }
            return one_register(r);
        }
    }
    EXPR_TRY(RegisterId v, codegen_value(*n.operand, operand, e.location));
    EXPR_TRY(Type ty, f.type_of(v));
    // Literals that were compiled to some type other than U64 skip the conversion and are negated
    // in that type.
    if (digits != nullptr && ty == Type::U64()) {
        // A negated number literal is signed.
        builtins::Request convert{
            .site = builtins::Site::Convert, .expr = *n.operand, .name = "I64", .object = v};
        auto converted = builtins::lower(f, convert);
        // The outer optional is empty when no builtin conversion took the request. An error raised
        // by a conversion that did take it sits in the inner result and is returned by the
        // EXPR_TRY that follows.
        if (!converted) {
            return fail(UlvoError::InvalidFunction(
                fmt::format("I64 is not a type conversion function for type '{}'", ty)));
        }
        EXPR_TRY(RegisterIdList list, std::move(*converted));
        if (list.size() != 1) {
            return fail(UlvoError::InvalidFunction(
                fmt::format("ToI64 has returned {} values, only 1 is required", list.size())));
        }
        // v and ty have to change together, because the register for the result is created from ty
        // and multiplied by v.
        v = list.front();
        EXPR_TRY(ty, f.type_of(v));
    }
    // The negation takes the type of the value it negates, after the conversion.
    RegisterId m = f.create_register(ty);
    // Builds minus one in the operand's type without a constant. With v = 5, m goes through 5, 0
    // and -1, and the product leaves -5 in it. v is only read.
    EXPR_CHECK(f.emit(&InstructionBuilder::copy, m, v));
    EXPR_CHECK(f.emit(&InstructionBuilder::zero, m));
    EXPR_CHECK(f.emit(&InstructionBuilder::decr, m));
    EXPR_CHECK(f.emit(&InstructionBuilder::mul, m, v, m));
    return one_register(m);
}

namespace {

// Eq/NotEq of a Bool value and a Bool literal: the value itself, or its negation.
tl::expected<std::optional<RegisterId>, LocatedErrors>
bool_shortcut(const Frame& f, RegisterId value, const Expr& literal_side, velk::ast::Cmpop op) {
    using velk::ast::Cmpop;
    // Ordering operators have no short form and go back to the full comparison.
    if (op != Cmpop::Eq && op != Cmpop::NotEq) {
        return std::optional<RegisterId>();
    }
    const auto* c = literal(literal_side);
    const auto* b = c == nullptr ? nullptr : c->get<velk::ast::Constant::Bool>();
    if (b == nullptr) {
        return std::optional<RegisterId>();
    }
    EXPR_TRY(Type ty, f.type_of(value));
    // A value of another type is left to compare, which then finds the two types unequal and
    // reports the mismatch.
    if (!(ty == Type::Bool())) {
        return std::optional<RegisterId>();
    }
    // x == true and x != false are both x itself; x == false and x != true are its negation. For x
    // != false the literal is false and the Eq test is false too, so they match and the value's
    // own register is returned with no instruction.
    if (b->value == (op == Cmpop::Eq)) {
        return value;
    }
    RegisterId t = f.create_register(Type::Bool());
    EXPR_CHECK(f.emit(&InstructionBuilder::invert, t, value));
    return t;
}

} // namespace

// When one side is a literal, the other side is compiled first and its type becomes the expected
// type of the literal, so that 5 in x == 5 can take the type of x. If both sides are literals, the
// first branch applies and the left one sets the type.
ExprResult compare(const Expr&, const ExprKind::Compare& n, const Frame& f) {
    // Types expected by the surrounding code describe the Bool result and not the operands, so
    // they are cleared along with the receiver.
    const Frame operand = f.with_receiver(std::nullopt).with_expected({});
    const bool right_literal = n.right->node.is<ExprKind::Constant>();
    const bool left_literal = n.left->node.is<ExprKind::Constant>();
    RegisterId l;
    RegisterId rv;
    if (right_literal) {
        EXPR_TRY(l, codegen_value(*n.left, operand));
        EXPR_TRY(auto shortcut, bool_shortcut(f, l, *n.right, n.ops));
        if (shortcut) {
            return one_register(*shortcut);
        }
        EXPR_TRY(Type lt, f.type_of(l));
        // The span points at the local lt, which therefore has to outlive this call.
        EXPR_TRY(rv, codegen_value(*n.right, operand.with_expected({&lt, 1})));
    } else if (left_literal) {
        // The right side is compiled before the left one here. The left is a constant, so this
        // does not reorder any calls in the source.
        EXPR_TRY(rv, codegen_value(*n.right, operand));
        EXPR_TRY(auto shortcut, bool_shortcut(f, rv, *n.left, n.ops));
        if (shortcut) {
            return one_register(*shortcut);
        }
        EXPR_TRY(Type rt, f.type_of(rv));
        EXPR_TRY(l, codegen_value(*n.left, operand.with_expected({&rt, 1})));
    } else {
        // Neither side gives a hint to the other, so both must come out with the same type by
        // themselves.
        EXPR_TRY(l, codegen_value(*n.left, operand));
        EXPR_TRY(rv, codegen_value(*n.right, operand));
    }
    EXPR_TRY(Type lt, f.type_of(l));
    EXPR_TRY(Type rt, f.type_of(rv));
    if (!(lt == rt)) {
        return fail_at(type_mismatch(lt, rt), n.left->location);
    }
    RegisterId c = f.create_register(Type::Bool());
    using velk::ast::Cmpop;
    Emitter3 op = nullptr;
    switch (n.ops) {
    case Cmpop::Eq:
        op = &InstructionBuilder::eq;
        break;
    case Cmpop::NotEq:
        op = &InstructionBuilder::neq;
        break;
    case Cmpop::Lt:
        op = &InstructionBuilder::lt;
        break;
    case Cmpop::LtE:
        op = &InstructionBuilder::lte;
        break;
    case Cmpop::Gt:
        op = &InstructionBuilder::gt;
        break;
    case Cmpop::GtE:
        op = &InstructionBuilder::gte;
        break;
    }
    // l and rv keep their places from the source whichever was compiled first, which Lt and the
    // other ordering operators depend on.
    EXPR_CHECK(f.emit(op, c, l, rv));
    return one_register(c);
}

} // namespace ulvo::codegen::expr_detail
