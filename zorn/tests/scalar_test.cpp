// Scalars: integers of every width, booleans, floats, texts, byte strings, arrays, 256-bit
// integers and kept encodings.

#include <cmath>
#include <limits>
#include <variant>

#include "zorn/tests/test_util.h"
#include "zorn/u256_boost.h"

namespace zorn::test {
namespace {

// A type of its own keeps an expected error apart from an expected value, so the variant in
// ReadCase stays unambiguous even when T is itself a text type.
struct Err {
    const char* message;
};

// The input is written as hex, with the wiretype byte first. The alternative held in expect
// selects the check: a T must be decoded, while an Err must match the error message exactly.
template <class T> struct ReadCase {
    std::string bytes;
    std::variant<T, Err> expect;
};

/// Reads each case through the decode entry and through the reader alone; both must agree
/// with the expectation.
template <class T> void check_reads(const std::vector<ReadCase<T>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        for (const Result<T>& r : {decode<T>(c.bytes), decode_full<T>(c.bytes)}) {
            // get_if gives null when the case holds an Err, which sends it to the error branch. A
            // decode that fails where a value was wanted ends the whole call through ASSERT_TRUE,
            // before r is dereferenced, so later cases in the list are not run.
            if (const T* want = std::get_if<T>(&c.expect)) {
                ASSERT_TRUE(r) << r.error();
                EXPECT_TRUE(*r == *want);
            } else {
                EXPECT_EQ(error_of(r), std::get<Err>(c.expect).message);
            }
        }
    }
}

// Hex digits for n zero bytes, two digits to a byte: zeros(15) is 30 characters.
std::string zeros(std::size_t n) {
    return std::string(2 * n, '0');
}

// Readers give this same message for a value too large for the type and for a payload with too
// many bytes, even if those bytes are all zero.
constexpr const char* kOverflow = "integer overflow";

// Integers are written as a sign and a magnitude: 03 for zero and above, 04 below zero, then the
// big-endian magnitude without leading zeros. So -300 becomes 04 012c, and zero is the bare 03.
// The 8-bit unsigned type differs, as it writes its byte even for zero, giving 0300. The 128-bit
// minimum has magnitude 2^127, which is 80 and fifteen zero bytes.
TEST(Integers, Writers) {
    struct Case {
        std::string got;
        std::string want;
    } cases[] = {
        {encode_hex(std::uint8_t{0}), "0300"},
        {encode_hex(std::uint8_t{200}), "03c8"},
        {encode_hex(std::uint16_t{0}), "03"},
        {encode_hex(std::uint16_t{255}), "03ff"},
        {encode_hex(std::uint16_t{256}), "030100"},
        {encode_hex(std::uint32_t{0xdeadbeef}), "03deadbeef"},
        {encode_hex(std::uint64_t{300}), "03012c"},
        {encode_hex(std::uint64_t{0}), "03"},
        {encode_hex(~std::uint64_t{0}), "03ffffffffffffffff"},
        {encode_hex(static_cast<u128>(1) << 64), "03010000000000000000"},
        {encode_hex(std::int8_t{0}), "03"},
        {encode_hex(std::int8_t{127}), "037f"},
        {encode_hex(std::int8_t{-127}), "047f"},
        {encode_hex(std::int8_t{-128}), "0480"},
        {encode_hex(std::int16_t{-32768}), "048000"},
        {encode_hex(std::int32_t{-1}), "0401"},
        {encode_hex(std::int64_t{-300}), "04012c"},
        {encode_hex(std::numeric_limits<std::int64_t>::min()), "048000000000000000"},
        {encode_hex(std::numeric_limits<std::int64_t>::max()), "037fffffffffffffff"},
        {encode_hex(static_cast<i128>(static_cast<u128>(1) << 127)), "0480" + zeros(15)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got, c.want);
    }
    // The direct form of the unsigned 64-bit integer equals the general path.
    for (std::uint64_t v : {0ull, 1ull, 255ull, 256ull, 1ull << 56, ~0ull}) {
        // A new buffer for each value, so that output() holds that value's encoding alone.
        ZornWriteBuffer buf;
        write(buf, v);
        EXPECT_EQ(zornize(v), buf.output()) << v;
    }
}

// Leading zeros are accepted on reading up to a limit on payload length. For the 8-bit type that
// limit is one byte, so 030005 overflows although its value is 5.
TEST(Integers, UnsignedReaders) {
    check_reads<std::uint8_t>({
        {"03", std::uint8_t{0}},
        {"0300", std::uint8_t{0}},
        {"03c8", std::uint8_t{200}},
        {"030005", Err{kOverflow}},
        {"0401", Err{"unexpected wiretype NegInt instead of PosInt"}},
        // The length check comes first.
        {"060102", Err{kOverflow}},
    });
    // Here the value decides and not the length: 0300000005 has four payload bytes and reads as 5,
    // while 03010000 is 65536, one more than the type holds.
    check_reads<std::uint16_t>({
        {"03", std::uint16_t{0}},
        {"03ff", std::uint16_t{255}},
        {"030100", std::uint16_t{256}},
        {"03ffff", std::uint16_t{0xffff}},
        {"03010000", Err{kOverflow}},
        {"0300000005", std::uint16_t{5}},
    });
    check_reads<std::uint32_t>({
        {"03ffffffff", std::uint32_t{0xffffffff}},
        {"030100000000", Err{kOverflow}},
        {"03" + zeros(15) + "07", std::uint32_t{7}},
    });
    // Sixteen payload bytes are accepted when the value fits, and seventeen overflow even when all
    // are zero. The two Word inputs show the order of the checks: the short one fails on its
    // wiretype, the one with seventeen bytes fails on length first.
    check_reads<std::uint64_t>({
        {"03", std::uint64_t{0}},
        {"0305ff", std::uint64_t{1535}},
        {"03ffffffffffffffff", ~std::uint64_t{0}},
        {"03010000000000000000", Err{kOverflow}},
        {"03" + zeros(15) + "05", std::uint64_t{5}},
        {"03" + zeros(17), Err{kOverflow}},
        {"060102", Err{"unexpected wiretype Word instead of PosInt"}},
        {"06" + zeros(17), Err{kOverflow}},
        {"00", Err{"unexpected wiretype Null instead of PosInt"}},
    });
    // A full sixteen-byte payload fits this type whatever its bits, so exceeding the length limit
    // is the way to overflow it.
    check_reads<u128>({
        {"03" + std::string(32, 'f'), ~u128{0}},
        {"03" + zeros(17), Err{kOverflow}},
    });
}

// The largest magnitude depends on the sign. For 8 bits, 80 is valid after 04 as -128 but
// overflows after 03, and 81 overflows after 04 too. A bare 04 reads as zero. Unlike the unsigned
// 8-bit reader, this one takes a leading zero, as in 040080. The wiretype error names PosInt
// although NegInt is accepted as well.
TEST(Integers, SignedReadersAcceptTheMinimumTheyWrite) {
    check_reads<std::int8_t>({
        {"03", std::int8_t{0}},
        {"04", std::int8_t{0}},
        {"037f", std::int8_t{127}},
        {"047f", std::int8_t{-127}},
        {"0480", std::int8_t{-128}},
        {"0380", Err{kOverflow}},
        {"0481", Err{kOverflow}},
        {"040080", std::int8_t{-128}},
        {"0200", Err{"unexpected wiretype True instead of PosInt"}},
    });
    check_reads<std::int16_t>({
        {"048000", std::int16_t{-32768}},
        {"038000", Err{kOverflow}},
    });
    check_reads<std::int32_t>({
        {"0480000000", std::numeric_limits<std::int32_t>::min()},
        {"0480000001", Err{kOverflow}},
    });
    check_reads<std::int64_t>({
        {"048000000000000000", std::numeric_limits<std::int64_t>::min()},
        {"038000000000000000", Err{kOverflow}},
        {"048000000000000001", Err{kOverflow}},
        {"04012c", std::int64_t{-300}},
        {"037fffffffffffffff", std::numeric_limits<std::int64_t>::max()},
    });
    // The bit pattern with just the top bit set is the 128-bit minimum. The last case below has
    // magnitude 2^127 + 1, one past what a negative value can hold.
    const i128 min128 = static_cast<i128>(static_cast<u128>(1) << 127);
    check_reads<i128>({
        {"0480" + zeros(15), min128},
        {"0380" + zeros(15), Err{kOverflow}},
        {"0480" + zeros(14) + "01", Err{kOverflow}},
    });
}

// Writes and reads back the values at the ends of T's range. The third starting value is the
// highest single bit that is still positive in a signed type, which is 64 for 8 bits.
template <class T> void round_trip_extremes() {
    std::vector<T> values{T{0}, T{1}, static_cast<T>(T{1} << (8 * sizeof(T) - 2))};
    // All bits set is -1 in a signed type and the maximum in an unsigned one, so the sign of this
    // value tells the two apart. The cast is needed because ~ widens narrow types to int.
    const T all = static_cast<T>(~T{0});
    if (all < 0) {
        // Signed: minimum, maximum, -1.
        const T min = static_cast<T>(static_cast<T>(1) << (8 * sizeof(T) - 1));
        // Inverting the minimum gives the maximum: for 8 bits, ~(-128) is 127.
        values.insert(values.end(), {min, static_cast<T>(min + 1), static_cast<T>(~min), all});
    } else {
        values.insert(values.end(), {all, static_cast<T>(all - 1)});
    }
    for (T v : values) {
        auto back = dezornize<T>(zornize(v));
        ASSERT_TRUE(back) << back.error();
        EXPECT_TRUE(*back == v) << hex(zornize(v));
    }
}

// The standard 64-bit names and the long long types are both listed because on some platforms they
// are distinct types of the same size, and a codec found for one need not be found for the other.
// A fatal failure inside one call leaves the other widths running.
TEST(Integers, RoundTripEveryWidth) {
    round_trip_extremes<std::uint8_t>();
    round_trip_extremes<std::uint16_t>();
    round_trip_extremes<std::uint32_t>();
    round_trip_extremes<std::uint64_t>();
    round_trip_extremes<unsigned long long>();
    round_trip_extremes<u128>();
    round_trip_extremes<std::int8_t>();
    round_trip_extremes<std::int16_t>();
    round_trip_extremes<std::int32_t>();
    round_trip_extremes<std::int64_t>();
    round_trip_extremes<long long>();
    round_trip_extremes<i128>();
}

// A fast path that is not taken says nothing against the input: 03 and 030100 are valid 16-bit
// integers, 0 and 256, that are left to the general reader.
TEST(FastPaths, ApplyOnlyToTheirShapes) {
    struct Case {
        const char* bytes;
        bool taken;
    };
    // The tag carries T into the lambda as an empty object, since a local lambda taking auto is
    // called without naming the type.
    auto check = [](auto tag, std::initializer_list<Case> cases) {
        using T = typename decltype(tag)::type;
        for (const auto& c : cases) {
            const Bytes bytes = hex(c.bytes);
            const auto fast = try_from_raw<T>(bytes);
            EXPECT_EQ(fast.has_value(), c.taken) << c.bytes;
            if (fast) {
                // Where the fast path applies, the reader gives the same value.
                EXPECT_TRUE(*fast == *decode_full<T>(c.bytes)) << c.bytes;
            }
        }
    };
    // The integer fast path ends one byte short of the full width: 16 bits takes one payload byte
    // but not two, 32 bits three but not four, 64 bits seven but not eight. An empty payload, the
    // encoding of zero, is also declined.
    check(std::type_identity<std::uint16_t>{}, {{"03ff", true}, {"030100", false}, {"03", false}});
    check(std::type_identity<std::uint32_t>{},
          {{"0301", true}, {"03010203", true}, {"0301020304", false}, {"0401", false}});
    check(std::type_identity<std::uint64_t>{},
          {{"030100", true}, {"0301020304050607", true}, {"030102030405060708", false}});
    check(std::type_identity<u128>{}, {{"03ffffffffffffffffffffffffffffff", true},
                                       {"03ffffffffffffffffffffffffffffffff", false}});
    // Text must pass the UTF-8 check here as well, so 06ff is declined for a string yet taken for
    // Bytes below. Both decline an empty Word and a Raw.
    check(std::type_identity<std::string>{},
          {{"066869", true}, {"06", false}, {"06ff", false}, {"056869", false}});
    check(std::type_identity<Bytes>{}, {{"06ff", true}, {"06", false}, {"050102", false}});
    // Integers of other kinds have no fast path.
    check(std::type_identity<std::int64_t>{}, {{"0305", false}});
    check(std::type_identity<std::uint8_t>{}, {{"0305", false}});
    check(std::type_identity<bool>{}, {{"02", false}});
}

// The wiretype alone carries the value, so the extra byte in 0205 does not matter. A wrong
// wiretype is reported against True, although False is accepted too.
TEST(Bool, WritesAndReads) {
    EXPECT_EQ(encode_hex(true), "02");
    EXPECT_EQ(encode_hex(false), "01");
    check_reads<bool>({
        {"02", true},
        {"01", false},
        {"0205", true},
        {"03", Err{"unexpected wiretype PosInt instead of True"}},
        {"00", Err{"unexpected wiretype Null instead of True"}},
    });
}

// Floats keep their full width, with no trimming of zeros: 0.0 takes eight bytes after the 07,
// where an integer zero takes none. A payload of another size is refused instead of converted, so
// a float's four bytes cannot be read as a double.
TEST(Floats, WritesAllBytesAndReadsExactSizes) {
    EXPECT_EQ(encode_hex(0.0), "07" + zeros(8));
    EXPECT_EQ(encode_hex(1.0), "073ff0000000000000");
    EXPECT_EQ(encode_hex(1.0f), "073f800000");
    for (double v : {0.0, -0.0, 1.0, -2.5, 1e300, std::numeric_limits<double>::denorm_min()}) {
        auto back = dezornize<double>(zornize(v));
        ASSERT_TRUE(back);
        // 0.0 and -0.0 compare equal, so the sign bit needs its own check.
        EXPECT_EQ(std::signbit(*back), std::signbit(v));
        EXPECT_EQ(*back, v);
    }
    EXPECT_EQ(*dezornize<float>(zornize(3.25f)), 3.25f);
    // NaN is unequal even to itself, which rules out the value comparison used in check_reads.
    EXPECT_TRUE(std::isnan(*decode<double>("077ff8000000000000")));
    check_reads<double>({
        {"07" + zeros(4), Err{"array size mismatch"}},
        {"07" + zeros(9), Err{"array size mismatch"}},
        {"03", Err{"unexpected wiretype PosInt instead of Float"}},
    });
    check_reads<float>({{"07" + zeros(8), Err{"array size mismatch"}}});
}

// The refused bytes include f4908080, which would be U+110000, one past the last Unicode code
// point. A Raw is refused even if its bytes are valid text, as in 0568.
TEST(Text, ReadsOnlyValidUtf8Words) {
    check_reads<std::string>({
        {"066869", std::string("hi")},
        {"06", std::string()},
        {"06f09f9880", std::string("\xf0\x9f\x98\x80")},
        {"06e282ac", std::string("\xe2\x82\xac")},
        {"06ff", Err{"error parsing Zorn buffer into string"}},
        {"06c080", Err{"error parsing Zorn buffer into string"}},   // overlong
        {"06eda080", Err{"error parsing Zorn buffer into string"}}, // surrogate
        {"06f4908080", Err{"error parsing Zorn buffer into string"}},
        {"06e282", Err{"error parsing Zorn buffer into string"}}, // cut short
        {"0568", Err{"unexpected wiretype Raw instead of Word"}},
        {"00", Err{"unexpected wiretype Null instead of Word"}},
    });
    EXPECT_EQ(encode_hex(std::string("hi")), "066869");
    EXPECT_EQ(encode_hex(std::string()), "06");
    // Long ASCII runs go through the word-at-a-time scan; a bad byte deep inside is found.
    std::string text(100, 'a');
    EXPECT_TRUE(dezornize<std::string>(zornize(text)));
    // 0x80 is a continuation byte, and with an ASCII letter before it there is no character for it
    // to continue.
    text[77] = '\x80';
    EXPECT_EQ(error_of(dezornize<std::string>(zornize(text))),
              "error parsing Zorn buffer into string");
}

// In a Pack, each header byte holds a wiretype in its low digit and, for an element, its start in
// the body in its high digit. In 0e 2f 03 13 01 02, the Load 2f announces two header bytes; 03 and
// 13 are PosInts starting at 0 and 1, giving 1 and 2. In 0e2f0303 both elements are empty and read
// as zero. Elements follow the 8-bit unsigned rules, so a two-byte one overflows.
TEST(ByteStrings, ReadFromWordRawNullAndPacks) {
    check_reads<Bytes>({
        {"00", Bytes{}},
        {"050102", Bytes{1, 2}},
        {"060102", Bytes{1, 2}},
        {"06", Bytes{}},
        {"0e2f03130102", Bytes{1, 2}},
        {"0e2f0303", Bytes{0, 0}},
        {"0e0f", Bytes{}},
        {"0e1f030102", Err{kOverflow}},
        {"0e1f0601", Err{"unexpected wiretype Word instead of PosInt"}},
        {"0e02", Err{"unexpected wiretype True instead of Load"}},
        {"0305", Err{"unexpected wiretype PosInt instead of Pack"}},
    });
    // Several forms can be read, but Bytes are written as a Word.
    EXPECT_EQ(encode_hex(Bytes{1, 2}), "060102");
}

TEST(ByteStrings, ViewReadsAsTheCopyingReader) {
    // Each form, empty ones, and truncated or invalid input: the view gives the bytes the
    // copying reader gives, or its error, and leaves the reader at the same place. Only a
    // Word or Raw is viewed in the input itself.
    struct Case {
        const char* bytes;
        bool in_input;
    } cases[] = {
        {"00", false},         {"050102", true},        {"060102", true},    {"06", true},
        {"05", true},          {"0e2f03130102", false}, {"0e2f0303", false}, {"0e0f", false},
        {"0e1f030102", false}, {"0e1f0601", false},     {"0e02", false},     {"0305", false},
        {"0e", false},         {"0e2f0313", false},     {"07", false},       {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The tail puts more bytes after each case, and it turns the empty case into 0301, a
        // PosInt that both readers must refuse.
        const Bytes input = hex(std::string(c.bytes) + " 0301");
        // Two separate readers over the same input, so that progress made by one cannot hide a
        // difference in the other.
        auto copying = ZornBuffer::try_from(input);
        auto viewing = ZornBuffer::try_from(input);
        ASSERT_EQ(bool(copying), bool(viewing));
        if (!copying) {
            continue;
        }
        const Result<Bytes> copy = Codec<Bytes>::from_zorn(*copying);
        // Old contents in the spill buffer would show up in the comparison if the view kept them.
        // The buffer has to outlive the view, which may point into it.
        Bytes spill{9, 9, 9};
        const Result<ByteView> view = Codec<Bytes>::view_from_zorn(*viewing, spill);
        ASSERT_EQ(bool(copy), bool(view));
        if (!copy) {
            EXPECT_EQ(view.error(), copy.error());
            continue;
        }
        EXPECT_EQ(hex(*view), hex(*copy));
        // True when the view's whole range lies within the input. A Pack cannot promise that:
        // 0e2f0303 stands for two zero bytes that have no body bytes of their own.
        const bool in_input = view->data() >= input.data() &&
                              view->data() + view->size() <= input.data() + input.size();
        EXPECT_EQ(in_input, c.in_input);
        // What follows reads the same after either.
        EXPECT_EQ(error_of(from_zorn<std::uint8_t>(*viewing)),
                  error_of(from_zorn<std::uint8_t>(*copying)));
    }
}

TEST(Arrays, ThirtyTwoBytes) {
    Array32 a{};
    // Different values in each position expose a shifted or reordered copy, and the zero in front
    // shows that arrays keep leading zeros, unlike integers.
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(i);
    }
    const std::string body = hex(a);
    EXPECT_EQ(encode_hex(a), "06" + body);
    // One wiretype byte and the 32 bytes themselves.
    EXPECT_EQ(zornize(a).size(), 33u);
    EXPECT_TRUE(try_from_raw<Array32>(zornize(a)));
    // The length must match exactly: dropping the first byte leaves 31 and appending 00 makes 33,
    // and both fail. A Raw is refused here, though the Bytes reader takes it.
    check_reads<Array32>({
        {"06" + body, a},
        {"06" + body.substr(2), Err{"array size mismatch"}},
        {"06" + body + "00", Err{"array size mismatch"}},
        {"05" + body, Err{"unexpected wiretype Raw instead of Word"}},
        {"03", Err{"unexpected wiretype PosInt instead of Word"}},
    });
}

TEST(U256Values, FormsOrderAndCodec) {
    // Words are given with the most significant first, so this is 2^255.
    const U256 top = U256::from_words(1ull << 63, 0, 0, 0);
    EXPECT_EQ(encode_hex(U256{}), "03");
    EXPECT_EQ(encode_hex(top), "0380" + zeros(31));
    // The value is 2^64 + 2: leading zero bytes go, but the zeros between the 01 and the 02 are
    // part of the number. By contrast, to_be_bytes below pads to all 32 bytes.
    EXPECT_EQ(encode_hex(U256::from_words(0, 0, 1, 2)), "03010000000000000002");
    EXPECT_EQ(hex(U256(0x0102).to_be_bytes()), zeros(30) + "0102");

    // Numeric order: the most significant word decides.
    EXPECT_LT(U256::from_words(0, 0, 0, ~0ull), U256::from_words(0, 0, 1, 0));
    EXPECT_LT(U256::from_words(0, 5, 0, 0), U256::from_words(1, 0, 0, 0));
    EXPECT_EQ(U256(7), U256::from_words(0, 0, 0, 7));

    EXPECT_EQ(top.to_string(),
              "57896044618658097711785492504343953926634992332820282019728792003956564819968");
    // Adding one in the Boost type must change the lowest word alone, which shows that both
    // conversions keep the word order.
    EXPECT_EQ(from_boost(to_boost(top) + 1), U256::from_words(1ull << 63, 0, 0, 1));
    // A slice of 33 bytes is longer than 256 bits and yields no value.
    EXPECT_FALSE(U256::from_be_slice(Bytes(33, 1)));

    const U256 max = U256::from_words(~0ull, ~0ull, ~0ull, ~0ull);
    // The payload limit here is 32 bytes. A leading zero within it is accepted, and 33 zero bytes
    // overflow before the wiretype is looked at, as the Word case shows.
    check_reads<U256>({
        {"03", U256{}},
        {"0380" + zeros(31), top},
        {"03" + std::string(64, 'f'), max},
        {"0300" + std::string(62, 'f'), U256::from_words(~0ull >> 8, ~0ull, ~0ull, ~0ull)},
        {"03" + zeros(33), Err{kOverflow}},
        {"06" + zeros(33), Err{kOverflow}},
        {"0601", Err{"unexpected wiretype Word instead of PosInt"}},
    });
    for (const U256& v : {U256{}, U256{1}, top, max}) {
        EXPECT_EQ(*round_trip(v), v);
    }
}

// A Wire holds the encoding itself, so reading and writing it back must not normalise or
// reinterpret anything.
TEST(WireValues, KeepEncodingsByteForByte) {
    struct Case {
        const char* bytes;
        const char* held;
    } cases[] = {
        {"0305", "0305"},
        {"0e0f", "0e0f"},
        {"00", "00"},
        {"02", "02"},
        {"0d2f06156103 05", "0d2f0615610305"},
        {"0e1f0e1f0307", "0e1f0e1f0307"},
    };
    for (const auto& c : cases) {
        auto w = decode<Wire>(c.bytes);
        ASSERT_TRUE(w) << c.bytes;
        EXPECT_EQ(hex(w->bytes), c.held);
        EXPECT_EQ(hex(zornize(*w)), c.held);
    }

    // Inside a list: [5, "hi", [[7]]] read as kept encodings and written back unchanged.
    const std::string list = "0e3f03163e0568691f0e1f0307";
    auto wires = decode<std::vector<Wire>>(list);
    ASSERT_TRUE(wires) << wires.error();
    ASSERT_EQ(wires->size(), 3u);
    EXPECT_EQ(hex((*wires)[0].bytes), "0305");
    EXPECT_EQ(hex((*wires)[1].bytes), "066869");
    EXPECT_EQ(hex((*wires)[2].bytes), "0e1f0e1f0307");
    // Writing the list splits the kept encodings into header and body again, with the same offsets
    // as before.
    EXPECT_EQ(hex(zornize(*wires)), list);

    // Keeping the bytes does not skip the check of a Pack's header: it must begin with a Load.
    EXPECT_EQ(error_of(decode<Wire>("0e02")), "unexpected wiretype True instead of Load");
    // An empty Wire holds no value.
    EXPECT_EQ(encode_hex(Wire{}), "00");
}

} // namespace
} // namespace zorn::test
