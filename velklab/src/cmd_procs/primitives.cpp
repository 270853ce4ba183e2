// Work that needs no engine: call data and documents to and from zorn, hex texts, named
// values resolved from the cache, and compiling the current project.

#include <filesystem>

#include <spdlog/spdlog.h>

#include "compiler/velkbrax/utf8.h"
#include "compiler/velkbrax/velkbrax.h"
#include "parser/actions/grammar.h"
#include "parser/actions/tree_ops.h"
#include "support/home_folder.h"
#include "support/log/log.h"
#include "ulvo/codegen/context/zornize.h"
#include "ulvo/codegen/driver/driver.h"
#include "ulvo/execute/typed_decode.h"
#include "ulvo/manifest/manifest.h"
#include "velklab/src/cmd_procs/procedures.h"
#include "velklab/src/exec_env.h"
#include "velklab/src/numbers.h"

namespace velklab {

namespace ast = velk::ast;
namespace primitives = ulvo::protocol::primitives;

namespace {

ast::Expr bytes_constant(const ast::Expr& like, std::vector<std::uint8_t> bytes) {
    return ast::Expr(
        like.location, like.end_location,
        ast::ExprKind{ast::ExprKind::Constant{ast::Constant::Bytes{std::move(bytes)}}});
}

ast::Expr str_constant(const ast::Expr& like, std::string text) {
    return ast::Expr(like.location, like.end_location,
                     ast::ExprKind{ast::ExprKind::Constant{ast::Constant::Str{std::move(text)}}});
}

/// The text to encode or decode: a memory variable's value when the text names one.
std::string operand(const ExecutionEnvironment& env, std::string_view text) {
    if (auto value = env.cache_get_mem_val(text)) {
        return std::move(*value);
    }
    return std::string(text);
}

LabError compile_failed(std::string message) {
    return LabError(LabErrorKind::CompileFailed, std::move(message));
}

} // namespace

tl::expected<std::vector<std::uint8_t>, std::string> hex_to_bytes(std::string_view text) {
    const bool odd = text.size() % 2 != 0;
    if (text.size() >= 2 && text.starts_with("0x")) {
        text.remove_prefix(2);
    }
    if (odd) {
        return tl::unexpected(std::string("Hex string must have an even number of characters"));
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto byte = parse_unsigned(text.substr(i, 2), 0xff, 16);
        if (!byte) {
            return tl::unexpected(std::string(byte.error()));
        }
        out.push_back(static_cast<std::uint8_t>(*byte));
    }
    return out;
}

ast::Expr ExecutionEnvironment::identified_named_values(const ast::Expr& expr) const {
    ast::Expr out = expr;
    if (auto* call = out.node.get<ast::ExprKind::Call>()) {
        for (auto& arg : call->args) {
            arg = identified_named_value(arg);
        }
    } else if (auto* st = out.node.get<ast::ExprKind::Struct>()) {
        for (auto& field : st->fields) {
            field = identified_named_value(field);
        }
    }
    return out;
}

ast::NamedValue ExecutionEnvironment::identified_named_value(const ast::NamedValue& named) const {
    ast::NamedValue out = named;
    ast::Expr& value = out.value;
    if (const auto* name = std::get_if<ast::ExprKind::Name>(&value.node.value)) {
        if (name->id.scope.value) {
            return out;
        }
        const std::string& key = name->id.name;
        if (auto address = cache_user_address(key)) {
            value = bytes_constant(value, {address->bytes.begin(), address->bytes.end()});
        } else if (auto id = cache_logic_id(key)) {
            auto ident = id->identifier();
            value = bytes_constant(value, {ident.bytes.begin(), ident.bytes.end()});
        } else if (auto text = cache_get_mem_val(key)) {
            std::string lower = *text;
            for (char& c : lower) {
                if (c >= 'A' && c <= 'Z') {
                    c = static_cast<char>(c - 'A' + 'a');
                }
            }
            std::string_view rest = lower;
            while (rest.starts_with("0x")) {
                rest.remove_prefix(2);
            }
            if (auto bytes = strict_hex(rest)) {
                value = bytes_constant(value, std::move(*bytes));
            } else {
                value = str_constant(value, std::move(*text));
            }
        }
    } else if (auto* array = value.node.get<ast::ExprKind::Array>()) {
        for (auto& element : array->elts) {
            element = identified_named_values(element);
        }
    } else if (auto* map = std::get_if<ast::ExprKind::Map>(&value.node.value)) {
        for (auto& [k, v] : map->elts) {
            k = identified_named_values(k);
            v = identified_named_values(v);
        }
    } else if (auto* st = value.node.get<ast::ExprKind::Struct>()) {
        for (auto& field : st->fields) {
            field = identified_named_value(field);
        }
    }
    return out;
}

tl::expected<std::vector<std::uint8_t>, LabError>
ExecutionEnvironment::parse_zornize_ast(std::string_view text) const {
    auto failed = [](std::string message) {
        return tl::unexpected(
            LabError(LabErrorKind::CallDataError, "Failed to parse calldata: " + message));
    };
    auto expr = velk::parser::parse_expr(text);
    if (!expr) {
        return failed(expr.error().message());
    }
    if (const auto* array = expr->node.get<ast::ExprKind::Array>()) {
        if (!array->declared_size && !array->element_type && !array->elts.empty()) {
            return failed("missing name for: " +
                          velk::parser::actions::expr_display(array->elts.front().node));
        }
    }
    auto log = velk::log::logger("velklab::cmd_procs::primitives");
    if (log->should_log(spdlog::level::debug)) {
        log->debug("expr: {}", velk::parser::actions::expr_debug(*expr));
    }
    auto bytes = ulvo::codegen::zornize_expr(identified_named_values(*expr).node);
    if (!bytes) {
        return tl::unexpected(LabError(LabErrorKind::CallDataError, bytes.error().to_string()));
    }
    return std::move(*bytes);
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::docencode(std::string_view text) const {
    auto bytes = parse_zornize_ast(operand(*this, text));
    if (!bytes) {
        return tl::unexpected(LabError(LabErrorKind::CallDataError, bytes.error().display()));
    }
    DocEncode answer;
    answer.response.data = primitives::Encoded{std::move(*bytes)};
    return ActionSchema(std::move(answer));
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::docdecode(std::string_view text) const {
    auto bytes = hex_to_bytes(operand(*this, text));
    if (!bytes) {
        return tl::unexpected(LabError(LabErrorKind::DecodeError, std::move(bytes.error())));
    }
    DocDecode answer;
    answer.response.data = primitives::Decoded{ulvo::execute::try_dezornize(*bytes)};
    return ActionSchema(std::move(answer));
}

tl::expected<std::string, LabError>
ExecutionEnvironment::compile_velkbrax(const velkbrax::VelkBrax& project) const {
    if (!project.target) {
        return tl::unexpected(compile_failed("no [target] section in the velk.brax file"));
    }
    if (project.target->arch != "ULVO") {
        return tl::unexpected(
            compile_failed("only ULVO target architecture is supported, requested '" +
                           project.target->arch + "'"));
    }
    if (project_ == nullptr) {
        return tl::unexpected(compile_failed("no project files in this session"));
    }
    std::string std_packages;
    if (auto home = velk::support::home_folder()) {
        std_packages = velkbrax::path_text(*home / ".velk/pkg/");
    }
    auto files = project.velk_files(*project_);
    if (!files) {
        return tl::unexpected(compile_failed(files.error().to_string()));
    }
    ulvo::codegen::UlvoCodegen codegen;
    codegen.optimization_level = 2;
    const auto loaded = velkbrax::Project::load(*project_, project, *files, std_packages);
    auto result = codegen.run(std::move(*files), loaded, project);
    if (!result) {
        return tl::unexpected(compile_failed(result.error().message()));
    }
    ulvo::Version version = ulvo::Version::V0_8_0;
    if (const auto& text = project.target->ulvo.version) {
        auto parsed = ulvo::version_try_from(*text);
        if (!parsed) {
            return tl::unexpected(compile_failed(parsed.error().message()));
        }
        version = *parsed;
    }
    auto manifest = ulvo::manifest::Manifest::generate_from(std::span(&*result, 1),
                                                            project.target->ulvo.format, version);
    if (!manifest) {
        return tl::unexpected(compile_failed(manifest.error().message()));
    }
    auto hex = manifest->to_zorn();
    if (!hex) {
        return tl::unexpected(compile_failed(hex.error().to_string()));
    }
    return std::move(*hex);
}

} // namespace velklab
