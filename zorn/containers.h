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

namespace detail {

/// Appends the plain elements of a run to a list; the first that does not read stops it.
template <class T, class List> struct AppendPlain {
    List& out;
    std::optional<ZornError>& failed;

    [[gnu::always_inline]] bool operator()(WireType wire, ByteView data) const {
        auto element = Codec<T>::from_data(wire, data);
        if (!element) [[unlikely]] {
            failed.emplace(std::move(element.error()));
            return false;
        }
        out.push_back(std::move(*element));
        return true;
    }
};

} // namespace detail

template <class T, class A> struct Codec<std::vector<T, A>> {
    using List = std::vector<T, A>;

    static void write(ZornWriteBuffer& buf, const List& list) requires Zornizable<T> {
        if constexpr (PlainWritable<T>) {
            detail::write_plain_pack(buf, [&](const auto& visit) {
                for (const auto& element : list) {
                    visit(element);
                }
            });
            return;
        }
        buf.write_pack();
        buf.write_load();
        for (const auto& element : list) {
            Codec<T>::write(buf, element);
        }
        buf.repack();
    }

    /// The list from its element: Null or a Pack of elements that read from theirs.
    static bool element_into(List& out, WireType wire, ByteView data) requires ElementReadable<T> {
        out.clear();
        if (wire == WireType::Null) {
            return true;
        }
        if (wire != WireType::Pack) {
            return false;
        }
        const std::size_t room =
            std::min(detail::compound_tags(data), (std::size_t{1} << 26) / sizeof(T) + 1);
        if constexpr (PlainReadable<T>) {
            // Filled as a local, which keeps its end in a register through the walk.
            List list;
            list.reserve(room);
            if constexpr (std::is_trivially_copyable_v<T> && !std::is_same_v<T, bool>) {
                // Elements gather in a block on the stack and join the list a block at a
                // time: the walk then keeps no list state in memory from element to element.
                constexpr std::size_t block = std::max<std::size_t>(1, 2048 / sizeof(T));
                T gathered[block];
                std::size_t n = 0;
                const bool walked = detail::walk_plain(
                    data, [&](WireType w, ByteView d) __attribute__((always_inline)) {
                        if (n == block) [[unlikely]] {
                            list.insert(list.end(), gathered, gathered + block);
                            n = 0;
                        }
                        gathered[n] = T{};
                        return detail::plain_into(gathered[n++], w, d);
                    });
                list.insert(list.end(), gathered, gathered + n);
                out = std::move(list);
                return walked;
            }
            const bool walked = detail::walk_plain(
                data, [&list](WireType w, ByteView d) __attribute__((always_inline)) {
                    if constexpr (std::is_same_v<T, bool>) {
                        auto element = Codec<T>::from_data(w, d);
                        if (element) {
                            list.push_back(*element);
                        }
                        return element.has_value();
                    } else {
                        return detail::plain_into(list.emplace_back(), w, d);
                    }
                });
            out = std::move(list);
            return walked;
        } else {
            out.reserve(room);
            return detail::walk_compound(data, detail::all_elements,
                                         [&](std::size_t, WireType w, ByteView d) {
                                             return detail::element_into(out.emplace_back(), w, d);
                                         });
        }
    }

    static Result<List> from_zorn(ZornBuffer& buf) requires FromZorn<T> {
        if constexpr (ElementReadable<T>) {
            // The whole list in one walk over its bytes, without frames; what that refuses,
            // the read below reports.
            List out;
            if (buf.read_element([&](WireType wire, ByteView data) {
                    return element_into(out, wire, data);
                })) [[likely]] {
                return out;
            }
        }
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
        // One element per tag; the cap keeps a corrupt head from reserving much at once.
        out.reserve(std::min(buf.tags_left(), (std::size_t{1} << 26) / sizeof(T) + 1));
        while (!buf.at_head_end()) {
            if constexpr (PlainReadable<T>) {
                // Runs of plain elements in one pass; compounds and faults take next_token.
                std::optional<ZornError> failed;
                auto run = buf.read_plain_run(detail::AppendPlain<T, List>{out, failed});
                if (failed) {
                    return fail(std::move(*failed));
                }
                if (!run) {
                    return fail(std::move(run.error()));
                }
                if (buf.at_head_end()) {
                    break;
                }
            }
            if constexpr (ReadsInPlace<T> && std::is_default_constructible_v<T>) {
                // Records are read into their place in the list, not moved there.
                if (auto read = Codec<T>::read_into(buf, out.emplace_back()); !read) {
                    return fail(std::move(read.error()));
                }
            } else {
                auto element = Codec<T>::from_zorn(buf);
                if (!element) {
                    return fail(std::move(element.error()));
                }
                out.push_back(std::move(*element));
            }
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

    /// Absent for a Null, else the value from its element.
    static bool element_into(std::optional<T>& out, WireType wire,
                             ByteView data) requires ElementReadable<T> {
        if (wire == WireType::Null) {
            out.reset();
            return true;
        }
        if (!out) {
            out.emplace();
        }
        return detail::element_into(*out, wire, data);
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

/// Maps of this many entries and more, of plain keys and values, are written through
/// `write_plain_run`; for fewer, its blocks cost more than the appends they save.
inline constexpr std::size_t plain_run_entries = 8;

template <class K, class V> void write_entry(ZornWriteBuffer& buf, const K& key, const V& value) {
    Codec<K>::write(buf, key);
    Codec<V>::write(buf, value);
}

/// Stores an entry read; a key that comes again replaces the earlier value. Keys arrive
/// sorted from every writer, so an ordered map is filled at its end.
template <class Map, class K, class V> void insert_entry(Map& map, K&& key, V&& value) {
    if constexpr (requires { map.rbegin(); }) {
        // A key past the last is placed at the end with one comparison; insert_or_assign with
        // the end as its hint compares it again where it places it.
        if (map.empty() || map.key_comp()(map.rbegin()->first, key)) [[likely]] {
            map.emplace_hint(map.end(), std::forward<K>(key), std::forward<V>(value));
        } else {
            map.insert_or_assign(std::forward<K>(key), std::forward<V>(value));
        }
    } else {
        map.insert_or_assign(std::forward<K>(key), std::forward<V>(value));
    }
}

/// Takes the plain keys and values of a run in turn; a key waits in `pending` for its value.
template <class Map> struct PlainEntries {
    using K = typename Map::key_type;
    using V = typename Map::mapped_type;
    Map& out;
    std::optional<K>& pending;
    std::optional<ZornError>& failed;

    [[gnu::always_inline]] bool operator()(WireType wire, ByteView data) const {
        if (!pending) {
            auto key = Codec<K>::from_data(wire, data);
            if (!key) [[unlikely]] {
                failed.emplace(std::move(key.error()));
                return false;
            }
            pending.emplace(std::move(*key));
            return true;
        }
        auto value = Codec<V>::from_data(wire, data);
        if (!value) [[unlikely]] {
            failed.emplace(std::move(value.error()));
            return false;
        }
        insert_entry(out, std::move(*pending), std::move(*value));
        pending.reset();
        return true;
    }
};

/// A map from its element: Null or a Pack of keys and values that read from their elements.
template <class Map> bool map_element_into(Map& out, WireType wire, ByteView data) {
    using K = typename Map::key_type;
    using V = typename Map::mapped_type;
    out.clear();
    if (wire == WireType::Null) {
        return true;
    }
    if (wire != WireType::Pack) {
        return false;
    }
    K key{};
    bool pending = false;
    const bool walked = walk_compound(data, all_elements, [&](std::size_t, WireType w, ByteView d) {
        if (!pending) {
            pending = element_into(key, w, d);
            return pending;
        }
        V value{};
        if (!element_into(value, w, d)) {
            return false;
        }
        insert_entry(out, std::move(key), std::move(value));
        pending = false;
        return true;
    });
    // A key without its value is the full read's end-of-buffer fault.
    return walked && !pending;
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
        std::optional<K> pending;
        if constexpr (PlainReadable<K> && PlainReadable<V>) {
            // Runs of plain keys and values in one pass; a key whose value is a compound
            // waits in `pending` for the reader below.
            std::optional<ZornError> failed;
            auto run = buf.read_plain_run(PlainEntries<Map>{out, pending, failed});
            if (failed) {
                return fail(std::move(*failed));
            }
            if (!run) {
                return fail(std::move(run.error()));
            }
            if (!pending && buf.at_head_end()) {
                break;
            }
        }
        if (!pending) {
            auto key = Codec<K>::from_zorn(buf);
            if (!key) {
                return fail(std::move(key.error()));
            }
            pending.emplace(std::move(*key));
        }
        auto value = Codec<V>::from_zorn(buf);
        if (!value) {
            return fail(std::move(value.error()));
        }
        insert_entry(out, std::move(*pending), std::move(*value));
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
        // Writes the entries of a sorted sequence, taking each entry through `entry_of`: one
        // walk over the nodes and one move of the data, which costs less than a second walk
        // for the sizes.
        auto emit = [&](const auto& sorted, auto entry_of) {
            buf.write_pack();
            buf.write_load();
            if constexpr (PlainWritable<K> && PlainWritable<V>) {
                if (map.size() >= detail::plain_run_entries) {
                    detail::write_plain_run(buf, [&](const auto& visit) {
                        for (const auto& item : sorted) {
                            visit(entry_of(item)->first);
                            visit(entry_of(item)->second);
                        }
                    });
                    buf.repack();
                    return;
                }
            }
            for (const auto& item : sorted) {
                detail::write_entry(buf, entry_of(item)->first, entry_of(item)->second);
            }
            buf.repack();
        };
        if constexpr (std::is_same_v<K, std::string>) {
            // Sorting pointers alone chases every comparison into the scattered nodes; the
            // keys' leading bytes beside the pointers settle most comparisons in place.
            std::vector<detail::TextKeyRef<typename Map::value_type>> refs;
            refs.reserve(map.size());
            for (const auto& entry : map) {
                refs.push_back({detail::text_prefix(entry.first), &entry});
            }
            std::sort(refs.begin(), refs.end());
            emit(refs, [](const auto& ref) { return ref.entry; });
        } else {
            std::vector<const typename Map::value_type*> entries;
            entries.reserve(map.size());
            for (const auto& entry : map) {
                entries.push_back(&entry);
            }
            std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
                return std::less<K>{}(a->first, b->first);
            });
            emit(entries, [](const auto* entry) { return entry; });
        }
    }

    static bool element_into(Map& out, WireType wire,
                             ByteView data) requires ElementReadable<K> && ElementReadable<V> {
        return detail::map_element_into(out, wire, data);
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
    if constexpr (PlainWritable<K> && PlainWritable<V>) {
        if (map.size() >= detail::plain_run_entries) {
            detail::write_plain_run(buf, [&](const auto& visit) {
                // The walk runs a node ahead, so the next node's loads overlap this entry's
                // writes rather than follow them.
                const auto end = map.end();
                auto it = map.begin();
                auto ahead = std::next(it);
                while (it != end) {
                    if (ahead != end) {
                        __builtin_prefetch(&*ahead);
                        __builtin_prefetch(&ahead->second);
                    }
                    visit(it->first);
                    visit(it->second);
                    it = ahead;
                    if (ahead != end) {
                        ++ahead;
                    }
                }
            });
            buf.repack();
            return;
        }
    }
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

    static bool element_into(Map& out, WireType wire,
                             ByteView data) requires ElementReadable<K> && ElementReadable<V> {
        return detail::map_element_into(out, wire, data);
    }

    static Result<Map> from_zorn(ZornBuffer& buf) requires FromZorn<K> && FromZorn<V> {
        return detail::read_map<Map>(buf);
    }
};

} // namespace zorn
