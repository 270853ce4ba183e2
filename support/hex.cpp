#include "support/hex.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VELK_HEX_AVX2 1
#endif

#include "support/unicode.h"

namespace velk::support {

namespace {
constexpr char kDigits[] = "0123456789abcdef";

// Each byte's two digits, side by side.
constexpr auto kPairs = [] {
    std::array<char, 512> t{};
    for (std::size_t b = 0; b < 256; ++b) {
        t[2 * b] = kDigits[b >> 4];
        t[2 * b + 1] = kDigits[b & 15];
    }
    return t;
}();

// The value of each character as a digit, -1 for one that is no digit; made at compile time,
// so a process start neither builds nor faults in a table.
constexpr auto kNibbles = [] {
    std::array<std::int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        int v = -1;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(v);
    }
    return t;
}();

#if defined(__SSE2__)
// Sixteen values below 16 as their digits.
__m128i digits_of(__m128i n) {
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
}

// Writes the digits of sixteen bytes a time; the bytes that remain are left.
std::size_t encode_blocks(const std::uint8_t* in, std::size_t n, char* out) {
    const __m128i low = _mm_set1_epi8(0x0f);
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), low);
        const __m128i lo = _mm_and_si128(v, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i),
                         digits_of(_mm_unpacklo_epi8(hi, lo)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16),
                         digits_of(_mm_unpackhi_epi8(hi, lo)));
    }
    return i;
}

// Sixteen characters as their values, each digit's in its own byte; `ok` keeps the lanes that
// are digits.
__m128i values_of(__m128i c, __m128i& ok) {
    const __m128i d = _mm_sub_epi8(c, _mm_set1_epi8('0'));
    const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d);
    const __m128i l = _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i is_letter = _mm_cmpeq_epi8(_mm_min_epu8(l, _mm_set1_epi8(5)), l);
    ok = _mm_and_si128(ok, _mm_or_si128(is_digit, is_letter));
    return _mm_or_si128(_mm_and_si128(d, is_digit),
                        _mm_and_si128(_mm_add_epi8(l, _mm_set1_epi8(10)), is_letter));
}

// Sixteen digit values as eight bytes, each in the low half of its 16-bit lane.
__m128i pairs_of(__m128i v) {
    const __m128i hi = _mm_and_si128(v, _mm_set1_epi16(0x00ff));
    return _mm_or_si128(_mm_slli_epi16(hi, 4), _mm_srli_epi16(v, 8));
}

// Decodes sixteen bytes a time; false when a character is no digit. `done` is what was read.
bool decode_blocks(const char* digits, std::span<std::uint8_t> out, std::size_t& done) {
    __m128i ok = _mm_set1_epi8(-1);
    std::size_t i = 0;
    for (; i + 16 <= out.size(); i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 2 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits + 2 * i + 16));
        const __m128i bytes =
            _mm_packus_epi16(pairs_of(values_of(a, ok)), pairs_of(values_of(b, ok)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i), bytes);
    }
    done = i;
    return _mm_movemask_epi8(ok) == 0xffff;
}
#endif

#if defined(VELK_HEX_AVX2)
// Whether the processor runs the 32-byte blocks below; asked once.
bool wide_blocks() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// Writes the digits of thirty-two bytes a time; the bytes that remain are left.
[[gnu::target("avx2")]] std::size_t encode_wide(const std::uint8_t* in, std::size_t n, char* out) {
    const __m256i low = _mm256_set1_epi8(0x0f);
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a',
                                            'b', 'c', 'd', 'e', 'f', '0', '1', '2', '3', '4', '5',
                                            '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f');
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        const __m256i hi =
            _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        const __m256i lo = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, low));
        // Interleaved within each half: bytes 0-7 and 16-23, then 8-15 and 24-31.
        const __m256i a = _mm256_unpacklo_epi8(hi, lo);
        const __m256i b = _mm256_unpackhi_epi8(hi, lo);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i),
                            _mm256_permute2x128_si256(a, b, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32),
                            _mm256_permute2x128_si256(a, b, 0x31));
    }
    return i;
}

// Thirty-two characters as their values, as `values_of` gives them.
[[gnu::target("avx2")]] inline __m256i wide_values_of(__m256i c, __m256i& ok) {
    const __m256i d = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
    const __m256i is_digit = _mm256_cmpeq_epi8(_mm256_min_epu8(d, _mm256_set1_epi8(9)), d);
    const __m256i l =
        _mm256_sub_epi8(_mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
    const __m256i is_letter = _mm256_cmpeq_epi8(_mm256_min_epu8(l, _mm256_set1_epi8(5)), l);
    ok = _mm256_and_si256(ok, _mm256_or_si256(is_digit, is_letter));
    return _mm256_or_si256(_mm256_and_si256(d, is_digit),
                           _mm256_and_si256(_mm256_add_epi8(l, _mm256_set1_epi8(10)), is_letter));
}

// Decodes thirty-two bytes a time; false when a character is no digit. `done` is what was
// read.
[[gnu::target("avx2")]] bool decode_wide(const char* digits, std::span<std::uint8_t> out,
                                         std::size_t& done) {
    __m256i ok = _mm256_set1_epi8(-1);
    // Each pair of values as one 16-bit number: the first times 16 plus the second.
    const __m256i weights = _mm256_set1_epi16(0x0110);
    std::size_t i = 0;
    for (; i + 32 <= out.size(); i += 32) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits + 2 * i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits + 2 * i + 32));
        const __m256i pa = _mm256_maddubs_epi16(wide_values_of(a, ok), weights);
        const __m256i pb = _mm256_maddubs_epi16(wide_values_of(b, ok), weights);
        // The pack works within each half; the permute puts the quarters in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(pa, pb), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data() + i), bytes);
    }
    done = i;
    return _mm256_movemask_epi8(ok) == -1;
}
#else
bool wide_blocks() {
    return false;
}
std::size_t encode_wide(const std::uint8_t*, std::size_t, char*) {
    return 0;
}
bool decode_wide(const char*, std::span<std::uint8_t>, std::size_t& done) {
    done = 0;
    return true;
}
#endif

