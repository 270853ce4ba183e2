#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <boost/container/small_vector.hpp>

#include "zorn/bytes.h"
#include "zorn/error.h"
#include "zorn/wire_type.h"

namespace zorn {

/// One frame of the reader: positions in the input of a compound being read.
struct Pointers {
    std::size_t head = 0;      // next tag of this frame
    std::size_t head_end = 0;  // end of this frame's tags
    std::size_t body = 0;      // start of the body; tag offsets count from here
    std::size_t body_end = 0;  // end of this frame's data
    std::size_t token = 0;     // unread data of the current token
    std::size_t token_end = 0; // end of the current token's data

    bool operator==(const Pointers&) const = default;
};

/// One value as `next_token` sees it: its wire type and the range of its data in the input.
struct Token {
    std::size_t start = 0;
    WireType wire = WireType::Null;
    std::size_t end = 0;

    std::size_t size() const { return end - start; }
    bool operator==(const Token&) const = default;
};

/// A decoded tag: its offset, its wire type and the position after it.
struct Tag {
    std::uint64_t offset = 0;
    WireType wire = WireType::Null;
    std::size_t next = 0;

    bool operator==(const Tag&) const = default;
};

namespace detail {

/// Why a tag could not be decoded; `None` when it was.
enum class TagFault : std::uint8_t { None, BufferEnd, VarintOverflow, WireType };

ZornError tag_error(TagFault fault);

/// Whether the low nibble of a tag names a wire type.
inline bool tag_wire_valid(std::uint64_t tag) {
    return wiretype_from_nibble(tag & 0x0f).has_value();
}

/// The varint of a tag at p, which lies before end, into v: the position after it, or null
/// where decode_tag refuses it as cut off or too long.
[[gnu::always_inline]] inline const std::uint8_t*
tag_varint(const std::uint8_t* p, const std::uint8_t* end, std::uint64_t& v) {
    // Tags of up to four bytes without a loop; the first byte is always there.
    const std::ptrdiff_t avail = end - p;
    const std::uint64_t b0 = p[0];
    if (b0 < 0x80) [[likely]] {
        v = b0;
        return p + 1;
    }
    if (avail >= 2) {
        const std::uint64_t b1 = p[1];
        if (b1 < 0x80) {
            v = (b0 & 0x7f) | (b1 << 7);
            return p + 2;
        }
        if (avail >= 3) {
            const std::uint64_t b2 = p[2];
            if (b2 < 0x80) {
                v = (b0 & 0x7f) | ((b1 & 0x7f) << 7) | (b2 << 14);
                return p + 3;
            }
            if (avail >= 4) {
                const std::uint64_t b3 = p[3];
                if (b3 < 0x80) {
                    v = (b0 & 0x7f) | ((b1 & 0x7f) << 7) | ((b2 & 0x7f) << 14) | (b3 << 21);
                    return p + 4;
                }
            }
        }
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0;; ++i) {
        if (p + i == end) {
            return nullptr;
        }
        const std::uint8_t b = p[i];
        // A tenth byte can only carry bit 63.
        if (i == 9 && b > 0x01) {
            return nullptr;
        }
        value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
        if (b < 0x80) {
            v = value;
            return p + i + 1;
        }
    }
}

/// Decodes the tag at `pos` of the first `bound` bytes at `bytes` into `out`.
[[gnu::always_inline]] inline TagFault decode_tag(const std::uint8_t* bytes, std::size_t bound,
                                                  std::size_t pos, Tag& out) {
    if (pos >= bound) {
        return TagFault::BufferEnd;
    }
    std::uint64_t value = 0;
    const std::uint8_t* next = tag_varint(bytes + pos, bytes + bound, value);
    if (next == nullptr) {
        // Cut off, or longer than a 64-bit number.
        return TagFault::VarintOverflow;
    }
    if (!tag_wire_valid(value)) {
        return TagFault::WireType;
    }
    out = Tag{value >> 4, static_cast<WireType>(value & 0x0f),
              static_cast<std::size_t>(next - bytes)};
    return TagFault::None;
}

} // namespace detail

/// Decodes the tag at `position` of `bytes`.
inline Result<Tag> read_wiretype(ByteView bytes, std::size_t position) {
    Tag tag;
    if (const auto fault = detail::decode_tag(bytes.data(), bytes.size(), position, tag);
        fault != detail::TagFault::None) [[unlikely]] {
        return fail(detail::tag_error(fault));
    }
    return tag;
}

namespace detail {

/// The number of bytes below 0x80 in `bytes`: the varints that end there.
inline std::size_t varint_ends(ByteView bytes) {
    const std::uint8_t* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t count = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        // One bit per byte below 0x80, summed into the top byte by the multiplication.
        const std::uint64_t ends = (~word & 0x8080808080808080ull) >> 7;
        count += (ends * 0x0101010101010101ull) >> 56;
    }
    for (; i < n; ++i) {
        count += p[i] < 0x80;
    }
    return count;
}

/// The number of tags in the head of a compound from its data (its Load header, tags and
/// element data): the bytes that end a varint; 0 where the header does not decode.
inline std::size_t compound_tags(ByteView data) {
    Tag header;
    if (decode_tag(data.data(), data.size(), 0, header) != TagFault::None ||
        header.offset > data.size() - header.next) {
        return 0;
    }
    return varint_ends(data.subspan(header.next, header.offset));
}

/// Reads the elements of a compound one by one from its data (Load header, tags, element
/// data), with the bounds and checks of the reader's frames: each tag is decoded once, as the
/// end of the element before it. `next` refuses where the reader would fail, so a caller
/// that gets false leaves the value to the full read, which reports what is wrong.
class ElementCursor {
public:
    /// False where the header does not decode, is no Load, or claims more than there is.
    [[gnu::always_inline]] bool open(ByteView data) {
        const std::uint8_t* bytes = data.data();
        const std::size_t end = data.size();
        // A header that is a Load needs no other test of its wire type.
        std::uint64_t header;
        const std::uint8_t* after = end != 0 ? tag_varint(bytes, bytes + end, header) : nullptr;
        if (after == nullptr || (header & 0x0f) != nibble(WireType::Load)) [[unlikely]] {
            return false;
        }
        const std::size_t next = static_cast<std::size_t>(after - bytes);
        const std::uint64_t head_len = header >> 4;
        if (head_len > end - next) [[unlikely]] {
            return false;
        }
        p_ = after;
        head_end_ = p_ + head_len;
        body_ = head_end_;
        body_len_ = end - next - head_len;
        state_ = State::End;
        empty_ = p_ == head_end_;
        if (!empty_) {
            // Each tag is checked once, where it is decoded: a wire type other than Load, and
            // an offset within the body. `next` then needs only that offsets do not go back.
            const std::uint8_t* next = tag_varint(p_, head_end_, tag_);
            if (next == nullptr || !element_wire(tag_) || (tag_ >> 4) > body_len_) [[unlikely]] {
                state_ = State::Broken;
            } else {
                p_ = next;
                state_ = State::Ready;
            }
        }
        return true;
    }

