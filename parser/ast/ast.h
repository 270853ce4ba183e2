#pragma once

// The velk syntax tree: plain data built by the grammar actions. Every node owns its children;
// copies are deep; expressions and their parts compare structurally, spans included.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "parser/ast/box.h"
#include "parser/ast/fields.h"
#include "parser/ast/lexical_error.h"
#include "parser/location/location.h"

namespace velk::ast {

// The large kinds of expressions and statements are held in a Box, so that the variant (and
// every node and list of nodes) stays small. Readers see no difference: `is<T>()`, `get<T>()`
// and `ast::visit` answer with the kind itself, never with its box.
namespace detail {

template <typename T, typename V> struct HoldsAlternative;
template <typename T, typename... Ts>
struct HoldsAlternative<T, std::variant<Ts...>>
    : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

template <typename T> T* unbox(T* p) {
    return p;
}
template <typename T> T* unbox(Box<T>* p) {
    return p == nullptr ? nullptr : p->get();
}
template <typename T> const T* unbox(const Box<T>* p) {
    return p == nullptr ? nullptr : p->get();
}
template <typename T> T& unbox_ref(T& v) {
    return v;
}
template <typename T> T& unbox_ref(Box<T>& b) {
    return *b;
}
template <typename T> const T& unbox_ref(const Box<T>& b) {
    return *b;
}

template <typename T> struct IsBox : std::false_type {};
template <typename T> struct IsBox<Box<T>> : std::true_type {};

template <typename T, typename V> struct IndexOf;
template <typename T, typename... Ts> struct IndexOf<T, std::variant<Ts...>> {
    static constexpr std::size_t value = [] {
        constexpr bool same[] = {std::is_same_v<T, Ts>...};
        std::size_t i = 0;
        while (!same[i]) {
            ++i;
        }
        return i;
    }();
};

} // namespace detail

// The alternative of the variant V that holds the kind T: T itself, or Box<T>.
template <typename T, typename V>
using Slot = std::conditional_t<detail::HoldsAlternative<Box<T>, V>::value, Box<T>, T>;

// A kind of the variant V, as a constructor takes it (any reference to it): an alternative
// of V, or what a Box alternative holds, never the box itself.
template <typename K, typename V>
concept KindFor = !detail::IsBox<std::remove_cvref_t<K>>::value &&
                  detail::HoldsAlternative<Slot<std::remove_cvref_t<K>, V>, V>::value;

// std::visit over the kind held by a node (anything with a variant `value`), the boxed kinds
// unboxed: `f` is called with the kind itself, as if no kind were boxed.
template <typename F, typename Node> decltype(auto) visit(F&& f, Node& node) {
    return std::visit(
        [&f](auto& alt) -> decltype(auto) { return std::invoke(f, detail::unbox_ref(alt)); },
        node.value);
}

// Fieldless enumerations, in declaration order.
enum class VelkQualifier : std::uint8_t { Package = 1, Asset = 2 };
enum class Boolop : std::uint8_t { And, Or };
enum class Operator : std::uint8_t { Add, Sub, Mult, Div, Mod, Bor, Band, Bxor };
enum class Unaryop : std::uint8_t { Not, UAdd, USub, BitNot };
enum class Cmpop : std::uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE };
enum class StateQualifier : std::uint8_t { Persistent, Ephemeral, Logic, Actor };
enum class EndpointStateQualifier : std::uint8_t {
    Dynamic,
    Static,
    Pure,
    Persistent,
    Ephemeral,
    Readonly,
    Asset
};
enum class EndpointQualifier : std::uint8_t { Invoke, Interact, Deploy, Enlist };
enum class MutateObserve : std::uint8_t { Mutate, Observe };

