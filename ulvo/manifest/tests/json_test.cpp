#include <cstdio>

#include <gtest/gtest.h>

#include "ulvo/manifest/de/de.h"
#include "ulvo/manifest/tests/fixture.h"

namespace ulvo::manifest {
namespace {

using testing::sample;

std::string error_of(std::string_view text) {
    auto m = Manifest::from_json(text);
    return m ? std::string("ok") : m.error().to_string();
}

// A document around one element given as JSON text.
std::string with_element(std::string_view element) {
    return R"({"syntax":1,"engine":{"kind":"ULVO","flags":[]},"elements":[)" +
           std::string(element) + "]}";
}

TEST(ManifestJson, EmptyDocumentLayout) {
    Manifest m;
    EXPECT_EQ(m.to_json(),
              "{\n  \"syntax\": 1,\n  \"engine\": {\n    \"kind\": \"ULVO\",\n    \"flags\": [],\n "
              "   \"version\": \"0.8.0\"\n  },\n  \"kind\": \"logic\",\n  \"elements\": []\n}");
    m.version = Version::V0_4_0;
    EXPECT_EQ(m.to_json().find("\"kind\": \"logic\""), std::string::npos);
    m.version = Version::V0_5_0;
    EXPECT_NE(m.to_json().find("\"version\": \"0.7.1\"\n  },\n  \"kind\": \"logic\""),
              std::string::npos);
    EXPECT_EQ(Manifest::from_json(m.to_json())->version, Version::V0_6_0);
}

TEST(ManifestJson, ElementLayout) {
    Manifest m;
    m.elements = {
        Element{State{{{0, "a", "u8"}}, {}, StateMode::Logic}},
        Element{Typedef{"u8", {0}}},
        Element{Routine{"f", "pure", "invoke", {}, "", true, {}, {}, {}, {}}},
        Element{Routine{"g", "pure", "invoke", {}, "C", true, {}, {}, {{}, "0x00", {}, {}}, {}}},
        Element{Extern{"X", {}, std::nullopt, std::nullopt, std::vector<ExternalEndpointData>{}}},
    };
    EXPECT_EQ(m.to_json(), R"({
  "syntax": 1,
  "engine": {
    "kind": "ULVO",
    "flags": [],
    "version": "0.8.0"
  },
  "kind": "logic",
  "elements": [
    {
      "ptr": 0,
      "kind": "state",
      "data": {
        "mode": "logic",
        "fields": [
          {
            "slot": 0,
            "label": "a",
            "type": "u8"
          }
        ]
      }
    },
    {
      "ptr": 1,
      "deps": [
        0
      ],
      "kind": "typedef",
      "data": "u8"
    },
    {
      "ptr": 2,
      "kind": "callable",
      "data": {
        "name": "f",
        "mode": "pure",
        "kind": "invoke",
        "accepts": [],
        "returns": [],
        "executes": {
          "bin": []
        },
        "catches": []
      }
    },
    {
      "ptr": 3,
      "kind": "method",
      "data": {
        "name": "g",
        "class": "C",
        "mutable": true,
        "accepts": [],
        "returns": [],
        "executes": {
          "hex": "0x00"
        },
        "catches": []
      }
    },
    {
      "ptr": 4,
      "kind": "interface",
      "data": {
        "name": "X",
        "endpoint": []
      }
    }
  ]
})");
}

// A text larger than a piece comes in several pieces, each ending after an element, and
// together they are the whole text; a small one comes as one piece.
TEST(ManifestJson, PiecesMakeTheText) {
    Manifest m;
    m.elements.push_back(Element{Typedef{"u8", {}}});
    for (auto count : {std::size_t{1}, std::size_t{1000}}) {
        while (m.elements.size() < count) {
            m.elements.push_back(Element{Routine{"f" + std::to_string(m.elements.size()),
                                                 "pure",
                                                 "invoke",
                                                 {},
                                                 "",
                                                 true,
                                                 {},
                                                 {},
                                                 {{}, "0x00", {}, {}},
                                                 {}}});
        }
        std::vector<std::string> pieces;
        m.write_json([&](std::string_view piece) { pieces.emplace_back(piece); });
        std::string joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            joined += pieces[i];
            if (i + 1 < pieces.size()) {
                EXPECT_TRUE(pieces[i].ends_with("\n    }")) << i;
            }
        }
        EXPECT_EQ(pieces.size() > 1, count > 1) << count;
        EXPECT_EQ(joined, m.to_json());
        EXPECT_EQ(m.to_json().size(), joined.size());
        EXPECT_TRUE(Manifest::from_json(joined)) << count;
    }
}

