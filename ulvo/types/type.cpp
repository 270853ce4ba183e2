/*
 * Builds, parses, prints, compares and hashes ulvo types. A simple type lives entirely in its tag
 * and resource byte, while maps, arrays, call arguments and named types point to a
 * reference-counted node that copies share. The factories fill a new node and hand it to the
 * private constructor, which stores its hash, so the node has to be complete by then. Text parsing
 * recurses through the bracketed pieces and ends in the same factories; the writers walk the nodes
 * back into text. Accessors check the kind before they touch the node.
 */
#include "ulvo/types/type.h"

#include <array>
#include <charconv>
#include <ostream>

#include <fmt/format.h>

#include "parser/ast/forms.h"
#include "support/fatal.h"
#include "support/unicode.h"

namespace ulvo {

namespace detail {

// Inline copying and releasing need just the count and the hash of the header, so these members
// can stay out of type.h. A node pointer held by a Type has to point to a full TypeNode, since
// node() and destroy() cast down without a check.
struct TypeNode : TypeNodeHeader {
    // Map: value type then index type; Array: the element; CallArgs: the slots.
    std::vector<Type> types;
    // No value means an array written without a size, which is not the same as size 0: "[]bool"
    // and "[0]bool" are two different types.
    std::optional<std::uint64_t> size;
    ScopedIdent ident;
};

// The header has no virtual destructor, so the cast back to TypeNode is what makes delete destroy
// the members. Those release the nested types in turn, so freeing one node can recurse down the
// whole nesting.
void destroy(const TypeNodeHeader* node) noexcept {
    delete static_cast<const TypeNode*>(node);
}

} // namespace detail

namespace {

using detail::TypeNode;

// The text form of a scoped name: the name, or scope, "::" and name.
void append_ident(std::string& out, const ScopedIdent& ident) {
    if (ident.scope.value) {
        out += *ident.scope.value;
        out += "::";
    }
    out += ident.name;
}

std::size_t hash_text(std::string_view text) {
    // std::hash promises equal results only within one run of the program, so type hashes must not
    // be stored or exchanged.
    return std::hash<std::string_view>{}(text);
}

std::size_t simple_hash(Type::Kind kind, std::uint8_t resource) {
    std::size_t h = hash_mix(0, static_cast<std::size_t>(kind));
    // In the other kinds the resource stays 0 and would tell nothing apart.
    if (kind == Type::Kind::Identifier) {
        h = hash_mix(h, resource);
    }
    return h;
}

// Mixes in the members that operator== compares, so equal types get equal hashes. A nested
// compound type contributes the hash already stored in its node, so the work depends on the direct
// children and not on the whole tree.
std::size_t node_hash(Type::Kind kind, const TypeNode& node) {
    std::size_t h = hash_mix(0, static_cast<std::size_t>(kind));
    switch (kind) {
    case Type::Kind::Map:
        h = hash_mix(h, node.types[0].hash());
        h = hash_mix(h, node.types[1].hash());
        break;
    case Type::Kind::Array:
        // The flag keeps a missing size apart from size 0: "[]bool" mixes in 0 and 0, "[0]bool"
        // mixes in 1 and 0.
        h = hash_mix(h, node.size ? 1 : 0);
        h = hash_mix(h, node.size.value_or(0));
        h = hash_mix(h, node.types[0].hash());
        break;
    case Type::Kind::CallArgs:
        h = hash_mix(h, node.types.size());
        for (const auto& t : node.types) {
            h = hash_mix(h, t.hash());
        }
        break;
    // Class, event and interface land here. The kind was mixed in first, so the same name under
    // two of these kinds starts from a different seed.
    default:
        h = hash_mix(h, hash_text(node.ident.name));
        h = hash_mix(h, node.ident.scope.value ? 1 : 0);
        if (node.ident.scope.value) {
            h = hash_mix(h, hash_text(*node.ident.scope.value));
        }
        break;
    }
    return h;
}

constexpr std::string_view kind_name(Type::Kind kind) {
    // Indexed by the ordinal of Kind, so the order has to follow the enum: Kind::U256 is 8 and
    // picks "U256". A kind inserted in the middle of the enum needs its name at the same place
    // here, or the later kinds print wrong names.
    constexpr std::array<std::string_view, 18> names{
        "Ptr", "Null",  "Bool",     "Bytes",      "String",      "Fstring",
        "U64", "I64",   "U256",     "Identifier", "Environment", "Invocation",
        "Map", "Array", "CallArgs", "Class",      "Event",       "Interface",
    };
    return names[static_cast<std::size_t>(kind)];
}

// Does not return, so the accessors can read the node straight after their kind check.
[[noreturn]] void wrong_kind(std::string_view what, Type::Kind kind) {
    velk::support::fatal(fmt::format("{} asked of a {} type", what, kind_name(kind)));
}

// Type names of the type text, compared after lower-casing.
struct NamedType {
    std::string_view name;
    Type (*make)();
};
// The identifier entries need a lambda because a default argument is not part of a function's
// type, so &Type::Identifier does not fit a pointer without parameters. The names have to be lower
// case, or equals_lowercase can't match them.
const std::array<NamedType, 10> text_names{{
    {"ptr", &Type::Ptr},
    {"null", &Type::Null},
    {"bool", &Type::Bool},
    {"bytes", &Type::Bytes},
    {"string", &Type::String},
    {"u64", &Type::U64},
    {"i64", &Type::I64},
    {"u256", &Type::U256},
    {"address", [] { return Type::Identifier(); }},
    {"identifier", [] { return Type::Identifier(); }},
}};

// Only `text` is lower-cased, and only its ASCII letters: "U256" matches "u256", while other bytes
// are compared as they are.
bool equals_lowercase(std::string_view text, std::string_view lower_name) {
    if (text.size() != lower_name.size()) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != lower_name[i]) {
            return false;
        }
    }
    return true;
}

