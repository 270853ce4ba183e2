/*
 * Builds small manifests by hand, without the compiler, for tests of the manifest's forms. The
 * sample's three routines take the same bytes through the code helper, one each as binary, hex and
 * assembly, so one manifest covers all three code forms. Its elements refer to each other by
 * index, so inserting or reordering one means renumbering the references to those that move.
 */
#pragma once

#include "ulvo/instruction/conversions.h"
#include "ulvo/manifest/manifest.h"

namespace ulvo::manifest::testing {

// A routine's code in one form, with its instructions decoded as a reader would.
inline UlvoInstructions code(std::vector<std::uint8_t> bytes, velkbrax::BinFormat format,
                             Version v = Version::V0_8_0) {
    UlvoInstructions c;
    // Throws if the bytes do not decode under v, so callers must pass code that version knows.
    c.instructions = from_bins(bytes, v, v).value();
    switch (format) {
    case velkbrax::BinFormat::BIN:
        c.bin = bytes;
        break;
    case velkbrax::BinFormat::HEX:
        c.hex = "0x";
        for (auto b : bytes) {
            static constexpr char d[] = "0123456789abcdef";
            // High digit first: 0x72 gives "72", and kCode as a whole gives "0x7201020300".
            c.hex += d[b >> 4];
            c.hex += d[b & 15];
        }
        break;
    case velkbrax::BinFormat::ASM:
        c.asm_ = into_asm(c.instructions, v).value();
        break;
    }
    return c;
}

inline const std::vector<std::uint8_t> kCode{0x72, 1, 2, 3, 0};

// A manifest with every kind of element; code only where the version's tables know it.
inline Manifest sample(Version v = Version::V0_8_0, ManifestKind kind = ManifestKind::Logic) {
    // For other versions the routines get no code in any form, and the decoding that could throw
    // is not reached.
    const bool with_code = v == Version::V0_8_0 || v == Version::V0_6_0;
    auto some = [&](velkbrax::BinFormat f) {
        return with_code ? code(kCode, f, v) : UlvoInstructions{};
    };
    Manifest m;
    m.version = v;
    m.kind = kind;
    // Positions count from 0: the constant is 0, the typedef 1, class Token 2, the event 3, the
    // state 4, the interfaces 5 and 6, the routines 7 to 9. So Seed's {0, 4} names the constant
    // and the state, and helper's {7} names Seed.
    m.elements = {
        Element{Value{"u64", "0x0305"}},
        Element{Typedef{"map[u64, class.Token]", {2}}},
        Element{Class{"Token", {2}, {{0, "a", "u64"}}, {{7, 1}, {0, 2}}}},
        Element{Event{"Moved", 1, {{0, "from", "address"}, {1, "amount", "u64"}}}},
        Element{
            State{{{0, "supply", "u64"}, {4, "owner", "class.Token"}}, {2}, StateMode::Persistent}},
        Element{Extern{"IToken",
                       {2},
                       State{{{0, "x", "u8"}}, {2}, StateMode::Logic},
                       std::nullopt,
                       std::vector<ExternalEndpointData>{
                           {"Transfer", "dynamic", {{0, "to", "address"}}, {}}}}},
        Element{Extern{"Empty", {}, std::nullopt, std::nullopt, std::nullopt}},
        Element{Routine{"Seed",
                        "dynamic",
                        "deploy",
                        {0, 4},
                        "",
                        false,
                        {{0, "n", "u64"}},
                        {{0, "ok", "bool"}},
                        some(velkbrax::BinFormat::BIN),
                        {"Oops"}}},
        Element{Routine{"get",
                        "",
                        "",
                        {},
                        "Token",
                        true,
                        {},
                        {{0, "v", "u64"}},
                        some(velkbrax::BinFormat::HEX),
                        {}}},
        Element{Routine{"helper",
                        "pure",
                        "internal",
                        {7},
                        "",
                        false,
                        {},
                        {},
                        some(velkbrax::BinFormat::ASM),
                        {}}},
    };
    if (kind == ManifestKind::Asset) {
        // Appended last, at position 10, so the positions used above hold for both kinds.
        m.elements.push_back(Element{Asset{}});
    }
    return m;
}

} // namespace ulvo::manifest::testing
