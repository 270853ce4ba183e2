#include "ulvo/codegen/stmt/compilers.h"

#include "ulvo/codegen/stmt/body.h"
#include "ulvo/codegen/stmt/control.h"
#include "ulvo/codegen/stmt/event.h"

namespace ulvo::codegen {

namespace ast = velk::ast;
using S = ast::StmtKind;

namespace {

template <typename T, typename F> void put(ConstructCompilers& table, F compile) {
    table.set(ast::StmtKind::Value(T{}).index(),
              [compile](Module& m, FunctionId f, BodyOwner owner,
                        const ast::Stmt& s) -> tl::expected<void, LocatedErrors> {
                  auto done = compile(m, f, owner, s, *s.node.get<T>());
                  if (!done) {
                      return tl::unexpected(LocatedErrors(done.error()).locate_if_none(s.location));
                  }
                  return {};
              });
}

tl::expected<void, LocatedErrors> group(Module& m, FunctionId f, BodyOwner owner, const ast::Stmt&,
                                        const S::SyntaxGroup& g) {
    // The parts of one source statement: the first failure ends it.
    for (const auto& inner : g.statements) {
        if (auto done = stmt::compile_statement(m, f, owner, inner); !done) {
            return done;
        }
    }
    return {};
}

} // namespace

ConstructCompilers statement_compilers() {
    ConstructCompilers table;
    put<S::SyntaxGroup>(table, group);
    put<S::Pass>(table,
                 [](Module&, FunctionId, BodyOwner, const ast::Stmt&,
                    const S::Pass&) -> tl::expected<void, UlvoError> { return {}; });
    put<S::Break>(table, [](Module& m, FunctionId f, BodyOwner, const ast::Stmt&, const S::Break&) {
        return control::codegen(m, f, control::Kind::Break);
    });
    put<S::Continue>(table,
                     [](Module& m, FunctionId f, BodyOwner, const ast::Stmt&, const S::Continue&) {
                         return control::codegen(m, f, control::Kind::Continue);
                     });
    table.event_member = [](Module& m, EventId id, const ast::Stmt& member,
                            bool topic) -> tl::expected<void, UlvoError> {
        if (const auto* t = member.node.get<S::Topic>()) {
            return event::field_or_topic(m, id, t->name, t->topic_type, true);
        }
        const auto& f = *member.node.get<S::Field>();
        return event::field_or_topic(m, id, f.name, f.field_type, topic);
    };
    return table;
}

namespace stmt {

const ConstructCompilers& nested_compilers() {
    static const ConstructCompilers table = statement_compilers();
    return table;
}

tl::expected<void, LocatedErrors> compile_statement(Module& module, FunctionId function,
                                                    BodyOwner owner, const ast::Stmt& s) {
    auto done = module.codegen(nested_compilers(), function, owner, s);
    if (!done) {
        return tl::unexpected(done.error().locate_if_none(s.location));
    }
    return {};
}

tl::expected<void, LocatedErrors> compile_body(Module& module, FunctionId function, BodyOwner owner,
                                               const ast::StmtList& body) {
    LocatedErrors errors;
    for (const auto& s : body) {
        if (auto done = compile_statement(module, function, owner, s); !done) {
            errors.append(std::move(done.error()));
        }
    }
    if (!errors.empty()) {
        return tl::unexpected(std::move(errors));
    }
    return {};
}

} // namespace stmt

} // namespace ulvo::codegen