TEST(ManifestJson, RoundTrips) {
    for (auto v : {Version::V0_3_2, Version::V0_4_0, Version::V0_6_0, Version::V0_8_0}) {
        auto kind = static_cast<int>(v) >= 2 ? ManifestKind::Asset : ManifestKind::Logic;
        auto m = sample(v, kind);
        auto text = m.to_json();
        auto back = Manifest::from_json(text);
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(back->elements, m.elements);
        EXPECT_EQ(back->kind, kind);
        EXPECT_EQ(back->to_json(), text);
        // JSON to zorn to JSON changes nothing.
        auto via_zorn = Manifest::dezornize(back->zornize());
        ASSERT_TRUE(via_zorn);
        EXPECT_EQ(via_zorn->to_json(), text);
    }
}

TEST(ManifestJson, ThreeReadersAgree) {
    const std::string docs[] = {
        sample().to_json(),
        sample().to_json() + " \n x",
        with_element(R"({"ptr":0,"kind":"typedef","data":"t","ptr":1})"),
        "{\"syntax\": 2, \"engine\": {\"kind\": \"ULVO\", \"flags\": []}, \"elements\": []} {}",
    };
    for (const auto& doc : docs) {
        auto text = Manifest::from_json(doc);
        auto bytes = Manifest::from_json_bytes(
            std::span(reinterpret_cast<const std::uint8_t*>(doc.data()), doc.size()));
        std::FILE* f = std::tmpfile();
        std::fwrite(doc.data(), 1, doc.size(), f);
        std::rewind(f);
        auto file = Manifest::from_json_file(f);
        EXPECT_EQ(text, bytes);
        EXPECT_EQ(text, file);
    }
    EXPECT_EQ(error_of(docs[1]), "trailing characters at line 219 column 2");
    // The conversion comes before the test for trailing text, and has no position.
    EXPECT_EQ(error_of(docs[3]),
              "manifest error: unsupported syntax 2, only syntax 1 is supported");
}

