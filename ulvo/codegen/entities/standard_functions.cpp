/*
 * Describes the builtin functions in two tables: general ones, found by name or dunder alone, and
 * methods found by the object's type and a name. Both are built on first use and then shared
 * unchanged. The method table is unfolded from a compact grid with one column of ids per type.
 * Lookups scan these tables and return copies, and arg_names tries the general table before the
 * methods.
 */
#include "ulvo/codegen/entities/standard_functions.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace ulvo::codegen::standard {

namespace {

// Types the tables name; Null is the object's own type.
Type any_class() {
    // The root identifier is a placeholder: check_allowed_type compares classes by kind alone, so
    // it matches a class of whatever name.
    return Type::Class(ScopedIdent::root());
}
Type any_array() {
    return Type::Array(std::nullopt, Type::Null());
}
Type any_map() {
    return Type::Map(Type::Null(), Type::Null());
}

// Each row ends with its id, which here equals its position, 0 to 10. Rows with an empty name can
// be reached only through their dunder. The empty parameter list of rows such as lt means that
// arg_names yields no names for them.
std::vector<StandardFunction> build_std_functions() {
    const Type S = Type::String(), B = Type::Bytes(), U = Type::U64(), W = Type::U256(),
               I = Type::I64(), ID = Type::Identifier(), INV = Type::Invocation(),
               BOOL = Type::Bool();
    const std::vector<Type> numeric_text{S, B, U, W, I};
    // id, name, dunder, parameters, results, allowed object types
    return {
        {"", "__build__", {}, {S}, {S}, 0},
        {"", "__except__", {}, {S}, {S}, 1},
        {"", "__event__", {}, {Type::Event(ScopedIdent::root())}, {S}, 2},
        {"join", "__join__", {{"other", Type::Null()}}, {Type::Null()}, numeric_text, 3},
        {"lt", "__lt__", {}, {BOOL}, numeric_text, 4},
        {"gt", "__gt__", {}, {BOOL}, numeric_text, 5},
        {"eq", "__eq__", {}, {BOOL}, {S, B, U, W, I, ID, INV}, 6},
        {"Bool", "__bool__", {}, {BOOL}, {BOOL, S, B, U, I, W, ID}, 7},
        {"String", "__str__", {}, {S}, {S, B, U, W, I, ID}, 8},
        {"Identifier", "__id__", {}, {ID}, {S, B, W, ID, INV}, 9},
        {"len", "__len__", {}, {U}, {S, B, any_class(), any_array(), any_map()}, 10},
    };
}

// Per-type method columns: String, Bytes, Identifier, U64, I64, U256.
constexpr std::size_t kTypes = 6;
// The case order must match the order of ids within each kStdlib row; a swap here would give one
// type the methods and ids of another. The default serves column 5.
Type column_type(std::size_t c) {
    switch (c) {
    case 0:
        return Type::String();
    case 1:
        return Type::Bytes();
    case 2:
        return Type::Identifier();
    case 3:
        return Type::U64();
    case 4:
        return Type::I64();
    default:
        return Type::U256();
    }
}

// Parameter and result kinds of the per-type methods; Self is the object's type.
enum class K : std::uint8_t { Nothing, Self, ArrayOfSelf, Bool, String, Bytes, U64, I64, U256 };

// No value means that there is nothing to add: an unused parameter place or a method without a
// result. build_stdlib skips both.
std::optional<Type> kind_type(K k, const Type& self) {
    switch (k) {
    case K::Nothing:
        return std::nullopt;
    case K::Self:
        return self;
    case K::ArrayOfSelf:
        return Type::Array(std::nullopt, self);
    case K::Bool:
        return Type::Bool();
    case K::String:
        return Type::String();
    case K::Bytes:
        return Type::Bytes();
    case K::U64:
        return Type::U64();
    case K::I64:
        return Type::I64();
    case K::U256:
        return Type::U256();
    }
    return std::nullopt;
}

// The default kind lets a row list fewer than two parameters; the places left over count as
// absent.
struct Param {
    std::string_view name;
    K kind = K::Nothing;
};

// One per-type method: its parameters, result, and its id on each type (0: none).
struct StdlibRow {
    std::string_view name;
    std::array<Param, 2> params;
    K result;
    std::array<std::uint8_t, kTypes> ids;
};

// "Set" names its value parameter after the type, so it has a row per type.
constexpr StdlibRow kStdlib[] = {
    {"Get", {{{"idx", K::U64}}}, K::Self, {16, 16, 0, 0, 0, 0}},
    {"Set", {{{"idx", K::U64}, {"char", K::Self}}}, K::Nothing, {17, 0, 0, 0, 0, 0}},
    {"Set", {{{"idx", K::U64}, {"elem", K::Self}}}, K::Nothing, {0, 17, 0, 0, 0, 0}},
    {"IsAlpha", {}, K::Bool, {18, 0, 0, 0, 0, 0}},
    {"IsNumeric", {}, K::Bool, {19, 0, 0, 0, 0, 0}},
    {"IsLower", {}, K::Bool, {20, 0, 0, 0, 0, 0}},
    {"IsUpper", {}, K::Bool, {21, 0, 0, 0, 0, 0}},
    {"HasPrefix", {{{"prefix", K::Self}}}, K::Bool, {22, 18, 0, 0, 0, 0}},
    {"HasSuffix", {{{"suffix", K::Self}}}, K::Bool, {23, 19, 0, 0, 0, 0}},
    {"Contains", {{{"sub", K::Self}}}, K::Bool, {24, 20, 0, 0, 0, 0}},
    {"Split", {{{"delim", K::Self}}}, K::ArrayOfSelf, {25, 21, 0, 0, 0, 0}},
    {"Slice", {{{"x", K::U64}, {"y", K::U64}}}, K::Self, {26, 22, 0, 0, 0, 0}},
    {"ToLower", {}, K::String, {27, 0, 0, 0, 0, 0}},
    {"ToUpper", {}, K::String, {28, 0, 0, 0, 0, 0}},
    {"ToBytes", {}, K::Bytes, {29, 0, 16, 17, 17, 17}},
    {"ToU64", {}, K::U64, {30, 23, 0, 0, 18, 18}},
    {"ToI64", {}, K::I64, {31, 24, 0, 18, 0, 19}},
    {"ToU256", {}, K::U256, {32, 25, 17, 19, 19, 0}},
    {"Abs", {}, K::Self, {0, 0, 0, 16, 16, 16}},
};

// Turns the grid into one method list per type. The U64 column, for example, collects ToBytes 17,
// ToI64 18, ToU256 19 and Abs 16, and sorting puts Abs first. Ids start at 16 in each column,
// above those of the general table, and repeat across types: 16 is Get on String but Abs on U64. A
// method id therefore has meaning only together with its type.
std::vector<std::pair<Type, std::vector<StandardFunction>>> build_stdlib() {
    std::vector<std::pair<Type, std::vector<StandardFunction>>> out;
    for (std::size_t c = 0; c < kTypes; ++c) {
        Type self = column_type(c);
        std::vector<StandardFunction> methods;
        for (const auto& row : kStdlib) {
            // A zero marks a method this type lacks, so 0 cannot serve as a real id in the grid.
            if (row.ids[c] == 0) {
                continue;
            }
            StandardFunction f;
            f.name = row.name;
            for (const auto& p : row.params) {
                if (auto ty = kind_type(p.kind, self)) {
                    f.args.emplace_back(std::string(p.name), *ty);
                }
            }
            if (auto ty = kind_type(row.result, self)) {
                f.returns.push_back(*ty);
            }
            f.id = row.ids[c];
            methods.push_back(std::move(f));
        }
        // The rows are grouped by method, not by id, so a column may come out unordered; the sort
        // puts each list in id order.
        std::stable_sort(methods.begin(), methods.end(),
                         [](const auto& a, const auto& b) { return a.id < b.id; });
        // self is given away only here, after the methods that needed it have been built.
        out.emplace_back(std::move(self), std::move(methods));
    }
    return out;
}

} // namespace

