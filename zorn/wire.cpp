/*
 * Copies one encoded value out of a read buffer into a self-contained byte string and writes it
 * back later. The tag is stored with offset 0, so write takes just its low nibble and lets the
 * target buffer supply the offset for the new position.
 */
#include "zorn/wire.h"

namespace zorn {

void Wire::write(ZornWriteBuffer& buf) const {
    if (bytes.empty()) {
        buf.write_tag(WireType::Null);
        return;
    }
    buf.write_tag(static_cast<WireType>(bytes[0] & 0x0f));
    buf.write_body(ByteView(bytes).subspan(1));
}

Result<Wire> Wire::from_zorn(ZornBuffer& buf) {
    auto tok = buf.next_token();
    if (!tok) {
        return fail(tok.error());
    }
    Wire out;
    // Other types are complete in one token, so tag and data suffice; an empty payload leaves the
    // tag alone.
    if (tok->wire != WireType::Pack && tok->wire != WireType::Doc) {
        const ByteView data = buf.data(*tok);
        out.bytes.reserve(1 + data.size());
        out.bytes.push_back(nibble(tok->wire));
        out.bytes.insert(out.bytes.end(), data.begin(), data.end());
        return out;
    }
    // The compound as it stands: header and head, then the body, nested values unread.
    auto head = buf.head_slice();
    if (!head) {
        return fail(head.error());
    }
    auto load = buf.next_token();
    if (!load) {
        return fail(load.error());
    }
    // A compound's head must be followed by its Load token, whose data is the body.
    if (load->wire != WireType::Load) {
        return fail(ZornError::unexpected_wiretype(load->wire, WireType::Load));
    }
    const ByteView body = buf.data(*load);
    out.bytes.reserve(1 + head->size() + body.size());
    out.bytes.push_back(nibble(tok->wire));
    out.bytes.insert(out.bytes.end(), head->begin(), head->end());
    out.bytes.insert(out.bytes.end(), body.begin(), body.end());
    buf.leave_compound();
    return out;
}

} // namespace zorn
