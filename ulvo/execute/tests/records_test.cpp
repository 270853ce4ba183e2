/*
 * Checks the records of execution in their Zorn encoding: disks of owners and slots, logic
 * records, access policies and interactions. The disk tests write bytes through the write buffer
 * or lay them out by hand, read them as a MemoryDisk, and compare the result with a disk built by
 * set and add. A disk may also hold on to its encoding, so several tests compare such a disk with
 * one written afresh and check that a change drops the held bytes. The later tests cover the logic
 * record that embeds a disk, the order of policies, and which fields enter an interaction's hash
 * and its 0.4.0 form.
 */
#include <map>

#include <gtest/gtest.h>

#include "support/digest.h"
#include "support/hex.h"
#include "ulvo/execute/interaction.h"
#include "ulvo/execute/records.h"

namespace ulvo::execute {
namespace {

// The last byte is always replaced, so id_of(1) is 31 bytes of 01 and then 00. Ids sort by b first
// and by last among equals: id_of(7, 1) comes before id_of(7, 2).
Array32 id_of(std::uint8_t b, std::uint8_t last = 0) {
    Array32 a{};
    a.fill(b);
    a[31] = last;
    return a;
}

// Comparing encodings as hex makes a failed expectation readable.
template <class T> std::string hex(const T& v) {
    return velk::support::to_hex(zorn::zornize(v));
}

TEST(ExecuteDisk, FormsAndReadingRules) {
    // The smallest disks: no owner at all, and one owner without slots.
    for (const MemoryDisk& d : {MemoryDisk{}, MemoryDisk::make(id_of(0x11))}) {
        auto back = zorn::dezornize<MemoryDisk>(zorn::zornize(d));
        ASSERT_TRUE(back) << back.error().to_string();
        EXPECT_EQ(*back, d);
    }
    // A disk without owners is written as an empty pack, the same bytes as an empty list.
    EXPECT_EQ(zorn::zornize(MemoryDisk{}), zorn::zornize(std::vector<std::string>{}));

    // Owners and slots given descending, repeated keys: the later entry stays, written ascending.
    MemoryDisk d;
    d.set(id_of(1), id_of(2), zorn::Bytes{9});
    d.set(id_of(1), id_of(3), zorn::Bytes{8});
    d.add(id_of(4));
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    // Owner 4 comes first and has a null in place of its slots, which must read the same as an
    // owner added without any.
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, id_of(4));
    buf.write_tag(zorn::WireType::Null);
    zorn::write(buf, id_of(1));
    buf.write_pack();
    buf.write_load();
    // Key 3 is given with 7 and then with 8, followed by the smaller key 2. The disk read must
    // hold 2 with 9 and 3 with 8.
    for (auto [k, v] : {std::pair{3, 7}, std::pair{3, 8}, std::pair{2, 9}}) {
        zorn::write(buf, id_of(static_cast<std::uint8_t>(k)));
        zorn::write(buf, zorn::Bytes{static_cast<std::uint8_t>(v)});
    }
    // The first call closes the slots of owner 1 and the second the list of owners. Each nested
    // pack needs its own repack, innermost first.
    buf.repack();
    buf.repack();
    auto read = zorn::dezornize<MemoryDisk>(std::move(buf).output());
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(*read, d);
    EXPECT_EQ(hex(*read), hex(d));
}

TEST(ExecuteDisk, TextForm) {
    const std::string owner = velk::support::to_hex(id_of(1));
    const std::string key = velk::support::to_hex(id_of(2));
    MemoryDisk d = MemoryDisk::make(id_of(1));
    // The value is itself encoded: the tag 06, then the two letters. The text form shows the
    // decoded "hi" and after it the raw bytes in hex, tag included.
    d.set(id_of(1), id_of(2), zorn::Bytes{0x06, 'h', 'i'});
    EXPECT_EQ(MemoryDisk{}.text(), "");
    EXPECT_EQ(d.text(), "\nLogic: 0x" + owner + "\n       0x" + key + ": hi (066869)\n");
    // Every owner is a "Logic", one without slots included.
    d.add(id_of(0));
    EXPECT_EQ(d.text(), "\nLogic: 0x" + velk::support::to_hex(id_of(0)) + "\n\nLogic: 0x" + owner +
                            "\n       0x" + key + ": hi (066869)\n");
}

// The slots of each owner as a map, for comparisons.
std::map<Array32, std::map<Array32, zorn::Bytes>> as_maps(const MemoryDisk& d) {
    std::map<Array32, std::map<Array32, zorn::Bytes>> out;
    for (const MemoryDisk::Owner& o : d.owners()) {
        // Indexing creates the entry even when the loop below has nothing to add, so an owner
        // without slots still shows up in a comparison.
        auto& slots = out[o.id];
        for (const MemoryDisk::Slot& s : d.slots(o)) {
            // The value is a view, so its bytes are copied to let the map stand apart from the
            // disk.
            const zorn::ByteView v = d.value(s);
            slots.emplace(s.key, zorn::Bytes(v.begin(), v.end()));
        }
    }
    return out;
}

TEST(ExecuteDisk, ReadOwnersAndValuesInAnyForm) {
    using Maps = std::map<Array32, std::map<Array32, zorn::Bytes>>;
    // An owner given twice keeps only its later slots; a value may be a word, raw bytes, a
    // list of bytes or nothing.
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    buf.write_pack();
    buf.write_load();
    // Owner 2 gets key 1 and owner 5 gets key 9, each with its own number as the value. Owner 5
    // stands on both sides of the smaller 2, so reading has to sort the owners as well as merge
    // the repeat.
    for (std::uint8_t owner : {5, 2, 5}) {
        zorn::write(buf, id_of(owner));
        buf.write_pack();
        buf.write_load();
        zorn::write(buf, id_of(owner == 2 ? 1 : 9));
        zorn::write(buf, zorn::Bytes{owner});
        buf.repack();
    }
    zorn::write(buf, id_of(7));
    buf.write_pack();
    buf.write_load();
    // Owner 7 has its keys descending too: key 3 with the list 4, 5, then key 1 with a null that
    // reads as an empty value.
    zorn::write(buf, id_of(3));
    buf.write_pack(); // a list of bytes
    buf.write_load();
    for (std::uint8_t byte : {4, 5}) {
        zorn::write(buf, byte);
    }
    buf.repack();
    zorn::write(buf, id_of(1));
    buf.write_tag(zorn::WireType::Null);
    buf.repack();
    buf.repack();
    auto read = zorn::dezornize<MemoryDisk>(std::move(buf).output());
    ASSERT_TRUE(read) << read.error().to_string();
    const Maps want{{id_of(2), {{id_of(1), {2}}}},
                    {id_of(5), {{id_of(9), {5}}}},
                    {id_of(7), {{id_of(1), {}}, {id_of(3), {4, 5}}}}};
    EXPECT_EQ(as_maps(*read), want);
    // Written back, the same disk reads again as it is.
    auto again = zorn::dezornize<MemoryDisk>(zorn::zornize(*read));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *read);
    EXPECT_EQ(as_maps(*again), want);
}

