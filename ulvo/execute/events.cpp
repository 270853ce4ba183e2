/*
 * Converts the three event forms to and from zorn in two ways. The record way writes the fields by
 * position, so write and from_zorn of a form must list them in the same order. The document way
 * stores each field under its name, and try_from looks the names up again, failing on the first
 * field it can't get. A separate helper renders the values of an event as one line of text.
 */
#include "ulvo/execute/events.h"

#include "ulvo/execute/typed_decode.h"

namespace ulvo::execute {

namespace {

using Topics = std::vector<Array32>;

template <class T> zorn::Result<T> field(const zorn::Document& doc, std::string_view key) {
    return doc.get<T>(key);
}

// The topics and the values under their keys, the two fields the later forms share.
zorn::Result<std::pair<Topics, zorn::Document>> topics_values(const zorn::Document& doc) {
    // Topics are fetched before values, so a document lacking both is reported for its topics.
    auto topics = field<Topics>(doc, "topics");
    if (!topics) {
        return zorn::fail(std::move(topics.error()));
    }
    auto values = field<zorn::Document>(doc, "values");
    if (!values) {
        return zorn::fail(std::move(values.error()));
    }
    return std::pair{std::move(*topics), std::move(*values)};
}

} // namespace

void UlvoEvent032::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, address, topics, data);
}

zorn::Result<UlvoEvent032> UlvoEvent032::from_zorn(zorn::ZornBuffer& buf) {
    // The tuple's elements are handed to the event by position, so the types listed here must
    // follow both the struct's member order and the order used in write.
    return zorn::read_record<Array32, Topics, zorn::Document>(buf).map(
        [](auto&& t) { return std::make_from_tuple<UlvoEvent032>(std::move(t)); });
}

zorn::Document UlvoEvent032::to_document() const {
    // The keys must stay equal to those try_from asks for, or a document made here couldn't be
    // read back.
    return zorn::Document(zorn::Document::Map{{"address", zorn::zornize(address)},
                                              {"topics", zorn::zornize(topics)},
                                              {"data", zorn::zornize(data)}});
}

zorn::Result<UlvoEvent032> UlvoEvent032::try_from(const zorn::Document& doc) {
    auto address = field<Array32>(doc, "address");
    if (!address) {
        return zorn::fail(std::move(address.error()));
    }
    auto topics = field<Topics>(doc, "topics");
    if (!topics) {
        return zorn::fail(std::move(topics.error()));
    }
    auto data = field<zorn::Document>(doc, "data");
    if (!data) {
        return zorn::fail(std::move(data.error()));
    }
    return UlvoEvent032{*address, std::move(*topics), std::move(*data)};
}

void UlvoEvent040::write(zorn::ZornWriteBuffer& buf) const {
    zorn::write_record(buf, topics, values_);
}

zorn::Result<UlvoEvent040> UlvoEvent040::from_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record<Topics, zorn::Document>(buf).map(
        [](auto&& t) { return std::make_from_tuple<UlvoEvent040>(std::move(t)); });
}

zorn::Document UlvoEvent040::to_document() const {
    return zorn::Document(
        zorn::Document::Map{{"topics", zorn::zornize(topics)}, {"values", zorn::zornize(values_)}});
}

zorn::Result<UlvoEvent040> UlvoEvent040::try_from(const zorn::Document& doc) {
    // map runs the lambda only on success; an error from the shared helper passes through
    // unchanged.
    return topics_values(doc).map([](auto&& tv) {
        return UlvoEvent040{std::move(tv.first), std::move(tv.second)};
    });
}

void UlvoEvent050::write(zorn::ZornWriteBuffer& buf) const {
    // actor_id and logic_id have the same type, so swapping them here or in the struct would still
    // compile and would silently exchange the two ids on reading.
    zorn::write_record(buf, topics, values_, actor_id, logic_id);
}

zorn::Result<UlvoEvent050> UlvoEvent050::from_zorn(zorn::ZornBuffer& buf) {
    return zorn::read_record<Topics, zorn::Document, Array32, Array32>(buf).map(
        [](auto&& t) { return std::make_from_tuple<UlvoEvent050>(std::move(t)); });
}

zorn::Document UlvoEvent050::to_document() const {
    return zorn::Document(zorn::Document::Map{{"topics", zorn::zornize(topics)},
                                              {"values", zorn::zornize(values_)},
                                              {"actor_id", zorn::zornize(actor_id)},
                                              {"logic_id", zorn::zornize(logic_id)}});
}

zorn::Result<UlvoEvent050> UlvoEvent050::try_from(const zorn::Document& doc) {
    // The shared fields are read first and the two ids after them, each failure returning at once,
    // so no partly filled event gets out.
    auto tv = topics_values(doc);
    if (!tv) {
        return zorn::fail(std::move(tv.error()));
    }
    auto actor = field<Array32>(doc, "actor_id");
    if (!actor) {
        return zorn::fail(std::move(actor.error()));
    }
    auto logic = field<Array32>(doc, "logic_id");
    if (!logic) {
        return zorn::fail(std::move(logic.error()));
    }
    return UlvoEvent050{std::move(tv->first), std::move(tv->second), *actor, *logic};
}

// Values a and b reading as 1 and 2 give >>> {"a": "1", "b": "2"}, and an empty document gives >>>
// {}. Values go through the untyped reading, since no manifest types are at hand here.
std::string event_text(const zorn::Document& values) {
    std::string out = ">>> {";
    bool first = true;
    for (const auto& [name, value] : values.entries()) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += "\"" + name + "\": \"" + try_dezornize(value) + "\"";
    }
    out += "}";
    return out;
}

} // namespace ulvo::execute
