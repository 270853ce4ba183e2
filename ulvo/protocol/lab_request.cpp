/*
 * Gives `LabRequest` its inert defaults: no snapshot, a restore that answers false without an
 * error, memory changes that are dropped, and an empty memory map.
 */
#include "ulvo/protocol/lab_request.h"

namespace ulvo::protocol {

std::string_view debug_name(HttpMethod method) {
    switch (method) {
    case HttpMethod::Get:
        return "Get";
    case HttpMethod::Post:
        return "Post";
    case HttpMethod::Delete:
        return "Delete";
    }
    // Reached only by a value outside the enumerators, such as 7 cast to `HttpMethod`; an
    // enumerator added without a case would also print "Get".
    return "Get";
}

std::optional<std::vector<std::uint8_t>> LabRequest::snapshot_state(std::string_view) {
    return std::nullopt;
}

tl::expected<bool, std::string> LabRequest::restore_state(std::string_view,
                                                          std::span<const std::uint8_t>) {
    return false;
}

void LabRequest::set_memory(std::string_view, std::string_view, std::string_view) {}

void LabRequest::remove_memory(std::string_view, std::string_view) {}

Memory LabRequest::memory_values(std::string_view) {
    return {};
}

} // namespace ulvo::protocol