    /// The compound's head holds no tags.
    bool empty() const { return empty_; }

    /// The next element's wire type and data. False where none is left, where it is a Load,
    /// or where its tag or positions are at fault.
    [[gnu::always_inline]] bool next(WireType& wire, ByteView& data) {
        if (state_ != State::Ready) [[unlikely]] {
            return false;
        }
        const std::uint64_t tag = tag_;
        const std::uint64_t start = tag >> 4;
        std::uint64_t stop = body_len_;
        state_ = State::End;
        if (p_ != head_end_) {
            // The following tag ends this element's data; one that does not decode, or a
            // Load, leaves it running to the body's end and ends the walk.
            const std::uint8_t* after = tag_varint(p_, head_end_, tag_);
            if (after != nullptr && element_wire(tag_)) [[likely]] {
                stop = tag_ >> 4;
                p_ = after;
                state_ = State::Ready;
            } else {
                state_ = State::Broken;
            }
        }
        // With start within the body, one unsigned test refuses both a stop before the start
        // and one past the body's end.
        if (stop - start > body_len_ - start) [[unlikely]] {
            state_ = State::Broken;
            return false;
        }
        wire = static_cast<WireType>(tag & 0x0f);
        data = ByteView(body_ + start, stop - start);
        return true;
    }

    /// Every tag was read and none was at fault: the end a full read of all elements meets.
    bool at_end() const { return state_ == State::End; }

private:
    enum class State : std::uint8_t { Ready, End, Broken };