// The same pack is finished in two ways: as it stands, and with one more slot whose value is an
// integer.
TEST(ExecuteDisk, ValuesOfEachFormBesideListsOfBytes) {
    // Values given as lists of bytes next to each other and between viewed ones each keep
    // their own bytes; a value of another type is refused as the byte-string reader does.
    struct Value {
        bool list;
        zorn::Bytes bytes;
    };
    // The order matters: two lists side by side, byte strings between lists, and an empty value of
    // each form. Bytes gathered from a list must not run into a neighbour's or disturb a value
    // that is viewed.
    const std::vector<Value> values{{true, {1, 2, 3}}, {true, {4}},    {false, {5, 6}},
                                    {true, {}},        {true, {7, 8}}, {false, {}}};
    auto buf = zorn::ZornWriteBuffer::with_capacity(256);
    buf.write_pack();
    buf.write_load();
    zorn::write(buf, id_of(1));
    buf.write_pack();
    buf.write_load();
    std::map<Array32, zorn::Bytes> want;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The index in the last byte keeps the keys distinct and ascending, so order plays no part
        // in this test.
        const Array32 key = id_of(2, static_cast<std::uint8_t>(i));
        zorn::write(buf, key);
        if (values[i].list) {
            buf.write_pack();
            buf.write_load();
            for (std::uint8_t byte : values[i].bytes) {
                zorn::write(buf, byte);
            }
            buf.repack();
        } else {
            zorn::write(buf, values[i].bytes);
        }
        want[key] = values[i].bytes;
    }
    // Copied while both packs are still open, so the bad slot can be appended after valid ones
    // without building everything again.
    zorn::ZornWriteBuffer wrong = buf;
    buf.repack();
    buf.repack();
    auto read = zorn::dezornize<MemoryDisk>(std::move(buf).output());
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(as_maps(*read),
              (std::map<Array32, std::map<Array32, zorn::Bytes>>{{id_of(1), want}}));

    // An integer is not among the accepted forms of a value, which are a word, raw bytes, a pack
    // of bytes or a null. The error names the pack as the form it wanted.
    zorn::write(wrong, id_of(3));
    zorn::write(wrong, std::uint64_t{5});
    wrong.repack();
    wrong.repack();
    auto refused = zorn::dezornize<MemoryDisk>(std::move(wrong).output());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "unexpected wiretype PosInt instead of Pack");
}

