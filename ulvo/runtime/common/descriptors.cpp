/*
 * Turns the numbers of descriptor kinds, primitives and access levels into text. Kind and
 * primitive numbers index fixed name tables, and one outside the range is fatal; an unknown access
 * level still gets a text holding its number.
 */
#include "ulvo/runtime/common/descriptors.h"

#include "support/fatal.h"

namespace ulvo::runtime::descriptors {

namespace {

constexpr std::string_view kind_names[] = {"primitive", "array", "varray", "mapping",
                                           "class",     "event", "extern", "asset"};
constexpr std::string_view primitive_names[] = {"cargs",  "ptr",        "null", "bool", "bytes",
                                                "string", "identifier", "u64",  "i64",  "u256"};

// With builtin at 4, class and event move up by one, so 5 is class here but event in kind_names.
constexpr std::string_view older_kind_names[] = {"primitive", "array", "varray", "mapping",
                                                 "builtin",   "class", "event"};
constexpr std::string_view older_primitive_names[] = {"cargs",  "ptr",     "null", "bool", "bytes",
                                                      "string", "address", "u64",  "i64",  "u256"};

} // namespace

std::string_view older_kind_name(int64_t kind) {
    if (kind < 0 || kind >= static_cast<int64_t>(std::size(older_kind_names))) {
        velk::support::fatal("unknown DatatypeKind variant");
    }
    return older_kind_names[kind];
}

std::string_view older_primitive_name(int64_t primitive) {
    if (primitive < -2 || primitive > 7) {
        velk::support::fatal("unknown PrimitiveDatatype variant");
    }
    return older_primitive_names[primitive + 2];
}

std::string_view kind_name(int64_t kind, int64_t count) {
    // The caller's count can be smaller than the table: with a count of 6, kind 6 is refused
    // although extern stands there.
    if (kind < 0 || kind >= count || kind >= static_cast<int64_t>(std::size(kind_names))) {
        velk::support::fatal("unknown DatatypeKind variant");
    }
    return kind_names[kind];
}

std::string_view primitive_name(int64_t primitive) {
    if (primitive < -2 || primitive > 7) {
        velk::support::fatal("unknown PrimitiveDatatype variant");
    }
    // Codes start at -2, so the names must keep code order: -2 reads index 0, cargs, and 7 reads
    // index 9, u256.
    return primitive_names[primitive + 2];
}

std::string access_level_string(int64_t level) {
    switch (level) {
    case 0:
        return "write";
    case 1:
        return "read";
    case 2:
        return "none";
    default:
        return "invalid access level " + std::to_string(level);
    }
}

} // namespace ulvo::runtime::descriptors