    /// A tag whose wire type is valid and no Load.
    static bool element_wire(std::uint64_t tag) { return ((0x60FFu >> (tag & 0x0f)) & 1u) != 0; }

    const std::uint8_t* p_ = nullptr;        // the tag after the current one
    const std::uint8_t* head_end_ = nullptr; // end of the tags
    const std::uint8_t* body_ = nullptr;     // start of the element data
    std::uint64_t body_len_ = 0;
    std::uint64_t tag_ = 0; // the current element's tag, when Ready
    State state_ = State::Broken;
    bool empty_ = true;
};

/// What `walk_compound` reads when it is to read every element.
inline constexpr std::size_t all_elements = static_cast<std::size_t>(-1);

/// Walks the elements of a compound from its data, giving each one's wire type and data to
/// `visit(index, wire, data)`: the first `count` elements, or all of them. Gives false where
/// the reader would fail, where an element is a Load, where fewer elements are there, or where
/// `visit` refuses one; the full read then reports what is wrong.
template <class Visit> bool walk_compound(ByteView data, std::size_t count, Visit&& visit) {
    ElementCursor cursor;
    if (!cursor.open(data)) {
        return false;
    }
    if (cursor.empty()) {
        // No tags: the compound is empty whatever data follows.
        return count == all_elements || count == 0;
    }
    WireType wire;
    ByteView element;
    for (std::size_t i = 0; i != count; ++i) {
        if (!cursor.next(wire, element) || !visit(i, wire, element)) {
            return false;
        }
        if (count == all_elements && cursor.at_end()) {
            return true;
        }
    }
    return true;
}

/// `walk_compound` over every element, when all are plain (wire types Null to Float): each
/// one's wire type and data go to `visit(wire, data)`. A compound element is refused.
template <class Visit> bool walk_plain(ByteView data, Visit&& visit) {
    const std::uint8_t* bytes = data.data();
    const std::size_t size = data.size();
    Tag header;
    if (decode_tag(bytes, size, 0, header) != TagFault::None || header.wire != WireType::Load ||
        header.offset > size - header.next) [[unlikely]] {
        return false;
    }
    const std::uint8_t* p = bytes + header.next;
    const std::uint8_t* const head_end = p + header.offset;
    const std::uint8_t* const body = head_end;
    const std::uint64_t body_len = size - header.next - header.offset;
    if (p == head_end) {
        return true;
    }
    // A wire type up to Float is a valid one and no Load, so one test covers each tag; an
    // element's data runs from its offset to the next one's, which must not go back or
    // leave the body: with start within the body, one unsigned test checks both.
    std::uint64_t tag;
    p = tag_varint(p, head_end, tag);
    if (p == nullptr || (tag & 0x0f) > nibble(WireType::Float)) [[unlikely]] {
        return false;
    }
    std::uint64_t start = tag >> 4;
    if (start > body_len) [[unlikely]] {
        return false;
    }
    while (p != head_end) {
        std::uint64_t next;
        p = tag_varint(p, head_end, next);
        if (p == nullptr || (next & 0x0f) > nibble(WireType::Float)) [[unlikely]] {
            return false;
        }
        const std::uint64_t stop = next >> 4;
        if (stop - start > body_len - start) [[unlikely]] {
            return false;
        }
        if (!visit(static_cast<WireType>(tag & 0x0f), ByteView(body + start, stop - start)))
            [[unlikely]] {
            return false;
        }
        tag = next;
        start = stop;
    }
    return visit(static_cast<WireType>(tag & 0x0f), ByteView(body + start, body_len - start));
}

} // namespace detail