// Owners arrive as 8, 3, 5 and the keys within 8 and 3 descending, so each insertion has to find
// its place rather than append.
TEST(ExecuteDisk, SetKeepsOwnersAndKeysOrdered) {
    MemoryDisk d;
    d.set(id_of(8), id_of(2), zorn::Bytes{1});
    d.set(id_of(3), id_of(6), zorn::Bytes{2});
    d.set(id_of(8), id_of(1), zorn::Bytes{3});
    d.add(id_of(5));
    // The new value is longer than the one it replaces, so it can't simply overwrite the old bytes
    // in place.
    d.set(id_of(3), id_of(6), zorn::Bytes{4, 4}); // replaced
    d.set(id_of(3), id_of(4), zorn::Bytes{5});
    const std::map<Array32, std::map<Array32, zorn::Bytes>> want{
        {id_of(3), {{id_of(4), {5}}, {id_of(6), {4, 4}}}},
        {id_of(5), {}},
        {id_of(8), {{id_of(1), {3}}, {id_of(2), {1}}}}};
    EXPECT_EQ(as_maps(d), want);
    // A replaced value leaves its old bytes behind: equality and the written form ignore them.
    MemoryDisk fresh;
    // Built from the sorted map, in ascending order and with no replacement, so it reaches the
    // same contents by a different route than d.
    for (const auto& [owner, slots] : want) {
        fresh.add(owner);
        for (const auto& [key, value] : slots) {
            fresh.set(owner, key, value);
        }
    }
    EXPECT_EQ(d, fresh);
    EXPECT_EQ(hex(d), hex(fresh));
    // An empty value still makes a slot: owner 5 now has one where d has none, so the disks
    // differ.
    fresh.set(id_of(5), id_of(1), {});
    EXPECT_NE(d, fresh);
    // Lookups find what is there and nothing else.
    const MemoryDisk::Owner* three = d.find(id_of(3));
    ASSERT_NE(three, nullptr);
    // Id 4 exists as a key of owner 3 but not as an owner, and id 5, looked up next, is an owner
    // but not a key. Neither lookup may confuse the two.
    EXPECT_EQ(d.find(id_of(4)), nullptr);
    EXPECT_EQ(d.find(*three, id_of(5)), nullptr);
    const MemoryDisk::Slot* six = d.find(*three, id_of(6));
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(zorn::Bytes(d.value(*six).begin(), d.value(*six).end()), (zorn::Bytes{4, 4}));
}

// Runs on an empty disk, a disk with one bare owner, and one with several owners, a long value and
// an empty value.
TEST(ExecuteDisk, KeptEncodingWritesAsTheDiskUntilItChanges) {
    MemoryDisk many;
    many.set(id_of(3), id_of(1), zorn::Bytes(300, 7)); // a value longer than a short length
    many.set(id_of(3), id_of(2), {});
    many.add(id_of(5));
    many.set(id_of(8), id_of(9), zorn::Bytes{1});
    for (const MemoryDisk& d : {MemoryDisk{}, MemoryDisk::make(id_of(1)), many}) {
        MemoryDisk kept = d;
        // Held on a copy, so d goes on being written from its slots and serves as the reference.
        kept.keep_encoding();
        ASSERT_TRUE(kept.keeps_encoding());
        EXPECT_EQ(hex(kept), hex(d));
        // Inside a record, at an offset other than the root's.
        auto art = std::make_shared<artifact::Artifact>();
        const LogicWithDisk with_kept(art, id_of(3), kept);
        const LogicWithDisk with_made(art, id_of(3), d);
        EXPECT_EQ(hex(LogicWithDisk060{&with_kept}), hex(LogicWithDisk060{&with_made}));

        // Each change drops the encoding: what is written is the changed disk.
        using Change = void (*)(MemoryDisk&);
        for (Change change : {
                 +[](MemoryDisk& m) { m.add(id_of(2)); },
                 +[](MemoryDisk& m) { m.set(id_of(3), id_of(1), zorn::Bytes{4}); },
                 +[](MemoryDisk& m) { m.set(id_of(6), id_of(6), zorn::Bytes{6}); },
             }) {
            // Each change works on a fresh copy, so kept still has its encoding when the next one
            // starts.
            MemoryDisk changed = kept;
            MemoryDisk want = d;
            change(changed);
            change(want);
            EXPECT_FALSE(changed.keeps_encoding());
            EXPECT_EQ(hex(changed), hex(want));
        }
    }
}

