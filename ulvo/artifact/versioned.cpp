/*
 * Writes data types and field tables in the 0.3.2 and 0.4.0 encodings and reads the 0.3.2 one. The
 * two writers are templates over a version type whose number function gives the kind, and they
 * call each other, since classes and events contain tables and tables contain types. The two
 * readers mirror that recursion and must take elements in the order they were written. Both
 * readers work on one shared buffer: they enter a pack, read its elements, and leave it only when
 * all went well.
 */
#include "ulvo/artifact/versioned.h"

#include <fmt/format.h>

namespace ulvo::artifact {

namespace {

UlvoError invalid_kind(std::uint8_t kind) {
    return UlvoError::InvalidType(fmt::format("{} is not a valid datatype kind", kind));
}

// The buffer readers can only return a ZornError, so type errors are carried over as text. The
// message is kept, but the original error kind is not.
zorn::ZornError as_zorn(const UlvoError& e) {
    return zorn::ZornError::text_error(e.message());
}

} // namespace

// Kinds 0 to 3 match the enum. 4 is not used in this numbering, so 5 and 6 stand one above their
// enum values: 5 becomes 4, a class, and 6 becomes 5, an event. The casts depend on the order of
// DataTypeKind; reordering it would change what existing bytes mean.
tl::expected<DataTypeKind, UlvoError> Type032::u8_to_dt_kind(std::uint8_t kind) {
    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
        return static_cast<DataTypeKind>(kind);
    case 5:
    case 6:
        return static_cast<DataTypeKind>(kind - 1);
    default:
        return tl::unexpected(invalid_kind(kind));
    }
}

tl::expected<DataTypeKind, UlvoError> Type040::u8_to_dt_kind(std::uint8_t kind) {
    // Here the numbers equal the enum values without a gap, so a range check is enough before the
    // cast.
    if (kind > 5) {
        return tl::unexpected(invalid_kind(kind));
    }
    return static_cast<DataTypeKind>(kind);
}

template <class V> void write_data_type(zorn::ZornWriteBuffer& buf, const DataType& ty) {
    buf.write_pack();
    buf.write_load();
    // The kind goes first because the reader needs it to know which elements follow.
    zorn::write(buf, V::number(kind_of(ty)));
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Primitive>) {
                // The code is always one data byte, its low byte in two's complement.
                zorn::write(buf, static_cast<std::uint8_t>(v));
            } else if constexpr (std::is_same_v<T, DataType::Array>) {
                // The version type is passed down, so nested classes and events use the same kind
                // numbers as the outer type.
                write_data_type<V>(buf, *v.element);
                zorn::write(buf, v.size);
            } else if constexpr (std::is_same_v<T, DataType::Varray>) {
                write_data_type<V>(buf, *v.element);
            } else if constexpr (std::is_same_v<T, DataType::Map>) {
                // Signed, unlike the primitive's code above: -1 is written as a negative integer
                // with the magnitude 1, not as ff. The reader takes the key back as an int8 for
                // the same reason.
                zorn::write(buf, static_cast<std::int8_t>(v.key));
                write_data_type<V>(buf, *v.element);
            } else if constexpr (std::is_same_v<T, Box<Class>>) {
                zorn::write(buf, v->name);
                write_type_fields<V>(buf, v->fields);
                zorn::write(buf, v->methods);
            } else {
                // This last branch stands for events. A new alternative in the variant would also
                // end up here and needs its own branch before it.
                zorn::write(buf, v->name);
                zorn::write(buf, v->topics);
                write_type_fields<V>(buf, v->fields);
            }
        },
        ty.value);
    buf.repack();
}

template <class V> void write_type_fields(zorn::ZornWriteBuffer& buf, const TypeFields& fields) {
    buf.write_pack();
    buf.write_load();
    // The slot is not written; only the order of the fields carries over. Slots 0, 2 and 5 are
    // therefore read back as 0, 1 and 2.
    for (const auto& [slot, field] : fields.table) {
        zorn::write(buf, field.name);
        write_data_type<V>(buf, field.ty);
    }
    buf.repack();
}

// The template bodies are in this source file, so other files can link only against the versions
// instantiated here. A new version type needs its own pair of lines.
template void write_data_type<Type032>(zorn::ZornWriteBuffer&, const DataType&);
template void write_data_type<Type040>(zorn::ZornWriteBuffer&, const DataType&);
template void write_type_fields<Type032>(zorn::ZornWriteBuffer&, const TypeFields&);
template void write_type_fields<Type040>(zorn::ZornWriteBuffer&, const TypeFields&);