/// The decoder state: walks an encoding one value at a time. The input is borrowed, never
/// copied, and must outlive the buffer; tokens are ranges of it. Every position that a
/// malformed input could push outside the input, or outside its compound, is refused with a
/// `ZornError`, so no reader ever reads outside the input.
class ZornBuffer {
public:
    /// A reader over `input`, positioned before its top-level value.
    static Result<ZornBuffer> try_from(ByteView input);

    /// The next value of the innermost frame. A Pack or Doc enters the compound: a new frame
    /// is pushed, whose first token is the compound's Load header. `BufferEnd` marks the end
    /// of the frame's tags.
    Result<Token> next_token();

    /// Peeks at the tag `distance` bytes after the innermost frame's next tag, consuming
    /// nothing; `BufferEnd` once the frame's tags are exhausted.
    Result<Tag> read_wiretype(std::size_t distance) const;

    /// The next n bytes of the current token's data; `BufferEnd` when fewer remain.
    Result<ByteView> read_body(std::size_t n);

    /// Reads the values at the front of the innermost frame that are neither compounds nor
    /// Load headers, as `next_token` would one by one, handing each one's wire type and data
    /// to `read`, which gives false to stop (keeping its own error). Stops before the first
    /// compound or Load, at the end of the frame, before a tag that does not decode (the
    /// `next_token` that reads it reports it), when `read` says so, or at the first error of
    /// the tags, which it gives. The frame is left as that sequence of `next_token` calls
    /// leaves it.
    template <class Read> Result<void> read_plain_run(Read&& read);

    /// Reads the Pack at the front of the innermost frame without entering it, when its first
    /// `count` elements are plain (neither compounds nor Load headers): element i's wire type
    /// and data go to `read(i, wire, data)`, which gives false to refuse it, and elements after
    /// them are skipped. On success the frame is left as `next_token`, `count` element reads
    /// and `leave_compound` leave it. Gives false, with nothing consumed, where that does not
    /// apply: the next value is no such Pack, one of its tags or positions is at fault, it has
    /// fewer elements, or `read` refused one; the full read then reports what is wrong.
    template <class Read> bool read_plain_pack(std::size_t count, Read&& read);

    /// Reads the Pack at the front of the innermost frame without entering it: `read` gets a
    /// cursor over its elements and gives true when it has read what it needs (elements after
    /// that are skipped). The frame is then left as `next_token`, a full read of the pack and
    /// `leave_compound` leave it; where `read` gives false, or the next value is no Pack or its
    /// tag or positions are at fault, nothing is consumed and the result is false.
    template <class Read> bool read_pack(Read&& read);

    /// Reads the next value of the innermost frame without entering it: its wire type and data
    /// (for a compound, its Load header, tags and element data) go to `read(wire, data)`. When
    /// `read` gives true the frame is left as `next_token` and a full read of the value leave
    /// it; when it gives false, or the value's tag or positions are at fault, nothing is
    /// consumed and the result is false.
    template <class Read> bool read_element(Read&& read);

    /// The data of a token that `next_token` gave.
    ByteView data(const Token& token) const {
        if (token.start > token.end || token.end > input_.size()) [[unlikely]] {
            data_fault();
        }
        return input_.subspan(token.start, token.end - token.start);
    }

    /// Drops the innermost frame: what a compound reader does after its last element.
    void leave_compound();

