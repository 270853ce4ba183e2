/*
 * Pins the zorn pack form of manifests byte by byte, then checks what the readers accept and
 * refuse. Whole manifests go through zornize and dezornize, while single elements are read into
 * the intermediate deserialized records, where kind texts and unset members can still be seen.
 * Input that the writer would not produce is assembled by hand in a write buffer, so members must
 * be written in the exact order the reader takes them. The last tests cover the hex text form and
 * randomly altered input.
 */
#include <random>

#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/tests/fixture.h"
#include "ulvo/manifest/zornize.h"

namespace ulvo::manifest {
namespace {

using testing::sample;
using velk::support::from_hex;
using velk::support::to_hex;

std::string hex_of(const zorn::Bytes& b) {
    return to_hex(b);
}

TEST(ManifestZorn, RecordBytes) {
    // Pack tag 0e, then 2f for two tag bytes: 03 is a PosInt at offset 0 and 13 a PosInt at offset
    // 1. The data is 05 01.
    EXPECT_EQ(hex_of(zorn::zornize(UlvoMethod{5, 1})), "0e2f03130501");
    // The three unset members are Null tags at offset 1, just past the one-byte name; they take no
    // data of their own.
    EXPECT_EQ(hex_of(zorn::zornize(Extern{"I", {}, std::nullopt, std::nullopt, std::nullopt})),
              "0e4f0610101049");
    auto asset = ManifestElement::from(Element{Asset{}});
    asset.ptr = 0;
    // The zero ptr takes no data, so the deps pack also starts at offset 0. Its data is the empty
    // header 0f, so the kind starts at 1, and five letters later the data pack starts at 6, giving
    // tag 6e.
    EXPECT_EQ(hex_of(zorn::zornize(asset)), "0e4f030e166e0f61737365741f06312e302e30");
    // An 8-bit number keeps its data byte at zero.
    EXPECT_EQ(hex_of(zorn::zornize(UlvoMethod{0, 0})), "0e2f030300");
}

TEST(ManifestZorn, AssetElementReadsBack) {
    // The same bytes that the writer is held to above, so writer and reader are each tested
    // against fixed text and not only against each other.
    auto bytes = from_hex("0e4f030e166e0f61737365741f06312e302e30").value();
    auto e = zorn::dezornize<DeserializedManifestElement>(bytes);
    ASSERT_TRUE(e) << e.error().to_string();
    EXPECT_EQ(e->ptr, 0u);
    EXPECT_EQ(e->deps, std::vector<std::uint64_t>{});
    EXPECT_EQ(e->kind, "asset");
    // One Data type serves every element kind. Only engine is set here, so the comparison also
    // demands that the members of other kinds stay at their defaults.
    Data want;
    want.engine = "1.0.0";
    EXPECT_EQ(e->data, want);
}

TEST(ManifestZorn, RoundTripsEveryVersion) {
    for (auto v :
         {Version::V0_3_2, Version::V0_4_0, Version::V0_5_0, Version::V0_6_0, Version::V0_8_0}) {
        // The choice depends on the numeric values of the Version enumerators, so renumbering them
        // changes what is tested. A layout without a manifest kind has to use Logic, as Asset
        // would be lost.
        auto kind = static_cast<int>(v) >= 2 ? ManifestKind::Asset : ManifestKind::Logic;
        auto m = sample(v, kind);
        auto back = Manifest::dezornize(m.zornize());
        ASSERT_TRUE(back) << back.error().to_string();
        // 0.5.0 is written as 0.7.1, which reads as 0.6.0.
        EXPECT_EQ(back->version, v == Version::V0_5_0 ? Version::V0_6_0 : v);
        EXPECT_EQ(back->kind, kind);
        EXPECT_EQ(back->elements, m.elements) << static_cast<int>(v);
    }
}

// Reads into the deserialized form, which still shows the kind texts as stored. For 0.4.0, literal
// is stored as constant, interface as extern and callable as routine; typedef, class, event, state
// and method keep their names.
TEST(ManifestZorn, OlderLayoutRewritesKindTexts) {
    auto bytes = sample(Version::V0_4_0).zornize();
    auto buf = zorn::ZornBuffer::try_from(bytes).value();
    auto read = DeserializedManifest::from_zorn(buf);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->kind);
    EXPECT_EQ(read->engine.version, "0.4.0");
    std::vector<std::string> kinds;
    for (const auto& e : read->elements) {
        kinds.push_back(e.kind);
    }
    EXPECT_EQ(kinds,
              (std::vector<std::string>{"constant", "typedef", "class", "event", "state", "extern",
                                        "extern", "routine", "method", "routine"}));
    const auto newer_bytes = sample().zornize();
    auto newer = zorn::ZornBuffer::try_from(newer_bytes).value();
    auto read2 = DeserializedManifest::from_zorn(newer);
    EXPECT_EQ(read2->kind, "logic");
    EXPECT_EQ(read2->elements[0].kind, "literal");
    EXPECT_EQ(read2->elements[5].kind, "interface");
    EXPECT_EQ(read2->elements[7].kind, "callable");
}

TEST(ManifestZorn, EmptyAndNullElements) {
    Manifest m;
    auto back = Manifest::dezornize(m.zornize());
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->elements.empty());
    // syntax 1, engine (ULVO, [], "0.8.0"), kind "logic", then Null for the elements.
    zorn::ZornWriteBuffer buf = zorn::ZornWriteBuffer::with_capacity(64);
    // write_pack and write_load together open a nested pack, and one repack closes it. Each opened
    // pack needs its own repack before the output is taken.
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, std::uint16_t{1});
    zorn::write(buf, Engine::of(Version::V0_8_0));
    zorn::write(buf, std::string("logic"));
    // Null in place of the list is read as no elements, just like the empty list above.
    buf.write_tag(zorn::WireType::Null);
    buf.repack();
    auto null_elements = Manifest::dezornize(std::move(buf).output());
    ASSERT_TRUE(null_elements) << null_elements.error().to_string();
    EXPECT_TRUE(null_elements->elements.empty());
}

