#pragma once

// The runtime codec's encoder: typed operations for hand-made encodings, and the generic
// walk (`Zornize`) that writes any described type (see describe.h).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/errors.h"
#include "ulvo/runtime/zorn/valuesort.h"
#include "ulvo/runtime/zorn/varint.h"
#include "ulvo/runtime/zorn/wireconfig.h"
#include "ulvo/runtime/zorn/wiretype.h"

namespace ulvo::runtime::zorn {

using Buffer = std::vector<uint8_t>;

// The bytes of v big-endian without leading zero bytes; zero has none.
constexpr unsigned magnitude_bytes(uint64_t v) {
    return (static_cast<unsigned>(std::bit_width(v)) + 7) / 8;
}

inline void store_be64(uint8_t* out, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        v = __builtin_bswap64(v);
    }
    std::memcpy(out, &v, 8);
}

// Writes v big-endian without leading zero bytes at out (room for 8) and gives the count.
inline unsigned magnitude_be(uint64_t v, uint8_t* out) {
    const unsigned n = magnitude_bytes(v);
    for (unsigned i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }
    return n;
}

// A standalone element of a 64-bit integer at out (room for 9): its tag, the wire type itself,
// then the magnitude. Gives its length.
inline unsigned integer_element(uint64_t v, uint8_t* out) {
    out[0] = static_cast<uint8_t>(WireType::PosInt);
    return 1 + magnitude_be(v, out + 1);
}
inline unsigned integer_element(int64_t v, uint8_t* out) {
    if (v >= 0) {
        return integer_element(static_cast<uint64_t>(v), out);
    }
    out[0] = static_cast<uint8_t>(WireType::NegInt);
    return 1 + magnitude_be(uint64_t{0} - static_cast<uint64_t>(v), out + 1);
}

struct RawTag {};
struct AnyTag {};

// One complete encoded value held as bytes: carried as the data of a Raw element (`Raw`) or
// written as that value itself (`Any`). An absent value differs from an empty one.
template <class Tag> class EncodedBytes {
public:
    EncodedBytes() = default; // absent
    explicit EncodedBytes(Buffer bytes) : bytes_(std::move(bytes)), present_(true) {}
    explicit EncodedBytes(std::span<const uint8_t> bytes)
        : bytes_(bytes.begin(), bytes.end()), present_(true) {}

    bool absent() const noexcept { return !present_; }
    std::span<const uint8_t> bytes() const noexcept { return bytes_; }
    Buffer release() && { return std::move(bytes_); }

    bool operator==(const EncodedBytes&) const = default;

private:
    Buffer bytes_;
    bool present_ = false;
};

// Text keys to complete encodings, kept in ascending byte order of the keys, which is the
// order they are written in.
class Document {
public:
    using Entries = std::map<std::string, Raw, std::less<>>;

    void SetRaw(std::string key, Raw value) {
        entries_.insert_or_assign(std::move(key), std::move(value));
    }
    // The stored bytes, or null when the key is missing.
    const Raw* GetRaw(std::string_view key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    std::size_t Size() const noexcept { return entries_.size(); }
    const Entries& entries() const noexcept { return entries_; }

    // Stores the encoding of any described value; defined with the value walk below.
    template <class T>
    tl::expected<void, Error> Set(std::string key, const T& value,
                                  std::initializer_list<Option> options = {});

    // 0D and the Load of the entries.
    Buffer Bytes() const;

    bool operator==(const Document&) const = default;

private:
    Entries entries_;
};

class Zornizer {
public:
    Zornizer() = default;
    explicit Zornizer(const WireConfig& cfg) : cfg_(cfg) {}
    Zornizer(const Zornizer&) = default;
    Zornizer(Zornizer&&) noexcept = default;
    Zornizer& operator=(const Zornizer&) = default;
    Zornizer& operator=(Zornizer&&) noexcept = default;
    ~Zornizer();

    // An empty encoder with this one's configuration, for a nested compound. Its storage is
    // taken from what ended encoders of the same thread gave back, so walks over many
    // compounds allocate only for their output once the thread has written a few.
    Zornizer child();
    // An empty encoder for one value whose bytes are then taken with take(): its body keeps a
    // byte in front for the value's tag, so a large value is handed over without a copy.
    static Zornizer for_output(const WireConfig& cfg);

