/*
 * Checks UTF-8 and encodes or decodes the byte strings, texts and 256-bit integers that scalar.h
 * declares. A reader takes the next token and hands its wire type and data to a decoder; a byte
 * string may also arrive as a Pack, whose elements are then read one by one into a spill buffer.
 * The try_from_raw functions bypass the token reader and look at a lone Word directly, giving
 * nullopt, without a reason, for whatever they do not accept.
 */
#include "zorn/scalar.h"

namespace zorn {

bool is_valid_utf8(ByteView bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII, eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i, 8);
            // The mask picks the top bit of each byte, so byte order does not matter. One
            // non-ASCII byte sends the whole group to the byte-wise code below.
            if ((word & 0x8080808080808080ull) != 0) {
                break;
            }
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint8_t lo = 0x80, hi = 0xBF; // bounds of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            if (b == 0xE0) {
                lo = 0xA0; // no overlong forms
            } else if (b == 0xED) {
                hi = 0x9F; // no surrogates
            }
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            if (b == 0xF0) {
                lo = 0x90;
            } else if (b == 0xF4) {
                hi = 0x8F; // nothing beyond U+10FFFF
            }
        } else {
            // 80 to BF are continuation bytes, C0 and C1 start only overlong forms, and F5 to FF
            // exceed the range.
            return false;
        }
        // The length test comes first so that bytes[i + 1] is read only when present: a trailing
        // E2 82 has 2 bytes left of 3 and fails here.
        if (n - i < len || bytes[i + 1] < lo || bytes[i + 1] > hi) {
            return false;
        }
        for (std::size_t k = 2; k < len; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += len;
    }
    return true;
}

std::optional<std::string> Codec<std::string>::try_from_raw(ByteView encoding) {
    if (encoding.size() < 2 || encoding[0] != nibble(WireType::Word)) {
        return std::nullopt;
    }
    const ByteView rest = encoding.subspan(1);
    if (!is_valid_utf8(rest)) {
        return std::nullopt;
    }
    return std::string(as_text(rest));
}

Result<Bytes> Codec<Bytes>::from_zorn(ZornBuffer& buf) {
    Bytes out;
    auto view = view_from_zorn(buf, out);
    if (!view) {
        return fail(std::move(view.error()));
    }
    // A view of `out` is all of it already.
    if (view->data() != out.data()) {
        // Copies data that lies in the input. A vector must not be assigned from its own range, so
        // the Pack case has to stay out of here.
        out.assign(view->begin(), view->end());
    }
    return out;
}

Result<ByteView> Codec<Bytes>::view_from_zorn(ZornBuffer& buf, Bytes& spill) {
    auto tok = buf.next_token();
    if (!tok) {
        return fail(tok.error());
    }
    if (tok->wire != WireType::Pack) {
        return view_from_data(tok->wire, buf.data(*tok));
    }
    if (auto load = expect_load(buf); !load) {
        return fail(load.error());
    }
    // The caller may pass a spill that still holds earlier bytes.
    spill.clear();
    // Elements end with the head; an element that fails is an error, not the end.
    while (!buf.at_head_end()) {
        auto byte = Codec<std::uint8_t>::from_zorn(buf);
        if (!byte) {
            return fail(byte.error());
        }
        spill.push_back(*byte);
    }
    // Returns to the enclosing frame. The error return in the loop leaves buf inside the Pack.
    buf.leave_compound();
    // Taken after the last push_back, since growth can move the storage; the next change to spill
    // may invalidate it.
    return ByteView(spill);
}

std::optional<Bytes> Codec<Bytes>::try_from_raw(ByteView encoding) {
    if (encoding.size() < 2 || encoding[0] != nibble(WireType::Word)) {
        return std::nullopt;
    }
    return Bytes(encoding.begin() + 1, encoding.end());
}

void Codec<U256>::write(ZornWriteBuffer& buf, const U256& value) {
    const auto be = value.to_be_bytes();
    std::size_t skip = 0;
    // 300 skips 30 zero bytes and leaves 01 2c. Zero skips all 32 and leaves no data, so the loop
    // needs its bound.
    while (skip < be.size() && be[skip] == 0) {
        ++skip;
    }
    buf.write_tag(WireType::PosInt);
    buf.write_body(ByteView(be).subspan(skip));
}

Result<U256> Codec<U256>::from_zorn(ZornBuffer& buf) {
    auto tok = buf.next_token();
    if (!tok) {
        return fail(tok.error());
    }
    return from_data(tok->wire, buf.data(*tok));
}

Result<U256> Codec<U256>::from_data(WireType wire, ByteView data) {
    // Leading zeros count, so 33 bytes fail even if the first is 0. The dereference below relies
    // on this bound.
    if (data.size() > 32) {
        return fail(ZornError::integer_overflow());
    }
    if (wire != WireType::PosInt) {
        return fail(ZornError::unexpected_wiretype(wire, WireType::PosInt));
    }
    return *U256::from_be_slice(data);
}

} // namespace zorn
