#pragma once

// The expression compiler: lowers one expression of a function body into instructions of the
// function and names the registers that hold its values.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/function/builder.h"
#include "ulvo/codegen/module/module.h"
#include "ulvo/errors/located_error.h"
#include "ulvo/types/type.h"
#include "ulvo/version/version.h"

namespace ulvo::codegen {

// Modes of one expression's compilation; callers build one per call, all false by default.
struct ExprFlags {
    // A map subscript creates a missing key (GENKEY).
    bool for_write = false;
    // A subscript or attribute tests for presence instead of reading (the `?` operator).
    bool presence_test = false;
    // A number literal is read as hex bytes after its first two characters.
    bool hex_bytes = false;
    // The value is dropped (expression statements).
    bool value_discarded = false;
    // A bare `invocation` is accepted on every engine.
    bool bare_invocation = false;
    // `Sender` is the engine's own value, which the caller converts (as `Identifier` does).
    bool bare_sender = false;
};

// The registers holding an expression's values, in order: one for every kind but calls,
// which give one per output (possibly none). Held in place up to two.
using RegisterIdList = boost::container::small_vector<RegisterId, 2>;
using ExprResult = tl::expected<RegisterIdList, LocatedErrors>;
using ValueResult = tl::expected<RegisterId, LocatedErrors>;

// The result of an expression that gives one register, made where it is returned.
inline ExprResult one_register(RegisterId r) {
    ExprResult out(tl::in_place);
    out->push_back(r);
    return out;
}

// The single register of a one-element list; else InvalidFunction located at `at`.
ValueResult require_one(const RegisterIdList& list, const velk::ast::Location& at);

namespace detail {
// The module's register table as an instruction builder reads it.
class ContextRegisters final : public RegisterSource {
public:
    explicit ContextRegisters(const Context& context) : table_(context.registers_table()) {}
    tl::expected<const Register*, UlvoError> find_register(RegisterId id) const override;
    const Register* lookup_register(RegisterId id) const override;

private:
    const RegisterFactory& table_;
};
} // namespace detail

// What one expression is compiled against: the module and the function that receives the
// code, the class scope ("/" outside class methods), the object of a method call, the types
// the caller expects (a hint for literals) and the flags.
struct Frame {
    Module& module;
    FunctionId function;
    const ScopedIdent& scope;
    std::optional<RegisterId> receiver;
    std::span<const Type> expected;
    ExprFlags flags;

    // A frame for the function with the root scope, no receiver, nothing expected, flags clear.
    static Frame root(Module& module, FunctionId function);

    // Copies with one part changed.
    Frame with_scope(const ScopedIdent& s) const;
    Frame with_receiver(std::optional<RegisterId> r) const;
    Frame with_expected(std::span<const Type> e) const;
    Frame with_flags(const ExprFlags& f) const;
    // Same module, function and scope; no receiver, nothing expected, flags clear.
    Frame plain() const;

    Context& context() const { return module.context; }
    Version version() const { return module.context.ulvo_version(); }
    RegisterId create_register(const Type& ty) const;
    // The type recorded for a register; RegisterNotFound without location.
    tl::expected<Type, LocatedErrors> type_of(RegisterId reg) const;
    // Replaces the type recorded for a register.
    tl::expected<void, LocatedErrors> set_type(RegisterId reg, const Type& ty) const;
    tl::expected<Function*, LocatedErrors> function_mut() const;

    // Runs one emitter of the function's instruction builder; its failure comes back without
    // a location.
    template <class... P, class... A>
    tl::expected<void, LocatedErrors>
    emit(tl::expected<void, UlvoError> (InstructionBuilder::*emitter)(P...), A&&... args) const {
        auto f = module.context.function_mut(function);
        if (!f) {
            return tl::unexpected(LocatedErrors(f.error()));
        }
        detail::ContextRegisters source(module.context);
        // Non-owning: the builder lives only for this call.
        std::shared_ptr<const RegisterSource> shared(std::shared_ptr<const RegisterSource>(),
                                                     &source);
        InstructionBuilder builder(**f, shared);
        auto r = (builder.*emitter)(std::forward<A>(args)...);
        if (!r) {
            return tl::unexpected(LocatedErrors(r.error()));
        }
        return {};
    }
};

// Compiles an expression; instructions already appended stay when it fails.
ExprResult codegen_expr(const velk::ast::Expr& expr, const Frame& frame);
ExprResult codegen_expr(const velk::ast::Expr& expr, Module& module, FunctionId function,
                        const ScopedIdent& scope, std::optional<RegisterId> receiver,
                        std::span<const Type> expected, const ExprFlags& flags);

// The value of an expression: codegen_expr, then require_one at `at`.
ValueResult codegen_value(const velk::ast::Expr& expr, const Frame& frame,
                          const velk::ast::Location& at);
inline ValueResult codegen_value(const velk::ast::Expr& expr, const Frame& frame) {
    return codegen_value(expr, frame, expr.location);
}

// How a family of calls reports a scoped positional argument when matching names.
enum class ScopedArgument : std::uint8_t {
    // InvalidScope "scope is not allowed when referencing variables: {}"
    NotAllowed,
    // NotImplemented "namespaces are not supported yet: {}::"
    NotSupported,
};

// Matches the arguments of a built-in, asset or standard call against the parameter names:
// every mismatch is collected into one InvalidArgument; a scoped positional variable fails at
// once. The error carries no location; the caller locates it.
tl::expected<void, UlvoError> match_argument_names(std::span<const std::string> params,
                                                   std::span<const velk::ast::NamedValue> args,
                                                   ScopedArgument scoped);

// The constant's register: loaded from the module's constant table with LDPTR and LMAKE
// into `target`, or into a new register of the constant's type.
ValueResult add_constant(const Frame& frame, const Constant& constant,
                         std::optional<RegisterId> target = std::nullopt);

// The "range" reserved call: the array of `count` consecutive U64 numbers from 0, or from
// the second argument.
ExprResult range_codegen(const Frame& frame, std::span<const velk::ast::NamedValue> args,
                         const velk::ast::Expr& call);

namespace expr {
// An expression written as a statement: a call, a method call on a value, or a make on a
// variable. Nothing else is accepted.
tl::expected<void, LocatedErrors> codegen(Module& module, FunctionId function,
                                          const ScopedIdent& scope, const ExprFlags& flags,
                                          const velk::ast::Expr& expr);
} // namespace expr

} // namespace ulvo::codegen
