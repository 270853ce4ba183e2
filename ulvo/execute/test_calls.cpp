#include "ulvo/execute/test_calls.h"

#include "ulvo/codegen/context/zornize.h"
#include "ulvo/execute/call_data.h"

namespace ulvo::execute {

namespace {

IxnKind kind_of(const velk::ast::StmtKind& statement) {
    if (statement.get<velk::ast::StmtKind::Deploy>()) {
        return IxnKind::Deploy;
    }
    if (statement.get<velk::ast::StmtKind::Enlist>()) {
        return IxnKind::Enlist;
    }
    return IxnKind::Invoke;
}

} // namespace

tl::expected<std::vector<IxnWithHash>, std::string>
parse_interactions(const std::vector<std::string>& calls, const manifest::Manifest& manifest) {
    std::vector<IxnWithHash> out;
    if (calls.empty()) {
        return out;
    }
    auto statements = parse_commands(calls);
    if (!statements) {
        return tl::unexpected(statements.error().message());
    }
    out.reserve(statements->size());
    for (std::size_t i = 0; i < statements->size(); ++i) {
        // A call text of several statements lends its text to the ones after the list.
        const std::string& command = calls[i < calls.size() ? i : calls.size() - 1];
        auto call = check_endpoint_call((*statements)[i], command, kTestCallMessages);
        if (!call) {
            return tl::unexpected(std::move(call.error()));
        }
        zorn::Document::Map args;
        for (const velk::ast::NamedValue& arg : call->call->args) {
            if (arg.name.empty()) {
                continue;
            }
            auto type = manifest.routine_argument_type_by_name(call->name, arg.name);
            if (!type) {
                return tl::unexpected(type.error().message());
            }
            auto value = codegen::zornize_expr(arg.value.node);
            if (!value) {
                return tl::unexpected(value.error().to_string());
            }
            // An unsigned integer for a byte-string argument is sent as its big-endian bytes.
            if ((type->is(Type::Kind::Bytes) || type->is(Type::Kind::Identifier)) &&
                !value->empty() && (*value)[0] == 0x03) {
                (*value)[0] = 0x06;
            }
            args.insert_or_assign(arg.name, std::move(*value));
        }
        Ixn ixn;
        ixn.kind = kind_of(*call->statement);
        ixn.fuel_price = 1;
        ixn.callsite = call->name;
        ixn.calldata = zorn::Document(std::move(args));
        out.push_back(IxnWithHash::from(ixn));
    }
    return out;
}

} // namespace ulvo::execute
