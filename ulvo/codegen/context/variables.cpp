// Blocks, argument and return positions, type questions, and the binding of variables to
// registers with the instructions it takes.

#include <algorithm>
#include <memory>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "ulvo/codegen/context/context.h"
#include "ulvo/codegen/context/scopes.h"

namespace ulvo::codegen {

namespace {

constexpr std::string_view kModuleTarget = "ulvo_codegen::module";
constexpr std::string_view kMapGather = "maps can't be gathered from storage: consider storing "
                                        "map keys in separate array and retrieve map elements "
                                        "one by one";

const std::shared_ptr<spdlog::logger>& module_log() {
    static const auto log = velk::log::logger(kModuleTarget);
    return log;
}

// The register table as a builder reads it, beside the table in the same block, so a builder
// holding it counts as sharing the table.
class SharedRegisters final : public RegisterSource {
public:
    explicit SharedRegisters(RegisterFactory table) : table(std::move(table)) {}
    tl::expected<const Register*, UlvoError> find_register(RegisterId id) const override {
        return table.find(id);
    }
    const Register* lookup_register(RegisterId id) const override { return table.lookup(id); }

    RegisterFactory table;
};

UlvoError no_register_for(VariableId var) {
    return UlvoError::RegisterNotFound(
        fmt::format("variable {} has no register assigned", var.number()));
}

} // namespace

// --- builders

tl::expected<InstructionBuilder, UlvoError> Context::ins(FunctionId function) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    return InstructionBuilder(**f,
                              std::shared_ptr<const RegisterSource>(registers_, register_source_));
}

void Context::reset_registers(RegisterFactory table) {
    auto shared = std::make_shared<SharedRegisters>(std::move(table));
    register_source_ = shared.get();
    registers_ = std::shared_ptr<RegisterFactory>(shared, &shared->table);
}

tl::expected<void, UlvoError> Context::make_compound(FunctionId function, RegisterId target,
                                                     const Type& ty) {
    auto td = add_typedef(ty, true, function.number());
    if (!td) {
        return tl::unexpected(td.error());
    }
    RegisterId ptr = create_register(Type::Ptr(), std::nullopt);
    return emit(function, [&](InstructionBuilder& b) { return b.typedef_make(target, ptr, *td); });
}

// --- blocks and variables

tl::expected<const Block*, UlvoError> Context::block(BlockId id) const {
    return blocks.block(id);
}

tl::expected<Block*, UlvoError> Context::block_mut(BlockId id) {
    return blocks.block(id);
}

tl::expected<const Variable*, UlvoError> Context::variable(VariableId id) const {
    return variables.variable(id);
}

tl::expected<Variable*, UlvoError> Context::variable_mut(VariableId id) {
    return variables.variable_mut(id);
}

tl::expected<void, UlvoError> Context::set_self_mutable(RegisterId reg, bool may_change) {
    return register_mut(reg).map([&](Register* r) { r->set_self_mutable(may_change); });
}

tl::expected<void, UlvoError> Context::drop_last_block(FunctionId function) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    // The registers of the visible variables that the block did not inherit lose their
    // variables, but those of results. Each is dropped on its own: the order is free.
    const std::vector<RegisterId>* inherited = nullptr;
    tl::expected<void, UlvoError> done;
    for_each_open_block(blocks, **f, [&](const Block& b) {
        if (inherited == nullptr) {
            inherited = &b.inherited_registers;
        }
        for (const auto& entry : b.variables_by_name) {
            if (!done) {
                return;
            }
            auto reg = registers_->register_by_variable(entry.second);
            if (!reg || std::binary_search(inherited->begin(), inherited->end(), *reg)) {
                continue;
            }
            auto r = register_(*reg);
            if (!r) {
                done = tl::unexpected(r.error());
                return;
            }
            if (!(*r)->var) {
                continue;
            }
            auto ret = is_return(function, *(*r)->var);
            if (!ret) {
                done = tl::unexpected(ret.error());
            } else if (!*ret) {
                done = remove_register_var(*reg);
            }
        }
    });
    if (!done) {
        return done;
    }
    functions[function.number()].blocks.pop_back();
    return {};
}