// Maps, arrays and classes match on kind alone, so an array of U64 passes where the table holds an
// array of Null. Other types must be equal to an entry. An empty list allows nothing.
bool StandardFunction::check_allowed_type(const std::vector<Type>& allowed, const Type& ty) {
    const bool by_kind =
        ty.is(Type::Kind::Map) || ty.is(Type::Kind::Array) || ty.is(Type::Kind::Class);
    return std::any_of(allowed.begin(), allowed.end(),
                       [&](const Type& a) { return by_kind ? a.kind() == ty.kind() : a == ty; });
}

// The local static is built once, on the first call, even when threads race for it. The returned
// reference stays valid until static objects are destroyed at exit.
const std::vector<StandardFunction>& std_functions() {
    static const std::vector<StandardFunction> table = build_std_functions();
    return table;
}

const std::vector<std::pair<Type, std::vector<StandardFunction>>>& stdlib() {
    static const auto table = build_stdlib();
    return table;
}

// Accepts either spelling: "len" and "__len__" find the same row. Without the test for an empty
// name, looking up an empty string would return the first unnamed row.
std::optional<StandardFunction> standard_function(std::string_view name) {
    for (const auto& f : std_functions()) {
        if ((!f.name.empty() && f.name == name) || f.dunder == name) {
            return f;
        }
    }
    return std::nullopt;
}

// The type must equal one of the six column types; others, arrays included, have no methods here.
// Each type has a single entry, so a name missing from it ends the search at once.
std::optional<StandardFunction> stdlib_function(const Type& ty, std::string_view name) {
    for (const auto& [owner, methods] : stdlib()) {
        if (owner == ty) {
            for (const auto& m : methods) {
                if (m.name == name) {
                    return m;
                }
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool is_stdlib_function(const Type& ty, std::string_view name) {
    return stdlib_function(ty, name).has_value();
}

// Takes the name or the dunder, so both "eq" and "__eq__" give 6.
std::optional<std::uint8_t> standard_function_id_by_name(std::string_view name) {
    if (auto f = standard_function(name)) {
        return f->id;
    }
    return std::nullopt;
}

// Stricter than the lookup by name: "__eq__" gives 6, but "eq" gives no value.
std::optional<std::uint8_t> standard_function_id_by_dunder(std::string_view name) {
    for (const auto& f : std_functions()) {
        if (f.dunder == name) {
            return f.id;
        }
    }
    return std::nullopt;
}

// The type is consulted only when the general table lacks the name, and may be left out for
// general functions. "Slice" on String gives x and y, while "Slice" without a type is an error. A
// known function without listed parameters, such as "len", gives an empty list and not an error.
tl::expected<std::vector<std::string>, UlvoError> arg_names(const std::optional<Type>& ty,
                                                            std::string_view name) {
    auto f = standard_function(name);
    if (!f && ty) {
        f = stdlib_function(*ty, name);
    }
    if (!f) {
        return tl::unexpected(
            UlvoError::InvalidFunction(fmt::format("{} is not a builtin function", name)));
    }
    std::vector<std::string> out;
    for (const auto& [n, _] : f->args) {
        out.push_back(n);
    }
    return out;
}

} // namespace ulvo::codegen::standard