// A manifest pack built by hand: syntax, engine record, optional kind, elements.
zorn::Bytes manifest_bytes(const Engine& engine, std::optional<std::string> kind,
                           const std::vector<ManifestElement>& elements) {
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, std::uint16_t{1});
    zorn::write(buf, engine);
    // Without a kind nothing is written, not even Null, so the elements move up to the third
    // place. The reader must know from the engine's version whether to expect a kind.
    if (kind) {
        zorn::write(buf, *kind);
    }
    zorn::write(buf, elements);
    buf.repack();
    return std::move(buf).output();
}

TEST(ManifestZorn, ReadingRules) {
    // An engine record without a version: no kind is read, the version is 0.8.0.
    auto no_version = Manifest::dezornize(manifest_bytes({"ULVO", {}, std::nullopt}, {}, {}));
    ASSERT_TRUE(no_version);
    EXPECT_EQ(no_version->version, Version::V0_8_0);
    // With no version the reader skips the kind, so it meets the Word "logic" where the element
    // list should be and fails there.
    auto stray_kind = Manifest::dezornize(manifest_bytes({"ULVO", {}, std::nullopt}, "logic", {}));
    EXPECT_EQ(stray_kind.error().to_string(), "error parsing Zorn buffer into bytes");
    // An unknown version text: no kind is read; the older layout fails in the conversion.
    auto unknown = Manifest::dezornize(manifest_bytes({"ULVO", {}, "9.9.9"}, {}, {}));
    EXPECT_EQ(unknown.error().to_string(), "error parsing Zorn buffer: invalid version: 9.9.9");
    // The version is valid, so the pack itself can be read; the engine name is matched by exact
    // case and refused when the manifest is converted.
    auto engine_kind = Manifest::dezornize(manifest_bytes({"ulvo", {}, "0.8.0"}, "logic", {}));
    EXPECT_EQ(engine_kind.error().to_string(),
              "error parsing Zorn buffer: manifest error: unsupported engine ulvo, only ULVO is "
              "supported");

    auto state = ManifestElement::from(Element{State{{{0, "a", "u8"}}, {}, StateMode::Persistent}});
    state.ptr = 0;
    auto capital = state;
    // Element kinds are matched by exact case too, although a state's mode is not, as the next
    // test shows.
    capital.kind = "State";
    EXPECT_EQ(Manifest::dezornize(manifest_bytes(Engine::of(Version::V0_8_0), "logic", {capital}))
                  .error()
                  .to_string(),
              "error parsing Zorn buffer into string");
    auto no_ptr = state;
    // An unset ptr is written as Null. The reader insists on a number and does not fall back to
    // the element's position.
    no_ptr.ptr.reset();
    EXPECT_EQ(Manifest::dezornize(manifest_bytes(Engine::of(Version::V0_8_0), "logic", {no_ptr}))
                  .error()
                  .to_string(),
              "unexpected wiretype Null instead of PosInt");
    // A manifest document where the pack belongs is refused.
    zorn::Document doc;
    // One key is enough, because the read stops at the outer Doc tag before any key is looked at.
    doc.set("syntax", std::uint16_t{1});
    auto as_doc = Manifest::dezornize(zorn::zornize(doc));
    ASSERT_FALSE(as_doc);
    EXPECT_EQ(as_doc.error().kind(), zorn::ZornError::Kind::UnexpectedWiretype);
}

