/*
 * Walks nested tagged tokens in a byte buffer by keeping a stack of frames, each a set of absolute
 * positions in the one input. try_from decodes the first header and pushes the root frame;
 * enter_compound pushes a frame for a nested token, and leave_compound pops it. Within a frame,
 * read_wiretype decodes a tag from the head, load_token aims the frame at the data the tag refers
 * to, and read_body hands that data out piece by piece. The returned slices are views into the
 * input, not copies, so its bytes must outlive them.
 */
#include "zorn/buffer.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/fatal.h"

namespace zorn {

namespace detail {

ZornError tag_error(TagFault fault) {
    switch (fault) {
    case TagFault::BufferEnd:
        return ZornError::buffer_end();
    case TagFault::VarintOverflow:
        return ZornError::varint_overflow();
    // None has no error of its own and shares the wire type error.
    case TagFault::WireType:
    case TagFault::None:
        break;
    }
    return ZornError::wiretype_error();
}

ZornError positions_error(std::size_t start, std::size_t end) {
    return ZornError::text_error(
        fmt::format("next token at position {} is beyond token end {}", start, end));
}

ZornError beyond_compound(std::size_t end, std::size_t compound_end) {
    return ZornError::text_error(
        fmt::format("token end {} is beyond compound end {}", end, compound_end));
}

ZornError beyond_input(std::size_t end, std::size_t input_end) {
    return ZornError::text_error(
        fmt::format("token end {} is beyond buffer end {}", end, input_end));
}

} // namespace detail

using detail::beyond_input;
using detail::positions_error;

Result<ZornBuffer> ZornBuffer::try_from(ByteView input) {
    auto tag = zorn::read_wiretype(input, 0);
    if (!tag) {
        return fail(tag.error());
    }
    const std::size_t size = input.size();
    // The offset comes from the input, so it is compared with the room left instead of being added
    // first, which could wrap. With size 10 and next 2, offset 8 gives an empty body and 9 fails.
    if (tag->offset > size - tag->next) {
        return fail(positions_error(tag->next + tag->offset, size));
    }
    const std::size_t body = tag->next + tag->offset;
    ZornBuffer buffer(input);
    // The root head starts at 0, before the header just decoded, so that tag can still be read
    // from the frame.
    buffer.frames_.push_back(Pointers{0, body, body, size, body, size});
    buffer.retop();
    return buffer;
}

Result<Token> ZornBuffer::enter_compound(const Tag& tag, std::size_t end) {
    Pointers& f = top();
    const std::size_t start = f.body + tag.offset;
    if (tag.offset > end - f.body) {
        return fail(positions_error(start, end));
    }
    // The parent's token end is set before the push, so it is in place once leave_compound returns
    // to that frame.
    f.token_end = end;
    // The body position is not known until the header is decoded, so start stands in for it. The
    // push may move the frames, so f is not used after it.
    frames_.push_back(Pointers{start, start, start, end, start, end});
    retop();
    // The header must lie inside the compound's data.
    auto header = zorn::read_wiretype(input_.first(end), start);
    if (!header) {
        return fail(header.error());
    }
    const std::size_t body = header->next + header->offset;
    if (header->offset > end - header->next) {
        return fail(positions_error(body, end));
    }
    Pointers& n = top();
    n.head_end = n.body = n.token = body;
    // The header is the new frame's first tag, decoded alike within the frame's head.
    peeked_ = Peeked{start, std::min(body, input_.size()), *header};
    return Token{body, tag.wire, end};
}

Result<Token> ZornBuffer::load_token(const Tag& tag) {
    Pointers& f = top();
    // The offset counts from the frame's head here, whereas enter_compound counts it from the
    // body.
    f.token = f.head + tag.offset;
    // A zero offset means an empty token: its end is pulled back to its start, so the range checks
    // below see a length of zero.
    if (tag.offset == 0) {
        f.body_end = f.body;
        f.token_end = f.token;
    }
    if (f.token > f.token_end) {
        return fail(positions_error(f.token, f.token_end));
    }
    if (f.token_end > input_.size()) {
        return fail(beyond_input(f.token_end, input_.size()));
    }
    return Token{f.token, WireType::Load, f.token_end};
}

Result<Tag> ZornBuffer::read_wiretype(std::size_t distance) const {
    const Pointers& f = top();
    // The first test keeps the subtraction from wrapping. With head 4 and head_end 6, distances 0
    // and 1 can be read and 2 reports the buffer end.
    if (f.head >= f.head_end || distance >= f.head_end - f.head) {
        return fail(ZornError::buffer_end());
    }
    // The view is cut at the head's end, so a tag cannot run on into the body.
    return zorn::read_wiretype(input_.first(std::min(f.head_end, input_.size())),
                               f.head + distance);
}

Result<ByteView> ZornBuffer::read_body(std::size_t n) {
    Pointers& f = top();
    // The order matters, as the last subtraction is valid only after the second test. A refused
    // read leaves the token position unchanged, so a shorter read can follow.
    if (f.token_end > input_.size() || f.token > f.token_end || n > f.token_end - f.token) {
        return fail(ZornError::buffer_end());
    }
    const ByteView out = input_.subspan(f.token, n);
    f.token += n;
    return out;
}

void ZornBuffer::data_fault() {
    velk::support::fatal("ZornBuffer::data: token outside the input");
}

void ZornBuffer::leave_compound() {
    // The root frame must stay, because the other methods work on the top frame without checking
    // that one exists.
    if (frames_.size() < 2) {
        velk::support::fatal("ZornBuffer::leave_compound without a compound");
    }
    frames_.pop_back();
    retop();
}

Result<ByteView> ZornBuffer::as_slice(std::size_t start, std::size_t end) const {
    // Equal bounds are allowed and give an empty slice, even at the very end of the input.
    if (start > end || end > input_.size()) {
        return fail(ZornError::text_error(fmt::format(
            "slice {}..{} is outside the input of {} bytes", start, end, input_.size())));
    }
    return input_.subspan(start, end - start);
}

} // namespace zorn
