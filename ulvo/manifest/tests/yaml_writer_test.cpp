/*
 * Pins the exact YAML text the manifest writer gives, down to key order, indentation and quoting.
 * Manifests are built in memory and never read back here; the expected text is spelled out in each
 * test. Tests of a single element go through one helper that wraps it in a manifest and cuts off
 * the fixed header, so their expectations start at the element list. The outline and document
 * marker tests share one small two-element manifest instead.
 */
#include <gtest/gtest.h>

#include "ulvo/manifest/manifest.h"

namespace ulvo::manifest {
namespace {

// Builds a state at index 0 and a method at index 1 whose deps name that state by index. The
// version and kind keep their defaults, which the outline test expects to be written as 0.8.0 and
// logic. Tests also rely on the routine being element 1.
Manifest counter() {
    Manifest m;
    m.elements.push_back(Element{State{{{0, "count", "u64"}}, {}, StateMode::Persistent}});
    Routine inc;
    inc.name = "Inc";
    // A routine with class_ set is written as kind method, with class and mutable keys; the
    // callable further down sets mode and kind instead.
    inc.class_ = "Counter";
    inc.mutable_ = true;
    inc.deps = {0};
    inc.executes.hex = "0x0102";
    m.elements.push_back(Element{std::move(inc)});
    return m;
}

// Each ptr is the element's position in the list. Empty deps leave out their key, as on element 0,
// while empty accepts, returns and catches are written as []. Only the hex code form is set, so no
// asm or bin key appears.
TEST(YamlWriter, OutlineOfAStateAndAMethod) {
    EXPECT_EQ(counter().to_yaml().value(), R"(syntax: 1
engine:
  kind: ULVO
  flags: []
  version: 0.8.0
kind: logic
elements:
- ptr: 0
  kind: state
  data:
    mode: persistent
    fields:
    - slot: 0
      label: count
      type: u64
- ptr: 1
  deps:
  - 0
  kind: method
  data:
    name: Inc
    class: Counter
    mutable: true
    accepts: []
    returns: []
    executes:
      hex: '0x0102'
    catches: []
)");
}

TEST(YamlWriter, ManifestKindOnlyAfterEngine040) {
    struct Case {
        Version version;
        const char* head;
    };
    // 0.5.0 and 0.6.0 both come out as version 0.7.1, and the kind line is there from 0.5.0 on.
    const Case cases[] = {
        {Version::V0_3_2, "syntax: 1\nengine:\n  kind: ULVO\n  flags: []\n  version: 0.3.2\n"
                          "elements: []\n"},
        {Version::V0_4_0, "syntax: 1\nengine:\n  kind: ULVO\n  flags: []\n  version: 0.4.0\n"
                          "elements: []\n"},
        {Version::V0_5_0, "syntax: 1\nengine:\n  kind: ULVO\n  flags: []\n  version: 0.7.1\n"
                          "kind: logic\nelements: []\n"},
        {Version::V0_6_0, "syntax: 1\nengine:\n  kind: ULVO\n  flags: []\n  version: 0.7.1\n"
                          "kind: logic\nelements: []\n"},
    };
    for (const auto& c : cases) {
        Manifest m;
        m.version = c.version;
        EXPECT_EQ(m.to_yaml().value(), c.head);
    }
    Manifest asset;
    asset.kind = ManifestKind::Asset;
    asset.elements.push_back(Element{Asset{"1.0.0"}});
    EXPECT_EQ(asset.to_yaml().value(), "syntax: 1\nengine:\n  kind: ULVO\n  flags: []\n"
                                       "  version: 0.8.0\nkind: asset\nelements:\n- ptr: 0\n"
                                       "  kind: asset\n  data:\n    engine: 1.0.0\n");
}

// Writes the element alone in a manifest and returns the text after "elements:", so ptr is 0 in
// every result. Version 0.4.0 keeps the header free of a kind line. The YAML element kinds are
// still literal, interface and callable there, unlike the zorn form of 0.4.0, which renames them.
std::string elements_of(const Element& e) {
    Manifest m;
    m.version = Version::V0_4_0;
    m.elements.push_back(e);
    auto text = m.to_yaml().value();
    const std::string head = "syntax: 1\nengine:\n  kind: ULVO\n  flags: []\n  version: 0.4.0\n"
                             "elements:\n";
    // A fatal ASSERT needs a void function, so a wrong header is only recorded here and the cut
    // below still runs.
    EXPECT_EQ(text.substr(0, head.size()), head);
    return text.substr(head.size());
}

TEST(YamlWriter, RoutinesByClassAndCodeForm) {
    Routine callable;
    callable.name = "Get";
    callable.mode = "static";
    callable.kind = "invoke";
    callable.accepts = {{0, "who", "identifier"}};
    callable.executes.asm_ = {"PUSH 0x01", "RETURN"};
    // Both asm and hex are set, yet only asm is written: the instruction list wins over the hex
    // text.
    callable.executes.hex = "0x01";
    callable.catches = {"err"};
    EXPECT_EQ(elements_of(Element{callable}), R"(- ptr: 0
  kind: callable
  data:
    name: Get
    mode: static
    kind: invoke
    accepts:
    - slot: 0
      label: who
      type: identifier
    returns: []
    executes:
      asm:
      - PUSH 0x01
      - RETURN
    catches:
    - err
)");
    // With bin alone, each byte becomes a decimal list item, so 255 is written as 255 and not as
    // ff.
    callable.executes = {};
    callable.executes.bin = {1, 255};
    EXPECT_NE(elements_of(Element{callable})
                  .find("    executes:\n      bin:\n      - 1\n"
                        "      - 255\n"),
              std::string::npos);
    // With no code form at all the writer falls back to an empty bin list, so executes still has a
    // key.
    callable.executes = {};
    EXPECT_NE(elements_of(Element{callable}).find("    executes:\n      bin: []\n"),
              std::string::npos);
}

// A typedef's data is a bare text where the other kinds have a mapping. Pointers are written as
// given, with no check that they exist: dep 2 and method ptr 1 below name elements that these
// one-element manifests do not hold.
TEST(YamlWriter, OtherElements) {
    EXPECT_EQ(elements_of(Element{Typedef{"map[u64]string", {}}}),
              "- ptr: 0\n  kind: typedef\n  data: map[u64]string\n");
    EXPECT_EQ(elements_of(Element{Value{"u64", "0x0a0b"}}),
              "- ptr: 0\n  kind: literal\n  data:\n    type: u64\n    value: '0x0a0b'\n");
    EXPECT_EQ(elements_of(Element{Extern{"Other", {}, {}, {}, {}}}),
              "- ptr: 0\n  kind: interface\n  data:\n    name: Other\n");
    // An endpoint list that is present but empty is written as [], while an unset one, as just
    // above, leaves out the key.
    EXPECT_EQ(
        elements_of(Element{Extern{"Other", {}, {}, {}, std::vector<ExternalEndpointData>{}}}),
        "- ptr: 0\n  kind: interface\n  data:\n    name: Other\n    endpoint: []\n");
    // The deps {2} belong to the Extern in the model but are written beside ptr, outside data.
    Extern full{"Other",
                {2},
                State{{}, {}, StateMode::Logic},
                State{{}, {}, StateMode::Actor},
                std::vector<ExternalEndpointData>{{"Call", "static", {}, {{0, "ok", "bool"}}}}};
    EXPECT_EQ(elements_of(Element{full}), R"(- ptr: 0
  deps:
  - 2
  kind: interface
  data:
    name: Other
    logic:
      mode: logic
      fields: []
    actor:
      mode: actor
      fields: []
    endpoint:
    - name: Call
      mode: static
      accepts: []
      returns:
      - slot: 0
        label: ok
        type: bool
)");
    EXPECT_EQ(elements_of(Element{Class{"Point", {}, {{0, "x", "u64"}}, {{1, 3}}}}), R"(- ptr: 0
  kind: class
  data:
    name: Point
    fields:
    - slot: 0
      label: x
      type: u64
    methods:
    - ptr: 1
      code: 3
)");
    EXPECT_EQ(elements_of(Element{Event{"Moved", 2, {}}}),
              "- ptr: 0\n  kind: event\n  data:\n    name: Moved\n    topics: 2\n    fields: []\n");
}

// A text is quoted when a plain scalar would be read as a number, boolean or null, or would break
// the syntax, as "a: b" and "#x" would. The words yes and nan stay plain, as does 1e400, which is
// beyond the range of a double. A tab needs double quotes because single quotes have no escapes. A
// line break gives a literal block, where "|-" says that the text has no final newline.
TEST(YamlWriter, TextStyles) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"5", "'5'"},
        {"true", "'true'"},
        {"null", "'null'"},
        {"007", "'007'"},
        {"0x0a0b", "'0x0a0b'"},
        {"", "''"},
        {"~", "'~'"},
        {"-1.5e3", "'-1.5e3'"},
        {".inf", "'.inf'"},
        {"-.INF", "'-.INF'"},
        {".NaN", "'.NaN'"},
        {"+0b101", "'+0b101'"},
        {"u64", "u64"},
        {"count", "count"},
        {"0.8.0", "0.8.0"},
        {"yes", "yes"},
        {"nan", "nan"},
        {"1e400", "1e400"},
        {"a: b", "'a: b'"},
        {"- x", "'- x'"},
        {"it's", "it's"},
        {"#x", "'#x'"},
        {"x\ty", "\"x\\ty\""},
        {"ünï", "ünï"},
        {"1\n2", "|-\n      1\n      2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(elements_of(Element{Value{"t", c.text}}),
                  std::string("- ptr: 0\n  kind: literal\n  data:\n    type: t\n    value: ") +
                      c.written + "\n")
            << c.text;
    }
    // A hex text past 128 bits is left plain by the emitter and quoted afterwards.
    const std::string long_hex = "0x" + std::string(40, 'f');
    // Forty hex digits make 160 bits, so this text is past that limit.
    EXPECT_NE(elements_of(Element{Value{"t", long_hex}}).find("value: '" + long_hex + "'\n"),
              std::string::npos);
}

TEST(YamlWriter, NoDocumentMarkers) {
    Manifest m = counter();
    auto& r = std::get<Routine>(m.elements[1].value);
    r.executes = {};
    // A block scalar that keeps trailing newlines can leave a YAML document open-ended, which some
    // emitters close with "...". The catches list is written last, so its text is the one that
    // ends the document.
    r.executes.asm_ = {"last line\n\n"};
    r.catches = {"kept\n\n"};
    const auto text = m.to_yaml().value();
    EXPECT_NE(text.substr(0, 3), "---");
    // The search covers the whole text, so no name or instruction in this manifest may contain
    // three dots.
    EXPECT_EQ(text.find("..."), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
} // namespace ulvo::manifest
