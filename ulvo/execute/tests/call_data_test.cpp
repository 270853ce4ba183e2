// Call texts: the call-data parser, the constant encodings its arguments take, and the test
// calls built against a manifest.
#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/codegen/context/zornize.h"
#include "ulvo/execute/call_data.h"
#include "ulvo/execute/test_calls.h"

namespace ulvo::execute {
namespace {

// The decoded result is dereferenced without a check, so the text passed must be well-formed hex.
zorn::Bytes bytes_of(std::string_view hex) {
    return *velk::support::from_hex(hex);
}

// Builds the expected encoding of a call's arguments. The values are given as hex that is already
// encoded, tag byte included, and go into the document as they are: {"a", "0302"} is the field a
// holding the integer 2. The map sorts the names, so the order in which a case lists them has no
// effect.
std::string doc_hex(std::map<std::string, std::string> entries) {
    zorn::Document::Map m;
    for (const auto& [k, v] : entries) {
        m.emplace(k, bytes_of(v));
    }
    return velk::support::to_hex(zorn::zornize(zorn::Document(std::move(m))));
}

// All 64 hex digits are in use and the top bit is set, so the value fills 32 bytes and is far
// beyond 64 bits. Its expected encoding below is the tag 06 followed by those same 32 bytes.
const std::string kBig = "0x8000000000000000000000000000000000000000000000000000000000000001";
const std::string kBigBytes = "068000000000000000000000000000000000000000000000000000000000000001";

// The encoding of one argument value written as velk text.
tl::expected<std::string, std::string> zornized(const std::string& value) {
    // The value is wrapped as the single named argument of a call because the parser takes whole
    // commands. A syntax error in it comes back with the prefix "parse: ", which keeps it apart
    // from a refusal by the encoder.
    auto statements = parse_commands({"invoke F(v: " + value + ")"});
    if (!statements) {
        return tl::unexpected("parse: " + statements.error().message());
    }
    // The wrapper is a plain call without a scope, so the check's result is used directly and its
    // first argument is the value under test.
    auto call = check_endpoint_call(statements->at(0), "", kCallDataMessages);
    auto bytes = codegen::zornize_expr(call->call->args.at(0).value.node);
    if (!bytes) {
        return tl::unexpected(bytes.error().to_string());
    }
    return velk::support::to_hex(*bytes);
}

// Pins the encoding by the form of the literal. Integers are the tag 03 and their shortest bytes,
// so 0 is the tag alone. A minus sets the tag to 04 and leaves the data, which is why -(-5) gives
// 0405 just as -5 does, and -"ab" keeps its letters. A 64-digit 0x literal gives 06 and 32 bytes
// when large, yet one worth 1 stays the integer 0301. In a struct literal the later of two equal
// field names wins, while a map literal keeps both entries.
TEST(ExecuteZornize, LiteralForms) {
    struct Case {
        std::string value;
        std::string hex;
    } cases[] = {
        {"0", "03"},
        {"5", "0305"},
        {"-5", "0405"},
        {"-\"ab\"", "046162"},
        {"-(-5)", "0405"},
        {"+7", "0307"},
        {"true", "02"},
        {"\"x\"", "0678"},
        {kBig, kBigBytes},
        {"0x" + std::string(62, '0') + "01", "0301"},
        // "0X" is no prefix of the byte-string form; 64 decimal digits take it too.
        {"0X" + kBig.substr(2), "03" + kBigBytes.substr(2)},
        {"1" + std::string(63, '0'),
         "060000000000026e4d30eccc3215dd8f3157d27e23acbdcfe68000000000000000"},
        {"[]u64{}", velk::support::to_hex(zorn::zornize(std::vector<std::uint64_t>{}))},
        {"[]u64{1, 2}", velk::support::to_hex(zorn::zornize(std::vector<std::uint64_t>{1, 2}))},
        // A map literal keeps a repeated key, in written order.
        {"Map[u64]u64{1: 2, 1: 3}",
         velk::support::to_hex(zorn::zornize(std::vector<std::uint64_t>{1, 2, 1, 3}))},
        {"S{b: 1, a: 2, b: 3}", doc_hex({{"a", "0302"}, {"b", "0303"}})},
    };
    for (const Case& c : cases) {
        auto got = zornized(c.value);
        ASSERT_TRUE(got) << c.value << ": " << got.error();
        EXPECT_EQ(*got, c.hex) << c.value;
    }
    // A value has to be known from the text alone, so a name or an operation is refused, even 1 +
    // 2 with its two constant sides.
    EXPECT_EQ(zornized("x").error(),
              "error parsing Zorn buffer: names/identifiers can't be zornized");
    EXPECT_EQ(zornized("1 + 2").error(),
              "error parsing Zorn buffer: binary operation can't be zornized");
    // This entry point returns text with a 0x prefix, unlike the bare hex compared above.
    EXPECT_EQ(codegen::zornize_constant(Constant::U64{255}), "0x03ff");
    EXPECT_EQ(codegen::zornize_constant(Constant::Str{"x"}), "0x0678");
}

// Named arguments form the document whatever their order, and positional ones are left out: F(1,
// a: 2, "x") yields a alone. With two commands the second supplies the data. A call without
// arguments gives an encoded empty document, whereas an empty text gives no bytes at all.
TEST(ExecuteCallData, DocumentsOfTheLastCall) {
    struct Case {
        std::string text;
        std::string hex;
    } cases[] = {
        {"invoke SetValue(value: 5, label: \"x\")",
         doc_hex({{"label", "0678"}, {"value", "0305"}})},
        {"invoke SetValue(label: \"x\", value: 5)",
         doc_hex({{"label", "0678"}, {"value", "0305"}})},
        {"invoke F()", doc_hex({})},
        {"invoke F(1, a: 2, \"x\")", doc_hex({{"a", "0302"}})},
        {"deploy Init(owner: " + kBig + ")", doc_hex({{"owner", kBigBytes}})},
        {"enlist F(a: 1)\ninvoke G(b: 2)", doc_hex({{"b", "0302"}})},
        {"", ""},
    };
    for (const Case& c : cases) {
        auto got = CallData::try_from(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(velk::support::to_hex(got->bytes), c.hex) << c.text;
    }
}

// A repeated argument is an error here, while parse_interactions lets the later one win. The
// message for a statement that is no call quotes the entire text, including the valid line before
// it.
TEST(ExecuteCallData, Refusals) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"invoke F(a: 1, a: 1)", "Duplicate call param: a"},
        {"invoke ns::F(a: 1)", "Can't use scope in endpoint call: ns"},
        {"invoke F(a: x)", "error parsing Zorn buffer: names/identifiers can't be zornized"},
        {"invoke F(a: 1)\nx = 1", "Invalid command: invoke F(a: 1)\nx = 1"},
    };
    for (const Case& c : cases) {
        auto got = CallData::try_from(c.text);
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error(), c.error) << c.text;
    }
    // Just the prefix is compared, as the rest is the parser's own message.
    EXPECT_TRUE(CallData::try_from("invoke (").error().starts_with("Error parsing commands: "));
}

