/*
 * Wraps the environment, interaction and participant drivers in reference values, each with one
 * shared builtin type, and builds event values. NewEvent makes two passes over the given values:
 * the first hashes those at the topic positions, the second checks types and encodes the fields
 * into the event's document. An event therefore holds hashes and bytes but not the values
 * themselves, which is why CopyEvent carries them over instead of working them out again.
 */
#include "ulvo/runtime/v032/values/context.h"

#include "ulvo/runtime/common/format.h"

namespace ulvo::runtime::v032::values {

using exception::Builtin;
using exception::NewException;

namespace {

DatatypePtr builtin(std::string name, std::vector<datatypes::TypeField> fields) {
    return std::make_shared<const datatypes::BuiltinType>(std::move(name),
                                                          datatypes::NewFields(std::move(fields)));
}

} // namespace

const DatatypePtr& EnvironmentType() {
    // Built on the first call and kept for the life of the process, so each record of this kind
    // points to the same type object.
    static const DatatypePtr t = builtin("Environment", {});
    return t;
}
const DatatypePtr& InteractionType() {
    static const DatatypePtr t = builtin("Interaction", {});
    return t;
}
const DatatypePtr& ParticipantType() {
    static const DatatypePtr t =
        builtin("Participant", {{"addr", datatypes::primitive(Primitive::Address)}});
    return t;
}

// Keeps a bare pointer without owning the driver, so the driver must outlive the values that hold
// this record. The same goes for the two records below.
EnvironmentRecord::EnvironmentRecord(drivers::Environment& d)
    : TypedRecord(EnvironmentType()), driver(&d) {}
InteractionRecord::InteractionRecord(drivers::Interaction& d)
    : TypedRecord(InteractionType()), driver(&d) {}
ParticipantRecord::ParticipantRecord(state::Driver& d)
    : TypedRecord(ParticipantType()), driver(&d) {}

Value NewEnvironment(drivers::Environment& d) {
    return Value::Ref(Form::Environment, std::make_shared<EnvironmentRecord>(d));
}
Value NewInteraction(drivers::Interaction& d) {
    return Value::Ref(Form::Interaction, std::make_shared<InteractionRecord>(d));
}
Value NewParticipant(state::Driver& d) {
    return Value::Ref(Form::Participant, std::make_shared<ParticipantRecord>(d));
}

Result<Value> NewEvent(std::string name, uint8_t topics, datatypes::TypeFieldsPtr fields,
                       const std::map<uint8_t, Value>& values) {
    auto type = std::make_shared<const datatypes::EventType>(std::move(name), topics, fields);
    auto e = std::make_shared<EventRecord>(type);
    e->topics.reserve(4);
    // The signature takes index 0, so the value at position p lands at index p + 1. With topics 2
    // and values at 0, 1 and 2, the list is the signature, hash of 0, hash of 1, while the data
    // below still gets all three fields.
    e->topics.push_back(type->SigHash());
    for (unsigned p = 0; p < topics; ++p) {
        auto it = values.find(static_cast<uint8_t>(p));
        // A topic position must have a value, whereas the field loop below just skips a field
        // without one.
        if (it == values.end()) {
            return tl::unexpected(plain_error(format("value not found for position %d", p)));
        }
        e->topics.push_back(values::Hash(it->second));
    }
    const std::size_t n = fields ? fields->size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
        auto it = values.find(static_cast<uint8_t>(i));
        if (it == values.end()) {
            continue;
        }
        const auto& f = *fields->at(i);
        const DatatypePtr& t = Type(it->second);
        // This runs after the hashing, but a mismatch drops the whole event, so no topic made from
        // a wrongly typed field value gets out.
        if (!t->Equals(*f.Type)) {
            return tl::unexpected(
                plain_error(format("type mismatch for field &%v '%v'. expected: %v. got: %v", i,
                                   f.Name, f.Type->String(), t->String())));
        }
        e->data.SetRaw(f.Name, zorn::Raw(Data(it->second)));
    }
    return Value::Ref(Form::Event, std::move(e));
}

Value CopyEvent(const Value& v) {
    const auto& src = v.ref<EventRecord>();
    const auto& t = static_cast<const datatypes::EventType&>(*src.type);
    // A null field table stays null in the copy.
    auto fields = t.fields() ? datatypes::TypeFieldsPtr(t.fields()->Copy()) : nullptr;
    auto e = std::make_shared<EventRecord>(
        std::make_shared<const datatypes::EventType>(t.Name(), t.topics(), std::move(fields)));
    e->topics = src.topics;
    e->data = src.data;
    return Value::Ref(Form::Event, std::move(e));
}

ValueResult ParticipantGet(const Value& p, uint8_t slot) {
    // ParticipantType lists slot 0 alone, yet slot 1 has its own message, so the bound here is 1
    // and not the field count.
    if (slot > 1) {
        return raise(NewException(Builtin::AccessError, "field out of bounds"));
    }
    if (slot == 1) {
        return raise(NewException(Builtin::AccessError, "inaccessible field slot"));
    }
    return Value::Address(p.ref<ParticipantRecord>().driver->Address());
}

Raised ParticipantSet() {
    return NewException(Builtin::AccessError, "unsettable field slot");
}

} // namespace ulvo::runtime::v032::values
