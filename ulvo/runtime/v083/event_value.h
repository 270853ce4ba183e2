#pragma once

// An event message held in a register: made by EVMAKE and by a string's "__event__", read by
// the instruction that emits it.

#include <memory>
#include <utility>

#include "ulvo/runtime/v083/state/events.h"
#include "ulvo/runtime/v083/value.h"

namespace ulvo::runtime::v083 {

class EventValue final : public Register, public Encodable {
public:
    explicit EventValue(Message m) : message_(std::move(m)), type_(message_.type) {}

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override { return message_.value_size(); }
    Encodable* as_encodable() override { return this; }
    Buffer Encode() const override { return message_.Encode(); }

    const Message& message() const { return message_; }

private:
    Message message_;
    DatatypePtr type_;
};

inline RegisterPtr NewEventValue(Message m) {
    return std::make_shared<EventValue>(std::move(m));
}

// The message a register holds, or null when it holds none.
inline const Message* event_message_of(const Register& r) {
    const auto* e = dynamic_cast<const EventValue*>(&r);
    return e != nullptr ? &e->message() : nullptr;
}

} // namespace ulvo::runtime::v083
