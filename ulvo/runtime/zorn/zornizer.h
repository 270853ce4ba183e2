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

    // One Pack element whose elements need no compound of their own, written straight into
    // the body with the bytes a child encoder would give: `each(visit)` calls visit(wire
    // type, data) for every element in order, with a text's bytes, an integer's magnitude or
    // a PlainPack as the data, and is called twice.
    template <class Each> void write_plain_pack(const Each& each) {
        // The sizes of the inner packs are kept from the first call for the second.
        std::vector<PackSize>& inner = inner_sizes();
        inner.clear();
        PackSize size;
        each([&](WireType wire, const auto& value) {
            size.tags += varint_size((size.data << 4) | static_cast<uint64_t>(wire));
            if constexpr (requires { value.each; }) {
                inner.push_back(plain_pack_size(value.each));
                size.data += inner.back().total();
            } else {
                size.data += plain_size(value);
            }
        });
        uint8_t* out = open_element(WireType::Pack, size.total());
        put_plain_pack(out, out + size.total(), size, each, inner.data());
        if (inner.capacity() > (std::size_t{1} << 16)) {
            inner = {}; // a huge list's sizes are not kept for the thread's lifetime
        }
    }

    // A Pack of plain elements inside such a Pack, given by its own `each`.
    template <class Each> struct PlainPack { const Each& each; };

    // The Pack element of write_plain_pack for values costly to walk twice: `each` is
    // called once, into the thread's working storage, which is then copied in.
    template <class Each> void write_plain_pack_once(const Each& each) {
        Scratch& scratch = plain_scratch();
        Cursor head(scratch.head);
        Cursor body(scratch.body);
        each([&](WireType wire, const auto& value) {
            const std::size_t n = plain_size(value);
            head.room(10);
            body.room(n + 8);
            head.at =
                put_varint(head.at, (uint64_t{body.size()} << 4) | static_cast<uint64_t>(wire));
            using V = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<V, uint64_t>) {
                if (n != 0) {
                    store_be64(body.at, value << (64 - 8 * n)); // room for eight
                }
            } else if constexpr (std::is_same_v<V, std::span<const uint8_t>>) {
                copy_short(body.at, value.data(), n);
            } else {
                put_plain_pack(body.at, body.end, plain_pack_size(value.each), value.each);
            }
            body.at += n;
        });
        write_load(WireType::Pack, head.written(), body.written());
        scratch.trim();
    }

