/*
 * Checks JSON reading into records, maps, strings, unions and generic values, mostly by comparing
 * the full error text with its line and column. Small record types describe their members through
 * json_record, and error_of turns a read into one string that tables of cases can compare. Later
 * tests feed the same reader from files with tiny buffers and expect the results that reading from
 * memory gives. The last ones cover JsonValue output, the writer's refusal of non-finite numbers,
 * and random input. The exact wording and columns are the contract here, so a change in when the
 * reader consumes a character shows up as a failure.
 */
#include "support/json_reader.h"

#include <cmath>
#include <cstdio>
#include <random>
#include <variant>

#include <gtest/gtest.h>

#include "support/json_value.h"
#include "support/json_writer.h"

using namespace velk::support;

namespace {

// None of the members is marked json_default, yet version may be left out of an object or be null
// because it is optional; both leave it empty. The array form has no such leave and needs all
// three elements. The defaulted comparison lets tests check a whole record at once.
struct Rec {
    std::string kind;
    std::vector<std::string> flags;
    std::optional<std::string> version;
    static const JsonRecord<Rec>& json_record();
    bool operator==(const Rec&) const = default;
};

const JsonRecord<Rec>& Rec::json_record() {
    // The order of this table matters twice: array elements are matched to members by it, and when
    // several members are missing the first in it is reported, so `{}` names `kind`.
    static constexpr JsonField<Rec> fields[] = {json_field<&Rec::kind>("kind"),
                                                json_field<&Rec::flags>("flags"),
                                                json_field<&Rec::version>("version")};
    // The record is returned by reference, so it and its field table are static to outlive the
    // call.
    static constexpr JsonRecord<Rec> record{"Rec", fields};
    return record;
}

// A 16-bit member separates two kinds of refusal: 65536 is a valid integer that does not fit,
// giving "invalid value", while 1.0 is of the wrong kind, giving "invalid type".
struct Num {
    std::uint16_t n = 0;
    static const JsonRecord<Num>& json_record();
};

const JsonRecord<Num>& Num::json_record() {
    static constexpr JsonField<Num> fields[] = {json_field<&Num::n>("n")};
    static constexpr JsonRecord<Num> record{"Num", fields};
    return record;
}

// ptr is read through JsonUsize, so errors speak of usize although the member is a 64-bit integer.
// bytes and flag are marked json_default: when absent they keep what the struct starts with, which
// for flag is true, not the false of an empty bool.
struct Outer {
    std::uint64_t ptr = 0;
    std::optional<Rec> inner;
    std::vector<std::uint8_t> bytes;
    bool flag = true;
    static const JsonRecord<Outer>& json_record();
};

const JsonRecord<Outer>& Outer::json_record() {
    static constexpr JsonField<Outer> fields[] = {
        json_field<&Outer::ptr, JsonUsize>("ptr"), json_field<&Outer::inner>("inner"),
        json_default<&Outer::bytes>("bytes"), json_default<&Outer::flag>("flag")};
    static constexpr JsonRecord<Outer> record{"Outer", fields};
    return record;
}

// Success gives "ok", so a table can mix texts that read with texts that fail. json_from_text also
// demands that nothing but white space follows the value, which is how the "trailing characters"
// cases arise.
template <class T> std::string error_of(std::string_view text) {
    auto r = json_from_text<T>(text);
    return r ? std::string("ok") : r.error().to_string();
}

struct Case {
    std::string in;
    std::string err;
};

TEST(JsonReader, RecordErrors) {
    // Columns count the bytes taken on the current line when the fault is noticed. A wrong scalar
    // is reported after it is read, so the 1 in `{"kind":1}` gives column 9, but a wrong `[` or
    // `{` is reported before it is taken, so `{"kind":["a"]}` gives 8. A missing field shows only
    // at the closing brace. A duplicate is refused right after its key, even if the earlier value
    // was null. Bad UTF-8 is reported at the closing quote.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  ", "EOF while parsing a value at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"kind")", "EOF while parsing an object at line 1 column 7"},
        {R"({"kind":)", "EOF while parsing a value at line 1 column 8"},
        {R"({"kind":"a)", "EOF while parsing a string at line 1 column 10"},
        {R"({"kind":"a","flags":[)", "EOF while parsing a list at line 1 column 21"},
        {R"({"kind":1})", "invalid type: integer `1`, expected a string at line 1 column 9"},
        {R"({"kind":"a","flags":[],})", "trailing comma at line 1 column 24"},
        {R"({"kind":"a" "flags":[]})", "expected `,` or `}` at line 1 column 13"},
        {R"({"kind":"a","flags":["x" "y"]})", "expected `,` or `]` at line 1 column 26"},
        {R"({"kind":"a","flags":["x",]})", "trailing comma at line 1 column 26"},
        {R"({"flags":[]})", "missing field `kind` at line 1 column 12"},
        {R"({})", "missing field `kind` at line 1 column 2"},
        {R"({"kind":"a"})", "missing field `flags` at line 1 column 12"},
        {R"({"kind":"a","kind":"a","flags":[]})", "duplicate field `kind` at line 1 column 18"},
        {R"({"version":null,"version":"x"})", "duplicate field `version` at line 1 column 25"},
        {R"(["a"])", "invalid length 1, expected struct Rec with 3 elements at line 1 column 5"},
        {R"([])", "invalid length 0, expected struct Rec with 3 elements at line 1 column 2"},
        {R"(["a",[],null,1])", "trailing characters at line 1 column 14"},
        {R"(["a",[],null,])", "trailing comma at line 1 column 14"},
        {R"("x")", "invalid type: string \"x\", expected struct Rec at line 1 column 3"},
        {R"(null)", "invalid type: null, expected struct Rec at line 1 column 4"},
        {R"(nul)", "EOF while parsing a value at line 1 column 3"},
        {R"(x)", "expected value at line 1 column 1"},
        {R"({"kind":"a","flags":[],"version":nul})", "expected ident at line 1 column 37"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({"kind" 1})", "expected `:` at line 1 column 9"},
        {"{\n  \"kind\": 5", "invalid type: integer `5`, expected a string at line 2 column 11"},
        {"{\"kind\":\"a\x01\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {R"({"kind":"\q"})", "invalid escape at line 1 column 11"},
        {R"({"kind":"\ud800x"})", "unexpected end of hex escape at line 1 column 16"},
        {R"({"kind":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 15"},
        {R"({"kind":"\ud800\u0041"})", "lone leading surrogate in hex escape at line 1 column 21"},
        {R"({"kind":"\u12"})", "invalid escape at line 1 column 15"},
        {R"({"kind":"\u12)", "EOF while parsing a string at line 1 column 13"},
        {"{\"kind\":\"\xff\"}", "invalid unicode code point at line 1 column 11"},
        {R"({"kind":"a","flags":[]} x)", "trailing characters at line 1 column 25"},
        {R"({"kind":"a","flags":[5]})",
         "invalid type: integer `5`, expected a string at line 1 column 22"},
        {R"({"kind":"a","flags":{}})",
         "invalid type: map, expected a sequence at line 1 column 20"},
        {R"({"kind":["a"]})", "invalid type: sequence, expected a string at line 1 column 8"},
        {R"({"kind":"a\"\n"})", "missing field `flags` at line 1 column 16"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<Rec>(c.in), c.err) << c.in;
    }
}

TEST(JsonReader, NumberRules) {
    // A fraction or an exponent makes a number floating point even if its value is whole, so 2E2
    // is refused as `200.0`. So does `-0`, which keeps its sign that way, and
    // 18446744073709551616, one above the largest unsigned 64-bit integer. The lowest signed
    // 64-bit integer is still an integer. 1e400 overflows and is an error of its own, but 1e-400
    // merely sinks to 0.0.
    const Case cases[] = {
        {R"({"n":65535})", "ok"},
        {R"({"n":1.0})", "invalid type: floating point `1.0`, expected u16 at line 1 column 8"},
        {R"({"n":0.5})", "invalid type: floating point `0.5`, expected u16 at line 1 column 8"},
        {R"({"n":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 7"},
        {R"({"n":65536})", "invalid value: integer `65536`, expected u16 at line 1 column 10"},
        {R"({"n":"1"})", "invalid type: string \"1\", expected u16 at line 1 column 8"},
        {R"({"n":true})", "invalid type: boolean `true`, expected u16 at line 1 column 9"},
        {R"({"n":null})", "invalid type: null, expected u16 at line 1 column 9"},
        {R"({"n":[1]})", "invalid type: sequence, expected u16 at line 1 column 5"},
        {R"({"n":{}})", "invalid type: map, expected u16 at line 1 column 5"},
        {R"({"n":01})", "invalid number at line 1 column 7"},
        {R"({"n":-})", "invalid number at line 1 column 7"},
        {R"({"n":1.})", "invalid number at line 1 column 8"},
        {R"({"n":1e})", "invalid number at line 1 column 8"},
        {R"({"n":1e400})", "number out of range at line 1 column 10"},
        {R"({"n":1e-400})", "invalid type: floating point `0.0`, expected u16 at line 1 column 11"},
        {R"({"n":-0})", "invalid type: floating point `-0.0`, expected u16 at line 1 column 7"},
        {R"({"n":2E2})", "invalid type: floating point `200.0`, expected u16 at line 1 column 8"},
        {R"({"n":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected u16 at line 1 column 25"},
        {R"({"n":-9223372036854775808})",
         "invalid value: integer `-9223372036854775808`, expected u16 at line 1 column 25"},
        {R"({"n":x})", "expected value at line 1 column 6"},
        {R"({"n":1)", "EOF while parsing an object at line 1 column 6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of<Num>(c.in), c.err) << c.in;
    }
}

TEST(JsonReader, ObjectAndArrayFormsReadAlike) {
    Rec want{"ULVO", {"a", "é\n"}, std::nullopt};
    // Members may come in any order, and a null version equals an absent one. The unknown key `x`
    // is skipped whatever its value holds, and may even appear twice, as only known fields are
    // checked for duplicates.
    for (std::string_view text : {
             R"({"kind":"ULVO","flags":["a","é\n"]})",
             R"({"flags":["a","\u00e9\n"],"version":null,"kind":"ULVO"})",
             R"({"x":{"deep":[1,[2,{"y":null}]],"x":3},"kind":"ULVO","x":1,"flags":["a","é\n"]})",
             " [ \"ULVO\" , [\"a\",\"é\\n\"] , null ] \n",
         }) {
        auto got = json_from_text<Rec>(text);
        ASSERT_TRUE(got) << text << ": " << got.error().to_string();
        EXPECT_EQ(*got, want) << text;
    }
    // Keys are matched with regard to case, so "Kind" is one more unknown member: it neither
    // counts as a duplicate of "kind" nor fails for holding a number.
    auto v = json_from_text<Rec>(R"({"kind":"K","flags":[],"version":"0.8.0","Kind":1})");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->version, "0.8.0");
    EXPECT_EQ(v->kind, "K");
}

TEST(JsonReader, NestedRecordsDefaultsAndMachineWords) {
    // The array stops after two of four elements, which is allowed because the members left out
    // have defaults. `[7]` below is refused because inner, though optional, has no default in the
    // array form; the object form may leave it out, as the later texts with only ptr, flag and
    // bytes do.
    auto o = json_from_text<Outer>(R"([7, ["k", [], "v"]])");
    ASSERT_TRUE(o) << o.error().to_string();
    EXPECT_EQ(o->ptr, 7u);
    EXPECT_EQ(o->inner->version, "v");
    EXPECT_TRUE(o->flag);
    EXPECT_EQ(error_of<Outer>(R"([7])"),
              "invalid length 1, expected struct Outer with 4 elements at line 1 column 3");
    EXPECT_EQ(error_of<Outer>(R"({"ptr":-1})"),
              "invalid value: integer `-1`, expected usize at line 1 column 9");
    EXPECT_EQ(error_of<Outer>(R"({"ptr":null})"),
              "invalid type: null, expected usize at line 1 column 11");
    EXPECT_EQ(error_of<Outer>(R"({"ptr":1,"bytes":[1,256]})"),
              "invalid value: integer `256`, expected u8 at line 1 column 23");
    // A fault inside a nested record keeps its own position.
    EXPECT_EQ(error_of<Outer>(R"({"ptr":1,"inner":{"flags":[]} })"),
              "missing field `kind` at line 1 column 29");
    // A value that is present must win over the default, hence false for the member that starts
    // out true.
    auto flag = json_from_text<Outer>(R"({"ptr":1,"flag":false,"bytes":[0,255]})");
    ASSERT_TRUE(flag);
    EXPECT_FALSE(flag->flag);
    EXPECT_EQ(flag->bytes, (std::vector<std::uint8_t>{0, 255}));
    EXPECT_EQ(error_of<Outer>(R"({"ptr":1,"flag":"true"})"),
              "invalid type: string \"true\", expected a boolean at line 1 column 22");
}

// Wraps inner in depth pairs of brackets, so nested(2, "1") gives "[[1]]". The depth must not be
// negative, as it becomes a string length.
std::string nested(int depth, std::string_view inner = "") {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonReader, DepthBudget) {
    // 127 open compounds are allowed and the 128th is refused as it opens, which is why the error
    // stands at column 128 and not at the innermost bracket of a deeper text.
    EXPECT_TRUE(parse_json_value(nested(127)));
    auto deep = parse_json_value(nested(128));
    ASSERT_FALSE(deep);
    EXPECT_EQ(deep.error().to_string(), "recursion limit exceeded at line 1 column 128");
    // Dropped values nest without limit.
    const std::string dropped =
        R"({"kind":"a","x":)" + nested(5000, "{\"a\":[]}") + R"(,"flags":[]})";
    EXPECT_TRUE(json_from_text<Rec>(dropped));
    // The budget is given back as compounds close.
    std::string wide = "[";
    // Each element is 100 deep inside the outer array, 101 in all, well within the limit. If
    // closing a bracket did not return its share, the second element would already fail.
    for (int i = 0; i < 300; ++i) {
        wide += nested(100) + ",";
    }
    // The loop leaves a comma at the end, so one more element has to come before the bracket, or
    // the text would fail as a trailing comma.
    wide += "1]";
    EXPECT_TRUE(parse_json_value(wide));
}

// Protocol-style union: a record, a byte list or a text, tried in that order.
struct Union {
    // Returns the index of the form that matched: 0 for the record, 1 for the bytes, 2 for the
    // text. The text itself goes to s if the caller passes one. It does not call finish, so
    // whatever follows the value is not checked.
    static JsonResult<std::size_t> read(std::string_view text, std::string* s = nullptr) {
        JsonReader r(text);
        Rec rec;
        std::vector<std::uint8_t> bytes;
        // Each form gets a reader of its own over the buffered value, so a failed attempt does not
        // use up input that the next one needs. A form that fails halfway may leave rec or bytes
        // partly filled; both are local and dropped.
        auto got = read_untagged(
            r, "Data", [&](JsonReader& sub) { return JsonRead<Rec>::read(sub, rec); },
            [&](JsonReader& sub) { return JsonRead<std::vector<std::uint8_t>>::read(sub, bytes); },
            [&](JsonReader& sub) -> JsonResult<void> {
                auto v = sub.read_string();
                if (!v) {
                    return json_fail(v.error());
                }
                if (s) {
                    *s = *v;
                }
                return {};
            });
        if (!got) {
            return json_fail(r.fix(got.error()));
        }
        return got;
    }
};

TEST(JsonReader, UntaggedUnionTriesFormsInOrder) {
    EXPECT_EQ(Union::read(R"({"kind":"a","flags":[]})").value(), 0u);
    EXPECT_EQ(Union::read(R"(["a",[],null])").value(), 0u);
    // The order decides only where forms overlap. An empty array is refused as a record, which
    // needs three elements, and so falls through to the byte list.
    EXPECT_EQ(Union::read(R"([])").value(), 1u);
    EXPECT_EQ(Union::read(R"([1, 2])").value(), 1u);
    std::string s;
    EXPECT_EQ(Union::read(R"( "a\"b" )", &s).value(), 2u);
    EXPECT_EQ(s, "a\"b");
    // 256 does not fit a byte, but that reason is lost: once all forms have failed there is one
    // common message, placed at column 8, the end of the whole value.
    auto bad = Union::read(R"([1, 256])");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().to_string(),
              "data did not match any variant of untagged enum Data at line 1 column 8");
    EXPECT_EQ(Union::read(R"({"kind":"a"})").error().text,
              "data did not match any variant of untagged enum Data");
    // Syntax errors of the buffered value are reported as such.
    EXPECT_EQ(Union::read(R"([1,)").error().to_string(),
              "EOF while parsing a value at line 1 column 3");
    // Buffering a value for a union does spend the depth budget, unlike skipping an unknown
    // member, so 130 brackets fail before any form is tried.
    EXPECT_EQ(Union::read(nested(130)).error().to_string(),
              "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, TextKeyedMapsLaterKeyWins) {
    using Map = std::map<std::string, std::uint8_t>;
    // Maps treat a repeated key differently from records: "b" is 1 at first and ends as 3, without
    // an error.
    auto m = json_from_text<Map>(R"({"b":1,"a":2,"b":3})");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (Map{{"a", 2}, {"b", 3}}));
    EXPECT_TRUE(json_from_text<Map>("{}")->empty());
    // The wrong kind of value is noticed before its first character is taken, hence column 0.
    EXPECT_EQ(error_of<Map>("[]"), "invalid type: sequence, expected a map at line 1 column 0");
    EXPECT_EQ(error_of<Map>(R"({"a":256})"),
              "invalid value: integer `256`, expected u8 at line 1 column 8");
    EXPECT_EQ(error_of<Map>(R"({"a":1,})"), "trailing comma at line 1 column 8");
}

TEST(JsonReader, FileReaderMatchesTextReader) {
    const std::string inputs[] = {
        R"({"kind":"ULVO","flags":["a","b"],"version":"0.8.0"})",
        "{\n  \"kind\": 5\n}",
        R"({"x":[[[1,2,{"y":"zzzzzzzzzz"}]]],"kind":"a","kind":"b"})",
        R"(["a",[],null,1])",
        R"({"kind":"\ud83d\ude00","flags":[]}  )",
        R"({"kind":"a","flags":[]} {})",
    };
    for (const auto& in : inputs) {
        // With a buffer of one byte every token, escape and surrogate pair is cut at each possible
        // place. 4096 bytes hold a whole input, so the same texts also run without a cut.
        for (std::size_t size : {1, 2, 3, 7, 4096}) {
            std::FILE* f = std::tmpfile();
            ASSERT_NE(f, nullptr);
            std::fwrite(in.data(), 1, in.size(), f);
            // A stream that was just written has to be repositioned before it may be read, and the
            // reader must start at the first byte.
            std::rewind(f);
            JsonReader r(f, size);
            Rec rec;
            auto got = JsonRead<Rec>::read(r, rec);
            // JsonRead alone stops after the value, so finish is needed to find trailing
            // characters as json_from_text does. When it fails it is called a second time to fetch
            // the error, so this relies on repeated calls giving the same answer.
            std::string text = got ? (r.finish() ? "ok" : r.finish().error().to_string())
                                   : got.error().to_string();
            std::fclose(f);
            auto want = json_from_text<Rec>(in);
            EXPECT_EQ(text, want ? "ok" : want.error().to_string()) << in << " / " << size;
        }
    }
    // A union buffered across file buffers.
    std::FILE* f = std::tmpfile();
    const std::string text = R"(  ["abcdefgh", [1, 2, 3], "v"])";
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    // The value is far longer than the four-byte buffer, so its text has to be gathered over many
    // refills. The leading spaces are dropped, while those inside the value are kept as they
    // stand.
    JsonReader r(f, 4);
    auto raw = r.capture_value();
    std::fclose(f);
    ASSERT_TRUE(raw);
    EXPECT_EQ(*raw, R"(["abcdefgh", [1, 2, 3], "v"])");
}

TEST(JsonReader, TextMaps) {
    using Map = std::map<std::string, std::string>;
    auto m = json_from_text<Map>(R"({"ULVO":"[v0.8.3]","b":"x","b":"y"})");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (Map{{"ULVO", "[v0.8.3]"}, {"b", "y"}}));
    EXPECT_EQ(json_from_text<Map>("[]").error().to_string(),
              "invalid type: sequence, expected a map at line 1 column 0");
    EXPECT_EQ(json_from_text<Map>(R"({"a":1})").error().to_string(),
              "invalid type: integer `1`, expected a string at line 1 column 6");
    EXPECT_EQ(json_from_text<Map>(R"({"a" 1})").error().to_string(),
              "expected `:` at line 1 column 6");
}

