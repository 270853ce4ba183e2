/*
 * Drives the YAML reader from text to typed records and compares values or exact error texts.
 * Single records go through read_as and whole manifests through Manifest::from_yaml, so both the
 * field rules and the later checks on syntax, engine, version and kind are covered. Error texts
 * are part of the contract here: a path to the value, the reason, and a position. The later tests
 * cover document boundaries, aliases, limits on depth and repetition, and randomly damaged input.
 */
#include <random>

#include <gtest/gtest.h>

#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/de/yaml.h"
#include "ulvo/manifest/tests/fixture.h"

namespace ulvo::manifest {
namespace {

using velk::support::JsonRead;

// One record read from a whole document, as its display text on failure.
template <class T> tl::expected<T, std::string> read_as(std::string_view text) {
    T out{};
    // The callback fills out by reference and the result carries just success or failure, so a
    // half-filled record is dropped when the read fails.
    auto r = read_yaml_document(text,
                                [&](YamlReader& y) { return YamlRead<JsonRead<T>>::read(y, out); });
    if (!r) {
        return tl::unexpected(r.error().to_string());
    }
    return out;
}

std::string manifest_error(std::string_view text) {
    auto m = Manifest::from_yaml(text);
    // The marker makes an unexpected success show up as a text mismatch, instead of asking a
    // manifest that holds a value for its error.
    return m ? std::string("(read)") : m.error().to_string();
}

constexpr std::string_view kHead = "syntax: 1\nengine:\n  kind: ULVO\n  flags: []\n";

TEST(YamlReader, Methods) {
    EXPECT_EQ(read_as<UlvoMethod>("{ptr: 3, code: 7}").value(), (UlvoMethod{3, 7}));
    // Keys may come in any order and unknown ones, such as name below, are ignored.
    EXPECT_EQ(read_as<UlvoMethod>("{code: 7, ptr: 3}").value(), (UlvoMethod{3, 7}));
    EXPECT_EQ(read_as<UlvoMethod>("{ptr: 3, code: 7, name: run}").value(), (UlvoMethod{3, 7}));
    EXPECT_EQ(read_as<UlvoMethod>("code: 255\nptr: 1").value(), (UlvoMethod{1, 255}));
    // Four spellings of sixteen: hex, octal, binary and an explicit plus sign.
    for (auto ptr : {"0x10", "0o20", "0b10000", "+16"}) {
        EXPECT_EQ(read_as<UlvoMethod>(std::string("{code: 1, ptr: ") + ptr + "}").value().ptr, 16u)
            << ptr;
    }
    // This is 2^64 - 1, the largest value a 64-bit position can hold; one more is refused in the
    // table below.
    EXPECT_EQ(read_as<UlvoMethod>("{code: 1, ptr: 18446744073709551615}").value().ptr,
              18446744073709551615u);
    struct Case {
        const char* text;
        const char* error;
    };
    // With several fields missing, the one declared first is named. A repeated key fails before
    // its value is looked at, so the broken "[}" after the second ptr is not what gets reported.
    // For numbers, a value too large for u8 is an invalid value, whereas a negative one, or one
    // past 64 bits, is an invalid type. A leading zero or quotes make a string, and no string is
    // converted to a number.
    const Case cases[] = {
        {"{ptr: 3}", "missing field `code`"},
        {"{}", "missing field `ptr`"},
        {"", "missing field `ptr`"},
        {"{Ptr: 3, code: 1}", "missing field `ptr`"},
        {"\n  {ptr: 3, ptr: 4, code: 1}", "duplicate field `ptr` at line 2 column 3"},
        {"{ptr: 3, ptr: [}", "duplicate field `ptr`"},
        {"{ptr: 1, code: 256}",
         "code: invalid value: integer `256`, expected u8 at line 1 column 16"},
        {"ptr: 1\ncode:", "code: invalid type: unit value, expected u8 at line 2 column 6"},
        {"{ptr: 010, code: 1}",
         "ptr: invalid type: string \"010\", expected usize at line 1 column 7"},
        {"{ptr: '16', code: 1}",
         "ptr: invalid type: string \"16\", expected usize at line 1 column 7"},
        {"{ptr: true, code: 1}",
         "ptr: invalid type: boolean `true`, expected usize at line 1 column 7"},
        {"{ptr: 1.5, code: 1}",
         "ptr: invalid type: floating point `1.5`, expected usize at line 1 column 7"},
        {"{ptr: 18446744073709551616, code: 1}",
         "ptr: invalid type: integer `18446744073709551616` as u128, expected usize at line 1 "
         "column 7"},
        {"{ptr: -1, code: 1}",
         "ptr: invalid type: integer `-1`, expected usize at line 1 column 7"},
        {"[1, 2]", "invalid type: sequence, expected struct UlvoMethod"},
        {"{[a]: 1}", "invalid type: sequence, expected field identifier at line 1 column 2"},
        {"{{a: 1}: 1}", "invalid type: map, expected field identifier at line 1 column 2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_as<UlvoMethod>(c.text).error(), c.error) << c.text;
    }
}

TEST(YamlReader, TypeFieldsAndStateData) {
    EXPECT_EQ(read_as<UlvoTypeField>("{slot: 0, label: amount, type: u64}").value(),
              (UlvoTypeField{0, "amount", "u64"}));
    // A string field takes the scalar's text as written, whatever type it would otherwise have: 12
    // stays "12", a tilde stays "~", true stays "true" and nothing at all becomes an empty string.
    // Sequences are still refused.
    EXPECT_EQ(read_as<UlvoTypeField>("{slot: 0, label: 12, type: ~}").value(),
              (UlvoTypeField{0, "12", "~"}));
    EXPECT_EQ(read_as<UlvoTypeField>("{slot: 0, label: true, type: }").value(),
              (UlvoTypeField{0, "true", ""}));
    EXPECT_EQ(read_as<UlvoTypeField>("{slot: 0, label: [a], type: x}").error(),
              "label: invalid type: sequence, expected a string at line 1 column 18");
    EXPECT_EQ(read_as<UlvoTypeField>("{slot: -1, label: a, type: x}").error(),
              "slot: invalid type: integer `-1`, expected u8 at line 1 column 8");
    EXPECT_EQ(read_as<UlvoTypeField>("{slot: 1, type: x}").error(), "missing field `label`");
    EXPECT_EQ(read_as<UlvoTypeField>("5").error(),
              "invalid type: integer `5`, expected struct UlvoTypeField");

    EXPECT_EQ(read_as<StateData>("{}").value(), StateData{});
    // An explicit null in an optional field is the same as leaving the field out.
    EXPECT_EQ(read_as<StateData>("{mode: ~}").value(), StateData{});
    // An empty list is a value of its own, distinct from an absent one.
    EXPECT_EQ(read_as<StateData>("{fields: []}").value().fields, std::vector<UlvoTypeField>{});
    // A null still marks the key as seen, so a second mode is a duplicate even though the first
    // stored nothing.
    EXPECT_EQ(read_as<StateData>("{mode: ~, mode: persistent}").error(), "duplicate field `mode`");
    EXPECT_EQ(read_as<StateData>("[]").error(),
              "invalid type: sequence, expected struct StateData");
    // An explicit null tag demands null text; other text under it is an error, not a null and not
    // a string.
    EXPECT_EQ(read_as<StateData>("{mode: !!null x}").error(),
              "mode: invalid value: string \"x\", expected null at line 1 column 8");
}

TEST(YamlReader, ElementData) {
    auto value = [](std::string_view text) { return read_as<Data>(text).value().value; };
    // An element's data may be a bare string instead of a mapping, and then it goes through the
    // same conversion as Data::from_str.
    EXPECT_EQ(read_as<Data>("'int256'").value(), Data::from_str("int256"));
    // A second sign after a leading "+" makes no number.
    for (auto t : {"int256", "007", "1_000", "1e400", "yes", "on", "nan", "+-1", "++1.5"}) {
        EXPECT_EQ(read_as<Data>(t).value(), Data::from_str(t)) << t;
    }
    // A block scalar, quotes or a string tag makes the value text without any type guessing, which
    // is how "5" and "12" get through although a plain 5 is refused.
    EXPECT_EQ(value("|\n  a\n  b\n"), "a\nb\n");
    EXPECT_EQ(value("'5'"), "5");
    EXPECT_EQ(value("!!str 12"), "12");
    // Blank, null and an empty mapping all mean data with nothing set.
    for (auto t : {"", "~", "null", "{}"}) {
        EXPECT_EQ(read_as<Data>(t).value(), Data{}) << t;
    }
    struct Case {
        const char* text;
        const char* error;
    };
    // A bare scalar that resolves to a number or boolean is refused as data, and the message shows
    // the resolved value, so 0x10 is reported as 16 and +.5 as 0.5. Integers beyond 64 bits are
    // named by a wider type: 2^64 as u128, one below -2^63 as i128, and 2^128 already as floating
    // point. Paths join field names with dots and list indexes with brackets, as in
    // executes.bin[1], and the position is that of the innermost bad value.
    const Case cases[] = {
        {"5", "invalid type: integer `5`, expected data"},
        {"0x10", "invalid type: integer `16`, expected data"},
        {"true", "invalid type: boolean `true`, expected data"},
        {"1.5", "invalid type: floating point `1.5`, expected data"},
        {"+.5", "invalid type: floating point `0.5`, expected data"},
        {".nan", "invalid type: floating point `NaN`, expected data"},
        {"18446744073709551616",
         "invalid type: integer `18446744073709551616` as u128, expected data"},
        {"-9223372036854775809",
         "invalid type: integer `-9223372036854775809` as i128, expected data"},
        {"340282366920938463463374607431768211456",
         "invalid type: floating point `340282366920938463463374607431768211456.0`, expected "
         "data"},
        {"!!null", "invalid value: string \"\", expected null"},
        {"[]", "invalid type: sequence, expected data"},
        {"!thing {a: 1}", "invalid type: enum, expected data"},
        {"!!bool maybe", "invalid value: string \"maybe\", expected a boolean"},
        {"{name: ~, name: x}", "duplicate field `name`"},
        {"{mutable: yes}", "mutable: invalid type: string \"yes\", expected a boolean at line 1 "
                           "column 11"},
        {"{mutable: 'true'}", "mutable: invalid type: string \"true\", expected a boolean at "
                              "line 1 column 11"},
        {"{topics: 256}", "topics: invalid value: integer `256`, expected u8 at line 1 column 10"},
        {"{topics: '1'}", "topics: invalid type: string \"1\", expected u8 at line 1 column 10"},
        {"{executes: abc}", "executes: invalid type: string \"abc\", expected struct "
                            "DeserializedExecutes at line 1 column 12"},
        {"{executes: {bin: [1, 256]}}",
         "executes.bin[1]: invalid value: integer `256`, expected u8 at line 1 column 22"},
        {"{catches: x}", "catches: invalid type: string \"x\", expected a sequence at line 1 "
                         "column 11"},
        {"{methods: {}}", "methods: invalid type: map, expected a sequence at line 1 column 11"},
        {"{methods: [{ptr: 1, code: 1}, 5]}",
         "methods[1]: invalid type: integer `5`, expected struct UlvoMethod at line 1 column 31"},
        {"{[a]: 1}", "invalid type: sequence, expected field identifier at line 1 column 2"},
        {"{endpoint: {name: a}}",
         "endpoint: invalid type: map, expected a sequence at line 1 column 12"},
        {"{endpoint: [{name: a, mode: b, accepts: }]}", "endpoint[0]: missing field `returns` at "
                                                        "line 1 column 13"},
        {"{endpoint: [{name: a, mode: b, accepts: ~, returns: []}]}",
         "endpoint[0].accepts: invalid type: unit value, expected a sequence at line 1 column 41"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_as<Data>(c.text).error(), c.error) << c.text;
    }

    // One mapping that mixes the cases. The string field keeps 0x0a as text while topics turns
    // 0x10 into 16. Blank and null leave optional fields unset, and foo, Name and the merge key
    // are skipped as unknown.
    auto d = read_as<Data>("{value: 0x0a, name: 12, topics: 0x10, mutable: , methods: ~,\n"
                           " foo: [{a: [1]}], Name: x, <<: {type: t}, executes: {hex: '0x01', asm: "
                           "[a]}, endpoint: []}")
                 .value();
    EXPECT_EQ(d.value, "0x0a");
    EXPECT_EQ(d.name, "12");
    EXPECT_EQ(d.topics, 16);
    EXPECT_FALSE(d.mutable_);
    EXPECT_FALSE(d.methods);
    // The merge key carried a type, so this would be set if merging took place.
    EXPECT_FALSE(d.type);
    EXPECT_EQ(d.executes, (DeserializedExecutes{{}, std::vector<std::string>{"a"}, "0x01"}));
    EXPECT_EQ(d.endpoint, std::vector<ExternalEndpointData>{});
    // Quotes decide here: the quoted word is text, the plain word is an absent value.
    EXPECT_EQ(read_as<Data>("{value: 'null'}").value().value, "null");
    EXPECT_FALSE(read_as<Data>("{value: null}").value().value);
    // An empty mapping still sets the optional, holding a record with nothing in it; the empty
    // methods list below behaves the same way.
    EXPECT_EQ(read_as<Data>("{executes: {}}").value().executes, DeserializedExecutes{});
    EXPECT_EQ(read_as<Data>("{methods: []}").value().methods, std::vector<UlvoMethod>{});
    // The explicit tag makes a block scalar a boolean, although a quoted 'true' without a tag is
    // refused above. The "|-" form strips the final line break, leaving exactly "true" to read.
    EXPECT_EQ(read_as<Data>("mutable: !!bool |-\n  true\n").value().mutable_, true);
    // An alias yields a second, separate entry equal to the anchored one.
    EXPECT_EQ(read_as<Data>("{methods: [&m {ptr: 1, code: 2}, *m]}").value().methods,
              (std::vector<UlvoMethod>{{1, 2}, {1, 2}}));
    // A blank value for a required list reads as an empty list, whereas the last row of the table
    // above shows that "~" in the same place is an error.
    EXPECT_EQ(
        read_as<Data>("{endpoint: [{name: a, mode: b, accepts: , returns: []}]}").value().endpoint,
        (std::vector<ExternalEndpointData>{{"a", "b", {}, {}}}));
}

TEST(YamlReader, ElementRecords) {
    using E = DeserializedManifestElement;
    // The record needs ptr, kind and data to be present, but data may be null; deps may be left
    // out altogether.
    auto e = read_as<E>("{kind: state, data: ~, ptr: 2}").value();
    EXPECT_EQ(e.ptr, 2u);
    EXPECT_FALSE(e.deps);
    EXPECT_EQ(e.kind, "state");
    // Each of these null spellings leaves deps unset, while the empty list after the loop gives a
    // list with no entries. Callers can tell the two apart.
    for (auto deps : {"", "~", "null", "Null", "NULL"}) {
        EXPECT_FALSE(
            read_as<E>(std::string("{ptr: 0, kind: k, data: , deps: ") + deps + "}").value().deps)
            << deps;
    }
    EXPECT_EQ(read_as<E>("{ptr: 0, kind: k, data: , deps: []}").value().deps,
              std::vector<std::uint64_t>{});
    EXPECT_EQ(read_as<E>("{ptr: 0, kind: k, data: , deps: [3, 0x10]}").value().deps,
              (std::vector<std::uint64_t>{3, 16}));
    EXPECT_EQ(read_as<E>("{ptr: 0x1F, kind: 5, data: }").value().kind, "5");
    // Binary 101 is 5 and, on the next line, octal 17 is 15. Kind is a string field, so leaving it
    // blank is accepted here.
    EXPECT_EQ(read_as<E>("{ptr: 0b101, kind: , data: }").value().ptr, 5u);
    EXPECT_EQ(read_as<E>("{ptr: 0o17, kind: , data: }").value().ptr, 15u);
    EXPECT_EQ(read_as<E>("{ptr: +7, kind: , data: }").value().ptr, 7u);
    struct Case {
        const char* text;
        const char* error;
    };
    // The hex prefix must be lowercase, so 0X1F is a string and not a number. A float is refused
    // for an integer field even when it has no fraction, as 1.0 shows. Deeply nested values under
    // unknown keys are passed over, so the row with x fails just because Ptr is not ptr. As
    // before, a null deps counts towards the duplicate check.
    const Case cases[] = {
        {"{ptr: 0, kind: k, data: , deps: 5}",
         "deps: invalid type: integer `5`, expected a sequence at line 1 column 33"},
        {"{ptr: 0, kind: k, data: , deps: !!null x}",
         "deps: invalid value: string \"x\", expected null at line 1 column 33"},
        {"{data: }", "missing field `ptr`"},
        {"{ptr: 1, ptr: 1, kind: k, data: }", "duplicate field `ptr`"},
        {"{deps: ~, deps: [], ptr: 1, kind: k, data: }", "duplicate field `deps`"},
        {"{Ptr: 1, kind: k, data: , x: {a: {b: {c: [[[[1]]]]}}}}", "missing field `ptr`"},
        {"~", "invalid type: unit value, expected struct DeserializedManifestElement"},
        {"{ptr: 0X1F, kind: k, data: }",
         "ptr: invalid type: string \"0X1F\", expected usize at line 1 column 7"},
        {"{ptr: 007, kind: k, data: }",
         "ptr: invalid type: string \"007\", expected usize at line 1 column 7"},
        {"{ptr: 1.0, kind: k, data: }",
         "ptr: invalid type: floating point `1.0`, expected usize at line 1 column 7"},
        {"{ptr: 1, kind: [], data: }",
         "kind: invalid type: sequence, expected a string at line 1 column 16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_as<E>(c.text).error(), c.error) << c.text;
    }
}

TEST(YamlReader, ManifestRecords) {
    const std::string ok = std::string(kHead) + "elements: []\n";
    auto m = Manifest::from_yaml(ok).value();
    // With no version under engine the newest expected here, 0.8.0, is assumed, and with no kind
    // the manifest is a logic.
    EXPECT_EQ(m.version, Version::V0_8_0);
    EXPECT_EQ(m.kind, ManifestKind::Logic);
    EXPECT_TRUE(m.elements.empty());
    // Top-level keys may come in any order, blank flags and elements stand for empty lists, a
    // blank version for the default, and unknown keys may hold anything well formed.
    EXPECT_TRUE(Manifest::from_yaml("elements:\nengine: {flags: , kind: ULVO, version: }\n"
                                    "syntax: 0x1\nSyntax: [\n 1]\nx: {a: [[[[[[1]]]]]]}\n"));
    // The syntax number accepts the same signed and prefixed spellings as other integers, and
    // flags are strings, so 1 and true are valid entries.
    for (auto s : {"+1", "0b1"}) {
        EXPECT_TRUE(Manifest::from_yaml(std::string("syntax: ") + s +
                                        "\nengine: {kind: ULVO, flags: [1, true]}\nelements:"))
            << s;
    }
    // Tails that begin with two spaces extend the engine mapping, the others add top-level keys.
    auto with = [](std::string_view tail) { return std::string(kHead) + std::string(tail); };
    EXPECT_EQ(Manifest::from_yaml(with("  version: 0.4.0\nelements:\n")).value().version,
              Version::V0_4_0);
    // The null version falls back to the default, which is recent enough for an asset; the table
    // below shows 0.4.0 with the same kind being refused.
    EXPECT_EQ(Manifest::from_yaml(with("  version: ~\nkind: asset\nelements:\n")).value().kind,
              ManifestKind::Asset);
    struct Case {
        std::string text;
        const char* error;
    };
    // Shape errors come from the reader and carry a path and, unless at the start of the text, a
    // position. Errors about an unsupported syntax, engine, version or kind concern the content of
    // well-formed records and carry none. A blank engine or list entry is read as a record without
    // fields and so misses its first one, while an explicit null is a wrong type. Quoting null for
    // kind makes it a name, which is then rejected as unknown.
    const Case cases[] = {
        {"", "missing field `syntax`"},
        {"# only a comment\n", "missing field `syntax` at line 2 column 1"},
        {"~", "invalid type: unit value, expected struct DeserializedManifest"},
        {"[]", "invalid type: sequence, expected struct DeserializedManifest"},
        {"Syntax: 1\n", "missing field `syntax`"},
        {"syntax: 1\n", "missing field `engine`"},
        {"---\nsyntax: 1\n", "missing field `engine` at line 2 column 1"},
        {"syntax: 01\n", "syntax: invalid type: string \"01\", expected u16 at line 1 column 9"},
        {"syntax: '1'\n", "syntax: invalid type: string \"1\", expected u16 at line 1 column 9"},
        {"syntax: 1.0\n",
         "syntax: invalid type: floating point `1.0`, expected u16 at line 1 column 9"},
        {"syntax: -1\n", "syntax: invalid type: integer `-1`, expected u16 at line 1 column 9"},
        {"syntax: 65536\n",
         "syntax: invalid value: integer `65536`, expected u16 at line 1 column 9"},
        {"syntax: 1\nsyntax: 1\n", "duplicate field `syntax`"},
        {"syntax: 2\nengine: {kind: ULVO, flags: []}\nelements: []\n",
         "manifest error: unsupported syntax 2, only syntax 1 is supported"},
        {"syntax: 1\nengine:\nelements: []\n", "engine: missing field `kind` at line 2 column 8"},
        {"syntax: 1\nengine:\n  kind: ULVO\nelements: []\n",
         "engine: missing field `flags` at line 3 column 3"},
        {"syntax: 1\nengine: {kind: ULVO, flags: ~}\n",
         "engine.flags: invalid type: unit value, expected a sequence at line 2 column 29"},
        {"syntax: 1\nengine: {kind: ULVO, flags: {a: 1}}\n",
         "engine.flags: invalid type: map, expected a sequence at line 2 column 29"},
        {"syntax: 1\nengine: {kind: ULVO, flags: [[]]}\n",
         "engine.flags[0]: invalid type: sequence, expected a string at line 2 column 30"},
        {"syntax: 1\nengine: {kind: ulvo, flags: []}\nelements:\n",
         "manifest error: unsupported engine ulvo, only ULVO is supported"},
        {with("  version: 0.9.0\nelements:\n"), "invalid version: 0.9.0"},
        {with("  version: 0.4.0\nkind: asset\nelements:\n"),
         "manifest error: asset logics are only supported in ULVO v0.7.0 and above"},
        {with("kind: Logic\nelements:\n"), "manifest error: Logic is not a valid manifest kind"},
        {with("kind: 'null'\nelements:\n"), "manifest error: null is not a valid manifest kind"},
        {with("elements: ~\n"),
         "elements: invalid type: unit value, expected a sequence at line 5 column 11"},
        {with("elements:\n- \n"), "elements[0]: missing field `ptr` at line 6 column 2"},
    };
    for (const auto& c : cases) {
        const auto got = manifest_error(c.text);
        EXPECT_EQ(got, c.error) << c.text;
    }
}

TEST(YamlReader, DocumentRules) {
    const std::string ok = std::string(kHead) + "elements: []\n";
    // An end marker followed by a comment does not begin a second document.
    EXPECT_TRUE(Manifest::from_yaml(ok + "...\n# done\n"));
    EXPECT_EQ(manifest_error(ok + "---\n"),
              "deserializing from YAML containing more than one document is not supported");
    // Whatever follows the end of the first document is reported as a second one, even when it
    // would not parse by itself.
    EXPECT_EQ(manifest_error(ok + "--- [\n"),
              "deserializing from YAML containing more than one document is not supported");
    EXPECT_EQ(manifest_error(ok + "...\n]]\n"),
              "deserializing from YAML containing more than one document is not supported");
    // A parse failure: the parser's text and position, no path.
    const auto unclosed = manifest_error("syntax: 1\nengine: {kind: ULVO, flags: [a, b\n");
    EXPECT_EQ(unclosed.find("engine"), std::string::npos) << unclosed;
    EXPECT_NE(unclosed.find(" at line "), std::string::npos) << unclosed;
    const auto tab = manifest_error("syntax: 1\nengine:\n\tkind: ULVO\n");
    EXPECT_EQ(tab.find("engine"), std::string::npos) << tab;
    EXPECT_NE(tab.find(" at line 3"), std::string::npos) << tab;
    // A reader's own failure ahead of a later syntax error wins.
    EXPECT_EQ(manifest_error("syntax: 1\nsyntax: 2\nengine: [\n"), "duplicate field `syntax`");
    // Aliases: the anchored node read in place, errors at the alias's path.
    EXPECT_TRUE(Manifest::from_yaml("e: &e {kind: ULVO, flags: []}\nsyntax: 1\nengine: *e\n"
                                    "elements: []\n"));
    EXPECT_EQ(manifest_error("e: &e {kind: ULVO}\nsyntax: 1\nengine: *e\n"),
              "engine: missing field `flags` at line 1 column 4");
    // An anchor must come before its alias in the text; one defined later does not count.
    EXPECT_EQ(manifest_error("syntax: 1\nengine: *e\ne: &e {}\n"),
              "unknown anchor at line 2 column 9");
    // A merge key merges nothing.
    EXPECT_EQ(manifest_error("e: &e {kind: ULVO, flags: []}\nsyntax: 1\nengine: {<<: *e}\n"),
              "engine: missing field `kind` at line 3 column 9");
    // Element given as an alias of an anchored element.
    auto m = Manifest::from_yaml(std::string(kHead) +
                                 "elements:\n- &a {ptr: 0, kind: typedef, data: u64}\n- *a\n");
    ASSERT_TRUE(m) << m.error().to_string();
    EXPECT_EQ(m->elements.size(), 2u);
}

// A record that nests: each level a mapping and a sequence.
struct Tree {
    // Optional, so that an empty mapping can end the nesting without a further sequence.
    std::optional<std::vector<Tree>> k;
    static const ManifestRecord<Tree>& json_record() {
        // Both objects are static because a reference to the record is returned and must outlive
        // the call.
        static constexpr ManifestField<Tree> fields[] = {manifest_field<&Tree::k>("k")};
        static constexpr ManifestRecord<Tree> record{"Tree", fields};
        return record;
    }
};

// `maps` mappings, each but the innermost holding a sequence of the next; a last empty
// sequence when `open` is set.
std::string tree(int maps, bool open) {
    // For example, tree(2, true) gives "{k: [{k: []}]}", four levels, and tree(2, false) gives
    // "{k: [{}]}", three. In general that is twice maps, less one when not open.
    std::string s;
    for (int i = 1; i < maps; ++i) {
        s += "{k: [";
    }
    s += open ? "{k: []}" : "{}";
    for (int i = 1; i < maps; ++i) {
        s += "]}";
    }
    return s;
}

TEST(YamlReader, NestingBudget) {
    // Mappings and sequences both use up the budget: 64 of each make exactly 128, the deepest that
    // is still read.
    EXPECT_TRUE(read_as<Tree>(tree(64, true))) << "128 levels";
    // Here 64 mappings and 64 sequences surround one more mapping, level 129. Each opening "{k: ["
    // takes five characters, so the innermost mapping starts at column 64 * 5 + 1 = 321.
    EXPECT_EQ(read_as<Tree>(tree(65, false)).error(),
              "recursion limit exceeded at line 1 column 321");
    // An alias inside its own anchored node nests until the budget is spent.
    EXPECT_EQ(read_as<Tree>("&t {k: [*t]}").error(), "recursion limit exceeded");
    // Skipped values take no budget and follow no alias.
    std::string deep = "{x: ";
    for (int i = 0; i < 300; ++i) {
        deep += "[";
    }
    deep += std::string(300, ']') + ", k: []}";
    EXPECT_TRUE(read_as<Tree>(deep));
    // The aliases refer to the node that contains them, which would not end if they were followed;
    // under an unknown key they are passed over.
    EXPECT_TRUE(read_as<Tree>("&t {x: [*t, *t], k: []}"));
}

// Nesting is bounded while the document is parsed, skipped values included, so that deep
// input is refused after reading only as far as the bound.
TEST(YamlReader, NestingLimitWhileParsing) {
    auto repeat = [](int n, std::string_view text) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            out += text;
        }
        return out;
    };
    // A skipped value `levels` deep under the root mapping, closed or left open.
    auto skipped = [&](int levels, std::string_view open, std::string_view close, bool closed) {
        // The closed form is a complete document that also gives k. The open form stops after the
        // last opening bracket, so it can be refused for depth just if the limit is hit before the
        // end of the text.
        return "{x: " + repeat(levels, open) +
               (closed ? repeat(levels, close) + ", k: []}" : std::string());
    };
    // With the root mapping, 512 levels read.
    EXPECT_TRUE(read_as<Tree>(skipped(511, "[", "]", true)));
    EXPECT_TRUE(read_as<Tree>(skipped(511, "{a: ", "}", true)));
    // Each column marks the opening of level 513, the 512th under the root. After the four
    // characters of "{x: " single brackets put it at 4 + 512 = 516. Mappings of four characters
    // each put it at 4 + 511 * 4 + 1 = 2049, and dashes after a two-space indent at 2 + 511 * 2 +
    // 1 = 1025. The 5000 unclosed brackets fail at the same column as 512 closed ones, so the rest
    // is not needed for the verdict.
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {skipped(512, "[", "]", true), "recursion limit exceeded at line 1 column 516"},
        {skipped(5000, "[", "]", false), "recursion limit exceeded at line 1 column 516"},
        {skipped(512, "{a: ", "}", true), "recursion limit exceeded at line 1 column 2049"},
        {"x:\n  " + repeat(600, "- ") + "1\n", "recursion limit exceeded at line 2 column 1025"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_as<Tree>(c.text).error(), c.error) << c.text.substr(0, 40);
    }
}

TEST(YamlReader, RepetitionLimit) {
    // Every alias of the long list is read again in full; the reads past 100 times the
    // document's events are refused.
    std::string text = "a: &a [x";
    for (int i = 1; i < 2000; ++i) {
        text += ",x";
    }
    text += "]\n" + std::string(kHead) + "elements:\n";
    auto with_elements = [&](int n) {
        std::string t = text;
        for (int i = 0; i < n; ++i) {
            t += "- {ptr: 0, kind: k, data: {catches: *a}}\n";
        }
        return t;
    };
    // Ten aliases replay about 20,000 events against a limit of roughly 210,000. The check looks
    // just for the word repetition, since the manifest may still fail for some other reason.
    EXPECT_EQ(manifest_error(with_elements(10)).find("repetition"), std::string::npos);
    // The document has about 4,800 events here, some 2,000 for the list and 11 for each of the 250
    // elements, which allows about 480,000 reads. The aliases ask for 250 * 2,002, about 500,000,
    // so the limit is passed near the end. A change to the list length or the element text shifts
    // this balance.
    EXPECT_EQ(manifest_error(with_elements(250)), "repetition limit exceeded");
}

TEST(YamlReader, MalformedInputEndsInAValueOrAnError) {
    const auto text = testing::sample().to_yaml().value();
    // The fixed seed gives the same sequence on each run, so a failing round can be reproduced.
    std::mt19937 rng(18);
    // Mostly characters with a meaning in YAML, plus a lone 0x80 byte, which is not valid UTF-8.
    const char pieces[] = {'{', '}', '[', ']',  ':', '-', ' ', '\n', '\t', '&', '*',
                           '!', '|', '>', '\'', '"', '#', ',', '?',  '0',  'x', '\x80'};
    for (int round = 0; round < 400; ++round) {
        std::string t = text;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < edits; ++i) {
            // The text must not become empty, as the remainder by zero would be undefined. A round
            // removes at most 4 * 8 = 32 characters.
            const std::size_t at = rng() % t.size();
            switch (rng() % 3) {
            case 0:
                t[at] = pieces[rng() % sizeof pieces];
                break;
            case 1:
                t.insert(at, 1, pieces[rng() % sizeof pieces]);
                break;
            default:
                // A count that runs past the end is cut short by erase, so an edit near the end
                // needs no check.
                t.erase(at, 1 + rng() % 8);
                break;
            }
        }
        // Damaged text may still be a valid manifest, so either outcome passes; a failure just has
        // to explain itself. What the loop really tests is that reading returns at all.
        auto m = Manifest::from_yaml(t);
        if (!m) {
            EXPECT_FALSE(m.error().to_string().empty());
        }
    }
}

} // namespace
} // namespace ulvo::manifest