private:
    // Storage that grows without zeroing and is kept from call to call.
    struct Region {
        std::unique_ptr<uint8_t[]> bytes;
        std::size_t capacity = 0;
    };
    struct Scratch {
        Region head;
        Region body;
        // Lets go of what a huge value made the storage grow to.
        void trim();
    };
    static Scratch& plain_scratch();

    // Writes into a region from its start through a pointer, growing it ahead in large steps.
    struct Cursor {
        Region& r;
        uint8_t* at;
        uint8_t* end;

        explicit Cursor(Region& region)
            : r(region), at(region.bytes.get()), end(region.bytes.get() + region.capacity) {}
        std::size_t size() const noexcept { return static_cast<std::size_t>(at - r.bytes.get()); }
        std::span<const uint8_t> written() const noexcept { return {r.bytes.get(), size()}; }
        void room(std::size_t n) {
            if (static_cast<std::size_t>(end - at) < n) [[unlikely]] {
                grow(n);
            }
        }
        [[gnu::noinline]] void grow(std::size_t n);
    };

    // n bytes from src to dst, which has eight to spare: short texts without a call.
    static void copy_short(uint8_t* dst, const void* src, std::size_t n) {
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
    }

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
    static std::size_t plain_size(uint64_t magnitude) { return magnitude_bytes(magnitude); }
    static std::size_t plain_size(std::span<const uint8_t> bytes) { return bytes.size(); }
    template <class Each> static std::size_t plain_size(const PlainPack<Each>& pack) {
        return plain_pack_size(pack.each).total();
    }

    // The parts of a plain Pack's data: its tags and its elements' data.
    struct PackSize {
        uint64_t tags = 0;
        uint64_t data = 0;

        uint64_t header() const noexcept { return (tags << 4) | 0x0F; }
        std::size_t total() const noexcept { return varint_size(header()) + tags + data; }
    };
    // The thread's list of inner pack sizes, for write_plain_pack.
    static std::vector<PackSize>& inner_sizes();

    template <class Each> static PackSize plain_pack_size(const Each& each) {
        PackSize size;
        each([&](WireType wire, const auto& value) {
            size.tags += varint_size((size.data << 4) | static_cast<uint64_t>(wire));
            size.data += plain_size(value);
        });
        return size;
    }

    // Writes the data of a plain Pack of this size at out; the bytes from its end up to
    // `limit` may be written over, since whatever belongs there is written after it.
    // `known`, when given, holds the sizes of its inner packs in order.
    template <class Each>
    static void put_plain_pack(uint8_t* out, uint8_t* limit, const PackSize& size, const Each& each,
                               const PackSize* known = nullptr) {
        out = put_varint(out, size.header());
        uint8_t* payload = out + size.tags;
        uint64_t offset = 0;
        each([&](WireType wire, const auto& value) {
            out = put_varint(out, (offset << 4) | static_cast<uint64_t>(wire));
            using V = std::remove_cvref_t<decltype(value)>;
            std::size_t n = 0;
            if constexpr (std::is_same_v<V, uint64_t>) {
                n = magnitude_bytes(value);
                if (n != 0 && limit - payload >= 8) {
                    // One store of eight bytes; those past the n of this number are written
                    // again by what comes after it.
                    store_be64(payload, value << (64 - 8 * n));
                } else {
                    magnitude_be(value, payload);
                }
            } else if constexpr (std::is_same_v<V, std::span<const uint8_t>>) {
                n = value.size();
                if (n != 0) {
                    std::memcpy(payload, value.data(), n);
                }
            } else {
                const PackSize inner = known != nullptr ? *known++ : plain_pack_size(value.each);
                n = inner.total();
                put_plain_pack(payload, limit, inner, value.each);
            }
            payload += n;
            offset += n;
        });
    }

    void append_load(Buffer& out) const;
    std::size_t load_size() const;
    // Writes the tag of one element whose n data bytes the caller fills at the result.
    uint8_t* open_element(WireType wire, std::size_t n);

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
template <class F, class M>
bool zornize_field(Zornizer& z, const F& f, const M& value, std::optional<Error>& failure) {
    if (!f.written()) {
        return true;
    }
    if (auto r = zornize_value(z, value); !r) {
        failure.emplace(std::move(r.error()));
        return false;
    }
    return true;
}

template <class E> constexpr bool plain_kind();
template <class E> constexpr bool plain_element();
template <class E, class Visit> void visit_plain(const Visit& visit, const E& e);

// Records whose written fields are all plain elements, with at least one.
template <class T> constexpr bool writes_plain_record() {
    return std::apply(
        [](const auto&... f) {
            return (f.written() || ...) &&
                   ((!f.written() ||
                     plain_element<typename std::remove_cvref_t<decltype(f)>::type>()) &&
                    ...);
        },
        record_desc<T>.fields);
}

// Byte strings that the walk writes as one Word unless bytes are packed.
template <class E> constexpr bool plain_bytes() {
    if constexpr (Zornizable<E>) {
        return false;
    } else if constexpr (is_list_v<E>) {
        return std::is_same_v<typename list_traits<E>::element, uint8_t>;
    } else if constexpr (kind_of<E>() == Kind::Array) {
        return std::is_same_v<typename array_traits<E>::element, uint8_t>;
    } else {
        return false;
    }
}

template <class E> constexpr bool plain_record() {
    if constexpr (Described<E> && !Zornizable<E> && !is_reference_v<E> && !is_map_v<E> &&
                  kind_of<E>() != Kind::List && kind_of<E>() != Kind::Array) {
        return writes_plain_record<E>();
    } else {
        return false;
    }
}

// Elements of plain packs: integers and texts, byte strings, and records of those.
template <class E> constexpr bool plain_element() {
    return plain_kind<E>() || plain_bytes<E>() || plain_record<E>();
}

// Whether a plain element holds byte strings, whose form depends on the configuration.
template <class E> constexpr bool plain_has_bytes() {
    if constexpr (plain_record<E>()) {
        return std::apply(
            [](const auto&... f) {
                return ((f.written() &&
                         plain_has_bytes<typename std::remove_cvref_t<decltype(f)>::type>()) ||
                        ...);
            },
            record_desc<E>.fields);
    } else {
        return plain_bytes<E>();
    }
}

