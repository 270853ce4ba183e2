/*
 * Builds event messages and holds them until they are collected. Log text and typed events both
 * become a Message that pairs a shared event type with its body, and an Inbox stores it beside its
 * actor. Publishing and dumping take the same mutex, so a message lands in either the current dump
 * or a later one.
 */
#include "ulvo/runtime/v083/state/events.h"

namespace ulvo::runtime::v083 {

const std::shared_ptr<const datatypes::EventType>& LogEvent() {
    return log_event<datatypes::Rules>();
}

Message NewLogMessage(std::string_view text) {
    return Message{LogEvent(), MessageBody{{}, log_document(text)}};
}

tl::expected<Message, Error>
newEventMessage(const std::shared_ptr<const datatypes::EventType>& event,
                const std::unordered_map<uint8_t, RegisterPtr>& values) {
    // A value that can't be hashed gives the zero hash and one that can't be encoded an empty
    // buffer, rather than an error.
    struct Ops : DescriptorOps {
        Bytes32 hash(const RegisterPtr& v) const {
            const Hashable* h = v->as_hashable();
            return h != nullptr ? h->Hash() : Bytes32{};
        }
        Buffer encode(const RegisterPtr& v) const {
            const Encodable* e = v->as_encodable();
            return e != nullptr ? e->Encode() : Buffer{};
        }
    };
    auto body = event_message_body(*event, values, Ops{});
    if (!body) {
        return tl::unexpected(std::move(body.error()));
    }
    return Message{event, std::move(*body)};
}

void Inbox::Publish(Message m, const Bytes32& actor) {
    std::lock_guard lock(mu_);
    messages_.push_back(MessageWithRecipient{std::move(m), actor});
}

std::vector<MessageWithRecipient> Inbox::DumpMessages() {
    std::lock_guard lock(mu_);
    std::vector<MessageWithRecipient> out;
    out.swap(messages_);
    return out;
}

} // namespace ulvo::runtime::v083
