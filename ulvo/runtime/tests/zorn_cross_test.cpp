// The runtime codec against the tool's codec: the same value gives the same bytes from both,
// and each reads what the other wrote, except for the few differences the two are known to
// have (an 8-bit zero, texts that are not UTF-8, the most negative 64-bit integer).

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_shared_cases.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/zorn/bigint.h"
#include "ulvo/runtime/zorn/dezornizer.h"
#include "ulvo/runtime/zorn/zornizer.h"
#include "zorn/codec.h"

namespace rt = ulvo::runtime::zorn;
namespace tool = ::zorn;
using zorn_test::hex;
using zorn_test::hexs;

namespace zorn_cross {

// Records described for both codecs: the tool's members and the runtime's field list.
struct NumText {
    uint64_t n = 0;
    std::string t;

    void write(tool::ZornWriteBuffer& buf) const { tool::write_record(buf, n, t); }
    static tool::Result<NumText> from_zorn(tool::ZornBuffer& buf) {
        return tool::read_record<uint64_t, std::string>(buf).map(
            [](auto&& f) { return std::make_from_tuple<NumText>(std::move(f)); });
    }
};
ULVO_ZORN_RECORD(NumText, ULVO_ZORN_FIELD(n), ULVO_ZORN_FIELD(t))

struct NumListText {
    uint64_t n = 0;
    std::vector<uint64_t> l;
    std::string t;

    void write(tool::ZornWriteBuffer& buf) const { tool::write_record(buf, n, l, t); }
    static tool::Result<NumListText> from_zorn(tool::ZornBuffer& buf) {
        return tool::read_record<uint64_t, std::vector<uint64_t>, std::string>(buf).map(
            [](auto&& f) { return std::make_from_tuple<NumListText>(std::move(f)); });
    }
};
ULVO_ZORN_RECORD(NumListText, ULVO_ZORN_FIELD(n), ULVO_ZORN_FIELD(l), ULVO_ZORN_FIELD(t))

// Nesting, a map field and an optional last field.
struct Account {
    std::string name;
    std::map<std::string, uint64_t> balances;
    std::vector<NumText> history;
    std::optional<uint64_t> limit;

    void write(tool::ZornWriteBuffer& buf) const {
        tool::write_record(buf, name, balances, history, limit);
    }
    static tool::Result<Account> from_zorn(tool::ZornBuffer& buf) {
        return tool::read_record<std::string, std::map<std::string, uint64_t>, std::vector<NumText>,
                                 std::optional<uint64_t>>(buf)
            .map([](auto&& f) { return std::make_from_tuple<Account>(std::move(f)); });
    }
};
ULVO_ZORN_RECORD(Account, ULVO_ZORN_FIELD(name), ULVO_ZORN_FIELD(balances),
                 ULVO_ZORN_FIELD(history), ULVO_ZORN_FIELD(limit))

// An 8-bit field, where the two codecs differ for zero.
struct Small {
    uint8_t b = 0;
    uint64_t n = 0;

    void write(tool::ZornWriteBuffer& buf) const { tool::write_record(buf, b, n); }
    static tool::Result<Small> from_zorn(tool::ZornBuffer& buf) {
        return tool::read_record<uint8_t, uint64_t>(buf).map(
            [](auto&& f) { return std::make_from_tuple<Small>(std::move(f)); });
    }
};
ULVO_ZORN_RECORD(Small, ULVO_ZORN_FIELD(b), ULVO_ZORN_FIELD(n))

} // namespace zorn_cross