// Variant names as declared (debug form and most JSON names).
std::string_view enum_name(VelkQualifier v);
std::string_view enum_name(Boolop v);
std::string_view enum_name(Operator v);
std::string_view enum_name(Unaryop v);
std::string_view enum_name(Cmpop v);
std::string_view enum_name(StateQualifier v);
std::string_view enum_name(EndpointStateQualifier v);
std::string_view enum_name(EndpointQualifier v);
std::string_view enum_name(MutateObserve v);

// An optional text held through one pointer, so that it takes the room of a pointer where it
// is absent, as a name's scope nearly always is; the text lives in the node pool, as the
// tree's nodes do. It reads as a std::optional<std::string>.
class OptionalText {
public:
    OptionalText() noexcept = default;
    OptionalText(std::nullopt_t) noexcept {}
    OptionalText(std::string text) : text_(node_pool::make<std::string>(std::move(text))) {}
    OptionalText(const char* text) : text_(node_pool::make<std::string>(text)) {}
    OptionalText(const std::optional<std::string>& text)
        : text_(text ? node_pool::make<std::string>(*text) : nullptr) {}
    OptionalText(std::optional<std::string>&& text)
        : text_(text ? node_pool::make<std::string>(std::move(*text)) : nullptr) {}
    OptionalText(const OptionalText& other)
        : text_(other.text_ != nullptr ? node_pool::make<std::string>(*other.text_) : nullptr) {}
    OptionalText(OptionalText&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    OptionalText& operator=(const OptionalText& other) {
        if (this != &other) {
            std::string* copy =
                other.text_ != nullptr ? node_pool::make<std::string>(*other.text_) : nullptr;
            node_pool::destroy(std::exchange(text_, copy));
        }
        return *this;
    }
    OptionalText& operator=(OptionalText&& other) noexcept {
        if (this != &other) {
            node_pool::destroy(std::exchange(text_, std::exchange(other.text_, nullptr)));
        }
        return *this;
    }
    OptionalText& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    ~OptionalText() { node_pool::destroy(text_); }

    bool has_value() const noexcept { return text_ != nullptr; }
    explicit operator bool() const noexcept { return text_ != nullptr; }
    const std::string& operator*() const noexcept { return *text_; }
    std::string& operator*() noexcept { return *text_; }
    const std::string* operator->() const noexcept { return text_; }
    std::string* operator->() noexcept { return text_; }
    const std::string& value() const {
        if (text_ == nullptr) {
            throw std::bad_optional_access();
        }
        return *text_;
    }
    std::string value_or(std::string_view absent) const {
        return text_ != nullptr ? *text_ : std::string(absent);
    }
    void reset() noexcept { node_pool::destroy(std::exchange(text_, nullptr)); }
    template <typename... Args> std::string& emplace(Args&&... args) {
        std::string* made = node_pool::make<std::string>(std::forward<Args>(args)...);
        node_pool::destroy(std::exchange(text_, made));
        return *text_;
    }
    // A copy, for the readers that take a std::optional<std::string>.
    operator std::optional<std::string>() const {
        return text_ != nullptr ? std::optional<std::string>(*text_) : std::nullopt;
    }

    friend bool operator==(const OptionalText& a, const OptionalText& b) noexcept {
        return a.text_ == nullptr ? b.text_ == nullptr : b.text_ != nullptr && *a.text_ == *b.text_;
    }
    friend bool operator==(const OptionalText& a, std::nullopt_t) noexcept {
        return a.text_ == nullptr;
    }
    friend bool operator==(const OptionalText& a, std::string_view b) noexcept {
        return a.text_ != nullptr && *a.text_ == b;
    }
    friend bool operator==(const OptionalText& a, const std::string& b) noexcept {
        return a.text_ != nullptr && *a.text_ == b;
    }
    friend bool operator==(const OptionalText& a, const char* b) noexcept {
        return a.text_ != nullptr && *a.text_ == b;
    }
    // Exact, so that std::optional's own comparison with a value is never the one taken.
    friend bool operator==(const OptionalText& a, const std::optional<std::string>& b) noexcept {
        return a.text_ == nullptr ? !b.has_value() : b.has_value() && *a.text_ == *b;
    }

private:
    std::string* text_ = nullptr;
};

// The scope part of a scoped identifier (before "::"), absent for a plain name.
struct Scope {
    OptionalText value;

