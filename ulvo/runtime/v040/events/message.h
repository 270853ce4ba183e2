#pragma once

// Event messages and the inboxes that collect what a logic emits. A message is a value of an
// event type with its topics and its field document; an inbox keeps every message published
// on it, oldest first, for the caller to read after each call.

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/message.h"
#include "ulvo/runtime/v040/datatypes/datatypes.h"

namespace ulvo::runtime::v040::events {

using EventTypePtr = std::shared_ptr<const datatypes::EventType>;

struct Message {
    EventTypePtr datatype;
    MessageBody body;

    const std::string& Name() const { return datatype->Name(); }
    // The topics as 32-byte words, then the document: the document alone without topics.
    zorn::Buffer Encode() const { return body.Encode(); }
    // A pack of the topic words, then the document; the descriptor is not written.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const { return body.Zornize(); }
    // Topics and document only; the descriptor stays as it was.
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d) { return body.Dezornize(d); }
};

// "ulvo.Log": no topics, one string field "value".
const EventTypePtr& Log();
Message NewLogMessage(std::string_view text);

class Inbox {
public:
    explicit Inbox(const Bytes32& identifier) : identifier_(identifier) {}

    const Bytes32& Identifier() const { return identifier_; }
    // Publishing cannot fail.
    void Emit(const Message& m) { Publish(m); }
    void Publish(const Message& m);
    // Every message published so far, oldest first; nothing is taken out.
    std::vector<Message> Messages() const;

    // The identifier as a 32-byte word, then a pack of the messages' own forms.
    tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
    // Null fails with "cannot decode null object into events.Inbox"; a failure in the message
    // list leaves no messages.
    tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);

private:
    mutable std::mutex mu_;
    Bytes32 identifier_;
    std::vector<Message> messages_;
};

} // namespace ulvo::runtime::v040::events