TEST(ManifestZorn, StateModesAndCodeForms) {
    // A state mode in capitals is read in lower case.
    auto buf = zorn::ZornWriteBuffer::with_capacity(64);
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, std::uint64_t{0});
    zorn::write(buf, std::vector<std::uint64_t>{});
    zorn::write(buf, std::string("state"));
    // Writes the state's data, mode and then fields, as a complete nested pack, so the single
    // repack after it closes the element itself.
    zorn::write_record(buf, std::string("PERSISTENT"), std::vector<UlvoTypeField>{});
    buf.repack();
    auto e = zorn::dezornize<DeserializedManifestElement>(std::move(buf).output());
    ASSERT_TRUE(e);
    EXPECT_EQ(e->data.mode, "persistent");

    // Code records: empty forms are absent, all three empty give an empty asm list.
    Routine r{"f", "pure", "invoke", {}, "", false, {}, {}, {}, {}};
    auto element = ManifestElement::from(Element{r});
    element.ptr = 3;
    auto read = zorn::dezornize<DeserializedManifestElement>(zorn::zornize(element)).value();
    EXPECT_EQ(read.data.executes,
              (DeserializedExecutes{std::nullopt, std::vector<std::string>{}, std::nullopt}));
    // The empty class_ reads as absent, in keeping with a callable, which has no class.
    EXPECT_FALSE(read.data.class_);
    r.executes.hex = "0x00";
    // The earlier element was made from a copy of r, so the new hex text needs a new element, and
    // its ptr must be set again.
    element = ManifestElement::from(Element{r});
    element.ptr = 3;
    read = zorn::dezornize<DeserializedManifestElement>(zorn::zornize(element)).value();
    EXPECT_EQ(read.data.executes, (DeserializedExecutes{std::nullopt, std::nullopt, "0x00"}));
}

TEST(ManifestZorn, EightBitMembersRefuseWideValues) {
    // A slot written with two bytes reads when it fits, and is refused above 255.
    for (auto [slot, ok] :
         {std::pair{std::uint16_t{255}, true}, std::pair{std::uint16_t{256}, false}}) {
        auto buf = zorn::ZornWriteBuffer::with_capacity(64);
        buf.write_pack();
        buf.write_load();
        // The element's members come in the fixed order ptr, deps, kind, and then the event data
        // as a nested pack.
        zorn::write(buf, std::uint64_t{0});
        zorn::write(buf, std::vector<std::uint64_t>{});
        zorn::write(buf, std::string("event"));
        buf.write_pack();
        buf.write_load();
        zorn::write(buf, std::string("E"));
        zorn::write(buf, slot); // topics
        // An empty pack stands for the event's field list.
        buf.write_pack();
        buf.write_load();
        // Three packs are open, so three calls close them from the inside out: the fields, the
        // event data, the element.
        buf.repack();
        buf.repack();
        buf.repack();
        auto e = zorn::dezornize<DeserializedManifestElement>(std::move(buf).output());
        if (ok) {
            ASSERT_TRUE(e);
            EXPECT_EQ(e->data.topics, 255);
        } else {
            ASSERT_FALSE(e);
            EXPECT_EQ(e.error().to_string(), "integer overflow");
        }
    }
}

