#include "zorn/write_buffer.h"

#include <algorithm>
#include <cstring>

#include "support/fatal.h"

namespace zorn {

ZornWriteBuffer::ZornWriteBuffer(std::size_t head_room, std::size_t body_room) {
    head_.reserve(head_room);
    body_.reserve(body_room);
    marks_.reserve(64);
    marks_.emplace_back(0, 0);
}

void ZornWriteBuffer::grow_head(std::size_t n) {
    // The tags grow by at least 256 bytes at a time, and geometrically so long heads stay
    // linear; room already reserved is used first.
    if (head_.capacity() - head_len_ < n) {
        head_.resize(head_len_);
        head_.reserve(head_len_ + std::max({n, std::size_t{256}, head_.capacity()}));
    }
    head_.resize(head_.capacity());
}

void ZornWriteBuffer::grow_body(std::size_t n) {
    if (body_.capacity() - body_len_ < n) {
        body_.resize(body_len_);
        body_.reserve(std::max(body_len_ + n, 2 * body_.capacity()));
    }
    body_.resize(body_.capacity());
}

void ZornWriteBuffer::repack() {
    // The root mark never closes: a repack without its write_load is a caller's fault.
    if (marks_.size() < 2) {
        velk::support::fatal("ZornWriteBuffer::repack without write_load");
    }
    const auto [mh, mb] = marks_.back();
    marks_.pop_back();
    open_body_ = marks_.back().second;

    const std::size_t d = head_len_ - mh; // placeholder plus the element tags
    const std::uint64_t header = static_cast<std::uint64_t>(d) * 16 - 1;
    const std::size_t l = VarInt::size(header);
    const std::size_t k = l + d - 1;

    // One move of the compound's data towards the end, then the header and the tags in the
    // room it leaves.
    body_room(k);
    std::uint8_t* data = body_.data() + mb;
    std::memmove(data + k, data, body_len_ - mb);
    VarInt::put(header, data);
    std::memcpy(data + l, head_.data() + mh + 1, d - 1);
    body_len_ += k;
    head_len_ = mh;
}

Bytes ZornWriteBuffer::output() const& {
    Bytes out;
    out.reserve(head_len_ + body_len_);
    out.insert(out.end(), head_.begin(), head_.begin() + static_cast<std::ptrdiff_t>(head_len_));
    out.insert(out.end(), body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(body_len_));
    return out;
}

Bytes ZornWriteBuffer::output() && {
    // The body's storage becomes the encoding; the top-level tags go in front of it.
    body_.resize(body_len_);
    body_.insert(body_.begin(), head_.begin(),
                 head_.begin() + static_cast<std::ptrdiff_t>(head_len_));
    body_len_ = 0;
    return std::move(body_);
}

} // namespace zorn
