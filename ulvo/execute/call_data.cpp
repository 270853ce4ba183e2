/*
 * Turns call texts into the argument bytes of a call. The text is wrapped as a small source file
 * and parsed into statements, each statement is checked to be a plain endpoint call, and its named
 * arguments are zornized one by one into a document that is then written out. Each stage hands its
 * failure on as a value, so the first error ends the run. The checks take their wording from a
 * message table, which lets different callers share them.
 */
#include "ulvo/execute/call_data.h"

#include <map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/actions/grammar.h"
#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/codegen/context/zornize.h"
#include "zorn/document.h"
#include "zorn/write_buffer.h"

namespace ulvo::execute {

using velk::ast::ExprKind;
using velk::ast::StmtKind;

const CallMessages kCallDataMessages{"Invalid command: {}", "Invalid endpoint call '{}'",
                                     "Specifying outputs of the endpoint in a call is not allowed",
                                     "Invalid endpoint name '{}'",
                                     "Can't use scope in endpoint call: {}"};
const CallMessages kTestCallMessages{"invalid command: {}", "invaiid endpoint call '{}'",
                                     "specifying outputs of the endpoint in a call is not allowed",
                                     "invaiid endpoint name '{}'",
                                     "can't use scope in endpoint call: {}"};

tl::expected<velk::ast::StmtList, velk::ast::LexicalError>
parse_commands(const std::vector<std::string>& commands) {
    std::string source = "velk cmdparser\n";
    for (std::size_t i = 0; i < commands.size(); ++i) {
        // The line feed goes between commands only, so that two neighbours can't run together into
        // one statement.
        if (i > 0) {
            source += '\n';
        }
        source += commands[i];
    }
    auto file = velk::parser::parse(source);
    if (!file) {
        return tl::unexpected(std::move(file.error()));
    }
    return std::move(file->body);
}

tl::expected<EndpointCall, std::string> check_endpoint_call(const velk::ast::Stmt& statement,
                                                            const std::string& command,
                                                            const CallMessages& messages) {
    const velk::ast::Expr* expr = nullptr;
    if (const auto* s = statement.node.get<StmtKind::Invoke>()) {
        expr = &s->call;
    } else if (const auto* s = statement.node.get<StmtKind::Deploy>()) {
        expr = &s->call;
    } else if (const auto* s = statement.node.get<StmtKind::Enlist>()) {
        expr = &s->call;
    } else {
        // The templates come from the message table at run time, hence fmt::runtime: the compiler
        // doesn't check their placeholders, so each must fit the single argument passed here.
        return tl::unexpected(fmt::format(fmt::runtime(messages.invalid_command), command));
    }
    const auto* call = expr->node.get<ExprKind::Call>();
    if (call == nullptr) {
        return tl::unexpected(
            fmt::format(fmt::runtime(messages.invalid_call), velk::ast::to_text(expr->node)));
    }
    // This comes before the name checks, so a call with both outputs and a bad name is reported
    // for its outputs.
    if (!call->outputs.empty()) {
        return tl::unexpected(std::string(messages.outputs));
    }
    const auto* name = call->func->node.get<ExprKind::Name>();
    if (name == nullptr) {
        return tl::unexpected(
            fmt::format(fmt::runtime(messages.invalid_name), velk::ast::to_text(call->func->node)));
    }
    if (name->id.scope.value) {
        return tl::unexpected(
            fmt::format(fmt::runtime(messages.scoped), velk::ast::to_text(name->id.scope)));
    }
    // The two pointers point into the given statement, so the statement must outlive the returned
    // value and must not be moved meanwhile.
    return EndpointCall{&statement.node, call, name->id.name};
}

tl::expected<CallData, std::string> CallData::try_from(const std::string& text) {
    static const auto log = velk::log::logger("ulvo_util::calldata_parser");
    log->debug("calldata: {}", text);
    const std::vector<std::string> commands{text};
    auto statements = parse_commands(commands);
    if (!statements) {
        return tl::unexpected("Error parsing commands: " + statements.error().message());
    }
    CallData out;
    for (std::size_t i = 0; i < statements->size(); ++i) {
        // A text of several lines has one command for all its statements.
        const std::string& command = commands[i < commands.size() ? i : 0];
        auto call = check_endpoint_call((*statements)[i], command, kCallDataMessages);
        if (!call) {
            return tl::unexpected(std::move(call.error()));
        }
        zorn::Document::Map args;
        for (const velk::ast::NamedValue& arg : call->call->args) {
            // An argument without a name has no key in the document and is left out without an
            // error.
            if (arg.name.empty()) {
                continue;
            }
            // Tested before the value is zornized, so a repeated name is reported even if its
            // second value couldn't be converted; emplace alone would silently keep the first
            // value.
            if (args.contains(arg.name)) {
                return tl::unexpected("Duplicate call param: " + arg.name);
            }
            auto value = codegen::zornize_expr(arg.value.node);
            if (!value) {
                return tl::unexpected(value.error().to_string());
            }
            args.emplace(arg.name, std::move(*value));
        }
        auto buf = zorn::ZornWriteBuffer::with_capacity(256);
        zorn::Document(std::move(args)).write(buf);
        // Each round replaces the bytes of the one before, yet an error in an earlier statement
        // still fails the whole text.
        out.bytes = std::move(buf).output();
    }
    return out;
}

} // namespace ulvo::execute
