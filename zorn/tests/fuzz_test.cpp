// Random and damaged inputs: every decode ends in a value or a ZornError, never in a read
// outside the input (run under the sanitizers), and what decodes re-encodes consistently.

#include <random>
#include <typeinfo>
#include <unordered_map>

#include "zorn/tests/test_util.h"

namespace zorn::test {
namespace {

struct LabelledEntry {
    std::uint64_t id = 0;
    std::optional<std::string> label;
    void write(ZornWriteBuffer& buf) const { zorn::write_record(buf, id, label); }
    static Result<LabelledEntry> from_zorn(ZornBuffer& buf) {
        return zorn::read_record<std::uint64_t, std::optional<std::string>>(buf).map([](auto&& t) {
            return LabelledEntry{std::get<0>(t), std::move(std::get<1>(t))};
        });
    }
    bool operator==(const LabelledEntry&) const = default;
};

using TextMap = std::unordered_map<std::string, std::string>;
using Nested = std::vector<std::vector<std::pair<Bytes, Bytes>>>;

/// Decodes the input as many types; where one succeeds, its encoding must decode to the
/// same value again.
void decode_all(ByteView input) {
    auto stable = [&](auto tag) {
        using T = typename decltype(tag)::type;
        auto value = dezornize<T>(input);
        if (!value) {
            return;
        }
        auto again = dezornize<T>(zornize(*value));
        ASSERT_TRUE(again) << hex(input) << " as " << typeid(T).name() << ": " << again.error();
        EXPECT_TRUE(*again == *value) << hex(input) << " as " << typeid(T).name();
    };
    stable(std::type_identity<bool>{});
    stable(std::type_identity<std::uint8_t>{});
    stable(std::type_identity<std::uint64_t>{});
    stable(std::type_identity<std::int64_t>{});
    stable(std::type_identity<U256>{});
    stable(std::type_identity<std::string>{});
    stable(std::type_identity<Bytes>{});
    stable(std::type_identity<Array32>{});
    stable(std::type_identity<Document>{});
    stable(std::type_identity<std::vector<std::string>>{});
    stable(std::type_identity<std::vector<std::optional<std::uint64_t>>>{});
    stable(std::type_identity<Nested>{});
    stable(std::type_identity<std::vector<LabelledEntry>>{});
    stable(std::type_identity<TextMap>{});
    stable(std::type_identity<std::map<std::int64_t, Document>>{});
    stable(std::type_identity<std::optional<std::vector<std::string>>>{});

    // Kept encodings copy nested compounds unread, so damaged ones need not read back alike;
    // they only have to end in a value or an error.
    (void)dezornize<Wire>(input);
    (void)dezornize<std::vector<Wire>>(input);

    // The fast paths agree with the reader wherever they apply.
    auto agree = [&](auto tag) {
        using T = typename decltype(tag)::type;
        const auto fast = try_from_raw<T>(input);
        if (!fast) {
            return;
        }
        auto buf = ZornBuffer::try_from(input);
        ASSERT_TRUE(buf);
        auto full = from_zorn<T>(*buf);
        ASSERT_TRUE(full) << hex(input);
        EXPECT_TRUE(*full == *fast) << hex(input);
    };
    agree(std::type_identity<std::uint16_t>{});
    agree(std::type_identity<std::uint32_t>{});
    agree(std::type_identity<std::uint64_t>{});
    agree(std::type_identity<u128>{});
    agree(std::type_identity<std::string>{});
    agree(std::type_identity<Bytes>{});
    agree(std::type_identity<Array32>{});
}

/// Bytes that are likely tags and headers, so random inputs get past the first check.
std::uint8_t biased_byte(std::mt19937& rng) {
    static constexpr std::uint8_t common[] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06,
                                              0x07, 0x0d, 0x0e, 0x0f, 0x1f, 0x2f, 0x3f,
                                              0x13, 0x16, 0x26, 0x80, 0xff, 0x61};
    if (rng() % 3 == 0) {
        return static_cast<std::uint8_t>(rng());
    }
    return common[rng() % std::size(common)];
}

TEST(Fuzz, RandomInputs) {
    std::mt19937 rng(20240611);
    for (int i = 0; i < 6000; ++i) {
        Bytes input(rng() % 24);
        for (auto& b : input) {
            b = biased_byte(rng);
        }
        decode_all(input);
        if (HasFailure()) {
            return;
        }
    }
}

TEST(Fuzz, TruncatedAndMutatedEncodings) {
    Document doc;
    doc.set("id", std::uint64_t{77});
    doc.set("names", std::vector<std::string>{"alpha", "", "\xc3\xa9t\xc3\xa9"});
    doc.set("min", std::numeric_limits<std::int64_t>::min());
    std::vector<Bytes> seeds{
        zornize(doc),
        zornize(std::vector<LabelledEntry>{{1, "one"}, {2, std::nullopt}, {0, ""}}),
        zornize(TextMap{{"k", "v"}, {"", ""}, {"long key", std::string(40, 'x')}}),
        zornize(Nested{{{{1}, {2}}}, {}, {{{}, {3, 4}}, {{5}, {}}}}),
        zornize(std::map<std::int64_t, Document>{{-1, doc}, {3, Document{}}}),
    };
    std::mt19937 rng(7);
    for (const Bytes& seed : seeds) {
        for (std::size_t n = 0; n <= seed.size(); ++n) {
            decode_all(ByteView(seed).first(n));
        }
        for (int i = 0; i < 400; ++i) {
            Bytes mutated = seed;
            const int edits = 1 + static_cast<int>(rng() % 3);
            for (int e = 0; e < edits; ++e) {
                mutated[rng() % mutated.size()] = biased_byte(rng);
            }
            decode_all(mutated);
        }
        if (HasFailure()) {
            return;
        }
    }
}

} // namespace
} // namespace zorn::test
