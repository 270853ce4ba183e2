#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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

/// Decodes the tag at `position` of `bytes`.
Result<Tag> read_wiretype(ByteView bytes, std::size_t position);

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

    /// The data of a token that `next_token` gave.
    ByteView data(const Token& token) const;

    /// Drops the innermost frame: what a compound reader does after its last element.
    void leave_compound();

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
    explicit ZornBuffer(ByteView input) : input_(input) { frames_.reserve(64); }

    static std::size_t distance(std::size_t from, std::size_t to) {
        return to > from ? to - from : 0;
    }
    Pointers& top() { return frames_.back(); }
    const Pointers& top() const { return frames_.back(); }

    ByteView input_;
    std::vector<Pointers> frames_;
};

} // namespace zorn