// One invoke endpoint with a parameter of each type the adjustment cases need: bytes, identifier
// and u64.
manifest::Manifest endpoint_manifest() {
    manifest::Manifest m;
    manifest::Routine r;
    r.name = "Put";
    r.kind = "invoke";
    r.accepts = {{0, "data", "bytes"}, {1, "id", "identifier"}, {2, "n", "u64"}};
    m.elements.push_back(manifest::Element{r});
    return m;
}

// A number given for bytes or an identifier has its tag 03 changed to 06 after encoding. The
// leading zero byte of 0x00ff is gone by then, leaving 06ff, and 0 becomes a bare 06. A negative
// number keeps 04. An endpoint the manifest lacks passes as long as the call names no argument, so
// Missing(7) gives an empty document.
TEST(ExecuteTestCalls, ArgumentsByDeclaredType) {
    const auto m = endpoint_manifest();
    struct Case {
        std::string call;
        std::string hex;
    } cases[] = {
        {"invoke Put(data: 0x00ff)", doc_hex({{"data", "06ff"}})},
        {"invoke Put(data: 0)", doc_hex({{"data", "06"}})},
        {"invoke Put(data: -5)", doc_hex({{"data", "0405"}})},
        {"invoke Put(id: " + kBig + ")", doc_hex({{"id", kBigBytes}})},
        {"invoke Put(id: 0x0102)", doc_hex({{"id", "060102"}})},
        {"invoke Put(n: 1, n: 2)", doc_hex({{"n", "0302"}})},
        {"invoke Missing()", doc_hex({})},
        {"invoke Missing(7)", doc_hex({})},
        {"invoke Put(5, n: 1)", doc_hex({{"n", "0301"}})},
    };
    for (const Case& c : cases) {
        auto got = parse_interactions({c.call}, m);
        ASSERT_TRUE(got) << c.call << ": " << got.error();
        ASSERT_EQ(got->size(), 1u);
        EXPECT_EQ(velk::support::to_hex(zorn::zornize((*got)[0].calldata)), c.hex) << c.call;
    }
    EXPECT_TRUE(parse_interactions({}, m)->empty());
}