namespace {

// Where a variable stands among a function's arguments or among its results.
struct DeclaredAt {
    bool declared = false;
    // Its position; none when a declaration before it names no variable.
    std::optional<std::uint8_t> position;
};

DeclaredAt declared_at(const std::optional<Declaration>& declaration, FunctionId function,
                       bool result) {
    if (!declaration || declaration->function != function || declaration->result != result) {
        return {};
    }
    return DeclaredAt{true, declaration->position};
}

DeclaredAt declared_at(const Context& ctx, FunctionId function, VariableId var, bool result) {
    auto v = ctx.variables.variable(var);
    return v ? declared_at((*v)->declaration, function, result) : DeclaredAt{};
}

// Positions are counted only up to the first declaration that names no variable ("_"), so a
// parameter or result declared after one has none.
UlvoError no_position(std::string_view kind, std::string_view name) {
    return UlvoError::CompilerError(fmt::format(
        "{} {} has no position: a declaration before it names no variable", kind, name));
}

} // namespace

tl::expected<bool, UlvoError> Context::is_arg(FunctionId function, VariableId var) {
    if (auto f = this->function(function); !f) {
        return tl::unexpected(f.error());
    }
    return declared_at(*this, function, var, false).declared;
}

std::optional<std::uint8_t> Context::arg_ptr(FunctionId function, VariableId var) {
    if (!this->function(function)) {
        return std::nullopt;
    }
    return declared_at(*this, function, var, false).position;
}

tl::expected<bool, UlvoError> Context::is_return(FunctionId function, VariableId var) {
    if (auto f = this->function(function); !f) {
        return tl::unexpected(f.error());
    }
    return declared_at(*this, function, var, true).declared;
}

std::optional<std::uint8_t> Context::return_ptr(FunctionId function, VariableId var) {
    if (!this->function(function)) {
        return std::nullopt;
    }
    return declared_at(*this, function, var, true).position;
}

tl::expected<std::vector<RegisterId>, UlvoError> Context::mutating(BlockId id) const {
    std::vector<RegisterId> out;
    for (std::optional<BlockId> at = id; at;) {
        auto b = blocks.block(*at);
        if (!b) {
            return tl::unexpected(b.error());
        }
        out.insert(out.end(), (*b)->mutating_registers.begin(), (*b)->mutating_registers.end());
        at = (*b)->parent;
    }
    return out;
}

tl::expected<std::vector<RegisterId>, UlvoError> Context::observing(BlockId id) const {
    std::vector<RegisterId> out;
    for (std::optional<BlockId> at = id; at;) {
        auto b = blocks.block(*at);
        if (!b) {
            return tl::unexpected(b.error());
        }
        out.insert(out.end(), (*b)->observing_registers.begin(), (*b)->observing_registers.end());
        at = (*b)->parent;
    }
    return out;
}

// --- type questions

Type Context::classify(const Type& ty) const {
    switch (ty.kind()) {
    case Type::Kind::Map:
        return Type::Map(classify(ty.value_type()), classify(ty.index_type()));
    case Type::Kind::Array:
        return Type::Array(ty.array_size(), classify(ty.element_type()));
    case Type::Kind::Class:
        if (find_event(ty.ident())) {
            return Type::Event(ty.ident());
        }
        return ty;
    default:
        return ty;
    }
}

bool Context::is_simple(const Type& ty) const {
    if (ty.is_primitive()) {
        return true;
    }
    if (!ty.is(Type::Kind::Class)) {
        return false;
    }
    auto id = find_class(ty.ident());
    if (!id) {
        return false;
    }
    auto c = class_(*id);
    if (!c) {
        return false;
    }
    return std::all_of((*c)->fields.begin(), (*c)->fields.end(),
                       [&](const Field& f) { return is_simple(f.ty); });
}