    /// The number of tags left in the innermost frame: the bytes that end a varint.
    std::size_t tags_left() const {
        const Pointers& f = top();
        const std::size_t end = std::min(f.head_end, input_.size());
        return f.head < end ? detail::varint_ends(input_.subspan(f.head, end - f.head)) : 0;
    }

    /// True when the innermost frame has no tag left to read.
    bool at_head_end() const { return top().head >= top().head_end; }

    std::size_t head_len() const { return distance(top().head, top().head_end); }
    std::size_t body_len() const { return distance(top().body, top().body_end); }
    std::size_t len() const { return head_len() + body_len(); }
    bool is_empty() const { return top().head == top().head_end && top().body == top().body_end; }

    std::size_t head() const { return top().head; }
    std::size_t head_end() const { return top().head_end; }
    std::size_t body() const { return top().body; }
    std::size_t body_end() const { return top().body_end; }
    std::size_t token() const { return top().token; }
    std::size_t token_end() const { return top().token_end; }

    void set_head(std::size_t v) { top().head = v; }
    void set_head_end(std::size_t v) { top().head_end = v; }
    void set_body(std::size_t v) { top().body = v; }
    void set_body_end(std::size_t v) { top().body_end = v; }
    void set_token(std::size_t v) { top().token = v; }
    void set_token_end(std::size_t v) { top().token_end = v; }

    Result<ByteView> head_slice() const { return as_slice(top().head, top().head_end); }
    Result<ByteView> body_slice() const { return as_slice(top().body, top().body_end); }
    Result<ByteView> as_slice(std::size_t start, std::size_t end) const;

    /// The number of frames, the root frame included.
    std::size_t frame_count() const { return frames_.size(); }
    ByteView input() const { return input_; }

private:
    /// Ordinary nesting stays in the buffer itself; deeper nesting spills to the heap.
    static constexpr std::size_t inline_frames = 16;

    /// A tag decoded ahead: the following tag that `next_token` reads to end a value's data
    /// is the next call's own tag. Keyed by its position and the bound it was read within.
    struct Peeked {
        std::size_t pos = static_cast<std::size_t>(-1);
        std::size_t bound = 0;
        Tag tag;
    };

    /// The next value of the innermost frame as next_token would find it, consuming nothing:
    /// its tag, the following tag, and the range of its data. False where next_token fails.
    struct Located {
        Tag tag;
        Tag following;
        bool have_following = false;
        std::size_t bound = 0;
        std::size_t start = 0;
        std::size_t end = 0;
    };
    [[gnu::always_inline]] bool locate_next(Located& out) const;

    explicit ZornBuffer(ByteView input) : input_(input) {}

public:
    ZornBuffer(const ZornBuffer& other)
        : input_(other.input_), frames_(other.frames_), peeked_(other.peeked_) {
        retop();
    }
    ZornBuffer(ZornBuffer&& other) noexcept
        : input_(other.input_), frames_(std::move(other.frames_)), peeked_(other.peeked_) {
        retop();
        other.retop();
    }
    ZornBuffer& operator=(const ZornBuffer& other) {
        if (this != &other) {
            input_ = other.input_;
            frames_ = other.frames_;
            peeked_ = other.peeked_;
            retop();
        }
        return *this;
    }
    ZornBuffer& operator=(ZornBuffer&& other) noexcept {
        if (this != &other) {
            input_ = other.input_;
            frames_ = std::move(other.frames_);
            peeked_ = other.peeked_;
            retop();
            other.retop();
        }
        return *this;
    }
    ~ZornBuffer() = default;

private:
    [[noreturn]] static void data_fault();
    Result<Token> enter_compound(const Tag& tag, std::size_t end);
    Result<Token> load_token(const Tag& tag);