// Whether the configuration writes a plain element as the plain packs do: byte strings as
// Words, records as Packs.
template <class E> bool plain_allowed(const WireConfig& cfg) {
    return (!plain_has_bytes<E>() || !cfg.packBytes) && (!plain_record<E>() || !cfg.docStructs);
}

// The `each` of write_plain_pack over the written fields of a plain record.
template <class T> auto plain_fields_of(const T& v) {
    return [&v](const auto& visit) {
        std::apply(
            [&](const auto&... f) {
                ((f.written() ? visit_plain(visit, v.*(f.member)) : void()), ...);
            },
            record_desc<T>.fields);
    };
}

template <class T> tl::expected<void, Error> zornize_record_pack(Zornizer& z, const T& v) {
    if constexpr (writes_plain_record<T>()) {
        // Fields that are one tag and data each, written in place.
        if (!plain_has_bytes<T>() || !z.config().packBytes) {
            z.write_plain_pack(plain_fields_of(v));
            return ok();
        }
    }
    Zornizer child = z.child();
    std::optional<Error> failure;
    std::apply([&](const auto&... f) { (zornize_field(child, f, v.*(f.member), failure) && ...); },
               record_desc<T>.fields);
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
        if (!f.written()) {
            return true;
        }
        if (auto r = doc.Set(std::string(f.doc_key()), v.*(f.member), {inheritCfg(z.config())});
            !r) {
            failure.emplace(std::move(r.error()));
            return false;
        }
        return true;
    };
    std::apply([&](const auto&... f) { (set(f) && ...); }, record_desc<T>.fields);
    if (failure) {
        return tl::unexpected(WrapError("could not encode into document: ", std::move(*failure)));
    }
    z.ZornizeDocument(&doc);
    return ok();
}

// Kinds that the walk writes as one element without a compound and without failing:
// integers and texts.
template <class E> constexpr bool plain_kind() {
    constexpr Kind kind = kind_of<E>();
    return !std::is_enum_v<E> && !Zornizable<E> &&
           ((kind >= Kind::Int8 && kind <= Kind::Int64) ||
            (kind >= Kind::Uint8 && kind <= Kind::Uint64) || kind == Kind::Text);
}

// Hands a plain element's wire type and data, as the walk writes them, to `visit`: a
// text's or byte string's bytes, an integer's magnitude, a record's fields.
template <class E, class Visit> void visit_plain(const Visit& visit, const E& e) {
    constexpr Kind kind = kind_of<E>();
    if constexpr (plain_record<E>()) {
        const auto fields = plain_fields_of(e);
        visit(WireType::Pack, Zornizer::PlainPack<decltype(fields)>{fields});
    } else if constexpr (plain_bytes<E>()) {
        visit(WireType::Word, std::span<const uint8_t>(e.data(), e.size()));
    } else if constexpr (kind == Kind::Text) {
        const std::string_view text(e);
        visit(WireType::Word,
              std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    } else {
        bool negative = false;
        uint64_t m = static_cast<uint64_t>(e);
        if constexpr (kind >= Kind::Int8 && kind <= Kind::Int64) {
            const auto s = static_cast<int64_t>(e);
            negative = s < 0;
            m = negative ? uint64_t{0} - static_cast<uint64_t>(s) : static_cast<uint64_t>(s);
        }
        visit(negative ? WireType::NegInt : WireType::PosInt, m);
    }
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
        if constexpr (map_traits<M>::value_ordered && !float_inside && plain_kind<K>() &&
                      plain_element<typename M::mapped_type>()) {
            // Keys and values that are one tag and data each, or plain records; the tree is
            // walked once, since its nodes are costly to reach.
            if (plain_allowed<typename M::mapped_type>(z.config())) {
                z.write_plain_pack_once([&](const auto& visit) {
                    for (const auto& [key, value] : m) {
                        visit_plain(visit, key);
                        visit_plain(visit, value);
                    }
                });
                return ok();
            }
        }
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
            if constexpr (plain_element<E>()) {
                // Elements that are one tag and data each, or plain records, written in place.
                if (plain_allowed<E>(z.config())) {
                    z.write_plain_pack([&](const auto& visit) {
                        for (const auto& e : v) {
                            visit_plain(visit, e);
                        }
                    });
                    return ok();
                }
            }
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
    // Working storage from the spare pool; only the output is allocated.
    Zornizer z = Zornizer::for_output(make_config(options));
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
