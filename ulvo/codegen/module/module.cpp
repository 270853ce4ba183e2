#include "ulvo/codegen/module/module.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/log/log.h"

namespace ulvo::codegen {

namespace ast = velk::ast;

namespace {

LocatedErrors placed(LocatedErrors errors, const ast::Location& at, const std::string& file) {
    for (auto& e : errors.errors) {
        e = e.locate_if_none(at).set_filename(file);
    }
    return errors;
}

StateQualifier from_endpoint(ast::EndpointStateQualifier q) {
    using E = ast::EndpointStateQualifier;
    switch (q) {
    case E::Dynamic:
        return StateQualifier::Dynamic;
    case E::Static:
        return StateQualifier::Static;
    case E::Pure:
        return StateQualifier::Pure;
    case E::Persistent:
        return StateQualifier::Persistent;
    case E::Ephemeral:
        return StateQualifier::Ephemeral;
    case E::Readonly:
        return StateQualifier::Readonly;
    case E::Asset:
        return StateQualifier::Asset;
    }
    return StateQualifier::Dynamic;
}

std::vector<NamedType> pairs(const std::vector<DeclaredVariable>& vars) {
    std::vector<NamedType> out;
    out.reserve(vars.size());
    for (const auto& v : vars) {
        out.emplace_back(v.name, v.ty);
    }
    return out;
}

} // namespace

ConstructCompilers::ConstructCompilers() : by_kind(std::variant_size_v<ast::StmtKind::Value>) {}

void ConstructCompilers::set(std::size_t kind_index, StatementCompiler compiler) {
    by_kind.at(kind_index) = std::move(compiler);
}

Module::Module(std::string module_name) : name(std::move(module_name)) {
    context.name = name;
}

tl::expected<void, UlvoError> Module::set_velkbrax(const velkbrax::VelkBrax& manifest) {
    if (manifest.target && manifest.target->ulvo.version) {
        auto v = version_try_from(*manifest.target->ulvo.version);
        if (!v) {
            return tl::unexpected(UlvoError::VersionError(v.error()));
        }
    }
    context.manifest = manifest;
    return {};
}

void Module::store_files(const std::vector<ast::VelkFile>& source) {
    files = source;
}

tl::expected<std::string, UlvoError> Module::path() const {
    if (!context.manifest) {
        return tl::unexpected(
            UlvoError::CompilerError(fmt::format("missing velk.brax in {}", name)));
    }
    return context.path();
}

tl::expected<FunctionId, UlvoError> Module::define_function(const ast::StmtKind::FunctionDef& def,
                                                            bool /*symbols_present*/) {
    std::optional<Qualifier> qualifier;
    if (def.qualifier) {
        qualifier = static_cast<Qualifier>(*def.qualifier);
    }
    std::optional<StateQualifier> level;
    if (def.state_qualifier) {
        level = from_endpoint(*def.state_qualifier);
    } else if (def.qualifier == ast::EndpointQualifier::Deploy ||
               def.qualifier == ast::EndpointQualifier::Enlist) {
        if (context.ulvo_version() == Version::V0_3_2) {
            level = def.qualifier == ast::EndpointQualifier::Deploy ? StateQualifier::Persistent
                                                                    : StateQualifier::Ephemeral;
        } else {
            level = StateQualifier::Dynamic;
        }
    }
    FunctionId id =
        context.create_function(Function(FunctionId(0), context.path(), def.name, def.is_endpoint,
                                         qualifier, level, "/", {}, {}, def.is_public));
    if (auto block = context.create_block(id); !block) {
        return tl::unexpected(block.error());
    }
    auto args = context.declare_variables(id, def.args);
    if (!args) {
        return tl::unexpected(args.error());
    }
    auto returns = context.declare_variables(id, def.returns);
    if (!returns) {
        return tl::unexpected(returns.error());
    }
    auto& f = context.functions[id.number()];
    f.args = pairs(*args);
    f.returns = pairs(*returns);
    return id;
}

tl::expected<void, LocatedErrors> Module::add_global_constant(const ast::StmtKind::ConstantDef& def,
                                                              const Constant& constant,
                                                              const Variable& bound) {
    const auto* target = def.name.node.get<ast::ExprKind::Name>();
    if (target == nullptr || target->id.scope.value) {
        return tl::unexpected(
            LocatedErrors(UlvoError::InvalidType(
                              fmt::format("{} is not a constant name", ast::to_text(def.name.node)))
                              .locate(def.name.location)));
    }
    // A superglobal has no value of its own to number among the constants.
    if (constant.is<Constant::Superglobal>()) {
        return tl::unexpected(
            LocatedErrors(UlvoError::InvalidType(
                              fmt::format("{} is not a constant", ast::to_text(def.value.node)))
                              .locate(def.value.location)));
    }
    auto typed = constant.set_type(bound.ty());
    if (!typed) {
        return tl::unexpected(LocatedErrors(UlvoError::TypeMismatch(
            fmt::format("constant {} declared as type {}, {} is of type {}", target->id.name,
                        bound.ty().to_string(), constant.to_string(), constant.ty().to_string()))));
    }
    const std::string own = context.path();
    std::uint64_t id = context.add_constant(*typed, own);
    if (auto named = context.set_constant_name(id, target->id.name, own); !named) {
        return tl::unexpected(LocatedErrors(named.error()));
    }
    return {};
}

tl::expected<void, LocatedErrors> Module::codegen(const ConstructCompilers& compilers,
                                                  FunctionId function, BodyOwner owner,
                                                  const ast::Stmt& statement) {
    const auto& compiler = compilers.by_kind.at(statement.node.value.index());
    if (!compiler) {
        std::string dump = ast::debug(statement.node);
        return tl::unexpected(LocatedErrors(
            UlvoError::NotImplemented(fmt::format("statement {}", dump.substr(0, dump.find(' '))))
                .locate(statement.location)));
    }
    return compiler(*this, function, owner, statement);
}

tl::expected<void, LocatedErrors> Module::compile_module(const ConstructCompilers& compilers) {
    if (!context.manifest) {
        return tl::unexpected(
            LocatedErrors(UlvoError::CompilerError(fmt::format("missing velk.brax in {}", name))));
    }
    const auto& manifest = *context.manifest;
    if (manifest.target && manifest.target->ulvo.version &&
        context.ulvo_version() == Version::V0_3_2) {
        if (context.logic_state) {
            if (manifest.package) {
                return tl::unexpected(
                    LocatedErrors(UlvoError::InvalidPackage("package can't have a state")));
            }
            bool deploy = false;
            for (const auto& f : context.functions) {
                deploy = deploy || f.qualifier == Qualifier::Deploy;
            }
            if (!deploy) {
                return tl::unexpected(LocatedErrors(UlvoError::MissingDeploy()));
            }
        }
        if (context.actor_state && manifest.package) {
            return tl::unexpected(
                LocatedErrors(UlvoError::InvalidPackage("package can't have a state")));
        }
    }
    LocatedErrors errors;
    const auto source = files;
    for (const auto& file : source) {
        for (const auto& statement : file.body) {
            const auto* def = statement.node.get<ast::StmtKind::FunctionDef>();
            if (def == nullptr) {
                continue;
            }
            auto id = context.find_function(ScopedIdent::from(def->name), ScopedIdent::root());
            if (!id) {
                errors.push_back(
                    id.error().locate(statement.location).set_filename(file.file_name));
                continue;
            }
            for (const auto& inner : def->body) {
                auto done = codegen(compilers, *id, BodyOwner{}, inner);
                if (!done) {
                    errors.append(placed(std::move(done.error()), inner.location, file.file_name));
                }
            }
        }
    }
    if (!errors.empty()) {
        return tl::unexpected(std::move(errors));
    }
    return {};
}

tl::expected<void, UlvoError> Module::generate_bytecode(std::uint8_t level, std::uint64_t constants,
                                                        std::uint64_t typedefs,
                                                        std::uint64_t classes, std::uint64_t events,
                                                        std::uint64_t states,
                                                        std::uint64_t externs) {
    context.allocate_registers(
        ElementBases::from_counts(constants, typedefs, classes, events, states, externs));
    return context.optimize_bytecode(level);
}

} // namespace ulvo::codegen
