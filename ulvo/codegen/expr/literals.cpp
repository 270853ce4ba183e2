// Constants, formatted strings, array, map and struct literals.

#include <spdlog/spdlog.h>

#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/codegen/expr/internal.h"

namespace ulvo::codegen {

using namespace expr_detail;

// Puts the constant in the module's table, ties its index k to the result register, lists k on the
// function and emits the load. With a target, the load goes into that register and its recorded
// type is left as it is; without one, a new register takes the constant's type.
ValueResult add_constant(const Frame& f, const Constant& c, std::optional<RegisterId> target) {
    Context& ctx = f.context();
    // The check comes before the table, registers and function are touched, so a module without a
    // manifest is left unchanged.
    if (!ctx.manifest) {
        return fail(UlvoError::CompilerError(fmt::format("missing velk.brax in {}", ctx.name)));
    }
    std::uint64_t k = ctx.add_constant(c, ctx.path());
    RegisterId r = target ? *target : f.create_register(c.ty());
    ctx.assign_constant(r, k);
    RegisterId q = f.create_register(identifier_type());
    auto fn = ctx.function_mut(f.function);
    if (!fn) {
        return fail(UlvoError::FunctionNotFound(std::to_string(f.function.number())));
    }
    (*fn)->add_constant(k);
    EXPR_CHECK(f.emit(&InstructionBuilder::cnst, r, q, k));
    return r;
}

namespace expr_detail {

namespace {

// PMAKE, and INCR for 1, into a new register of the type.
ExprResult small_integer(const Frame& f, const Type& ty, bool one) {
    // PMAKE makes the zero of the type and INCR raises it by one, so 0 takes one instruction and 1
    // takes two, with no entry in the constant table.
    RegisterId r = f.create_register(ty);
    EXPR_CHECK(f.emit(&InstructionBuilder::pmake, r));
    if (one) {
        EXPR_CHECK(f.emit(&InstructionBuilder::incr, r));
    }
    return one_register(r);
}

// Only U64, I64 and U256 are looked at; a Bool, a string or any other constant gives nullopt, as
// do 2 and -1. A U64 needs just the upper bound, while an I64 is compared with both values because
// it can be negative.
std::optional<bool> zero_or_one(const Constant& c) {
    if (const auto* u = c.get<Constant::U64>()) {
        if (u->value <= 1) {
            return u->value == 1;
        }
    } else if (const auto* i = c.get<Constant::I64>()) {
        if (i->value == 0 || i->value == 1) {
            return i->value == 1;
        }
    } else if (const auto* w = c.get<Constant::U256>()) {
        if (w->value.is_zero()) {
            return false;
        }
        if (w->value == zorn::U256(1)) {
            return true;
        }
    }
    return std::nullopt;
}

} // namespace

// A 1 of type U64 becomes PMAKE and INCR, a 7 goes to the constant table. Only the second way
// needs the module's manifest, so 0 and 1 compile without it.
ExprResult constant_value(const Frame& f, const Constant& c) {
    if (auto one = zero_or_one(c)) {
        return small_integer(f, c.ty(), *one);
    }
    EXPR_TRY(RegisterId r, add_constant(f, c));
    return one_register(r);
}

std::optional<bool> small_constant(const Constant& c) {
    return zero_or_one(c);
}

namespace {

// The constant a literal reads as: hex bytes where the frame reads numbers so.
tl::expected<Constant, UlvoError> read_constant(const ExprKind::Constant& n, const Frame& f) {
    const auto* number = n.value.get<velk::ast::Constant::Number>();
    if (f.flags.hex_bytes && number != nullptr) {
        return hex_bytes_constant(number->value);
    }
    return Constant::try_from(n.value);
}

// A constant whose type the frame does not expect takes the first expected type, where it
// converts to it.
void take_expected(Constant& c, const Frame& f) {
    if (f.expected.empty()) {
        return;
    }
    const Type own = c.ty();
    // One match anywhere in the list keeps the constant's own type: a U64 under {I64, U64} stays
    // U64. Under {I64} alone it becomes an I64 if converted_to gives one.
    for (const auto& t : f.expected) {
        if (t == own) {
            return;
        }
    }
    // Only the first expected type is tried. A constant that does not convert is kept, and the
    // mismatch is left for whoever checks the register's type.
    if (auto converted = c.converted_to(f.expected.front())) {
        c = std::move(*converted);
    }
}

} // namespace

// Booleans and superglobals return before the expected types are applied to the constant, so a
// hint never converts them. Other constants take the hint first and then go to constant_value, so
// the register is created with the converted type.
ExprResult constant(const Expr& e, const ExprKind::Constant& n, const Frame& f) {
    EXPR_TRY(Constant c, read_constant(n, f));
    if (const auto* b = c.get<Constant::Bool>()) {
        RegisterId r = f.create_register(Type::Bool());
        EXPR_CHECK(f.emit(&InstructionBuilder::pmake, r));
        // PMAKE gives false, and inverting it in place gives true.
        if (b->value) {
            EXPR_CHECK(f.emit(&InstructionBuilder::invert, r, r));
        }
        return one_register(r);
    }
    if (const auto* s = c.get<Constant::Superglobal>()) {
        // The sender is recognised as the first alternative of the variant, so moving the
        // alternatives would change what this branch compiles.
        if (s->value.value.index() == 0) {
            RegisterId r = f.create_register(identifier_type());
            EXPR_CHECK(f.emit(&InstructionBuilder::sender, r));
            if (f.version() == Version::V0_3_2 && !f.flags.bare_sender) {
                // The 0.3.2 sender is a participant, which no operation takes as an identifier:
                // its one field, the address, is the identifier. A field read left unread goes
                // with the sender's load, as the load alone did.
                RegisterId id = f.create_register(identifier_type());
                EXPR_CHECK(f.emit(&InstructionBuilder::getfld, id, r, Slot(0)));
                return one_register(id);
            }
            return one_register(r);
        }
        if (const auto* actor = std::get_if<Superglobal::Actor>(&s->value.value)) {
            const Expr& address = *actor->expr;
            const Type id = identifier_type();
            EXPR_TRY(RegisterId x, codegen_value(address, f.with_expected({&id, 1})));
            EXPR_TRY(Type ty, f.type_of(x));
            if (!ty.is(Type::Kind::Identifier)) {
                return fail_at(UlvoError::TypeMismatch("not an Identifier"), address.location);
            }
            const Type actor_type = Type::Identifier(ResourceKind::Actor);
            EXPR_TRY(const Register* reg, f.context().register_(x));
            if (reg->var) {
                // A variable keeps its own type: the actor identifier is a copy of it.
                RegisterId y = f.create_register(actor_type);
                EXPR_CHECK(f.emit(&InstructionBuilder::copy, y, x));
                return one_register(y);
            }
            EXPR_CHECK(f.set_type(x, actor_type));
            return one_register(x);
        }
        // With sender and actor handled, the value must be a logic reference; std::get throws if
        // another alternative is ever added and gets here.
        const auto& logic = std::get<Superglobal::Logic>(s->value.value);
        return fail_at(
            UlvoError::InvalidType(fmt::format("Logic {} can't be used here", logic.name)),
            e.location);
    }
    take_expected(c, f);
    return constant_value(f, c);
}

// Register a gathers the text from left to right. For a string chunk followed by a number chunk
// the code is COPY into a, then STR of the number into t, then JOIN a, a, t; a string without
// chunks is a bare PMAKE.
ExprResult fstr(const Expr& e, const ExprKind::Fstr& n, const Frame& f) {
    RegisterId a = f.create_register(Type::String());
    if (n.chunks.empty()) {
        EXPR_CHECK(f.emit(&InstructionBuilder::pmake, a));
        return one_register(a);
    }
    if (const auto* first = n.chunks.front().node.get<ExprKind::Name>();
        first != nullptr && first->id.scope.value) {
        return fail_at(UlvoError::NotImplemented(fmt::format(
                           "namespaces are not supported yet: {}::", *first->id.scope.value)),
                       e.location);
    }
    for (std::size_t i = 0; i < n.chunks.size(); ++i) {
        const Location at = i == 0 ? e.location : n.chunks[i].location;
        EXPR_TRY(RegisterId v, codegen_value(n.chunks[i], f, at));
        EXPR_TRY(Type ty, f.type_of(v));
        const bool is_string = ty == Type::String();
        // The first chunk starts the text, so it is written into a rather than joined. It is
        // copied even when it is a string already, because later joins write to a and must not
        // alter a variable read here.
        if (i == 0) {
            EXPR_CHECK(is_string ? f.emit(&InstructionBuilder::copy, a, v)
                                 : f.emit(&InstructionBuilder::str, a, v));
        } else if (is_string) {
            EXPR_CHECK(f.emit(&InstructionBuilder::join, a, a, v));
        } else {
            RegisterId t = f.create_register(Type::String());
            EXPR_CHECK(f.emit(&InstructionBuilder::str, t, v));
            EXPR_CHECK(f.emit(&InstructionBuilder::join, a, a, t));
        }
    }
    return one_register(a);
}

namespace {

// An empty list counts as all literal, so on engines other than 0.3.2 an empty array also becomes
// a constant.
bool all_literal(const std::vector<Expr>& elts) {
    for (const auto& x : elts) {
        if (!x.node.is_literal()) {
            return false;
        }
    }
    return true;
}

UlvoError element_mismatch(std::size_t i, const Type& got, const Type& element) {
    return UlvoError::InvalidType(
        fmt::format("can't assign {}-th element of type {} to array of type {}", i, got, element));
}

// Whether compiling an element would write log lines: then it is compiled, for them.
bool logs_elements() {
    static const auto compiler = velk::log::logger("ulvo_codegen::compiler");
    static const auto module = velk::log::logger("ulvo_codegen::module");
    static const auto builder = velk::log::logger("ulvo_codegen::function::builder");
    return compiler->should_log(spdlog::level::debug) || module->should_log(spdlog::level::debug) ||
           builder->should_log(spdlog::level::debug);
}

// Declared ahead because nested literals recurse: literal_type asks the array and map helpers, and
// those ask it for each element.
std::optional<Type> literal_type(const Expr& x, const Frame& f);

// The type of an array literal of literals, as `array` gives it when its elements are each of
// the element type; none otherwise.
std::optional<Type> array_literal_type(const ExprKind::Array& n, const Frame& f) {
    // A missing element type or a wrong length gives no type, so the literal is compiled and
    // `array` reports the error. An empty list passes with any declared length, as it does there.
    if (!n.element_type ||
        (n.declared_size && !n.elts.empty() && n.elts.size() != *n.declared_size)) {
        return std::nullopt;
    }
    velk::ast::VarType declared(velk::ast::VarType::Array{n.declared_size, *n.element_type});
    auto v = f.context().variable_from_vartype("", declared);
    auto t = Type::try_from(*n.element_type);
    if (!v || !t) {
        return std::nullopt;
    }
    // Two derivations of the element type are in play, as in `array`: the one from the variable is
    // what elements are compared with, the classified one goes into the result. Changing one here
    // without changing `array` would make the foretold type differ from the compiled one.
    const Type element = v->inner_type();
    for (const auto& x : n.elts) {
        if (literal_type(x, f) != element) {
            return std::nullopt;
        }
    }
    return Type::Array(n.declared_size, f.context().classify(*t));
}

// The key and value types of a map literal's declaration.
struct MapTypes {
    Type key;
    Type value;
};

std::optional<MapTypes> map_types(const ExprKind::Map& n, const Frame& f) {
    auto vv = f.context().variable_from_vartype("", *n.value_type);
    auto kv = f.context().variable_from_vartype("", *n.index_type);
    if (!vv || !kv) {
        return std::nullopt;
    }
    return MapTypes{kv->value ? kv->value->ty() : Type::Null(),
                    vv->value ? vv->value->ty() : Type::Null()};
}

// Whether each pair of a map literal of literals has the key and value types, as `map_pair`
// finds them.
bool pairs_typed(const ExprKind::Map& n, const MapTypes& types, const Frame& f) {
    // Key and value each get their own hint, as in map_pair, so a constant that converts to the
    // declared type counts as matching. A map without pairs passes.
    for (const auto& [k, v] : n.elts) {
        if (literal_type(k, f.with_expected({&types.key, 1})) != types.key ||
            literal_type(v, f.with_expected({&types.value, 1})) != types.value) {
            return false;
        }
    }
    return true;
}

std::optional<Type> map_literal_type(const ExprKind::Map& n, const Frame& f) {
    auto types = map_types(n, f);
    auto vt = Type::try_from(*n.value_type);
    auto kt = Type::try_from(*n.index_type);
    if (!types || !vt || !kt || !pairs_typed(n, *types, f)) {
        return std::nullopt;
    }
    return Type::Map(f.context().classify(*vt), f.context().classify(*kt));
}

// The type of the register that compiling a literal in the frame gives, found without
// compiling it: for constants read as numbers, strings, bytes or booleans, negated numbers,
// and array and map literals of those. None for any other literal, and for one whose compile
// fails or is not sure to succeed: that one is compiled, for its errors.
std::optional<Type> literal_type(const Expr& x, const Frame& f) {
    if (x.node.valid_version(f.version())) {
        return std::nullopt;
    }
    if (const auto* n = x.node.get<ExprKind::Constant>()) {
        auto c = read_constant(*n, f);
        if (!c || c->is<Constant::Superglobal>()) {
            return std::nullopt;
        }
        // Booleans are settled before take_expected, in the same order as in `constant`; a hint
        // must not change them here either.
        if (c->is<Constant::Bool>()) {
            return Type::Bool();
        }
        take_expected(*c, f);
        return c->ty();
    }
    if (const auto* n = x.node.get<ExprKind::UnaryOp>()) {
        // A negated number is signed, as the negation's compile makes it.
        const auto* operand = n->operand->node.get<ExprKind::Constant>();
        if (n->op != velk::ast::Unaryop::USub || f.flags.hex_bytes || operand == nullptr ||
            operand->value.get<velk::ast::Constant::Number>() == nullptr) {
            return std::nullopt;
        }
        // 0 and 1 are I64 when negated, whatever the frame expects: -1 is settled here without
        // asking for the operand's type.
        if (auto c = Constant::try_from(operand->value); c && small_constant(*c)) {
            return Type::I64();
        }
        // Larger numbers take the frame's hint first, so a 5 read as U64 or I64 makes -5 an I64,
        // while a 5 turned into U256 gives no answer and is compiled.
        auto ty = literal_type(*n->operand, f.with_receiver(std::nullopt));
        if (ty == Type::U64() || ty == Type::I64()) {
            return Type::I64();
        }
        return std::nullopt;
    }
    if (const auto* n = x.node.get<ExprKind::Array>()) {
        return f.version() == Version::V0_3_2 ? std::nullopt : array_literal_type(*n, f);
    }
    if (const auto* n = x.node.get<ExprKind::Map>()) {
        return f.version() == Version::V0_3_2 ? std::nullopt : map_literal_type(*n, f);
    }
    return std::nullopt;
}

// A literal's expression for its constant: where it stands in the files being compiled, else
// a copy.
std::shared_ptr<const ExprKind> literal_expr(const Expr& e, const Frame& f) {
    if (const auto& tree = f.module.tree()) {
        // The aliasing shared_ptr shares ownership of the whole tree but points at this node, so
        // the constant keeps the tree alive without copying the literal.
        return {tree, &e.node};
    }
    return std::make_shared<const ExprKind>(e.node);
}

} // namespace

// Two ways lead to the result. On engines other than 0.3.2, a list of literals becomes one Complex
// constant that holds the literal's expression, and its elements emit nothing into the function.
// Otherwise the array is made by TYPEDEF_MAKE and filled one element at a time. Both need each
// element's type to equal the element type exactly.
ExprResult array(const Expr& e, const ExprKind::Array& n, const Frame& f) {
    if (!n.element_type) {
        return fail_at(UlvoError::InvalidType("Missing array type before the list of literals"),
                       e.location);
    }
    if (n.declared_size && !n.elts.empty() && n.elts.size() != *n.declared_size) {
        return fail_at(UlvoError::InvalidArrayLength(*n.declared_size, n.elts.size()), e.location);
    }
    velk::ast::VarType declared(velk::ast::VarType::Array{n.declared_size, *n.element_type});
    EXPR_TRY(Variable v, f.context().variable_from_vartype("", declared));
    const Type element = v.inner_type();
    if (f.version() != Version::V0_3_2 && all_literal(n.elts)) {
        // The elements are only checked. Where their types cannot be told without compiling
        // them, they are compiled in a copy of the module that is then dropped.
        bool checked = f.context().manifest && !logs_elements();
        // The first element whose type is unknown or different ends the loop and sends the whole
        // list, from its start, through the scratch compile, which finds the error if there is
        // one. A missing manifest or debug logging skips the loop and leads to the same compile.
        for (std::size_t i = 0; checked && i < n.elts.size(); ++i) {
            checked = literal_type(n.elts[i], f) == element;
        }
        if (!checked) {
            Module scratch = f.module;
            Frame sf{scratch, f.function, f.scope, f.receiver, f.expected, f.flags};
            for (std::size_t i = 0; i < n.elts.size(); ++i) {
                EXPR_TRY(RegisterId x, codegen_value(n.elts[i], sf, e.location));
                // Register x was made in the scratch module, so its type has to be asked of sf,
                // not f.
                EXPR_TRY(Type ty, sf.type_of(x));
                if (!(ty == element)) {
                    return fail_at(element_mismatch(i, ty, element), n.elts[i].location);
                }
            }
        }
        EXPR_TRY(Type t, Type::try_from(*n.element_type));
        Type array_type = Type::Array(n.declared_size, f.context().classify(t));
        Constant c(Constant::Complex{array_type, literal_expr(e, f)});
        EXPR_TRY(RegisterId r, add_constant(f, c));
        return one_register(r);
    }
    const Type ty = v.value ? v.value->ty() : Type::Null();
    VariableId t = f.context().variables.create_temp_variable(v.value);
    if (v.storage_context) {
        EXPR_TRY(Variable * tv, f.context().variables.variable_mut(t));
        tv->storage_context = v.storage_context;
    }
    RegisterId a = f.context().create_register(ty, t);
    EXPR_TRY(TypedefId d, f.context().add_typedef(ty, true, f.function.number()));
    RegisterId p = f.create_register(Type::Ptr());
    EXPR_CHECK(f.emit(&InstructionBuilder::typedef_make, a, p, d));
    if (n.elts.empty()) {
        return one_register(a);
    }
    // One index register serves all elements. It starts at 0 and is raised before every element
    // but the first, so three elements are stored at 0, 1 and 2 with two INCRs.
    RegisterId k = f.create_register(Type::U64());
    EXPR_CHECK(f.emit(&InstructionBuilder::pmake, k));
    for (std::size_t i = 0; i < n.elts.size(); ++i) {
        if (i > 0) {
            EXPR_CHECK(f.emit(&InstructionBuilder::incr, k));
        }
        EXPR_TRY(RegisterId x, codegen_value(n.elts[i], f, e.location));
        EXPR_TRY(Type xt, f.type_of(x));
        if (!(xt == element)) {
            return fail_at(element_mismatch(i, xt, element), n.elts[i].location);
        }
        // An array without a declared size has to GROW before SETIDX, for it has no place for the
        // next element yet. The type check comes first, so a wrong element stops before either.
        if (!n.declared_size) {
            EXPR_CHECK(f.emit(&InstructionBuilder::grow, a));
        }
        EXPR_CHECK(f.emit(&InstructionBuilder::setidx, a, k, x));
    }
    return one_register(a);
}

namespace {

// Compiles one (key, value) pair and checks both types.
tl::expected<std::pair<RegisterId, RegisterId>, LocatedErrors>
map_pair(const Frame& f, const std::pair<Expr, Expr>& pair, const Type& key_type,
         const Type& value_type) {
    // The key is compiled and checked before the value is touched, so when both are wrong the key
    // is the one reported.
    EXPR_TRY(RegisterId k, codegen_value(pair.first, f.with_expected({&key_type, 1})));
    EXPR_TRY(Type kt, f.type_of(k));
    if (!(kt == key_type)) {
        return fail_at(UlvoError::InvalidType(fmt::format(
                           "can't use key of type {} for map index of type {}", kt, key_type)),
                       pair.first.location);
    }
    EXPR_TRY(RegisterId v, codegen_value(pair.second, f.with_expected({&value_type, 1})));
    EXPR_TRY(Type vt, f.type_of(v));
    if (!(vt == value_type)) {
        return fail_at(UlvoError::InvalidType(fmt::format(
                           "can't use key of type {} for map value of type {}", vt, value_type)),
                       pair.second.location);
    }
    return std::pair{k, v};
}

} // namespace

ExprResult map(const Expr& e, const ExprKind::Map& n, const Frame& f) {
    EXPR_TRY(Variable vv, f.context().variable_from_vartype("", *n.value_type));
    EXPR_TRY(Variable kv, f.context().variable_from_vartype("", *n.index_type));
    const Type value_type = vv.value ? vv.value->ty() : Type::Null();
    const Type key_type = kv.value ? kv.value->ty() : Type::Null();
    const Type map_type = Type::Map(value_type, key_type);
    RegisterId m = f.create_register(map_type);
    EXPR_TRY(TypedefId d, f.context().add_typedef(map_type, true, f.function.number()));
    RegisterId p = f.create_register(Type::Ptr());
    EXPR_CHECK(f.emit(&InstructionBuilder::typedef_make, m, p, d));
    bool literal = f.version() != Version::V0_3_2;
    for (const auto& [k, v] : n.elts) {
        literal = literal && k.node.is_literal() && v.node.is_literal();
    }
    if (literal) {
        // The pairs are compiled in a scratch copy when the manifest is missing, when log lines
        // are wanted or when a type cannot be told or does not match. The instructions and
        // registers go with the copy, and only an error reaches the caller.
        if (!f.context().manifest || logs_elements() ||
            !pairs_typed(n, MapTypes{key_type, value_type}, f)) {
            Module scratch = f.module;
            Frame sf{scratch, f.function, f.scope, f.receiver, f.expected, f.flags};
            for (const auto& pair : n.elts) {
                EXPR_CHECK(map_pair(sf, pair, key_type, value_type));
            }
        }
        EXPR_TRY(Type vt, Type::try_from(*n.value_type));
        EXPR_TRY(Type kt, Type::try_from(*n.index_type));
        Type ty = Type::Map(f.context().classify(vt), f.context().classify(kt));
        Constant c(Constant::Complex{ty, literal_expr(e, f)});
        EXPR_TRY(RegisterId r, add_constant(f, c));
        return one_register(r);
    }
    // Pairs are set in source order. Equal keys are not looked for here, so each one gets its own
    // SETKEY.
    for (const auto& pair : n.elts) {
        EXPR_TRY(auto kv_regs, map_pair(f, pair, key_type, value_type));
        EXPR_CHECK(f.emit(&InstructionBuilder::setkey, m, kv_regs.first, kv_regs.second));
    }
    return one_register(m);
}

ExprResult struct_(const Expr& e, const ExprKind::Struct& n, const Frame& f) {
    if (!n.name) {
        return fail_at(UlvoError::InvalidStatement("anonymous structures are not supported yet"),
                       e.location);
    }
    const ScopedIdent& name = *n.name;
    Context& ctx = f.context();
    // A scope that does not resolve fails here with its own error instead of as a missing class
    // further down.
    EXPR_CHECK(ctx.scope_to_file(name.scope));
    // Classes come before events: a name that is both builds the class.
    if (auto cls = ctx.find_class(name)) {
        // Privacy matters only for a scoped name; a class named without scope may be private.
        if (name.scope.value) {
            EXPR_TRY(const Class* c, ctx.class_(*cls));
            if (!c->is_public) {
                return fail_at(UlvoError::PrivateObject(velk::ast::to_text(name)), e.location);
            }
        }
        EXPR_TRY(Function * fn, f.function_mut());
        fn->add_class(*cls);
        RegisterId r = f.create_register(Type::Class(name));
        RegisterId p = f.create_register(Type::Ptr());
        EXPR_CHECK(f.emit(&InstructionBuilder::class_make, r, p, *cls));
        // Field values do not see the receiver but keep the frame's flags, the reverse of
        // event_value.
        const Frame field_frame = f.with_receiver(std::nullopt);
        for (const auto& field : n.fields) {
            // Fields are set in the order written, each in the slot its name has in the class, so
            // the literal need not follow the declared order.
            EXPR_TRY(Slot s, ctx.class_field_slot(*cls, field.name));
            EXPR_TRY(const Class* c, ctx.class_(*cls));
            EXPR_TRY(Type ft, c->field_type(s));
            EXPR_TRY(RegisterId x,
                     codegen_value(field.value, field_frame.with_expected({&ft, 1}), e.location));
            EXPR_TRY(Type xt, f.type_of(x));
            if (!(xt == ft)) {
                return fail_at(
                    UlvoError::InvalidType(fmt::format(
                        "Field '{}' is of type '{}', value of type '{}'", field.name, ft, xt)),
                    field.value.location);
            }
            EXPR_CHECK(f.emit(&InstructionBuilder::setfld, r, s, x));
        }
        return one_register(r);
    }
    if (ctx.find_event(name)) {
        EXPR_TRY(RegisterId r, event_value(f, name, n.fields));
        return one_register(r);
    }
    return fail_at(
        UlvoError::ClassError(fmt::format("class not found {}", velk::ast::to_text(name))),
        e.location);
}

} // namespace expr_detail

} // namespace ulvo::codegen
