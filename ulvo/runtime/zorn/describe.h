#pragma once

// Compile-time descriptions of the types that the runtime codec writes and reads.
//
// Built-in types describe themselves: bool, the signed and unsigned integers of 8 to 64
// bits, float, double, std::string (text), enums (as their underlying integer),
// std::array (fixed-length array), std::vector (list), std::map and std::unordered_map
// (map), std::optional, std::unique_ptr and std::shared_ptr (reference: empty is null),
// and the codec's own Document, Raw, Any and big integer types.
//
// A std::vector or std::map is never null: an empty one is written as an empty Pack (or an
// empty Word for bytes). Wrap it in std::optional where "absent" must differ from "empty":
// an empty optional is written as Null, and Null reads back as an empty optional.
//
// A record declares its fields, in declaration order, next to its definition (same
// namespace), or inside the class as a hidden friend when private members take part:
//
//     struct Account {
//         uint64_t balance = 0;
//         std::string name;
//         std::vector<uint8_t> code;
//         uint64_t cache = 0;
//     };
//     ULVO_ZORN_RECORD(Account, ULVO_ZORN_FIELD(balance), ULVO_ZORN_FIELD(name),
//                      ULVO_ZORN_FIELD_TAG(code, "c"), ULVO_ZORN_SKIP(cache))
//
//     class Slot {
//         uint64_t key_ = 0;
//         friend ULVO_ZORN_RECORD(Slot, ULVO_ZORN_FIELD(key_))
//     };
//
// ULVO_ZORN_SKIP fields (annotation "-") and ULVO_ZORN_PRIVATE fields are neither written
// nor read; the annotation of ULVO_ZORN_FIELD_TAG names the field's document key.
//
// A type may encode or decode itself instead, with these members (the record description,
// when there is one, then only gives the type its name in messages):
//
//     tl::expected<zorn::Zornizer, zorn::Error> Zornize() const;
//     tl::expected<void, zorn::Error> Dezornize(zorn::Dezornizer& d);        // current codec
//     tl::expected<void, zorn::Error> Dezornize(zorn::older::Dezornizer& d); // older codec

#include <array>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ulvo::runtime::zorn {

class Document;
template <class Tag> class EncodedBytes;
struct RawTag;
struct AnyTag;
using Raw = EncodedBytes<RawTag>;
using Any = EncodedBytes<AnyTag>;

enum class Kind : uint8_t {
    Invalid,
    Bool,
    Int8,
    Int16,
    Int32,
    Int64,
    Uint8,
    Uint16,
    Uint32,
    Uint64,
    Float32,
    Float64,
    Complex64,
    Complex128,
    Array,
    Func,
    Map,
    Reference,
    List,
    Text,
    Record,
};

std::string_view kind_name(Kind k);

// The runtime's arbitrary-precision integer plugs in by specialising this trait with:
//   static bool negative(const T&);
//   static void magnitude(const T&, std::vector<uint8_t>& out); // big-endian
//   static T from_magnitude(bool negative, std::span<const uint8_t> magnitude);
//   static constexpr std::string_view name;
template <class T> struct BigIntTraits;

template <class T>
concept BigIntType = requires {
    BigIntTraits<T>::name;
};

// --- records ---------------------------------------------------------------------------

template <class C, class M> struct FieldDesc {
    using type = M;
    std::string_view name;
    M C::*member;
    bool exported;
    std::string_view zorn; // the annotation under "zorn"

    // Fields that are not public or are annotated "-" take no part in either walk.
    constexpr bool written() const { return exported && zorn != "-"; }
    constexpr std::string_view doc_key() const { return zorn.empty() ? name : zorn; }
};

template <class C, class... F> struct RecordDesc {
    std::string_view name;
    std::tuple<F...> fields;
};

template <class C, class M>
constexpr FieldDesc<C, M> field(std::string_view name, M C::*member, bool exported = true,
                                std::string_view zorn = {}) {
    return FieldDesc<C, M>{name, member, exported, zorn};
}

template <class C, class... F>
constexpr RecordDesc<C, F...> make_record(std::string_view name, F... fields) {
    return RecordDesc<C, F...>{name, std::tuple<F...>(fields...)};
}

