#pragma once

// The conditions of an events query, collected once from its query pairs and applied to each
// event. An absent list is no condition; a present one keeps only the events it names.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ulvo/engine/environment.h"

namespace ulvo::engine {

// The first topic of the events of that name: BLAKE2b-256 of the name's zorn text.
protocol::Hash32 name_digest(std::string_view name);

struct EventsFilter {
    std::optional<std::vector<protocol::Hash32>> names;
    std::optional<std::vector<protocol::LogicId>> logic_ids;
    std::optional<std::vector<protocol::Hash32>> ixhashes;
    std::optional<std::vector<protocol::Identifier>> addresses;
    // Topic index to the hash it must hold; none for a value that did not parse.
    std::map<std::uint8_t, std::optional<protocol::Hash32>> topics;

    static EventsFilter from_query(const std::vector<std::pair<std::string, std::string>>& query);
    bool keeps(const Event& event) const;
    // The kept events, in their order.
    std::vector<Event> select(std::vector<Event> events) const;
};

} // namespace ulvo::engine
