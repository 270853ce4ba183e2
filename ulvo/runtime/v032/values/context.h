#pragma once

// The values through which a routine sees its context: views on the environment, the
// interaction and a participant's state driver, which read their driver at every use, and
// events built from an event type and field values.

#include <cstdint>
#include <map>
#include <vector>

#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

struct EnvironmentRecord final : TypedRecord {
    explicit EnvironmentRecord(drivers::Environment& d);
    drivers::Environment* driver;
};
struct InteractionRecord final : TypedRecord {
    explicit InteractionRecord(drivers::Interaction& d);
    drivers::Interaction* driver;
};
struct ParticipantRecord final : TypedRecord {
    explicit ParticipantRecord(state::Driver& d);
    state::Driver* driver;
};
struct EventRecord final : TypedRecord {
    using TypedRecord::TypedRecord;
    std::vector<Bytes32> topics;
    zorn::Document data;
};

// The builtin types "Environment", "Interaction" (no fields) and "Participant" (one address
// field "addr").
const DatatypePtr& EnvironmentType();
const DatatypePtr& InteractionType();
const DatatypePtr& ParticipantType();

Value NewEnvironment(drivers::Environment& d);
Value NewInteraction(drivers::Interaction& d);
Value NewParticipant(state::Driver& d);

// Topics: the type's signature, then the hash of the value at each topic position; the data
// holds the encoding of each field that has a value.
Result<Value> NewEvent(std::string name, uint8_t topics, datatypes::TypeFieldsPtr fields,
                       const std::map<uint8_t, Value>& values);
Value CopyEvent(const Value& e);

// A participant's one field, its address; slot 1 is inaccessible, beyond it out of bounds.
ValueResult ParticipantGet(const Value& p, uint8_t slot);
// Always refused.
Raised ParticipantSet();

} // namespace ulvo::runtime::v032::values
