/*
 * Answers what a reserved call is named, takes and returns, mostly from one constant table. A name
 * is resolved to its enum value by scanning, and the other queries then index the table by that
 * value. Results are chosen in a separate switch, since one of them depends on the version.
 */
#include "ulvo/codegen/entities/reserved_names.h"

namespace ulvo::codegen::reserved {

namespace {

// Rows must stand in the order of the enum, because row() uses the enum value as index. A last
// number equal to the count means that no parameter is optional.
constexpr Row kRows[] = {
    {ReservedFunction::Fuel, "fuel", {}, 0, 0},
    {ReservedFunction::Typeof, "typeof", {P::Any}, 1, 1},
    {ReservedFunction::Merge, "merge", {P::AnyArray, P::AnyArray}, 2, 2},
    {ReservedFunction::Zornize, "zornize", {P::Any}, 1, 1},
    {ReservedFunction::Range, "range", {P::U64, P::U64}, 2, 1},
    {ReservedFunction::Append, "append", {P::AnyArray, P::Any}, 2, 2},
    {ReservedFunction::Popend, "popend", {P::AnyArray}, 1, 1},
    {ReservedFunction::Remove, "remove", {P::AnyMap, P::Any}, 2, 2},
    {ReservedFunction::Sweep, "sweep", {P::AnyMap}, 1, 1},
};

// Null stands for an open type, also as the element, key or value of a container.
Type param_type(P p) {
    switch (p) {
    case P::U64:
        return Type::U64();
    case P::AnyArray:
        return Type::Array(std::nullopt, Type::Null());
    case P::AnyMap:
        return Type::Map(Type::Null(), Type::Null());
    default:
        return Type::Null();
    }
}

} // namespace

const Row& row(ReservedFunction f) {
    return kRows[static_cast<std::size_t>(f)];
}

std::optional<ReservedFunction> from_string(std::string_view name) {
    for (const auto& r : kRows) {
        if (r.name == name) {
            return r.f;
        }
    }
    return std::nullopt;
}

std::string_view to_string(ReservedFunction f) {
    return row(f).name;
}

// Bounded by the row's count, not by the array: fuel has two array entries but a count of 0, so
// its list is empty.
std::vector<Type> args(ReservedFunction f) {
    std::vector<Type> out;
    for (std::size_t i = 0; i < row(f).count; ++i) {
        out.push_back(param_type(row(f).params[i]));
    }
    return out;
}

// For range, optional_from is 1 and count is 2, giving position 1; for merge both are 2, giving
// none.
std::vector<std::size_t> optional_args(ReservedFunction f) {
    std::vector<std::size_t> out;
    for (std::size_t i = row(f).optional_from; i < row(f).count; ++i) {
        out.push_back(i);
    }
    return out;
}

std::vector<Type> return_types(ReservedFunction f, Version version) {
    switch (f) {
    case ReservedFunction::Fuel:
        return {version == Version::V0_4_0 ? Type::U64() : Type::U256()};
    case ReservedFunction::Typeof:
        return {Type::String()};
    case ReservedFunction::Merge:
        return {Type::Array(std::nullopt, Type::Null())};
    case ReservedFunction::Zornize:
        return {Type::Bytes()};
    case ReservedFunction::Range:
        return {Type::Array(std::nullopt, Type::U64())};
    // The element type depends on the array passed, which is not known here, so Null leaves it
    // open.
    case ReservedFunction::Popend:
        return {Type::Null()};
    // Append, Remove and Sweep end here: they return nothing.
    default:
        return {};
    }
}

} // namespace ulvo::codegen::reserved
