#include "ulvo/runtime/v071/events/message.h"

#include "support/fatal.h"

namespace ulvo::runtime::v071 {

namespace dt = datatypes;

const std::shared_ptr<const dt::EventType>& Log() {
    static const std::shared_ptr<const dt::EventType> log = [] {
        auto e = dt::NewEvent("ulvo.Log", 0,
                              dt::NewFields({{"value", dt::primitive(Primitive::String)}}));
        if (!e) {
            velk::support::fatal(e.error().message());
        }
        return *e;
    }();
    return log;
}

std::shared_ptr<Message> NewLogMessage(std::string_view text) {
    return std::make_shared<Message>(Log(), MessageBody{{}, log_document(text)});
}

} // namespace ulvo::runtime::v071