TEST(ManifestZorn, HexText) {
    auto m = sample();
    auto text = m.to_zorn().value();
    // The written text is bare lower-case hex with no 0x in front; the reader takes the prefix and
    // capitals as well.
    EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(m.convert_format(velkbrax::ManifestFormat::ZORN).value(), text);
    std::string upper = text;
    for (auto& c : upper) {
        c = static_cast<char>(std::toupper(c));
    }
    // Any Unicode white space is trimmed: here a no-break space, an ideographic space and a
    // line separator.
    for (const auto& variant :
         {text, "0x" + text, " \n" + upper + "\r\n ", "\u00a0\v" + text + "\u3000\u2028"}) {
        auto back = Manifest::from_zorn(std::string_view(variant));
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(back->elements, m.elements);
    }
    struct Case {
        std::string in;
        std::string err;
    };
    // In " 0xab\tc " trimming and removing 0x leave ab, a tab and c, so the tab is at position 2.
    // A refused byte is shown as the character with that code: c3 becomes U+00C3, which is c3 83
    // in UTF-8. An empty text and a lone 0x are valid hex for zero bytes, so their error comes
    // from the zorn reader instead.
    for (const auto& c : std::initializer_list<Case>{
             {"abc", "error parsing Zorn buffer: Odd number of digits"},
             {"0g", "error parsing Zorn buffer: Invalid character 'g' at position 1"},
             // Positions count in the trimmed text; refused bytes show as literals.
             {" 0xab\tc ", "error parsing Zorn buffer: Invalid character '\\t' at position 2"},
             {"ab\xc3\xa9",
              "error parsing Zorn buffer: Invalid character '\xc3\x83' at position 2"},
             {"", "buffer end reached, not enough data"},
             {"0x", "buffer end reached, not enough data"},
         }) {
        auto got = Manifest::from_zorn(std::string_view(c.in));
        ASSERT_FALSE(got) << c.in;
        EXPECT_EQ(got.error().to_string(), c.err) << c.in;
    }
    // "0x" is removed anywhere, so ab0xcd is the two bytes ab and cd.
    EXPECT_EQ(Manifest::from_zorn(std::string_view("ab0xcd")).error(),
              Manifest::from_zorn(std::string_view("abcd")).error());
}

} // namespace
} // namespace ulvo::manifest

namespace ulvo::manifest {
namespace {

// Mutated JSON and zorn forms of a manifest end in a manifest or an error, never a crash.
TEST(ManifestReaders, MutatedInputs) {
    // The fixed seed gives the same sequence on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    const std::string json = testing::sample().to_json();
    const auto bytes = testing::sample().zornize();
    for (int i = 0; i < 1500; ++i) {
        // Fresh copies each round keep changes from piling up: at most three characters and three
        // bytes differ from the sample.
        std::string j = json;
        zorn::Bytes z = bytes;
        for (int k = 0; k < 3; ++k) {
            // The string holds 13 characters, mostly JSON punctuation, so the altered text often
            // breaks the structure and not just a value. The modulus leaves out the closing zero
            // byte and must follow the string's length.
            j[rng() % j.size()] = static_cast<char>("{}[],:\"0an\\ x"[rng() % 13]);
            z[rng() % z.size()] = static_cast<std::uint8_t>(rng());
        }
        (void)Manifest::from_json(j);
        (void)Manifest::from_json(j.substr(0, rng() % j.size()));
        (void)Manifest::dezornize(z);
        (void)Manifest::dezornize(zorn::ByteView(z).first(rng() % z.size()));
    }
}

} // namespace
} // namespace ulvo::manifest
