#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "support/fatal.h"
#include "zorn/bytes.h"
#include "zorn/varint.h"
#include "zorn/wire_type.h"

namespace zorn {

/// The encoder state: tags go to `head`, data to `body`, so a compound can be written element
/// by element without knowing its size; `repack` closes a compound by moving its tags in
/// front of its data. One mark per open compound sits on `marks` above the root mark (0, 0).
class ZornWriteBuffer {
public:
    using Mark = std::pair<std::size_t, std::size_t>; // (head position, body position)

    /// Room for 256 bytes of head and of body.
    ZornWriteBuffer() : ZornWriteBuffer(256, 256) {}

    /// Room for n bytes of body and n / 4 of head.
    static ZornWriteBuffer with_capacity(std::size_t n) { return ZornWriteBuffer(n / 4, n); }

    /// Appends the tag of `wire` at the current offset of the innermost open compound.
    void write_tag(WireType wire) {
        const std::uint64_t offset = body_.size() - top().second;
        VarInt::extend((offset << 4) | nibble(wire), head_);
    }

    void write_pack() { write_tag(WireType::Pack); }
    void write_doc() { write_tag(WireType::Doc); }

    /// Opens a compound: the placeholder 0x0F holds its header's place in `head`.
    void write_load() {
        marks_.emplace_back(head_.size(), body_.size());
        head_.push_back(0x0F);
    }

    void write_body(ByteView bytes) { body_.insert(body_.end(), bytes.begin(), bytes.end()); }

    /// Appends tags that the caller encoded at the current offsets, as `write_tag` would.
    void write_head(ByteView tags) { head_.insert(head_.end(), tags.begin(), tags.end()); }

    /// The offset that the next value's tag takes in the innermost open compound.
    std::uint64_t offset() const { return body_.size() - top().second; }
    void write_body_byte(std::uint8_t byte) { body_.push_back(byte); }

    /// Appends the low `n` bytes of `value` (1 to 8), most significant first: the magnitudes of
    /// the integer writers, without a call to memmove for a few bytes.
    void write_body_be(std::uint64_t value, unsigned n) {
        for (unsigned shift = 8 * n; shift != 0;) {
            shift -= 8;
            body_.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }

    /// Closes the innermost open compound.
    void repack();

    /// Appends n bytes to the body and gives where they start, for data written in place
    /// (the caller fills all n).
    std::uint8_t* extend_body(std::size_t n) {
        const std::size_t at = body_.size();
        body_.resize(at + n);
        return body_.data() + at;
    }

    /// Empties the buffer for a new encoding, keeping the room it has grown.
    void clear() {
        head_.clear();
        body_.clear();
        marks_.resize(1);
    }

    /// The encoding: `head` followed by `body`. The buffer is left as it is.
    Bytes output() const&;
    /// The same bytes, built in the body's storage of a buffer that is done with.
    Bytes output() &&;

    const Bytes& head() const { return head_; }
    const Bytes& body() const { return body_; }
    const std::vector<Mark>& marks() const { return marks_; }

private:
    ZornWriteBuffer(std::size_t head_room, std::size_t body_room);

    const Mark& top() const {
        if (marks_.empty()) [[unlikely]] {
            velk::support::fatal("ZornWriteBuffer: no open compound");
        }
        return marks_.back();
    }

    Bytes head_;
    Bytes body_;
    std::vector<Mark> marks_;
};

} // namespace zorn
