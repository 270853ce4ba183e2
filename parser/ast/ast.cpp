#include "parser/ast/ast.h"

#include <array>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>

namespace velk::ast {

namespace {

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, auto v) {
    return names[static_cast<std::size_t>(v)];
}

} // namespace

std::string_view enum_name(VelkQualifier v) {
    return v == VelkQualifier::Package ? "Package" : "Asset";
}
std::string_view enum_name(Boolop v) {
    static constexpr std::array<std::string_view, 2> n{"And", "Or"};
    return pick(n, v);
}
std::string_view enum_name(Operator v) {
    static constexpr std::array<std::string_view, 8> n{"Add", "Sub", "Mult", "Div",
                                                       "Mod", "Bor", "Band", "Bxor"};
    return pick(n, v);
}
std::string_view enum_name(Unaryop v) {
    static constexpr std::array<std::string_view, 4> n{"Not", "UAdd", "USub", "BitNot"};
    return pick(n, v);
}
std::string_view enum_name(Cmpop v) {
    static constexpr std::array<std::string_view, 6> n{"Eq", "NotEq", "Lt", "LtE", "Gt", "GtE"};
    return pick(n, v);
}
std::string_view enum_name(StateQualifier v) {
    static constexpr std::array<std::string_view, 4> n{"Persistent", "Ephemeral", "Logic", "Actor"};
    return pick(n, v);
}
std::string_view enum_name(EndpointStateQualifier v) {
    static constexpr std::array<std::string_view, 7> n{
        "Dynamic", "Static", "Pure", "Persistent", "Ephemeral", "Readonly", "Asset"};
    return pick(n, v);
}
std::string_view enum_name(EndpointQualifier v) {
    static constexpr std::array<std::string_view, 4> n{"Invoke", "Interact", "Deploy", "Enlist"};
    return pick(n, v);
}
std::string_view enum_name(MutateObserve v) {
    return v == MutateObserve::Mutate ? "Mutate" : "Observe";
}

ScopedIdent ScopedIdent::from(std::string_view text) {
    // Separators are found left to right without overlap, so ":::x" splits into "" and ":x".
    std::size_t last = std::string_view::npos;
    for (std::size_t at = text.find("::"); at != std::string_view::npos;
         at = text.find("::", at + 2)) {
        last = at;
    }
    if (last == std::string_view::npos) {
        return ScopedIdent{std::string(text), Scope()};
    }
    // Splitting at every separator and joining all parts but the last gives back the text
    // before the last separator.
    return ScopedIdent{std::string(text.substr(last + 2)), Scope::from(text.substr(0, last))};
}

ScopedIdent ScopedIdent::root() {
    return ScopedIdent{"/", Scope()};
}

Constant Constant::from(std::int64_t v) {
    return Constant(Number{std::to_string(v)});
}

ExprKind ExprKind::from(std::string_view text) {
    return ExprKind(Name{ScopedIdent{std::string(text), Scope()}});
}

// Teardown in bounded depth: a node frees its children in place while the teardown is
// shallow; past a fixed depth it hands its direct sub-nodes to a work list, which the
// outermost such destructor drains, each drained node starting again from depth 0.
namespace {

template <typename T> struct IsBoxed : std::false_type {};
template <typename T> struct IsBoxed<Box<T>> : std::true_type {};

// Levels of recursion before the work list takes over: small enough for any stack.
constexpr std::uint32_t recursion_limit = 64;

template <typename Node> struct Drain {
    static thread_local std::vector<Node>* pending;
    static thread_local std::uint32_t depth;
};
template <typename Node> thread_local std::vector<Node>* Drain<Node>::pending = nullptr;
template <typename Node> thread_local std::uint32_t Drain<Node>::depth = 0;

struct ExprStealer {
    std::vector<ExprKind>& out;

