/*
 * Builds event messages by pairing an event type with a body of topics and a document. The shared
 * helpers do the assembly.
 */
#include "ulvo/runtime/v071/events/message.h"

namespace ulvo::runtime::v071 {

namespace dt = datatypes;

const std::shared_ptr<const dt::EventType>& Log() {
    return log_event<dt::Rules>();
}

std::shared_ptr<Message> NewLogMessage(std::string_view text) {
    return std::make_shared<Message>(Log(), MessageBody{{}, log_document(text)});
}

tl::expected<std::shared_ptr<Message>, Error>
newEventMessage(const std::shared_ptr<const dt::EventType>& event,
                const std::unordered_map<uint8_t, RegisterPtr>& values) {
    // Tells the shared body builder how to treat this engine's registers. A value lacking the
    // capability yields a zero hash or an empty buffer instead of failing.
    struct Ops : DescriptorOps {
        Bytes32 hash(const RegisterPtr& v) const {
            return v->can(CapHashable) ? v->Hash() : Bytes32{};
        }
        Buffer encode(const RegisterPtr& v) const {
            return v->can(CapEncodable) ? v->Encode() : Buffer{};
        }
    };
    auto body = event_message_body(*event, values, Ops{});
    if (!body) {
        return tl::unexpected(std::move(body.error()));
    }
    return std::make_shared<Message>(event, std::move(*body));
}

} // namespace ulvo::runtime::v071
