#pragma once

// Event messages of the 0.7.1 engine: a register value of an event type with its topics and
// value document, and the built-in log event.

#include <memory>
#include <string_view>
#include <unordered_map>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/inbox.h"
#include "ulvo/runtime/common/message.h"
#include "ulvo/runtime/v071/values/register.h"

namespace ulvo::runtime::v071 {

class Message final : public Register {
public:
    Message(std::shared_ptr<const datatypes::EventType> type, MessageBody body)
        : Register(CapEncodable), type_(std::move(type)), body_(std::move(body)) {}

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override {
        return {Kind::Event, static_cast<int64_t>(body_.value_size()), Primitive::Null, false};
    }
    Buffer Encode() const override { return body_.Encode(); }

    const std::string& Name() const { return event().Name(); }
    const datatypes::EventType& event() const {
        return static_cast<const datatypes::EventType&>(*type_);
    }
    const MessageBody& body() const { return body_; }

private:
    DatatypePtr type_;
    MessageBody body_;
};

// "ulvo.Log": no topics, one string field "value".
const std::shared_ptr<const datatypes::EventType>& Log();
// A log message of the text, without topics.
std::shared_ptr<Message> NewLogMessage(std::string_view text);

// An event message from values by field position: the signature hash and the hashes of the
// topic fields' values as topics, and every field with a value encoded by name.
tl::expected<std::shared_ptr<Message>, Error>
newEventMessage(const std::shared_ptr<const datatypes::EventType>& event,
                const std::unordered_map<uint8_t, RegisterPtr>& values);

using MessagePtr = std::shared_ptr<const Message>;
using MessageWithRecipient = runtime::MessageWithRecipient<MessagePtr>;
using runtime::MessageLog;
using Inbox = runtime::Inbox<MessagePtr>;

} // namespace ulvo::runtime::v071
