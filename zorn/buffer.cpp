#include "zorn/buffer.h"

#include <algorithm>

#include <fmt/format.h>

#include "support/fatal.h"

namespace zorn {

namespace {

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

} // namespace

Result<Tag> read_wiretype(ByteView bytes, std::size_t position) {
    if (position >= bytes.size()) {
        return fail(ZornError::buffer_end());
    }
    std::uint64_t value = 0;
    std::size_t i = 0;
    for (;;) {
        if (position + i >= bytes.size()) {
            // Cut off: the last byte available still had its top bit set.
            return fail(ZornError::varint_overflow());
        }
        const std::uint8_t b = bytes[position + i];
        // A tenth byte can only carry bit 63.
        if (i == 9 && b > 0x01) {
            return fail(ZornError::varint_overflow());
        }
        value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
        ++i;
        if ((b & 0x80) == 0) {
            break;
        }
    }
    const auto wire = wiretype_from_nibble(value & 0x0f);
    if (!wire) {
        return fail(ZornError::wiretype_error());
    }
    return Tag{value >> 4, *wire, position + i};
}

Result<ZornBuffer> ZornBuffer::try_from(ByteView input) {
    auto tag = zorn::read_wiretype(input, 0);
    if (!tag) {
        return fail(tag.error());
    }
    const std::size_t size = input.size();
    if (tag->offset > size - tag->next) {
        return fail(positions_error(tag->next + tag->offset, size));
    }
    const std::size_t body = tag->next + tag->offset;
    ZornBuffer buffer(input);
    buffer.frames_.push_back(Pointers{0, body, body, size, body, size});
    return buffer;
}

Result<Token> ZornBuffer::next_token() {
    Pointers& f = top();
    if (f.head >= f.head_end) {
        return fail(ZornError::buffer_end());
    }
    // Only setters can break these; refuse rather than read outside the input.
    if (f.body > f.body_end || f.body_end > input_.size()) {
        return fail(beyond_input(f.body_end, input_.size()));
    }
    const ByteView tags = input_.first(std::min(f.head_end, input_.size()));
    auto tag = zorn::read_wiretype(tags, f.head);
    if (!tag) {
        return fail(tag.error());
    }
    f.head = tag->next;

    std::size_t end = f.body_end;
    if (f.head < f.head_end) {
        // The following tag's offset ends this value's data; its own faults are reported
        // when it is read.
        auto following = zorn::read_wiretype(tags, f.head);
        if (following && following->wire != WireType::Load) {
            if (following->offset > f.body_end - f.body) {
                return fail(beyond_compound(f.body + following->offset, f.body_end));
            }
            end = f.body + following->offset;
        }
    }

    Token result;
    switch (tag->wire) {
    case WireType::Pack:
    case WireType::Doc: {
        const std::size_t start = f.body + tag->offset;
        if (start > end) {
            return fail(positions_error(start, end));
        }
        f.token_end = end;
        frames_.push_back(Pointers{start, start, start, end, start, end});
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
        return Token{body, tag->wire, end};
    }
    case WireType::Load:
        f.token = f.head + tag->offset;
        if (tag->offset == 0) {
            f.body_end = f.body;
            f.token_end = f.token;
        }
        result = Token{f.token, WireType::Load, f.token_end};
        break;
    default:
        f.token = f.body + tag->offset;
        f.token_end = end;
        result = Token{f.token, tag->wire, end};
        break;
    }
    if (result.start > result.end) {
        return fail(positions_error(result.start, result.end));
    }
    if (result.end > input_.size()) {
        return fail(beyond_input(result.end, input_.size()));
    }
    return result;
}

Result<Tag> ZornBuffer::read_wiretype(std::size_t distance) const {
    const Pointers& f = top();
    if (f.head >= f.head_end || distance >= f.head_end - f.head) {
        return fail(ZornError::buffer_end());
    }
    return zorn::read_wiretype(input_.first(std::min(f.head_end, input_.size())),
                               f.head + distance);
}

Result<ByteView> ZornBuffer::read_body(std::size_t n) {
    Pointers& f = top();
    if (f.token_end > input_.size() || f.token > f.token_end || n > f.token_end - f.token) {
        return fail(ZornError::buffer_end());
    }
    const ByteView out = input_.subspan(f.token, n);
    f.token += n;
    return out;
}

ByteView ZornBuffer::data(const Token& token) const {
    if (token.start > token.end || token.end > input_.size()) {
        velk::support::fatal("ZornBuffer::data: token outside the input");
    }
    return input_.subspan(token.start, token.end - token.start);
}

void ZornBuffer::leave_compound() {
    if (frames_.size() < 2) {
        velk::support::fatal("ZornBuffer::leave_compound without a compound");
    }
    frames_.pop_back();
}

Result<ByteView> ZornBuffer::as_slice(std::size_t start, std::size_t end) const {
    if (start > end || end > input_.size()) {
        return fail(ZornError::text_error(fmt::format(
            "slice {}..{} is outside the input of {} bytes", start, end, input_.size())));
    }
    return input_.subspan(start, end - start);
}

} // namespace zorn