#if !defined(__SSE2__)
std::size_t encode_blocks(const std::uint8_t*, std::size_t, char*) {
    return 0;
}
bool decode_blocks(const char*, std::span<std::uint8_t>, std::size_t& done) {
    done = 0;
    return true;
}
#endif

// Decodes `out.size()` pairs of digits into `out`; false when a character is no digit.
bool decode_pairs(const char* digits, std::span<std::uint8_t> out) {
    std::size_t i = 0;
    if (wide_blocks() && !decode_wide(digits, out, i)) {
        return false;
    }
    std::size_t j = 0;
    if (!decode_blocks(digits + 2 * i, out.subspan(i), j)) {
        return false;
    }
    i += j;
    const auto* in = reinterpret_cast<const unsigned char*>(digits);
    int bad = 0;
    for (; i < out.size(); ++i) {
        const int hi = kNibbles[in[2 * i]];
        const int lo = kNibbles[in[2 * i + 1]];
        bad |= hi | lo;
        out[i] =
            static_cast<std::uint8_t>(static_cast<unsigned>(hi) << 4 | static_cast<unsigned>(lo));
    }
    return bad >= 0;
}

// The first character of the digits that is no digit.
HexError invalid_at(std::string_view digits, std::size_t offset) {
    std::size_t i = 0;
    while (i < digits.size() && hex_digit_value(static_cast<unsigned char>(digits[i])) >= 0)
        ++i;
    return HexError{HexError::Kind::InvalidCharacter, offset + i, digits[i]};
}

tl::expected<void, HexError> decode_digits_into(std::string_view digits, std::size_t offset,
                                                std::uint8_t* out) {
    if (digits.size() % 2 != 0)
        return tl::make_unexpected(HexError{HexError::Kind::OddLength});
    if (!decode_pairs(digits.data(), {out, digits.size() / 2}))
        return tl::make_unexpected(invalid_at(digits, offset));
    return {};
}

tl::expected<std::vector<std::uint8_t>, HexError> decode_digits(std::string_view digits,
                                                                std::size_t offset) {
    std::vector<std::uint8_t> out(digits.size() / 2);
    if (auto r = decode_digits_into(digits, offset, out.data()); !r)
        return tl::make_unexpected(r.error());
    return out;
}

std::string_view strip_prefix(std::string_view text, std::size_t& offset) {
    offset = 0;
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        offset = 2;
        text.remove_prefix(2);
    }
    return text;
}
} // namespace

int hex_digit_value(unsigned char c) {
    return kNibbles[c];
}

std::string invalid_character_text(unsigned char byte, std::size_t position) {
    return "Invalid character " + debug_char_literal(byte) + " at position " +
           std::to_string(position);
}

std::string HexError::to_string() const {
    if (kind == Kind::OddLength)
        return "Odd number of digits";
    return invalid_character_text(static_cast<unsigned char>(character), position);
}

char* hex_into(std::span<const std::uint8_t> bytes, char* out) {
    std::size_t i = wide_blocks() ? encode_wide(bytes.data(), bytes.size(), out) : 0;
    i += encode_blocks(bytes.data() + i, bytes.size() - i, out + 2 * i);
    for (; i < bytes.size(); ++i)
        std::memcpy(out + 2 * i, &kPairs[2 * std::size_t{bytes[i]}], 2);
    return out + 2 * bytes.size();
}

void append_hex(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t at = out.size();
    out.resize(at + bytes.size() * 2);
    hex_into(bytes, out.data() + at);
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_hex(out, bytes);
    return out;
}

tl::expected<std::vector<std::uint8_t>, HexError> from_hex(std::string_view text) {
    std::size_t offset;
    text = strip_prefix(text, offset);
    return decode_digits(text, offset);
}

tl::expected<std::vector<std::uint8_t>, HexError> from_hex_digits(std::string_view digits) {
    return decode_digits(digits, 0);
}

tl::expected<void, HexError> hex_digits_into(std::string_view digits, std::uint8_t* out) {
    return decode_digits_into(digits, 0, out);
}

bool from_hex_exact(std::string_view text, std::span<std::uint8_t> out) {
    std::size_t offset;
    text = strip_prefix(text, offset);
    return text.size() == out.size() * 2 && decode_pairs(text.data(), out);
}

} // namespace velk::support
