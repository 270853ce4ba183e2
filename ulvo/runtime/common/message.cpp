/*
 * Writes a message body in two layouts and reads one of them back. Encode puts topics and document
 * into one encoder, while Zornize nests the topics in a pack of their own. Dezornize expects that
 * nested layout, so the two must change together.
 */
#include "ulvo/runtime/common/message.h"

namespace ulvo::runtime {

zorn::Buffer MessageBody::Encode() const {
    zorn::Zornizer z = zorn::NewZornizer();
    for (const auto& t : Topics) {
        z.ZornizeBytes(t);
    }
    z.ZornizeDocument(Values ? &*Values : nullptr);
    return z.Bytes();
}

tl::expected<zorn::Zornizer, zorn::Error> MessageBody::Zornize() const {
    zorn::Zornizer topics = zorn::NewZornizer();
    for (const auto& t : Topics) {
        topics.ZornizeBytes(t);
    }
    zorn::Zornizer z = zorn::NewZornizer();
    // The inner pack marks where the topics end, which lets the reader loop until Done without a
    // stored count.
    z.ZornizePacked(&topics);
    z.ZornizeDocument(Values ? &*Values : nullptr);
    return z;
}

tl::expected<void, zorn::Error> MessageBody::Dezornize(zorn::Dezornizer& d) {
    if (d.IsNull()) {
        return tl::unexpected(zorn::PlainError("cannot decode null object into events.Message"));
    }
    auto pack = d.DezornizePacked();
    if (!pack) {
        return tl::unexpected(std::move(pack.error()));
    }
    auto inner = pack->DezornizePacked();
    if (!inner) {
        return tl::unexpected(std::move(inner.error()));
    }
    std::vector<std::array<uint8_t, 32>> topics;
    while (!inner->Done()) {
        auto t = inner->DezornizeBytes32();
        if (!t) {
            return tl::unexpected(std::move(t.error()));
        }
        topics.push_back(*t);
    }
    auto doc = pack->DezornizeDocument();
    if (!doc) {
        return tl::unexpected(std::move(doc.error()));
    }
    // Members are assigned only after the last read that can fail, so new topics never sit beside
    // old values.
    Topics = std::move(topics);
    Values = std::move(*doc);
    return {};
}

uint64_t MessageBody::value_size() const {
    // Two topics and one entry with a 5-byte key and a 10-byte encoding give 64 + 15 = 79.
    uint64_t n = 32 * static_cast<uint64_t>(Topics.size());
    if (Values) {
        for (const auto& [key, raw] : Values->entries()) {
            n += key.size() + raw.bytes().size();
        }
    }
    return n;
}

zorn::Document log_document(std::string_view text) {
    zorn::Zornizer z = zorn::NewZornizer();
    z.ZornizeString(text);
    zorn::Document doc;
    doc.SetRaw("value", zorn::Raw(z.Bytes()));
    return doc;
}

} // namespace ulvo::runtime