// A varint `pad` bytes longer than it needs to be, as readers still take it.
void put_varint(zorn::Bytes& out, std::uint64_t v, std::size_t pad) {
    // Seven bits to a group, lowest first; the loop runs at least once, so zero still gets a byte.
    // Padding adds zero groups at the top, and every byte but the last carries the 0x80 mark. 300
    // splits into 2c and 02 and is written ac 02; with a pad of 1 it becomes ac 82 00, which has
    // the same value.
    std::vector<std::uint8_t> groups;
    do {
        groups.push_back(static_cast<std::uint8_t>(v & 0x7f));
        v >>= 7;
    } while (v != 0);
    groups.insert(groups.end(), pad, 0);
    for (std::size_t i = 0; i + 1 < groups.size(); ++i) {
        out.push_back(groups[i] | 0x80);
    }
    out.push_back(groups.back());
}

// An element's data without its tag: compound writes the wire type into the tag that stands in
// front of all the data.
struct Element {
    zorn::WireType wire;
    zorn::Bytes data;
};

// How a compound is laid out by hand: its header or its last tag longer than they need to be,
// bytes in front of the first element's data.
struct Layout {
    // With all three left at zero the layout is the one the writer produces; a case sets a single
    // field to depart from it in one way.
    std::size_t header_pad = 0;
    std::size_t tag_pad = 0;
    std::size_t gap = 0;
};

