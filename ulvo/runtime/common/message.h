#pragma once

// The body of an event message: its topics and its value document, with the flat encoding,
// the zorn form and its reader, the log document, and the building of an event message from
// values by field position.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "support/fatal.h"
#include "ulvo/runtime/common/descriptors.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

struct MessageBody {
    std::vector<std::array<uint8_t, 32>> Topics;
    std::optional<zorn::Document> Values; // absent is written as null

    // Each topic as a 32-byte word, then the document; the encoder's single value (the
    // document alone without topics, else one pack).
    zorn::Buffer Encode() const;
    // Two elements: a pack of the topic words, then the document.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
    // The zorn form; Null fails with "cannot decode null object into events.Message". On an
    // error the body is left as it was.
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);

    // The measured size: each value's key and encoding lengths, and 32 a topic.
    uint64_t value_size() const;

    bool operator==(const MessageBody&) const = default;
};

// The values of a log message: the one key "value" holding the text as a word.
zorn::Document log_document(std::string_view text);

// The built-in "ulvo.Log" event of the descriptors of `G`: no topics, one string field "value".
template <class G> const std::shared_ptr<const descriptors::EventType<G>>& log_event() {
    using Ops = descriptors::Ops<G>;
    static const std::shared_ptr<const descriptors::EventType<G>> log = [] {
        auto e = Ops::NewEvent("ulvo.Log", 0,
                               Ops::NewFields({{"value", Ops::primitive(G::Primitive::String)}}));
        if (!e) {
            velk::support::fatal(e.error().message());
        }
        return *e;
    }();
    return log;
}

// What building an event message needs of a generation's fields and values.
//   ops.name(field) -> text, ops.hash(value) -> 32 bytes, ops.same_type(value, field) -> bool,
//   ops.field_type_text(field), ops.value_type_text(value) -> text, ops.encode(value) -> bytes
// `value_at(p)` gives the value at position p or null.
//
// Topic 0 is the signature hash, then the hash of the values at positions 0 to topics - 1
// ("value not found for position %d" when one is missing); then every field with a value at
// its position must have its type ("type mismatch for field &%v '%v'. expected: %v. got: %v")
// and its encoding goes into the document under the field's name.
template <class Fields, class ValueAt, class Ops>
tl::expected<MessageBody, Error> NewEventMessage(const std::array<uint8_t, 32>& sighash,
                                                 uint8_t topics, const Fields& fields,
                                                 ValueAt value_at, const Ops& ops) {
    MessageBody m;
    m.Topics.reserve(std::size_t{topics} + 1);
    m.Topics.push_back(sighash);
    for (unsigned p = 0; p < topics; ++p) {
        const auto* v = value_at(static_cast<uint8_t>(p));
        if (v == nullptr) {
            return tl::unexpected(Error::format("value not found for position %d", p));
        }
        m.Topics.push_back(ops.hash(*v));
    }
    zorn::Document doc;
    unsigned p = 0;
    for (const auto& field : fields) {
        if (p > 255) {
            break;
        }
        if (const auto* v = value_at(static_cast<uint8_t>(p))) {
            if (!ops.same_type(*v, field)) {
                return tl::unexpected(Error::format(
                    "type mismatch for field &%v '%v'. expected: %v. got: %v", p, ops.name(field),
                    ops.field_type_text(field), ops.value_type_text(*v)));
            }
            doc.SetRaw(std::string(ops.name(field)), zorn::Raw(ops.encode(*v)));
        }
        ++p;
    }
    m.Values = std::move(doc);
    return m;
}

// The field side of the ops above, for fields that hold `Name` and `Type` and values that give
// their `Type()`; a generation adds `hash` and `encode`.
struct DescriptorOps {
    template <class F> std::string_view name(const F& f) const { return f->Name; }
    template <class V, class F> bool same_type(const V& v, const F& f) const {
        return v->Type()->Equals(*f->Type);
    }
    template <class F> std::string field_type_text(const F& f) const { return f->Type->String(); }
    template <class V> std::string value_type_text(const V& v) const { return v->Type()->String(); }
};

// The message body of the event from the values by position; a position without a value, or
// with a null one, has none. An event without a field table has no fields.
template <class Event, class Values, class Ops>
tl::expected<MessageBody, Error> event_message_body(const Event& event, const Values& values,
                                                    const Ops& ops) {
    using Fields = std::remove_cvref_t<decltype(event.fields()->fields())>;
    static const Fields none;
    const auto& fields = event.fields() ? event.fields()->fields() : none;
    return NewEventMessage(
        event.SigHash(), event.topics(), fields,
        [&](uint8_t p) -> const typename Values::mapped_type* {
            auto it = values.find(p);
            return it == values.end() || !it->second ? nullptr : &it->second;
        },
        ops);
}

} // namespace ulvo::runtime
