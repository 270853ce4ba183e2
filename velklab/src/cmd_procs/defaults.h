#pragma once

// The environment's defaults, the whole user and logic lists, and single logics: one
// request each, the name cache kept in step after a success answer.

#include <cstdint>
#include <string_view>

#include <tl/expected.hpp>

#include "velklab/res_handlers/errors.h"
#include "velklab/res_handlers/schemas.h"

namespace velklab {

class ExecutionEnvironment;

tl::expected<ActionSchema, LabError> get_default_fuel(ExecutionEnvironment& env);
tl::expected<ActionSchema, LabError> set_default_fuel(ExecutionEnvironment& env,
                                                      std::uint64_t fuel);
tl::expected<ActionSchema, LabError> set_default_sender(ExecutionEnvironment& env,
                                                        std::string_view name);
tl::expected<ActionSchema, LabError> wipe_default_sender(ExecutionEnvironment& env);
tl::expected<ActionSchema, LabError> wipe_users(ExecutionEnvironment& env);
tl::expected<ActionSchema, LabError> wipe_logics(ExecutionEnvironment& env);
tl::expected<ActionSchema, LabError> get_logics_details(ExecutionEnvironment& env,
                                                        std::string_view name);
tl::expected<ActionSchema, LabError> wipe_logics_details(ExecutionEnvironment& env,
                                                         std::string_view name);

/// A new memory variable; refused when the key is cached under any kind.
tl::expected<ActionSchema, LabError> set_mem_var(ExecutionEnvironment& env, std::string_view name,
                                                 std::string_view value);
/// A name shown by the kind of its cache entry: memory variable, logic or user.
tl::expected<ActionSchema, LabError> get_other(ExecutionEnvironment& env, std::string_view name);
/// A name wiped by the kind of its cache entry.
tl::expected<ActionSchema, LabError> wipe_other(ExecutionEnvironment& env, std::string_view name);

} // namespace velklab