    Scope() = default;
    explicit Scope(OptionalText v) : value(std::move(v)) {}
    // A scope made from a text is always present, even when the text is empty.
    static Scope from(std::string_view text) { return Scope(OptionalText(std::string(text))); }

    bool operator==(const Scope&) const = default;
    VELK_TUPLE(Scope, value)
};

struct ScopedIdent {
    std::string name;
    Scope scope;

    // Splits at every "::": the last part is the name, the parts before it the scope.
    static ScopedIdent from(std::string_view text);
    // The fixed identifier "/".
    static ScopedIdent root();

    bool operator==(const ScopedIdent&) const = default;
    VELK_RECORD(ScopedIdent, name, scope)
};

struct VarType {
    struct Atomic {
        ScopedIdent id;
        bool operator==(const Atomic&) const = default;
        VELK_TUPLE(Atomic, id)
    };
    struct SelfObj {
        VELK_UNIT(SelfObj)
    };
    struct None {
        VELK_UNIT(None)
    };
    // The value type comes first, the key type second.
    struct Map {
        Box<VarType> value_type;
        Box<VarType> index_type;
        bool operator==(const Map&) const = default;
        VELK_RECORD(Map, value_type, index_type)
    };
    struct Array {
        std::optional<std::uint64_t> size;
        Box<VarType> element;
        bool operator==(const Array&) const = default;
        VELK_TUPLE(Array, size, element)
    };
    using Value = std::variant<Atomic, SelfObj, None, Map, Array>;

    Value value;

    // A kind is moved (or copied) once, straight into its slot.
    template <KindFor<Value> K>
    VarType(K&& v)
        : value(std::in_place_type<Slot<std::remove_cvref_t<K>, Value>>, std::forward<K>(v)) {}
    VarType(const VarType&) = default;
    VarType(VarType&&) noexcept = default;
    VarType& operator=(const VarType&) = default;
    VarType& operator=(VarType&&) noexcept = default;
    // Deep chains of nested types are taken apart without recursion.
    ~VarType();

    template <typename T> bool is() const { return std::holds_alternative<T>(value); }
    template <typename T> const T* get() const { return std::get_if<T>(&value); }
    template <typename T> T* get() { return std::get_if<T>(&value); }

    bool operator==(const VarType&) const = default;
};

struct ExprKind;
struct NamedValue;
using Expr = Located<ExprKind>;

struct Superglobal {
    struct Sender {
        VELK_UNIT(Sender)
    };
    struct Actor {
        Box<Expr> expr;
        bool operator==(const Actor&) const = default;
        VELK_TUPLE(Actor, expr)
    };
    struct Logic {
        VELK_UNIT(Logic)
    };
    using Value = std::variant<Sender, Actor, Logic>;

    Value value;

    // A kind is moved (or copied) once, straight into its slot.
    template <KindFor<Value> K>
    Superglobal(K&& v)
        : value(std::in_place_type<Slot<std::remove_cvref_t<K>, Value>>, std::forward<K>(v)) {}

    bool operator==(const Superglobal&) const = default;
};

struct Constant {
    struct None {
        VELK_UNIT(None)
    };
    struct Bool {
        bool value;
        bool operator==(const Bool&) const = default;
        VELK_TUPLE(Bool, value)
    };
    struct Str {
        std::string value;
        bool operator==(const Str&) const = default;
        VELK_TUPLE(Str, value)
    };
    struct Bytes {
        std::vector<std::uint8_t> value;
        bool operator==(const Bytes&) const = default;
        VELK_TUPLE(Bytes, value)
    };
    struct Number {
        std::string value;
        bool operator==(const Number&) const = default;
        VELK_TUPLE(Number, value)
    };
    struct Superglobal {
        ast::Superglobal value;
        bool operator==(const Superglobal&) const = default;
        VELK_TUPLE(Superglobal, value)
    };
    using Value = std::variant<None, Bool, Str, Bytes, Number, Superglobal>;

