#pragma once

// How a type declares its zorn encoding.
//
// Every encodable type T has a `zorn::Codec<T>` with some of these static members:
//
//     static void write(ZornWriteBuffer& buf, const T& value);  // Zornizable
//     static Result<T> from_zorn(ZornBuffer& buf);              // FromZorn, Dezornizable
//     static std::optional<T> try_from_raw(ByteView encoding);  // optional fast path
//     static Bytes zornize(const T& value);                     // optional direct form
//
// The codec specialises it for the scalars (zorn/scalar.h), the containers
// (zorn/containers.h), `Wire` and `Document`. A record needs no specialisation: the primary
// template forwards to members of the same names, so a record declares
//
//     struct Call {
//         std::uint64_t fuel;
//         std::string name;
//         std::optional<zorn::Bytes> data;  // a trailing optional field may be left out
//
//         void write(zorn::ZornWriteBuffer& buf) const {
//             zorn::write_record(buf, fuel, name, data);
//         }
//         static zorn::Result<Call> from_zorn(zorn::ZornBuffer& buf) {
//             return zorn::read_record<std::uint64_t, std::string,
//                                      std::optional<zorn::Bytes>>(buf)
//                 .map([](auto&& t) { return std::make_from_tuple<Call>(std::move(t)); });
//         }
//     };
//
// or, to have its fields read straight into it rather than through a tuple, in place of
// `from_zorn`
//
//         zorn::Result<void> read_zorn(zorn::ZornBuffer& buf) {
//             return zorn::read_record_into(buf, fuel, name, data);
//         }
//
// and then `zorn::zornize(call)` and `zorn::dezornize<Call>(bytes)` work, as do lists, maps
// and optionals of it. Inside such members, call the free functions qualified
// (`zorn::write(buf, field)`), since the member `write` hides them.

#include <concepts>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "zorn/buffer.h"
#include "zorn/bytes.h"
#include "zorn/error.h"
#include "zorn/write_buffer.h"

