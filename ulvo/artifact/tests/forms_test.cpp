/*
 * Checks the bytes of artifacts and their element records in each versioned form, and reads 0.3.2
 * records back to the generic ones. Small records are compared with hand-written hex through
 * hex_of and compact; whole artifacts come from named, which has no elements, or from
 * testing::sample, a manifest converted with Artifact::try_from. The generic zornize picks a form
 * by the artifact's version, and its output is compared with that of the form called directly.
 * Further cases cover refused elements, reading from documents, and manifests passed through JSON.
 * The tests share no mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/artifact/artifact032.h"
#include "ulvo/artifact/artifact040.h"
#include "ulvo/artifact/artifact050.h"
#include "ulvo/artifact/tests/fixture.h"
#include "ulvo/instruction/conversions.h"

namespace ulvo::artifact {
namespace {

using velk::support::to_hex;

// Lets expected bytes be grouped with spaces. Only the space character is dropped, so a tab or a
// line break in an expected string would stay and make the comparison fail.
std::string compact(std::string_view hex) {
    std::string out;
    for (char c : hex) {
        if (c != ' ') {
            out += c;
        }
    }
    return out;
}

// The digits come out in lower case without gaps, so expected strings must be lower case and go
// through compact before they are compared.
template <class T> std::string hex_of(const T& record) {
    return to_hex(zorn::zornize(record));
}

// With no elements, only the frame and the directory are left to compare. The kind text shows up
// from the 0.5.0 form on and the name from the 0.4.0 form on; the 0.3.2 form writes neither.
Artifact named(Version v) {
    Artifact a;
    a.version = v;
    a.name = "L";
    a.kind = "logic";
    return a;
}

// Inputs and outputs are both absent and there are no instructions, so in the expected hex the
// call fields are 2f 00 00 and the closing instruction list is a bare 0f.
Routine routine_f(Mode mode) {
    return Routine{{}, "f", 7, true, mode, {}};
}

// A pack is the tag 0e, a header holding the length of the tag list, the tags, then the data. A
// tag is the offset of its data times 16 plus the wire type. In 0e 2f 03 16 72 01 02 the header 2f
// announces two tag bytes; 03 is an unsigned integer at offset 0 and 16 a byte string at offset 1,
// so 72 is the op and 01 02 are the args.
TEST(Forms, SmallRecords) {
    struct Case {
        std::string name;
        std::string hex;
        std::string expected;
    };
    // These are the numbers 0, 1, 2, 0. Zero takes no data, so the first two tags share offset 0:
    // 03 03 13 23 with data 01 02. The 050 form keeps only whether a level is Write, which gives
    // true, false, false, true as 02 01 01 02; the 040 form also drops the fourth level.
    const ActorAccess060 levels{AccessLevel::Write, AccessLevel::Read, AccessLevel::None,
                                AccessLevel::Write};
    zorn::Bytes empty;
    // A nested pack has its type in the parent's tag, so its data starts at the header. The three
    // callables differ only in their levels, which take 8, 5 and 4 bytes and start at offset 6;
    // the closing pack therefore sits at 14, 11 or 10. Offset 14 gives 14 * 16 + 14 = 238, the
    // varint ee 01. The asset's name follows 32 bytes: 32 * 16 + 6 = 518, or 86 04. An extern
    // without state still writes a logic state with null fields.
    const std::vector<Case> cases{
        {"instruction with args", hex_of(Instruction{0x72, zorn::Bytes{1, 2}}),
         "0e 2f 03 16 72 01 02"},
        {"instruction without args", hex_of(Instruction::from({0x00, {}})), "0e 2f 03 10 00"},
        {"access level none", hex_of(AccessLevel::None), "03 02"},
        {"access level write", hex_of(AccessLevel::Write), "03"},
        {"mode", hex_of(Mode::Pure), "06 70 75 72 65"},
        {"state kind", hex_of(StateKind::Logic), "03 00"},
        {"levels 060", hex_of(levels), "0e 4f 03 03 13 23 01 02"},
        {"levels 050", hex_of(ActorAccess050::from(levels)), "0e 4f 02 01 01 02"},
        {"levels 040", hex_of(ActorAccess040::from(levels)), "0e 3f 02 01 01"},
        {"asset", hex_of(AssetDef{{}, "e"}), "0e 3f 06 86 04" + std::string(64, '0') + "65"},
        {"constant 032", hex_of(Constant032::try_from({Primitive::U64, {}}).value()),
         "0e 2f 03 16 05"},
        {"null constant 032", hex_of(Constant032::try_from({Primitive::Null, {9}}).value()),
         "0e 2f 03 06 09"},
        {"literal", hex_of(Literal::from({Primitive::U64, {}})), "0e 2f 0e 45 2f 03 03 05"},
        {"empty state 040", hex_of(StateDef040::from({StateKind::Actor, {}})), "0e 2f 03 10 01"},
        {"extern 040 without state", hex_of(ExternDef040::from({"X", {}, {}, {}})),
         "0e 2f 06 1e 58 2f 03 10 00"},
        {"callable 060", hex_of(Callable060::from(Callable::from(routine_f(Mode::Pure)))),
         "0e 7f 0e 36 43 53 6e ee 01 2f 00 00 66 07 01 4f 03 13 13 23 02 01 02 0f"},
        {"callable 050", hex_of(Callable050::from(Callable::from(routine_f(Mode::Pure)))),
         "0e 7f 0e 36 43 53 6e be 01 2f 00 00 66 07 01 4f 01 02 01 01 0f"},
        {"callable 040", hex_of(Callable040::from(Callable::from(routine_f(Mode::Pure)))),
         "0e 7f 0e 36 43 53 6e ae 01 2f 00 00 66 07 01 3f 01 02 01 0f"},
        {"routine 032", hex_of(Routine032::from(routine_f(Mode::Persistent))),
         "0e 7f 0e 36 43 52 56 fe 01 2f 00 00 66 07 70 65 72 73 69 73 74 65 6e 74 0f"},
        {"endpoint 050", hex_of(ExternalEndpoint050::from({{}, "e", AccessLevel::Read})),
         "0e 2f 0e 36 2f 00 00 65"},
        {"endpoint 060", hex_of(ExternalEndpoint060::from({{}, "e", AccessLevel::Read})),
         "0e 3f 0e 36 43 2f 00 00 65 01"},
        {"directory", hex_of(ArtifactDirectory{std::nullopt, 0, std::nullopt, {}, {}, {}, {}}),
         "0e 7f 00 03 00 0e 1e 2e 3e 0f 0f 0f 0f"},
    };
    for (const auto& c : cases) {
        // EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the name tells
        // which row failed.
        EXPECT_EQ(c.hex, compact(c.expected)) << c.name;
    }
}

TEST(Forms, DirectoryMapsAreSortedByBytes) {
    // The first three fields are absent here and are written as 00 00 00. In the "directory" row
    // above the second field is a present 0, which is 03 without data, so absent and zero stay
    // distinct.
    ArtifactDirectory d;
    // Given out of order on purpose. The last key has two bytes at offset 6, so its value is at
    // offset 8 and its tag is 8 * 16 + 3 = 131, or 83 01. The whole table takes 20 bytes, which
    // puts the next one at offset 20 with the tag ce 02.
    d.callsites = {{"b", 1}, {"a", 2}, {"\xc3\xa9", 3}, {"B", 4}};
    // Keys B, a, b, then the two-byte key; values after each.
    // Tags and headers from 8 upward take two varint bytes.
    EXPECT_EQ(hex_of(d), compact("0e af 01 00 00 00 0e ce 02 de 02 ee 02"
                                 "9f 01 06 13 26 33 46 53 66 83 01 42 04 61 02 62 01 c3 a9 03"
                                 "0f 0f 0f"));
}

TEST(Forms, EmptyArtifactInEveryForm) {
    // The elements tag 8e 01 means offset 8: one version byte, then the 7 bytes of the directory.
    // A change in the directory's size moves this tag too.
    const std::string form032 = "0e 5f 03 10 1e 8e 01 01 4f 00 00 0e 1e 0f 0f 0f";
    const std::string form040 = "0e 5f 03 10 1e ee 01 02 7f 06 10 10 1e 2e 3e 4e 4c 0f 0f 0f 0f 0f";
    // From 0.5.0 on, the kind text stands between version and modifiers and the directory has
    // eight entries instead of seven. The version byte is the one part that varies between these
    // artifacts, so it is passed in.
    auto form05x = [](std::string_view version) {
        return "0e 6f 03 16 60 6e de 02 " + std::string(version) +
               " 6c 6f 67 69 63 8f 01 06 10 10 10 1e 2e 3e 4e 4c 0f 0f 0f 0f 0f";
    };
    EXPECT_EQ(to_hex(named(Version::V0_3_2).zornize().value()), compact(form032));
    EXPECT_EQ(to_hex(named(Version::V0_4_0).zornize().value()), compact(form040));
    EXPECT_EQ(to_hex(named(Version::V0_5_0).zornize().value()), compact(form05x("02")));
    EXPECT_EQ(to_hex(named(Version::V0_6_0).zornize().value()), compact(form05x("03")));
    EXPECT_EQ(to_hex(named(Version::V0_8_0).zornize().value()), compact(form05x("03")));

    // Each form keeps its own version whatever the artifact's.
    EXPECT_EQ(to_hex(Artifact032::try_from(named(Version::V0_8_0))->zornize()), compact(form032));
    EXPECT_EQ(to_hex(Artifact040::try_from(named(Version::V0_3_2))->zornize()), compact(form040));
    // These two forms take the version from the artifact: 0.3.2 is written as 00 and 0.4.0 as 01.
    // The 032 and 040 forms above write a fixed 01 and 02.
    EXPECT_EQ(to_hex(Artifact060::from(named(Version::V0_3_2)).zornize()), compact(form05x("00")));
    EXPECT_EQ(to_hex(Artifact050::from(named(Version::V0_4_0)).zornize()), compact(form05x("01")));

    // Present modifiers, even an empty list, are a pack.
    Artifact m = named(Version::V0_3_2);
    // An absent list is the null tag 10. The empty list is the pack tag 1e with the data byte 0f,
    // which moves the elements from offset 8 to 9 and their tag from 8e 01 to 9e 01.
    m.modifiers = std::vector<std::string>{};
    EXPECT_EQ(to_hex(m.zornize().value()),
              compact("0e 5f 03 1e 2e 9e 01 01 0f 4f 00 00 0e 1e 0f 0f 0f"));
}

/// The first u8 of an artifact pack: its version byte.
std::uint8_t version_byte(const zorn::Bytes& bytes) {
    // The version comes first in all the forms, so this needs no hint about the layout, unlike
    // elements_of.
    auto buf = zorn::ZornBuffer::try_from(bytes).value();
    EXPECT_TRUE(zorn::enter_pack(buf));
    return zorn::from_zorn<std::uint8_t>(buf).value();
}

// Holds an element without knowing its form: kind stays the written number, whose meaning changes
// with the version, and data stays the encoded record.
struct ElementRead {
    std::uint8_t kind;
    std::vector<Position> deps;
    zorn::Bytes data;
    static zorn::Result<ElementRead> from_zorn(zorn::ZornBuffer& buf) {
        // The tuple is filled in the order of this type list and unpacked into the members in
        // declaration order, so the two have to change together.
        return zorn::read_record<std::uint8_t, std::vector<Position>, zorn::Bytes>(buf).map(
            [](auto&& t) { return std::make_from_tuple<ElementRead>(std::move(t)); });
    }
};

/// The elements of a written artifact.
std::vector<ElementRead> elements_of(const zorn::Bytes& bytes, bool with_kind_text) {
    // Fields carry no names on the wire, so everything before the elements has to be consumed in
    // its written order: version, kind text if any, modifiers, directory. The directory is taken
    // as raw wire because its shape depends on the form.
    auto buf = zorn::ZornBuffer::try_from(bytes).value();
    EXPECT_TRUE(zorn::enter_pack(buf));
    EXPECT_TRUE(zorn::from_zorn<std::uint8_t>(buf));
    // With the wrong flag, the kind text and the modifiers would be read in each other's place.
    if (with_kind_text) {
        EXPECT_TRUE(zorn::from_zorn<std::string>(buf));
    }
    EXPECT_TRUE(zorn::from_zorn<std::optional<std::vector<std::string>>>(buf));
    EXPECT_TRUE(zorn::from_zorn<zorn::Wire>(buf));
    auto elements = zorn::from_zorn<std::vector<ElementRead>>(buf);
    // The streamed part runs only when the check fails, so error() is not touched on a good
    // result.
    EXPECT_TRUE(elements) << elements.error().to_string();
    // EXPECT does not leave the function, so a failed read still has to return something. The
    // empty list then also fails the caller's comparison of kinds.
    return elements ? *elements : std::vector<ElementRead>{};
}

TEST(Forms, EveryVersionWritesItsSample) {
    struct Case {
        Version version;
        // The byte does not identify the layout by itself: 0.4.0 and 0.5.0 both write 2, and only
        // the latter has the kind text.
        std::uint8_t version_byte;
        // Kinds in element order, in the numbering of the form. The event at index 3 is 7 in 0.3.2
        // and 3 later, the state at index 5 goes from 6 to 7, and the routine at index 6 from 3 to
        // 5.
        std::vector<std::uint8_t> kinds;
    };
    const Case cases[] = {
        {Version::V0_3_2, 1, {1, 2, 4, 7, 6, 6, 3, 5, 3}},
        {Version::V0_4_0, 2, {4, 1, 2, 3, 7, 7, 5, 6, 5, 8}},
        {Version::V0_5_0, 2, {4, 1, 2, 3, 7, 7, 5, 6, 5, 8, 9}},
        {Version::V0_6_0, 3, {4, 1, 2, 3, 7, 7, 5, 6, 5, 8, 9}},
        {Version::V0_8_0, 3, {4, 1, 2, 3, 7, 7, 5, 6, 5, 8, 9}},
    };
    for (const auto& c : cases) {
        auto a = Artifact::try_from(testing::sample(c.version));
        // ASSERT is needed where the result is dereferenced afterwards, since the test must not go
        // on without a value.
        ASSERT_TRUE(a) << a.error().message();
        auto bytes = a->zornize();
        ASSERT_TRUE(bytes) << bytes.error().message();
        EXPECT_EQ(version_byte(*bytes), c.version_byte);
        std::vector<std::uint8_t> kinds;
        for (const auto& e : elements_of(*bytes, c.version >= Version::V0_5_0)) {
            kinds.push_back(e.kind);
        }
        EXPECT_EQ(kinds, c.kinds) << to_string(c.version);

        // The generic write appends exactly the form's bytes.
        zorn::Bytes form;
        // The 032 and 040 forms can refuse an artifact and are built through a checked try_from;
        // the 050 and 060 forms convert without an error result. The default branch takes both
        // 0.6.0 and 0.8.0.
        switch (c.version) {
        case Version::V0_3_2:
            form = Artifact032::try_from(*a)->zornize();
            break;
        case Version::V0_4_0:
            form = Artifact040::try_from(*a)->zornize();
            break;
        case Version::V0_5_0:
            form = Artifact050::from(*a).zornize();
            break;
        default:
            form = Artifact060::from(*a).zornize();
        }
        EXPECT_EQ(*bytes, form);
    }
    // 0.5.0 and 0.6.0 differ only in routines and externs.
    auto plain = testing::sample(Version::V0_6_0);
    // Keeps the elements up to the state at index 5 and drops the routine at index 6 and all that
    // follows, so that no record with a form-specific layout is left.
    plain.elements.resize(6);
    auto a = Artifact::try_from(plain).value();
    a.version = Version::V0_6_0;
    const auto b060 = Artifact060::from(a).zornize();
    a.version = Version::V0_5_0;
    auto b050 = Artifact050::from(a).zornize();
    // Only the version byte differs at this point, 2 against 3. Once the artifact is set back to
    // 0.6.0, the 050 form gives the same bytes as the 060 form.
    EXPECT_NE(b050, b060);
    a.version = Version::V0_6_0;
    EXPECT_EQ(to_hex(Artifact050::from(a).zornize()), to_hex(b060));
}

TEST(Forms, RefusalsLeaveTheBufferUntouched) {
    auto with = [](Version v, std::vector<Element> elements) {
        Artifact a = named(v);
        a.elements = std::move(elements);
        return a;
    };
    const Element extern_{{}, ExternDef{"X", {}, {}, {}}};
    const Element asset{{}, AssetDef{}};
    const Element array_constant{{}, Constant{DataType::from("[2]u64").value(), {}}};
    const Element pure{{}, routine_f(Mode::Pure)};
    struct Case {
        Artifact artifact;
        std::string message;
    };
    // The first element that the form cannot carry is the one named, so swapping extern and asset
    // changes the message for 0.3.2. For 0.4.0 the extern passes and the asset after it is
    // refused.
    const std::vector<Case> cases{
        {with(Version::V0_3_2, {extern_, asset}),
         "extern element not supported is not supported in ULVO version 0.3.2, requires 0.4.0"},
        {with(Version::V0_3_2, {asset, extern_}),
         "asset element not supported is not supported in ULVO version 0.3.2, requires 0.7.1"},
        {with(Version::V0_3_2, {array_constant}),
         "complex data type is not supported in ULVO version 0.3.2, requires 0.4.0"},
        {with(Version::V0_3_2, {pure}),
         "routine mode pure is not supported in ULVO version 0.3.2, requires 0.4.0"},
        {with(Version::V0_4_0, {extern_, asset}),
         "asset element not supported is not supported in ULVO version 0.4.0, requires 0.7.1"},
    };
    for (const auto& c : cases) {
        zorn::ZornWriteBuffer buf;
        // Some content goes in first, so head and body are both filled. With an empty buffer the
        // test could not tell an untouched buffer from one that had been cleared.
        buf.write_pack();
        buf.write_load();
        zorn::write(buf, std::string("before"));
        const auto head = buf.head();
        const auto body = buf.body();
        auto written = c.artifact.write(buf);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().message(), c.message);
        EXPECT_EQ(buf.head(), head);
        EXPECT_EQ(buf.body(), body);
        // zornize has to report the same refusal as write, since callers may use either.
        EXPECT_EQ(c.artifact.zornize().error().message(), c.message);
    }
    // What 0.3.2 refuses 0.4.0 carries, and everything but assets.
    EXPECT_TRUE(with(Version::V0_4_0, {extern_, array_constant, pure}).zornize());
    // V0_5_0 accepts the asset. The manifest test below notes that this version is written as
    // "0.7.1", which is the text the refusals ask for.
    EXPECT_TRUE(with(Version::V0_5_0, {extern_, asset, array_constant, pure}).zornize());
}

TEST(Forms, ElementRecordsOfThe040Form) {
    const Artifact a = Artifact::try_from(testing::sample(Version::V0_4_0)).value();
    const auto form = Artifact040::try_from(a).value();
    // The extern table is always empty; events stay.
    EXPECT_TRUE(form.directory.externs.empty());
    // The table maps a name to the position of its element: 3 is the index of the event in the
    // sample.
    EXPECT_EQ(form.directory.events, (NameTable{{"Moved", 3}}));
    EXPECT_EQ(form.directory.name, "sample");
    // The extern writes its name and logic state only.
    const auto x = std::get<ExternDef>(a.elements[9].data);
    EXPECT_EQ(form.elements[9].data, zorn::zornize(ExternDef040::from(x)));
    // A state with fields writes them; the constant is a literal.
    EXPECT_EQ(form.elements[0].data,
              zorn::zornize(Literal::from(std::get<Constant>(a.elements[0].data))));
    const auto st = StateDef040::from(std::get<StateDef>(a.elements[5].data));
    // Fields are present because this state has some. For a state without fields the record holds
    // a null instead, as the "empty state 040" row shows.
    EXPECT_TRUE(st.fields);
}

TEST(Forms, Reads032RecordsBack) {
    const Artifact a = Artifact::try_from(testing::sample(Version::V0_3_2)).value();
    const auto form = Artifact032::try_from(a).value();
    // The directory holds element positions. Seed at 6 is the only routine listed as an endpoint;
    // the routine at 8 and the method at 7 are left out.
    EXPECT_EQ(form.directory.persistent, 4u);
    EXPECT_EQ(form.directory.ephemeral, 5u);
    EXPECT_EQ(form.directory.endpoints, (NameTable{{"Seed", 6}}));
    EXPECT_EQ(form.directory.classdefs, (NameTable{{"Token", 2}}));

    // Routines and methods read back to the generic records; class fields renumber.
    auto seed = zorn::dezornize<Routine032>(form.elements[6].data);
    ASSERT_TRUE(seed) << seed.error().to_string();
    EXPECT_EQ(seed->to_generic(), std::get<Routine>(a.elements[6].data));
    auto helper = zorn::dezornize<Routine032>(form.elements[8].data);
    ASSERT_TRUE(helper);
    EXPECT_EQ(helper->to_generic(), std::get<Routine>(a.elements[8].data));
    auto get = zorn::dezornize<RoutineMethod032>(form.elements[7].data);
    ASSERT_TRUE(get) << get.error().to_string();
    EXPECT_EQ(get->to_generic(), std::get<RoutineMethod>(a.elements[7].data));

    // Data types of typedef, class and event elements, and state field tables.
    for (std::size_t i : {1u, 2u, 3u}) {
        // The data of these three elements is a bare type in the 0.3.2 form, so one reader serves
        // typedef, class and event.
        auto t = zorn::dezornize<VersionedDataType<Type032>>(form.elements[i].data);
        ASSERT_TRUE(t) << i;
        EXPECT_EQ(t->get(), std::visit(
                                [](const auto& d) -> DataType {
                                    // The visitor has to accept all alternatives of the variant,
                                    // and some have no data_type. The requires test keeps the
                                    // member access out for those; their Null would show up as a
                                    // mismatch.
                                    if constexpr (requires { d.data_type; }) {
                                        return d.data_type;
                                    } else {
                                        return Primitive::Null;
                                    }
                                },
                                a.elements[i].data));
    }
    auto state = zorn::dezornize<VersionedTypeFields<Type032>>(form.elements[5].data);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->get(), std::get<StateDef>(a.elements[5].data).fields);

    // Events written alone read back too.
    const Event moved = *std::get<EventElement>(a.elements[3].data).data_type.event();
    const Event032 e{moved.name, moved.topics, VersionedTypeFields<Type032>(moved.fields)};
    auto back = zorn::dezornize<Event032>(zorn::zornize(e));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::move(*back).to_generic(), moved);
    // An event written alone has three entries: name, topics and fields. Written as a data type it
    // has a fourth in front, the kind number.
    EXPECT_EQ(hex_of(Event032{"E", 0, VersionedTypeFields<Type032>(TypeFields{})}),
              "0e3f06132e45000f");
}

// A pack may end before its last optional element; the reader then reports that element as absent
// instead of failing.
TEST(Forms, CallFields032Reading) {
    // Only the first element: outputs absent.
    TypeFields one;
    one.add_field(0, {"a", Primitive::U64});
    zorn::ZornWriteBuffer buf;
    buf.write_pack();
    buf.write_load();
    write_type_fields<Type032>(buf, one);
    buf.repack();
    auto half = zorn::dezornize<CallFields032>(buf.output());
    ASSERT_TRUE(half) << half.error().to_string();
    EXPECT_EQ(half->to_generic(), (CallFields{one, std::nullopt}));

    // An empty table is present and empty.
    const CallFields both{TypeFields{}, std::nullopt};
    // An empty table is written as a pack and an absent one as a null, so the difference survives
    // the round trip.
    auto read = zorn::dezornize<CallFields032>(zorn::zornize(CallFields032::from(both)));
    EXPECT_EQ(read->to_generic(), both);
}

TEST(Forms, DocumentReaders) {
    // Absent inputs and empty but present outputs are both used, so a reader that mixed up the two
    // states would fail the comparison at the end.
    const Routine r{{std::nullopt, TypeFields{}}, "f", 3, false, Mode::Ephemeral,
                    {{1, zorn::Bytes{4}}}};
    const Routine032 form = Routine032::from(r);
    zorn::Document doc;
    doc.set("call_fields", form.call_fields);
    doc.set("name", form.name);
    doc.set("point", form.point);
    doc.set("endpoint", form.endpoint);
    doc.set("mode", form.mode);
    doc.set("instructions", form.instructions);
    // A key that the record does not know has no effect on reading.
    doc.set("ignored", std::string("x"));
    auto back = Routine032::try_from(doc);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->to_generic(), r);

    zorn::Document fields;
    fields.set("inputs", std::optional<VersionedTypeFields<Type032>>{});
    fields.set("outputs", VersionedTypeFields<Type032>(TypeFields{}));
    EXPECT_EQ(CallFields032::try_from(fields)->to_generic(),
              (CallFields{std::nullopt, TypeFields{}}));

    // Keys are looked up in order: the first missing one is named.
    zorn::Document partial;
    partial.set("call_fields", form.call_fields);
    partial.set("name", form.name);
    partial.set("point", form.point);
    partial.set("endpoint", form.endpoint);
    // Both mode and instructions are missing, and only mode is reported because it is looked up
    // earlier.
    EXPECT_EQ(Routine032::try_from(partial).error().to_string(), "missing field in document: mode");
    EXPECT_EQ(RoutineMethod032::try_from(zorn::Document{}).error().to_string(),
              "missing field in document: call_fields");
    EXPECT_EQ(Event032::try_from(zorn::Document{}).error().to_string(),
              "missing field in document: name");

    zorn::Document ins;
    ins.set("args", std::optional<zorn::Bytes>{});
    // The op is looked up before the args, so the args that are already set do not change the
    // message.
    EXPECT_EQ(Instruction::from_document(ins).error().to_string(), "missing field in document: op");
    ins.set("op", std::uint8_t{9});
    EXPECT_EQ(Instruction::from_document(ins).value(), (Instruction{9, std::nullopt}));
}

TEST(Forms, SharedReaders) {
    for (const Instruction& i : {Instruction{0, {}}, Instruction{7, zorn::Bytes{1, 2, 3}}}) {
        EXPECT_EQ(zorn::dezornize<Instruction>(zorn::zornize(i)).value(), i);
    }
    // Levels run from 0 to 2, so 3 is the first number to be refused.
    auto three = zorn::dezornize<AccessLevel>(zorn::zornize(std::uint16_t{3}));
    EXPECT_EQ(three.error().to_string(), "error parsing Zorn buffer: invalid access level 3");
    EXPECT_EQ(zorn::dezornize<AccessLevel>(zorn::zornize(std::uint16_t{1})).value(),
              AccessLevel::Read);
    // Mode names match by exact case: the written text is "pure", and "Pure" is a parse error
    // rather than a variant of it.
    EXPECT_EQ(zorn::dezornize<Mode>(zorn::zornize(std::string("Pure"))).error(),
              zorn::ZornError::parse_string_error());
}

} // namespace
} // namespace ulvo::artifact

namespace ulvo::artifact {
namespace {

// Takes a manifest through JSON and converts both the original and the copy. Equal artifacts and
// equal bytes show that the JSON text loses nothing the artifact needs, apart from the two members
// restored by hand below.
TEST(Forms, ManifestsReadBackFromJsonWriteTheSameArtifact) {
    for (Version v :
         {Version::V0_3_2, Version::V0_4_0, Version::V0_5_0, Version::V0_6_0, Version::V0_8_0}) {
        auto m = testing::sample(v);
        const bool with_code = v == Version::V0_6_0 || v == Version::V0_8_0;
        // Two instructions: 0x72 takes the three bytes after it as args, and the final 0 is an
        // instruction without args.
        const std::vector<std::uint8_t> bytes{0x72, 1, 2, 3, 0};
        for (auto& e : m.elements) {
            if (auto* r = std::get_if<manifest::Routine>(&e.value)) {
                // Code from the sample is cleared first, so versions without code here compare
                // empty routines and the others hold exactly the bytes above.
                r->executes = {};
                if (with_code) {
                    r->executes.bin = bytes;
                    r->executes.instructions = from_bins(bytes, v, v).value();
                }
            }
        }
        auto read = manifest::Manifest::from_json(m.to_json());
        ASSERT_TRUE(read) << to_string(v) << ": " << read.error().to_string();
        // Set by hand so that both conversions start from the same module.
        read->root_module = m.root_module;
        // 0.5.0 is written as "0.7.1", which reads back as 0.6.0.
        EXPECT_EQ(read->version, v == Version::V0_5_0 ? Version::V0_6_0 : v);
        // The version selects the form, so it has to be restored before converting; otherwise the
        // 0.5.0 copy would be written as 0.6.0.
        read->version = v;
        auto direct = Artifact::try_from(m);
        auto again = Artifact::try_from(*read);
        ASSERT_TRUE(direct && again) << to_string(v);
        EXPECT_EQ(*direct, *again) << to_string(v);
        auto written = again->zornize();
        ASSERT_TRUE(written) << to_string(v) << ": " << written.error().message();
        EXPECT_EQ(*written, direct->zornize().value());
        if (with_code) {
            EXPECT_EQ(std::get<Routine>(again->elements[6].data).instructions,
                      (std::vector<Instruction>{{0x72, zorn::Bytes{1, 2, 3}}, {0x00, {}}}));
        }
    }
}

} // namespace
} // namespace ulvo::artifact
