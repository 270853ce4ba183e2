/*
 * Turns number text and syntax-tree literals into typed constants, converts them between types,
 * and hashes and prints them. Number text is tried as a 64-bit value first; what doesn't fit goes
 * to helpers that build a 256-bit number as four 64-bit words, most significant first, or a byte
 * string. `set_type` and `converted_to` run the same conversion and differ in how a refusal is
 * reported, while `type_to_constant` applies separate rules for placing a number in a target type.
 * Refused input comes back as an error value or an empty optional.
 */
#include "ulvo/types/constant.h"

#include <charconv>
#include <functional>
#include <limits>
#include <ostream>
#include <span>

#include <fmt/format.h>

#include "support/hex.h"
#include "support/overload.h"
#include "support/unicode.h"
#include "ulvo/types/expr_text.h"

namespace ulvo {

Constant::Constant(const Constant&) = default;
Constant::Constant(Constant&&) noexcept = default;
Constant& Constant::operator=(const Constant&) = default;
Constant& Constant::operator=(Constant&&) noexcept = default;
Constant::~Constant() = default;
// Variants are equal when they hold the same alternative with equal content, so `U64{5}` and
// `I64{5}` differ although both hold five. A Complex is compared by its own operator below.
bool Constant::operator==(const Constant&) const = default;

// Shares the caller's tree instead of copying it. The pointer must not be null: hashing and
// `debug` dereference it without a test.
Constant::Complex::Complex(Type type, std::shared_ptr<const velk::ast::ExprKind> in_tree)
    : ty(std::move(type)), expr(std::move(in_tree)) {}

// Copy-constructs a node of its own from the literal, where the constructor above shares the one
// passed in.
Constant::Complex::Complex(Type type, const velk::ast::ExprKind& literal)
    : ty(std::move(type)), expr(std::make_shared<const velk::ast::ExprKind>(literal)) {}

// The pointer test settles constants that share one tree without walking it. Separately built
// trees are compared by content, so `hash` may use content but never the pointer's address.
bool Constant::Complex::operator==(const Complex& other) const {
    return ty == other.ty && (expr == other.expr || *expr == *other.expr);
}

namespace {

// Equal literals have equal elements in equal places: the number of elements and the place of
// the first tell apart the literals of one type, which are seldom equal.
std::size_t literal_hash(const velk::ast::ExprKind& e) {
    using velk::ast::ExprKind;
    auto placed = [](std::size_t count, const velk::ast::Location& at) {
        return hash_mix(hash_mix(count, at.row), at.column);
    };
    // The emptiness test guards `front()`, here and for maps below.
    if (const auto* a = e.get<ExprKind::Array>(); a != nullptr && !a->elts.empty()) {
        return placed(a->elts.size(), a->elts.front().location);
    }
    if (const auto* m = e.get<ExprKind::Map>(); m != nullptr && !m->elts.empty()) {
        return placed(m->elts.size(), m->elts.front().first.location);
    }
    // Empty arrays, empty maps and other kinds of expression share this value. That costs
    // collisions but not correctness, since equality decides; the caller also mixes in the type's
    // hash.
    return 0;
}

} // namespace

// Equal constants must give equal hashes, so anything mixed in here has to be something that
// equality compares as well.
std::size_t Constant::hash() const noexcept {
    auto text = [](std::string_view t) { return std::hash<std::string_view>{}(t); };
    auto bytes = [&](std::span<const std::uint8_t> b) {
        return text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    };
    // A Superglobal contributes just the index of its inner variant, so two that differ beyond
    // that index collide and are left for equality to tell apart.
    const std::size_t h = std::visit(
        velk::support::Overload{
            [](const Bool& b) -> std::size_t { return b.value ? 1 : 0; },
            [&](const Str& s) { return text(s.value); },
            [&](const Bytes& b) { return bytes(b.value); },
            [&](const Identifier& i) { return bytes(i.value); },
            [](const U64& u) -> std::size_t { return u.value; },
            [](const I64& i) { return static_cast<std::size_t>(i.value); },
            [](const U256& u) {
                // The words are folded in sequence rather than summed, so the position of a word
                // can influence the result.
                std::size_t w = 0;
                for (std::uint64_t word : u.value.words()) {
                    w = hash_mix(w, word);
                }
                return w;
            },
            [](const Complex& c) { return hash_mix(c.ty.hash(), literal_hash(*c.expr)); },
            [](const Superglobal& s) { return s.value.value.index(); },
        },
        value);
    // The alternative's index is needed because contents overlap: Bool true, `U64{1}` and `I64{1}`
    // all reach this line with h equal to 1, and a Str and a Bytes with the same bytes also agree.
    return hash_mix(value.index(), h);
}

namespace {

// Held as unsigned so that it compares with 64-bit words without a signed conversion.
constexpr std::uint64_t i64_max =
    static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Gives 0 to 15, with either letter case accepted: 'f' and 'F' are both 15. Callers must test for
// the negative result before using it as a digit.
int hex_value(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads all of `text` in `base`; none on any other character or on overflow.
template <typename T> std::optional<T> read_whole(std::string_view text, int base) {
    if (text.empty()) {
        return std::nullopt;
    }
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // `from_chars` stops quietly at the first character it can't use, so the end position has to
    // be checked too; otherwise "12x" would be read as 12.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// An optional "+", then digits of `base`, below 2^64.
std::optional<std::uint64_t> read_u64(std::string_view text, int base) {
    // `from_chars` doesn't accept a plus sign, so it is dropped first. A lone "+" leaves empty
    // text, which `read_whole` refuses.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    // from_chars takes no sign of its own for unsigned types.
    return read_whole<std::uint64_t>(text, base);
}

// An optional "+" or "-", then decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> read_i64(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this test "+-5" would be read as -5, because `from_chars` accepts a minus for
        // signed types.
        if (text.starts_with('-')) {
            return std::nullopt;
        }
    }
    return read_whole<std::int64_t>(text, 10);
}

// value * factor + digit on the four words of a 256-bit number, most significant first;
// false when the result does not fit.
bool mul_add(std::array<std::uint64_t, 4>& words, std::uint32_t factor, std::uint32_t digit) {
    // The digit enters as the carry into the lowest word, so one pass does both the multiplication
    // and the addition.
    std::uint64_t carry = digit;
    // Runs from the least significant word, at index 3, to the most significant. With a last word
    // of all ones, factor 16 and digit 15, that word stays all ones and a carry of 15 moves into
    // the word before it.
    for (int i = 3; i >= 0; --i) {
        // Two 32-bit halves keep every product within 64 bits.
        std::uint64_t lo = (words[i] & 0xffffffffULL) * factor + carry;
        std::uint64_t hi = (words[i] >> 32) * factor + (lo >> 32);
        words[i] = (hi << 32) | (lo & 0xffffffffULL);
        carry = hi >> 32;
    }
    // A carry left after the top word means the result needs more than 256 bits. The words have
    // been overwritten by then, so a caller that gets false must discard them.
    return carry == 0;
}

zorn::U256 from_words(const std::array<std::uint64_t, 4>& w) {
    return zorn::U256::from_words(w[0], w[1], w[2], w[3]);
}

UlvoError hex_error(std::string_view text, std::string_view reason) {
    return UlvoError::InvalidType(fmt::format("can't parse hex number {}: {}", text, reason));
}

UlvoError decimal_error(std::string_view text, std::string_view reason) {
    return UlvoError::InvalidType(fmt::format("can't parse decimal number {}: {}", text, reason));
}

tl::expected<Constant, UlvoError> from_hex_text(std::string_view text) {
    // Relies on the caller having checked for the two-character prefix.
    std::string_view digits = text.substr(2);
    // 66 characters are the prefix and 64 digits of four bits each, exactly 256 bits. The length
    // counts leading zeros, so a longer literal becomes bytes even if its value is small.
    if (text.size() <= 66) {
        // A bare prefix is zero, and it is a U256 rather than a U64.
        if (digits.empty()) {
            return Constant::U256{zorn::U256{}};
        }
        // The value decides, not the digit count: twenty digits that are all zeros except a final
        // 1 still give `U64{1}`.
        if (auto small = read_u64(digits, 16)) {
            return Constant::U64{*small};
        }
        // Reached when the digits exceed 64 bits or contain a bad character; the loop tells the
        // two apart.
        std::array<std::uint64_t, 4> words{};
        for (char c : digits) {
            int d = hex_value(c);
            if (d < 0) {
                return tl::unexpected(hex_error(text, "invalid digit found in string"));
            }
            // At most 64 digits: this never overflows.
            mul_add(words, 16, static_cast<std::uint32_t>(d));
        }
        return Constant::U256{from_words(words)};
    }
    // Longer literals are byte strings.
    if (digits.size() % 2 != 0) {
        return tl::unexpected(hex_error(text, "Odd number of digits"));
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(digits.size() / 2);
    // Reading `digits[i + 1]` is within bounds because odd lengths have been refused above.
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int hi = hex_value(digits[i]);
        int lo = hex_value(digits[i + 1]);
        if (hi < 0 || lo < 0) {
            // Picks the first bad character of the pair. The position is a byte offset counted
            // after the prefix, so in "0xg…" it is 0.
            std::size_t at = hi < 0 ? i : i + 1;
            std::size_t pos = at;
            // Decodes the whole UTF-8 character for the message, since the bad byte may begin a
            // longer sequence. A separate variable is passed so that the reported position stays
            // as it was.
            char32_t c = velk::support::decode_utf8(digits, pos);
            return tl::unexpected(
                hex_error(text, fmt::format("Invalid character {} at position {}",
                                            velk::support::debug_char_literal(c), at)));
        }
        // The first digit of a pair is the high half: "a7" gives 10 * 16 + 7 = 167.
        bytes.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return Constant::Bytes{std::move(bytes)};
}

// A decimal literal too large for 64 bits: an optional sign and digits, nothing else.
tl::expected<Constant, UlvoError> from_decimal_text(std::string_view text) {
    // The sign is stripped from this copy, and `text` stays whole for the error messages.
    std::string_view digits = text;
    bool negative = false;
    if (digits.starts_with('+')) {
        digits.remove_prefix(1);
    } else if (digits.starts_with('-')) {
        negative = true;
        digits.remove_prefix(1);
    }
    std::array<std::uint64_t, 4> words{};
    // All characters are checked before sign or size is judged, so "-12x" reports an invalid digit
    // rather than a number that is too small.
    for (char c : digits) {
        if (!is_digit(c)) {
            return tl::unexpected(decimal_error(text, "invalid digit found in string"));
        }
    }
    if (negative && !digits.empty()) {
        // A negative value that reaches here did not fit 64 bits.
        return tl::unexpected(decimal_error(text, "number too small to fit in target type"));
    }
    for (char c : digits) {
        // Stops at the first digit that takes the value past 2^256 - 1, before the overwritten
        // words can be used.
        if (!mul_add(words, 10, static_cast<std::uint32_t>(c - '0'))) {
            return tl::unexpected(
                UlvoError::InvalidType(fmt::format("Decimal number too large: {}", text)));
        }
    }
    // For "18446744073709551616", which is 2^64, the words are 0, 0, 1, 0.
    return Constant::U256{from_words(words)};
}

// The words come most significant first, so a number fits when the first three are zero, and its
// value is then `words()[3]`. Callers read that word after this test.
bool fits_u64(const zorn::U256& v) {
    const auto& w = v.words();
    return w[0] == 0 && w[1] == 0 && w[2] == 0;
}

// The low word must also leave its top bit clear, or the cast to a signed value would turn it
// negative.
bool fits_i64(const zorn::U256& v) {
    return fits_u64(v) && v.words()[3] <= i64_max;
}

// Copies the entire array, most significant byte first, without trimming leading zeros.
std::vector<std::uint8_t> be_bytes(const zorn::U256& v) {
    auto bytes = v.to_be_bytes();
    return {bytes.begin(), bytes.end()};
}

void append_byte_list(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        fmt::format_to(std::back_inserter(out), "{}", bytes[i]);
    }
    out += ']';
}

} // namespace

// The order of attempts fixes the type: "42" and "+42" become U64, "-5" becomes I64. "0x10" fails
// both decimal reads because they stop at the x, and then gives `U64{16}`. The prefix has to come
// first, so "+0x10" goes to the decimal reader and is refused for its x.
tl::expected<Constant, UlvoError> Constant::from_number(std::string_view text) {
    if (auto v = read_u64(text, 10)) {
        return U64{*v};
    }
    if (auto v = read_i64(text)) {
        return I64{*v};
    }
    if (text.starts_with("0x") || text.starts_with("0X")) {
        return from_hex_text(text);
    }
    return from_decimal_text(text);
}

tl::expected<Constant, UlvoError> Constant::try_from(const velk::ast::Constant& constant) {
    namespace ast = velk::ast;
    struct Visitor {
        tl::expected<Constant, UlvoError> operator()(const ast::Constant::None&) const {
            // None has no alternative of its own and becomes an empty byte string.
            return Bytes{{}};
        }
        tl::expected<Constant, UlvoError> operator()(const ast::Constant::Bool& b) const {
            return Bool{b.value};
        }
        tl::expected<Constant, UlvoError> operator()(const ast::Constant::Str& s) const {
            return Str{s.value};
        }
        tl::expected<Constant, UlvoError> operator()(const ast::Constant::Bytes& b) const {
            return Bytes{b.value};
        }
        tl::expected<Constant, UlvoError> operator()(const ast::Constant::Number& n) const {
            // The one case of this visitor that can return an error.
            return from_number(n.value);
        }
        tl::expected<Constant, UlvoError> operator()(const ast::Constant::Superglobal& s) const {
            // Two types share this name: the alternative of Constant, and the namespace-level type
            // that it wraps.
            return Constant::Superglobal{ulvo::Superglobal::from(s.value)};
        }
    };
    return std::visit(Visitor{}, constant.value);
}

tl::expected<Constant, UlvoError> Constant::try_from(const velk::ast::ExprKind& expr) {
    // Array and map literals are refused here as well; a Complex has to be built through its
    // constructors, which take the type explicitly.
    if (const auto* c = expr.get<velk::ast::ExprKind::Constant>()) {
        return try_from(c->value);
    }
    return tl::unexpected(
        UlvoError::InvalidType(fmt::format("expression is not a constant: {}", expr_text(expr))));
}

Type Constant::ty() const {
    struct Visitor {
        Type operator()(const Bool&) const { return Type::Bool(); }
        Type operator()(const Str&) const { return Type::String(); }
        Type operator()(const Bytes&) const { return Type::Bytes(); }
        Type operator()(const Identifier&) const { return Type::Identifier(); }
        Type operator()(const U64&) const { return Type::U64(); }
        Type operator()(const I64&) const { return Type::I64(); }
        Type operator()(const U256&) const { return Type::U256(); }
        Type operator()(const Complex& c) const {
            // A Complex whose type is neither a map nor an array reports Null, so the type stored
            // in it can differ from the one returned here.
            if (c.ty.is(Type::Kind::Map) || c.ty.is(Type::Kind::Array)) {
                return c.ty;
            }
            return Type::Null();
        }
        Type operator()(const Superglobal&) const { return Type::Identifier(); }
    };
    return std::visit(Visitor{}, value);
}

namespace {

// The conversion of `set_type`, its refusals made by `refused(to)` and `not_numeric()`.
template <class Result, class Refused, class NotNumeric>
Result convert(const Constant& c, const Type& target, Refused refused, NotNumeric not_numeric) {
    using U64 = Constant::U64;
    using I64 = Constant::I64;
    using U256 = Constant::U256;
    using Bytes = Constant::Bytes;
    using Identifier = Constant::Identifier;
    // Comes before the numeric test so that constants of any kind can keep their type: a Str
    // converts to String, and a Superglobal to a plain Identifier, which is what `ty()` reports
    // for it.
    if (c.ty() == target) {
        return Result(c);
    }
    const auto* u64 = c.get<U64>();
    const auto* i64 = c.get<I64>();
    const auto* u256 = c.get<U256>();
    if (u64 == nullptr && i64 == nullptr && u256 == nullptr) {
        return not_numeric();
    }
    switch (target.kind()) {
    case Type::Kind::U64:
        // A negative value falls through to the refusal instead of wrapping around to a large
        // unsigned number.
        if (i64 != nullptr && i64->value >= 0) {
            return Result(Constant(U64{static_cast<std::uint64_t>(i64->value)}));
        }
        if (u256 != nullptr && fits_u64(u256->value)) {
            return Result(Constant(U64{u256->value.words()[3]}));
        }
        return refused("U64");
    case Type::Kind::I64:
        if (u64 != nullptr && u64->value <= i64_max) {
            return Result(Constant(I64{static_cast<std::int64_t>(u64->value)}));
        }
        if (u256 != nullptr && fits_i64(u256->value)) {
            return Result(Constant(I64{static_cast<std::int64_t>(u256->value.words()[3])}));
        }
        return refused("I64");
    case Type::Kind::U256:
        if (u64 != nullptr) {
            return Result(Constant(U256{zorn::U256(u64->value)}));
        }
        if (i64 != nullptr && i64->value >= 0) {
            return Result(Constant(U256{zorn::U256(static_cast<std::uint64_t>(i64->value))}));
        }
        return refused("U256");
    case Type::Kind::Bytes:
        // Just the U256 form has a byte conversion: `U64{5}` is refused here, although it could
        // first be converted to U256.
        if (u256 != nullptr) {
            return Result(Constant(Bytes{be_bytes(u256->value)}));
        }
        return refused("Bytes");
    case Type::Kind::Identifier:
        // An identifier type with a resource kind is refused before the source is examined, even
        // when that is a U256.
        if (target.resource_kind()) {
            return not_numeric();
        }
        if (u256 != nullptr) {
            return Result(Constant(Identifier{u256->value.to_be_bytes()}));
        }
        return refused("identifier");
    default:
        return not_numeric();
    }
}

} // namespace

// The message is formatted inside the callbacks, so a successful conversion builds no text.
// `I64{-5}` to U64 gives "-5 can't be converted to U64".
tl::expected<Constant, UlvoError> Constant::set_type(const Type& target) const {
    using Result = tl::expected<Constant, UlvoError>;
    return convert<Result>(
        *this, target,
        [&](std::string_view to) -> Result {
            return tl::unexpected(UlvoError::InvalidType(
                fmt::format("{} can't be converted to {}", to_string(), to)));
        },
        [&]() -> Result {
            return tl::unexpected(UlvoError::InvalidType(
                fmt::format("{} can't be converted to {}, only numeric types can be converted",
                            to_string(), target.to_string())));
        });
}

// Accepts and refuses the same cases as `set_type` but drops the reason, which suits callers that
// merely probe whether a conversion exists.
std::optional<Constant> Constant::converted_to(const Type& target) const {
    using Result = std::optional<Constant>;
    return convert<Result>(
        *this, target, [](std::string_view) -> Result { return std::nullopt; },
        []() -> Result { return std::nullopt; });
}

// Differs from `set_type` in several cases, so the two can't be swapped. The constant is taken by
// value and handed back unchanged when it already has the right form.
tl::expected<Constant, UlvoError> type_to_constant(const Type& type, Constant constant) {
    auto fail = [](std::string text) {
        return tl::unexpected(UlvoError::InvalidTarget(std::move(text)));
    };
    const auto* u64 = constant.get<Constant::U64>();
    const auto* i64 = constant.get<Constant::I64>();
    const auto* u256 = constant.get<Constant::U256>();
    switch (type.kind()) {
    case Type::Kind::U64:
        if (u64 != nullptr) {
            return constant;
        }
        // No I64 is accepted for this target, not even a non-negative one, whereas `set_type`
        // would convert it.
        if (u256 != nullptr) {
            if (fits_u64(u256->value)) {
                return Constant::U64{u256->value.words()[3]};
            }
            return fail("U256 constant doesn't fit U64 target");
        }
        return fail("negative constant can't be assigned to U64");
    case Type::Kind::I64:
        if (i64 != nullptr) {
            return constant;
        }
        if (u64 != nullptr) {
            if (u64->value <= i64_max) {
                return Constant::I64{static_cast<std::int64_t>(u64->value)};
            }
            return fail("constant doesn't fit into I64");
        }
        if (u256 != nullptr) {
            if (fits_i64(u256->value)) {
                return Constant::I64{static_cast<std::int64_t>(u256->value.words()[3])};
            }
            return fail("constant doesn't fit into I64");
        }
        return fail("negative constant can't be assigned to I64");
    case Type::Kind::U256:
    case Type::Kind::Identifier: {
        // The constant of an identifier type is a 256-bit number.
        if (u64 != nullptr) {
            return Constant::U256{zorn::U256(u64->value)};
        }
        if (u256 != nullptr) {
            return constant;
        }
        return fail(type.is(Type::Kind::U256)
                        ? "negative constant can't be assigned to U256"
                        : "negative constant can't be assigned to Identifier");
    }
    default:
        // Depends on the target alone: a Bool constant for a Bool target is refused too, where
        // `set_type` would return it unchanged.
        return fail(
            fmt::format("constant can't be created from non-numeric type: {}", type.to_string()));
    }
}

// Display text that doesn't identify a constant: Bool true and the string "true" print alike, and
// so do any two U256 values. Use `debug` to see which alternative is held.
std::string Constant::to_string() const {
    struct Visitor {
        std::string operator()(const Bool& b) const { return b.value ? "true" : "false"; }
        std::string operator()(const Str& s) const { return s.value; }
        std::string operator()(const Bytes& b) const { return velk::support::to_hex(b.value); }
        std::string operator()(const Identifier& i) const { return velk::support::to_hex(i.value); }
        std::string operator()(const U64& u) const { return fmt::format("U64({})", u.value); }
        std::string operator()(const I64& i) const { return std::to_string(i.value); }
        // The value is left out on purpose: the compiler's messages name the type only.
        std::string operator()(const U256&) const { return "const_U256"; }
        std::string operator()(const Complex& c) const { return c.ty.to_string(); }
        std::string operator()(const Superglobal& s) const { return s.value.to_string(); }
    };
    return std::visit(Visitor{}, value);
}

std::string Constant::debug() const {
    struct Visitor {
        // The visitor appends to the caller's string through this reference, so the string must
        // outlive the visit.
        std::string& out;
        void operator()(const Bool& b) const { out += b.value ? "Bool(true)" : "Bool(false)"; }
        void operator()(const Str& s) const {
            out += "Str(";
            velk::support::append_debug_str(out, s.value);
            out += ')';
        }
        void operator()(const Bytes& b) const {
            out += "Bytes(";
            append_byte_list(out, b.value);
            out += ')';
        }
        void operator()(const Identifier& i) const {
            out += "Identifier(";
            append_byte_list(out, i.value);
            out += ')';
        }
        void operator()(const U64& u) const {
            fmt::format_to(std::back_inserter(out), "U64({})", u.value);
        }
        void operator()(const I64& i) const {
            fmt::format_to(std::back_inserter(out), "I64({})", i.value);
        }
        void operator()(const U256& u) const {
            // The number is printed here, unlike in `to_string`.
            out += "U256(";
            out += u.value.to_string();
            out += ')';
        }
        void operator()(const Complex& c) const {
            out += "Complex(";
            out += c.ty.debug();
            out += ", ";
            out += expr_debug(*c.expr);
            out += ')';
        }
        void operator()(const Superglobal& s) const {
            out += "Superglobal(";
            out += s.value.debug();
            out += ')';
        }
    };
    std::string out;
    std::visit(Visitor{out}, value);
    return out;
}

// Names, type and path are written in a fixed order; with no names the list is an empty pair of
// brackets.
std::string ConstantCollection::debug() const {
    std::string out = "ConstantCollection { names: [";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        velk::support::append_debug_str(out, names[i]);
    }
    out += "], ty: ";
    out += ty.debug();
    out += ", path: ";
    velk::support::append_debug_str(out, path);
    out += " }";
    return out;
}

// Streams the display form, so a U256 appears without its value.
std::ostream& operator<<(std::ostream& os, const Constant& constant) {
    return os << constant.to_string();
}

} // namespace ulvo