    static std::size_t distance(std::size_t from, std::size_t to) {
        return to > from ? to - from : 0;
    }
    Pointers& top() { return *top_; }
    const Pointers& top() const { return *top_; }
    /// Points `top_` at the innermost frame again, after the frames changed or moved.
    void retop() { top_ = frames_.empty() ? nullptr : &frames_.back(); }

    ByteView input_;
    boost::container::small_vector<Pointers, inline_frames> frames_;
    Pointers* top_ = nullptr; // the innermost frame, the one every read works in
    Peeked peeked_;
};

namespace detail {
[[gnu::cold]] ZornError positions_error(std::size_t start, std::size_t end);
[[gnu::cold]] ZornError beyond_compound(std::size_t end, std::size_t compound_end);
[[gnu::cold]] ZornError beyond_input(std::size_t end, std::size_t input_end);
} // namespace detail

[[gnu::always_inline]] inline Result<Token> ZornBuffer::next_token() {
    Pointers& f = top();
    if (f.head >= f.head_end) {
        return fail(ZornError::buffer_end());
    }
    // Only setters can break these; refuse rather than read outside the input.
    if (f.body > f.body_end || f.body_end > input_.size()) [[unlikely]] {
        return fail(detail::beyond_input(f.body_end, input_.size()));
    }
    const std::uint8_t* bytes = input_.data();
    const std::size_t bound = std::min(f.head_end, input_.size());
    Tag tag;
    if (peeked_.pos == f.head && peeked_.bound == bound) {
        tag = peeked_.tag;
    } else if (const auto fault = detail::decode_tag(bytes, bound, f.head, tag);
               fault != detail::TagFault::None) [[unlikely]] {
        return fail(detail::tag_error(fault));
    }
    f.head = tag.next;

    std::size_t end = f.body_end;
    if (f.head < f.head_end) {
        // The following tag's offset ends this value's data; its own faults are reported
        // when it is read.
        Tag following;
        if (detail::decode_tag(bytes, bound, f.head, following) == detail::TagFault::None) {
            peeked_ = Peeked{f.head, bound, following};
            if (following.wire != WireType::Load) {
                if (following.offset > f.body_end - f.body) [[unlikely]] {
                    return fail(detail::beyond_compound(f.body + following.offset, f.body_end));
                }
                end = f.body + following.offset;
            }
        }
    }

    switch (tag.wire) {
    case WireType::Pack:
    case WireType::Doc:
        return enter_compound(tag, end);
    case WireType::Load:
        return load_token(tag);
    default:
        break;
    }
    // The data ends within the checked body, so only its start needs a test.
    f.token = f.body + tag.offset;
    f.token_end = end;
    if (tag.offset > end - f.body) [[unlikely]] {
        return fail(detail::positions_error(f.token, end));
    }
    return Token{f.token, tag.wire, end};
}

template <class Read> Result<void> ZornBuffer::read_plain_run(Read&& read) {
    Pointers& f = top();
    // Frames that setters broke take next_token, which reports them.
    if (f.head >= f.head_end || f.head_end > input_.size() || f.body > f.body_end ||
        f.body_end > input_.size()) {
        return success();
    }
    const std::uint8_t* bytes = input_.data();
    const std::size_t head_end = f.head_end;
    const std::uint8_t* body = bytes + f.body;
    const std::size_t body_len = f.body_end - f.body;
    std::size_t head = f.head;
    Tag tag;
    if (peeked_.pos == head && peeked_.bound == head_end) {
        tag = peeked_.tag;
    } else if (detail::decode_tag(bytes, head_end, head, tag) != detail::TagFault::None) {
        return success();
    }
    // Offsets in the body of the data of the last value read.
    std::size_t start = f.token - f.body;
    std::size_t end = f.token_end - f.body;
    Result<void> result;
    for (;;) {
        if (tag.wire == WireType::Pack || tag.wire == WireType::Doc || tag.wire == WireType::Load)
            [[unlikely]] {
            peeked_ = Peeked{head, head_end, tag};
            break;
        }
        std::size_t data_end = body_len;
        Tag following;
        const bool have_following =
            tag.next < head_end &&
            detail::decode_tag(bytes, head_end, tag.next, following) == detail::TagFault::None;
        if (have_following && following.wire != WireType::Load) {
            data_end = following.offset;
            if (data_end > body_len) [[unlikely]] {
                head = tag.next;
                result = fail(detail::beyond_compound(f.body + data_end, f.body_end));
                break;
            }
        }
        head = tag.next;
        start = tag.offset;
        end = data_end;
        if (start > end) [[unlikely]] {
            result = fail(detail::positions_error(f.body + start, f.body + end));
            break;
        }
        if (!read(tag.wire, ByteView(body + start, end - start))) [[unlikely]] {
            break;
        }
        if (!have_following) {
            break;
        }
        tag = following;
    }
    Pointers& g = top();
    g.head = head;
    g.token = g.body + start;
    g.token_end = g.body + end;
    return result;
}