// "[" group "]" rest: the group ends at the first "]", the rest at the first line feed.
struct Bracketed {
    // Both views point into the text given to match_bracketed, which has to outlive them.
    std::string_view group;
    std::string_view rest;
};
// The opening is matched exactly, letter case included. From "map[string]u64" and the opening
// "map[" the group is "string" and the rest "u64".
std::optional<Bracketed> match_bracketed(std::string_view text, std::string_view opening) {
    if (!text.starts_with(opening)) {
        return std::nullopt;
    }
    text.remove_prefix(opening.size());
    auto close = text.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // Without a line feed, find gives npos and substr keeps the whole rest.
    auto rest = text.substr(close + 1);
    return Bracketed{text.substr(0, close), rest.substr(0, rest.find('\n'))};
}

// An optional "+" and decimal digits, below 2^64.
std::optional<std::uint64_t> parse_size(std::string_view text) {
    // from_chars takes no plus sign, so one is removed here; a second, as in "++3", makes the
    // parse fail.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow sets ec, and a trailing character leaves `end` short of the text: "3x" stops after
    // the 3 and is refused.
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::string_view debug_name(ResourceKind kind) {
    return kind == ResourceKind::Logic ? "Logic" : "Actor";
}

// Takes over the one reference a new node starts with, so nothing is retained here. The node must
// be filled before the call, because later reads use the hash computed now.
Type::Type(Kind kind, detail::TypeNode* node) noexcept : kind_(kind), node_(node) {
    node->hash = node_hash(kind, *node);
}

// Needs a non-null node_. The kinds from Map to Interface are built with a node, and a moved-from
// type becomes Null, so checking the kind first is enough.
const TypeNode& Type::node() const {
    return *static_cast<const TypeNode*>(node_);
}

Type Type::Identifier(std::optional<ResourceKind> kind) {
    Type t(Kind::Identifier);
    // Shifted by one so that 0 can mean "not known": Logic is stored as 1 and Actor as 2.
    t.resource_ = kind ? static_cast<std::uint8_t>(static_cast<std::uint8_t>(*kind) + 1) : 0;
    return t;
}

Type Type::Map(Type value_type, Type index_type) {
    auto* node = new TypeNode;
    node->types.reserve(2);
    // The value type goes first and the index type second, the reverse of their order in the text.
    // value_type, index_type and class_deps rely on these positions.
    node->types.push_back(std::move(value_type));
    node->types.push_back(std::move(index_type));
    return Type(Kind::Map, node);
}

Type Type::Array(std::optional<std::uint64_t> size, Type element) {
    auto* node = new TypeNode;
    node->size = size;
    node->types.push_back(std::move(element));
    return Type(Kind::Array, node);
}

Type Type::CallArgs(std::vector<Type> slots) {
    // Even an empty slot list gets a node, so add_cargs_type and slot_type can use it without a
    // null check.
    auto* node = new TypeNode;
    node->types = std::move(slots);
    return Type(Kind::CallArgs, node);
}

Type Type::Class(ScopedIdent ident) {
    auto* node = new TypeNode;
    node->ident = std::move(ident);
    return Type(Kind::Class, node);
}

Type Type::Event(ScopedIdent ident) {
    auto* node = new TypeNode;
    node->ident = std::move(ident);
    return Type(Kind::Event, node);
}

Type Type::Interface(ScopedIdent ident) {
    auto* node = new TypeNode;
    node->ident = std::move(ident);
    return Type(Kind::Interface, node);
}

namespace {

UlvoError too_deep() {
    return UlvoError::InvalidType(
        fmt::format("nesting too deep: more than {} levels", max_type_depth));
}

// Reads a type text whose blanks are already removed; `original` is the same piece as given,
// which only a class name keeps. `depth` counts the maps and arrays around this piece.
tl::expected<Type, UlvoError> read_type_text(std::string_view compact, std::string_view original,
                                             std::size_t depth) {
    // Simple names are tried first, then the bracketed forms; whatever matches neither is taken as
    // a class name.
    for (const auto& named : text_names) {
        if (equals_lowercase(compact, named.name)) {
            return named.make();
        }
    }
    if (auto map = match_bracketed(compact, "map[")) {
        // Depth starts at 0, so 1000 nested maps or arrays pass, and one more, met at depth 1000,
        // is refused before any further recursion.
        if (depth == max_type_depth) {
            return tl::unexpected(too_deep());
        }
        // The rest is the value type and the group the index type. Each piece is passed as its own
        // original, so a class name inside a map or array carries no spaces.
        auto value = read_type_text(map->rest, map->rest, depth + 1);
        if (!value) {
            return value;
        }
        auto index = read_type_text(map->group, map->group, depth + 1);
        if (!index) {
            return index;
        }
        return Type::Map(std::move(*value), std::move(*index));
    }
    if (auto array = match_bracketed(compact, "[")) {
        if (depth == max_type_depth) {
            return tl::unexpected(too_deep());
        }
        std::optional<std::uint64_t> size;
        // An empty group, as in "[]bool", leaves the size unset; any other group has to parse as a
        // number.
        if (!array->group.empty()) {
            size = parse_size(array->group);
            if (!size) {
                return tl::unexpected(
                    UlvoError::InvalidType(fmt::format("invalid array size {}", array->group)));
            }
        }
        auto element = read_type_text(array->rest, array->rest, depth + 1);
        if (!element) {
            return element;
        }
        return Type::Array(size, std::move(*element));
    }
    return Type::Class(ScopedIdent::from(original));
}

} // namespace

tl::expected<Type, UlvoError> Type::try_from(std::string_view text) {
    // Only the space character counts as a blank.
    if (text.find(' ') == std::string_view::npos) {
        // With no space in the text, the compact and original forms are the same and no copy is
        // needed.
        return read_type_text(text, text, 0);
    }
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != ' ') {
            compact += c;
        }
    }
    // `compact` has to live until the call returns, since the recursion works on views into it.
    return read_type_text(compact, text, 0);
}

