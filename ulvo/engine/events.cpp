// The events query: keys of one name are alternatives, different keys all must hold.

#include "ulvo/engine/events_filter.h"

#include <algorithm>
#include <charconv>

#include "support/digest.h"
#include "ulvo/engine/engine.h"
#include "ulvo/engine/handler_util.h"
#include "zorn/codec.h"

namespace ulvo::engine {

using namespace handlers;
using protocol::Hash32;
using protocol::events::EventsResponse;

namespace {

// The number after every leading "topic": an optional "+", then digits, at most 255.
std::optional<std::uint8_t> topic_index(std::string_view key) {
    // The word may be repeated, and the number is what remains after the last one: "topic2" and
    // "topictopic2" both give 2, and "topic+07" gives 7. "topic" alone, "topic-1" and "topic256"
    // give none, so such keys are ignored by the query.
    constexpr std::string_view word = "topic";
    if (!key.starts_with(word)) {
        return std::nullopt;
    }
    while (key.starts_with(word)) {
        key.remove_prefix(word.size());
    }
    if (key.starts_with('+')) {
        key.remove_prefix(1);
    }
    if (key.empty() ||
        !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (char c : key) {
        value = value * 10 + static_cast<unsigned>(c - '0');
        // Testing after each digit also bounds the arithmetic. The value is at most 255 before the
        // next step, so it never passes 2559, however many digits the key has.
        if (value > 255) {
            return std::nullopt;
        }
    }
    return static_cast<std::uint8_t>(value);
}

// An absent list stays absent and sets no condition. Texts that do not parse are dropped, but the
// list stays present. If each one is dropped the list is empty, and an empty list matches no
// event.
template <class T, class Parse>
std::optional<std::vector<T>> parsed(const std::optional<std::vector<std::string>>& texts,
                                     Parse parse) {
    if (!texts) {
        return std::nullopt;
    }
    std::vector<T> out;
    for (const auto& t : *texts) {
        if (auto v = parse(t)) {
            out.push_back(std::move(*v));
        }
    }
    return out;
}

template <class T> bool among(const std::vector<T>& set, const T& v) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

} // namespace

Hash32 name_digest(std::string_view name) {
    Hash32 h;
    h.bytes = velk::support::blake2b_256(zorn::zornize(std::string(name)));
    return h;
}

EventsFilter EventsFilter::from_query(const std::vector<std::pair<std::string, std::string>>& q) {
    EventsFilter f;
    std::optional<std::vector<std::string>> logic_ids;
    std::optional<std::vector<std::string>> ixhashes;
    std::optional<std::vector<std::string>> addresses;
    // The list comes into being with its first value, so being present means that the query named
    // the key at least once.
    auto push = [](auto& list, auto value) {
        if (!list) {
            list.emplace();
        }
        list->push_back(std::move(value));
    };
    // The texts are only gathered here and are parsed after the loop. Names are the exception: a
    // name can always be hashed, so its digest goes straight into the filter. Keys that fit no
    // branch are ignored.
    for (const auto& [key, value] : q) {
        if (key == "name") {
            push(f.names, name_digest(value));
        } else if (key == "logicid") {
            push(logic_ids, value);
        } else if (key == "ixhash") {
            push(ixhashes, value);
        } else if (key == "address") {
            push(addresses, value);
        } else if (auto n = topic_index(key)) {
            auto h = Hash32::from_str(value);
            // A hash that does not parse is still recorded under its index, without a value.
            // keeps() then rejects each event, where leaving the entry out would have widened the
            // result.
            f.topics[*n] = h ? std::optional<Hash32>(*h) : std::nullopt;
        }
    }
    auto ok = [](auto v) { return v ? std::optional(std::move(*v)) : std::nullopt; };
    f.logic_ids = parsed<protocol::LogicId>(
        logic_ids, [&](const std::string& t) { return ok(protocol::LogicId::from_str(t)); });
    f.ixhashes =
        parsed<Hash32>(ixhashes, [&](const std::string& t) { return ok(Hash32::from_str(t)); });
    f.addresses = parsed<protocol::Identifier>(
        addresses, [&](const std::string& t) { return ok(protocol::Identifier::from_str(t)); });
    return f;
}

bool EventsFilter::keeps(const Event& e) const {
    // A name is matched through the first topic, which holds its digest. An event without topics
    // has no name and fails the condition.
    if (names && (e.topics.empty() || !among(*names, e.topics.front()))) {
        return false;
    }
    if (logic_ids && !among(*logic_ids, e.logic_id)) {
        return false;
    }
    if (ixhashes && !among(*ixhashes, e.ixhash)) {
        return false;
    }
    if (addresses && (!e.address || !among(*addresses, *e.address))) {
        return false;
    }
    for (const auto& [n, hash] : topics) {
        // The size test has to come before the access. With index 2 and an event of two topics, 2
        // <= 2 holds and the event is rejected without reading past its end.
        if (!hash || e.topics.size() <= n || e.topics[n] != *hash) {
            return false;
        }
    }
    return true;
}

std::vector<Event> EventsFilter::select(std::vector<Event> events) const {
    std::erase_if(events, [&](const Event& e) { return !keeps(e); });
    return events;
}

EventsResponse Engine::get_events(const protocol::Request& request, const std::string& env_name) {
    auto env = environment(env_name);
    if (!env) {
        return failure<EventsResponse>(Message::Kind::EnvironmentNotFound);
    }
    const EventsFilter filter = EventsFilter::from_query(request.query);
    // Only the copy is made inside with_read. The filtering works on that copy afterwards, so a
    // long query does not extend the read.
    auto copy = (*env)->with_read([](const Environment& e) { return e.events; });
    return success<EventsResponse>(filter.select(std::move(copy)));
}

} // namespace ulvo::engine
