#include "zorn/write_buffer.h"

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

    // Lay the header over the placeholder (widening it when it needs more than one byte), so
    // that header and tags are one run that a single insert puts in front of the data: one
    // move of the data, or one copy into new room when the body must grow.
    if (l > 1) {
        head_.insert(head_.begin() + static_cast<std::ptrdiff_t>(mh) + 1, l - 1, 0);
    }
    VarInt::copy_to_slice(header, std::span(head_).subspan(mh, l));
    body_.insert(body_.begin() + static_cast<std::ptrdiff_t>(mb),
                 head_.begin() + static_cast<std::ptrdiff_t>(mh), head_.end());
    head_.resize(mh);
}

Bytes ZornWriteBuffer::output() const& {
    Bytes out;
    out.reserve(head_.size() + body_.size());
    out.insert(out.end(), head_.begin(), head_.end());
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

Bytes ZornWriteBuffer::output() && {
    // The body's storage becomes the encoding; the top-level tags go in front of it.
    body_.insert(body_.begin(), head_.begin(), head_.end());
    return std::move(body_);
}

} // namespace zorn
