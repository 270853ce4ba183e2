#pragma once

// Event messages of a logic, the inbox that collects them per logic with the actor each one
// concerns, and the record in which a call result returns them.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/message.h"
#include "ulvo/runtime/v083/datatypes.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

struct Message {
    std::shared_ptr<const datatypes::EventType> type;
    MessageBody body;

    const std::string& Name() const { return type->Name(); }
    Buffer Encode() const { return body.Encode(); }
    datatypes::ValueSize value_size() const {
        return {datatypes::Kind::Event, static_cast<int64_t>(body.value_size()),
                datatypes::Primitive::Null, false};
    }
};

// The built-in "ulvo.Log" event: no topics, one string field "value".
const std::shared_ptr<const datatypes::EventType>& LogEvent();
Message NewLogMessage(std::string_view text);

// The values by field slot; absent slots are null.
tl::expected<Message, Error>
newEventMessage(const std::shared_ptr<const datatypes::EventType>& event,
                const std::unordered_map<uint8_t, RegisterPtr>& values);

struct MessageWithRecipient {
    Message message;
    Bytes32 ActorID;
};

struct MessageLog {
    std::vector<Bytes32> Topics;
    std::optional<zorn::Document> Values;
    Bytes32 ActorID;
    Bytes32 LogicID;
};

class Inbox {
public:
    explicit Inbox(const Bytes32& logic) : identifier_(logic) {}
    const Bytes32& Identifier() const { return identifier_; }
    tl::expected<void, Error> Emit(Message m, const Bytes32& actor) {
        Publish(std::move(m), actor);
        return {};
    }
    void Publish(Message m, const Bytes32& actor);
    // The messages in emit order; the inbox is left empty.
    std::vector<MessageWithRecipient> DumpMessages();

private:
    std::mutex mu_;
    Bytes32 identifier_;
    std::vector<MessageWithRecipient> messages_;
};

} // namespace ulvo::runtime::v083