bool Context::type_contains_map(const Type& ty) const {
    auto any = [&](auto begin, auto end, auto type_of) {
        return std::any_of(begin, end,
                           [&](const auto& e) { return type_contains_map(type_of(e)); });
    };
    auto same = [](const Type& t) -> const Type& { return t; };
    auto field = [](const Field& f) -> const Type& { return f.ty; };
    switch (ty.kind()) {
    case Type::Kind::Map:
        return true;
    case Type::Kind::Array:
        return type_contains_map(ty.element_type());
    case Type::Kind::CallArgs:
        return any(ty.slots().begin(), ty.slots().end(), same);
    case Type::Kind::Class: {
        auto id = find_class(ty.ident());
        if (!id) {
            return false;
        }
        auto c = class_(*id);
        return c && any((*c)->fields.begin(), (*c)->fields.end(), field);
    }
    case Type::Kind::Event: {
        auto id = find_event(ty.ident());
        if (!id) {
            return false;
        }
        auto types = event_all_types(*id);
        return types && any(types->begin(), types->end(), same);
    }
    case Type::Kind::Interface: {
        auto i = interface(ty.ident().name);
        return i && (any((*i)->logic.begin(), (*i)->logic.end(), field) ||
                     any((*i)->actor.begin(), (*i)->actor.end(), field));
    }
    default:
        return false;
    }
}

// --- use and assignment

tl::expected<RegisterId, UlvoError> Context::use_var(FunctionId function, VariableId var) {
    auto v = variables.variable(var);
    if (!v) {
        return tl::unexpected(v.error());
    }
    const std::optional<StorageContext> pointer = (*v)->storage_context;
    std::optional<RegisterId> reg = registers_->register_by_variable(var);
    if (!reg) {
        const Type ty = (*v)->ty();
        const std::optional<Declaration> declaration = (*v)->declaration;
        reg = create_register(ty, var);
        if (auto f = this->function(function); !f) {
            return tl::unexpected(f.error());
        }
        if (declared_at(declaration, function, true).declared &&
            (ty.is(Type::Kind::Map) || ty.is(Type::Kind::Array))) {
            if (auto made = make_compound(function, *reg, ty); !made) {
                return tl::unexpected(made.error());
            }
        }
        const auto& log = module_log();
        if (log->should_log(spdlog::level::trace)) {
            log->trace("Created new register {} to use variable {}", reg->number(), var.number());
        }
        const DeclaredAt arg = declared_at(declaration, function, false);
        if (arg.declared) {
            if (!arg.position) {
                return tl::unexpected(no_position("argument", (*v)->name));
            }
            auto done = emit(function, [&](InstructionBuilder& b) {
                return b.accept(*reg, Slot(*arg.position));
            });
            if (!done) {
                return tl::unexpected(done.error());
            }
        }
    }
    auto r = register_mut(*reg);
    if (!r) {
        return tl::unexpected(r.error());
    }
    if (pointer) {
        (*r)->set_storable(*pointer);
    } else if (!(*r)->characteristics.empty() || spdlog::should_log(spdlog::level::trace)) {
        // Nothing to take off a register without marks, but the trace line.
        (*r)->unset_storable();
    }
    return *reg;
}

