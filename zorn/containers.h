#pragma once

// Encodings of lists, pairs, optional values, hash maps and ordered maps, for any member
// types that have encodings of their own.
//
// A list is a Pack of its elements (a byte string is a Word, not a list); a pair a Pack of
// its two members; an absent optional a Null, a present one the value itself; a map a Pack
// of alternating keys and values in ascending key order. Readers take Null as an empty list
// or map and end a compound where its head ends: a member that fails inside the compound,
// even with `BufferEnd`, fails the whole read.

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zorn/scalar.h"
#include "zorn/traits.h"

namespace zorn {

/// A hash for fixed byte arrays used as hash-map keys.
struct ByteArrayHash {
    template <std::size_t N> std::size_t operator()(const std::array<std::uint8_t, N>& a) const {
        return std::hash<std::string_view>{}(as_text(a));
    }
};

template <class T, class A> struct Codec<std::vector<T, A>> {
    using List = std::vector<T, A>;

    static void write(ZornWriteBuffer& buf, const List& list) requires Zornizable<T> {
        buf.write_pack();
        buf.write_load();
        for (const auto& element : list) {
            Codec<T>::write(buf, element);
        }
        buf.repack();
    }

    static Result<List> from_zorn(ZornBuffer& buf) requires FromZorn<T> {
        auto tok = buf.next_token();
        if (!tok) {
            return fail(tok.error());
        }
        switch (tok->wire) {
        case WireType::Raw:
        case WireType::Word:
            return fail(ZornError::parse_bytes_error());
        case WireType::Null:
            return List{};
        case WireType::Pack:
            break;
        default:
            return fail(ZornError::unexpected_wiretype(tok->wire, WireType::Pack));
        }
        if (auto load = expect_load(buf); !load) {
            return fail(load.error());
        }
        List out;
        // Every element has a tag of at least one byte and at most the size of the last
        // offset's tag, which bounds the count from below; the cap keeps a corrupt head from
        // reserving much.
        const std::size_t min_count =
            buf.head_len() / VarInt::size((static_cast<std::uint64_t>(buf.body_len()) << 4) | 15);
        out.reserve(std::min(min_count, (std::size_t{1} << 20) / sizeof(T) + 1));
        while (!buf.at_head_end()) {
            auto element = Codec<T>::from_zorn(buf);
            if (!element) {
                return fail(std::move(element.error()));
            }
            out.push_back(std::move(*element));
        }
        buf.leave_compound();
        return out;
    }
};

template <class A, class B> struct Codec<std::pair<A, B>> {
    static void write(ZornWriteBuffer& buf,
                      const std::pair<A, B>& pair) requires Zornizable<A> && Zornizable<B> {
        buf.write_pack();
        buf.write_load();
        Codec<A>::write(buf, pair.first);
        Codec<B>::write(buf, pair.second);
        buf.repack();
    }

    /// Members after the second are skipped unread.
    static Result<std::pair<A, B>> from_zorn(ZornBuffer& buf) requires FromZorn<A> && FromZorn<B> {
        if (auto entered = enter_pack(buf); !entered) {
            return fail(entered.error());
        }
        auto first = Codec<A>::from_zorn(buf);
        if (!first) {
            return fail(std::move(first.error()));
        }
        auto second = Codec<B>::from_zorn(buf);
        if (!second) {
            return fail(std::move(second.error()));
        }
        buf.leave_compound();
        return std::pair<A, B>(std::move(*first), std::move(*second));
    }
};

template <class T> struct Codec<std::optional<T>> {
    static void write(ZornWriteBuffer& buf, const std::optional<T>& value) requires Zornizable<T> {
        if (value) {
            Codec<T>::write(buf, *value);
        } else {
            buf.write_tag(WireType::Null);
        }
    }

    /// Absent when the value is a Null or when the compound has no further element.
    static Result<std::optional<T>> from_zorn(ZornBuffer& buf) requires FromZorn<T> {
        auto peek = buf.read_wiretype(0);
        if (!peek) {
            if (peek.error().is_buffer_end()) {
                return std::optional<T>{};
            }
            return fail(std::move(peek.error()));
        }
        if (peek->wire == WireType::Null) {
            if (auto tok = buf.next_token(); !tok) {
                return fail(std::move(tok.error()));
            }
            return std::optional<T>{};
        }
        auto value = Codec<T>::from_zorn(buf);
        if (!value) {
            return fail(std::move(value.error()));
        }
        return std::optional<T>(std::move(*value));
    }
};

namespace detail {

/// The first 16 bytes of a text, big-endian, zero-padded. Where two of these differ they order
/// the texts as their bytes do (a pad only ties with a real zero byte); equal ones say nothing.
inline u128 text_prefix(const std::string& text) {
    u128 prefix = 0;
    const std::size_t n = std::min<std::size_t>(text.size(), 16);
    for (std::size_t i = 0; i < n; ++i) {
        prefix |= static_cast<u128>(static_cast<std::uint8_t>(text[i])) << (120 - 8 * i);
    }
    return prefix;
}

/// A map entry to be written, ordered by its text key.
template <class Entry> struct TextKeyRef {
    u128 prefix;
    const Entry* entry;

    bool operator<(const TextKeyRef& other) const {
        if (prefix != other.prefix) {
            return prefix < other.prefix;
        }
        return entry->first < other.entry->first;
    }
};

template <class K, class V> void write_entry(ZornWriteBuffer& buf, const K& key, const V& value) {
    Codec<K>::write(buf, key);
    Codec<V>::write(buf, value);
}

/// Reads a map of either kind; a key that comes again replaces the earlier value.
template <class Map> Result<Map> read_map(ZornBuffer& buf) {
    using K = typename Map::key_type;
    using V = typename Map::mapped_type;
    auto tok = buf.next_token();
    if (!tok) {
        return fail(tok.error());
    }
    if (tok->wire == WireType::Null) {
        return Map{};
    }
    if (tok->wire != WireType::Pack) {
        return fail(ZornError::unexpected_wiretype(tok->wire, WireType::Pack));
    }
    if (auto load = expect_load(buf); !load) {
        return fail(load.error());
    }
    Map out;
    // Emptiness and the end come from the head: entries without data bytes are entries.
    while (!buf.at_head_end()) {
        auto key = Codec<K>::from_zorn(buf);
        if (!key) {
            return fail(std::move(key.error()));
        }
        auto value = Codec<V>::from_zorn(buf);
        if (!value) {
            return fail(std::move(value.error()));
        }
        out.insert_or_assign(std::move(*key), std::move(*value));
    }
    buf.leave_compound();
    return out;
}

} // namespace detail

template <class K, class V, class H, class E, class A>
struct Codec<std::unordered_map<K, V, H, E, A>> {
    using Map = std::unordered_map<K, V, H, E, A>;

