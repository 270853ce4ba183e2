/*
 * Checks one topic or field declaration and enters it in its event. The order matters: an event
 * must be given, the declared type must resolve, and it must be primitive. Only after these checks
 * is the context asked to record the entry, so a declaration refused by them adds nothing to the
 * event.
 */
#include "ulvo/codegen/stmt/event.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/log/log.h"

namespace ulvo::codegen::event {

namespace ast = velk::ast;

tl::expected<void, UlvoError> field_or_topic(Module& module, std::optional<EventId> event,
                                             const std::string& name, const ast::VarType& declared,
                                             bool topic) {
    const char* kind = topic ? "topic" : "field";
    if (!event) {
        return tl::unexpected(
            UlvoError::EventError(fmt::format("{} statement outside of event definition", kind)));
    }
    auto log = velk::log::logger("ulvo_codegen::compiler::event");
    // The level test spares rendering the name and type to text when tracing is off.
    if (log->should_log(spdlog::level::trace)) {
        log->trace("{} {}, type {}", kind, ast::debug(name), ast::to_text(declared));
    }
    // Event names resolve here too, as event values, and are refused as not primitive below.
    auto var = module.context.variable_from_vartype(name, declared);
    if (!var) {
        return tl::unexpected(var.error());
    }
    const Type ty = var->ty();
    if (!ty.is_primitive()) {
        return tl::unexpected(UlvoError::EventError("only primitive types are allowed in events"));
    }
    return module.context.add_event_field_or_topic(*event, name, ty, topic);
}

} // namespace ulvo::codegen::event
