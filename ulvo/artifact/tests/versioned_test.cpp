/*
 * Checks the 0.3.2 and 0.4.0 encodings of data types and field tables against hand-written hex,
 * and the 0.3.2 reader on good and broken input. versioned_hex writes a value through the wrapper
 * for a version, while bytes turns a hex string into input for the reader. Most tables are built
 * with add_field; table_of writes one directly, for contents that a TypeFields cannot hold. The
 * last test covers a primitive outside a data type, where the written and the read form differ.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/artifact/versioned.h"

namespace ulvo::artifact {
namespace {

using velk::support::to_hex;

// The counterpart of spaced for input: it gives decoded bytes instead of digits. value() throws on
// malformed hex, so a typing error in a case ends the test at once.
zorn::Bytes bytes(std::string_view hex) {
    std::string digits;
    for (char c : hex) {
        if (c != ' ') {
            digits += c;
        }
    }
    return velk::support::from_hex(digits).value();
}

// The version is named by the caller, and the argument picks between this overload for types and
// the one for field tables.
template <class V> std::string versioned_hex(const DataType& t) {
    return to_hex(zorn::zornize(VersionedDataType<V>(t)));
}
template <class V> std::string versioned_hex(const TypeFields& f) {
    return to_hex(zorn::zornize(VersionedTypeFields<V>(f)));
}

std::string spaced(std::string_view hex) {
    std::string out;
    for (char c : hex) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// A field table of bool fields with the names, written as a writer would, repeats included.
zorn::Bytes table_of(const std::vector<std::string>& names) {
    // Goes around TypeFields because that keys fields by an 8-bit slot and cannot carry 257 of
    // them. Name and type are written in turn, just as write_type_fields does it.
    zorn::ZornWriteBuffer buf;
    buf.write_pack();
    buf.write_load();
    for (const auto& n : names) {
        zorn::write(buf, n);
        write_data_type<Type032>(buf, Primitive::Bool);
    }
    buf.repack();
    return buf.output();
}

DataType class_c() {
    TypeFields f;
    f.add_field(0, {"x", Primitive::Bool});
    return DataType(Class{"C", f, {}});
}

TEST(Versioned, WorkedEncodingsInBothDirections) {
    struct Case {
        DataType type;
        std::string_view v032;
        std::string_view v040;
    };
    // The two columns differ only in the kind byte of classes (5 against 4) and events (6 against
    // 5). Kind 0 takes no data, so a primitive starts with two tags at offset 0, 03 03, followed
    // by the code byte. For [3]bool the element is a 4-byte pack at offset 1, which puts the size
    // at offset 5 with the tag 53. The method value 256 takes two data bytes, 01 00.
    const Case cases[] = {
        {DataType::from("string").value(), "0e 2f 03 03 03", "0e 2f 03 03 03"},
        {DataType::from("null").value(), "0e 2f 03 03 00", "0e 2f 03 03 00"},
        {DataType::from("cargs").value(), "0e 2f 03 03 fe", "0e 2f 03 03 fe"},
        {DataType::from("ptr").value(), "0e 2f 03 03 ff", "0e 2f 03 03 ff"},
        {DataType::from("[]u64").value(), "0e 2f 03 1e 02 2f 03 03 05",
         "0e 2f 03 1e 02 2f 03 03 05"},
        {DataType::from("[3]bool").value(), "0e 3f 03 1e 53 01 2f 03 03 01 03",
         "0e 3f 03 1e 53 01 2f 03 03 01 03"},
        {DataType::from("map[string]u64").value(), "0e 3f 03 13 2e 03 03 2f 03 03 05",
         "0e 3f 03 13 2e 03 03 2f 03 03 05"},
        // Map keys are signed: null has no data, ptr is a NegInt.
        {DataType::from("map[null]u64").value(), "0e 3f 03 13 1e 03 2f 03 03 05",
         "0e 3f 03 13 1e 03 2f 03 03 05"},
        {DataType::from("map[ptr]u64").value(), "0e 3f 03 14 2e 03 01 2f 03 03 05",
         "0e 3f 03 14 2e 03 01 2f 03 03 05"},
        {class_c(), "0e 5f 03 16 2e ae 01 05 43 2f 06 1e 78 2f 03 03 01 0f",
         "0e 5f 03 16 2e ae 01 04 43 2f 06 1e 78 2f 03 03 01 0f"},
        {DataType(Event{"E", 1, {}}), "0e 4f 03 16 23 3e 06 45 01 0f",
         "0e 4f 03 16 23 3e 05 45 01 0f"},
        // Topics 0 still carry one data byte.
        {DataType(Event{"E", 0, {}}), "0e 4f 03 16 23 3e 06 45 00 0f",
         "0e 4f 03 16 23 3e 05 45 00 0f"},
        // Methods in ascending code order, codes one data byte each.
        {DataType(Class{"K", {}, {{7, 1}, {0, 256}}}),
         "0e 4f 03 16 2e 3e 05 4b 0f 4f 03 13 33 43 00 01 00 07 01",
         "0e 4f 03 16 2e 3e 04 4b 0f 4f 03 13 33 43 00 01 00 07 01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(versioned_hex<Type032>(c.type), spaced(c.v032)) << c.type.to_string();
        EXPECT_EQ(versioned_hex<Type040>(c.type), spaced(c.v040)) << c.type.to_string();
        // Only the 0.3.2 column is read back, as the reader under test is the one for Type032.
        auto back = zorn::dezornize<VersionedDataType<Type032>>(bytes(c.v032));
        ASSERT_TRUE(back) << c.type.to_string() << ": " << back.error().to_string();
        EXPECT_EQ(back->get(), c.type) << c.type.to_string();
    }
}

TEST(Versioned, FieldTables) {
    TypeFields one;
    one.add_field(0, {"a", Primitive::U64});
    EXPECT_EQ(versioned_hex<Type032>(one), "0e2f061e612f030305");
    EXPECT_EQ(versioned_hex<Type040>(one), "0e2f061e612f030305");
    EXPECT_EQ(versioned_hex<Type032>(TypeFields{}), "0e0f");

    // Slots are not written: gaps close up on reading, names follow their new slots.
    TypeFields gaps;
    gaps.add_field(0, {"a", Primitive::U64});
    gaps.add_field(2, {"b", Primitive::Bool});
    gaps.add_field(5, {"c", DataType::from("[]string").value()});
    auto back = zorn::dezornize<VersionedTypeFields<Type032>>(
        zorn::zornize(VersionedTypeFields<Type032>(gaps)));
    ASSERT_TRUE(back);
    TypeFields renumbered;
    renumbered.add_field(0, {"a", Primitive::U64});
    renumbered.add_field(1, {"b", Primitive::Bool});
    renumbered.add_field(2, {"c", DataType::from("[]string").value()});
    // Slots 0, 2 and 5 come back as 0, 1 and 2, so a table with gaps is not equal to its own round
    // trip.
    EXPECT_EQ(back->get(), renumbered);

    // Two fields of one name: two slots, one name at the later slot.
    auto same = zorn::dezornize<VersionedTypeFields<Type032>>(table_of({"a", "a"}));
    ASSERT_TRUE(same) << same.error().to_string();
    EXPECT_EQ(same->get().table.size(), 2u);
    EXPECT_EQ(same->get().symbols, (decltype(gaps.symbols){{"a", 1}}));
}

TEST(Versioned, ReadErrors) {
    struct Case {
        std::string_view hex;
        std::string message;
    };
    // The row without data gets through the integer read, where no bytes mean 0, and fails on the
    // raw byte that follows. In the map row the 9 is the key, which passes the same range check as
    // a primitive's code.
    const Case cases[] = {
        // Kind 4 is not a 0.3.2 kind.
        {"0e 2f 03 13 04 03",
         "error parsing Zorn buffer: invalid type: 4 is not a valid datatype kind"},
        {"0e 2f 03 13 07 03",
         "error parsing Zorn buffer: invalid type: 7 is not a valid datatype kind"},
        // A primitive code written without data.
        {"0e 2f 03 03", "buffer end reached, not enough data"},
        {"0e 2f 03 03 09",
         "error parsing Zorn buffer: invalid type: primitive encoding is not in [-2..7]: 9"},
        {"0e 3f 03 13 2e 03 09 2f 03 03 05",
         "error parsing Zorn buffer: invalid type: primitive encoding is not in [-2..7]: 9"},
    };
    for (const auto& c : cases) {
        auto t = zorn::dezornize<VersionedDataType<Type032>>(bytes(c.hex));
        ASSERT_FALSE(t) << c.hex;
        EXPECT_EQ(t.error().to_string(), c.message) << c.hex;
    }
    // The table holds the name "a" and ends where its type should begin, so the error comes from
    // the nested type and passes through the table reader unchanged.
    auto cut = zorn::dezornize<VersionedTypeFields<Type032>>(bytes("0e 1f 06 61"));
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().is_buffer_end());
    // Something other than a pack.
    auto word = zorn::dezornize<VersionedDataType<Type032>>(bytes("06 61"));
    ASSERT_FALSE(word);
    EXPECT_EQ(word.error().kind(), zorn::ZornError::Kind::UnexpectedWiretype);
}

TEST(Versioned, KindIsTakenByItsLowByte) {
    // Kind 261 (0x0105) reads as a class.
    auto t = zorn::dezornize<VersionedDataType<Type032>>(bytes("0e 4f 03 26 3e 4e 01 05 43 0f 0f"));
    ASSERT_TRUE(t) << t.error().to_string();
    EXPECT_EQ(t->get(), DataType(Class{"C", {}, {}}));
    // The same number means different things by version: 5 is an event for Type040 and a class for
    // Type032, and 6 is valid only for the latter.
    EXPECT_EQ(Type040::u8_to_dt_kind(5).value(), DataTypeKind::Event);
    EXPECT_EQ(Type040::u8_to_dt_kind(6).error().message(),
              "invalid type: 6 is not a valid datatype kind");
}

TEST(Versioned, MoreThan256FieldsOverflow) {
    TypeFields full;
    for (int i = 0; i < 256; ++i) {
        full.add_field(static_cast<std::uint8_t>(i), {"f" + std::to_string(i), Primitive::Bool});
    }
    // Exactly 256 fields is the largest table that can be read; slots 0 to 255 are then all in
    // use.
    auto encoded = zorn::zornize(VersionedTypeFields<Type032>(full));
    auto back = zorn::dezornize<VersionedTypeFields<Type032>>(encoded);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get().table.size(), 256u);

    // The 257th field would take slot 0 again.
    std::vector<std::string> names;
    for (int i = 0; i < 257; ++i) {
        names.push_back("f" + std::to_string(i));
    }
    // The names are distinct, so it is the count and not a repeat that causes the failure.
    auto over = zorn::dezornize<VersionedTypeFields<Type032>>(table_of(names));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), zorn::ZornError::integer_overflow());
}

TEST(Versioned, OptionalTables) {
    using Opt = std::optional<VersionedTypeFields<Type032>>;
    // A pack of one empty table, then nothing: present and empty, then absent.
    auto read_two = [](std::string_view hex) {
        // Both reads use one buffer, since the second result depends on where the first one
        // stopped.
        const auto input = bytes(hex);
        auto buf = zorn::ZornBuffer::try_from(input).value();
        EXPECT_TRUE(zorn::enter_pack(buf));
        auto a = zorn::from_zorn<Opt>(buf).value();
        auto b = zorn::from_zorn<Opt>(buf).value();
        return std::pair{std::move(a), std::move(b)};
    };
    // The single tag 0e points to the data 0f, an empty table. The second read finds no further
    // tag and gives an absent value instead of an error.
    auto [empty, end] = read_two("0e 1f 0e 0f");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->get().empty());
    EXPECT_FALSE(end);
    // A written null and a missing element both give an absent table, so the reader cannot tell
    // them apart.
    auto [null, after] = read_two("0e 1f 00");
    EXPECT_FALSE(null);
    EXPECT_FALSE(after);
}

TEST(Primitive, ReadAndWriteForms) {
    // Written alone, a code keeps its sign in the wire type: Ptr is -1, the negative tag 04 with
    // the magnitude 01. Inside a data type the same code is the unsigned byte ff.
    EXPECT_EQ(to_hex(zorn::zornize(Primitive::Ptr)), "0401");
    EXPECT_EQ(to_hex(zorn::zornize(Primitive::Null)), "03");
    EXPECT_EQ(to_hex(zorn::zornize(Primitive::U64)), "0305");
    // The read form is a pack of the position, code plus 2; later elements are not read.
    EXPECT_EQ(zorn::dezornize<Primitive>(bytes("0e 2f 03 13 02 07")).value(), Primitive::Null);
    // Position 0 is code -2, the lowest one, and position 9 is code 7, the highest. Position 10 is
    // therefore the first to be refused.
    EXPECT_EQ(zorn::dezornize<Primitive>(bytes("0e 1f 03 00")).value(), Primitive::Cargs);
    EXPECT_EQ(zorn::dezornize<Primitive>(bytes("0e 1f 03 0a")).error(),
              zorn::ZornError::enum_index(10));
    zorn::Document doc;
    EXPECT_EQ(primitive_from_document(doc).error().to_string(), "missing field in document: enum");
    // The document stores the encoded pack under "enum", so this goes through the same position
    // form: 9 - 2 = 7 is U256.
    doc = zorn::Document(zorn::Document::Map{{"enum", bytes("0e 1f 03 09")}});
    EXPECT_EQ(primitive_from_document(doc).value(), Primitive::U256);
}

} // namespace
} // namespace ulvo::artifact