TEST(ManifestJson, DocumentRules) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"comment":{"x":[1]},"elements":[],"engine":{"flags":[],"kind":"ULVO","z":{}},"syntax":1})",
         "ok"},
        {R"([1,["ULVO",[],"0.8.0"],null,[]])", "ok"},
        {R"({"syntax":1,"engine":{"kind":"ULVO"},"elements":[]})",
         "missing field `flags` at line 1 column 36"},
        {R"({"syntax":1,"engine":{},"elements":[]})", "missing field `kind` at line 1 column 23"},
        {R"({"elements":[]})", "missing field `syntax` at line 1 column 15"},
        {R"({"syntax":1,"syntax":1})", "duplicate field `syntax` at line 1 column 20"},
        {R"({"syntax":1.0})",
         "invalid type: floating point `1.0`, expected u16 at line 1 column 13"},
        {R"({"syntax":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 12"},
        {R"({"syntax":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 15"},
        {R"([1,["ULVO",[],"0.8.0"],null])",
         "invalid length 3, expected struct DeserializedManifest with 4 elements at line 1 column "
         "28"},
        {R"([1,["ULVO",[],"0.8.0"],null,[],5])", "trailing characters at line 1 column 32"},
        {R"({"syntax":1,"engine":"ULVO"})",
         "invalid type: string \"ULVO\", expected struct Engine at line 1 column 27"},
        {R"({"syntax":1,"engine":["ULVO"]})",
         "invalid length 1, expected struct Engine with 3 elements at line 1 column 29"},
        {R"({"syntax":1,"engine":{"kind":"ULVO","flags":[]},"elements":{}})",
         "invalid type: map, expected a sequence at line 1 column 59"},
        {R"({"syntax":1,"engine":{"kind":"ULVO","flags":[],"version":"0.9"},"elements":[]})",
         "invalid version: 0.9"},
        {R"({"syntax":1,"engine":{"kind":"ULVO","flags":[],"version":"0.4.0"},"kind":"asset","elements":[]})",
         "manifest error: asset logics are only supported in ULVO v0.7.0 and above"},
        {R"({"syntax":1,"engine":{"kind":"ULVO","flags":[],"version":"0.5.0"},"kind":"asset","elements":[]})",
         "ok"},
        {R"({"syntax":1,"engine":{"kind":"ULVO","flags":[]},"kind":"Logic","elements":[]})",
         "manifest error: Logic is not a valid manifest kind"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& [in, err] : cases) {
        EXPECT_EQ(error_of(in), err) << in;
    }
    auto plain = Manifest::from_json(
        R"({"syntax":1,"engine":{"kind":"ULVO","flags":[],"version":null},"kind":null,"elements":[]})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->version, Version::V0_8_0);
    EXPECT_EQ(plain->kind, ManifestKind::Logic);
}

TEST(ManifestJson, ElementRules) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"ptr":0,"kind":"literal","data":{"type":"u8","value":"0x00"}})", "ok"},
        {R"([0,null,"literal",{"type":"u8","value":"0x00"}])", "ok"},
        {R"({"kind":"literal"})", "missing field `ptr` at line 1 column 78"},
        {R"({"ptr":0,"data":null})", "missing field `kind` at line 1 column 81"},
        {R"({"ptr":0,"kind":"typedef"})", "missing field `data` at line 1 column 86"},
        {R"({"ptr":null,"kind":"typedef","data":""})",
         "invalid type: null, expected usize at line 1 column 71"},
        {R"({"ptr":-1,"kind":"typedef","data":""})",
         "invalid value: integer `-1`, expected usize at line 1 column 69"},
        {R"({"ptr":0,"kind":"typedef","kind":"typedef","data":""})",
         "duplicate field `kind` at line 1 column 92"},
        {R"([0,null,"typedef"])", "invalid length 3, expected struct DeserializedManifestElement "
                                  "with 4 elements at line 1 column 78"},
        {R"("x")", "invalid type: string \"x\", expected struct DeserializedManifestElement at "
                   "line 1 column 63"},
        {R"({"ptr":0,"kind":"Routine","data":{}})",
         "manifest error: invalid element kind: Routine"},
        {R"({"ptr":0,"kind":5,"data":{}})",
         "invalid type: integer `5`, expected a string at line 1 column 77"},
    };
    for (const auto& [in, err] : cases) {
        EXPECT_EQ(error_of(with_element(in)), err) << in;
    }
}

