/*
 * Turns zorn wire bytes into display text, and hashes zorn values. dezornize_field goes by a
 * declared type: it parses the type text, settles null, then picks a reader, and for arrays and
 * maps calls itself on each element. try_dezornize has no type to go by and takes the first
 * reading that fits; class fields and the trace log use it too. A failed reading becomes part of
 * the text instead of an error, so callers always get a string. The untyped path shares a nesting
 * count per thread, which bounds its recursion.
 */
#include "ulvo/execute/typed_decode.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/digest.h"
#include "support/hex.h"
#include "support/log/log.h"
#include "support/unicode.h"
#include "ulvo/execute/exception.h"
#include "ulvo/types/type.h"
#include "zorn/codec.h"
#include "zorn/document.h"
#include "zorn/wire.h"

namespace ulvo::execute {

namespace {

const std::shared_ptr<spdlog::logger>& util_log() {
    static const auto log = velk::log::logger("ulvo_util::util");
    return log;
}

// Empty bytes get a visible "[]", valid UTF-8 is shown as text and the rest as hex: 68 69 gives
// "hi", ff gives "0xff".
std::string bytes_text(const zorn::Bytes& b) {
    if (b.empty()) {
        return "[]";
    }
    if (velk::support::is_valid_utf8(
            std::string_view(reinterpret_cast<const char*>(b.data()), b.size()))) {
        return std::string(b.begin(), b.end());
    }
    return "0x" + velk::support::to_hex(b);
}

// How deep values nest while they are shown; past the limit an element shows as invalid wire,
// so that deeply nested input cannot exhaust the stack.
constexpr int kMaxNesting = 128;
// One count per thread, so values shown at the same time on several threads don't use up each
// other's depth.
thread_local int nesting = 0;

// Counts one level for as long as it lives. The destructor gives the level back on every return
// path and on exceptions; a copy would give back a level it never took, hence the deleted copies.
struct Nested {
    Nested() { ++nesting; }
    ~Nested() { --nesting; }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;
    // The current level is already counted, so level 128 is still shown and 129 is cut.
    bool too_deep() const { return nesting > kMaxNesting; }
};

std::string invalid_wire(zorn::ByteView bytes) {
    return "[--invalid wire-- 0x" + velk::support::to_hex(bytes) + "]";
}

std::string document_entries(const zorn::Document& d) {
    std::string out;
    for (const auto& [name, value] : d.entries()) {
        if (!out.empty()) {
            out += ' ';
        }
        out += name + ":" + try_dezornize(value);
    }
    return out;
}

} // namespace

// The first reading that succeeds wins, so the order of the steps below is part of the output.
// Moving one changes how ambiguous bytes are shown.
std::string try_dezornize(zorn::ByteView bytes) {
    // The guard spares the hex conversion when trace is off; arguments of a log call are built
    // before the call.
    if (util_log()->should_log(spdlog::level::trace)) {
        util_log()->trace("Trying to dezornize: 0x{}", velk::support::to_hex(bytes));
    }
    // Null is settled before the level is counted, so it shows as <Null> even where other values
    // are cut.
    if (bytes.size() == 1 && bytes[0] == 0x00) {
        return "<Null>";
    }
    const Nested level;
    if (level.too_deep()) {
        return invalid_wire(bytes);
    }
    // A word of data is its bytes, read directly.
    if (bytes.size() > 1 && bytes[0] == 0x06) {
        return bytes_text(zorn::Bytes(bytes.begin() + 1, bytes.end()));
    }
    // This also takes lists of small numbers: 104 and 105 show as "hi", while 104 and 300 fail
    // here and reach the list reading.
    if (auto b = zorn::dezornize<zorn::Bytes>(bytes)) {
        return bytes_text(*b);
    }
    // Unsigned comes first, so the signed reading is left with the negatives, and U256 with what
    // is wider than 64 bits. Small numbers therefore show in decimal, wide ones as 64 hex digits.
    if (auto u = zorn::dezornize<std::uint64_t>(bytes)) {
        return std::to_string(*u);
    }
    if (auto i = zorn::dezornize<std::int64_t>(bytes)) {
        return std::to_string(*i);
    }
    if (auto u = zorn::dezornize<zorn::U256>(bytes)) {
        return velk::support::to_hex(u->to_be_bytes());
    }
    // Documents and maps have to come before lists, since a list of two strings also reads as one
    // pair and is shown as map[k:v].
    if (auto d = zorn::dezornize<zorn::Document>(bytes)) {
        return "map[" + document_entries(*d) + "]";
    }
    if (auto m = zorn::dezornize<std::map<std::string, zorn::Wire>>(bytes)) {
        std::string out;
        for (const auto& [k, v] : *m) {
            out += (out.empty() ? "" : " ") + k + ":" + try_dezornize(v.bytes);
        }
        return "map[" + out + "]";
    }
    // Elements are kept as raw wire and shown one by one, so a bad element spoils only its own
    // place in the list.
    if (auto l = zorn::dezornize<std::vector<zorn::Wire>>(bytes)) {
        std::string out;
        for (const zorn::Wire& w : *l) {
            out += (out.empty() ? "" : " ") + try_dezornize(w.bytes);
        }
        return "[" + out + "]";
    }
    if (auto b = zorn::dezornize<bool>(bytes)) {
        return *b ? "true" : "false";
    }
    if (auto e = UtilException::dezornize(bytes)) {
        return e->display();
    }
    return invalid_wire(bytes);
}

namespace {

// "[1, 2, 3]"
std::string byte_list(zorn::ByteView bytes) {
    std::string out = "[";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        out += (i ? ", " : "") + std::to_string(bytes[i]);
    }
    return out + "]";
}

std::string unreadable(const Type& type, zorn::ByteView bytes) {
    return fmt::format("can't decode returned {} wire: {}", type.to_string(), byte_list(bytes));
}

// Gives an empty string for zero, which its caller shows as a bare "0x".
std::string hex_no_leading_zeros(const zorn::U256& v) {
    std::string hex = velk::support::to_hex(v.to_be_bytes());
    const std::size_t first = hex.find_first_not_of('0');
    return first == std::string::npos ? std::string() : hex.substr(first);
}

std::string name_text(const velk::ast::ScopedIdent& id) {
    return id.scope.value ? *id.scope.value + "::" + id.name : id.name;
}

// The text for a null of a known type, mostly that type's zero or empty value. Ptr and Event have
// a text only here: for other bytes dezornize_field reports that it can't establish the type.
std::string null_text(const Type& type) {
    switch (type.kind()) {
    case Type::Kind::Ptr:
        return "0x00";
    case Type::Kind::Bool:
        return "false";
    case Type::Kind::String:
    case Type::Kind::Fstring:
        return "";
    case Type::Kind::U64:
    case Type::Kind::I64:
    case Type::Kind::U256:
        return "0";
    case Type::Kind::Map:
        return "map[]";
    case Type::Kind::Array:
        // A fixed size is shown and an open one left out: [4]{} against []{}.
        return "[" + (type.array_size() ? std::to_string(*type.array_size()) : std::string()) +
               "]{}";
    case Type::Kind::Class:
    case Type::Kind::Event:
        return name_text(type.ident()) + "{}";
    default:
        return "<Null>";
    }
}

// "map[name:value]" per field, in name order, joined by blanks.
std::string document_fields(const zorn::Document& d) {
    std::string out;
    for (const auto& [name, value] : d.entries()) {
        out += fmt::format("{}map[{}:{}]", out.empty() ? "" : " ", name, try_dezornize(value));
    }
    return out;
}

std::string u256_key(const zorn::U256& k) {
    return velk::support::to_hex(k.to_be_bytes());
}
// The overload is picked by the key type of map_entries. A further key type needs an overload here
// and a case in map_text.
std::string key_text(const std::string& k) {
    return k;
}
std::string key_text(std::uint64_t k) {
    return std::to_string(k);
}
std::string key_text(std::int64_t k) {
    return std::to_string(k);
}
// Keys keep all 64 digits and have no 0x, unlike u256 values shown by their type.
std::string key_text(const zorn::U256& k) {
    return u256_key(k);
}

// Returns nullopt when the bytes are no map with keys of type K. An empty map gives an empty
// string instead, so the caller must test the optional and not the text.
template <class K> std::optional<std::string> map_entries(const Type& type, zorn::ByteView bytes) {
    const std::string value_type = type.value_type().to_string();
    if (auto m = zorn::dezornize<std::map<K, zorn::Wire>>(bytes)) {
        std::string out;
        // std::map orders by the decoded key, so the numbers 2 and 10 come out in that order.
        for (const auto& [k, v] : *m) {
            out += fmt::format("{}{}:{}", out.empty() ? "" : " ", key_text(k),
                               dezornize_field(value_type, v.bytes));
        }
        return out;
    }
    if (auto m = zorn::dezornize<std::map<K, zorn::Document>>(bytes)) {
        std::string out;
        for (const auto& [k, d] : *m) {
            out += fmt::format("{}{}:{}", out.empty() ? "" : " ", key_text(k), document_fields(d));
        }
        return out;
    }
    return std::nullopt;
}

// An unsupported key type returns its message bare, whereas a failed reading puts the message
// between the brackets: map[can't dezornize map[string]u64].
std::string map_text(const Type& type, zorn::ByteView bytes) {
    const Type& key = type.index_type();
    std::optional<std::string> entries;
    switch (key.kind()) {
    case Type::Kind::String:
    case Type::Kind::Fstring:
        entries = map_entries<std::string>(type, bytes);
        break;
    case Type::Kind::U64:
        entries = map_entries<std::uint64_t>(type, bytes);
        break;
    case Type::Kind::I64:
        entries = map_entries<std::int64_t>(type, bytes);
        break;
    case Type::Kind::U256:
        entries = map_entries<zorn::U256>(type, bytes);
        break;
    default:
        return fmt::format("can't dezornize map with unsupported index type map[{}]{}",
                           key.to_string(), type.value_type().to_string());
    }
    if (!entries) {
        entries = fmt::format("can't dezornize map[{}]{}", key.to_string(),
                              type.value_type().to_string());
    }
    return "map[" + *entries + "]";
}

// The declared class gives only a name here, no field types, so the shape is found by trying: one
// document, a list of them, a map of them, then a map of any values shown untyped. If nothing
// fits, the name and the bytes are shown, as in Entry([2]).
std::string class_text(const Type& type, zorn::ByteView bytes) {
    if (auto d = zorn::dezornize<zorn::Document>(bytes)) {
        return document_fields(*d);
    }
    if (auto l = zorn::dezornize<std::vector<zorn::Document>>(bytes)) {
        std::string out;
        for (const zorn::Document& d : *l) {
            out += fmt::format("{}[{}]", out.empty() ? "" : " ", document_fields(d));
        }
        return out;
    }
    if (auto m = zorn::dezornize<std::map<std::string, zorn::Document>>(bytes)) {
        std::string out;
        for (const auto& [k, d] : *m) {
            out += fmt::format("{}[{}:{}]", out.empty() ? "" : " ", k, document_fields(d));
        }
        return out;
    }
    if (auto m = zorn::dezornize<std::map<std::string, zorn::Wire>>(bytes)) {
        std::string out;
        for (const auto& [k, v] : *m) {
            out += fmt::format("{}[{}:{}]", out.empty() ? "" : " ", k, try_dezornize(v.bytes));
        }
        return out;
    }
    return name_text(type.ident()) + "(" + byte_list(bytes) + ")";
}

// show runs only on a value that was read, and its result must convert to std::string; the bool
// case returns a plain character pointer.
template <class T, class Show>
std::string scalar_text(const Type& type, zorn::ByteView bytes, Show&& show) {
    auto v = zorn::dezornize<T>(bytes);
    return v ? show(*v) : unreadable(type, bytes);
}

} // namespace