namespace zorn {

template <class T> struct Codec {
    static void write(ZornWriteBuffer& buf, const T& value) requires
        requires(const T& v, ZornWriteBuffer& b) {
        v.write(b);
    }
    { value.write(buf); }

    static Result<T> from_zorn(ZornBuffer& buf) requires requires(ZornBuffer& b) {
        { T::from_zorn(b) } -> std::same_as<Result<T>>;
    }
    { return T::from_zorn(buf); }

    static std::optional<T> try_from_raw(ByteView encoding) requires requires(ByteView e) {
        { T::try_from_raw(e) } -> std::same_as<std::optional<T>>;
    }
    { return T::try_from_raw(encoding); }

    /// A record that reads its fields in place (`read_zorn`) is read into its target.
    static Result<void> read_into(ZornBuffer& buf, T& out) requires requires(T& v, ZornBuffer& b) {
        { v.read_zorn(b) } -> std::same_as<Result<void>>;
    }
    { return out.read_zorn(buf); }

    static Result<T> from_zorn(ZornBuffer& buf) requires(
        !requires(ZornBuffer & b) { T::from_zorn(b); } && std::default_initializable<T> &&
        requires(T & v, ZornBuffer& b) {
            { v.read_zorn(b) } -> std::same_as<Result<void>>;
        }) {
        T value{};
        if (auto read = value.read_zorn(buf); !read) [[unlikely]] {
            return fail(std::move(read.error()));
        }
        return value;
    }
};

template <class T>
concept Zornizable = requires(ZornWriteBuffer& buf, const T& value) {
    Codec<T>::write(buf, value);
};

template <class T>
concept FromZorn = requires(ZornBuffer& buf) {
    { Codec<T>::from_zorn(buf) } -> std::same_as<Result<T>>;
};

/// Every readable type can be read from a whole encoding.
template <class T>
concept Dezornizable = FromZorn<T>;

/// What a value written as one tag and data (no compound) gives: its wire type and the
/// length of its data.
struct PlainValue {
    WireType wire;
    std::size_t size;
};

/// Types that `write` as one tag and data, with the data length known before it is written.
template <class T>
concept PlainWritable = requires(const T& value, std::uint8_t* dest) {
    { Codec<T>::plain(value) } -> std::same_as<PlainValue>;
    Codec<T>::put(dest, value);
};

/// Types whose value is read from one token that is no compound, by wire type and data.
template <class T>
concept PlainReadable = requires(WireType wire, ByteView data) {
    { Codec<T>::from_data(wire, data) } -> std::same_as<Result<T>>;
};

/// Types read straight into a target of theirs, as `from_zorn` would give them.
template <class T>
concept ReadsInPlace = requires(ZornBuffer& buf, T& out) {
    { Codec<T>::read_into(buf, out) } -> std::same_as<Result<void>>;
};

template <class T>
concept HasFastPath = requires(ByteView encoding) {
    { Codec<T>::try_from_raw(encoding) } -> std::same_as<std::optional<T>>;
};

/// Appends the value at the current nesting level.
template <Zornizable T> void write(ZornWriteBuffer& buf, const T& value) {
    Codec<T>::write(buf, value);
}

/// The value's standalone encoding.
template <Zornizable T> Bytes zornize(const T& value) {
    if constexpr (requires { Codec<T>::zornize(value); }) {
        return Codec<T>::zornize(value);
    } else {
        auto buf = ZornWriteBuffer::with_capacity(256);
        Codec<T>::write(buf, value);
        return std::move(buf).output();
    }
}

/// Reads the next value of the buffer's innermost frame.
template <FromZorn T> Result<T> from_zorn(ZornBuffer& buf) {
    return Codec<T>::from_zorn(buf);
}

/// The fast path on a whole encoding; none when it does not apply or T has none.
template <FromZorn T> std::optional<T> try_from_raw(ByteView encoding) {
    if constexpr (HasFastPath<T>) {
        return Codec<T>::try_from_raw(encoding);
    } else {
        return std::nullopt;
    }
}

/// The T encoded by the whole of `encoding`: the fast path when it applies, else the reader.
template <Dezornizable T> Result<T> dezornize(ByteView encoding) {
    if constexpr (HasFastPath<T>) {
        if (auto value = Codec<T>::try_from_raw(encoding)) {
            return std::move(*value);
        }
    }
    auto buf = ZornBuffer::try_from(encoding);
    if (!buf) {
        return fail(buf.error());
    }
    return Codec<T>::from_zorn(*buf);
}

/// Takes the Load header that must follow a compound's tag.
inline Result<void> expect_load(ZornBuffer& buf) {
    auto load = buf.next_token();
    if (!load) {
        return fail(load.error());
    }
    if (load->wire != WireType::Load) {
        return fail(ZornError::unexpected_wiretype(load->wire, WireType::Load));
    }
    return success();
}

/// Enters a Pack: its tag and its Load header. Anything else is refused.
inline Result<void> enter_pack(ZornBuffer& buf) {
    auto tok = buf.next_token();
    if (!tok) {
        return fail(tok.error());
    }
    if (tok->wire != WireType::Pack) {
        return fail(ZornError::unexpected_wiretype(tok->wire, WireType::Pack));
    }
    return expect_load(buf);
}

namespace detail {

/// Room past a plain value's data that `put_in_room` may write.
inline constexpr std::size_t put_room = 8;

/// Writes a plain value's data at dest, where `put_room` bytes of room follow it; `p` is what
/// `plain` gave the value. The bytes past the data are left for the writes after it.
template <class T>
[[gnu::always_inline]] inline void put_in_room(std::uint8_t* dest, const T& value,
                                               const PlainValue& p) {
    if constexpr (requires { Codec<T>::put_wide(dest, value, p.size); }) {
        Codec<T>::put_wide(dest, value, p.size);
    } else {
        Codec<T>::put(dest, value);
    }
}

/// Writes a Pack of plain values, which `each` visits in order (it calls its argument with each
/// value, and is called twice): its tag, then the Load header, tags and data straight into the
/// body, the bytes that write_load, the values' writes and repack give, in one pass over the
/// sizes and one over the bytes. For values held in a contiguous list or in a record's fields,
/// where the second pass is cheaper than the move of the data that repack makes.
template <class Each>
[[gnu::always_inline]] inline void write_plain_pack(ZornWriteBuffer& buf, const Each& each) {
    buf.write_pack();
    std::size_t tags = 0;
    std::uint64_t data = 0;
    each([&]<class T>(const T& value) {
        const PlainValue p = Codec<T>::plain(value);
        tags += VarInt::size((data << 4) | nibble(p.wire));
        data += p.size;
    });
    const std::uint64_t header = (static_cast<std::uint64_t>(tags) << 4) | 15;
    std::uint8_t* tag = buf.extend_body(VarInt::size(header) + tags + data, put_room);
    tag = VarInt::put(header, tag);
    std::uint8_t* out = tag + tags;
    std::uint64_t offset = 0;
    each([&]<class T>(const T& value) {
        const PlainValue p = Codec<T>::plain(value);
        tag = VarInt::put((offset << 4) | nibble(p.wire), tag);
        put_in_room(out, value, p);
        out += p.size;
        offset += p.size;
    });
}

/// Appends plain values, which `each` visits in order (it calls its argument with each value,
/// and is called once), at the current level: the tags and data their writes give, gathered
/// on the stack and appended a block at a time. For runs whose length is not known before
/// they are walked, such as the entries of a map.
template <class Each> void write_plain_run(ZornWriteBuffer& buf, const Each& each) {
    constexpr std::size_t block = 1024;
    std::uint8_t tags[block + 10]; // room for one more tag once the block is full
    std::uint8_t data[block + put_room];
    std::size_t tag_end = 0;
    std::size_t data_end = 0;
    std::uint64_t offset = buf.offset();
    each([&]<class T>(const T& value) __attribute__((always_inline)) {
        const PlainValue p = Codec<T>::plain(value);
        if (tag_end >= block) [[unlikely]] {
            buf.write_head(ByteView(tags, tag_end));
            tag_end = 0;
        }
        tag_end = static_cast<std::size_t>(
            VarInt::put((offset << 4) | nibble(p.wire), tags + tag_end) - tags);
        offset += p.size;
        if (block - data_end < p.size) [[unlikely]] {
            buf.write_body(ByteView(data, data_end));
            data_end = 0;
            if (p.size > block) {
                Codec<T>::put(buf.extend_body(p.size), value);
                return;
            }
        }
        put_in_room(data + data_end, value, p);
        data_end += p.size;
    });
    buf.write_head(ByteView(tags, tag_end));
    buf.write_body(ByteView(data, data_end));
}

} // namespace detail

/// Writes a record: a Pack of its fields in order, without names.
template <Zornizable... Fields>
[[gnu::always_inline]] inline void write_record(ZornWriteBuffer& buf, const Fields&... fields) {
    if constexpr (sizeof...(Fields) != 0 && (PlainWritable<Fields> && ...)) {
        detail::write_plain_pack(buf, [&](const auto& visit) { (visit(fields), ...); });
        return;
    }
    buf.write_pack();
    buf.write_load();
    (Codec<Fields>::write(buf, fields), ...);
    buf.repack();
}

/// Reads the next value into `out`: in place where the type can, else by moving it there.
template <FromZorn T> Result<void> read_into(ZornBuffer& buf, T& out) {
    if constexpr (ReadsInPlace<T>) {
        return Codec<T>::read_into(buf, out);
    } else {
        auto value = Codec<T>::from_zorn(buf);
        if (!value) [[unlikely]] {
            return fail(std::move(value.error()));
        }
        out = std::move(*value);
        return success();
    }
}

namespace detail {

/// Reads one plain value into `out`; false where it does not read.
template <class T>
[[gnu::always_inline]] inline bool plain_into(T& out, WireType wire, ByteView data) {
    if constexpr (requires { Codec<T>::assign_data(out, wire, data); }) {
        return Codec<T>::assign_data(out, wire, data);
    } else {
        auto value = Codec<T>::from_data(wire, data);
        if (!value) [[unlikely]] {
            return false;
        }
        out = std::move(*value);
        return true;
    }
}

/// Types with an element read of their own: `Codec<T>::element_into(out, wire, data)` reads
/// one whole value, compounds included, from its wire type and data as `walk_compound` and
/// `read_element` give them, and gives false where it does not apply or the value does not read.
template <class T>
concept HasElementRead = requires(T& out, WireType wire, ByteView data) {
    { Codec<T>::element_into(out, wire, data) } -> std::same_as<bool>;
};

/// Reads one value, as `from_zorn` would, from its element: plain values from their data,
/// compounds through their element read. False where the full read must decide.
template <class T>
[[gnu::always_inline]] inline bool element_into(T& out, WireType wire, ByteView data) {
    if constexpr (HasElementRead<T>) {
        return Codec<T>::element_into(out, wire, data);
    } else {
        if (wire == WireType::Pack || wire == WireType::Doc || wire == WireType::Load) {
            return false;
        }
        return plain_into(out, wire, data);
    }
}

} // namespace detail

/// Types that `detail::element_into` reads: plain values and the compounds of them.
template <class T>
concept ElementReadable = std::default_initializable<T> &&
    (PlainReadable<T> || detail::HasElementRead<T>);

namespace detail {

/// The field-by-field read of `read_record_into`, which reports what its one walk refuses.
template <FromZorn... Fields>
[[gnu::noinline]] Result<void> read_record_fields(ZornBuffer& buf, Fields&... fields) {
    if (auto entered = enter_pack(buf); !entered) {
        return fail(entered.error());
    }
    std::optional<ZornError> error;
    auto read_one = [&]<class F>(F& slot) {
        if constexpr (ElementReadable<F> && !PlainReadable<F>) {
            if (buf.read_element([&](WireType wire, ByteView data) {
                    return detail::element_into(slot, wire, data);
                })) {
                return true;
            }
        }
        auto read = zorn::read_into(buf, slot);
        if (!read) [[unlikely]] {
            error = std::move(read.error());
            return false;
        }
        return true;
    };
    (read_one(fields) && ...);
    if (error) {
        return fail(std::move(*error));
    }
    buf.leave_compound();
    return success();
}

} // namespace detail

/// Reads a record written by `write_record` into its fields, in order. Elements after the
/// last field are skipped; a pack that ends before a field fails with `BufferEnd`, but a
/// trailing optional field reads as absent. Fields the read fails in may be left changed.
template <FromZorn... Fields>
[[gnu::always_inline]] inline Result<void> read_record_into(ZornBuffer& buf, Fields&... fields) {
    if constexpr (sizeof...(Fields) != 0 &&
                  ((PlainReadable<Fields> || ElementReadable<Fields>)&&...)) {
        // Plain fields, and lists, maps and optionals of plain values, in one walk over the
        // record's bytes, without frames, inline in the caller; what that refuses, the
        // field-by-field read reports.
        auto walk = [&](detail::ElementCursor & cursor) __attribute__((always_inline)) {
            WireType wire;
            ByteView data;
            auto one = [&](auto& field) __attribute__((always_inline)) {
                return cursor.next(wire, data) && detail::element_into(field, wire, data);
            };
            return (one(fields) && ...);
        };
        if (buf.read_pack(walk)) [[likely]] {
            return success();
        }
    }
    return detail::read_record_fields(buf, fields...);
}

/// Reads a record written by `write_record` as a tuple of its fields, as `read_record_into`
/// reads them.
template <FromZorn... Fields> Result<std::tuple<Fields...>> read_record(ZornBuffer& buf) {
    if constexpr ((std::is_default_constructible_v<Fields> && ...)) {
        // Each field is read straight into its place in the result.
        Result<std::tuple<Fields...>> out;
        auto read = std::apply([&](auto&... slot) { return read_record_into(buf, slot...); }, *out);
        if (!read) {
            return fail(std::move(read.error()));
        }
        return out;
    } else {
        if (auto entered = enter_pack(buf); !entered) {
            return fail(entered.error());
        }
        std::optional<ZornError> error;
        auto read_one = [&]<class F>(std::type_identity<F>) -> std::optional<F> {
            if (error) {
                return std::nullopt;
            }
            auto value = Codec<F>::from_zorn(buf);
            if (!value) {
                error = std::move(value.error());
                return std::nullopt;
            }
            return std::move(*value);
        };
        // A braced list evaluates its elements in order.
        std::tuple<std::optional<Fields>...> parts{read_one(std::type_identity<Fields>{})...};
        if (error) {
            return fail(std::move(*error));
        }
        buf.leave_compound();
        return std::apply([](auto&... part) { return std::tuple<Fields...>{std::move(*part)...}; },
                          parts);
    }
}

} // namespace zorn
