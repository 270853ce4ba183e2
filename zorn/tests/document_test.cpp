// Documents: records of named fields holding standalone encodings.

#include "zorn/tests/test_util.h"

namespace zorn::test {
namespace {

TEST(Document, WritesKeysInByteOrder) {
    Document empty;
    EXPECT_EQ(encode_hex(empty), "0d0f");

    Document one;
    one.set("a", std::uint64_t{5});
    // Tag 06 is the key as a Word and 15 its value as a Raw at offset 1. The Raw holds a whole
    // encoding, 03 05, with its own tag.
    EXPECT_EQ(encode_hex(one), "0d2f0615610305");

    Document two;
    two.set("b", true);
    two.set("a", std::string("z"));
    // Sorted by key, not by order of set: the body is 61, 067a, 62, 02, at offsets 0, 1, 3 and 4.
    EXPECT_EQ(encode_hex(two), "0d4f0615364561067a6202");

    // set replaces; the last value stays.
    two.set("b", false);
    EXPECT_EQ(*two.get<bool>("b"), false);
    EXPECT_EQ(two.size(), 2u);
}

// Reading keeps each value's bytes without decoding them, so the expected entries are byte
// strings. The value 7a is accepted as it stands. In the pack case, 1f0301 holds one PosInt with
// the data 01 and becomes the single byte 01.
TEST(Document, Reads) {
    Document two;
    two.set("b", true);
    two.set("a", std::string("z"));
    struct Case {
        const char* bytes;
        Document::Map entries;
    } cases[] = {
        {"0d0f", {}},
        {"0d2f0615610305", {{"a", {0x03, 0x05}}}},
        {"0d4f0615364561067a6202", two.entries()},
        // Descending keys read as the same document.
        {"0d4f06152635620261067a", two.entries()},
        // A key that comes twice keeps the later value.
        {"0d4f061536456103016103 02", {{"a", {0x03, 0x02}}}},
        // A Word in place of a Raw gives its data.
        {"0d2f0616617a", {{"a", {0x7a}}}},
        // An entry whose key and value have no data bytes is still an entry.
        {"0d2f0605", {{"", {}}}},
        // A value that is a pack of bytes.
        {"0d2f061e611f0301", {{"a", {0x01}}}},
    };
    for (const auto& c : cases) {
        auto doc = decode<Document>(c.bytes);
        ASSERT_TRUE(doc) << c.bytes << ": " << doc.error();
        EXPECT_EQ(doc->entries(), c.entries) << c.bytes;
    }
    Document blank(Document::Map{{"", {}}});
    EXPECT_EQ(encode_hex(blank), "0d2f0605");
}

// Faults in the document's own structure fail the read as a whole. A value sent as PosInt is
// refused with Pack named as the expected type, although Word and Raw are accepted too.
TEST(Document, ReadErrors) {
    struct Case {
        const char* bytes;
        const char* message;
    } cases[] = {
        {"0e0f", "unexpected wiretype Pack instead of Doc"},
        {"0d02", "unexpected wiretype True instead of Load"},
        {"0d2f0615ff0305", "error parsing Zorn buffer into string"},
        {"0d2f0315610305", "unexpected wiretype PosInt instead of Word"},
        // A key without a value.
        {"0d1f0661", "buffer end reached, not enough data"},
        {"0d2f06136103", "unexpected wiretype PosInt instead of Pack"},
        {"", "buffer end reached, not enough data"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(decode<Document>(c.bytes)), c.message) << c.bytes;
    }
}

TEST(Document, GetDecodesOnDemand) {
    Document doc;
    doc.set("fuel", std::uint64_t{1000});
    doc.set("name", std::string("ulvo"));
    doc.set("tags", std::vector<std::string>{"x", "y"});
    // An absent optional is still stored as a field, so get returns nullopt for it, whereas a name
    // that was never set is an error.
    doc.set("owner", std::optional<std::string>{});

    EXPECT_EQ(*doc.get<std::uint64_t>("fuel"), 1000u);
    EXPECT_EQ(*doc.get<std::string>("name"), "ulvo");
    EXPECT_EQ(*doc.get<std::vector<std::string>>("tags"), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(*doc.get<std::optional<std::string>>("owner"), std::nullopt);
    EXPECT_EQ(error_of(doc.get<std::uint64_t>("missing")), "missing field in document: missing");
    // The type is checked at get, not at set: the stored tag is a Word, and asking for an integer
    // reports the mismatch.
    EXPECT_EQ(error_of(doc.get<std::uint64_t>("name")),
              "unexpected wiretype Word instead of PosInt");

    auto back = dezornize<Document>(zornize(doc));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, doc);
}

TEST(Document, DebugForm) {
    Document doc;
    EXPECT_EQ(doc.debug_string(), "Document({})");
    doc.set("a", std::uint64_t{5});
    doc.set("b", true);
    // Values appear as their stored bytes in decimal, tag included: 5 is [3, 5] and true is the
    // tag 2 alone.
    EXPECT_EQ(doc.debug_string(), "Document({\"a\": [3, 5], \"b\": [2]})");
}

TEST(Document, NestedInContainers) {
    Document inner;
    inner.set("k", std::string("v"));
    // The empty document sits between two full ones, so a reader that took it for the end of the
    // list would lose the third.
    std::vector<Document> list{inner, Document{}, inner};
    auto back = dezornize<std::vector<Document>>(zornize(list));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);

    std::map<std::int64_t, Document> by_id{{-3, inner}, {7, Document{}}};
    auto map_back = dezornize<std::map<std::int64_t, Document>>(zornize(by_id));
    ASSERT_TRUE(map_back);
    EXPECT_EQ(*map_back, by_id);
}

} // namespace
} // namespace zorn::test