TEST(JsonReader, StringsUnescape) {
    auto got = json_from_text<std::string>(R"("a\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00")");
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "a\"\\/\b\f\n\r\tA\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonValue, OrderedObjectsAndNumbers) {
    auto v = parse_json_value(R"({"b":[1,-2,1.5,true,null,"s"],"a":{"z":1,"y":2},"b2":{},"a":3})");
    ASSERT_TRUE(v) << v.error().to_string();
    // Objects come out sorted by key, not in the order read, and the later "a" replaces the
    // earlier one with all it held. "b" comes before "b2" because a prefix sorts first.
    EXPECT_EQ(v->to_compact(), R"({"a":3,"b":[1,-2,1.5,true,null,"s"],"b2":{}})");
    std::string pretty;
    JsonWriter w(pretty, "  ");
    ASSERT_TRUE(parse_json_value(R"({"k":[],"j":[1.0]})")->write(w));
    // An empty array stays on one line even when indenting, and 1.0 keeps its fraction, so it
    // reads back as floating point.
    EXPECT_EQ(pretty, "{\n  \"j\": [\n    1.0\n  ],\n  \"k\": []\n}");
    EXPECT_EQ(parse_json_value("[1,]").error().to_string(), "trailing comma at line 1 column 4");
}

TEST(JsonWriter, NumberRefusesNonFinite) {
    std::string out;
    JsonWriter w(out);
    w.begin_array();
    // A refused number must leave no trace, not even a separator: the output starts with 1.0
    // directly after the bracket although two calls came before it. The caller has to look at the
    // result, as nothing in the text shows the refusal.
    EXPECT_FALSE(w.number(std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(w.number(std::nan("")));
    EXPECT_TRUE(w.number(1.0));
    EXPECT_TRUE(w.number(0.5));
    EXPECT_TRUE(w.number(-0.0));
    w.end_array();
    EXPECT_EQ(out, "[1.0,0.5,-0.0]");
}

// Random inputs end in a value or an error, never a crash.
TEST(JsonReader, RandomInputs) {
    std::mt19937 rng(17);
    // The characters are those of JSON syntax, the literals and some field names, so that some
    // texts get past the first byte. Bytes are drawn singly, so 0xc3 often stands without the 0xa9
    // that completes it, which gives broken UTF-8 besides the lone 0xff and the control byte.
    const std::string alphabet = "{}[],:\"\\ \n0123456789-+.eEtruefalsn\x01\xc3\xa9\xffkindflags";
    for (int i = 0; i < 20000; ++i) {
        std::string s;
        // Lengths run from 0 to 39. With the fixed seed each run draws the same texts, so a
        // failure can be repeated.
        const int len = static_cast<int>(rng() % 40);
        for (int k = 0; k < len; ++k) {
            s += alphabet[rng() % alphabet.size()];
        }
        (void)parse_json_value(s);
        (void)json_from_text<Rec>(s);
        (void)Union::read(s);
    }
}

} // namespace
