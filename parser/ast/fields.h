#pragma once

#include <string_view>

// Field lists of the syntax-tree records: one declaration per record drives its debug form,
// its JSON form and the generic walks, so the field order lives in one place.

namespace velk::ast {

// How a record or variant is written: with named fields, with unnamed members, or bare.
enum class Form { Record, Tuple, Unit };

} // namespace velk::ast

#define VELK_AST_EXPAND(x) x
#define VELK_AST_FE_1(m, x) m(x)
#define VELK_AST_FE_2(m, x, ...) m(x) VELK_AST_EXPAND(VELK_AST_FE_1(m, __VA_ARGS__))
#define VELK_AST_FE_3(m, x, ...) m(x) VELK_AST_EXPAND(VELK_AST_FE_2(m, __VA_ARGS__))
#define VELK_AST_FE_4(m, x, ...) m(x) VELK_AST_EXPAND(VELK_AST_FE_3(m, __VA_ARGS__))
#define VELK_AST_FE_5(m, x, ...) m(x) VELK_AST_EXPAND(VELK_AST_FE_4(m, __VA_ARGS__))
#define VELK_AST_FE_6(m, x, ...) m(x) VELK_AST_EXPAND(VELK_AST_FE_5(m, __VA_ARGS__))
#define VELK_AST_FE_7(m, x, ...) m(x) VELK_AST_EXPAND(VELK_AST_FE_6(m, __VA_ARGS__))
#define VELK_AST_FE_8(m, x, ...) m(x) VELK_AST_EXPAND(VELK_AST_FE_7(m, __VA_ARGS__))
#define VELK_AST_FE_9(m, x, ...) m(x) VELK_AST_EXPAND(VELK_AST_FE_8(m, __VA_ARGS__))
#define VELK_AST_PICK(_1, _2, _3, _4, _5, _6, _7, _8, _9, name, ...) name
#define VELK_AST_FOR_EACH(m, ...)                                                                  \
    VELK_AST_EXPAND(VELK_AST_PICK(__VA_ARGS__, VELK_AST_FE_9, VELK_AST_FE_8, VELK_AST_FE_7,        \
                                  VELK_AST_FE_6, VELK_AST_FE_5, VELK_AST_FE_4, VELK_AST_FE_3,      \
                                  VELK_AST_FE_2, VELK_AST_FE_1)(m, __VA_ARGS__))
#define VELK_AST_FIELD(x) f(#x, self.x);

// Named fields in declaration order.
#define VELK_RECORD(Name, ...)                                                                     \
    static constexpr std::string_view type_name = #Name;                                           \
    static constexpr ::velk::ast::Form form = ::velk::ast::Form::Record;                           \
    template <typename S, typename F> static void each_field(S& self, F&& f) {                     \
        VELK_AST_FOR_EACH(VELK_AST_FIELD, __VA_ARGS__)                                             \
    }

// Unnamed members in order (the names given are only for the code).
#define VELK_TUPLE(Name, ...)                                                                      \
    static constexpr std::string_view type_name = #Name;                                           \
    static constexpr ::velk::ast::Form form = ::velk::ast::Form::Tuple;                            \
    template <typename S, typename F> static void each_field(S& self, F&& f) {                     \
        VELK_AST_FOR_EACH(VELK_AST_FIELD, __VA_ARGS__)                                             \
    }

// No data.
#define VELK_UNIT(Name)                                                                            \
    static constexpr std::string_view type_name = #Name;                                           \
    static constexpr ::velk::ast::Form form = ::velk::ast::Form::Unit;                             \
    template <typename S, typename F> static void each_field(S&, F&&) {}                           \
    bool operator==(const Name&) const = default;