inline bool ZornBuffer::locate_next(Located& out) const {
    const Pointers& f = top();
    if (f.head >= f.head_end || f.body > f.body_end || f.body_end > input_.size()) {
        return false;
    }
    const std::uint8_t* bytes = input_.data();
    out.bound = std::min(f.head_end, input_.size());
    if (peeked_.pos == f.head && peeked_.bound == out.bound) {
        out.tag = peeked_.tag;
    } else if (detail::decode_tag(bytes, out.bound, f.head, out.tag) != detail::TagFault::None) {
        return false;
    }
    // The data ends where the following value's begins, as next_token finds it.
    out.end = f.body_end;
    out.have_following =
        out.tag.next < f.head_end &&
        detail::decode_tag(bytes, out.bound, out.tag.next, out.following) == detail::TagFault::None;
    if (out.have_following && out.following.wire != WireType::Load) {
        if (out.following.offset > f.body_end - f.body) {
            return false;
        }
        out.end = f.body + out.following.offset;
    }
    if (out.tag.offset > out.end - f.body) {
        return false;
    }
    out.start = f.body + out.tag.offset;
    return true;
}

template <class Read> bool ZornBuffer::read_element(Read&& read) {
    Located at;
    if (!locate_next(at) || at.tag.wire == WireType::Load) {
        return false;
    }
    const Tag& tag = at.tag;
    const std::size_t start = at.start;
    const std::size_t end = at.end;
    if (!read(tag.wire, input_.subspan(start, end - start))) {
        return false;
    }
    Pointers& g = top();
    g.head = tag.next;
    if (tag.wire != WireType::Pack && tag.wire != WireType::Doc) {
        g.token = start;
    }
    g.token_end = end;
    if (at.have_following) {
        peeked_ = Peeked{tag.next, at.bound, at.following};
    }
    return true;
}

template <class Read> [[gnu::always_inline]] inline bool ZornBuffer::read_pack(Read&& read) {
    Located at;
    if (!locate_next(at) || at.tag.wire != WireType::Pack) {
        return false;
    }
    detail::ElementCursor cursor;
    if (!cursor.open(input_.subspan(at.start, at.end - at.start)) || !read(cursor)) {
        return false;
    }
    Pointers& f = top();
    f.head = at.tag.next;
    f.token_end = at.end;
    if (at.have_following) {
        peeked_ = Peeked{at.tag.next, at.bound, at.following};
    }
    return true;
}

template <class Read> bool ZornBuffer::read_plain_pack(std::size_t count, Read&& read) {
    return read_pack([&](detail::ElementCursor& cursor) {
        WireType wire;
        ByteView data;
        for (std::size_t i = 0; i < count; ++i) {
            if (!cursor.next(wire, data) || wire > WireType::Float || !read(i, wire, data)) {
                return false;
            }
        }
        return count != 0;
    });
}

} // namespace zorn
