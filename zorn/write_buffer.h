#pragma once

#include <cstddef>
#include <cstring>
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
///
/// Both byte strings are written through pointers: each store holds the written bytes at its
/// front and, once it has grown, room after them, so an append is a bounds test and a few
/// stores. `head()` and `body()` give the written bytes alone, as they stand until the next
/// write.
class ZornWriteBuffer {
public:
    using Mark = std::pair<std::size_t, std::size_t>; // (head position, body position)

    /// Room for 256 bytes of head and of body.
    ZornWriteBuffer() : ZornWriteBuffer(256, 256) {}

    /// Room for n bytes of body and n / 4 of head.
    static ZornWriteBuffer with_capacity(std::size_t n) { return ZornWriteBuffer(n / 4, n); }

    /// Appends the tag of `wire` at the current offset of the innermost open compound.
    [[gnu::always_inline]] void write_tag(WireType wire) {
        const std::uint64_t tag = (offset() << 4) | nibble(wire);
        head_len_ =
            static_cast<std::size_t>(VarInt::put(tag, head_room(VarInt::size(tag))) - head_.data());
    }

    [[gnu::always_inline]] void write_pack() { write_tag(WireType::Pack); }
    [[gnu::always_inline]] void write_doc() { write_tag(WireType::Doc); }

    /// Opens a compound: the placeholder 0x0F holds its header's place in `head`.
    void write_load() {
        marks_.emplace_back(head_len_, body_len_);
        open_body_ = body_len_;
        *head_room(1) = 0x0F;
        ++head_len_;
    }

    [[gnu::always_inline]] void write_body(ByteView bytes) {
        detail::copy_bytes(body_room(bytes.size()), bytes.data(), bytes.size());
        body_len_ += bytes.size();
    }

    /// Appends tags that the caller encoded at the current offsets, as `write_tag` would.
    void write_head(ByteView tags) {
        if (!tags.empty()) {
            std::memcpy(head_room(tags.size()), tags.data(), tags.size());
            head_len_ += tags.size();
        }
    }

    /// The offset that the next value's tag takes in the innermost open compound.
    std::uint64_t offset() const { return body_len_ - open_body_; }
    void write_body_byte(std::uint8_t byte) {
        *body_room(1) = byte;
        ++body_len_;
    }

    /// Appends the low `n` bytes of `value` (1 to 8), most significant first: the magnitudes of
    /// the integer writers.
    void write_body_be(std::uint64_t value, unsigned n) {
        detail::write_be64(body_room(n), value, n);
        body_len_ += n;
    }

    /// Closes the innermost open compound.
    void repack();

    /// Appends n bytes to the body and gives where they start, for data written in place
    /// (the caller fills all n).
    std::uint8_t* extend_body(std::size_t n) {
        std::uint8_t* at = body_room(n);
        body_len_ += n;
        return at;
    }

    /// `extend_body(n)` with `room` more bytes after them that may be written until the next
    /// write, for stores wider than the data they carry.
    std::uint8_t* extend_body(std::size_t n, std::size_t room) {
        std::uint8_t* at = body_room(n + room);
        body_len_ += n;
        return at;
    }

    /// Empties the buffer for a new encoding, keeping the room it has grown.
    void clear() {
        head_len_ = 0;
        body_len_ = 0;
        marks_.resize(1);
        open_body_ = 0;
    }

    /// The encoding: `head` followed by `body`. The buffer is left as it is.
    Bytes output() const&;
    /// The same bytes, built in the body's storage of a buffer that is done with.
    Bytes output() &&;

    const Bytes& head() const {
        // A copy: the head is short once compounds are closed, while its room is what the
        // tags of the next open compounds need again.
        head_copy_.assign(head_.begin(), head_.begin() + static_cast<std::ptrdiff_t>(head_len_));
        return head_copy_;
    }
    const Bytes& body() const {
        body_.resize(body_len_);
        return body_;
    }
    /// The body's bytes in place, its room left as it is (a later write fills none of it).
    ByteView body_view() const { return {body_.data(), body_len_}; }
    const std::vector<Mark>& marks() const { return marks_; }

private:
    ZornWriteBuffer(std::size_t head_room, std::size_t body_room);

    /// Where n more bytes of head go, with room for them.
    [[gnu::always_inline]] std::uint8_t* head_room(std::size_t n) {
        if (head_.size() - head_len_ < n) [[unlikely]] {
            grow_head(n);
        }
        return head_.data() + head_len_;
    }
    [[gnu::always_inline]] std::uint8_t* body_room(std::size_t n) {
        if (body_.size() - body_len_ < n) [[unlikely]] {
            grow_body(n);
        }
        return body_.data() + body_len_;
    }
    void grow_head(std::size_t n);
    void grow_body(std::size_t n);

    // The stores: the written bytes (`head_len_`, `body_len_` of them), then room.
    Bytes head_;
    mutable Bytes body_;
    mutable Bytes head_copy_; // what `head()` gives
    std::size_t head_len_ = 0;
    std::size_t body_len_ = 0;
    std::vector<Mark> marks_;
    std::size_t open_body_ = 0; // body position of the innermost open compound
};

} // namespace zorn