    void take(Expr& e) { out.push_back(std::move(e.node)); }
    void operator()(const char*, Box<Expr>& b) {
        if (b) {
            take(*b);
        }
    }
    void operator()(const char*, std::optional<Box<Expr>>& b) {
        if (b && *b) {
            take(**b);
        }
    }
    void operator()(const char*, std::vector<Expr>& v) {
        for (auto& e : v) {
            take(e);
        }
    }
    void operator()(const char*, std::vector<NamedValue>& v) {
        for (auto& nv : v) {
            take(nv.value);
        }
    }
    void operator()(const char*, std::vector<std::pair<Expr, Expr>>& v) {
        for (auto& [k, val] : v) {
            take(k);
            take(val);
        }
    }
    void operator()(const char*, Constant& c) {
        if (auto* sg = std::get_if<Constant::Superglobal>(&c.value)) {
            if (auto* actor = std::get_if<Superglobal::Actor>(&sg->value.value)) {
                if (actor->expr) {
                    take(*actor->expr);
                }
            }
        }
    }
    template <typename T> void operator()(const char*, T&) {}
};

struct TypeStealer {
    std::vector<VarType>& out;
    void operator()(const char*, Box<VarType>& b) {
        if (b) {
            out.push_back(std::move(*b));
        }
    }
    template <typename T> void operator()(const char*, T&) {}
};

struct StmtStealer {
    std::vector<StmtKind>& out;

    void take(StmtList& list) {
        for (auto& s : list) {
            out.push_back(std::move(s.node));
        }
    }
    void operator()(const char*, StmtList& list) { take(list); }
    void operator()(const char*, std::optional<StmtList>& list) {
        if (list) {
            take(*list);
        }
    }
    void operator()(const char*, std::vector<SwitchCaseData>& cases) {
        for (auto& c : cases) {
            take(c.body);
        }
    }
    void operator()(const char*, std::vector<Located<CatchHandlerData>>& handlers) {
        for (auto& h : handlers) {
            take(h.node.body);
        }
    }
    template <typename T> void operator()(const char*, T&) {}
};

// Calls f with the index and the alternative the variant holds, by tests of the index that the
// compiler makes one jump, in place of a call through the variant's table of functions. False
// for a variant left without a value by a copy that threw.
template <typename Value, typename F, std::size_t... I>
bool on_held(Value& v, F&& f, std::index_sequence<I...>) {
    return ((v.index() == I &&
             (f(std::integral_constant<std::size_t, I>{}, *std::get_if<I>(&v)), true)) ||
            ...);
}
template <typename Value, typename F> bool on_held(Value& v, F&& f) {
    return on_held(v, f, std::make_index_sequence<std::variant_size_v<Value>>{});
}

// Converts to a constant holding an empty number, made where it is to live.
struct EmptyNumber {
    operator Constant() const { return Constant(std::in_place_type<Constant::Number>); }
};

// Builds alternative I in `to`, which holds no object, moved out of `alt`. A name's texts are
// moved by assignment: for one character that copies it inline, where a string's move
// constructor calls memcpy whatever its length.
template <typename Value, std::size_t I, typename Alt> void move_alt(Value& to, Alt& alt) noexcept {
    if constexpr (std::is_same_v<Alt, ExprKind::Name>) {
        Value* v = ::new (static_cast<void*>(&to)) Value(std::in_place_index<I>);
        ScopedIdent& id = std::get_if<I>(v)->id;
        id.name = std::move(alt.id.name);
        id.scope = std::move(alt.id.scope);
    } else if constexpr (std::is_same_v<Alt, ExprKind::Constant>) {
        // A number's text likewise, the most common constant.
        if (auto* number = std::get_if<Constant::Number>(&alt.value.value)) {
            Value* v = ::new (static_cast<void*>(&to))
                Value(std::in_place_index<I>, EmptyNumber{});
            std::get_if<Constant::Number>(&std::get_if<I>(v)->value.value)->value =
                std::move(number->value);
        } else {
            ::new (static_cast<void*>(&to)) Value(std::in_place_index<I>, std::move(alt));
        }
    } else {
        ::new (static_cast<void*>(&to)) Value(std::in_place_index<I>, std::move(alt));
    }
}

// Builds in `to`, which holds no object, the alternative `from` holds, moved out of it; a
// variant without a value leaves `to` holding `Empty`, an alternative that owns nothing.
template <typename Value, typename Empty> void move_held(Value& to, Value& from) noexcept {
    const bool held = on_held(from, [&to](auto i, auto& alt) noexcept {
        move_alt<Value, decltype(i)::value>(to, alt);
    });
    if (!held) {
        ::new (static_cast<void*>(&to)) Value(std::in_place_type<Empty>);
    }
}

// Ends the held alternative's life; the variant itself is left without one.
template <typename Value> void destroy_held(Value& v) noexcept {
    on_held(v, [](auto, auto& alt) noexcept { std::destroy_at(&alt); });
}

// What a node's move leaves behind owns nothing (empty lists and texts, null boxes), so the
// moved-from node is made a leaf in place, without its old kind's destructor: its own
// destruction later, on the stack or in a box's source, then takes nothing apart.
template <typename Value, typename Leaf> void leave_leaf(Value& moved_from) noexcept {
    ::new (static_cast<void*>(&moved_from)) Value(std::in_place_type<Leaf>);
}

// Frees the node's children, in place while shallow, and leaves it holding `Empty`, an
// alternative that owns nothing.
template <typename Node, typename Stealer, typename Empty> void tear_down(Node& node) {
    using D = Drain<Node>;
    if (D::depth < recursion_limit) {
        ++D::depth;
        destroy_held(node.value);
        leave_leaf<typename Node::Value, Empty>(node.value);
        --D::depth;
        return;
    }
    auto steal = [](Node& n, std::vector<Node>& out) {
        std::visit(
            [&](auto& alt) {
                if constexpr (IsBoxed<std::remove_cvref_t<decltype(alt)>>::value) {
                    // A box left empty by a move owns nothing.
                    if (alt) {
                        alt->each_field(*alt, Stealer{out});
                    }
                } else {
                    alt.each_field(alt, Stealer{out});
                }
            },
            n.value);
        // What is left holds no node.
        destroy_held(n.value);
        leave_leaf<typename Node::Value, Empty>(n.value);
    };
    if (D::pending != nullptr) {
        steal(node, *D::pending);
        return;
    }
    std::vector<Node> local;
    steal(node, local);
    D::pending = &local;
    const std::uint32_t outer = D::depth;
    D::depth = 0;
    while (!local.empty()) {
        Node n = std::move(local.back());
        local.pop_back();
    }
    D::depth = outer;
    D::pending = nullptr;
}

// Names, self and most constants own no sub-expression: they skip the teardown.
bool is_leaf(const ExprKind::Value& v) {
    if (std::holds_alternative<ExprKind::Name>(v) || std::holds_alternative<ExprKind::SelfObj>(v)) {
        return true;
    }
    const auto* c = std::get_if<ExprKind::Constant>(&v);
    if (c == nullptr) {
        return false;
    }
    const auto* sg = std::get_if<Constant::Superglobal>(&c->value.value);
    return sg == nullptr || !std::holds_alternative<Superglobal::Actor>(sg->value.value);
}

} // namespace

