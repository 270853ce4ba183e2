#include "zorn/write_buffer.h"

#include <cstring>

#include "support/fatal.h"

namespace zorn {

ZornWriteBuffer::ZornWriteBuffer(std::size_t head_room, std::size_t body_room) {
    head_.reserve(head_room);
    body_.reserve(body_room);
    marks_.reserve(64);
    marks_.emplace_back(0, 0);
}

void ZornWriteBuffer::repack() {
    // The root mark never closes: a repack without its write_load is a caller's fault.
    if (marks_.size() < 2) {
        velk::support::fatal("ZornWriteBuffer::repack without write_load");
    }
    const auto [mh, mb] = marks_.back();
    marks_.pop_back();

    const std::size_t d = head_.size() - mh; // placeholder plus the element tags
    const std::uint64_t header = static_cast<std::uint64_t>(d) * 16 - 1;
    const std::size_t l = VarInt::size(header);
    const std::size_t k = l + (d - 1);

    const std::size_t old_end = body_.size();
    body_.resize(old_end + k);
    std::uint8_t* data = body_.data();
    std::memmove(data + mb + k, data + mb, old_end - mb);
    VarInt::copy_to_slice(header, std::span(body_).subspan(mb, l));
    if (d > 1) {
        std::memcpy(data + mb + l, head_.data() + mh + 1, d - 1);
    }
    head_.resize(mh);
}

Bytes ZornWriteBuffer::output() const {
    Bytes out;
    out.reserve(head_.size() + body_.size());
    out.insert(out.end(), head_.begin(), head_.end());
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

} // namespace zorn