// "deploy Put" is accepted although the manifest declares Put as an invoke endpoint: kinds are not
// compared at this stage but in take_refused.
TEST(ExecuteTestCalls, RecordsInOrderWithTheirHashes) {
    auto got = parse_interactions({"deploy Put(n: 3)", "enlist Other()", "invoke Put()"},
                                  endpoint_manifest());
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 3u);
    const IxnKind kinds[] = {IxnKind::Deploy, IxnKind::Enlist, IxnKind::Invoke};
    for (std::size_t i = 0; i < 3; ++i) {
        const IxnWithHash& x = (*got)[i];
        EXPECT_EQ(x.kind, kinds[i]);
        EXPECT_EQ(x.fuel_price, 1u);
        EXPECT_EQ(x.fuel_limit, 0u);
        EXPECT_EQ(x.volume_limit, 0u);
        // The hash has to cover the final fields, call data included, so it is recomputed from
        // what the record holds.
        EXPECT_EQ(x.hash, (Ixn{x.kind, 1, 0, 0, x.callsite, x.calldata}.hash()));
    }
    EXPECT_EQ((*got)[1].callsite, "Other");
}

TEST(ExecuteTestCalls, Refusals) {
    const auto m = endpoint_manifest();
    struct Case {
        std::vector<std::string> calls;
        std::string error;
    } cases[] = {
        {{"invoke Put()", "x = 1"}, "invalid command: x = 1"},
        {{"invoke ns::Put()"}, "can't use scope in endpoint call: ns"},
        {{"invoke Gone(a: 1)"}, "function not found: endpoint Gone not found in manifest"},
        {{"invoke Put(b: 1)"}, "invalid argument b"},
        {{"invoke Put(n: y)"}, "error parsing Zorn buffer: names/identifiers can't be zornized"},
        // Lines count from the module line the calls are parsed under.
        {{"invoke Put()", "invoke Put(n: 1"},
         "Unrecognized token `NewLine` found at [3:16]:[4:1]\nExpected one of \")\" or \",\""},
        {{"invoke Put(n: 1 < 2)"}, "error parsing Zorn buffer: comparison can't be zornized"},
        {{"invoke Put(data: \"a\" + \"b\")"},
         "error parsing Zorn buffer: binary operation can't be zornized"},
        {{"invoke Put(n: Sender)"},
         "error parsing Zorn buffer: superglobal Sender can't be zornized"},
    };
    for (const Case& c : cases) {
        auto got = parse_interactions(c.calls, m);
        ASSERT_FALSE(got) << c.error;
        EXPECT_EQ(got.error(), c.error);
    }
}

} // namespace
} // namespace ulvo::execute