tl::expected<void, UlvoError> Context::set_var(FunctionId function, VariableId var,
                                               RegisterId value, AssignKind kind) {
    auto vr = register_(value);
    if (!vr) {
        return tl::unexpected(vr.error());
    }
    const Type value_ty = (*vr)->ty;
    const std::optional<StorageContext> value_ctx = (*vr)->storage_context();
    const bool primitive = value_ty.is_primitive();
    auto v = variables.variable(var);
    if (!v) {
        return tl::unexpected(v.error());
    }
    const Type var_ty = (*v)->ty();
    const std::string& var_name = (*v)->name;
    const bool pointer = (*v)->storage_context.has_value();
    if (auto accepted = var_ty.can_accept(value_ty); !accepted) {
        return tl::unexpected(accepted.error());
    }
    if (auto f = this->function(function); !f) {
        return tl::unexpected(f.error());
    }
    const DeclaredAt ret = declared_at((*v)->declaration, function, true);

    if (ret.declared && (var_ty.is_primitive() || value_ctx)) {
        if (!ret.position) {
            return tl::unexpected(no_position("result", var_name));
        }
        if (!value_ctx || primitive) {
            return emit(function,
                        [&](InstructionBuilder& b) { return b.yield(value, Slot(*ret.position)); });
        }
        if (type_contains_map(value_ty)) {
            return tl::unexpected(UlvoError::InvalidType(std::string(kMapGather)));
        }
        if (kind != AssignKind::Gather) {
            return tl::unexpected(
                UlvoError::InvalidType("can't return storable value that's not simple"));
        }
        if (auto holder = registers_->register_by_variable(var)) {
            return emit(function, [&](InstructionBuilder& b) { return b.gather(*holder, value); });
        }
        return {};
    }
    const bool fresh_compound = var_ty.is(Type::Kind::Environment) ||
                                var_ty.is(Type::Kind::Invocation) || var_ty.is(Type::Kind::Map) ||
                                var_ty.is(Type::Kind::Array);
    if (ret.declared && fresh_compound) {
        const auto& log = module_log();
        if (log->should_log(spdlog::level::debug)) {
            log->debug("Function {}: Creating non-return target {}({}), type {}", function.number(),
                       var_name, var.number(), var_ty.to_string());
        }
        if (!registers_->register_by_variable(var)) {
            auto td = add_typedef(var_ty, true, function.number());
            if (!td) {
                return tl::unexpected(td.error());
            }
            RegisterId ptr = create_register(Type::Ptr(), std::nullopt);
            RegisterId target = create_register(var_ty, var);
            auto made = emit(
                function, [&](InstructionBuilder& b) { return b.typedef_make(target, ptr, *td); });
            if (!made) {
                return made;
            }
        }
    }

    auto target = registers_->register_by_variable(var);
    if (!target) {
        return tl::unexpected(no_register_for(var));
    }
    if (*target == value) {
        return {};
    }
    auto tr = register_(*target);
    if (!tr) {
        return tl::unexpected(tr.error());
    }
    auto disperse = [&] {
        return emit(function, [&](InstructionBuilder& b) { return b.disperse(*target, value); });
    };
    if ((*tr)->storage_context()) {
        if (kind == AssignKind::Disperse) {
            if (primitive) {
                return tl::unexpected(UlvoError::DispersePrimitive());
            }
            if (pointer && value_ctx) {
                return tl::unexpected(UlvoError::DisperseIntoStorable(var_name));
            }
            return disperse();
        }
        if (primitive) {
            return disperse();
        }
        if (!pointer) {
            return tl::unexpected(UlvoError::NotDispersed(var_name));
        }
        if (!value_ctx) {
            return tl::unexpected(UlvoError::ValueNotStorable(var_name));
        }
    }

    // The target register takes over the value.
    const Type target_ty = (*tr)->ty;
    if (target_ty.is(Type::Kind::Interface)) {
        if (auto bound = init_bound_interface(var); !bound) {
            return bound;
        }
    }
    const auto& log = module_log();
    if (log->should_log(spdlog::level::trace)) {
        log->trace("Target register {} type {} becomes register {} type {}", target->number(),
                   target_ty.to_string(), value.number(), value_ty.to_string());
    }
    auto tm = register_mut(*target);
    if (!tm) {
        return tl::unexpected(tm.error());
    }
    (*tm)->ty = value_ty;
    if (!value_ctx) {
        return emit(function, [&](InstructionBuilder& b) { return b.copy(*target, value); });
    }
    if (primitive) {
        return emit(function, [&](InstructionBuilder& b) { return b.gather(*target, value); });
    }
    if (pointer) {
        if (auto marked = set_storable(value, *value_ctx); !marked) {
            return marked;
        }
        (*variables.variable_mut(var))->storage_context = *value_ctx;
        if (auto marked = set_storable(*target, *value_ctx); !marked) {
            return marked;
        }
        return emit(function, [&](InstructionBuilder& b) { return b.swap(*target, value); });
    }
    if (kind != AssignKind::Gather) {
        return tl::unexpected(UlvoError::VariableNotStorable(var_name));
    }
    if (type_contains_map(value_ty)) {
        return tl::unexpected(UlvoError::InvalidType(std::string(kMapGather)));
    }
    return emit(function, [&](InstructionBuilder& b) { return b.gather(*target, value); });
}