    Value value;

    // A kind is moved (or copied) once, straight into its slot.
    template <KindFor<Value> K>
    Constant(K&& v)
        : value(std::in_place_type<Slot<std::remove_cvref_t<K>, Value>>, std::forward<K>(v)) {}
    // The alternative T made in place from its members.
    template <typename T, typename... Args>
    explicit Constant(std::in_place_type_t<T> kind, Args&&... args)
        : value(kind, std::forward<Args>(args)...) {}

    // A Number holding the decimal text of the integer.
    static Constant from(std::int64_t v);

    template <typename T> const T* get() const { return std::get_if<T>(&value); }

    bool operator==(const Constant&) const = default;
};

struct ExprKind {
    struct BoolOp {
        Boolop op;
        std::vector<Expr> values;
        bool operator==(const BoolOp&) const = default;
        VELK_RECORD(BoolOp, op, values)
    };
    struct BinOp {
        Box<Expr> left;
        Operator op;
        Box<Expr> right;
        bool operator==(const BinOp&) const = default;
        VELK_RECORD(BinOp, left, op, right)
    };
    struct UnaryOp {
        Unaryop op;
        Box<Expr> operand;
        bool operator==(const UnaryOp&) const = default;
        VELK_RECORD(UnaryOp, op, operand)
    };
    struct Compare {
        Box<Expr> left;
        Cmpop ops;
        Box<Expr> right;
        bool operator==(const Compare&) const = default;
        VELK_RECORD(Compare, left, ops, right)
    };
    struct Call {
        Box<Expr> func;
        std::vector<Expr> outputs;
        std::vector<NamedValue> args;
        bool is_sweepable = false;
        bool is_dispersible = false;
        bool operator==(const Call&) const = default;
        VELK_RECORD(Call, func, outputs, args, is_sweepable, is_dispersible)
    };
    struct Attribute {
        Box<Expr> value;
        Box<Expr> attr;
        bool operator==(const Attribute&) const = default;
        VELK_RECORD(Attribute, value, attr)
    };
    struct Subscript {
        std::string map;
        std::vector<Expr> index;
        bool operator==(const Subscript&) const = default;
        VELK_RECORD(Subscript, map, index)
    };
    struct Name {
        ScopedIdent id;
        bool operator==(const Name&) const = default;
        VELK_RECORD(Name, id)
    };
    struct Array {
        std::optional<std::uint64_t> declared_size;
        std::optional<VarType> element_type;
        std::vector<Expr> elts;
        bool operator==(const Array&) const = default;
        VELK_RECORD(Array, declared_size, element_type, elts)
    };
    // The value type comes first, the key type second; entries are (key, value).
    struct Map {
        Box<VarType> value_type;
        Box<VarType> index_type;
        std::vector<std::pair<Expr, Expr>> elts;
        bool operator==(const Map&) const = default;
        VELK_RECORD(Map, value_type, index_type, elts)
    };
    struct Slice {
        std::optional<Box<Expr>> lower;
        std::optional<Box<Expr>> upper;
        bool operator==(const Slice&) const = default;
        VELK_RECORD(Slice, lower, upper)
    };
    struct Constant {
        ast::Constant value;
        bool operator==(const Constant&) const = default;
        VELK_TUPLE(Constant, value)
    };
    struct Make {
        std::optional<VarType> var_type;
        std::vector<Expr> arguments;
        bool operator==(const Make&) const = default;
        VELK_RECORD(Make, var_type, arguments)
    };
    struct Build {
        std::optional<VarType> var_type;
        std::vector<Expr> arguments;
        bool operator==(const Build&) const = default;
        VELK_RECORD(Build, var_type, arguments)
    };
    struct Dezornize {
        VarType var_type;
        Box<Expr> argument;
        bool operator==(const Dezornize&) const = default;
        VELK_RECORD(Dezornize, var_type, argument)
    };
    struct Struct {
        std::optional<ScopedIdent> name;
        std::vector<NamedValue> fields;
        bool operator==(const Struct&) const = default;
        VELK_RECORD(Struct, name, fields)
    };
    struct SelfObj {
        VELK_UNIT(SelfObj)
    };
    struct Haskey {
        Box<Expr> value;
        bool operator==(const Haskey&) const = default;
        VELK_RECORD(Haskey, value)
    };
    struct Fstr {
        std::vector<Expr> chunks;
        bool operator==(const Fstr&) const = default;
        VELK_RECORD(Fstr, chunks)
    };
    // The value when true comes first, then the test.
    struct If {
        Box<Expr> true_expr;
        Box<Expr> test;
        Box<Expr> false_expr;
        bool operator==(const If&) const = default;
        VELK_RECORD(If, true_expr, test, false_expr)
    };
    struct Builtins {
        Box<Expr> call;
        bool operator==(const Builtins&) const = default;
        VELK_RECORD(Builtins, call)
    };
    struct Environment {
        std::optional<Box<Expr>> call;
        bool operator==(const Environment&) const = default;
        VELK_RECORD(Environment, call)
    };
    struct Invocation {
        std::optional<Box<Expr>> call;
        bool operator==(const Invocation&) const = default;
        VELK_RECORD(Invocation, call)
    };
    struct AssetCall {
        Box<Expr> call;
        bool operator==(const AssetCall&) const = default;
        VELK_RECORD(AssetCall, call)
    };