    const WireConfig& config() const noexcept { return cfg_; }
    uint64_t count() const noexcept { return counter_; }

    void ZornizeNull() { write(WireType::Null, {}); }
    void ZornizeBool(bool v) { write(v ? WireType::True : WireType::False, {}); }
    void ZornizeString(std::string_view v) {
        write(WireType::Word, {reinterpret_cast<const uint8_t*>(v.data()), v.size()});
    }
    void ZornizeRaw(const Raw& v);
    void ZornizeBytes(std::span<const uint8_t> v);
    void ZornizeUint(uint64_t v) { write_magnitude(WireType::PosInt, v); }
    void ZornizeInt(int64_t v) {
        if (v < 0) {
            write_magnitude(WireType::NegInt, uint64_t{0} - static_cast<uint64_t>(v));
        } else {
            write_magnitude(WireType::PosInt, static_cast<uint64_t>(v));
        }
    }
    void ZornizeFloat32(float v);
    void ZornizeFloat64(double v);
    // A big integer given by sign and big-endian magnitude (leading zeros dropped here).
    void ZornizeBigIntMagnitude(bool negative, std::span<const uint8_t> magnitude);
    template <BigIntType B> void ZornizeBigInt(const B* v) {
        if (v == nullptr) {
            ZornizeNull();
            return;
        }
        Buffer mag;
        BigIntTraits<B>::magnitude(*v, mag);
        ZornizeBigIntMagnitude(BigIntTraits<B>::negative(*v), mag);
    }
    tl::expected<void, Error> ZornizeAny(const Any& v);
    void ZornizePacked(const Zornizer* other);
    void ZornizeDocument(const Document* doc);

    // Appends one element written by the value walk.
    template <class T> tl::expected<void, Error> Zornize(const T& value);

    // 00 when empty, the one element as it is, or everything as one Pack.
    Buffer Bytes() const;
    // Everything written, as one Pack.
    Buffer Packed() const;
    // Bytes, reusing the encoder's storage where it can.
    Buffer take() &&;

    // Room for elements still to come, so large compounds grow without copying.
    void reserve(std::size_t head_bytes, std::size_t body_bytes) {
        head_.reserve(head_.size() + head_bytes);
        body_.reserve(body_.size() + body_bytes);
    }

    // One element with the wire type and data of another encoder's Bytes: Null, its single
    // value, or a Pack of its values.
    void embed(const Zornizer& inner);
    // One Doc or Pack element holding the Load of a child encoder's content.
    void write_compound(WireType wire, const Zornizer& child);

    // Writes the tag of one element whose n data bytes the caller fills at the result.
    uint8_t* open_element(WireType wire, std::size_t n);

private:
    // One Doc or Pack element of the Load of this head and content.
    void write_load(WireType wire, std::span<const uint8_t> head, std::span<const uint8_t> content);

    void write(WireType wire, std::span<const uint8_t> data) {
        append_varint(head_, (offset() << 4) | static_cast<uint64_t>(wire));
        body_.insert(body_.end(), data.begin(), data.end());
        ++counter_;
    }
    void write_magnitude(WireType wire, uint64_t v) {
        uint8_t tmp[8];
        write(wire, {tmp, magnitude_be(v, tmp)});
    }
    // Where the next element's data starts, counted from the first element's.
    uint64_t offset() const noexcept { return body_.size() - lead_; }
    std::span<const uint8_t> content() const noexcept {
        return std::span<const uint8_t>(body_).subspan(lead_);
    }
    void append_load(Buffer& out) const;
    std::size_t load_size() const;

    Buffer head_;
    Buffer body_;
    std::size_t lead_ = 0; // bytes in front of the body's content, see for_output
    uint64_t counter_ = 0;
    WireConfig cfg_;
};

inline Zornizer NewZornizer(std::initializer_list<Option> options = {}) {
    return Zornizer(make_config(options));
}

// --- the value walk -------------------------------------------------------------------

namespace detail {

template <class T> tl::expected<void, Error> zornize_value(Zornizer& z, const T& v);

template <class T>
concept Zornizable = requires(const T& v) {
    { v.Zornize() } -> std::same_as<tl::expected<Zornizer, Error>>;
};

inline tl::expected<void, Error> ok() {
    return {};
}

// Writes one record field; on failure keeps the error and stops the fold.
template <class M> bool zornize_field(Zornizer& z, const M& value, std::optional<Error>& failure) {
    if (auto r = zornize_value(z, value); !r) {
        failure.emplace(std::move(r.error()));
        return false;
    }
    return true;
}

// --- the sized walk ----------------------------------------------------------------------
//
// Values whose bytes follow from the value alone and cannot fail to be written are sized
// first and then written with every byte in its final place: each compound's head and body
// go straight into the enclosing body, without encoders of their own and without copies.

// The parts of a compound's data: its tags and its elements' data.
struct PackSize {
    uint64_t tags = 0;
    uint64_t data = 0;