// A compound's bytes after its tag.
zorn::Bytes compound(const std::vector<Element>& elements, Layout layout = {}) {
    // Tags and data are gathered apart because all tags precede all data, and the header in front
    // needs the finished length of the tags.
    zorn::Bytes tags;
    // Filler bytes shift the first element's offset away from zero. No tag points at them, so a
    // reader that goes by the offsets never sees them.
    zorn::Bytes body(layout.gap, 0xee);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // A tag is the element's offset in the data, shifted by four, with the wire type in the
        // low bits, so it must be written before the data is appended. Offsets up to 7 fit in one
        // byte; a second element after a 32-byte id has offset 32, which gives 512 plus the wire
        // type and takes two bytes. The padding goes to the last tag alone.
        put_varint(tags, body.size() << 4 | zorn::nibble(elements[i].wire),
                   i + 1 == elements.size() ? layout.tag_pad : 0);
        body.insert(body.end(), elements[i].data.begin(), elements[i].data.end());
    }
    zorn::Bytes out;
    // The header has the shape of a tag, but its number is the byte length of the tags, any
    // padding among them included.
    put_varint(out, tags.size() << 4 | zorn::nibble(zorn::WireType::Load), layout.header_pad);
    out.insert(out.end(), tags.begin(), tags.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Each case encodes the same disk, and just the first does so exactly as the writer would. A disk
// may keep the bytes it was read from only then: otherwise writing it back would pass on the
// foreign form, and equal disks would have unequal encodings.
TEST(ExecuteDisk, KeepsTheBytesReadOnlyInTheFormItWrites) {
    using W = zorn::WireType;
    const auto id = [](std::uint8_t b) {
        const Array32 a = id_of(b);
        return Element{W::Word, zorn::Bytes(a.begin(), a.end())};
    };
    const auto value = [](zorn::Bytes b, W wire = W::Word) { return Element{wire, std::move(b)}; };
    // Owner 1 with keys 2 and 3, owner 4 without slots.
    MemoryDisk want;
    want.set(id_of(1), id_of(2), zorn::Bytes{9});
    want.set(id_of(1), id_of(3), {});
    want.add(id_of(4));
    // Keys and values alternate as elements of one compound; key 3 has an empty value.
    const std::vector<Element> slots{id(2), value({9}), id(3), value({})};
    // Departures can be made at two levels: inner shapes the slots of owner 1, outer the list of
    // owners.
    const auto disk = [&](const std::vector<Element>& slots_of_1, Layout inner, Layout outer,
                          bool owners_descending, Element slots_of_4) {
        const Element one{W::Pack, compound(slots_of_1, inner)};
        std::vector<Element> owners{id(1), one, id(4), slots_of_4};
        if (owners_descending) {
            owners = {id(4), slots_of_4, id(1), one};
        }
        // The root alone has its wire type as a byte in front. A nested compound has it in its
        // parent's tag.
        zorn::Bytes root{zorn::nibble(W::Pack)};
        const zorn::Bytes data = compound(owners, outer);
        root.insert(root.end(), data.begin(), data.end());
        return root;
    };
    // An owner without slots is written as an empty pack; the null form of it is one of the cases
    // that read alike but are not kept.
    const Element none{W::Pack, compound({})};
    struct Case {
        const char* name;
        zorn::Bytes bytes;
        bool kept;
    };
    const std::vector<Case> cases{
        {"as written", disk(slots, {}, {}, false, none), true},
        {"a tag a byte longer", disk(slots, {0, 1, 0}, {}, false, none), false},
        {"a header a byte longer", disk(slots, {}, {1, 0, 0}, false, none), false},
        {"data after a gap", disk(slots, {0, 0, 2}, {}, false, none), false},
        {"owners descending", disk(slots, {}, {}, true, none), false},
        {"a key given twice",
         disk({id(2), value({7}), id(2), value({9}), id(3), value({})}, {}, {}, false, none),
         false},
        {"a value as raw bytes",
         disk({id(2), value({9}, W::Raw), id(3), value({})}, {}, {}, false, none), false},
        {"no slots as a null", disk(slots, {}, {}, false, value({}, W::Null)), false},
        {"keys descending", disk({id(3), value({}), id(2), value({9})}, {}, {}, false, none),
         false},
        {"a slots header a byte longer", disk(slots, {1, 0, 0}, {}, false, none), false},
        {"a value as a null",
         disk({id(2), value({9}), id(3), value({}, W::Null)}, {}, {}, false, none), false},
    };
    // Guards the other cases: if the writer's layout ever changes, this fails first and shows that
    // the hand-made bytes no longer stand for it.
    EXPECT_EQ(cases[0].bytes, zorn::zornize(want)) << "the hand layout is the writer's";
    for (const Case& c : cases) {
        auto read = zorn::dezornize<MemoryDisk>(c.bytes);
        ASSERT_TRUE(read) << c.name << ": " << read.error().to_string();
        EXPECT_EQ(*read, want) << c.name;
        EXPECT_EQ(read->keeps_encoding(), c.kept) << c.name;
        // Whatever form came in, the form written is the writer's.
        EXPECT_EQ(zorn::zornize(*read), cases[0].bytes) << c.name;
        // Read in place, the values stay right through a change.
        MemoryDisk changed = *read;
        MemoryDisk changed_want = want;
        for (MemoryDisk* d : {&changed, &changed_want}) {
            d->set(id_of(1), id_of(5), zorn::Bytes{5, 5});
        }
        EXPECT_FALSE(changed.keeps_encoding()) << c.name;
        EXPECT_EQ(hex(changed), hex(changed_want)) << c.name;
    }
}

// Many slots, their tags from one to three bytes long, come back in place as written.
TEST(ExecuteDisk, KeepsTheBytesOfManySlots) {
    // With 400 slots of 32-byte keys the offsets pass 1023, beyond which a tag needs a third byte.
    // That is more than the small cases above reach.
    MemoryDisk want;
    for (std::size_t i = 0; i < 400; ++i) {
        // The first bytes step up every seven slots and the last byte wraps at 256, so the keys
        // stay distinct. Slots 252 to 258 share the first bytes 36 while their last byte goes from
        // 255 back to 0, so slots 256 to 258 sort before 252. Value lengths run from 0 to 40 and
        // start over.
        want.set(id_of(1), id_of(static_cast<std::uint8_t>(i / 7), static_cast<std::uint8_t>(i)),
                 zorn::Bytes(i % 41, static_cast<std::uint8_t>(i)));
    }
    want.add(id_of(2));
    const zorn::Bytes bytes = zorn::zornize(want);
    auto read = zorn::dezornize<MemoryDisk>(bytes);
    ASSERT_TRUE(read) << read.error().to_string();
    // Has to be checked by itself, as the disk would compare equal and write the same bytes
    // without keeping them.
    EXPECT_TRUE(read->keeps_encoding());
    EXPECT_EQ(*read, want);
    ASSERT_EQ(read->owners().size(), 2u);
    const auto slots = read->slots(read->owners()[0]);
    const auto wanted = want.slots(want.owners()[0]);
    ASSERT_EQ(slots.size(), wanted.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        EXPECT_EQ(slots[i].key, wanted[i].key) << i;
        const auto v = read->value(slots[i]);
        const auto w = want.value(wanted[i]);
        // The views belong to two different disks, so the bytes are compared, not where they lie.
        EXPECT_TRUE(std::equal(v.begin(), v.end(), w.begin(), w.end())) << i;
    }
    EXPECT_EQ(zorn::zornize(*read), bytes);
}

// Each case breaks one thing: an owner id a byte short with valid empty slots, or a full id whose
// slots are a byte string. Both must fail the read rather than give a partial disk.
TEST(ExecuteDisk, Refusals) {
    struct Case {
        const char* name;
        std::size_t owner_len;
        bool word_slots;
        std::string error;
    } cases[] = {
        {"owner of 31 bytes", 31, false, "array size mismatch"},
        {"slots as a word", 32, true, "error parsing Zorn buffer into bytes"},
    };
    for (const Case& c : cases) {
        auto buf = zorn::ZornWriteBuffer::with_capacity(256);
        buf.write_pack();
        buf.write_load();
        zorn::write(buf, zorn::Bytes(c.owner_len, 1));
        if (c.word_slots) {
            zorn::write(buf, zorn::Bytes{1});
        } else {
            buf.write_pack();
            buf.write_load();
            buf.repack();
        }
        buf.repack();
        auto read = zorn::dezornize<MemoryDisk>(std::move(buf).output());
        ASSERT_FALSE(read) << c.name;
        EXPECT_EQ(read.error().to_string(), c.error) << c.name;
    }
}

// The prepared form saves making the artifact's part anew, but it must never show in the bytes
// written.
TEST(ExecuteLogic, KeptArtifactFormWritesAsTheArtifact) {
    // Whether a call brings the 0.6.0 form made beforehand or has it made from the artifact,
    // the logic record is the same, with an artifact of a few names or none.
    auto named = std::make_shared<artifact::Artifact>();
    named->version = Version::V0_8_0;
    named->name = "vault";
    named->kind = "logic";
    for (const auto& art : {std::make_shared<artifact::Artifact>(), named}) {
        LogicWithDisk made(art, id_of(3), MemoryDisk::make(id_of(3)));
        made.disk.set(id_of(3), id_of(4), zorn::Bytes{7});
        // Copied before the form is set, so the two records differ in nothing else.
        LogicWithDisk kept = made;
        kept.form060 = std::make_shared<const zorn::Bytes>(artifact_form060(*art));
        EXPECT_EQ(hex(LogicWithDisk060{&kept}), hex(LogicWithDisk060{&made})) << art->name;
        // With the disk held as its encoding too, the record is laid out from its parts; a
        // disk of many slots makes the tags longer.
        for (std::size_t i = 0; i < 300; ++i) {
            // The last byte wraps, so the steps 256 to 299 fall on the keys of 0 to 43 again and
            // replace their values. That leaves 256 new slots beside the first one.
            made.disk.set(id_of(3), id_of(5, static_cast<std::uint8_t>(i)), zorn::Bytes(i % 9, 1));
        }
        // Takes the grown disk before keeping its encoding, so the record compared against is
        // still written from its slots.
        kept.disk = made.disk;
        kept.disk.keep_encoding();
        ASSERT_TRUE(kept.disk.keeps_encoding());
        EXPECT_EQ(hex(LogicWithDisk060{&kept}), hex(LogicWithDisk060{&made})) << art->name;
    }
}

// Covers the order of what is written, then the conversions from single bytes.
TEST(ExecuteAccess, PolicyFormsAndConversions) {
    // Kind 0 with one data byte and an empty pack; a set: 1 and the ids in list order.
    const std::string any = hex(CallerConstraint{});
    EXPECT_NE(any.find("00"), std::string::npos) << any;
    // The ids are given as 2 and then 1 and must come out that way: a constraint's list is not
    // sorted, in contrast to the policies below.
    const std::string set = hex(CallerConstraint{false, {id_of(2), id_of(1)}});
    EXPECT_LT(set.find(velk::support::to_hex(id_of(2))), set.find(velk::support::to_hex(id_of(1))))
        << set;

    AccessControl ac;
    const AccessPolicy p{ResourceType::Storage, id_of(5), AccessAction::Change, {}, {}};
    ac.policies[{id_of(9), id_of(7, 2)}] = p;
    ac.policies[{id_of(9), id_of(7, 1)}] = p;
    const std::string written = hex(ac);
    // The key ending in 01 comes first whatever the insertion order.
    const auto first = written.find(velk::support::to_hex(id_of(7, 1)));
    const auto second = written.find(velk::support::to_hex(id_of(7, 2)));
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_EQ(hex(AccessControl{}), hex(std::vector<std::string>{})) << "an empty pack";

    // The values on either side of 1, and the largest byte, are refused by both conversions, and
    // the message gives the number in decimal.
    for (int b : {0, 2, 255}) {
        EXPECT_EQ(resource_type_try_from(static_cast<std::uint8_t>(b)).error(),
                  "invalid resource type " + std::to_string(b));
        EXPECT_EQ(access_action_try_from(static_cast<std::uint8_t>(b)).error(),
                  "invalid access action " + std::to_string(b));
    }
    EXPECT_TRUE(resource_type_try_from(1));
}

// Names are matched exactly: a capital letter or a trailing space is refused, and an accepted name
// converts back to the same text.
TEST(ExecuteIxn, KindsHashesAndForms) {
    for (auto [text, ok] : {std::pair{"invoke", true},
                            {"deploy", true},
                            {"enlist", true},
                            {"create_asset", true},
                            {"Invoke", false},
                            {"invoke ", false}}) {
        auto k = ixn_kind_try_from(text);
        EXPECT_EQ(k.has_value(), ok) << text;
        if (k) {
            EXPECT_EQ(to_string(*k), text);
        } else {
            EXPECT_EQ(k.error(), "invalid interaction kind");
        }
    }
    // In order: fuel price 0, fuel limit 10 and volume limit 100. The second interaction differs
    // from this one in the volume limit alone.
    Ixn a{IxnKind::Invoke, 0, 10, 100, "Get", {}};
    Ixn b = a;
    b.volume_limit = 101;
    const auto ha = IxnWithHash::from(a), hb = IxnWithHash::from(b);
    EXPECT_NE(ha.hash, hb.hash);
    // The hash is BLAKE2b-256 over the encoded plain interaction, so it covers each encoded field
    // and can't include itself.
    EXPECT_EQ(ha.hash, velk::support::blake2b_256(zorn::zornize(a)));
    // The 0.4.0 form has no volume limit, yet the two still differ, because the hash carried along
    // was taken over the full interaction.
    auto fa = IxnWithHash040::from(ha), fb = IxnWithHash040::from(hb);
    EXPECT_EQ(fa.callsite, fb.callsite);
    EXPECT_NE(zorn::zornize(fa), zorn::zornize(fb));
    // With the hashes made equal the encodings match, which shows that nothing else of the volume
    // limit is left in this form.
    fb.hash = fa.hash;
    EXPECT_EQ(zorn::zornize(fa), zorn::zornize(fb)) << "only the hash differs";
    EXPECT_EQ(ha.to_document().entries().count("volume_limit"), 1u);
    EXPECT_EQ(fa.to_document().entries().count("volume_limit"), 0u);
    // The plain interaction's document has every field but the hash, each standing alone.
    const auto doc = a.to_document().entries();
    // Kind, fuel price, fuel limit, volume limit, callsite and call data; empty call data still
    // has its entry.
    EXPECT_EQ(doc.size(), 6u);
    EXPECT_EQ(doc.count("hash"), 0u);
    EXPECT_EQ(doc.at("kind"), zorn::zornize(std::string("invoke")));
    EXPECT_EQ(doc.at("fuel_price"), zorn::Bytes{0x03}) << "zero has no data bytes";
    // 100 is 0x64, behind the tag 03 of a non-negative integer.
    EXPECT_EQ(doc.at("volume_limit"), (zorn::Bytes{0x03, 0x64}));
}

} // namespace
} // namespace ulvo::execute
