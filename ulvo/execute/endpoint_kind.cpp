/*
 * Compares an endpoint's kind with the text of the interaction's kind and, when they differ,
 * builds a refusal that names both.
 */
#include "ulvo/execute/endpoint_kind.h"

#include <fmt/format.h>

namespace ulvo::execute {

namespace {

std::string_view article(std::string_view word) {
    // Gives "an invoke" but "a deploy"; an empty word or a capital vowel gets "a".
    return !word.empty() && std::string_view("aeiou").find(word.front()) != std::string_view::npos
               ? "an"
               : "a";
}

} // namespace

tl::expected<void, std::string> check_endpoint_kind(const manifest::Routine& endpoint,
                                                    IxnKind kind) {
    const std::string_view wanted = to_string(kind);
    if (endpoint.kind == wanted) {
        return {};
    }
    return tl::unexpected(fmt::format(
        "invalid callsite '{}': {} interactions run only {} endpoints, but '{}' is {} {} endpoint",
        endpoint.name, wanted, wanted, endpoint.name, article(endpoint.kind), endpoint.kind));
}

} // namespace ulvo::execute