    // The kinds larger than a name or a constant are boxed.
    using Value = std::variant<BoolOp, BinOp, UnaryOp, Compare, Box<Call>, Attribute,
                               Box<Subscript>, Name, Box<Array>, Map, Slice, Constant, Box<Make>,
                               Box<Build>, Box<Dezornize>, Box<Struct>, SelfObj, Haskey, Fstr, If,
                               Builtins, Environment, Invocation, AssetCall>;

    // In a union, so that the destructor passes over a node left empty by a move without a
    // call through the variant's table.
    union {
        Value value;
    };

    // A kind is moved (or copied) once, straight into its slot.
    template <KindFor<Value> K>
    ExprKind(K&& v)
        : value(std::in_place_type<Slot<std::remove_cvref_t<K>, Value>>, std::forward<K>(v)) {}
    // The kind T made in place (in its box, if boxed) from its members.
    template <typename T, typename... Args>
    explicit ExprKind(std::in_place_type_t<T>, Args&&... args)
        : value(std::in_place_type<Slot<T, Value>>, std::forward<Args>(args)...) {}
    // Defined once in the library: the variant's copies and moves are costly to instantiate.
    ExprKind(const ExprKind&);
    ExprKind(ExprKind&&) noexcept;
    ExprKind& operator=(const ExprKind&);
    ExprKind& operator=(ExprKind&&) noexcept;
    // Deep expressions are taken apart without recursion.
    ~ExprKind() {
        if (value.index() != empty_index) {
            release();
        }
    }

    // A Name holding the whole text, unsplit and without a scope.
    static ExprKind from(std::string_view text);

    template <typename T> bool is() const { return std::holds_alternative<Slot<T, Value>>(value); }
    template <typename T> const T* get() const {
        return detail::unbox(std::get_if<Slot<T, Value>>(&value));
    }
    template <typename T> T* get() { return detail::unbox(std::get_if<Slot<T, Value>>(&value)); }

    bool operator==(const ExprKind&) const;

