// The reader: tokens, frames, peeking and the bounds of corrupt input.

#include <memory>

#include "zorn/tests/test_util.h"

namespace zorn::test {
namespace {

// Collects tokens until next_token fails, which is the loop's only exit, so `error` is set on
// every return. Running out of input is a failure too: an intact encoding ends with BufferEnd.
std::vector<Token> tokens_until_error(ZornBuffer& buf, ZornError& error) {
    std::vector<Token> out;
    for (;;) {
        auto tok = buf.next_token();
        if (!tok) {
            error = tok.error();
            return out;
        }
        out.push_back(*tok);
    }
}

TEST(ZornError, MessagesAndDebugForms) {
    struct Case {
        ZornError error;
        const char* message;
        const char* debug;
    } cases[] = {
        {ZornError::text_error("bad"), "error parsing Zorn buffer: bad", "ZornError(\"bad\")"},
        {ZornError::parse_string_error(), "error parsing Zorn buffer into string",
         "ParseStringError"},
        {ZornError::parse_bytes_error(), "error parsing Zorn buffer into bytes", "ParseBytesError"},
        {ZornError::integer_overflow(), "integer overflow", "IntegerOverflow"},
        {ZornError::wiretype_error(), "wrong wiretype value", "WireTypeError"},
        {ZornError::varint_overflow(), "varint too long", "VarintOverflow"},
        {ZornError::array_size_mismatch(), "array size mismatch", "ArraySizeMismatch"},
        {ZornError::buffer_end(), "buffer end reached, not enough data", "BufferEnd"},
        {ZornError::unexpected_wiretype(WireType::Word, WireType::PosInt),
         "unexpected wiretype Word instead of PosInt", "UnexpectedWiretype(Word, PosInt)"},
        {ZornError::enum_index(7), "unexpected variant index 7", "EnumIndex(7)"},
        {ZornError::missing_document_field("fuel"), "missing field in document: fuel",
         "MissingDocumentField(\"fuel\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.to_string(), c.message);
        EXPECT_EQ(c.error.debug_string(), c.debug);
        // Ties the shortcut to kind() for every row, so it must be true for the BufferEnd row and
        // false for the others.
        EXPECT_EQ(c.error.is_buffer_end(), c.error.kind() == ZornError::Kind::BufferEnd)
            << c.message;
    }
}

TEST(ZornError, CopiesCompareAndKeepTheirOwnText) {
    // The text is held apart from the error: copies, assignments and moves carry it by value.
    auto original = std::make_unique<ZornError>(ZornError::text_error("bad tag"));
    ZornError copy = *original;
    ZornError assigned = ZornError::missing_document_field("fuel");
    assigned = *original;
    // With the source destroyed, a copy that merely pointed at its text would now read freed
    // memory.
    original.reset();
    EXPECT_EQ(copy.to_string(), "error parsing Zorn buffer: bad tag");
    EXPECT_EQ(assigned, copy);
    const ZornError& self = assigned;
    // Self-assignment must not release the text before copying it.
    assigned = self;
    EXPECT_EQ(assigned.text(), "bad tag");
    ZornError moved = std::move(copy);
    EXPECT_EQ(moved.debug_string(), "ZornError(\"bad tag\")");
    // Assigning an error that has no text must also drop the text held before.
    moved = ZornError::buffer_end();
    EXPECT_EQ(moved.text(), "");
    EXPECT_NE(ZornError::text_error("a"), ZornError::text_error("b"));
    // The texts are equal here, so only the kind can tell the two apart.
    EXPECT_NE(ZornError::text_error(""), ZornError::missing_document_field(""));
    EXPECT_EQ(ZornError::unexpected_wiretype(WireType::Word, WireType::Pack),
              ZornError::unexpected_wiretype(WireType::Word, WireType::Pack));
    EXPECT_NE(ZornError::enum_index(1), ZornError::enum_index(2));
}

TEST(WireTypeNames, AllElevenAndReservedNibbles) {
    const char* names[] = {"Null", "False", "True", "PosInt", "NegInt", "Raw",
                           "Word", "Float", "Doc",  "Pack",   "Load"};
    // Runs parallel to `names`: a new type needs an entry in both and a higher loop bound. These
    // eleven values and the five refused below make up all sixteen nibbles.
    const unsigned nibbles[] = {0, 1, 2, 3, 4, 5, 6, 7, 13, 14, 15};
    for (int i = 0; i < 11; ++i) {
        auto w = wiretype_from_nibble(nibbles[i]);
        ASSERT_TRUE(w);
        EXPECT_EQ(to_string(*w), names[i]);
    }
    for (unsigned n = 8; n <= 12; ++n) {
        EXPECT_FALSE(wiretype_from_nibble(n)) << n;
    }
}

// try_from itself checks the first tag, so these fail before any next_token. A tag is a varint
// with the wire type in its low four bits and an offset above them: 53 is PosInt with offset 5,
// and 1 + 5 = 6 lies past the two bytes. 80 announces another byte that is not there. In the ff
// rows the tenth byte is either above 1, which does not fit 64 bits, or asks for an eleventh.
TEST(ZornBuffer, TryFromRefusesBadFirstTags) {
    struct Case {
        const char* bytes;
        const char* message;
    } cases[] = {
        {"", "buffer end reached, not enough data"},
        {"80", "varint too long"},
        {"08", "wrong wiretype value"},
        {"0c", "wrong wiretype value"},
        {"ffffffffffffffffff02", "varint too long"},
        {"ffffffffffffffffff8100", "varint too long"},
        // A top-level offset that points past the input.
        {"5300", "error parsing Zorn buffer: next token at position 6 is beyond token end 2"},
    };
    for (const auto& c : cases) {
        auto buf = ZornBuffer::try_from(hex(c.bytes));
        ASSERT_FALSE(buf) << c.bytes;
        EXPECT_EQ(buf.error().to_string(), c.message) << c.bytes;
    }
    // A ten-byte varint ending in 01 has bit 63 set; it reads (and its offset is far off).
    auto tag = read_wiretype(hex("f3ffffffffffffffff01"), 0);
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->wire, WireType::PosInt);
    // The varint is all ones except for its low nibble, 3; shifting that out leaves 60 one bits.
    EXPECT_EQ(tag->offset, ~0ull >> 4);
    EXPECT_EQ(tag->next, 10u);
}

// A token lists its start, wire type and end. In the first row 2f is a Load with two head bytes,
// 03 and 13, so the body starts at 4. Offsets count from there, and an element ends where the next
// one starts: 13 has offset 1, so the first covers 4 to 5 and the last runs to the body end, 7,
// giving 1 and 300. Pack and Load share their bounds because reading the Pack already resolves the
// header, which is why a bad header yields no token at all.
TEST(ZornBuffer, TokenSequences) {
    struct Case {
        const char* bytes;
        std::vector<Token> tokens;
        const char* end_message;
    } cases[] = {
        {"0e2f031301012c",
         {{4, WireType::Pack, 7},
          {4, WireType::Load, 7},
          {4, WireType::PosInt, 5},
          {5, WireType::PosInt, 7}},
         "buffer end reached, not enough data"},
        {"0e0f",
         {{2, WireType::Pack, 2}, {2, WireType::Load, 2}},
         "buffer end reached, not enough data"},
        {"0e2f231301012c",
         {{4, WireType::Pack, 7}, {4, WireType::Load, 7}},
         "error parsing Zorn buffer: next token at position 6 is beyond token end 5"},
        {"03012c", {{1, WireType::PosInt, 3}}, "buffer end reached, not enough data"},
        // The second element's offset lies past the end of the list.
        {"0e2f034301012c",
         {{4, WireType::Pack, 7}, {4, WireType::Load, 7}},
         "error parsing Zorn buffer: token end 8 is beyond compound end 7"},
        // A Load header whose head length reaches past the data.
        {"0e5f0313",
         {},
         "error parsing Zorn buffer: next token at position 7 is beyond token end 4"},
        // A compound without a header byte at all.
        {"0e", {}, "buffer end reached, not enough data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const Bytes bytes = hex(c.bytes);
        auto buf = ZornBuffer::try_from(bytes);
        // Every row has a sound first tag, so try_from succeeds and the damage shows only once
        // next_token reaches it. In the third row, 23 starts the first element at 4 + 2 = 6 while
        // 13 ends it at 5.
        ASSERT_TRUE(buf);
        ZornError error = ZornError::buffer_end();
        EXPECT_EQ(tokens_until_error(*buf, error), c.tokens);
        EXPECT_EQ(error.to_string(), c.end_message);
    }
}

// An inner compound is bounded by its own slot, not by the input. In the first row the outer body
// is 4 to 6 and 13 ends the first slot at 5; the inner 2f at 4 claims two head bytes from 5 on,
// which reaches 7. In the last row 8f 01 is one two-byte tag of value 143, a Load with head length
// 8, and 3 + 8 = 11 exceeds the 4 bytes of input.
TEST(ZornBuffer, CorruptNestedHeadersStayInsideTheirCompound) {
    using Lists = std::vector<std::vector<std::uint64_t>>;
    struct Case {
        const char* bytes;
        const char* message;
    } cases[] = {
        // The inner header claims two tag bytes where its slot holds none (and the input
        // ends one byte later).
        {"0e2f0e132f05",
         "error parsing Zorn buffer: next token at position 7 is beyond token end 5"},
        // The inner pack's slot is empty: no header at all.
        {"0e2f0e0e0f", "buffer end reached, not enough data"},
        // The inner element's offset points past the inner body, though inside the input.
        {"0e2f0e331f430505", "error parsing Zorn buffer: token end 10 is beyond compound end 7"},
        // The outer head length runs past the input.
        {"0e8f010e", "error parsing Zorn buffer: next token at position 11 is beyond token end 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(decode<Lists>(c.bytes)), c.message) << c.bytes;
    }
}

TEST(ZornBuffer, CopiesAndMovesReadOnFromWhereTheOriginalStood) {
    // Lists nested 3 and 40 deep: frames inside the buffer and spilled to the heap. A copy or
    // a moved-to buffer works in its own innermost frame, whatever the original does next.
    for (const int depth : {3, 40}) {
        SCOPED_TRACE(depth);
        ZornWriteBuffer w;
        // Opens all levels before writing a value, so both integers land in the innermost list.
        // The later loop needs one repack for each level opened here: depth 3 gives [[[7, 9]]].
        for (int i = 0; i < depth; ++i) {
            w.write_pack();
            w.write_load();
        }
        zorn::write(w, std::uint64_t{7});
        zorn::write(w, std::uint64_t{9});
        for (int i = 0; i < depth; ++i) {
            w.repack();
        }
        const Bytes bytes = w.output();
        auto buf = ZornBuffer::try_from(bytes);
        ASSERT_TRUE(buf);
        // Entering one level takes two tokens, its Pack and its Load.
        for (int i = 0; i < depth; ++i) {
            ASSERT_TRUE(buf->next_token());
            ASSERT_TRUE(buf->next_token());
        }
        // Gives the data byte, 0 when the data is not exactly one byte, and -1 when no token can
        // be read.
        auto next_value = [](ZornBuffer& b) {
            auto tok = b.next_token();
            return tok ? b.data(*tok).size() == 1 ? b.data(*tok)[0] : 0 : -1;
        };
        // Taken before 7 is read, so it must still give 7 after the original has read on and left
        // the list.
        ZornBuffer copy = *buf;
        EXPECT_EQ(next_value(*buf), 7);
        buf->leave_compound();
        // Starts one frame shallower than `copy`, so the assignment has to bring over the deeper
        // frame as well as the position. It happens before `copy` reads on, hence the 7 that
        // `moved` gives below.
        ZornBuffer assigned = *buf;
        assigned = copy;
        EXPECT_EQ(next_value(copy), 7);
        EXPECT_EQ(next_value(copy), 9);
        EXPECT_EQ(copy.frame_count(), static_cast<std::size_t>(depth) + 1);
        ZornBuffer moved = std::move(assigned);
        EXPECT_EQ(next_value(moved), 7);
        // Also starts one level out, then takes over a buffer that has already read 7. It goes on
        // with 9 and then fails, because the end of the innermost list does not lead back to the
        // outer one by itself.
        ZornBuffer moved_to = *buf;
        moved_to = std::move(moved);
        EXPECT_EQ(next_value(moved_to), 9);
        EXPECT_EQ(next_value(moved_to), -1);
        EXPECT_EQ(buf->frame_count(), static_cast<std::size_t>(depth));
    }
}

// The outermost level counts as a frame, so entering the list makes two. An exhausted or empty
// list keeps its frame until leave_compound is called.
TEST(ZornBuffer, EmptyCompoundFrame) {
    const Bytes bytes = hex("0e0f");
    auto buf = ZornBuffer::try_from(bytes);
    ASSERT_TRUE(buf);
    ASSERT_TRUE(buf->next_token());
    ASSERT_TRUE(buf->next_token());
    EXPECT_EQ(buf->head_len(), 0u);
    EXPECT_EQ(buf->body_len(), 0u);
    EXPECT_TRUE(buf->is_empty());
    EXPECT_EQ(buf->frame_count(), 2u);
    buf->leave_compound();
    EXPECT_EQ(buf->frame_count(), 1u);
}

TEST(ZornBuffer, PeekConsumesNothing) {
    // [null, 5]
    const Bytes bytes = hex("0e2f000305");
    auto buf = ZornBuffer::try_from(bytes);
    ASSERT_TRUE(buf);
    ASSERT_TRUE(buf->next_token());
    ASSERT_TRUE(buf->next_token());
    auto peek = buf->read_wiretype(0);
    ASSERT_TRUE(peek);
    EXPECT_EQ(peek->wire, WireType::Null);
    // A null has no data, so it starts and ends at 4, and the 5 after it starts at 4 too.
    EXPECT_EQ(*buf->next_token(), (Token{4, WireType::Null, 4}));
    // The index counts tags from the current head: with the null consumed, 0 is the 5 and 1 is
    // past the last tag.
    EXPECT_EQ(buf->read_wiretype(0)->wire, WireType::PosInt);
    EXPECT_EQ(buf->read_wiretype(1).error(), ZornError::buffer_end());
    ASSERT_TRUE(buf->next_token());
    EXPECT_EQ(buf->read_wiretype(0).error(), ZornError::buffer_end());
    // A peek that fails must leave the head where it was, just as one that succeeds.
    const std::size_t head = buf->head();
    EXPECT_EQ(buf->read_wiretype(0).error(), ZornError::buffer_end());
    EXPECT_EQ(buf->head(), head);
}

TEST(ZornBuffer, ReadBody) {
    const Bytes bytes = hex("03012c");
    auto buf = ZornBuffer::try_from(bytes);
    ASSERT_TRUE(buf);
    ASSERT_TRUE(buf->next_token());
    // The data starts at 1, so three bytes would reach 4 in an input of 3. The refused read takes
    // nothing, and the single-byte reads below still begin at 01.
    EXPECT_EQ(buf->read_body(3).error(), ZornError::buffer_end());
    EXPECT_EQ(buf->token(), 1u);
    EXPECT_EQ(hex(*buf->read_body(1)), "01");
    EXPECT_EQ(hex(*buf->read_body(1)), "2c");
    // Reading zero bytes at the very end succeeds; one byte more does not.
    EXPECT_EQ(hex(*buf->read_body(0)), "");
    EXPECT_FALSE(buf->read_body(1));
}

TEST(ZornBuffer, SlicesAreBoundsChecked) {
    const Bytes bytes = hex("0e2f031301012c");
    auto buf = ZornBuffer::try_from(bytes);
    ASSERT_TRUE(buf);
    // The end is exclusive: this is bytes 3 and 4. A reversed range must be refused, as its
    // unsigned length would wrap around.
    EXPECT_EQ(hex(*buf->as_slice(3, 5)), "1301");
    EXPECT_FALSE(buf->as_slice(5, 3));
    EXPECT_EQ(buf->as_slice(0, 8).error().to_string(),
              "error parsing Zorn buffer: slice 0..8 is outside the input of 7 bytes");
    ASSERT_TRUE(buf->next_token());
    // Reading the Pack alone already moves the frame onto the compound: the head begins at the
    // Load tag 2f, still unread, and the body at 4.
    EXPECT_EQ(hex(*buf->head_slice()), "2f0313");
    EXPECT_EQ(hex(*buf->body_slice()), "01012c");
    // A frame moved outside the input by hand is refused, not read.
    buf->set_body_end(100);
    EXPECT_FALSE(buf->body_slice());
    EXPECT_FALSE(buf->next_token());
}

} // namespace
} // namespace zorn::test