// Element data: a map, a text or null; everything else refused with the expectation "data".
TEST(ManifestJson, DataRules) {
    auto data_error = [](std::string_view data) {
        return error_of(
            with_element(R"({"ptr":0,"kind":"typedef","data":)" + std::string(data) + "}"));
    };
    const std::pair<std::string, std::string> cases[] = {
        {R"("0x12")", "ok"},
        {"null", "ok"},
        {"{}", "ok"},
        {"true", "invalid type: boolean `true`, expected data at line 1 column 97"},
        {"7", "invalid type: integer `7`, expected data at line 1 column 94"},
        {"-7", "invalid type: integer `-7`, expected data at line 1 column 95"},
        {"1.5", "invalid type: floating point `1.5`, expected data at line 1 column 96"},
        {"[]", "invalid type: sequence, expected data at line 1 column 95"},
        {R"([{"name":"x"}])", "invalid type: sequence, expected data at line 1 column 94"},
        {R"({"name":null,"name":"x"})", "duplicate field `name` at line 1 column 112"},
        {R"({"Name":1,"x":{"a":[null,[]]}})", "ok"},
        {R"({"mutable":"true"})",
         "invalid type: string \"true\", expected a boolean at line 1 column 110"},
        {R"({"topics":255})", "ok"},
        {R"({"topics":256})", "invalid value: integer `256`, expected u8 at line 1 column 106"},
        {R"({"catches":["a",1]})",
         "invalid type: integer `1`, expected a string at line 1 column 110"},
        {R"({"catches":"a"})",
         "invalid type: string \"a\", expected a sequence at line 1 column 107"},
        {R"({"methods":null,"endpoint":null,"logic":null})", "ok"},
        {R"({"logic":5})",
         "invalid type: integer `5`, expected struct StateData at line 1 column 103"},
        {R"({"logic":["persistent"]})",
         "invalid length 1, expected struct StateData with 2 elements at line 1 column 116"},
        {R"({"logic":{"mode":1}})",
         "invalid type: integer `1`, expected a string at line 1 column 111"},
        {R"({"methods":[{"code":1}]})", "missing field `ptr` at line 1 column 115"},
        {R"({"methods":[{}]})", "missing field `ptr` at line 1 column 107"},
        {R"({"methods":[[4]]})",
         "invalid length 1, expected struct UlvoMethod with 2 elements at line 1 column 108"},
        {R"({"methods":[[4,2,0]]})", "trailing characters at line 1 column 111"},
        {R"({"methods":[null]})",
         "invalid type: null, expected struct UlvoMethod at line 1 column 109"},
        {R"({"methods":[{"ptr":0,"code":256}]})",
         "invalid value: integer `256`, expected u8 at line 1 column 124"},
        {R"({"methods":[{"ptr":1,"ptr":1}]})", "duplicate field `ptr` at line 1 column 119"},
        {R"({"endpoint":[{"name":"a","mode":"b"}]})",
         "missing field `accepts` at line 1 column 129"},
        {R"({"endpoint":[["a","b",[]]]})", "invalid length 3, expected struct ExternalEndpointData "
                                           "with 4 elements at line 1 column 118"},
        {R"({"endpoint":[{"name":"a","mode":"b","accepts":null,"returns":[]}]})",
         "invalid type: null, expected a sequence at line 1 column 143"},
        {R"({"fields":[{"slot":1}]})", "missing field `label` at line 1 column 114"},
        {R"({"fields":[{"slot":1,"label":"a","field_type":"u8"}]})",
         "missing field `type` at line 1 column 144"},
        {R"({"fields":[[7,"a"]]})",
         "invalid length 2, expected struct UlvoTypeField with 3 elements at line 1 column 111"},
        {R"({"fields":[[7,"a","b",1]]})", "trailing characters at line 1 column 116"},
        {R"({"fields":[{"slot":1.5,"label":"a","type":"u8"}]})",
         "invalid type: floating point `1.5`, expected u8 at line 1 column 115"},
        {R"({"fields":[null]})",
         "invalid type: null, expected struct UlvoTypeField at line 1 column 108"},
        {R"({"executes":"x"})",
         "invalid type: string \"x\", expected struct DeserializedExecutes at line 1 column 108"},
        {R"({"executes":[[1]]})", "invalid length 1, expected struct DeserializedExecutes with 3 "
                                  "elements at line 1 column 110"},
        {R"({"executes":{"asm":null,"asm":[]}})", "duplicate field `asm` at line 1 column 122"},
    };
    for (const auto& [in, err] : cases) {
        EXPECT_EQ(data_error(in), err) << in;
    }
}

