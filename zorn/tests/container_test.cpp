// Lists, pairs, optionals, maps, records and the decode entry.

#include <unordered_map>

#include "zorn/tests/test_util.h"

namespace zorn::test {
namespace {

using Texts = std::vector<std::string>;
using TextMap = std::unordered_map<std::string, std::string>;
using BytePair = std::pair<Bytes, Bytes>;

// Each row sets either an expected list or an error message. The low four bits of a tag are its
// wire type, the bits above them an offset into the body. In 0e2f0616616263, 0e opens a Pack and
// 2f says two bytes of tags follow: 06 and 16 are Words at offsets 0 and 1 of 616263, so "a" ends
// where "bc" begins.
TEST(Lists, ReadTexts) {
    struct Case {
        const char* bytes;
        std::optional<Texts> value;
        const char* message;
    } cases[] = {
        {"00", Texts{}, nullptr},
        {"0e0f", Texts{}, nullptr},
        {"0e2f0616616263", Texts{"a", "bc"}, nullptr},
        // Extra bytes become part of the last element.
        {"0e2f061661626364", Texts{"a", "bcd"}, nullptr},
        {"0e1f06", Texts{""}, nullptr},
        {"0e3f060606", Texts{"", "", ""}, nullptr},
        {"0661", std::nullopt, "error parsing Zorn buffer into bytes"},
        {"0561", std::nullopt, "error parsing Zorn buffer into bytes"},
        {"0305", std::nullopt, "unexpected wiretype PosInt instead of Pack"},
        {"0d0f", std::nullopt, "unexpected wiretype Doc instead of Pack"},
        {"0e02", std::nullopt, "unexpected wiretype True instead of Load"},
        {"0e1f0305", std::nullopt, "unexpected wiretype PosInt instead of Word"},
        {"", std::nullopt, "buffer end reached, not enough data"},
    };
    for (const auto& c : cases) {
        auto got = decode<Texts>(c.bytes);
        if (c.value) {
            // An assert, since the next line dereferences the result. The streamed message is
            // evaluated only on failure, so error() is not called on a value.
            ASSERT_TRUE(got) << c.bytes << ": " << got.error();
            EXPECT_EQ(*got, *c.value) << c.bytes;
        } else {
            EXPECT_EQ(error_of(got), c.message) << c.bytes;
        }
    }
}

TEST(Lists, WriteAndRoundTrip) {
    EXPECT_EQ(encode_hex(Texts{"a", "bc"}), "0e2f0616616263");
    EXPECT_EQ(encode_hex(Texts{}), "0e0f");
    // 300 is 0x012c, written high byte first: tags 03 and 13 put 1 at offset 0 and 300 at offset
    // 1.
    EXPECT_EQ(encode_hex(std::vector<std::uint64_t>{1, 300}), "0e2f031301012c");

    // Trailing zeros end the pack in tags without data; that is not truncation.
    const std::vector<std::uint64_t> zeros{1, 0, 0};
    // The body is the single byte 01. Both later tags are 13, offset 1, where the body ends, so
    // each reads as a zero without data.
    EXPECT_EQ(encode_hex(zeros), "0e3f03131301");
    EXPECT_EQ(*round_trip(zeros), zeros);

    Array32 a{}, b{};
    a.fill(0x11);
    b.fill(0xee);
    const std::vector<Array32> arrays{a, b};
    EXPECT_EQ(*round_trip(arrays), arrays);

    const std::vector<BytePair> pairs{{{1}, {}}, {{}, {2, 3}}};
    EXPECT_EQ(*round_trip(pairs), pairs);

    const std::vector<std::vector<std::uint64_t>> nested{{}, {7}, {1, 2, 3}};
    EXPECT_EQ(*round_trip(nested), nested);
}

// An inner failure has to reach the outermost result instead of shortening a list. In the first
// input, 3e splits the body after 1f0e0f: a list of one pair whose own header 0f announces no
// tags.
TEST(Lists, AFailureInsideAnElementFailsTheList) {
    using Nested = std::vector<std::vector<BytePair>>;
    // [[pack with no members], [("ab" split as a, b)]]: the empty pair is malformed.
    EXPECT_EQ(error_of(decode<Nested>("0e2f0e3e1f0e0f1f0e2f06166162")),
              "buffer end reached, not enough data");
    // The well-formed sibling reads.
    auto good = decode<Nested>("0e1f0e1f0e2f06166162");
    ASSERT_TRUE(good) << good.error();
    EXPECT_EQ(*good, (Nested{{BytePair{{'a'}, {'b'}}}}));
    // A truncated record inside a list is an error, not the end of the list.
    EXPECT_FALSE(decode<std::vector<BytePair>>("0e2f0e1e1f06611f06"));
}

// A missing optional reads as absent elsewhere, so a list of them cannot take an absent element as
// its end; only the end of the tags stops it.
TEST(Lists, OfOptionalsEndWithThePack) {
    using Opts = std::vector<std::optional<std::uint64_t>>;
    for (const Opts& list :
         {Opts{}, Opts{std::nullopt}, Opts{5, std::nullopt, 7}, Opts{std::nullopt, std::nullopt}}) {
        auto back = dezornize<Opts>(zornize(list));
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(*back, list);
    }
    // The absent element keeps its place as tag 10, a Null at offset 1 without data.
    EXPECT_EQ(encode_hex(Opts{5, std::nullopt}), "0e2f031005");
}

// Tags 0e and 53 put the inner list at offset 0 and the PosInt at offset 5. Reading the list must
// remove the frame it adds and no other: one left over would make the next read start inside the
// list, one too many would lose the outer pack and the 5.
TEST(Lists, ReaderLeavesExactlyItsOwnFrame) {
    // The record ([1, 2], 5) read field by field.
    const Bytes bytes = hex("0e2f0e53 2f03130102 05");
    auto buf = ZornBuffer::try_from(bytes);
    ASSERT_TRUE(buf);
    ASSERT_TRUE(enter_pack(*buf));
    EXPECT_EQ(buf->frame_count(), 2u);
    EXPECT_EQ(*from_zorn<std::vector<std::uint64_t>>(*buf), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(buf->frame_count(), 2u);
    EXPECT_EQ(*from_zorn<std::uint64_t>(*buf), 5u);
    EXPECT_TRUE(buf->at_head_end());
}

// A present optional has no wrapper: its bytes are those of the bare value, and a wrong wire type
// is an error, not an absent value.
TEST(Optionals, AbsentAsNullOrMissing) {
    EXPECT_EQ(*decode<std::optional<std::uint64_t>>("00"), std::nullopt);
    EXPECT_EQ(*decode<std::optional<std::uint64_t>>("0305"), 5u);
    EXPECT_EQ(*decode<std::optional<std::string>>("066869"), "hi");
    EXPECT_EQ(*decode<std::optional<Texts>>("0e1f06"), Texts{""});
    EXPECT_EQ(error_of(decode<std::optional<std::uint64_t>>("0601")),
              "unexpected wiretype Word instead of PosInt");
    // No bytes at all, and a byte whose high bit announces another tag byte that never comes.
    // Neither counts as absent at the top level.
    for (const char* none : {"", "80"}) {
        EXPECT_FALSE(decode<std::optional<std::uint64_t>>(none)) << none;
    }
    EXPECT_EQ(encode_hex(std::optional<std::uint64_t>{}), "00");
    EXPECT_EQ(encode_hex(std::optional<std::uint64_t>{5}), "0305");
    EXPECT_EQ(*dezornize<std::optional<U256>>(zornize(std::optional<U256>{U256{9}})), U256{9});
    EXPECT_EQ(*dezornize<std::optional<std::int64_t>>(zornize(std::optional<std::int64_t>{-4})),
              -4);
}

// Two members are required and further ones ignored. Unlike a list or map, a pair has no empty
// form, so Null is refused.
TEST(Pairs, ExactlyAPack) {
    auto p = decode<BytePair>("0e2f06166162");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, (BytePair{{'a'}, {'b'}}));
    // A third member is skipped.
    EXPECT_EQ(*decode<BytePair>("0e3f0616266162 63"), (BytePair{{'a'}, {'b'}}));
    EXPECT_EQ(error_of(decode<BytePair>("00")), "unexpected wiretype Null instead of Pack");
    EXPECT_EQ(error_of(decode<BytePair>("0e1f0661")), "buffer end reached, not enough data");
    EXPECT_EQ(error_of(decode<BytePair>("0e0f")), "buffer end reached, not enough data");
}

/// A record in the pattern the header documents.
struct CallRecord {
    // Declaration order is the wire order. The arguments in write, the type list in from_zorn and
    // these fields must change together, and the optional stays last because a pack may end before
    // it.
    std::uint64_t fuel = 0;
    std::string name;
    std::optional<Bytes> data;

