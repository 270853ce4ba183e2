/*
 * Checks the text and wire forms that call results pass through on their way to the user:
 * exceptions, events, untyped values, interactions and whole result lists. Most tests build a
 * value, zornize it and read it back or show it, then compare exact strings, so a change of
 * wording, field order or spacing shows up here. The run result tests feed hex lists, or plain
 * library texts, to parse_run_result together with a manifest and the interactions that were sent.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/execute/call_result.h"
#include "ulvo/execute/typed_decode.h"

namespace ulvo::execute {
namespace {

zorn::Bytes b(std::string_view hex) {
    return *velk::support::from_hex(hex);
}

TEST(ExecuteException, TwoRecordsOneLayout) {
    // The empty trace is written as an empty list, so the optional trace of UtilException comes
    // back present but empty. The other direction is lossy: an absent trace is written as null,
    // and CallException reads that as an empty vector.
    const CallException empty{"C", "E", false, {}};
    auto as_util = UtilException::dezornize(zorn::zornize(empty));
    ASSERT_TRUE(as_util);
    ASSERT_TRUE(as_util->trace.has_value());
    EXPECT_EQ(as_util->display(), "ulvo.Exception [C] [Revert: false]\nerror: E\n");

    const UtilException absent{"C", "E", true, std::nullopt};
    auto as_call = zorn::dezornize<CallException>(zorn::zornize(absent));
    ASSERT_TRUE(as_call);
    EXPECT_TRUE(as_call->trace.empty());

    // The display walks the trace from its last entry to its first and adds two dashes per step: c
    // has none, b has two and a has four.
    const UtilException three{"C", "E", false, std::vector<std::string>{"a", "b", "c"}};
    EXPECT_EQ(three.display(),
              "ulvo.Exception [C] [Revert: false]\nerror: E\n| c\n--| b\n----| a\n");
    EXPECT_EQ((UtilException{"C", "E", false, std::vector<std::string>{"x"}}.display()),
              "ulvo.Exception [C] [Revert: false]\nerror: E\n| x\n");

    // A copy of the entries is edited so that null and missing can be told apart. The absent trace
    // is still an entry, holding the single byte 0x00, and both records accept it; once the key is
    // erased, both refuse the document and name the field.
    zorn::Document::Map m = absent.to_document().entries();
    EXPECT_EQ(m.at("trace"), zorn::Bytes{0x00});
    EXPECT_FALSE(UtilException::try_from(zorn::Document(m))->trace);
    EXPECT_TRUE(CallException::try_from(zorn::Document(m))->trace.empty());
    m.erase("trace");
    EXPECT_EQ(UtilException::try_from(zorn::Document(m)).error().to_string(),
              "missing field in document: trace");
    EXPECT_EQ(CallException::try_from(zorn::Document(m)).error().to_string(),
              "missing field in document: trace");

    // Quotes inside a text are escaped, so the error say "hi" can't be taken for the end of its
    // field.
    EXPECT_EQ((CallException{"builtin.X", "say \"hi\"", true, {"a"}}.debug_string()),
              "Exception { class: \"builtin.X\", error: \"say \\\"hi\\\"\", revert: true, "
              "trace: [\"a\"] }");
}

TEST(ExecuteEvents, TextsAndDocuments) {
    zorn::Document values;
    // The names are set out of order on purpose: the text lists a before b. The number 1 is also
    // shown in quotes, like the string.
    values.set("b", std::string("x"));
    values.set("a", std::uint64_t{1});
    EXPECT_EQ(event_text(values), ">>> {\"a\": \"1\", \"b\": \"x\"}");
    EXPECT_EQ(event_text(zorn::Document{}), ">>> {}");

    UlvoEvent050 e{{}, values, {}, {}};
    auto back = zorn::dezornize<UlvoEvent050>(zorn::zornize(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, e);
    auto doc = e.to_document().entries();
    // A field that holds nothing must still be present. The event above has an empty logic_id and
    // reads back equal, but without the key the reading fails.
    doc.erase("logic_id");
    EXPECT_EQ(UlvoEvent050::try_from(zorn::Document(doc)).error().to_string(),
              "missing field in document: logic_id");
}

TEST(ExecuteUntyped, Readings) {
    struct Case {
        std::string hex;
        std::string text;
    } cases[] = {
        {"", "[--invalid wire-- 0x]"},
        {"00", "<Null>"},
        {"06", "[]"},
        {"066869", "hi"},
        {"0305", "5"},
        {"0405", "-5"},
        {"01", "false"},
        {"02", "true"},
        {"06ff", "0xff"},
    };
    for (const Case& c : cases) {
        // The readings follow the first byte. 0305 and 0405 differ only in the tag that carries
        // the sign, 066869 is the two letters after the tag, and ff is no valid UTF-8, so it falls
        // back to hex.
        EXPECT_EQ(try_dezornize(b(c.hex)), c.text) << c.hex;
    }
    EXPECT_EQ(try_dezornize(zorn::zornize(std::vector<std::uint64_t>{104, 105})), "hi");
    EXPECT_EQ(try_dezornize(zorn::zornize(std::vector<std::uint64_t>{104, 300})), "[104 300]");
    // The map reading is tried before the list, so two strings pass for a key and its value. Three
    // strings leave one without a partner and stay a list.
    EXPECT_EQ(try_dezornize(zorn::zornize(std::vector<std::string>{"k", "v"})), "map[k:v]");
    EXPECT_EQ(try_dezornize(zorn::zornize(std::vector<std::string>{"k", "v", "w"})), "[k v w]");
    // The third word is 1, which makes 2^64. Untyped, it shows as 64 hex digits: 47 zeros, the 1
    // and 16 zeros.
    const zorn::U256 big = zorn::U256::from_words(0, 0, 1, 0);
    EXPECT_EQ(try_dezornize(zorn::zornize(big)), std::string(47, '0') + "1" + std::string(16, '0'));
}

TEST(ExecuteIxn, TextForm) {
    zorn::Document one;
    one.set("owner", std::uint64_t{5});
    zorn::Document two = one;
    // Added after owner but shown before it, because arguments appear in name order.
    two.set("label", std::string("x"));
    struct Case {
        IxnKind kind;
        zorn::Document data;
        std::string text;
    } cases[] = {
        {IxnKind::Deploy, one, "deploy Init(owner:5)"},
        {IxnKind::Enlist, two, "enlist Init(label:x, owner:5)"},
        {IxnKind::Invoke, {}, "invoke Init()"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(interaction_text(IxnWithHash::from(Ixn{c.kind, 1, 0, 0, "Init", c.data})),
                  c.text);
    }
}

std::string results_hex(const std::vector<CallResult>& rs) {
    return velk::support::to_hex(zornize_results(rs));
}

manifest::Manifest one_routine(Version v, std::string kind) {
    manifest::Manifest m;
    m.version = v;
    manifest::Routine r;
    r.name = "transfer";
    r.kind = std::move(kind);
    // The return's name has to match the key "out" of the output document used below.
    r.returns = {{0, "out", "string"}};
    m.elements.push_back(manifest::Element{r});
    return m;
}

IxnWithHash funded_ixn(std::string callsite) {
    return IxnWithHash::from(Ixn{IxnKind::Invoke, 1, 0, 0, std::move(callsite), {}});
}

TEST(ExecuteRunResult, LibraryTextsCountsAndOutcomes) {
    // The routine is of kind "deploy" while the interaction is an Invoke. For this manifest
    // version the name alone finds the routine, so the mismatch does no harm; the 0.3.2 case at
    // the end relies on it.
    const auto m = one_routine(Version::V0_8_0, "deploy");
    const std::vector<IxnWithHash> one{funded_ixn("transfer")};
    for (std::string text : {"Missing logics", "No interactions to run", "PerformCall error: x"}) {
        EXPECT_EQ(parse_run_result(text, m, one).error(), text);
    }
    EXPECT_FALSE(parse_run_result("", m, one));

    CallResult ok{Version::V0_6_0, 7, std::nullopt, std::nullopt, std::vector<UlvoEvent050>{}};
    const std::vector<IxnWithHash> three{funded_ixn("a"), funded_ixn("b"), funded_ixn("c")};
    // Results belong to interactions by position, so a list of another length is refused as a
    // whole.
    EXPECT_EQ(parse_run_result(results_hex({ok, ok}), m, three).error(),
              "2 results but 3 interactions passed");

    zorn::Document out;
    out.set("out", std::string("say \"x\""));
    CallResult failed = ok;
    // This result holds both an output and an exception, which shows that the exception alone
    // decides failure.
    failed.output = out;
    failed.exception = CallException{"C", "x", false, {}};
    CallResult blank = failed;
    blank.exception->error = "";
    CallResult plain = failed;
    plain.exception.reset();
    auto outs = parse_run_result(results_hex({failed}), m, one);
    ASSERT_TRUE(outs);
    ASSERT_EQ(outs->size(), 1u);
    EXPECT_TRUE((*outs)[0].failed());
    // error_data carries the whole exception record as hex of its wire form, not just its message.
    EXPECT_EQ((*outs)[0].error_data, velk::support::to_hex(zorn::zornize(*failed.exception)));
    // 34 characters cover the 18 of "Execution Failed! " and the 16 of "[invoke transfer".
    EXPECT_EQ((*outs)[0].text().substr(0, 34), "Execution Failed! [invoke transfer");

    // An exception without an error text fails the call all the same.
    outs = parse_run_result(results_hex({blank}), m, one);
    ASSERT_TRUE(outs);
    ASSERT_EQ(outs->size(), 1u);
    EXPECT_TRUE((*outs)[0].failed());
    EXPECT_EQ((*outs)[0].text().substr(0, 18), "Execution Failed! ");

    outs = parse_run_result(results_hex({plain}), m, one);
    ASSERT_TRUE(outs);
    ASSERT_EQ(outs->size(), 1u);
    EXPECT_FALSE((*outs)[0].failed());
    EXPECT_EQ((*outs)[0].outputs, "out: say \\\"x\\\"");
    EXPECT_EQ((*outs)[0].text(), "Command successful! [invoke transfer()]\n"
                                 "Execution Complete! [7 FUEL]\n"
                                 "Execution Outputs ||| out: say \\\"x\\\"\n");

    // A 0.3.2 manifest matches the routine's kind too; then the result shows nothing.
    CallResult old = plain;
    old.version = Version::V0_3_2;
    // Version and event form have to change together, since the version decides which event record
    // the reader expects.
    old.events = std::vector<UlvoEvent032>{};
    outs = parse_run_result(results_hex({old}), one_routine(Version::V0_3_2, "deploy"), one);
    ASSERT_TRUE(outs);
    EXPECT_TRUE(outs->empty());
}

// The reader itself writes only the library's plain text or the diagnostics of bytes it cannot
// read; a readable list prints nothing, so the caller's own report is the only other line.
TEST(ExecuteRunResult, PrintsOnlyWhatItCannotRead) {
    const auto m = one_routine(Version::V0_8_0, "deploy");
    const std::vector<IxnWithHash> one{funded_ixn("transfer")};
    const CallResult ok{Version::V0_6_0, 7, std::nullopt, std::nullopt,
                        std::vector<UlvoEvent050>{}};
    struct Case {
        std::string result;
        bool read;
        std::string out;
    } cases[] = {
        {"Create dynamic actor [0] error: cannot create drive with zero identifier", false, ""},
        {"ff", false, "Result: [255]\n"},
        {"2f", false, "Result: [47]\nResult string: /\n"},
        {results_hex({ok}), true, ""},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto r = parse_run_result(c.result, m, one);
        // Both captures are taken before the first ASSERT, because a failed ASSERT leaves the test
        // at once and gtest allows only one open capture per stream.
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(r.has_value(), c.read) << c.result;
        // error() may be read only on a failed result; the ASSERT above ties that to c.read. The
        // byte 2f is valid UTF-8 and so also gets a string line on stdout, while ff gets only its
        // byte list.
        EXPECT_EQ(err, c.read ? "" : r.error() + "\n") << c.result;
        EXPECT_EQ(out, c.out) << c.result;
    }
}

TEST(ExecuteRunResult, VersionTextsChooseTheEventForm) {
    CallResult r{Version::V0_6_0, 1, std::nullopt, std::nullopt, std::vector<UlvoEvent050>{}};
    auto back = dezornize_results(zornize_results({r}));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ((*back)[0].version, Version::V0_6_0);
    EXPECT_TRUE(std::holds_alternative<std::vector<UlvoEvent050>>((*back)[0].events));
    // A null in place of the list counts as no results, not as an error.
    EXPECT_TRUE(dezornize_results(b("00"))->empty());
}

} // namespace
} // namespace ulvo::execute
