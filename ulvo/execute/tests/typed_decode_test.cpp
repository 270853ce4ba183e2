// Values shown by their declared type, and the digests of zorn values.
#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/execute/typed_decode.h"
#include "zorn/codec.h"

namespace ulvo::execute {
namespace {

std::string hex_text(const zorn::Bytes& bytes) {
    return velk::support::to_hex(bytes);
}

TEST(ExecuteTyped, ValuesByType) {
    // This is 2^64, the smallest number that no longer fits in a u64.
    const zorn::U256 big = zorn::U256::from_words(0, 0, 1, 0);
    std::map<std::string, std::uint64_t> by_name{{"b", 2}, {"a", 1}};
    // The keys 10 and 2 tell numeric order from text order: 2 has to come first, though "10" sorts
    // before "2" as text.
    std::map<std::uint64_t, std::string> by_number{{10, "x"}, {2, "y"}};
    struct Case {
        std::string type;
        std::string hex;
        std::string text;
    } cases[] = {
        {"bool", "02", "true"},
        {"bool", "00", "false"},
        {"u64", "0305", "5"},
        {"u64", "00", "0"},
        {"i64", "0405", "-5"},
        {"u256", "03", "0x"},
        {"u256", "00", "0"},
        {"u256", hex_text(zorn::zornize(big)), "0x10000000000000000"},
        {"string", "066869", "hi"},
        {"string", "00", ""},
        {"bytes", "0600ff", "0x00ff"},
        {"identifier", "0601", "0x01"},
        {"bytes", "00", "<Null>"},
        {"[]u64", hex_text(zorn::zornize(std::vector<std::uint64_t>{1, 2})), "[1 2]"},
        {"[4]u64", "00", "[4]{}"},
        {"[]u64", "00", "[]{}"},
        {"map[string]u64", hex_text(zorn::zornize(by_name)), "map[a:1 b:2]"},
        {"map[u64]string", hex_text(zorn::zornize(by_number)), "map[2:y 10:x]"},
        {"map[string]u64", "00", "map[]"},
        {"map[string]u64", "0305", "map[can't dezornize map[string]u64]"},
        {"map[bool]u64", "0305", "can't dezornize map with unsupported index type map[bool]u64"},
        {"map[Vault]u64", "0305", "can't dezornize map with unsupported index type map[Vault]u64"},
        {"null", "0305", "can't establish returned type null, returned wire: [3, 5]"},
        {"[x]u64", "0305", "can't decode returned wire: [3, 5]"},
        {"[x]u64", "00", "<Null>"},
    };
    for (const Case& c : cases) {
        // Null takes a default from its type, so u256 shows 0 for 00, while a real zero, 03, has
        // no digits left after 0x. A type that doesn't parse, such as [x]u64, still shows null as
        // <Null>.
        EXPECT_EQ(dezornize_field(c.type, *velk::support::from_hex(c.hex)), c.text)
            << c.type << " " << c.hex;
    }
    // The same number as in the u256 case above: without a declared type it keeps its leading
    // zeros and has no 0x.
    EXPECT_EQ(try_dezornize(zorn::zornize(big)), std::string(47, '0') + "1" + std::string(16, '0'));
}

TEST(ExecuteTyped, ClassValues) {
    zorn::Document d;
    d.set("total", std::uint64_t{7});
    d.set("count", std::uint64_t{2});
    EXPECT_EQ(dezornize_field("Entry", zorn::zornize(d)), "map[count:2] map[total:7]");
    // Each document of a list gets its own brackets, which keeps neighbours with equal field names
    // apart.
    EXPECT_EQ(dezornize_field("Entry", zorn::zornize(std::vector<zorn::Document>{d, d})),
              "[map[count:2] map[total:7]] [map[count:2] map[total:7]]");
    // A value that fits none of the class readings shows the type's name with its raw bytes in
    // decimal; true is the one byte 2.
    EXPECT_EQ(dezornize_field("Entry", zorn::zornize(true)), "Entry([2])");
    EXPECT_EQ(dezornize_field("Entry", zorn::Bytes{0x00}), "Entry{}");
}

// Lists nested `depth` times around nothing.
zorn::Bytes nested_lists(int depth) {
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    // Each round opens a list inside the one before, and the second loop closes them from the
    // innermost outwards, so both loops must run equally often.
    for (int i = 0; i < depth; ++i) {
        buf.write_pack();
        buf.write_load();
    }
    for (int i = 0; i < depth; ++i) {
        buf.repack();
    }
    return std::move(buf).output();
}

// Values nested past the texts' depth show their deep part as invalid wire instead of
// exhausting the stack; ordinary nesting shows in full.
TEST(ExecuteTyped, DeepNestingStaysWithinTheStack) {
    const std::string shallow = try_dezornize(nested_lists(100));
    EXPECT_EQ(shallow.find("invalid"), std::string::npos);
    EXPECT_TRUE(shallow.starts_with("[[[[")) << shallow.substr(0, 10);
    // 129 is the first depth past the limit of 128: the outermost list counts as level 1, so only
    // the innermost one is cut. 5000 goes far beyond it.
    for (int depth : {129, 5000}) {
        const std::string deep = try_dezornize(nested_lists(depth));
        EXPECT_TRUE(deep.starts_with("[[[[")) << depth;
        EXPECT_NE(deep.find("[--invalid wire-- 0x"), std::string::npos) << depth;
    }
}

TEST(ExecuteTyped, Digests) {
    EXPECT_EQ(hash_bytes(zorn::Bytes{}),
              "0x0e5751c026e543b2e8ab2eb06099daa1d1e5df47778f7787faab45cdf12fe3a8");
    // Text made of an even number of hex digits is hashed as the bytes it spells, in either case
    // of letters. The x in "0x00ff" is no hex digit, so that text is hashed as its six characters.
    EXPECT_EQ(zorn_hash(std::string("00ff")), hash_bytes(zorn::Bytes{0x06, 0x00, 0xff}));
    EXPECT_EQ(zorn_hash(std::string("00FF")), hash_bytes(zorn::Bytes{0x06, 0x00, 0xff}));
    EXPECT_EQ(zorn_hash(std::string("0x00ff")),
              hash_bytes(zorn::Bytes{0x06, '0', 'x', '0', '0', 'f', 'f'}));
    // Zero is the bare tag without any digits, and the sign of -5 lies in the tag 04, so the two
    // integer types hash differently even for equal magnitudes.
    EXPECT_EQ(zorn_hash(std::uint64_t{0}), hash_bytes(zorn::Bytes{0x03}));
    EXPECT_EQ(zorn_hash(std::int64_t{-5}), hash_bytes(zorn::Bytes{0x04, 0x05}));
}

} // namespace
} // namespace ulvo::execute