    // Copies of the call expressions inside, left to right, not descending into a call.
    std::vector<ExprKind> calls() const;
    bool is_literal() const;
    // True for the Constant expression holding the superglobal Logic.
    bool is_logic() const;
    // Nothing, or the error for a construct the target engine does not support.
    std::optional<LexicalError> valid_version(ulvo::Version version) const;

private:
    // What a move leaves behind: a kind that owns nothing.
    static constexpr std::size_t empty_index = detail::IndexOf<SelfObj, Value>::value;
    void release() noexcept;
};

struct NamedValue {
    std::string name;
    Expr value;
    bool operator==(const NamedValue&) const = default;
    VELK_RECORD(NamedValue, name, value)
};

struct ArgData {
    std::string name;
    VarType arg_type;

    void set_type(const VarType& type) { arg_type = type; }

    VELK_RECORD(ArgData, name, arg_type)
};

// logic_name.actor.field; equality looks at the nodes only, not where they were written.
struct StateField {
    Expr logic_name;
    Expr actor;
    Expr field;

    bool operator==(const StateField& o) const {
        return logic_name.node == o.logic_name.node && actor.node == o.actor.node &&
               field.node == o.field.node;
    }
    VELK_RECORD(StateField, logic_name, actor, field)
};

struct StmtKind;
using Stmt = Located<StmtKind>;
using StmtList = std::vector<Stmt>;

struct CatchHandlerData {
    std::optional<Expr> exception_name;
    StmtList body;
    VELK_RECORD(CatchHandlerData, exception_name, body)
};

struct SwitchCaseData {
    bool default_ = false;
    std::vector<Expr> case_;
    StmtList body;

    static constexpr std::string_view type_name = "SwitchCaseData";
    static constexpr Form form = Form::Record;
    template <typename S, typename F> static void each_field(S& self, F&& f) {
        f("default", self.default_);
        f("case", self.case_);
        f("body", self.body);
    }
};

struct StmtKind {
    struct SyntaxGroup {
        StmtList statements;
        VELK_RECORD(SyntaxGroup, statements)
    };
    struct ClassDef {
        std::string name;
        bool is_public = false;
        StmtList body;
        VELK_RECORD(ClassDef, name, is_public, body)
    };
    struct EventDef {
        std::string name;
        StmtList body;
        VELK_RECORD(EventDef, name, body)
    };
    struct StateDef {
        StateQualifier qualifier;
        StmtList body;
        VELK_RECORD(StateDef, qualifier, body)
    };
    struct InterfaceDef {
        std::string name;
        StmtList logic;
        StmtList actor;
        StmtList endpoint;
        StmtList asset;
        VELK_RECORD(InterfaceDef, name, logic, actor, endpoint, asset)
    };
    struct EndpointDef {
        StmtList endpoints;
        VELK_RECORD(EndpointDef, endpoints)
    };
    struct AssetDef {
        StmtList endpoints;
        VELK_RECORD(AssetDef, endpoints)
    };
    struct FunctionDef {
        std::string name;
        bool is_endpoint = false;
        std::optional<EndpointQualifier> qualifier;
        bool is_public = false;
        std::vector<Located<ArgData>> args;
        std::optional<EndpointStateQualifier> state_qualifier;
        std::vector<Located<ArgData>> returns;
        StmtList catches;
        StmtList body;
        VELK_RECORD(FunctionDef, name, is_endpoint, qualifier, is_public, args, state_qualifier,
                    returns, catches, body)
    };
    struct Method {
        std::string name;
        std::vector<Located<ArgData>> args;
        std::optional<EndpointStateQualifier> state_qualifier;
        MutateObserve self_mutates = MutateObserve::Observe;
        std::vector<Located<ArgData>> returns;
        StmtList catches;
        StmtList body;
        VELK_RECORD(Method, name, args, state_qualifier, self_mutates, returns, catches, body)
    };
    struct Field {
        std::string name;
        VarType field_type;
        VELK_RECORD(Field, name, field_type)
    };
    struct Topic {
        std::string name;
        VarType topic_type;
        VELK_RECORD(Topic, name, topic_type)
    };
    struct MutateInto {
        std::vector<Located<StateField>> state_targets;
        std::vector<ast::Expr> sources;
        std::optional<ast::Expr> payer;
        VELK_RECORD(MutateInto, state_targets, sources, payer)
    };
    struct MutateOpen {
        std::vector<Located<StateField>> state_sources;
        std::vector<std::string> targets;
        std::optional<ast::Expr> payer;
        StmtList body;
        VELK_RECORD(MutateOpen, state_sources, targets, payer, body)
    };
    struct Observe {
        std::vector<Located<StateField>> state_sources;
        std::vector<std::string> targets;
        StmtList body;
        VELK_RECORD(Observe, state_sources, targets, body)
    };
    struct Disperse {
        std::vector<ast::Expr> targets;
        std::vector<ast::Expr> sources;
        VELK_RECORD(Disperse, targets, sources)
    };
    struct Gather {
        std::vector<ast::Expr> targets;
        std::vector<ast::Expr> sources;
        VELK_RECORD(Gather, targets, sources)
    };
    struct Sweep {
        ast::Expr obj;
        VELK_RECORD(Sweep, obj)
    };
    struct Var {
        std::vector<std::string> names;
        std::optional<VarType> var_type;
        std::optional<ast::Expr> value;
        bool is_storage_pointer = false;
        bool is_generate = false;
        VELK_RECORD(Var, names, var_type, value, is_storage_pointer, is_generate)
    };
    struct StateVarDef {
        std::string name;
        VarType var_type;
        VELK_RECORD(StateVarDef, name, var_type)
    };
    struct ConstantDef {
        ast::Expr name;
        bool is_public = false;
        VarType var_type;
        ast::Expr value;
        VELK_RECORD(ConstantDef, name, is_public, var_type, value)
    };
    struct Throw {
        ast::Expr exception;
        VELK_RECORD(Throw, exception)
    };
    struct Revert {
        ast::Expr exception;
        VELK_RECORD(Revert, exception)
    };
    struct Try {
        StmtList body;
        std::vector<Located<CatchHandlerData>> catch_;
        StmtList finally;