    void write(ZornWriteBuffer& buf) const { zorn::write_record(buf, fuel, name, data); }
    static Result<CallRecord> from_zorn(ZornBuffer& buf) {
        // The tuple's members initialise the struct in declaration order, which works because it
        // is an aggregate with no constructors of its own.
        return zorn::read_record<std::uint64_t, std::string, std::optional<Bytes>>(buf).map(
            [](auto&& t) { return std::make_from_tuple<CallRecord>(std::move(t)); });
    }
    bool operator==(const CallRecord&) const = default;
};

TEST(Records, FieldsInOrderWithTrailingOptional) {
    const CallRecord full{7, "run", Bytes{1}};
    // Tags 03, 16 and 46 place fuel at offset 0, name at 1 and data at 4 of the body 07 72756e 01.
    EXPECT_EQ(encode_hex(full), "0e3f03164607"
                                "72756e01");
    EXPECT_EQ(*round_trip(full), full);
    const CallRecord none{7, "run", std::nullopt};
    EXPECT_EQ(*round_trip(none), none);

    // The pack may end before the trailing optional field ...
    EXPECT_EQ(*decode<CallRecord>("0e2f031607 72756e"), none);
    // ... but not before a required one.
    EXPECT_EQ(error_of(decode<CallRecord>("0e1f0307")), "buffer end reached, not enough data");
    // Elements after the last field are ignored.
    EXPECT_EQ(*decode<CallRecord>("0e4f03164656 07 72756e 01 02"), full);
    EXPECT_EQ(error_of(decode<CallRecord>("0305")), "unexpected wiretype PosInt instead of Pack");

    // Records inside a list leave exactly their own frames.
    const std::vector<CallRecord> calls{full, none, CallRecord{}};
    // The default record has a zero and an empty name, so a reader that judged the end by
    // remaining data bytes, not by tags, would lose it.
    auto back = dezornize<std::vector<CallRecord>>(zornize(calls));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, calls);
}

// Keys and values alternate as separate tags, so the number of tags, not the body, decides how
// many entries there are: 0e2f0303 has no body yet maps 0 to 0. An odd tag is a key without a
// value, as in 0e3f031323, where 1 maps to 5 and 2 has nothing after it.
TEST(Maps, ReadRules) {
    using U64Map = std::map<std::uint64_t, std::uint64_t>;
    struct Case {
        const char* bytes;
        std::optional<U64Map> value;
        const char* message;
    } cases[] = {
        {"00", U64Map{}, nullptr},
        {"0e0f", U64Map{}, nullptr},
        // Entries without data bytes are entries.
        {"0e2f0303", U64Map{{0, 0}}, nullptr},
        {"0e2f03130105", U64Map{{1, 5}}, nullptr},
        // Unsorted keys are read; a repeated key keeps its last value.
        {"0e6f031323334353 02 05 01 06 02 07", U64Map{{1, 6}, {2, 7}}, nullptr},
        {"0e3f031323 01 05 02", std::nullopt, "buffer end reached, not enough data"},
        {"0661", std::nullopt, "unexpected wiretype Word instead of Pack"},
        {"0561", std::nullopt, "unexpected wiretype Raw instead of Pack"},
        {"0e02", std::nullopt, "unexpected wiretype True instead of Load"},
    };
    for (const auto& c : cases) {
        // Both map types read each input. The hash map is copied into an ordered one to compare
        // with the same expected value, while an error passes through map unchanged.
        for (const auto& got :
             {decode<U64Map>(c.bytes),
              decode<std::unordered_map<std::uint64_t, std::uint64_t>>(c.bytes).map(
                  [](auto&& m) { return U64Map(m.begin(), m.end()); })}) {
            if (c.value) {
                ASSERT_TRUE(got) << c.bytes << ": " << got.error();
                EXPECT_EQ(*got, *c.value) << c.bytes;
            } else {
                EXPECT_EQ(error_of(got), c.message) << c.bytes;
            }
        }
    }
    // The empty text mapped to the empty text is an entry, not an empty map.
    EXPECT_EQ(*decode<TextMap>("0e2f0606"), (TextMap{{"", ""}}));
    EXPECT_EQ(encode_hex(TextMap{{"", ""}}), "0e2f0606");
}

TEST(Maps, WrittenInAscendingKeyOrder) {
    TextMap hashed;
    // Inserted in descending order, so the ascending output has to come from the writer.
    hashed["b"] = "2";
    hashed["a"] = "1";
    // The body 61316232 is a, 1, b, 2: each key is followed directly by its value.
    EXPECT_EQ(encode_hex(hashed), "0e4f0616263661316232");
    const std::map<std::string, std::string> ordered{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ(encode_hex(ordered), "0e4f0616263661316232");
    EXPECT_EQ(encode_hex(TextMap{}), "0e0f");

    // Bytes compare unsigned and a prefix comes first; the hash map agrees with the tree.
    std::map<std::string, std::uint64_t> tree;
    std::unordered_map<std::string, std::uint64_t> hash;
    std::uint64_t n = 0;
    using namespace std::string_literals;
    // Among them keys that tie on their first 16 bytes, keys with zero bytes (which tie with
    // the padding of shorter keys) and keys around 16 bytes long.
    const std::string keys[] = {"\xff"s,
                                "b"s,
                                "ab"s,
                                "a"s,
                                ""s,
                                "\x7f"s,
                                "aa"s,
                                "a\0"s,
                                "a\0\0"s,
                                "\0"s,
                                "\0\0"s,
                                "0123456789abcdef"s,
                                "0123456789abcdef\0"s,
                                "0123456789abcdefg"s,
                                "0123456789abcdef\xff"s,
                                "0123456789abcde"s,
                                "0123456789abcdeg"s,
                                "0123456789abcdeg-long-tail"s,
                                "0123456789abcdef\x80x"s,
                                "0123456789abcdef\x7fx"s};
    // Both maps give a key the same number, since n grows only after the second assignment. A key
    // paired with another key's value therefore shows up as well as a wrong order. Only encodings
    // are compared, because the string reader refuses keys such as the lone byte ff.
    for (const std::string& k : keys) {
        tree[k] = n;
        hash[k] = n++;
    }
    // The tree is the reference: std::map orders std::string by unsigned bytes, with a prefix
    // first.
    EXPECT_EQ(zornize(hash), zornize(tree));
    const std::unordered_map<std::string, std::uint64_t> three{{"\xff", 0}, {"a", 1}, {"ab", 2}};
    // The tags are 06, 13, 26, 43, 56 and 63. The last is the value 0 of key ff at offset 6, the
    // end of the six-byte body, so it has no data.
    EXPECT_EQ(encode_hex(three), "0e6f061326435663"
                                 "61"
                                 "01"
                                 "6162"
                                 "02"
                                 "ff");

    // Signed keys as signed numbers, 256-bit keys as numbers.
    std::unordered_map<std::int64_t, std::uint64_t> signed_hash{{1, 1}, {-1, 2}, {0, 3}};
    const std::map<std::int64_t, std::uint64_t> signed_tree(signed_hash.begin(), signed_hash.end());
    EXPECT_EQ(zornize(signed_hash), zornize(signed_tree));
    // Compared as an unsigned number, -1 would be the largest key and come last.
    EXPECT_EQ(signed_tree.begin()->first, -1);

    std::map<U256, Wire> big{{U256::from_words(1, 0, 0, 0), Wire{{0x02}}}, {U256{5}, Wire{{0x01}}}};
    // Four tags take five bytes here. A one-byte tag has room for offsets up to 7, and the data of
    // the large key pushes the last value's offset beyond that, so its tag needs a second byte.
    EXPECT_EQ(hex(zornize(big)).substr(0, 4), "0e5f");
    EXPECT_EQ(big.begin()->first, U256{5});
    EXPECT_EQ(*round_trip(big), big);
}

TEST(Maps, BtreeLoadAndInstances) {
    const std::map<std::uint8_t, std::uint64_t> small{{0, 0}, {2, 300}};
    // The 8-bit keys always carry their data byte.
    EXPECT_EQ(encode_hex(small), "0e4f0313132300"
                                 "02012c");
    ZornWriteBuffer buf;
    buf.write_pack();
    // This writes what follows the Pack tag, so write_pack has to come first; together they equal
    // the ordinary encoding.
    write_btree_load(buf, small);
    EXPECT_EQ(buf.output(), zornize(small));
    EXPECT_EQ(*round_trip(small), small);

    const std::map<std::uint64_t, U256> balances{{1, U256{}}, {9, U256::from_words(0, 0, 7, 0)}};
    EXPECT_EQ(*round_trip(balances), balances);

    const std::map<std::string, Bytes> blobs{{"x", {}}, {"y", {9, 9}}};
    EXPECT_EQ(*round_trip(blobs), blobs);

    Document d;
    d.set("n", std::uint64_t{1});
    const std::map<std::string, Document> docs{{"one", d}, {"zero", Document{}}};
    EXPECT_EQ(*round_trip(docs), docs);

    using Inner = std::unordered_map<Array32, Bytes, ByteArrayHash>;
    using Outer = std::unordered_map<Array32, Inner, ByteArrayHash>;
    Array32 k1{}, k2{};
    k2.fill(0xab);
    const Outer outer{{k1, Inner{{k2, {1}}}}, {k2, Inner{}}};
    EXPECT_EQ(*round_trip(outer), outer);

    // Array keys must be Words of exactly 32 bytes.
    EXPECT_EQ(error_of(decode<Inner>("0e2f0316 05 01")),
              "unexpected wiretype PosInt instead of Word");
    // The key is a Word here, but its data is the single byte 05.
    EXPECT_EQ(error_of(decode<Inner>("0e2f0616 0505 01")), "array size mismatch");
}

// Even types with an empty or absent value need at least a tag: an empty text is 06 and an absent
// optional is 00, while no bytes are an error.
TEST(DecodeEntry, EmptyInputFailsForEveryTarget) {
    const Bytes empty;
    const std::string end = "buffer end reached, not enough data";
    EXPECT_EQ(error_of(dezornize<bool>(empty)), end);
    EXPECT_EQ(error_of(dezornize<std::uint64_t>(empty)), end);
    EXPECT_EQ(error_of(dezornize<std::string>(empty)), end);
    EXPECT_EQ(error_of(dezornize<Bytes>(empty)), end);
    EXPECT_EQ(error_of(dezornize<Array32>(empty)), end);
    EXPECT_EQ(error_of(dezornize<Document>(empty)), end);
    EXPECT_EQ(error_of(dezornize<Texts>(empty)), end);
    EXPECT_EQ(error_of(dezornize<std::optional<std::uint64_t>>(empty)), end);
    EXPECT_EQ(error_of(dezornize<TextMap>(empty)), end);
    EXPECT_EQ(error_of(dezornize<Wire>(empty)), end);
}

TEST(DecodeEntry, FastAndFullPathsAgree) {
    EXPECT_EQ(*decode<std::string>("066869"), "hi");
    // The byte ff cannot occur in UTF-8 text.
    EXPECT_EQ(error_of(decode<std::string>("06ff")), "error parsing Zorn buffer into string");
    // The 64 digits are 32 data bytes, which with the tag make 33 bytes in all. One more aa gives
    // 33 data bytes and no longer fits the array.
    const std::string array33 = "06" + std::string(64, 'a');
    EXPECT_TRUE(decode<Array32>(array33));
    EXPECT_EQ(error_of(decode<Array32>(array33 + "aa")), "array size mismatch");
    EXPECT_EQ(*decode<std::uint64_t>("030100"), 256u);
    EXPECT_EQ(*decode<std::uint64_t>("030102030405060708"), 0x0102030405060708u);
    // Data shorter than the target type is widened with zeros, so ff is 255.
    EXPECT_EQ(*decode<std::uint16_t>("03ff"), 255u);
    EXPECT_EQ(*decode<std::string>("06"), "");
    EXPECT_EQ(*decode<Bytes>("06"), Bytes{});
}

} // namespace
} // namespace zorn::test
