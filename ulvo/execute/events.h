/*
 * Defines three event structs that share topics and a values document but differ in the ids they
 * carry, and a variant that holds a whole list in one of these forms, so a single list never mixes
 * them. The structs offer the same write, read and document members, so code that visits the
 * variant can treat them alike.
 */
#pragma once

// The events of a call result in the three forms of the engine generations.

#include <string>
#include <variant>
#include <vector>

#include "zorn/codec.h"
#include "zorn/document.h"

namespace ulvo::execute {

using zorn::Array32;

struct UlvoEvent032 {
    Array32 address{};
    std::vector<Array32> topics;
    zorn::Document data;

    void write(zorn::ZornWriteBuffer& buf) const;
    static zorn::Result<UlvoEvent032> from_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<UlvoEvent032> try_from(const zorn::Document& doc);
    // Gives `data` the accessor name the other two structs use for values_, so one generic visitor
    // reads any form. The reference is valid only while the event lives.
    const zorn::Document& values() const { return data; }
    bool operator==(const UlvoEvent032&) const = default;
};

struct UlvoEvent040 {
    std::vector<Array32> topics;
    zorn::Document values_;

    void write(zorn::ZornWriteBuffer& buf) const;
    static zorn::Result<UlvoEvent040> from_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<UlvoEvent040> try_from(const zorn::Document& doc);
    const zorn::Document& values() const { return values_; }
    bool operator==(const UlvoEvent040&) const = default;
};

struct UlvoEvent050 {
    std::vector<Array32> topics;
    zorn::Document values_;
    // Both ids count in the defaulted ==, so events with equal topics and values still differ when
    // an id does.
    Array32 actor_id{};
    Array32 logic_id{};

    void write(zorn::ZornWriteBuffer& buf) const;
    static zorn::Result<UlvoEvent050> from_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<UlvoEvent050> try_from(const zorn::Document& doc);
    const zorn::Document& values() const { return values_; }
    bool operator==(const UlvoEvent050&) const = default;
};

// ">>> {"name": "value", ...}" with the values in name order.
std::string event_text(const zorn::Document& values);

using VersionedEvents =
    std::variant<std::vector<UlvoEvent032>, std::vector<UlvoEvent040>, std::vector<UlvoEvent050>>;

} // namespace ulvo::execute