        static constexpr std::string_view type_name = "Try";
        static constexpr Form form = Form::Record;
        template <typename S, typename F> static void each_field(S& self, F&& f) {
            f("body", self.body);
            f("catch", self.catch_);
            f("finally", self.finally);
        }
    };
    struct Emit {
        ast::Expr value;
        std::optional<ast::Expr> address;
        VELK_RECORD(Emit, value, address)
    };
    struct Assign {
        std::vector<ast::Expr> targets;
        std::vector<ast::Expr> values;
        bool is_generate = false;
        VELK_RECORD(Assign, targets, values, is_generate)
    };
    struct AugAssign {
        ast::Expr target;
        Operator op;
        ast::Expr value;
        bool is_generate = false;
        VELK_RECORD(AugAssign, target, op, value, is_generate)
    };
    struct Incr {
        ast::Expr target;
        bool is_generate = false;
        VELK_RECORD(Incr, target, is_generate)
    };
    struct Decr {
        ast::Expr target;
        bool is_generate = false;
        VELK_RECORD(Decr, target, is_generate)
    };
    struct If {
        ast::Expr test;
        StmtList body;
        StmtList orelse;
        VELK_RECORD(If, test, body, orelse)
    };
    struct Switch {
        ast::Expr value;
        std::vector<SwitchCaseData> cases;
        std::optional<StmtList> default_body;
        VELK_RECORD(Switch, value, cases, default_body)
    };
    struct For {
        std::vector<std::string> targets;
        ast::Expr iter;
        StmtList body;
        VELK_RECORD(For, targets, iter, body)
    };
    struct Expr {
        ast::Expr value;
        VELK_RECORD(Expr, value)
    };
    struct Break {
        VELK_UNIT(Break)
    };
    struct Continue {
        VELK_UNIT(Continue)
    };
    struct Pass {
        VELK_UNIT(Pass)
    };
    struct Return {
        std::vector<std::pair<std::string, ast::Expr>> targetvalues;
        VELK_RECORD(Return, targetvalues)
    };
    struct Yield {
        std::string target;
        ast::Expr value;
        VELK_RECORD(Yield, target, value)
    };
    struct Imports {
        StmtList body;
        VELK_RECORD(Imports, body)
    };
    struct ImportedPackage {
        std::optional<std::string> alias;
        std::string name;
        VELK_RECORD(ImportedPackage, alias, name)
    };
    struct Invoke {
        ast::Expr call;
        VELK_RECORD(Invoke, call)
    };
    struct Deploy {
        ast::Expr call;
        VELK_RECORD(Deploy, call)
    };
    struct Enlist {
        ast::Expr call;
        VELK_RECORD(Enlist, call)
    };
    struct Append {
        ast::Expr varr;
        ast::Expr element;
        bool dispersed = false;
        VELK_RECORD(Append, varr, element, dispersed)
    };
    struct Remove {
        ast::Expr map;
        ast::Expr key;
        bool is_sweepable = false;
        VELK_RECORD(Remove, map, key, is_sweepable)
    };