// On success the buffer stands behind the type, ready for the next sibling. After an error it may
// still be inside a nested pack, so the caller should give it up and not read on.
zorn::Result<DataType> read_data_type_032(zorn::ZornBuffer& buf) {
    if (auto entered = zorn::enter_pack(buf); !entered) {
        return zorn::fail(std::move(entered.error()));
    }
    auto number = zorn::from_zorn<std::uint16_t>(buf);
    if (!number) {
        return zorn::fail(std::move(number.error()));
    }
    // The number is read with 16 bits and cut to its low byte: 261 is 0x0105 and counts as kind 5.
    auto kind = Type032::u8_to_dt_kind(static_cast<std::uint8_t>(*number));
    if (!kind) {
        return zorn::fail(as_zorn(kind.error()));
    }
    auto read = [&]() -> zorn::Result<DataType> {
        switch (*kind) {
        case DataTypeKind::Primitive: {
            // Only the check and the step to this element matter; the value is dropped. As an
            // unsigned number fe would be 254, while the signed byte taken below gives -2. An
            // element without data passes here as 0 and then fails for want of a byte.
            if (auto code = zorn::from_zorn<std::uint16_t>(buf); !code) {
                return zorn::fail(std::move(code.error()));
            }
            // The same element's first data byte, as a signed code.
            auto byte = buf.read_body(1);
            if (!byte) {
                return zorn::fail(std::move(byte.error()));
            }
            auto p = primitive_from_code(static_cast<std::int8_t>((*byte)[0]));
            if (!p) {
                return zorn::fail(as_zorn(p.error()));
            }
            return DataType(*p);
        }
        case DataTypeKind::Array: {
            // The element type comes before the size, in the order in which write_data_type puts
            // them.
            auto element = read_data_type_032(buf);
            if (!element) {
                return element;
            }
            auto size = zorn::from_zorn<std::uint64_t>(buf);
            if (!size) {
                return zorn::fail(std::move(size.error()));
            }
            return DataType(DataType::Array{std::move(*element), *size});
        }
        case DataTypeKind::Varray: {
            auto element = read_data_type_032(buf);
            if (!element) {
                return element;
            }
            return DataType(DataType::Varray{std::move(*element)});
        }
        case DataTypeKind::Map: {
            auto code = zorn::from_zorn<std::int8_t>(buf);
            if (!code) {
                return zorn::fail(std::move(code.error()));
            }
            // The signed read allows anything from -128 to 127, so the range -2 to 7 is checked
            // here.
            auto key = primitive_from_code(*code);
            if (!key) {
                return zorn::fail(as_zorn(key.error()));
            }
            auto element = read_data_type_032(buf);
            if (!element) {
                return element;
            }
            return DataType(DataType::Map{*key, std::move(*element)});
        }
        case DataTypeKind::Class: {
            auto name = zorn::from_zorn<std::string>(buf);
            if (!name) {
                return zorn::fail(std::move(name.error()));
            }
            auto fields = read_type_fields_032(buf);
            if (!fields) {
                return zorn::fail(std::move(fields.error()));
            }
            // Must follow the fields. A class without methods still has an empty map here.
            auto methods = zorn::from_zorn<std::map<std::uint8_t, std::uint64_t>>(buf);
            if (!methods) {
                return zorn::fail(std::move(methods.error()));
            }
            return DataType(Class{std::move(*name), std::move(*fields), std::move(*methods)});
        }
        case DataTypeKind::Event: {
            auto name = zorn::from_zorn<std::string>(buf);
            if (!name) {
                return zorn::fail(std::move(name.error()));
            }
            auto topics = zorn::from_zorn<std::uint8_t>(buf);
            if (!topics) {
                return zorn::fail(std::move(topics.error()));
            }
            auto fields = read_type_fields_032(buf);
            if (!fields) {
                return zorn::fail(std::move(fields.error()));
            }
            return DataType(Event{std::move(*name), *topics, std::move(*fields)});
        }
        }
        // The kinds returned by u8_to_dt_kind are handled above; this keeps an error result on the
        // path that leaves the switch.
        return zorn::fail(zorn::ZornError::buffer_end());
    };
    auto out = read();
    // Leaving the pack in this one place serves all kinds. Without it, the next read would
    // continue inside this type instead of in the enclosing pack.
    if (out) {
        buf.leave_compound();
    }
    return out;
}

zorn::Result<TypeFields> read_type_fields_032(zorn::ZornBuffer& buf) {
    if (auto entered = zorn::enter_pack(buf); !entered) {
        return zorn::fail(std::move(entered.error()));
    }
    TypeFields out;
    // Wider than the 8-bit slot so that 256 can be represented. As a uint8_t it would wrap to 0,
    // and the check in the loop could not catch the overflow.
    unsigned slot = 0;
    while (!buf.at_head_end()) {
        // Tested only when another field is waiting, so a table of exactly 256 fields passes and
        // the 257th is refused before its name is read.
        if (slot > 0xFF) {
            return zorn::fail(zorn::ZornError::integer_overflow());
        }
        auto name = zorn::from_zorn<std::string>(buf);
        if (!name) {
            return zorn::fail(std::move(name.error()));
        }
        auto ty = read_data_type_032(buf);
        if (!ty) {
            return zorn::fail(std::move(ty.error()));
        }
        // Slots are given out by position. A repeated name is accepted: both fields stay in the
        // table, and the name points to the later slot.
        out.add_field(static_cast<std::uint8_t>(slot), TypeField{std::move(*name), std::move(*ty)});
        ++slot;
    }
    buf.leave_compound();
    return out;
}

} // namespace ulvo::artifact
