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
    struct Ops {
        const std::string& name(const dt::TypeFieldPtr& f) const { return f->Name; }
        Bytes32 hash(const RegisterPtr& v) const {
            return v->can(CapHashable) ? v->Hash() : Bytes32{};
        }
        bool same_type(const RegisterPtr& v, const dt::TypeFieldPtr& f) const {
            return v->Type()->Equals(*f->Type);
        }
        std::string field_type_text(const dt::TypeFieldPtr& f) const { return f->Type->String(); }
        std::string value_type_text(const RegisterPtr& v) const { return v->Type()->String(); }
        Buffer encode(const RegisterPtr& v) const {
            return v->can(CapEncodable) ? v->Encode() : Buffer{};
        }
    };
    static const std::vector<dt::TypeFieldPtr> none;
    const auto& fields = event->fields() ? event->fields()->fields() : none;
    auto body = NewEventMessage(
        event->SigHash(), event->topics(), fields,
        [&](uint8_t p) -> const RegisterPtr* {
            auto it = values.find(p);
            return it == values.end() || !it->second ? nullptr : &it->second;
        },
        Ops{});
    if (!body) {
        return tl::unexpected(std::move(body.error()));
    }
    return std::make_shared<Message>(event, std::move(*body));
}

} // namespace ulvo::runtime::v071
