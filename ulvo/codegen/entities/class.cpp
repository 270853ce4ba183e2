/*
 * Numbers the members of classes and events, and the callable entries of interfaces, by their
 * position in a vector, and resolves names to those numbers and slots to types. Adding a member
 * checks it and then appends it, so a slot already handed out keeps its meaning as long as nobody
 * reorders the vector. Callers add members first, then look up a slot by name and a type by slot.
 * Failures come back as UlvoError values and leave the object unchanged.
 */
#include "ulvo/codegen/entities/class.h"

#include <fmt/format.h>

#include "support/unicode.h"

namespace ulvo::codegen {

namespace {
// Slots are one byte: 255 members at most, numbered 0 to 254.
constexpr std::size_t kMaxMembers = 255;

void append_fields(std::string& out, const std::vector<Field>& fields) {
    out += '[';
    for (std::size_t i = 0; i < fields.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += fields[i].debug();
    }
    out += ']';
}
} // namespace

// The duplicate check runs before the limit check, so repeating a name in a full class reports the
// duplicate and not the limit.
tl::expected<void, UlvoError> Class::add_field(const std::string& field, const Type& ty) {
    for (const auto& f : fields) {
        if (f.name == field) {
            return tl::unexpected(
                UlvoError::DuplicateName(fmt::format("field {} defined twice", field)));
        }
    }
    // With 254 fields present the next one takes slot 254, the last; with 255 the call is refused.
    // This keeps the narrowing to one byte in field_slot lossless.
    if (fields.size() >= kMaxMembers) {
        return tl::unexpected(UlvoError::ClassError("too many fields"));
    }
    fields.push_back(Field{field, ty});
    return {};
}

// The scan index is the slot itself. Code that fills the public vector directly, bypassing
// add_field, must keep the same limit and unique names.
tl::expected<Slot, UlvoError> Class::field_slot(const std::string& field) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == field) {
            return Slot(static_cast<std::uint8_t>(i));
        }
    }
    return tl::unexpected(UlvoError::VariableNotFound(fmt::format("field {} not found", field)));
}

// Valid slots run from 0 to the field count less one, so a class without fields rejects each slot.
// The error text carries the whole debug form of the class.
tl::expected<Type, UlvoError> Class::field_type(Slot slot) const {
    if (slot.number() < fields.size()) {
        return fields[slot.number()].ty;
    }
    return tl::unexpected(UlvoError::VariableNotFound(
        fmt::format("class {} field slot {} out of range", debug(), slot.number())));
}

std::string Class::debug() const {
    std::string out = "Class { id: " + id.debug() + ", path: ";
    velk::support::append_debug_str(out, path);
    out += ", name: ";
    velk::support::append_debug_str(out, name);
    out += ", fields: ";
    append_fields(out, fields);
    out += ", methods: [";
    for (std::size_t i = 0; i < methods.size(); ++i) {
        out += i == 0 ? "(" : ", (";
        velk::support::append_debug_str(out, methods[i].first);
        out += ", " + methods[i].second.debug() + ")";
    }
    out += "], method_signatures: [";
    for (std::size_t i = 0; i < method_signatures.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += method_signatures[i].debug();
    }
    out += "], is_public: ";
    out += is_public ? "true" : "false";
    out += " }";
    return out;
}

// Topics and fields share one set of names: a field cannot reuse a topic's name, nor the reverse.
// The error names the kind of the member already present, not of the one being added.
tl::expected<void, UlvoError> Event::add_field_or_topic(const std::string& member, const Type& ty,
                                                        bool topic) {
    if (const auto* existing = field_or_topic_by_name(member)) {
        return tl::unexpected(UlvoError::DuplicateName(
            fmt::format("{} {} defined twice", existing->is_topic ? "topic" : "field", member)));
    }
    if (fields_and_topics.size() >= kMaxMembers) {
        return tl::unexpected(UlvoError::EventError("too many fields"));
    }
    // Refusing a topic once a field exists keeps the topics in the lowest slots. Adding topics a
    // and b, then field c, gives slots 0, 1 and 2; a further topic d then fails, while a further
    // field takes slot 3.
    if (topic) {
        for (const auto& m : fields_and_topics) {
            if (!m.is_topic) {
                return tl::unexpected(UlvoError::EventError(
                    fmt::format("topic '{}' can't be added after fields", member)));
            }
        }
    }
    fields_and_topics.push_back(FieldOrTopic{topic, Field{member, ty}});
    return {};
}

tl::expected<Slot, UlvoError> Event::field_or_topic_slot(const std::string& member) const {
    for (std::size_t i = 0; i < fields_and_topics.size(); ++i) {
        if (fields_and_topics[i].field.name == member) {
            return Slot(static_cast<std::uint8_t>(i));
        }
    }
    return tl::unexpected(
        UlvoError::VariableNotFound(fmt::format("field or topic '{}' not found", member)));
}

// The pointer refers into the vector, so a later successful add_field_or_topic may invalidate it.
// Null means that no member has the name.
const FieldOrTopic* Event::field_or_topic_by_name(const std::string& member) const {
    for (const auto& m : fields_and_topics) {
        if (m.field.name == member) {
            return &m;
        }
    }
    return nullptr;
}

tl::expected<Type, UlvoError> Event::field_type(Slot slot) const {
    if (slot.number() < fields_and_topics.size()) {
        return fields_and_topics[slot.number()].field.ty;
    }
    return tl::unexpected(UlvoError::VariableNotFound(
        fmt::format("event {} field slot {} out of range", debug(), slot.number())));
}

std::string Event::debug() const {
    std::string out = "Event { id: " + id.debug() + ", path: ";
    velk::support::append_debug_str(out, path);
    out += ", name: ";
    velk::support::append_debug_str(out, name);
    out += ", fields_and_topics: [";
    for (std::size_t i = 0; i < fields_and_topics.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += fields_and_topics[i].is_topic ? "Topic(" : "Field(";
        out += fields_and_topics[i].field.debug() + ")";
    }
    out += "] }";
    return out;
}

// Asset numbers continue after the endpoints: with 3 endpoints, the asset at index 1 gets number
// 4. Endpoints are searched first, so one hides an asset of the same name. Appending an endpoint
// shifts the number of each asset.
tl::expected<std::pair<std::uint8_t, FunctionSignature>, UlvoError>
Interface::find_endpoint(const std::string& endpoint) const {
    for (std::size_t i = 0; i < endpoints.size(); ++i) {
        if (endpoints[i].name == endpoint) {
            return std::pair{static_cast<std::uint8_t>(i), endpoints[i]};
        }
    }
    for (std::size_t i = 0; i < assets.size(); ++i) {
        if (assets[i].name == endpoint) {
            return std::pair{static_cast<std::uint8_t>(endpoints.size() + i), assets[i]};
        }
    }
    return tl::unexpected(
        UlvoError::FunctionNotFound(fmt::format("endpoint {} not found", endpoint)));
}

} // namespace ulvo::codegen
