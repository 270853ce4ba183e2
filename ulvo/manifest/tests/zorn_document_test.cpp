// The document forms of the manifest's zorn records: keys, values, and reading them back.

#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/manifest/tests/fixture.h"
#include "ulvo/manifest/zorn_document.h"
#include "ulvo/manifest/zornize.h"

namespace ulvo::manifest {
namespace {

using testing::sample;
using velk::support::to_hex;

// Returns the keys in the order the document iterates them. The lists expected below are
// alphabetical, so that order is tested too.
std::vector<std::string> keys(const zorn::Document& doc) {
    std::vector<std::string> out;
    for (const auto& [key, value] : doc.entries()) {
        out.push_back(key);
    }
    return out;
}

// An absent key gives "(missing)", which no hex text can equal, so it cannot be confused with a
// stored Null, which gives "00".
std::string value_hex(const zorn::Document& doc, const std::string& key) {
    const auto it = doc.entries().find(key);
    return it == doc.entries().end() ? "(missing)" : to_hex(it->second);
}

// A tag is the offset times 16 plus the wire type. The value of ptr starts at offset 9, so its Raw
// tag is 9 * 16 + 5 = 149, which takes the two varint bytes 95 01. The keys are sorted, so code
// comes before ptr although the record is built as ptr 5, code 1.
TEST(ManifestZornDocument, Bytes) {
    // Doc tag, load header for five tag bytes, the Word key and Raw value tags at offsets 0, 4,
    // 6 and 9 (the last a two-byte varint), then "code", 03 01, "ptr", 03 05.
    EXPECT_EQ(to_hex(zorn::zornize(to_document(UlvoMethod{5, 1}))),
              "0d5f0645669501636f646503017074720305");
    // The name is a Word tag 06 and the letter I, 49. Optional members that are unset keep their
    // key and hold Null, so a reader can tell unset from missing.
    const auto ext = to_document(Extern{"I", {}, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(value_hex(ext, "name"), "0649");
    for (const char* absent : {"logic", "actor", "endpoint"}) {
        EXPECT_EQ(value_hex(ext, absent), "00") << absent;
    }
    // Each value is the member's pack form on its own: the asset element's data is its pack.
    auto asset = ManifestElement::from(Element{Asset{}});
    // The conversion sees one element without its position, so ptr has to be set by hand; left
    // unset it would be written as Null, which the element reader refuses.
    asset.ptr = 0;
    const auto element = to_document(asset);
    // A zero ptr is its tag alone, whereas the 8-bit slot checked at the end keeps a zero data
    // byte.
    EXPECT_EQ(value_hex(element, "ptr"), "03");
    // An empty list is a Pack tag followed by a load header that announces zero tag bytes.
    EXPECT_EQ(value_hex(element, "deps"), "0e0f");
    EXPECT_EQ(value_hex(element, "kind"), "066173736574");
    // Read as Pack tag 0e, header 1f for one tag byte, Word tag 06 at offset 0, then the text
    // 1.0.0.
    EXPECT_EQ(value_hex(element, "data"), "0e1f06312e302e30");
    EXPECT_EQ(value_hex(to_document(UlvoTypeField{0, "a", "u64"}), "slot"), "0300");
}

TEST(ManifestZornDocument, KeysOfEveryRecord) {
    const auto m = sample();
    // The indices rest on the fixture's order: literal, typedef, class, event, state, two
    // interfaces, callable, method, callable. If that order changes, std::get throws. The
    // interface at 5 must also have at least one endpoint, since its first one is used below.
    const auto& el = m.elements;
    const auto& routine = std::get<Routine>(el[7].value);
    const auto& method = std::get<Routine>(el[8].value);
    const auto& ext = std::get<Extern>(el[5].value);
    using Keys = std::vector<std::string>;
    // A callable has the keys kind and mode where a method has class and mutable. The type of a
    // field is stored as field_type, unlike the YAML key type. The last two rows show that the
    // manifest's own kind key is absent for 0.4.0.
    const struct {
        zorn::Document doc;
        Keys keys;
    } cases[] = {
        {to_document(Engine::of(Version::V0_8_0)), {"flags", "kind", "version"}},
        {to_document(std::get<State>(el[4].value)), {"fields", "mode"}},
        {to_document(std::get<Event>(el[3].value)), {"fields", "name", "topics"}},
        {to_document(Asset{}), {"engine"}},
        {to_document(UlvoTypeField{}), {"field_type", "label", "slot"}},
        {to_document(routine.executes), {"asm", "bin", "hex"}},
        {to_document(routine),
         {"accepts", "catches", "executes", "kind", "mode", "name", "returns"}},
        {to_document(method),
         {"accepts", "catches", "class", "executes", "mutable", "name", "returns"}},
        {to_document(std::get<Class>(el[2].value)), {"fields", "methods", "name"}},
        {to_document(UlvoMethod{}), {"code", "ptr"}},
        {to_document(std::get<Value>(el[0].value)), {"field_type", "value"}},
        {to_document(ext), {"actor", "endpoint", "logic", "name"}},
        {to_document(ext.endpoint->front()), {"accepts", "mode", "name", "returns"}},
        {to_document(m.manifest_elements().front()), {"data", "deps", "kind", "ptr"}},
        {to_document(m), {"elements", "engine", "kind", "syntax"}},
        {to_document(sample(Version::V0_4_0)), {"elements", "engine", "syntax"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(keys(c.doc), c.keys);
    }
}

TEST(ManifestZornDocument, ManifestValuesFollowTheLayout) {
    for (auto v : {Version::V0_4_0, Version::V0_8_0}) {
        const auto m = sample(v);
        const auto doc = to_document(m);
        EXPECT_EQ(value_hex(doc, "syntax"), "0301");
        EXPECT_EQ(doc.get<Engine>("engine"), Engine::of(v));
        auto elements = doc.get<std::vector<DeserializedManifestElement>>("elements");
        ASSERT_TRUE(elements) << elements.error().to_string();
        // The size must match before the fixed indices below are used.
        ASSERT_EQ(elements->size(), m.elements.size());
        // The older layout's kind texts.
        EXPECT_EQ((*elements)[0].kind, v == Version::V0_4_0 ? "constant" : "literal");
        EXPECT_EQ((*elements)[5].kind, v == Version::V0_4_0 ? "extern" : "interface");
        EXPECT_EQ((*elements)[7].kind, v == Version::V0_4_0 ? "routine" : "callable");
        EXPECT_EQ((*elements)[8].kind, "method");
    }
}

// Every element's data read back from its document is what the element reader gives for the
// pack form.
TEST(ManifestZornDocument, DataReadsBackAsFromThePack) {
    const auto m = sample(Version::V0_8_0, ManifestKind::Asset);
    for (const auto& element : m.manifest_elements()) {
        // A typedef's data is a plain text and not a record, so it has no document form to
        // compare.
        if (element.kind == "typedef") {
            continue;
        }
        auto from_pack = zorn::dezornize<DeserializedManifestElement>(zorn::zornize(element));
        ASSERT_TRUE(from_pack) << element.kind << ": " << from_pack.error().to_string();
        zorn::Document doc;
        std::visit(
            [&](const auto& data) {
                // std::visit compiles this lambda for every alternative, so the skip at run time
                // is not enough: if constexpr drops the call for Typedef, and doc stays empty for
                // it.
                if constexpr (!std::is_same_v<std::decay_t<decltype(data)>, Typedef>) {
                    doc = to_document(data);
                }
            },
            element.data.value);
        // The document does not say which kind of element it describes, so the caller passes the
        // kind and the reader picks the members by it.
        auto from_doc = data_from_document(doc, element.kind);
        ASSERT_TRUE(from_doc) << element.kind << ": " << from_doc.error().to_string();
        EXPECT_EQ(*from_doc, from_pack->data) << element.kind;
    }
    // The reader turns the kind typedef away with the same error as an unknown kind, not with one
    // about a missing field.
    EXPECT_EQ(data_from_document(zorn::Document{}, "typedef").error().to_string(),
              "error parsing Zorn buffer into string");
}

TEST(ManifestZornDocument, SmallRecordsReadBack) {
    for (auto v : {Version::V0_3_2, Version::V0_8_0}) {
        EXPECT_EQ(engine_from_document(to_document(Engine::of(v))), Engine::of(v));
    }
    const UlvoTypeField field{7, "to", "address"};
    EXPECT_EQ(type_field_from_document(to_document(field)), field);
    // The ptr 1u << 20, or 1048576, shows that a method's ptr is not held to 8 bits.
    EXPECT_EQ(method_field_from_document(to_document(UlvoMethod{1u << 20, 0})),
              (UlvoMethod{1u << 20, 0}));
    const ExternalEndpointData endpoint{"Transfer", "dynamic", {field}, {}};
    EXPECT_EQ(endpoint_from_document(to_document(endpoint)), endpoint);
    // The code record keeps its forms as they stand, empty ones too.
    const UlvoInstructions code{{}, "0x72", {}, {}};
    EXPECT_EQ(code_from_document(to_document(code)), code);
    // The element reader differs here: it reports empty forms as absent, and three empty forms as
    // an empty asm list.
    const UlvoInstructions empty;
    EXPECT_EQ(code_from_document(to_document(empty)), empty);
}

TEST(ManifestZornDocument, ReadingErrors) {
    // Works on a copy of the entries and builds a new document, so the base documents can be used
    // for several cases.
    auto without = [](zorn::Document doc, const std::string& key) {
        auto entries = doc.entries();
        entries.erase(key);
        return zorn::Document(std::move(entries));
    };
    // The value is put in already encoded, which lets a case store a wrong wire type or a number
    // too wide for the member.
    auto with = [](zorn::Document doc, const std::string& key, const zorn::Bytes& value) {
        auto entries = doc.entries();
        entries.insert_or_assign(key, value);
        return zorn::Document(std::move(entries));
    };
    const auto m = sample();
    const auto class_doc = to_document(std::get<Class>(m.elements[2].value));
    const auto engine_doc = to_document(Engine::of(Version::V0_8_0));
    const auto field_doc = to_document(UlvoTypeField{0, "a", "u64"});
    const auto event_doc = to_document(std::get<Event>(m.elements[3].value));
    // One zero byte is the whole encoding of Null: the tag with no data.
    const zorn::Bytes null{0x00};
    // The lambdas capture nothing, so they convert to the plain function pointer in read, and each
    // fixes the kind its case is read as. The capital in "Class" is enough to be refused, as kinds
    // are matched by exact case. For topics, 256 is one more than 8 bits can hold.
    const struct {
        zorn::Result<Data> (*read)(const zorn::Document&);
        zorn::Document doc;
        const char* error;
    } data_cases[] = {
        {[](const zorn::Document& d) { return data_from_document(d, "class"); },
         without(class_doc, "methods"), "missing field in document: methods"},
        {[](const zorn::Document& d) { return data_from_document(d, "event"); },
         with(event_doc, "topics", zorn::zornize(std::uint16_t{256})), "integer overflow"},
        {[](const zorn::Document& d) { return data_from_document(d, "Class"); }, class_doc,
         "error parsing Zorn buffer into string"},
        {[](const zorn::Document& d) { return data_from_document(d, "class"); },
         with(class_doc, "name", null), "unexpected wiretype Null instead of Word"},
    };
    for (const auto& c : data_cases) {
        auto r = c.read(c.doc);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
    EXPECT_EQ(engine_from_document(without(engine_doc, "version")).error().to_string(),
              "missing field in document: version");
    // A version that is Null reads as no version, while a missing version key, just above, is an
    // error.
    auto no_version = engine_from_document(with(engine_doc, "version", null));
    ASSERT_TRUE(no_version) << no_version.error().to_string();
    EXPECT_EQ(no_version->version, std::nullopt);
    EXPECT_EQ(type_field_from_document(with(field_doc, "slot", zorn::zornize(std::uint16_t{300})))
                  .error()
                  .to_string(),
              "integer overflow");
    // The hex form is a text that may be empty but not Null, so Null is refused by wire type.
    EXPECT_EQ(
        code_from_document(with(to_document(UlvoInstructions{}), "hex", null)).error().to_string(),
        "unexpected wiretype Null instead of Word");
}

} // namespace
} // namespace ulvo::manifest
