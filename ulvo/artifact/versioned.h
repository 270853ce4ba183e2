#pragma once

// Data types and field tables in the zorn encodings of engines 0.3.2 and 0.4.0 (the latter
// also inside the newer forms). Only the 0.3.2 encoding is read back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include <tl/expected.hpp>

#include "ulvo/artifact/datatype.h"
#include "zorn/codec.h"

namespace ulvo::artifact {

/// The data type variants without payload.
enum class DataTypeKind : std::uint8_t { Primitive, Array, Varray, Map, Class, Event };

inline DataTypeKind kind_of(const DataType& ty) {
    return static_cast<DataTypeKind>(ty.value.index());
}

/// Engine 0.3.2 numbers classes 5 and events 6 (4 is not used).
struct Type032 {
    static constexpr std::uint16_t number(DataTypeKind k) {
        return k >= DataTypeKind::Class ? static_cast<std::uint16_t>(k) + 1
                                        : static_cast<std::uint16_t>(k);
    }
    static tl::expected<DataTypeKind, UlvoError> u8_to_dt_kind(std::uint8_t kind);
};

/// Engine 0.4.0 numbers the variants in their order.
struct Type040 {
    static constexpr std::uint16_t number(DataTypeKind k) { return static_cast<std::uint16_t>(k); }
    static tl::expected<DataTypeKind, UlvoError> u8_to_dt_kind(std::uint8_t kind);
};

/// A value bound to one generation's encoding: one the writers refer to, or one a reader owns.
template <class T, class V> class Versioned {
public:
    Versioned(const T& referred) : value_(&referred) {}
    /// What a reader gives: the value held inside.
    static Versioned owning(T value) {
        Versioned out(nullptr);
        out.value_ = std::move(value);
        return out;
    }

    const T& get() const {
        if (const auto* p = std::get_if<const T*>(&value_)) {
            return **p;
        }
        return std::get<T>(value_);
    }
    /// A copy of the referred value, else the owned one moved out.
    T take() && {
        if (const auto* p = std::get_if<const T*>(&value_)) {
            return **p;
        }
        return std::move(std::get<T>(value_));
    }

    friend bool operator==(const Versioned& a, const Versioned& b) { return a.get() == b.get(); }

private:
    explicit Versioned(std::nullptr_t) : value_(static_cast<const T*>(nullptr)) {}
    std::variant<const T*, T> value_;
};

template <class V> using VersionedDataType = Versioned<DataType, V>;
template <class V> using VersionedTypeFields = Versioned<TypeFields, V>;

/// Writers of both generations.
template <class V> void write_data_type(zorn::ZornWriteBuffer& buf, const DataType& ty);
template <class V> void write_type_fields(zorn::ZornWriteBuffer& buf, const TypeFields& fields);

/// Readers of the 0.3.2 encoding. A field table of more than 256 fields is `IntegerOverflow`.
zorn::Result<DataType> read_data_type_032(zorn::ZornBuffer& buf);
zorn::Result<TypeFields> read_type_fields_032(zorn::ZornBuffer& buf);

extern template void write_data_type<Type032>(zorn::ZornWriteBuffer&, const DataType&);
extern template void write_data_type<Type040>(zorn::ZornWriteBuffer&, const DataType&);
extern template void write_type_fields<Type032>(zorn::ZornWriteBuffer&, const TypeFields&);
extern template void write_type_fields<Type040>(zorn::ZornWriteBuffer&, const TypeFields&);

} // namespace ulvo::artifact

template <class V> struct zorn::Codec<ulvo::artifact::VersionedDataType<V>> {
    static void write(ZornWriteBuffer& buf, const ulvo::artifact::VersionedDataType<V>& v) {
        ulvo::artifact::write_data_type<V>(buf, v.get());
    }
    static Result<ulvo::artifact::VersionedDataType<V>>
    from_zorn(ZornBuffer& buf) requires std::same_as<V, ulvo::artifact::Type032> {
        return ulvo::artifact::read_data_type_032(buf).map([](ulvo::artifact::DataType&& t) {
            return ulvo::artifact::VersionedDataType<V>::owning(std::move(t));
        });
    }
};

template <class V> struct zorn::Codec<ulvo::artifact::VersionedTypeFields<V>> {
    static void write(ZornWriteBuffer& buf, const ulvo::artifact::VersionedTypeFields<V>& v) {
        ulvo::artifact::write_type_fields<V>(buf, v.get());
    }
    static Result<ulvo::artifact::VersionedTypeFields<V>>
    from_zorn(ZornBuffer& buf) requires std::same_as<V, ulvo::artifact::Type032> {
        return ulvo::artifact::read_type_fields_032(buf).map([](ulvo::artifact::TypeFields&& t) {
            return ulvo::artifact::VersionedTypeFields<V>::owning(std::move(t));
        });
    }
};