tl::expected<void, UlvoError> Context::set_var_slot(FunctionId function, VariableId var,
                                                    RegisterId object, Slot slot) {
    auto obj = register_(object);
    if (!obj) {
        return tl::unexpected(obj.error());
    }
    const Type object_ty = (*obj)->ty;
    if (auto f = this->function(function); !f) {
        return tl::unexpected(f.error());
    }
    const DeclaredAt ret = declared_at(*this, function, var, true);
    if (ret.declared) {
        const auto& position = ret.position;
        if (!position) {
            auto v = variables.variable(var);
            return tl::unexpected(
                no_position("result", v ? (*v)->name : std::to_string(var.number())));
        }
        RegisterId fresh = create_register(object_ty.slot_type(slot.number()), std::nullopt);
        auto holder = registers_->register_by_variable(var);
        return emit(function, [&](InstructionBuilder& b) {
            return b.getfld(fresh, object, slot)
                .and_then([&]() -> tl::expected<void, UlvoError> {
                    if (holder) {
                        return b.copy(*holder, fresh);
                    }
                    return {};
                })
                .and_then([&] { return b.yield(fresh, Slot(*position)); });
        });
    }
    auto holder = registers_->register_by_variable(var);
    if (!holder) {
        return tl::unexpected(no_register_for(var));
    }
    auto hr = register_mut(*holder);
    if (!hr) {
        return tl::unexpected(hr.error());
    }
    (*hr)->ty = object_ty.slot_type(slot.number());
    return emit(function, [&](InstructionBuilder& b) { return b.getfld(*holder, object, slot); });
}

tl::expected<void, UlvoError> Context::generate_yields(FunctionId function) {
    auto f = function_mut(function);
    if (!f) {
        return tl::unexpected(f.error());
    }
    if (std::all_of((*f)->returns.begin(), (*f)->returns.end(),
                    [](const NamedType& r) { return r.second.is_primitive(); })) {
        return {};
    }
    const std::vector<NamedType> returns = (*f)->returns;
    const std::string fname = (*f)->name;
    for (const auto& [name, ty] : returns) {
        if (ty.is_primitive()) {
            continue;
        }
        auto v = variable_by_name(function, name);
        if (!v) {
            return tl::unexpected(v.error());
        }
        VariableId var = (*v)->id();
        auto reg = registers_->register_by_variable(var);
        if (!reg) {
            return tl::unexpected(UlvoError::RegisterNotFound(std::to_string(var.number())));
        }
        const auto& log = module_log();
        if (log->should_log(spdlog::level::debug)) {
            log->debug("Function {}:{}: Generating yield for variable \"{}\" in register {}",
                       function.number(), fname, name, reg->number());
        }
        // Inner blocks cannot redeclare a return name, so the name finds the return variable.
        auto position = return_ptr(function, var);
        if (!position) {
            return tl::unexpected(no_position("result", name));
        }
        auto done =
            emit(function, [&](InstructionBuilder& b) { return b.yield(*reg, Slot(*position)); });
        if (!done) {
            return done;
        }
    }
    return {};
}

} // namespace ulvo::codegen