#define ULVO_ZORN_RECORD(Type, ...)                                                                \
    constexpr auto ulvo_zorn_record(const Type*) {                                                 \
        using ZornSelf = Type;                                                                     \
        return ::ulvo::runtime::zorn::make_record<ZornSelf>(#Type __VA_OPT__(, ) __VA_ARGS__);     \
    }
#define ULVO_ZORN_FIELD(member) ::ulvo::runtime::zorn::field(#member, &ZornSelf::member)
#define ULVO_ZORN_FIELD_TAG(member, tag)                                                           \
    ::ulvo::runtime::zorn::field(#member, &ZornSelf::member, true, tag)
#define ULVO_ZORN_SKIP(member) ::ulvo::runtime::zorn::field(#member, &ZornSelf::member, true, "-")
#define ULVO_ZORN_PRIVATE(member) ::ulvo::runtime::zorn::field(#member, &ZornSelf::member, false)

template <class T>
concept Described = requires(const T* p) {
    ulvo_zorn_record(p);
};

template <class Policy> class BasicDezornizer;
struct CurrentCodec;
struct OlderCodec;

// A type with its own Zornize or Dezornize member needs no field list.
template <class T>
concept HasZornHook = requires(const T& v) {
    v.Zornize();
}
|| requires(T& v) {
    v.Dezornize(std::declval<BasicDezornizer<CurrentCodec>&>());
}
|| requires(T& v) {
    v.Dezornize(std::declval<BasicDezornizer<OlderCodec>&>());
};

template <Described T> constexpr auto record_of() {
    return ulvo_zorn_record(static_cast<const T*>(nullptr));
}

// The description as one constant, so that the walks do not build it on the stack of every
// record they visit.
template <Described T> inline constexpr auto record_desc = record_of<T>();

namespace detail {
template <Described T, std::size_t I, class Fn>
[[gnu::always_inline]] constexpr bool each_written_field_from(Fn& fn) {
    constexpr auto& fields = record_desc<T>.fields;
    if constexpr (I == std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>) {
        return true;
    } else {
        if constexpr (std::get<I>(fields).written()) {
            if (!fn(std::get<I>(fields))) {
                return false;
            }
        }
        return each_written_field_from<T, I + 1>(fn);
    }
}
} // namespace detail

// Calls fn on each field of T that the walks write and read, in declaration order, while fn
// gives true; gives whether all did. Which fields take part is settled at compile time, and
// the walk is inlined into its caller.
template <Described T, class Fn> [[gnu::always_inline]] constexpr bool each_written_field(Fn&& fn) {
    return detail::each_written_field_from<T, 0>(fn);
}

// --- shapes of the built-in types ------------------------------------------------------

namespace detail {

template <class T> struct array_traits : std::false_type {};
template <class E, std::size_t N> struct array_traits<std::array<E, N>> : std::true_type {
    using element = E;
    static constexpr std::size_t length = N;
};

template <class T> struct list_traits : std::false_type {};
template <class E, class A> struct list_traits<std::vector<E, A>> : std::true_type {
    using element = E;
};

template <class T> struct map_traits : std::false_type {};
template <class K, class V, class C, class A>
struct map_traits<std::map<K, V, C, A>> : std::true_type {
    // std::less orders every orderable key type as the codec does, so no sort is needed.
    static constexpr bool value_ordered =
        std::is_same_v<C, std::less<K>> || std::is_same_v<C, std::less<>>;
};
template <class K, class V, class H, class E, class A>
struct map_traits<std::unordered_map<K, V, H, E, A>> : std::true_type {
    static constexpr bool value_ordered = false;
};

template <class T> struct reference_traits : std::false_type {};
template <class T> struct reference_traits<std::optional<T>> : std::true_type {
    using referred = T;
    static bool is_null(const std::optional<T>& r) { return !r.has_value(); }
    static void set(std::optional<T>& r, T&& v) { r.emplace(std::move(v)); }
};
template <class T, class D> struct reference_traits<std::unique_ptr<T, D>> : std::true_type {
    using referred = T;
    static bool is_null(const std::unique_ptr<T, D>& r) { return r == nullptr; }
    static void set(std::unique_ptr<T, D>& r, T&& v) { r.reset(new T(std::move(v))); }
};
template <class T> struct reference_traits<std::shared_ptr<T>> : std::true_type {
    using referred = T;
    static bool is_null(const std::shared_ptr<T>& r) { return r == nullptr; }
    static void set(std::shared_ptr<T>& r, T&& v) { r = std::make_shared<T>(std::move(v)); }
};

template <class T> struct is_complex : std::false_type {};
template <class T> struct is_complex<std::complex<T>> : std::true_type {};

template <class T> struct is_function : std::false_type {};
template <class S> struct is_function<std::function<S>> : std::true_type {};

template <class T> struct is_encoded_bytes : std::false_type {};
template <class Tag> struct is_encoded_bytes<EncodedBytes<Tag>> : std::true_type {};

} // namespace detail

template <class T> inline constexpr bool is_array_v = detail::array_traits<T>::value;
template <class T> inline constexpr bool is_list_v = detail::list_traits<T>::value;
template <class T> inline constexpr bool is_map_v = detail::map_traits<T>::value;
template <class T> inline constexpr bool is_reference_v = detail::reference_traits<T>::value;

template <class T> consteval Kind kind_of() {
    if constexpr (std::is_same_v<T, bool>) {
        return Kind::Bool;
    } else if constexpr (std::is_enum_v<T>) {
        return kind_of<std::underlying_type_t<T>>();
    } else if constexpr (std::is_same_v<T, char>) {
        return Kind::Invalid; // neither signed nor unsigned by intent; use int8_t or uint8_t
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        constexpr Kind kinds[] = {Kind::Int8,    Kind::Int16,   Kind::Invalid, Kind::Int32,
                                  Kind::Invalid, Kind::Invalid, Kind::Invalid, Kind::Int64};
        return kinds[sizeof(T) - 1];
    } else if constexpr (std::is_integral_v<T>) {
        constexpr Kind kinds[] = {Kind::Uint8,   Kind::Uint16,  Kind::Invalid, Kind::Uint32,
                                  Kind::Invalid, Kind::Invalid, Kind::Invalid, Kind::Uint64};
        return kinds[sizeof(T) - 1];
    } else if constexpr (std::is_same_v<T, float>) {
        return Kind::Float32;
    } else if constexpr (std::is_same_v<T, double>) {
        return Kind::Float64;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Kind::Text;
    } else if constexpr (is_array_v<T>) {
        return Kind::Array;
    } else if constexpr (is_list_v<T> || detail::is_encoded_bytes<T>::value) {
        return Kind::List;
    } else if constexpr (is_map_v<T> || std::is_same_v<T, Document>) {
        return Kind::Map;
    } else if constexpr (is_reference_v<T>) {
        return Kind::Reference;
    } else if constexpr (detail::is_complex<T>::value) {
        return sizeof(T) == 8 ? Kind::Complex64 : Kind::Complex128;
    } else if constexpr (detail::is_function<T>::value) {
        return Kind::Func;
    } else if constexpr (BigIntType<T> || Described<T> || HasZornHook<T>) {
        return Kind::Record;
    } else {
        return Kind::Invalid;
    }
}

// Lists and arrays of 8-bit unsigned elements (named ones included) travel as bytes.
template <class T> inline constexpr bool is_uint8_kind_v = kind_of<T>() == Kind::Uint8;

// Map keys must be orderable: booleans, integers, floats, texts, and fixed arrays of them.
template <class T> consteval bool orderable() {
    constexpr Kind k = kind_of<T>();
    if constexpr (k == Kind::Array) {
        return orderable<typename detail::array_traits<T>::element>();
    } else {
        return (k >= Kind::Bool && k <= Kind::Float64) || k == Kind::Text;
    }
}

// The type that makes a key type unorderable: for an array, its innermost such element.
template <class T> struct unorderable_part { using type = T; };
template <class E, std::size_t N> struct unorderable_part<std::array<E, N>> {
    using type = typename unorderable_part<E>::type;
};

// Type names for messages, built only when a message needs one.
template <class T> std::string type_name() {
    constexpr Kind k = kind_of<T>();
    if constexpr (std::is_same_v<T, Document>) {
        return "Document";
    } else if constexpr (std::is_same_v<T, Raw>) {
        return "Raw";
    } else if constexpr (std::is_same_v<T, Any>) {
        return "Any";
    } else if constexpr (BigIntType<T>) {
        return std::string(BigIntTraits<T>::name);
    } else if constexpr (Described<T>) {
        return std::string(record_of<T>().name);
    } else if constexpr (k == Kind::Array) {
        return std::string("[") + std::to_string(detail::array_traits<T>::length) + "]" +
               type_name<typename detail::array_traits<T>::element>();
    } else if constexpr (k == Kind::List) {
        return "[]" + type_name<typename detail::list_traits<T>::element>();
    } else if constexpr (k == Kind::Map) {
        return "map[" + type_name<typename T::key_type>() + "]" +
               type_name<typename T::mapped_type>();
    } else if constexpr (k == Kind::Reference) {
        return "*" + type_name<typename detail::reference_traits<T>::referred>();
    } else if constexpr (k == Kind::Record) {
        return "record";
    } else {
        return std::string(kind_name(k));
    }
}

} // namespace ulvo::runtime::zorn
