#pragma once

// A small logic manifest: persistent and ephemeral state with class-typed fields.

#include "ulvo/manifest/manifest.h"

namespace velklab::testing {

inline ulvo::manifest::UlvoTypeField tf(std::uint8_t slot, std::string label, std::string type) {
    return {slot, std::move(label), std::move(type)};
}

inline ulvo::manifest::Manifest fixture_manifest() {
    namespace m = ulvo::manifest;
    using Mode = m::StateMode;
    m::Manifest out;
    auto state = [](Mode mode, std::vector<m::UlvoTypeField> fields) {
        m::State s;
        s.mode = mode;
        s.fields = std::move(fields);
        return m::Element{s};
    };
    auto cls = [](std::string name, std::vector<m::UlvoTypeField> fields) {
        m::Class c;
        c.name = std::move(name);
        c.fields = std::move(fields);
        return m::Element{c};
    };
    out.elements = {
        // replaced by the later persistent state
        state(Mode::Persistent, {tf(0, "old", "u64")}),
        cls("Person", {tf(0, "name", "string"), tf(1, "age", "u64"), tf(2, "pet", "class.Pet")}),
        cls("Pet", {tf(0, "kind", "string")}),
        state(Mode::Logic,
              {tf(0, "supply", "u64"), tf(1, "balances", "map[identifier]u64"),
               tf(2, "people", "map[string]class.Person"), tf(3, "crowd", "[]class.Person"),
               tf(4, "ghost", "class.Ghost"), tf(5, "keyed", "map[class.Key]u64"),
               tf(6, "grid", "[4][2]u64"), tf(7, "owner", "class.Person")}),
        state(Mode::Actor, {tf(0, "spendable", "u64"), tf(1, "me", "class.Person")}),
    };
    return out;
}

} // namespace velklab::testing