// Counterpart of code(), so the two tables have to change together. The numbers 8 to 253 have no
// type and give InvalidType.
tl::expected<Type, UlvoError> Type::try_from_code(std::uint8_t code) {
    switch (code) {
    case 0:
        return Type(Kind::Null);
    case 1:
        return Type(Kind::Bool);
    case 2:
        return Type(Kind::Bytes);
    case 3:
        return Type(Kind::String);
    case 4:
        return Type::Identifier();
    case 5:
        return Type(Kind::U64);
    case 6:
        return Type(Kind::I64);
    case 7:
        return Type(Kind::U256);
    case 254:
        return Type(Kind::Ptr);
    // The code carries no slots, so call arguments come back empty whatever they held before.
    case 255:
        return Type::CallArgs();
    default:
        return tl::unexpected(
            UlvoError::InvalidType(fmt::format("{} is not a primitive type number", code)));
    }
}

tl::expected<std::uint8_t, UlvoError> Type::code() const {
    switch (kind_) {
    case Kind::Ptr:
        return 254;
    case Kind::Null:
        return 0;
    case Kind::Bool:
        return 1;
    case Kind::Bytes:
        return 2;
    // Both text kinds share one code, so an Fstring sent through code() and try_from_code comes
    // back as String.
    case Kind::String:
    case Kind::Fstring:
        return 3;
    case Kind::Identifier:
        return 4;
    case Kind::U64:
        return 5;
    case Kind::I64:
        return 6;
    case Kind::U256:
        return 7;
    case Kind::CallArgs:
        return 255;
    // Besides maps, arrays and the named types, Environment and Invocation end up here.
    default:
        return tl::unexpected(
            UlvoError::InvalidType(fmt::format("{} is not a primitive type", to_string())));
    }
}

