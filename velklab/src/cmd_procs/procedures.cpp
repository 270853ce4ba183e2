#include "velklab/src/cmd_procs/procedures.h"

#include "velklab/src/exec_env.h"

namespace velklab {

using velk::support::JsonValue;

std::string_view strip_key(std::string_view text) {
    if (text.size() >= 10 && text.starts_with("String(\"") && text.ends_with("\")")) {
        return text.substr(8, text.size() - 10);
    }
    return text;
}

std::optional<std::string> participant_name(const ExecutionEnvironment& env,
                                            const std::optional<ulvo::protocol::Identifier>& id,
                                            const std::optional<std::string>& participant) {
    if (!id) {
        return participant;
    }
    for (const auto& name : env.cache_get_users_list()) {
        if (auto address = env.cache_user_address(name); address && *address == *id) {
            return name;
        }
    }
    return id->to_string();
}

JsonValue json_or_null(const std::optional<std::string>& text) {
    return text ? JsonValue(*text) : JsonValue();
}

JsonValue caller_constraint_json(const CallerConstraint& constraint) {
    JsonValue::Object out;
    if (const auto* set = std::get_if<CallerConstraint::Set>(&constraint.value)) {
        out.emplace("kind", JsonValue(std::string("set")));
        JsonValue::Array names;
        for (const auto& n : set->names) {
            names.emplace_back(n);
        }
        out.emplace("set", JsonValue(std::move(names)));
    } else {
        out.emplace("kind", JsonValue(std::string("any")));
    }
    return JsonValue(std::move(out));
}

} // namespace velklab
