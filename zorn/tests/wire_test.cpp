// The varint arithmetic and the write buffer.

#include <algorithm>

#include "zorn/tests/test_util.h"

namespace zorn::test {
namespace {

TEST(VarInt, SizeAndEncoding) {
    struct Case {
        std::uint64_t value;
        std::size_t size;
        const char* bytes;
    } cases[] = {
        {0, 1, "00"},
        {127, 1, "7f"},
        {128, 2, "8001"},
        {300, 2, "ac02"},
        {16383, 2, "ff7f"},
        {16384, 3, "808001"},
        {(1ull << 63) - 1, 9, "ffffffffffffffff7f"},
        {1ull << 63, 10, "80808080808080808001"},
        {~0ull, 10, "ffffffffffffffffff01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(VarInt::size(c.value), c.size);
        EXPECT_EQ(hex(VarInt::encode(c.value)), c.bytes);
        auto back = VarInt::from_varint(hex(c.bytes));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.value);

        Bytes grown{0xaa};
        VarInt::extend(c.value, grown);
        EXPECT_EQ(hex(grown), std::string("aa") + c.bytes);
    }
}

TEST(VarInt, SizeFormulaMatchesGroupCount) {
    for (unsigned bits = 1; bits <= 64; ++bits) {
        const std::uint64_t v = bits == 64 ? ~0ull : (1ull << bits) - 1;
        EXPECT_EQ(VarInt::size(v), (bits + 6) / 7) << bits;
    }
}

TEST(VarInt, FromVarint) {
    EXPECT_EQ(*VarInt::from_varint(hex("2f")), 47u);
    // Stops at the first byte with the top bit clear.
    EXPECT_EQ(*VarInt::from_varint(hex("ac02ff")), 300u);
    for (const char* bad : {"", "80", "ffff", "ffffffffffffffffff02", "ffffffffffffffffffff01"}) {
        auto r = VarInt::from_varint(hex(bad));
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error().to_string(), "u64 overflow");
    }
}

TEST(VarInt, ExtendReservesAtLeast256) {
    Bytes out;
    VarInt::extend(300, out);
    EXPECT_GE(out.capacity(), 256u);
    EXPECT_EQ(hex(out), "ac02");
}

TEST(WriteBuffer, ListStateBeforeAndAfterRepack) {
    ZornWriteBuffer buf;
    buf.write_pack();
    buf.write_load();
    write(buf, std::uint64_t{1});
    write(buf, std::uint64_t{300});
    EXPECT_EQ(hex(buf.head()), "0e0f0313");
    EXPECT_EQ(hex(buf.body()), "01012c");
    ASSERT_EQ(buf.marks().size(), 2u);
    EXPECT_EQ(buf.marks()[1], (ZornWriteBuffer::Mark{1, 0}));

    buf.repack();
    EXPECT_EQ(hex(buf.head()), "0e");
    EXPECT_EQ(hex(buf.body()), "2f031301012c");
    EXPECT_EQ(buf.marks().size(), 1u);
    EXPECT_EQ(hex(buf.output()), "0e2f031301012c");
    // output leaves the buffer as it is.
    EXPECT_EQ(hex(buf.output()), "0e2f031301012c");
}

TEST(WriteBuffer, Layouts) {
    struct Case {
        const char* name;
        void (*fill)(ZornWriteBuffer&);
        const char* bytes;
    } cases[] = {
        {"u64 5", [](ZornWriteBuffer& b) { write(b, std::uint64_t{5}); }, "0305"},
        {"text", [](ZornWriteBuffer& b) { write(b, std::string("hi")); }, "066869"},
        {"empty list",
         [](ZornWriteBuffer& b) {
             b.write_pack();
             b.write_load();
             b.repack();
         },
         "0e0f"},
        {"empty doc",
         [](ZornWriteBuffer& b) {
             b.write_doc();
             b.write_load();
             b.repack();
         },
         "0d0f"},
        {"[[7]]",
         [](ZornWriteBuffer& b) {
             b.write_pack();
             b.write_load();
             b.write_pack();
             b.write_load();
             write(b, std::uint64_t{7});
             b.repack();
             b.repack();
         },
         "0e1f0e1f0307"},
        {"record 5, [7], x",
         [](ZornWriteBuffer& b) {
             b.write_pack();
             b.write_load();
             write(b, std::uint64_t{5});
             write(b, std::vector<std::uint64_t>{7});
             write(b, std::string("x"));
             b.repack();
         },
         "0e3f031e46051f030778"},
    };
    for (const auto& c : cases) {
        ZornWriteBuffer buf;
        c.fill(buf);
        EXPECT_EQ(hex(buf.output()), c.bytes) << c.name;
    }
}

TEST(WriteBuffer, LongHeadTakesTwoByteHeaderAndTags) {
    std::vector<std::uint64_t> list;
    for (std::uint64_t i = 1; i <= 100; ++i) {
        list.push_back(i);
    }
    const Bytes out = zornize(list);
    EXPECT_EQ(out.size(), 295u);
    EXPECT_EQ(hex(ByteView(out).first(8)), "0e8f180313233343");
    // The ninth element sits at offset 8: its tag is the two bytes 83 01.
    EXPECT_EQ(hex(ByteView(out).subspan(11, 2)), "8301");
    EXPECT_EQ(*dezornize<std::vector<std::uint64_t>>(out), list);
}

/// A value encoded straight from the format rules: its wire type and its data.
struct Encoded {
    WireType wire;
    Bytes data;
};

Encoded reference_u64(std::uint64_t v) {
    Bytes data;
    for (int shift = 56; shift >= 0; shift -= 8) {
        if (!data.empty() || (v >> shift) != 0) {
            data.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    return {WireType::PosInt, data};
}

/// A compound's data: the Load header, the element tags, then the element data.
Encoded reference_pack(const std::vector<Encoded>& elements) {
    Bytes head, body;
    for (const auto& e : elements) {
        const Bytes tag = VarInt::encode((body.size() << 4) | nibble(e.wire));
        head.insert(head.end(), tag.begin(), tag.end());
        body.insert(body.end(), e.data.begin(), e.data.end());
    }
    Bytes data = VarInt::encode((head.size() << 4) | 15);
    data.insert(data.end(), head.begin(), head.end());
    data.insert(data.end(), body.begin(), body.end());
    return {WireType::Pack, data};
}

TEST(WriteBuffer, MatchesTheFormatForManyShapes) {
    // Outer lists long enough for headers of one, two and three bytes, inner lists of mixed
    // lengths and magnitudes, so compounds close both with and without the body growing.
    using Lists = std::vector<std::vector<std::uint64_t>>;
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 300u, 1100u}) {
        Lists lists(n);
        std::vector<Encoded> outer;
        for (std::size_t i = 0; i < n; ++i) {
            std::vector<Encoded> inner;
            for (std::size_t k = 0; k < (i * 7) % 13; ++k) {
                const std::uint64_t v = (i * 0x9e3779b97f4a7c15ull + k) >> ((i + k) % 64);
                lists[i].push_back(v);
                inner.push_back(reference_u64(v));
            }
            outer.push_back(reference_pack(inner));
        }
        const Encoded expected = reference_pack(outer);
        Bytes standalone{nibble(expected.wire)};
        standalone.insert(standalone.end(), expected.data.begin(), expected.data.end());
        EXPECT_EQ(hex(zornize(lists)), hex(standalone)) << n;
        // The copying form and the consuming form of output agree.
        ZornWriteBuffer buf;
        write(buf, lists);
        EXPECT_EQ(buf.output(), standalone) << n;
        EXPECT_EQ(std::move(buf).output(), standalone) << n;
    }
}

TEST(WriteBuffer, ReusedAndLookedIntoMidwayGivesTheSameBytes) {
    // One buffer, cleared between encodings, its head and body looked at while compounds are
    // open: every encoding equals the one a fresh buffer gives.
    ZornWriteBuffer buf = ZornWriteBuffer::with_capacity(8);
    for (std::size_t n : {0u, 3u, 40u, 700u, 5u, 2000u, 1u}) {
        std::vector<std::vector<std::string>> lists(n % 7 + 1);
        for (std::size_t i = 0; i < n; ++i) {
            lists[i % lists.size()].push_back(std::string(i % 19, static_cast<char>('a' + i % 26)));
        }
        buf.clear();
        buf.write_pack();
        buf.write_load();
        for (const auto& list : lists) {
            const std::size_t head = buf.head().size();
            const Bytes body = buf.body();
            write(buf, list);
            // What was there stays, and writing goes on after a look.
            ASSERT_GT(buf.head().size(), head);
            ASSERT_TRUE(std::equal(body.begin(), body.end(), buf.body().begin()));
        }
        buf.repack();
        EXPECT_EQ(hex(buf.output()), hex(zornize(lists))) << n;
        EXPECT_EQ(hex(buf.head()) + hex(buf.body()), hex(zornize(lists))) << n;
    }
}

TEST(WriteBuffer, SmallCapacityStillGrows) {
    auto buf = ZornWriteBuffer::with_capacity(3);
    EXPECT_EQ(buf.head().capacity(), 0u);
    EXPECT_GE(buf.body().capacity(), 3u);
    write(buf, std::vector<std::string>{"abcdef", "ghijkl"});
    EXPECT_EQ(hex(buf.output()), "0e2f0666616263646566"
                                 "6768696a6b6c");
}

TEST(WriteBuffer, DeepNestingBeyondTheFirst64Marks) {
    ZornWriteBuffer buf;
    for (int i = 0; i < 100; ++i) {
        buf.write_pack();
        buf.write_load();
    }
    write(buf, true);
    for (int i = 0; i < 100; ++i) {
        buf.repack();
    }
    const Bytes out = buf.output();
    // Each level is 0e 1f around the next; the innermost holds the tag 02.
    ASSERT_EQ(out.size(), 1 + 100 * 2u);
    EXPECT_EQ(out.back(), 0x02);

    auto reader = ZornBuffer::try_from(out);
    ASSERT_TRUE(reader);
    for (int i = 0; i < 100; ++i) {
        ASSERT_EQ(reader->next_token()->wire, WireType::Pack);
        ASSERT_EQ(reader->next_token()->wire, WireType::Load);
    }
    EXPECT_EQ(reader->next_token()->wire, WireType::True);
    EXPECT_EQ(reader->frame_count(), 101u);
}

} // namespace
} // namespace zorn::test
