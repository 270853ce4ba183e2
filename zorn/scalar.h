#pragma once

// Encodings of the scalar values: integers of every width, booleans, floats, texts, byte
// strings, fixed byte arrays and 256-bit integers.

#include <array>
#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include "zorn/traits.h"
#include "zorn/u256.h"

namespace zorn {

/// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values
/// beyond U+10FFFF).
bool is_valid_utf8(ByteView bytes);

namespace detail {

/// `is_valid_utf8`, deciding short ASCII texts in place: a few loads that may overlap.
[[gnu::always_inline]] inline bool valid_utf8(ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    if (n <= 16) {
        std::uint64_t bits = 0;
        if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + n - 8, 8);
            bits = a | b;
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, p, 4);
            std::memcpy(&b, p + n - 4, 4);
            bits = a | b;
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                bits |= p[i];
            }
        }
        if ((bits & 0x8080808080808080ull) == 0) {
            return true;
        }
    }
    return is_valid_utf8(bytes);
}

} // namespace detail

inline std::string_view as_text(ByteView bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class T>
concept ZornInteger = std::same_as<T, unsigned char> || std::same_as<T, unsigned short> ||
    std::same_as<T, unsigned int> || std::same_as<T, unsigned long> ||
    std::same_as<T, unsigned long long> || std::same_as<T, u128> || std::same_as<T, signed char> ||
    std::same_as<T, short> || std::same_as<T, int> || std::same_as<T, long> ||
    std::same_as<T, long long> || std::same_as<T, i128>;

namespace detail {

/// Bytes of the big-endian magnitude of m without leading zero bytes: 0 for 0.
inline unsigned magnitude_size(std::uint64_t m) {
    return (71u - static_cast<unsigned>(__builtin_clzll(m | 1))) / 8 - (m == 0);
}

inline unsigned magnitude_bytes(std::uint64_t m) {
    return magnitude_size(m);
}
inline unsigned magnitude_bytes(u128 m) {
    const auto high = static_cast<std::uint64_t>(m >> 64);
    return high == 0 ? magnitude_size(static_cast<std::uint64_t>(m)) : 8 + magnitude_size(high);
}

/// A tag and the big-endian magnitude without leading zero bytes; zero has no data.
inline void write_magnitude(ZornWriteBuffer& buf, WireType wire, std::uint64_t m) {
    buf.write_tag(wire);
    if (m != 0) {
        buf.write_body_be(m, magnitude_size(m));
    }
}

inline void write_magnitude(ZornWriteBuffer& buf, WireType wire, u128 m) {
    const auto high = static_cast<std::uint64_t>(m >> 64);
    if (high == 0) {
        write_magnitude(buf, wire, static_cast<std::uint64_t>(m));
        return;
    }
    buf.write_tag(wire);
    buf.write_body_be(high, magnitude_size(high));
    buf.write_body_be(static_cast<std::uint64_t>(m), 8);
}

/// The big-endian number in 4 bytes at p.
inline std::uint32_t load_be32(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return std::endian::native == std::endian::little ? __builtin_bswap32(v) : v;
}

/// The big-endian number of at most 8 bytes, without a loop: two loads that may overlap,
/// since an overlapping byte lands on the same bits from both.
[[gnu::always_inline]] inline std::uint64_t read_be64(const std::uint8_t* p, std::size_t n) {
    if (n >= 4) {
        return (static_cast<std::uint64_t>(load_be32(p)) << (8 * (n - 4))) | load_be32(p + n - 4);
    }
    if (n == 0) {
        return 0;
    }
    return (static_cast<std::uint64_t>(p[0]) << (8 * (n - 1))) |
           (static_cast<std::uint64_t>(p[n / 2]) << (8 * (n - 1 - n / 2))) | p[n - 1];
}

/// The big-endian number of at most 16 bytes.
[[gnu::always_inline]] inline u128 read_magnitude(ByteView data) {
    const std::size_t n = data.size();
    if (n <= 8) [[likely]] {
        return read_be64(data.data(), n);
    }
    return (static_cast<u128>(read_be64(data.data(), n - 8)) << 64) |
           read_be64(data.data() + n - 8, 8);
}

/// The fast path of the unsigned widths: the PosInt tag 03 and 1 to `max_data` data bytes.
template <class T> std::optional<T> uint_from_raw(ByteView encoding, std::size_t max_data) {
    if (encoding.size() < 2 || encoding.size() > max_data + 1 || encoding[0] != 0x03) {
        return std::nullopt;
    }
    return static_cast<T>(read_magnitude(encoding.subspan(1)));
}

inline Bytes word_encoding(ByteView bytes) {
    Bytes out;
    out.reserve(bytes.size() + 1);
    out.push_back(nibble(WireType::Word));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

[[gnu::always_inline]] inline void write_word(ZornWriteBuffer& buf, ByteView bytes) {
    buf.write_tag(WireType::Word);
    buf.write_body(bytes);
}

} // namespace detail

template <ZornInteger T> struct Codec<T> {
    using Unsigned = std::conditional_t<(sizeof(T) > 8), u128, std::uint64_t>;
    static constexpr bool is_signed = std::is_same_v<T, i128> || std::is_signed_v<T>;
    static constexpr bool is_byte = sizeof(T) == 1 && !is_signed;
    static constexpr unsigned bits = 8 * sizeof(T);
    static constexpr Unsigned all_ones =
        bits == 8 * sizeof(Unsigned) ? ~Unsigned{0} : (Unsigned{1} << bits) - 1;
    /// The largest magnitude of either sign but -2^(w-1).
    static constexpr Unsigned max_magnitude = is_signed ? all_ones >> 1 : all_ones;

    static void write(ZornWriteBuffer& buf, T value) {
        if constexpr (is_byte) {
            // The 8-bit writer always gives one data byte, zero included.
            buf.write_tag(WireType::PosInt);
            buf.write_body_byte(value);
        } else if constexpr (is_signed) {
            if (value < 0) {
                // The most negative value keeps its full magnitude 2^(w-1).
                detail::write_magnitude(buf, WireType::NegInt,
                                        static_cast<Unsigned>(0) - static_cast<Unsigned>(value));
            } else {
                detail::write_magnitude(buf, WireType::PosInt, static_cast<Unsigned>(value));
            }
        } else {
            detail::write_magnitude(buf, WireType::PosInt, static_cast<Unsigned>(value));
        }
    }

    /// The wire type and data length that `write` gives the value.
    static PlainValue plain(T value) {
        if constexpr (is_byte) {
            return {WireType::PosInt, 1};
        } else {
            const bool negative = is_signed && value < 0;
            const Unsigned m =
                negative ? static_cast<Unsigned>(0) - static_cast<Unsigned>(value) : value;
            return {negative ? WireType::NegInt : WireType::PosInt, detail::magnitude_bytes(m)};
        }
    }
    /// The data that `write` gives the value, at dest (`plain(value).size` bytes).
    static void put(std::uint8_t* dest, T value) {
        if constexpr (is_byte) {
            *dest = value;
        } else {
            const bool negative = is_signed && value < 0;
            Unsigned m = negative ? static_cast<Unsigned>(0) - static_cast<Unsigned>(value) : value;
            if constexpr (sizeof(Unsigned) == 8) {
                detail::write_be64(dest, m, detail::magnitude_size(m));
            } else {
                for (unsigned i = detail::magnitude_bytes(m); i != 0;) {
                    dest[--i] = static_cast<std::uint8_t>(m);
                    m >>= 8;
                }
            }
        }
    }

    /// `put` of the `n` bytes that `plain` gave, where 8 bytes of room follow dest: one
    /// store, whose bytes past the data are left for the writes after it.
    [[gnu::always_inline]] static void put_wide(std::uint8_t* dest, T value,
                                                std::size_t n) requires(sizeof(Unsigned) == 8 &&
                                                                        !is_byte) {
        const bool negative = is_signed && value < 0;
        const std::uint64_t m =
            negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value) : value;
        // Zero has no data bytes, so whatever its shift stores is left for the next write.
        detail::store_be64(dest, m << ((64 - 8 * n) & 63));
    }

    static Bytes zornize(T value) requires(sizeof(T) == 8 && !is_signed) {
        const int n = value == 0 ? 0 : (64 - __builtin_clzll(value) + 7) / 8;
        Bytes out(static_cast<std::size_t>(n) + 1);
        out[0] = nibble(WireType::PosInt);
        for (int i = 0; i < n; ++i) {
            out[static_cast<std::size_t>(i) + 1] =
                static_cast<std::uint8_t>(value >> (8 * (n - 1 - i)));
        }
        return out;
    }

    /// The value of a token that is no compound, given its wire type and data.
    [[gnu::always_inline]] static Result<T> from_data(WireType wire, ByteView data) {
        // The length bound comes before the wire type check.
        if (data.size() > (is_byte ? 1u : 16u)) [[unlikely]] {
            return fail(ZornError::integer_overflow());
        }
        const bool negative = is_signed && wire == WireType::NegInt;
        if (wire != WireType::PosInt && !negative) [[unlikely]] {
            return fail(ZornError::unexpected_wiretype(wire, WireType::PosInt));
        }
        const u128 m = detail::read_magnitude(data);
        if (negative) {
            // -2^(w-1) is as valid as what the writer gives for the minimum.
            if (m > static_cast<u128>(max_magnitude) + 1) {
                return fail(ZornError::integer_overflow());
            }
            return static_cast<T>(static_cast<i128>(static_cast<u128>(0) - m));
        }
        if (m > static_cast<u128>(max_magnitude)) [[unlikely]] {
            return fail(ZornError::integer_overflow());
        }
        return static_cast<T>(m);
    }

    /// `from_data` into `out`, without an error value; false where `from_data` fails.
    [[gnu::always_inline]] static bool assign_data(T& out, WireType wire, ByteView data) {
        const std::size_t n = data.size();
        const bool negative = is_signed && wire == WireType::NegInt;
        if (n > (is_byte ? 1u : 8u) || (wire != WireType::PosInt && !negative)) [[unlikely]] {
            auto value = from_data(wire, data);
            if (value) {
                out = *value;
            }
            return value.has_value();
        }
        const std::uint64_t m = detail::read_be64(data.data(), n);
        if constexpr (is_signed) {
            // -2^(w-1) is as valid as what the writer gives for the minimum.
            if constexpr (sizeof(T) <= 8) {
                if (m > static_cast<std::uint64_t>(max_magnitude) + negative) [[unlikely]] {
                    return false;
                }
            }
            out = negative ? static_cast<T>(static_cast<i128>(0) - static_cast<i128>(m))
                           : static_cast<T>(m);
        } else {
            if (m > static_cast<std::uint64_t>(max_magnitude) && sizeof(T) < 8) [[unlikely]] {
                return false;
            }
            out = static_cast<T>(m);
        }
        return true;
    }

    static Result<T> from_zorn(ZornBuffer& buf) {
        auto tok = buf.next_token();
        if (!tok) {
            return fail(tok.error());
        }
        return from_data(tok->wire, buf.data(*tok));
    }

    static std::optional<T> try_from_raw(ByteView encoding) requires(!is_signed && !is_byte) {
        // At most sizeof(T) bytes in all: 2 for 16 bits, 8 for 64; wider data takes the reader.
        return detail::uint_from_raw<T>(encoding, sizeof(T) - 1);
    }

    /// A fixed array of N bytes from one Word of exactly N bytes.
    template <std::size_t N>
    static Result<std::array<std::uint8_t, N>> array_from_bytes(ZornBuffer& buf) requires is_byte {
        auto tok = buf.next_token();
        if (!tok) {
            return fail(tok.error());
        }
        return array_from_data<N>(tok->wire, buf.data(*tok));
    }

    template <std::size_t N>
    static Result<std::array<std::uint8_t, N>> array_from_data(WireType wire,
                                                               ByteView data) requires is_byte {
        if (wire != WireType::Word) {
            return fail(ZornError::unexpected_wiretype(wire, WireType::Word));
        }
        if (data.size() != N) {
            return fail(ZornError::array_size_mismatch());
        }
        std::array<std::uint8_t, N> out;
        std::memcpy(out.data(), data.data(), N);
        return out;
    }
};

template <> struct Codec<bool> {
    static void write(ZornWriteBuffer& buf, bool value) {
        buf.write_tag(value ? WireType::True : WireType::False);
    }
    static PlainValue plain(bool value) { return {value ? WireType::True : WireType::False, 0}; }
    static void put(std::uint8_t*, bool) {}
    static Result<bool> from_data(WireType wire, ByteView) {
        if (wire == WireType::False) {
            return false;
        }
        if (wire == WireType::True) {
            return true;
        }
        return fail(ZornError::unexpected_wiretype(wire, WireType::True));
    }
    static Result<bool> from_zorn(ZornBuffer& buf) {
        auto tok = buf.next_token();
        if (!tok) {
            return fail(tok.error());
        }
        return from_data(tok->wire, {});
    }
};

template <class T>
requires std::same_as<T, float> || std::same_as<T, double>
struct Codec<T> {
    using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;

    static void write(ZornWriteBuffer& buf, T value) {
        const auto bits = std::bit_cast<Bits>(value);
        std::uint8_t be[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            be[i] = static_cast<std::uint8_t>(bits >> (8 * (sizeof(T) - 1 - i)));
        }
        buf.write_tag(WireType::Float);
        buf.write_body(ByteView(be, sizeof(T)));
    }

    static Result<T> from_zorn(ZornBuffer& buf) {
        auto tok = buf.next_token();
        if (!tok) {
            return fail(tok.error());
        }
        return from_data(tok->wire, buf.data(*tok));
    }

    static Result<T> from_data(WireType wire, ByteView data) {
        if (wire != WireType::Float) {
            return fail(ZornError::unexpected_wiretype(wire, WireType::Float));
        }
        if (data.size() != sizeof(T)) {
            return fail(ZornError::array_size_mismatch());
        }
        Bits bits = 0;
        for (std::uint8_t b : data) {
            bits = static_cast<Bits>((bits << 8) | b);
        }
        return std::bit_cast<T>(bits);
    }
};

template <> struct Codec<std::string> {
    [[gnu::always_inline]] static void write(ZornWriteBuffer& buf, const std::string& value) {
        detail::write_word(buf, as_bytes(value));
    }
    static Bytes zornize(const std::string& value) {
        return detail::word_encoding(as_bytes(value));
    }
    static PlainValue plain(const std::string& value) { return {WireType::Word, value.size()}; }
    [[gnu::always_inline]] static void put(std::uint8_t* dest, const std::string& value) {
        detail::copy_bytes(dest, value.data(), value.size());
    }
    static Result<std::string> from_data(WireType wire, ByteView data) {
        if (wire != WireType::Word) [[unlikely]] {
            return fail(ZornError::unexpected_wiretype(wire, WireType::Word));
        }
        if (!detail::valid_utf8(data)) [[unlikely]] {
            return fail(ZornError::parse_string_error());
        }
        return std::string(as_text(data));
    }
    /// `from_data` into an existing text; false where `from_data` fails.
    [[gnu::always_inline]] static bool assign_data(std::string& out, WireType wire, ByteView data) {
        if (wire != WireType::Word || !detail::valid_utf8(data)) [[unlikely]] {
            return false;
        }
        if (out.empty()) {
            // An empty text takes the bytes as an append, which costs less than a replace.
            out.append(as_text(data));
        } else {
            out.assign(as_text(data));
        }
        return true;
    }
    static Result<std::string> from_zorn(ZornBuffer& buf) {
        auto tok = buf.next_token();
        if (!tok) {
            return fail(tok.error());
        }
        return from_data(tok->wire, buf.data(*tok));
    }
    static std::optional<std::string> try_from_raw(ByteView encoding);
};

template <> struct Codec<Bytes> {
    [[gnu::always_inline]] static void write(ZornWriteBuffer& buf, const Bytes& value) {
        detail::write_word(buf, value);
    }
    static Bytes zornize(const Bytes& value) { return detail::word_encoding(value); }
    static PlainValue plain(const Bytes& value) { return {WireType::Word, value.size()}; }
    static void put(std::uint8_t* dest, const Bytes& value) {
        detail::copy_bytes(dest, value.data(), value.size());
    }
    /// A Raw or Word gives its data, a Null the empty string, a Pack its 8-bit elements.
    static Result<Bytes> from_zorn(ZornBuffer& buf);
    /// The same for a token that is no compound.
    static Result<Bytes> from_data(WireType wire, ByteView data) {
        auto view = view_from_data(wire, data);
        if (!view) [[unlikely]] {
            return fail(std::move(view.error()));
        }
        return Bytes(view->begin(), view->end());
    }
    /// As `from_zorn`, with the same errors, without a copy where the encoding allows: a Raw
    /// or Word gives a view of its data in the input. A Pack's elements are collected in
    /// `spill`, which the view is then of.
    static Result<ByteView> view_from_zorn(ZornBuffer& buf, Bytes& spill);
    /// As `from_data`: a view of the data, or the empty view for a Null.
    static Result<ByteView> view_from_data(WireType wire, ByteView data) {
        if (wire == WireType::Raw || wire == WireType::Word) {
            return data;
        }
        if (wire == WireType::Null) {
            return ByteView{};
        }
        return fail(ZornError::unexpected_wiretype(wire, WireType::Pack));
    }
    static std::optional<Bytes> try_from_raw(ByteView encoding);
};

template <std::size_t N> struct Codec<std::array<std::uint8_t, N>> {
    using Array = std::array<std::uint8_t, N>;

    [[gnu::always_inline]] static void write(ZornWriteBuffer& buf, const Array& value) {
        detail::write_word(buf, value);
    }
    static Bytes zornize(const Array& value) { return detail::word_encoding(value); }
    static PlainValue plain(const Array&) { return {WireType::Word, N}; }
    static void put(std::uint8_t* dest, const Array& value) { std::memcpy(dest, value.data(), N); }
    static Result<Array> from_zorn(ZornBuffer& buf) {
        return Codec<std::uint8_t>::array_from_bytes<N>(buf);
    }
    static Result<Array> from_data(WireType wire, ByteView data) {
        return Codec<std::uint8_t>::array_from_data<N>(wire, data);
    }
    static std::optional<Array> try_from_raw(ByteView encoding) {
        if (encoding.size() != N + 1 || encoding[0] != nibble(WireType::Word)) {
            return std::nullopt;
        }
        Array out;
        std::memcpy(out.data(), encoding.data() + 1, N);
        return out;
    }
};

template <> struct Codec<U256> {
    static void write(ZornWriteBuffer& buf, const U256& value);
    static Result<U256> from_zorn(ZornBuffer& buf);
    static Result<U256> from_data(WireType wire, ByteView data);
};

} // namespace zorn