std::optional<ResourceKind> Type::resource_kind() const {
    if (kind_ != Kind::Identifier) {
        wrong_kind("resource kind", kind_);
    }
    if (resource_ == 0) {
        return std::nullopt;
    }
    // Undoes the shift made in Identifier(): a stored 2 becomes 1, which is Actor.
    return static_cast<ResourceKind>(resource_ - 1);
}

// The reference points into the shared node, so it is valid only while some type still holds that
// node.
const Type& Type::value_type() const {
    if (kind_ != Kind::Map) {
        wrong_kind("value type", kind_);
    }
    return node().types[0];
}

const Type& Type::index_type() const {
    if (kind_ != Kind::Map) {
        wrong_kind("index type", kind_);
    }
    return node().types[1];
}

std::optional<std::uint64_t> Type::array_size() const {
    if (kind_ != Kind::Array) {
        wrong_kind("array size", kind_);
    }
    return node().size;
}

const Type& Type::element_type() const {
    if (kind_ != Kind::Array) {
        wrong_kind("element type", kind_);
    }
    return node().types[0];
}

// The span views the node's vector. A later add_cargs_type on this type may reallocate or drop
// that vector, so take the span again afterwards.
std::span<const Type> Type::slots() const {
    if (kind_ != Kind::CallArgs) {
        wrong_kind("slots", kind_);
    }
    return node().types;
}

const ScopedIdent& Type::ident() const {
    if (kind_ != Kind::Class && kind_ != Kind::Event && kind_ != Kind::Interface) {
        wrong_kind("name", kind_);
    }
    return node().ident;
}