    // The kinds larger than an increment are boxed.
    using Value =
        std::variant<SyntaxGroup, ClassDef, EventDef, StateDef, Box<InterfaceDef>, EndpointDef,
                     AssetDef, Box<FunctionDef>, Box<Method>, Box<Field>, Box<Topic>,
                     Box<MutateInto>, Box<MutateOpen>, Observe, Disperse, Gather, Sweep, Box<Var>,
                     Box<StateVarDef>, Box<ConstantDef>, Throw, Revert, Try, Box<Emit>, Assign,
                     Box<AugAssign>, Incr, Decr, Box<If>, Box<Switch>, Box<For>, Expr, Break,
                     Continue, Pass, Return, Box<Yield>, Imports, ImportedPackage, Invoke, Deploy,
                     Enlist, Box<Append>, Box<Remove>>;

    // In a union, as an expression's kind is.
    union {
        Value value;
    };

    // A kind is moved (or copied) once, straight into its slot.
    template <KindFor<Value> K>
    StmtKind(K&& v)
        : value(std::in_place_type<Slot<std::remove_cvref_t<K>, Value>>, std::forward<K>(v)) {}
    // Defined once in the library: the variant's copies and moves are costly to instantiate.
    StmtKind(const StmtKind&);
    StmtKind(StmtKind&&) noexcept;
    StmtKind& operator=(const StmtKind&);
    StmtKind& operator=(StmtKind&&) noexcept;
    ~StmtKind() {
        if (value.index() != empty_index) {
            release();
        }
    }

    template <typename T> bool is() const { return std::holds_alternative<Slot<T, Value>>(value); }
    template <typename T> const T* get() const {
        return detail::unbox(std::get_if<Slot<T, Value>>(&value));
    }
    template <typename T> T* get() { return detail::unbox(std::get_if<Slot<T, Value>>(&value)); }

    // Copies of the call expressions of the statement (definitions are not searched).
    std::vector<ExprKind> calls() const;
    std::optional<LexicalError> valid_version(ulvo::Version version) const;

private:
    static constexpr std::size_t empty_index = detail::IndexOf<Pass, Value>::value;
    void release() noexcept;
};

struct VelkFile {
    std::string module;
    StmtList body;
    std::string file_name;
    std::optional<VelkQualifier> qualifier;

    // Module, then span and debug form of each top-level statement, then file name and one
    // qualifier byte: the input of the package fingerprint.
    std::vector<std::uint8_t> to_bytes() const;
};

} // namespace velk::ast