    uint64_t header() const noexcept { return (tags << 4) | 0x0F; }
    uint64_t total() const noexcept { return varint_size(header()) + tags + data; }
    // One more element of n data bytes.
    void add(WireType wire, uint64_t n) noexcept {
        tags += varint_size((data << 4) | static_cast<uint64_t>(wire));
        data += n;
    }
};

// Bytes that grow without zeroing and are kept from value to value.
struct Arena {
    std::unique_ptr<uint8_t[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;

    // Room for n more bytes at the result.
    uint8_t* room(std::size_t n) {
        if (capacity - size < n) [[unlikely]] {
            grow(n);
        }
        return bytes.get() + size;
    }
    [[gnu::noinline]] void grow(std::size_t n);
};

// What the sizing of one value keeps for its writing, in the order the walk meets them: the
// sizes of its compounds, and for its maps, which are costly to reach twice, their entries,
// or the tags and data of maps without compounds inside, already written.
struct SizeLog {
    std::vector<PackSize> packs;
    std::vector<const void*> entries;
    Arena heads;
    Arena bodies;

    void clear() noexcept {
        packs.clear();
        entries.clear();
        heads.size = 0;
        bodies.size = 0;
    }
    // Lets go of what a huge value made the log grow to.
    void trim();
};
// The thread's log.
SizeLog& size_log();

// The layouts that the sized walk writes: the default ones.
inline bool sized_layout(const WireConfig& cfg) noexcept {
    return !cfg.packBytes && !cfg.docStructs && !cfg.docStrMaps;
}

template <class T> constexpr bool byte_string() {
    if constexpr (is_list_v<T>) {
        return is_uint8_kind_v<typename list_traits<T>::element>;
    } else if constexpr (is_array_v<T>) {
        return is_uint8_kind_v<typename array_traits<T>::element>;
    } else {
        return false;
    }
}

// Whether the sized walk writes T: no self-encoding, Any or big integer anywhere inside, and
// maps that need no sort of their own. Nesting deeper than the bound (a type that holds
// itself, for one) takes the general walk.
template <class T, unsigned Depth = 0> constexpr bool sized() {
    constexpr Kind kind = kind_of<T>();
    if constexpr (Depth > 12 || Zornizable<T> || std::is_same_v<T, Any> || BigIntType<T> ||
                  std::is_same_v<T, std::nullptr_t>) {
        return false;
    } else if constexpr (is_reference_v<T>) {
        return sized<typename reference_traits<T>::referred, Depth + 1>();
    } else if constexpr (std::is_enum_v<T>) {
        return sized<std::underlying_type_t<T>, Depth>();
    } else if constexpr (std::is_same_v<T, Document> || std::is_same_v<T, Raw> ||
                         byte_string<T>()) {
        return true;
    } else if constexpr (kind >= Kind::Bool && kind <= Kind::Float64) {
        return true;
    } else if constexpr (kind == Kind::Text) {
        return true;
    } else if constexpr (kind == Kind::Array) {
        return sized<typename array_traits<T>::element, Depth + 1>();
    } else if constexpr (is_map_v<T>) {
        using K = typename T::key_type;
        return map_traits<T>::value_ordered && orderable<K>() &&
               !std::is_floating_point_v<typename unorderable_part<K>::type> &&
               sized<K, Depth + 1>() && sized<typename T::mapped_type, Depth + 1>();
    } else if constexpr (kind == Kind::List) {
        return sized<typename list_traits<T>::element, Depth + 1>();
    } else if constexpr (Described<T>) {
        return std::apply(
            [](const auto&... f) {
                return ((!f.written() ||
                         sized<typename std::remove_cvref_t<decltype(f)>::type, Depth + 1>()) &&
                        ...);
            },
            record_desc<T>.fields);
    } else {
        return false;
    }
}

// The map that holds a compound's entries: itself, or a document's.
template <class T> const auto& entries_of(const T& v) {
    if constexpr (std::is_same_v<T, Document>) {
        return v.entries();
    } else {
        return v;
    }
}

// Calls visit on every element of a list, array or record in order. Inlined, so that what
// visit keeps of the walk stays in registers.
template <class T, class Visit>
[[gnu::always_inline]] inline void each_element(const T& v, const Visit& visit) {
    if constexpr (is_list_v<T> || is_array_v<T>) {
        for (const auto& e : v) {
            visit(e);
        }
    } else {
        each_written_field<T>([&](const auto& f) __attribute__((always_inline)) {
            visit(v.*(f.member));
            return true;
        });
    }
}

template <class T> constexpr bool sized_compound() {
    return std::is_same_v<T, Document> || is_map_v<T> || Described<T> ||
           (!byte_string<T>() && (is_list_v<T> || is_array_v<T>));
}

// Sized values without a compound inside.
template <class T> constexpr bool sized_leaf() {
    if constexpr (is_reference_v<T>) {
        return sized_leaf<typename reference_traits<T>::referred>();
    } else {
        return sized<T>() && !sized_compound<T>();
    }
}

template <class T> constexpr bool leaf_entries() {
    if constexpr (std::is_same_v<T, Document>) {
        return true;
    } else {
        return sized_leaf<typename T::key_type>() && sized_leaf<typename T::mapped_type>();
    }
}

// Whether the sizing of a map writes its entries at once: worth it for maps without
// compounds inside that are large enough to be costly to reach twice; smaller ones are
// written in place like any compound.
template <class T> bool prewritten(const T& v) noexcept {
    if constexpr (leaf_entries<T>()) {
        return entries_of(v).size() >= 64;
    } else {
        return false;
    }
}

template <class T> uint64_t magnitude_of(T v) {
    if constexpr (std::is_signed_v<T>) {
        const auto s = static_cast<int64_t>(v);
        return s < 0 ? uint64_t{0} - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
    } else {
        return static_cast<uint64_t>(v);
    }
}

template <class T> WireType sized_wire(const T& v) {
    constexpr Kind kind = kind_of<T>();
    if constexpr (is_reference_v<T>) {
        return reference_traits<T>::is_null(v) ? WireType::Null : sized_wire(*v);
    } else if constexpr (std::is_same_v<T, bool>) {
        return v ? WireType::True : WireType::False;
    } else if constexpr (std::is_enum_v<T>) {
        return sized_wire(static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (kind >= Kind::Int8 && kind <= Kind::Int64) {
        return v < 0 ? WireType::NegInt : WireType::PosInt;
    } else if constexpr (kind >= Kind::Uint8 && kind <= Kind::Uint64) {
        return WireType::PosInt;
    } else if constexpr (kind == Kind::Float32 || kind == Kind::Float64) {
        return WireType::Float;
    } else if constexpr (std::is_same_v<T, Document>) {
        return WireType::Doc;
    } else if constexpr (std::is_same_v<T, Raw>) {
        return WireType::Raw;
    } else if constexpr (kind == Kind::Text || byte_string<T>()) {
        return WireType::Word;
    } else {
        return WireType::Pack;
    }
}

// The data size of v; every compound inside adds its parts to `log` in walk order.
template <class T> void put_leaf(SizeLog& log, PackSize& size, const T& v);

template <class T> uint64_t sized_data(const T& v, SizeLog& log) {
    constexpr Kind kind = kind_of<T>();
    if constexpr (is_reference_v<T>) {
        return reference_traits<T>::is_null(v) ? 0 : sized_data(*v, log);
    } else if constexpr (std::is_same_v<T, bool>) {
        return 0;
    } else if constexpr (std::is_enum_v<T>) {
        return sized_data(static_cast<std::underlying_type_t<T>>(v), log);
    } else if constexpr (kind >= Kind::Int8 && kind <= Kind::Uint64) {
        return magnitude_bytes(magnitude_of(v));
    } else if constexpr (kind == Kind::Float32 || kind == Kind::Float64) {
        return sizeof(T);
    } else if constexpr (std::is_same_v<T, Raw>) {
        return v.absent() ? 1 : v.bytes().size();
    } else if constexpr (kind == Kind::Text || byte_string<T>()) {
        return v.size();
    } else {
        const std::size_t at = log.packs.size();
        log.packs.emplace_back();
        PackSize size;
        // The steps of the walks are inlined into their compound's loop.
        auto add = [&](const auto& e) __attribute__((always_inline)) {
            const uint64_t n = sized_data(e, log);
            size.add(sized_wire(e), n);
        };
        if constexpr (std::is_same_v<T, Document> || is_map_v<T>) {
            if (prewritten(v)) {
                // Written here, once; the writing copies it in.
                for (const auto& [key, value] : entries_of(v)) {
                    put_leaf(log, size, key);
                    put_leaf(log, size, value);
                }
                log.packs[at] = size;
                return size.total();
            }
            for (const auto& entry : entries_of(v)) {
                log.entries.push_back(&entry);
                add(entry.first);
                add(entry.second);
            }
        } else {
            each_element(v, add);
        }
        log.packs[at] = size;
        return size.total();
    }
}

// Where the sized walk writes: the compound sizes still to come, and the end of the
// output, up to which a number may be stored eight bytes at a time.
struct SizedOut {
    const PackSize* next;
    const void* const* entry;
    const uint8_t* heads;
    const uint8_t* bodies;
    const uint8_t* limit;
};

// n bytes from src to dst: short texts without a call.
[[gnu::always_inline]] inline uint8_t* put_bytes(uint8_t* dst, const void* src, std::size_t n) {
    const auto* p = static_cast<const uint8_t*>(src);
    if (n >= 8 && n <= 16) {
        std::memcpy(dst, p, 8);
        std::memcpy(dst + n - 8, p + n - 8, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(dst, p, 4);
        std::memcpy(dst + n - 4, p + n - 4, 4);
    } else if (n < 4) {
        for (std::size_t i = 0; i < n; ++i) {
            dst[i] = p[i];
        }
    } else {
        std::memcpy(dst, p, n);
    }
    return dst + n;
}

// Writes the data of v at out and gives its end. Whatever lies past a value's data is
// written after it, so a number may be stored as eight bytes of which the extra ones are
// written over again.
template <class T> uint8_t* put_sized(uint8_t* out, const T& v, SizedOut& w);

// put_sized of the values without a compound of their own, inline in their compound's loop.
template <class T>
[[gnu::always_inline]] inline uint8_t* put_scalar(uint8_t* out, const T& v, SizedOut& w) {
    constexpr Kind kind = kind_of<T>();
    if constexpr (is_reference_v<T>) {
        return reference_traits<T>::is_null(v) ? out : put_sized(out, *v, w);
    } else if constexpr (std::is_same_v<T, bool>) {
        return out;
    } else if constexpr (std::is_enum_v<T>) {
        return put_sized(out, static_cast<std::underlying_type_t<T>>(v), w);
    } else if constexpr (kind >= Kind::Int8 && kind <= Kind::Uint64) {
        const uint64_t m = magnitude_of(v);
        const unsigned n = magnitude_bytes(m);
        if (n != 0 && w.limit - out >= 8) {
            store_be64(out, m << (64 - 8 * n));
        } else {
            magnitude_be(m, out);
        }
        return out + n;
    } else if constexpr (kind == Kind::Float32) {
        const auto bits = std::bit_cast<uint32_t>(v);
        for (unsigned i = 0; i < 4; ++i) {
            out[i] = static_cast<uint8_t>(bits >> (8 * (3 - i)));
        }
        return out + 4;
    } else if constexpr (kind == Kind::Float64) {
        const auto bits = std::bit_cast<uint64_t>(v);
        for (unsigned i = 0; i < 8; ++i) {
            out[i] = static_cast<uint8_t>(bits >> (8 * (7 - i)));
        }
        return out + 8;
    } else if constexpr (std::is_same_v<T, Raw>) {
        if (v.absent()) {
            *out = 0x00; // the encoding of Null
            return out + 1;
        }
        return put_bytes(out, v.bytes().data(), v.bytes().size());
    } else if constexpr (kind == Kind::Text) {
        return put_bytes(out, v.data(), v.size());
    } else if constexpr (byte_string<T>()) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(v[0])>, uint8_t>) {
            return put_bytes(out, v.data(), v.size());
        } else {
            for (const auto& b : v) {
                *out++ = static_cast<uint8_t>(b);
            }
            return out;
        }
    } else {
        static_assert(sized_compound<T>());
        return put_sized(out, v, w);
    }
}

template <class T> uint8_t* put_sized(uint8_t* out, const T& v, SizedOut& w) {
    if constexpr (!sized_compound<T>()) {
        return put_scalar(out, v, w);
    } else {
        const PackSize size = *w.next++;
        uint8_t* head = put_varint(out, size.header());
        if constexpr (std::is_same_v<T, Document> || is_map_v<T>) {
            if (prewritten(v)) {
                if (size.tags != 0) {
                    std::memcpy(head, w.heads, size.tags);
                    std::memcpy(head + size.tags, w.bodies, size.data);
                }
                w.heads += size.tags;
                w.bodies += size.data;
                return head + size.tags + size.data;
            }
        }
        uint8_t* const start = head + size.tags;
        uint8_t* body = start;
        auto put = [&](const auto& e) __attribute__((always_inline)) {
            head = put_varint(head, (static_cast<uint64_t>(body - start) << 4) |
                                        static_cast<uint64_t>(sized_wire(e)));
            body = put_scalar(body, e, w);
        };
        if constexpr (std::is_same_v<T, Document> || is_map_v<T>) {
            using Entry = typename std::remove_cvref_t<decltype(entries_of(v))>::value_type;
            for (std::size_t i = entries_of(v).size(); i != 0; --i) {
                const auto* entry = static_cast<const Entry*>(*w.entry++);
                put(entry->first);
                put(entry->second);
            }
        } else {
            each_element(v, put);
        }
        return body;
    }
}

// Writes one element without a compound inside into the log's arenas.
template <class T> void put_leaf(SizeLog& log, PackSize& size, const T& v) {
    const uint64_t n = sized_data(v, log);
    const WireType wire = sized_wire(v);
    uint8_t* const head = log.heads.room(10);
    const auto tag = static_cast<std::size_t>(
        put_varint(head, (size.data << 4) | static_cast<uint64_t>(wire)) - head);
    log.heads.size += tag;
    uint8_t* body = log.bodies.room(n + 8);
    SizedOut w{nullptr, nullptr, nullptr, nullptr, body + n + 8};
    put_scalar(body, v, w);
    log.bodies.size += n;
    size.tags += tag;
    size.data += n;
}

// One element of the sized walk appended to an encoder.
template <class T> void write_sized(Zornizer& z, const T& v) {
    SizeLog& log = size_log();
    log.clear();
    const uint64_t n = sized_data(v, log);
    uint8_t* out = z.open_element(sized_wire(v), static_cast<std::size_t>(n));
    SizedOut w{log.packs.data(), log.entries.data(), log.heads.bytes.get(), log.bodies.bytes.get(),
               out + n};
    put_sized(out, v, w);
    log.trim();
}

// The standalone encoding of v by the sized walk, in output of its exact size.
template <class T> Buffer sized_bytes(const T& v) {
    SizeLog& log = size_log();
    log.clear();
    const uint64_t n = sized_data(v, log);
    if constexpr (std::is_same_v<T, Document> || is_map_v<T>) {
        if (prewritten(v)) {
            // The parts are all written: joined without zeroing the output first.
            const PackSize size = log.packs[0];
            uint8_t lead[11];
            lead[0] = static_cast<uint8_t>(sized_wire(v));
            uint8_t* const lead_end = put_varint(lead + 1, size.header());
            Buffer out;
            out.reserve(static_cast<std::size_t>(n) + 1);
            out.insert(out.end(), lead, lead_end);
            out.insert(out.end(), log.heads.bytes.get(), log.heads.bytes.get() + size.tags);
            out.insert(out.end(), log.bodies.bytes.get(), log.bodies.bytes.get() + size.data);
            log.trim();
            return out;
        }
    }
    Buffer out(static_cast<std::size_t>(n) + 1);
    out[0] = static_cast<uint8_t>(sized_wire(v)); // the tag of offset 0
    // A value without a compound is one number at most: written byte by byte, since its
    // output is shorter than a wide store.
    const uint8_t* const limit = sized_compound<T>() ? out.data() + out.size() : out.data();
    SizedOut w{log.packs.data(), log.entries.data(), log.heads.bytes.get(), log.bodies.bytes.get(),
               limit};
    put_sized(out.data() + 1, v, w);
    log.trim();
    return out;
}

template <class T> tl::expected<void, Error> zornize_record_pack(Zornizer& z, const T& v) {
    Zornizer child = z.child();
    std::optional<Error> failure;
    each_written_field<T>(
        [&](const auto& f) { return zornize_field(child, v.*(f.member), failure); });
    if (failure) {
        return tl::unexpected(std::move(*failure));
    }
    z.write_compound(WireType::Pack, child);
    return ok();
}

template <class T> tl::expected<void, Error> zornize_record_doc(Zornizer& z, const T& v) {
    Document doc;
    std::optional<Error> failure;
    auto set = [&](const auto& f) {
        if (auto r = doc.Set(std::string(f.doc_key()), v.*(f.member), {inheritCfg(z.config())});
            !r) {
            failure.emplace(std::move(r.error()));
            return false;
        }
        return true;
    };
    each_written_field<T>(set);
    if (failure) {
        return tl::unexpected(WrapError("could not encode into document: ", std::move(*failure)));
    }
    z.ZornizeDocument(&doc);
    return ok();
}

template <class M> tl::expected<void, Error> zornize_map(Zornizer& z, const M& m) {
    using K = typename M::key_type;
    if constexpr (std::is_same_v<K, std::string>) {
        if (z.config().docStrMaps) {
            Document doc;
            for (const auto& [key, value] : m) {
                if (auto r = doc.Set(key, value, {inheritCfg(z.config())}); !r) {
                    return tl::unexpected(
                        WrapError("could not encode into document: ", std::move(r.error())));
                }
            }
            z.ZornizeDocument(&doc);
            return ok();
        }
    }
    if constexpr (!orderable<K>()) {
        return tl::unexpected(unsupported_type<typename unorderable_part<K>::type>());
    } else {
        constexpr bool float_inside = std::is_floating_point_v<typename unorderable_part<K>::type>;
        Zornizer child = z.child();
        if constexpr (map_traits<M>::value_ordered && !float_inside) {
            for (const auto& [key, value] : m) {
                if (auto r = zornize_value(child, key); !r) {
                    return r;
                }
                if (auto r = zornize_value(child, value); !r) {
                    return r;
                }
            }
        } else {
            using Entry = const typename M::value_type*;
            std::vector<Entry> entries;
            entries.reserve(m.size());
            for (const auto& e : m) {
                if (array_key_unordered(e.first)) {
                    return tl::unexpected(unsupported_type<K>());
                }
                entries.push_back(&e);
            }
            merge_sort(entries, [](Entry a, Entry b) { return ValueLt(a->first, b->first); });
            for (Entry e : entries) {
                if (auto r = zornize_value(child, e->first); !r) {
                    return r;
                }
                if (auto r = zornize_value(child, e->second); !r) {
                    return r;
                }
            }
        }
        z.write_compound(WireType::Pack, child);
        return ok();
    }
}

template <class T> tl::expected<void, Error> zornize_value(Zornizer& z, const T& v) {
    constexpr Kind kind = kind_of<T>();
    if constexpr (sized<T>() && sized_compound<T>()) {
        if (sized_layout(z.config())) [[likely]] {
            write_sized(z, v);
            return ok();
        }
    }
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return tl::unexpected(
            IncompatibleValueError("unsupported type: cannot encode untyped nil"));
    } else if constexpr (is_reference_v<T>) {
        if (reference_traits<T>::is_null(v)) {
            z.ZornizeNull();
            return ok();
        }
        return zornize_value(z, *v);
    } else if constexpr (Zornizable<T>) {
        auto inner = v.Zornize();
        if (!inner) {
            return tl::unexpected(std::move(inner.error()));
        }
        z.embed(*inner);
        return ok();
    } else if constexpr (std::is_same_v<T, bool>) {
        z.ZornizeBool(v);
        return ok();
    } else if constexpr (std::is_enum_v<T>) {
        return zornize_value(z, static_cast<std::underlying_type_t<T>>(v));
    } else if constexpr (kind >= Kind::Int8 && kind <= Kind::Int64) {
        z.ZornizeInt(static_cast<int64_t>(v));
        return ok();
    } else if constexpr (kind >= Kind::Uint8 && kind <= Kind::Uint64) {
        z.ZornizeUint(static_cast<uint64_t>(v));
        return ok();
    } else if constexpr (kind == Kind::Float32) {
        z.ZornizeFloat32(v);
        return ok();
    } else if constexpr (kind == Kind::Float64) {
        z.ZornizeFloat64(v);
        return ok();
    } else if constexpr (kind == Kind::Array) {
        using E = typename array_traits<T>::element;
        if constexpr (is_uint8_kind_v<E>) {
            if constexpr (std::is_same_v<E, uint8_t>) {
                z.ZornizeBytes(v);
            } else {
                std::array<uint8_t, array_traits<T>::length> bytes;
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    bytes[i] = static_cast<uint8_t>(v[i]);
                }
                z.ZornizeBytes(bytes);
            }
            return ok();
        } else {
            Zornizer child = z.child();
            for (const auto& e : v) {
                if (auto r = zornize_value<E>(child, e); !r) {
                    return r;
                }
            }
            z.write_compound(WireType::Pack, child);
            return ok();
        }
    } else if constexpr (std::is_same_v<T, Document>) {
        z.ZornizeDocument(&v);
        return ok();
    } else if constexpr (is_map_v<T>) {
        return zornize_map(z, v);
    } else if constexpr (std::is_same_v<T, Any>) {
        return z.ZornizeAny(v);
    } else if constexpr (std::is_same_v<T, Raw>) {
        z.ZornizeRaw(v);
        return ok();
    } else if constexpr (kind == Kind::List) {
        using E = typename list_traits<T>::element;
        if constexpr (is_uint8_kind_v<E>) {
            if constexpr (std::is_same_v<E, uint8_t>) {
                z.ZornizeBytes(v);
            } else {
                Buffer bytes(v.size());
                for (std::size_t i = 0; i < v.size(); ++i) {
                    bytes[i] = static_cast<uint8_t>(v[i]);
                }
                z.ZornizeBytes(bytes);
            }
            return ok();
        } else {
            Zornizer child = z.child();
            if constexpr (std::is_arithmetic_v<E>) {
                // Numbers take at most their width in data; tags at most the varint of the
                // last offset.
                std::size_t body = v.size() * sizeof(E);
                child.reserve(v.size() * varint_size(uint64_t{body} << 4), body);
            }
            for (const auto& e : v) {
                if (auto r = zornize_value<E>(child, e); !r) {
                    return r;
                }
            }
            z.write_compound(WireType::Pack, child);
            return ok();
        }
    } else if constexpr (kind == Kind::Text) {
        z.ZornizeString(v);
        return ok();
    } else if constexpr (BigIntType<T>) {
        z.ZornizeBigInt(&v);
        return ok();
    } else if constexpr (Described<T>) {
        if (z.config().docStructs) {
            return zornize_record_doc(z, v);
        }
        return zornize_record_pack(z, v);
    } else {
        static_assert(kind != Kind::Invalid, "type has no zorn description");
        return tl::unexpected(unsupported_type<T>());
    }
}

} // namespace detail

template <class T> tl::expected<void, Error> Zornizer::Zornize(const T& value) {
    return detail::zornize_value(*this, value);
}

// Writes one value; on failure no bytes.
template <class T>
tl::expected<Buffer, Error> Zornize(const T& value, std::initializer_list<Option> options = {}) {
    const WireConfig cfg = make_config(options);
    if constexpr (detail::sized<T>()) {
        if (detail::sized_layout(cfg)) [[likely]] {
            return detail::sized_bytes(value);
        }
    }
    // Working storage from the spare pool; only the output is allocated.
    Zornizer z = Zornizer::for_output(cfg);
    if (auto r = z.Zornize(value); !r) {
        return tl::unexpected(std::move(r.error()));
    }
    return std::move(z).take();
}

template <class T>
tl::expected<void, Error> Document::Set(std::string key, const T& value,
                                        std::initializer_list<Option> options) {
    auto bytes = zorn::Zornize(value, options);
    if (!bytes) {
        return tl::unexpected(
            WrapError("document value could not be encoded for key '" + key + "': ",
                      std::move(bytes.error())));
    }
    SetRaw(std::move(key), Raw(std::move(*bytes)));
    return {};
}

} // namespace ulvo::runtime::zorn