void Type::append_classified(std::string& out, bool classified, std::uint8_t version) const {
    switch (kind_) {
    case Kind::Identifier:
        // Nothing else depends on the version, but it is passed down so that nested identifiers
        // follow it too: version 0 gives "map[address]u64", others "map[identifier]u64".
        out += version == 0 ? "address" : "identifier";
        return;
    case Kind::Map:
        out += "map[";
        index_type().append_classified(out, classified, version);
        out += ']';
        value_type().append_classified(out, classified, version);
        return;
    case Kind::Array:
        out += '[';
        if (auto size = node().size) {
            fmt::format_to(std::back_inserter(out), "{}", *size);
        }
        out += ']';
        element_type().append_classified(out, classified, version);
        return;
    case Kind::CallArgs:
        // Slots are left out, so this text does not tell two sets of call arguments apart;
        // append_velk and append_debug list them.
        out += "callargs()";
        return;
    case Kind::Class:
    case Kind::Event:
    case Kind::Interface:
        if (classified) {
            // A prefix goes in front of the name itself, also inside a map:
            // "map[string]class.pkg::Vault".
            out += kind_ == Kind::Class ? "class." : kind_ == Kind::Event ? "event." : "interface.";
        }
        append_ident(out, node().ident);
        return;
    default: {
        // The simple kinds: their variant name in lower case.
        auto name = kind_name(kind_);
        for (char c : name) {
            out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        return;
    }
    }
}

std::string Type::fmt_classified(bool classified, std::uint8_t version) const {
    std::string out;
    append_classified(out, classified, version);
    return out;
}

std::string Type::to_string() const {
    // Any version but 0 writes "identifier", and 255 selects that form.
    return fmt_classified(false, 255);
}

std::string Type::to_classified_string(std::uint8_t version) const {
    return fmt_classified(true, version);
}

namespace {

// Unlike append_classified, this keeps the capitals of the kind names and lists the slots:
// "Map[String]U64", "CallArgs(U64,Bool)".
void append_velk(std::string& out, const Type& t) {
    switch (t.kind()) {
    case Type::Kind::Map:
        out += "Map[";
        append_velk(out, t.index_type());
        out += ']';
        append_velk(out, t.value_type());
        return;
    case Type::Kind::Array:
        out += '[';
        if (auto size = t.array_size()) {
            fmt::format_to(std::back_inserter(out), "{}", *size);
        }
        out += ']';
        append_velk(out, t.element_type());
        return;
    case Type::Kind::CallArgs: {
        out += "CallArgs(";
        bool first = true;
        for (const auto& slot : t.slots()) {
            if (!first) {
                out += ',';
            }
            first = false;
            append_velk(out, slot);
        }
        out += ')';
        return;
    }
    case Type::Kind::Class:
    case Type::Kind::Event:
    case Type::Kind::Interface:
        append_ident(out, t.ident());
        return;
    default:
        out += kind_name(t.kind());
        return;
    }
}

// Starts with the kind name and adds the payload, such as "Array(Some(3), Bool)" or "Map {
// value_type: U64, index_type: String }". Of the writers here, this one alone shows an
// identifier's resource kind.
void append_debug(std::string& out, const Type& t) {
    out += kind_name(t.kind());
    switch (t.kind()) {
    case Type::Kind::Identifier:
        if (auto kind = t.resource_kind()) {
            fmt::format_to(std::back_inserter(out), "(Some({}))", debug_name(*kind));
        } else {
            out += "(None)";
        }
        return;
    case Type::Kind::Map:
        out += " { value_type: ";
        append_debug(out, t.value_type());
        out += ", index_type: ";
        append_debug(out, t.index_type());
        out += " }";
        return;
    case Type::Kind::Array:
        if (auto size = t.array_size()) {
            fmt::format_to(std::back_inserter(out), "(Some({}), ", *size);
        } else {
            out += "(None, ";
        }
        append_debug(out, t.element_type());
        out += ')';
        return;
    case Type::Kind::CallArgs: {
        out += "([";
        bool first = true;
        for (const auto& slot : t.slots()) {
            if (!first) {
                out += ", ";
            }
            first = false;
            append_debug(out, slot);
        }
        out += "])";
        return;
    }
    case Type::Kind::Class:
    case Type::Kind::Event:
    case Type::Kind::Interface:
        out += '(';
        velk::ast::append_debug(out, t.ident());
        out += ')';
        return;
    default:
        return;
    }
}

} // namespace

std::string Type::to_velk_string() const {
    std::string out;
    append_velk(out, *this);
    return out;
}

std::string Type::debug() const {
    std::string out;
    append_debug(out, *this);
    return out;
}

tl::expected<Type, UlvoError> Type::can_accept(const Type& offered) const {
    // A Null target takes any type, but not the other way round: a U64 target refuses an offered
    // Null. Success returns the offered type, so a caller with a Null target learns the actual
    // one.
    if (kind_ == Kind::Null || *this == offered) {
        return offered;
    }
    return tl::unexpected(UlvoError::TypeMismatch(
        fmt::format("expected type {}, passed {}", to_velk_string(), offered.to_velk_string())));
}

// Gives at most one name. "map[string][3]pkg::Vault" leads through the map's value and the array's
// element to pkg::Vault; index types are not followed, and events and interfaces give an empty
// list.
std::vector<ScopedIdent> Type::class_deps() const {
    const Type* t = this;
    while (t->kind_ == Kind::Map || t->kind_ == Kind::Array) {
        // Both keep the followed type first.
        t = &t->node().types[0];
    }
    if (t->kind_ == Kind::Class) {
        return {t->node().ident};
    }
    return {};
}

// True for the same kinds that code() has a byte for, call arguments included. A kind added to the
// enum counts as primitive unless it is listed here.
bool Type::is_primitive() const {
    switch (kind_) {
    case Kind::Environment:
    case Kind::Invocation:
    case Kind::Map:
    case Kind::Array:
    case Kind::Class:
    case Kind::Event:
    case Kind::Interface:
        return false;
    default:
        return true;
    }
}

void Type::add_cargs_type(const Type& slot) {
    if (kind_ != Kind::CallArgs) {
        return;
    }
    // Taken before the payload changes: `slot` may be this type or one of its own slots, and a
    // copy of this type makes the payload shared, so it is copied rather than made to hold
    // itself.
    Type appended = slot;
    auto* node = static_cast<TypeNode*>(node_);
    // A count of 1 means no other type can see the node, so it may be changed in place. The
    // acquire load pairs with the decrement in release(), so a former sharer's use of the node is
    // over before the change.
    if (node->refs.load(std::memory_order_acquire) != 1) {
        // Shared with other copies: give this one its own payload first.
        auto* own = new TypeNode;
        own->types.reserve(node->types.size() + 1);
        own->types.insert(own->types.end(), node->types.begin(), node->types.end());
        // The slots have to be copied before this, because release() gives up this type's hold on
        // the old node and another holder may then free it.
        release();
        node_ = own;
        node = own;
    }
    node->types.push_back(std::move(appended));
    // The stored hash still describes the old slots, and operator== would take equal types for
    // different ones if it stayed.
    node->hash = node_hash(kind_, *node);
}

Type Type::slot_type(std::uint8_t slot) const {
    if (kind_ != Kind::CallArgs) {
        velk::support::fatal("type has no slots");
    }
    const auto& slots = node().types;
    // Slots count from 0, so with two slots 0 and 1 are valid and 2 is fatal.
    if (slot >= slots.size()) {
        velk::support::fatal(
            fmt::format("slot {} asked of call arguments with {} slots", slot, slots.size()));
    }
    return slots[slot];
}

std::size_t Type::hash() const noexcept {
    return node_ != nullptr ? node_->hash : simple_hash(kind_, resource_);
}

bool Type::operator==(const Type& other) const noexcept {
    if (kind_ != other.kind_ || resource_ != other.resource_) {
        return false;
    }
    // Covers two simple types, where both pointers are null, and copies that share a node, without
    // comparing any contents.
    if (node_ == other.node_) {
        return true;
    }
    // Different hashes prove the types differ. Equal hashes prove nothing, so the contents are
    // still compared below, recursing into nested types.
    if (node_ == nullptr || other.node_ == nullptr || node_->hash != other.node_->hash) {
        return false;
    }
    const auto& a = node();
    const auto& b = other.node();
    return a.size == b.size && a.ident == b.ident && a.types == b.types;
}

std::string Field::debug() const {
    std::string out = "Field { name: ";
    velk::support::append_debug_str(out, name);
    out += ", ty: ";
    out += ty.debug();
    out += " }";
    return out;
}

std::ostream& operator<<(std::ostream& os, const Type& type) {
    return os << type.to_string();
}

} // namespace ulvo
