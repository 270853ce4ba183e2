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
    return {};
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

/// Writes a record: a Pack of its fields in order, without names.
template <Zornizable... Fields> void write_record(ZornWriteBuffer& buf, const Fields&... fields) {
    buf.write_pack();
    buf.write_load();
    (Codec<Fields>::write(buf, fields), ...);
    buf.repack();
}

/// Reads a record written by `write_record`. Elements after the last field are skipped; a
/// pack that ends before a field fails with `BufferEnd`, but a trailing optional field
/// reads as absent.
template <FromZorn... Fields> Result<std::tuple<Fields...>> read_record(ZornBuffer& buf) {
    if (auto entered = enter_pack(buf); !entered) {
        return fail(entered.error());
    }
    std::optional<ZornError> error;
    if constexpr ((std::is_default_constructible_v<Fields> && ...)) {
        // Each field is read straight into its place in the result.
        Result<std::tuple<Fields...>> out;
        auto read_into = [&]<class F>(F& slot) {
            auto value = Codec<F>::from_zorn(buf);
            if (!value) {
                error = std::move(value.error());
                return false;
            }
            slot = std::move(*value);
            return true;
        };
        std::apply([&](auto&... slot) { (read_into(slot) && ...); }, *out);
        if (error) {
            return fail(std::move(*error));
        }
        buf.leave_compound();
        return out;
    } else {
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