namespace {

template <class T> std::string tool_write(const T& v) {
    return hexs(tool::zornize(v));
}

template <class T> std::string runtime_write(const T& v) {
    auto r = rt::Zornize(v);
    return r ? hexs(*r) : "error: " + r.error().text();
}

// Reads the bytes with the tool's codec and writes the value again.
template <class T> std::string tool_reread(std::span<const uint8_t> bytes) {
    auto v = tool::dezornize<T>(bytes);
    return v ? tool_write(*v) : "error: " + v.error().to_string();
}

// Reads the bytes with the runtime codec and writes the value again.
template <class T> std::string runtime_reread(std::span<const uint8_t> bytes) {
    T v{};
    if (auto r = rt::Dezornize(&v, bytes); !r) {
        return "error: " + r.error().text();
    }
    return runtime_write(v);
}

// One value as each codec spells its type.
struct Cross {
    std::string_view name;
    std::function<std::string()> tool_bytes;
    std::function<std::string()> runtime_bytes;
    std::function<std::string(std::span<const uint8_t>)> tool_reads;
    std::function<std::string(std::span<const uint8_t>)> runtime_reads;
};

template <class ToolT, class RuntimeT>
Cross cross(std::string_view name, ToolT tool_value, RuntimeT runtime_value) {
    auto t = std::make_shared<ToolT>(std::move(tool_value));
    auto r = std::make_shared<RuntimeT>(std::move(runtime_value));
    return Cross{name, [t] { return tool_write(*t); }, [r] { return runtime_write(*r); },
                 tool_reread<ToolT>, runtime_reread<RuntimeT>};
}

template <class T> Cross same(std::string_view name, T value) {
    return cross<T, T>(name, value, value);
}

// Both write `expected`, and each reads the other's bytes back to the same value.
void expect_agreement(const Cross& c, std::string_view expected_hex) {
    const std::string expected = hexs(hex(expected_hex));
    const std::string from_tool = c.tool_bytes();
    const std::string from_runtime = c.runtime_bytes();
    EXPECT_EQ(from_tool, expected) << c.name << " (tool)";
    EXPECT_EQ(from_runtime, expected) << c.name << " (runtime)";
    EXPECT_EQ(c.runtime_reads(hex(from_tool)), expected) << c.name << " (runtime reads tool)";
    EXPECT_EQ(c.tool_reads(hex(from_runtime)), expected) << c.name << " (tool reads runtime)";
}

tool::Document tool_doc(std::initializer_list<std::pair<std::string, std::string_view>> entries) {
    tool::Document::Map map;
    for (const auto& [key, value] : entries) {
        map.emplace(key, hex(value));
    }
    return tool::Document(std::move(map));
}

rt::Document runtime_doc(std::initializer_list<std::pair<std::string, std::string_view>> entries) {
    rt::Document doc;
    for (const auto& [key, value] : entries) {
        doc.SetRaw(key, rt::Raw(hex(value)));
    }
    return doc;
}

TEST(ZornCross, SharedEncodings) {
    using zorn_cross::NumListText;
    using zorn_cross::NumText;
    const Cross cases[] = {
        same("unsigned 300", uint64_t{300}),
        same("unsigned 0 (16 bits or wider)", uint16_t{0}),
        same("signed -1", int64_t{-1}),
        same("signed -300", int32_t{-300}),
        same("true", true),
        same("false", false),
        same("absent optional", std::optional<uint64_t>()),
        same("text hi", std::string("hi")),
        same("text ab", std::string("ab")),
        same("empty text", std::string()),
        same("float64 1.0", 1.0),
        same("float32 1.0", 1.0f),
        same("empty list", std::vector<uint64_t>()),
        same("list of unsigned 1, 300", std::vector<uint64_t>{1, 300}),
        same("list of unsigned 1, 2", std::vector<uint32_t>{1, 2}),
        cross("document a -> unsigned 5", tool_doc({{"a", "0305"}}), runtime_doc({{"a", "0305"}})),
        cross("document k -> stored 03 01", tool_doc({{"k", "0301"}}),
              runtime_doc({{"k", "0301"}})),
        cross("empty document", tool::Document(), rt::Document()),
        same("record (unsigned 5, list [7], text x)", NumListText{5, {7}, "x"}),
        same("record (unsigned 5, text x)", NumText{5, "x"}),
        same("map text to unsigned b -> 1, a -> 2",
             std::map<std::string, uint64_t>{{"b", 1}, {"a", 2}}),
        same("byte string 01 02", std::vector<uint8_t>{1, 2}),
    };
    for (const auto& shared : zorn_test::kSharedCases) {
        const Cross* match = nullptr;
        for (const auto& c : cases) {
            if (c.name == shared.name) {
                match = &c;
            }
        }
        ASSERT_NE(match, nullptr) << shared.name;
        expect_agreement(*match, shared.hex);
    }
}

std::vector<uint64_t> one_to(uint64_t n) {
    std::vector<uint64_t> out;
    for (uint64_t i = 1; i <= n; ++i) {
        out.push_back(i);
    }
    return out;
}

// The list 1 to 100 built from the format's rules: one data byte per value, so the element
// at index i has offset i, and tags from offset 8 on take two bytes.
std::string hex_of_one_to_100() {
    rt::Buffer head;
    rt::Buffer body;
    for (uint64_t i = 0; i < 100; ++i) {
        rt::append_varint(head, (i << 4) | 3);
        body.push_back(static_cast<uint8_t>(i + 1));
    }
    rt::Buffer out{0x0e};
    rt::append_varint(out, (head.size() << 4) | 15);
    out.insert(out.end(), head.begin(), head.end());
    out.insert(out.end(), body.begin(), body.end());
    return hexs(out);
}

TEST(ZornCross, BoundariesNestingAndKeyOrder) {
    using zorn_cross::Account;
    using zorn_cross::NumText;
    const double inf = std::numeric_limits<double>::infinity();
    tool::Array32 word{};
    word[0] = 0xab;
    word[31] = 0x01;
    const std::string word_hex = "06ab" + std::string(60, '0') + "01";
    const std::string max_u256_hex = "03" + std::string(64, 'f');
    Account account{"acct", {{"b", 2}, {"a", 1}}, {{1, "x"}, {300, ""}}, std::nullopt};
    Account limited = account;
    limited.limit = 7;
    struct Row {
        Cross c;
        std::string expected;
    };
    const Row rows[] = {
        {same("unsigned 64-bit maximum", UINT64_MAX), "03ffffffffffffffff"},
        {same("unsigned 8-bit 255", uint8_t{255}), "03ff"},
        {same("unsigned 16-bit maximum", uint16_t{65535}), "03ffff"},
        {same("unsigned 32-bit 70000", uint32_t{70000}), "03011170"},
        {same("signed 64-bit minimum plus one", INT64_MIN + 1), "047fffffffffffffff"},
        {same("signed 64-bit maximum", INT64_MAX), "037fffffffffffffff"},
        {same("signed 8-bit -127", int8_t{-127}), "047f"},
        {same("signed 16-bit -300", int16_t{-300}), "04012c"},
        {same("signed 0", int64_t{0}), "03"},
        {same("float64 negative zero", -0.0), "078000000000000000"},
        {same("float64 infinity", inf), "077ff0000000000000"},
        {same("float32 -0.5", -0.5f), "07bf000000"},
        {same("empty byte string", std::vector<uint8_t>()), "06"},
        {same("32-byte array", word), word_hex},
        {same("present optional", std::optional<uint64_t>(5)), "0305"},
        {same("list 1 to 100 with two-byte tags", one_to(100)), hex_of_one_to_100()},
        {same("list of lists", std::vector<std::vector<uint64_t>>{{1}, {}, {2, 3}}),
         "0e3f0e3e4e 1f0301 0f 2f03130203"},
        {same("list of texts", std::vector<std::string>{"a", "", "bc"}), "0e3f061616 61 6263"},
        {same("list of records", std::vector<NumText>{{1, "a"}, {0, ""}}),
         "0e2f0e5e 2f03160161 2f0306"},
        {same("record with a map, a list of records and an absent optional", account),
         "0e6f06 4e de01 a003 61636374"
         "4f0613263361016202"
         "2f0e5e 2f03160178 2f0326012c"},
        {same("record with a present optional", limited), "0e6f06 4e de01 a303 61636374"
                                                          "4f0613263361016202"
                                                          "2f0e5e 2f03160178 2f0326012c"
                                                          "07"},
        {same("map with negative integer keys",
              std::map<int64_t, bool>{{1, true}, {-2, false}, {0, true}}),
         "0e6f04 11 13 12 13 22 02 01"},
        {same("hash map with text keys in byte order",
              std::unordered_map<std::string, uint64_t>{
                  {"\xc3\xa9", 1}, {"ab", 2}, {"a", 3}, {"", 4}}),
         "0e9f01 06 03 16 23 36 53 66 8301 04 61 03 6162 02 c3a9 01"},
        {same("map with boolean keys", std::map<bool, uint64_t>{{true, 1}, {false, 2}}),
         "0e4f01031213 02 01"},
        {same("map of lists", std::map<std::string, std::vector<uint64_t>>{{"k", {1, 2}}}),
         "0e2f061e 6b 2f03130102"},
        {cross(
             "document keys in byte order",
             tool_doc({{"b", "0301"}, {"", "00"}, {"ab", "0302"}, {"\xc3\xa9", "02"}, {"a", "06"}}),
             runtime_doc(
                 {{"b", "0301"}, {"", "00"}, {"ab", "0302"}, {"\xc3\xa9", "02"}, {"a", "06"}})),
         "0ddf01 06 05 16 25 36 55 76 8501 a601 c501"
         "00 61 06 6162 0302 62 0301 c3a9 02"},
        {cross("256-bit integer as a big integer", tool::U256::from_words(0, 0, 1, 0),
               rt::BigInt(1) << 64),
         "03010000000000000000"},
        {cross("256-bit maximum as a big integer",
               tool::U256::from_words(UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX),
               (rt::BigInt(1) << 256) - 1),
         max_u256_hex},
        {cross("an encoded value written as itself", tool::Wire{hex("0e1f0307")},
               rt::Any(hex("0e1f0307"))),
         "0e1f0307"},
        {cross("encoded values in a list", std::vector<tool::Wire>{{hex("0661")}, {hex("03")}},
               std::vector<rt::Any>{rt::Any(hex("0661")), rt::Any(hex("03"))}),
         "0e2f0613 61"},
    };
    for (const auto& row : rows) {
        expect_agreement(row.c, row.expected);
    }
}

TEST(ZornCross, KnownDifferences) {
    // The tool writes an 8-bit unsigned value with one data byte always; the runtime writes
    // every zero without data. Each reads the other's form.
    EXPECT_EQ(tool_write(uint8_t{0}), "0300");
    EXPECT_EQ(runtime_write(uint8_t{0}), "03");
    EXPECT_EQ(tool_reread<uint8_t>(hex("03")), "0300");
    EXPECT_EQ(runtime_reread<uint8_t>(hex("0300")), "03");
    // Inside a record the extra byte moves the offsets of the fields after it.
    using zorn_cross::Small;
    EXPECT_EQ(tool_write(Small{0, 1}), "0e2f03130001");
    EXPECT_EQ(runtime_write(Small{0, 1}), "0e2f030301");
    EXPECT_EQ(tool_reread<Small>(hex("0e2f030301")), "0e2f03130001");
    EXPECT_EQ(runtime_reread<Small>(hex("0e2f03130001")), "0e2f030301");
    // Any other 8-bit value is the same from both.
    EXPECT_EQ(tool_write(Small{7, 1}), runtime_write(Small{7, 1}));

    // Both write the most negative 64-bit value with its full magnitude, and the runtime
    // reads it back.
    EXPECT_EQ(tool_write(INT64_MIN), "048000000000000000");
    EXPECT_EQ(runtime_write(INT64_MIN), "048000000000000000");
    EXPECT_EQ(runtime_reread<int64_t>(hex("048000000000000000")), "048000000000000000");

    // The runtime takes text without an encoding check; the tool refuses text that is not
    // UTF-8.
    EXPECT_EQ(runtime_reread<std::string>(hex("06ff61")), "06ff61");
    EXPECT_FALSE(tool::dezornize<std::string>(hex("06ff61")));
}

} // namespace
