/*
 * Builds the manifests that the conversion tests start from. sample() lists its elements in a
 * fixed order, using routine() for the routines, which in turn gets its instructions from code().
 * Elements refer to each other by position, and the tests read them by position too, so a new
 * element belongs at the end. The engine version decides the mode texts and how many elements
 * there are.
 */
#pragma once

// Small manifests built by hand, one element of each kind where the engine version allows it.

#include "ulvo/manifest/manifest.h"

namespace ulvo::artifact::testing {

// Sets the instructions alone; other members keep their defaults.
inline manifest::UlvoInstructions code(std::vector<codegen::Instruction> instructions) {
    manifest::UlvoInstructions c;
    c.instructions = std::move(instructions);
    return c;
}

// An empty class_ makes a plain routine, a name makes a method of that class. The mutable flag is
// not a parameter, so a caller that needs it sets it afterwards.
inline manifest::Routine routine(std::string name, std::string mode, std::string kind,
                                 std::string class_, std::vector<manifest::UlvoTypeField> accepts,
                                 std::vector<manifest::UlvoTypeField> returns,
                                 std::vector<manifest::Position> deps = {}) {
    manifest::Routine r;
    r.name = std::move(name);
    r.mode = std::move(mode);
    r.kind = std::move(kind);
    r.class_ = std::move(class_);
    r.accepts = std::move(accepts);
    r.returns = std::move(returns);
    r.deps = std::move(deps);
    // Gives one instruction with two argument bytes and one with none, so both shapes pass through
    // the conversion.
    r.executes = code({{0x72, {1, 2}}, {0x00, {}}});
    return r;
}

/// Positions: 0 constant, 1 typedef, 2 class Token, 3 event Moved, 4 logic state, 5 actor
/// state, 6 routine Seed, 7 method get of Token, 8 internal helper, then for engines after
/// 0.3.2 an extern IToken (9), and after 0.4.0 an asset (10).
inline manifest::Manifest sample(Version v,
                                 manifest::ManifestKind kind = manifest::ManifestKind::Logic) {
    manifest::Manifest m;
    m.root_module = "sample";
    m.version = v;
    m.kind = kind;
    const std::string mode = v == Version::V0_3_2 ? "persistent" : "dynamic";
    // Numbers in here are positions in this same list: {2} is Token, {0, 4} are the constant and
    // the logic state, and the first 7 in Token's method table is the routine get. Token's field
    // slots, 5 and 1, differ from their list positions 0 and 1, which lets a test tell the two
    // apart.
    m.elements = {
        manifest::Element{manifest::Value{"u64", "0x0305"}},
        manifest::Element{manifest::Typedef{"map[u64]class.Token", {2}}},
        manifest::Element{
            manifest::Class{"Token", {}, {{5, "a", "u64"}, {1, "tags", "[]string"}}, {{7, 7}}}},
        manifest::Element{
            manifest::Event{"Moved", 1, {{0, "from", "address"}, {1, "amount", "u64"}}}},
        manifest::Element{manifest::State{{{0, "supply", "u64"}, {4, "owner", "class.Token"}},
                                          {2},
                                          codegen::StateMode::Persistent}},
        manifest::Element{
            manifest::State{{{0, "balance", "u64"}}, {}, codegen::StateMode::Ephemeral}},
        manifest::Element{
            routine("Seed", mode, "deploy", "", {{0, "n", "u64"}}, {{0, "ok", "bool"}}, {0, 4})},
        manifest::Element{routine("get", "", "", "Token", {}, {{0, "v", "u64"}})},
        manifest::Element{
            routine("helper", v == Version::V0_3_2 ? "readonly" : "pure", "internal", "", {}, {})},
    };
    // This reference points into the vector, so it must not be used after the push_back calls
    // below, which may move the elements.
    auto& get = std::get<manifest::Routine>(m.elements[7].value);
    get.mutable_ = true;
    // Version 0.3.2 stops at nine elements, 0.4.0 has ten with the extern, and 0.5.0 and later
    // have eleven with the asset.
    if (v != Version::V0_3_2) {
        m.elements.push_back(manifest::Element{
            manifest::Extern{"IToken",
                             {2},
                             manifest::State{{{0, "x", "u64"}}, {}, codegen::StateMode::Logic},
                             std::nullopt,
                             std::vector<manifest::ExternalEndpointData>{
                                 {"Transfer", "dynamic", {{0, "to", "address"}}, {}}}}});
    }
    if (v >= Version::V0_5_0) {
        m.elements.push_back(manifest::Element{manifest::Asset{"1.0.0"}});
    }
    return m;
}

} // namespace ulvo::artifact::testing