std::string dezornize_field(std::string_view type_text, zorn::ByteView bytes) {
    // The guard matters more here than in try_dezornize, since the message decodes the whole value
    // a second time, and does so again for each nested element.
    if (util_log()->should_log(spdlog::level::trace)) {
        util_log()->trace("Dezornizing type {}, value {}, try_dezornize {}", type_text,
                          velk::support::to_hex(bytes), try_dezornize(bytes));
    }
    auto parsed = Type::try_from(type_text);
    const bool null = bytes.size() == 1 && bytes[0] == 0x00;
    if (!parsed) {
        // Without a usable type, null is still recognised; other bytes are listed in decimal, so
        // 0305 gives [3, 5].
        return null ? "<Null>" : "can't decode returned wire: " + byte_list(bytes);
    }
    const Type& type = *parsed;
    // Must come before the switch, so that the readers below never see a null and each type shows
    // its own default.
    if (null) {
        return null_text(type);
    }
    switch (type.kind()) {
    case Type::Kind::Bool:
        return scalar_text<bool>(type, bytes, [](bool b) { return b ? "true" : "false"; });
    case Type::Kind::Bytes:
    case Type::Kind::Identifier:
        return scalar_text<zorn::Bytes>(
            type, bytes, [](const zorn::Bytes& b) { return "0x" + velk::support::to_hex(b); });
    case Type::Kind::String:
        return scalar_text<std::string>(type, bytes, [](std::string s) { return s; });
    case Type::Kind::U64:
        return scalar_text<std::uint64_t>(type, bytes,
                                          [](std::uint64_t v) { return std::to_string(v); });
    case Type::Kind::I64:
        return scalar_text<std::int64_t>(type, bytes,
                                         [](std::int64_t v) { return std::to_string(v); });
    case Type::Kind::U256:
        return scalar_text<zorn::U256>(
            type, bytes, [](const zorn::U256& v) { return "0x" + hex_no_leading_zeros(v); });
    case Type::Kind::Map:
        return map_text(type, bytes);
    case Type::Kind::Array: {
        // Only the list itself is split here. Each element is decoded by its own call, so a bad
        // one shows its message among the good ones.
        auto list = zorn::dezornize<std::vector<zorn::Wire>>(bytes);
        if (!list) {
            return unreadable(type, bytes);
        }
        const std::string element = type.element_type().to_string();
        std::string out;
        for (const zorn::Wire& w : *list) {
            // Each call takes one layer off the type, so the depth of this recursion follows the
            // type text and not the wire.
            out += (out.empty() ? "" : " ") + dezornize_field(element, w.bytes);
        }
        return "[" + out + "]";
    }
    case Type::Kind::Class:
        return class_text(type, bytes);
    default:
        return fmt::format("can't establish returned type {}, returned wire: {}", type_text,
                           byte_list(bytes));
    }
}

// Hashes the bytes as given, without zornizing them; the 32-byte digest shows as 0x and 64 digits.
std::string hash_bytes(zorn::ByteView bytes) {
    const std::string hex = velk::support::to_hex(velk::support::blake2b_256(bytes));
    util_log()->debug("zorn hash 0x{}", hex);
    return "0x" + hex;
}

std::string zorn_hash(const HashValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        // Both conditions are needed before from_hex is dereferenced below: each digit is valid
        // and the digits pair up. An odd count such as "abc" is hashed as text.
        const bool hex =
            text->size() % 2 == 0 && std::all_of(text->begin(), text->end(), [](unsigned char c) {
                return velk::support::hex_digit_value(c) >= 0;
            });
        if (hex) {
            return hash_bytes(zorn::zornize(*velk::support::from_hex(*text)));
        }
        return hash_bytes(zorn::zornize(*text));
    }
    if (const auto* u = std::get_if<std::uint64_t>(&value)) {
        return hash_bytes(zorn::zornize(*u));
    }
    // std::get throws for another alternative, so a type added to HashValue needs a branch above
    // this line.
    return hash_bytes(zorn::zornize(std::get<std::int64_t>(value)));
}

} // namespace ulvo::execute
