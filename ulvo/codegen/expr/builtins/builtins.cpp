#include "ulvo/codegen/expr/builtins/builtins.h"

namespace ulvo::codegen::builtins {

std::optional<std::string> standard_dunder(std::string_view) {
    return std::nullopt;
}

Result lower(const Frame&, const Request&) {
    return std::nullopt;
}

} // namespace ulvo::codegen::builtins