    /// Keys in ascending order, whatever the map's own order.
    static void write(ZornWriteBuffer& buf,
                      const Map& map) requires Zornizable<K> && Zornizable<V> {
        buf.write_pack();
        buf.write_load();
        if constexpr (std::is_same_v<K, std::string>) {
            // Sorting pointers alone chases every comparison into the scattered nodes; the
            // keys' leading bytes beside the pointers settle most comparisons in place.
            std::vector<detail::TextKeyRef<typename Map::value_type>> entries;
            entries.reserve(map.size());
            for (const auto& entry : map) {
                entries.push_back({detail::text_prefix(entry.first), &entry});
            }
            std::sort(entries.begin(), entries.end());
            for (const auto& ref : entries) {
                detail::write_entry(buf, ref.entry->first, ref.entry->second);
            }
        } else {
            std::vector<const typename Map::value_type*> entries;
            entries.reserve(map.size());
            for (const auto& entry : map) {
                entries.push_back(&entry);
            }
            std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
                return std::less<K>{}(a->first, b->first);
            });
            for (const auto* entry : entries) {
                detail::write_entry(buf, entry->first, entry->second);
            }
        }
        buf.repack();
    }

    static Result<Map> from_zorn(ZornBuffer& buf) requires FromZorn<K> && FromZorn<V> {
        return detail::read_map<Map>(buf);
    }
};

/// Writes the content of an ordered map's pack, whose Pack tag the caller has written.
template <class K, class V, class C, class A>
requires Zornizable<K> && Zornizable<V>
void write_btree_load(ZornWriteBuffer& buf, const std::map<K, V, C, A>& map) {
    buf.write_load();
    for (const auto& [key, value] : map) {
        detail::write_entry(buf, key, value);
    }
    buf.repack();
}

// Only the natural key order gives the order on the wire.
template <class K, class V, class C, class A>
requires std::same_as<C, std::less<K>> || std::same_as<C, std::less<>>
struct Codec<std::map<K, V, C, A>> {
    using Map = std::map<K, V, C, A>;

    static void write(ZornWriteBuffer& buf,
                      const Map& map) requires Zornizable<K> && Zornizable<V> {
        buf.write_pack();
        write_btree_load(buf, map);
    }

    static Result<Map> from_zorn(ZornBuffer& buf) requires FromZorn<K> && FromZorn<V> {
        return detail::read_map<Map>(buf);
    }
};

} // namespace zorn