ExprKind::ExprKind(const ExprKind& o) : value(o.value) {}
// Flattened: the move of each kind is made in place, without calls.
[[gnu::flatten]] ExprKind::ExprKind(ExprKind&& o) noexcept {
    move_held<Value, SelfObj>(value, o.value);
    leave_leaf<Value, SelfObj>(o.value);
}
ExprKind& ExprKind::operator=(const ExprKind& o) {
    value = o.value;
    return *this;
}
ExprKind& ExprKind::operator=(ExprKind&& o) noexcept {
    value = std::move(o.value);
    return *this;
}
bool ExprKind::operator==(const ExprKind& o) const {
    return value == o.value;
}

StmtKind::StmtKind(const StmtKind& o) : value(o.value) {}
[[gnu::flatten]] StmtKind::StmtKind(StmtKind&& o) noexcept {
    move_held<Value, Pass>(value, o.value);
    leave_leaf<Value, Pass>(o.value);
}
StmtKind& StmtKind::operator=(const StmtKind& o) {
    value = o.value;
    return *this;
}
StmtKind& StmtKind::operator=(StmtKind&& o) noexcept {
    value = std::move(o.value);
    return *this;
}
void StmtKind::release() noexcept {
    tear_down<StmtKind, StmtStealer, Pass>(*this);
}

void ExprKind::release() noexcept {
    if (is_leaf(value)) {
        destroy_held(value);
    } else {
        tear_down<ExprKind, ExprStealer, SelfObj>(*this);
    }
}

VarType::~VarType() {
    if (std::holds_alternative<Map>(value) || std::holds_alternative<Array>(value)) {
        tear_down<VarType, TypeStealer, None>(*this);
    }
}

} // namespace velk::ast
