/*
 * Turns the texts of test calls into interactions for a run and holds back those whose kind their
 * endpoint does not admit. Parsing checks each statement and encodes its named arguments by the
 * types in the manifest. The refused calls are then taken out of the list with their places noted,
 * so that once the rest have run, their outputs can be merged back in the order of the calls.
 */
#include "ulvo/execute/test_calls.h"

#include <algorithm>

#include "ulvo/codegen/context/zornize.h"
#include "ulvo/execute/call_data.h"
#include "ulvo/execute/endpoint_kind.h"

namespace ulvo::execute {

namespace {

// Any statement that is neither a deploy nor an enlist counts as an invoke.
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

// All or nothing: the first statement or argument that fails gives its error, and the interactions
// built so far are dropped.
tl::expected<std::vector<IxnWithHash>, std::string>
parse_interactions(const std::vector<std::string>& calls, const manifest::Manifest& manifest) {
    std::vector<IxnWithHash> out;
    // The index of the last call below is taken as size minus one, which would wrap around for an
    // empty list.
    if (calls.empty()) {
        return out;
    }
    auto statements = parse_commands(calls);
    if (!statements) {
        return tl::unexpected(statements.error().message());
    }
    out.reserve(statements->size());
    // With two call texts that parse to three statements, the statements take texts 0, 1 and 1.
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
            // A name given twice keeps the later value.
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

// On return `ixns` holds only the admitted calls, in their old order; the places recorded are
// those in the list as it was passed in.
RefusedCalls take_refused(std::vector<IxnWithHash>& ixns, const manifest::Manifest& manifest) {
    RefusedCalls refused;
    std::vector<IxnWithHash> kept;
    kept.reserve(ixns.size());
    for (std::size_t i = 0; i < ixns.size(); ++i) {
        // A callsite that is no endpoint is left to the runtime, which answers it as before.
        auto endpoint = manifest.endpoint(ixns[i].callsite);
        auto admitted = endpoint ? check_endpoint_kind(*endpoint, ixns[i].kind)
                                 : tl::expected<void, std::string>();
        // A default expected holds success, so a callsite without an endpoint is kept here.
        if (admitted) {
            kept.push_back(std::move(ixns[i]));
            continue;
        }
        CallOutput out;
        out.interaction = interaction_text(ixns[i]);
        out.version = manifest.version;
        out.refusal = std::move(admitted.error());
        refused.outputs.emplace_back(i, std::move(out));
    }
    ixns = std::move(kept);
    return refused;
}

// The ascending order comes from the loop that records the refusals. With calls 1 and 3 of four
// refused and outputs A and C from the run, the first insert gives A, r1, C and the second A, r1,
// C, r3.
void RefusedCalls::put_back(std::vector<CallOutput>& ran) const {
    // In ascending places, so each lands where it stood among all calls.
    for (const auto& [at, out] : outputs) {
        // Where fewer outputs came back than the place needs, the refusal goes at the end rather
        // than past it.
        ran.insert(ran.begin() + static_cast<std::ptrdiff_t>(std::min(at, ran.size())), out);
    }
}

} // namespace ulvo::execute