// The conversion decides what each kind needs of the data it was given.
TEST(ManifestJson, ConversionTable) {
    auto element = [](std::string_view kind, std::string_view data) {
        return error_of(with_element(R"({"ptr":0,"kind":")" + std::string(kind) + R"(","data":)" +
                                     std::string(data) + "}"));
    };
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"state", R"("x")", "manifest error: missing state mode"},
        {"state", R"({"mode":"Fixed"})",
         "manifest error: invaild state qualifier: invalid state qualifier 'fixed'"},
        {"state", R"({"mode":"Persistent"})", "manifest error: missing fields"},
        {"state", R"({"mode":"Persistent","fields":[]})", "ok"},
        {"literal", R"("x")", "manifest error: missing field type"},
        {"constant", R"({"type":"u8"})", "manifest error: missing value"},
        {"typedef", "null", "ok"},
        {"class", R"({"fields":[]})", "manifest error: missing class name"},
        {"class", R"({"name":"C"})", "manifest error: missing fields"},
        {"class", R"({"name":"C","fields":[]})", "ok"},
        {"event", R"({"name":"E","fields":[]})", "manifest error: missing topics"},
        {"extern", R"("x")", "manifest error: missing extern name"},
        {"interface", R"({"name":"I","logic":{"mode":"nope","fields":[]}})", "ok"},
        {"asset", "{}", "manifest error: missing asset engine"},
        {"routine", R"({"name":"f","accepts":[],"returns":[]})", "manifest error: missing catches"},
        {"method", R"({"name":"f","accepts":[],"returns":[]})", "manifest error: missing executes"},
        {"callable", R"({"accepts":[]})", "manifest error: missing routine name"},
        {"method", R"({"accepts":[]})", "manifest error: missing method name"},
        {"callable", R"({"name":"f","accepts":[],"returns":[],"catches":[],"executes":{}})",
         "manifest error: missing 'asm', 'hex' or 'bin' instruction type"},
        {"callable",
         R"({"name":"f","accepts":[],"returns":[],"catches":[],"executes":{"hex":"7200"}})",
         "manifest error: hex instructions must begin with 0x"},
        {"callable",
         R"({"name":"f","accepts":[],"returns":[],"catches":[],"executes":{"hex":"0X00"}})", "ok"},
        {"callable",
         R"({"name":"f","accepts":[],"returns":[],"catches":[],"executes":{"hex":"0x72"}})",
         "manifest error: invalid ULVO instructions: Insufficient hex characters for instruction "
         "arguments at position 0"},
        {"callable",
         R"({"name":"f","accepts":[],"returns":[],"catches":[],"executes":{"bin":[9]}})",
         "manifest error: invalid opcode byte: 9"},
        {"callable",
         R"({"name":"f","accepts":[],"returns":[],"catches":[],"executes":{"bin":[0]}})", "ok"},
    };
    for (const auto& [kind, data, err] : cases) {
        EXPECT_EQ(element(kind, data), err) << kind << " " << data;
    }
}

TEST(ManifestJson, ConversionKeepsWhatEachKindTakes) {
    auto m = Manifest::from_json(with_element(
        R"({"ptr":9,"deps":[5,5],"kind":"method","data":{"name":"f","mode":"pure","kind":"invoke",
            "class":"C","accepts":[],"returns":[],"catches":["E"],
            "executes":{"hex":"0x00","asm":["TERM"]}}})"));
    ASSERT_TRUE(m) << m.error().to_string();
    const auto& r = std::get<Routine>(m->elements.at(0).value);
    EXPECT_EQ(r.mode, "");
    EXPECT_EQ(r.kind, "");
    EXPECT_EQ(r.class_, "C");
    EXPECT_EQ(r.deps, (std::vector<Position>{5, 5}));
    // asm wins, and only the chosen form is kept.
    EXPECT_EQ(r.executes.asm_, std::vector<std::string>{"TERM"});
    EXPECT_TRUE(r.executes.hex.empty());
    EXPECT_EQ(r.executes.instructions.size(), 1u);
    auto t = Manifest::from_json(with_element(R"({"ptr":0,"kind":"typedef","data":"a\"b"})"));
    EXPECT_EQ(std::get<Typedef>(t->elements.at(0).value).value, "a\"b");
}

} // namespace
} // namespace ulvo::manifest
