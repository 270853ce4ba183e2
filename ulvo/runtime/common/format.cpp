/*
 * Expands a printf-like format by appending to the caller's string, keeping what that string
 * already holds. One pass copies literal text up to each percent sign, reads flags, width and
 * verb, then takes the next argument in order and hands it to the natural, hexadecimal or quoting
 * writer. Padding is inserted afterwards, at the position noted before the value was written.
 * Malformed or unmatched placeholders leave a marker in the output, and arguments left over are
 * ignored.
 */
#include "ulvo/runtime/common/format.h"

#include <charconv>

#include "support/hex.h"
#include "ulvo/runtime/common/text.h"
#include "ulvo/runtime/common/u256.h"

namespace ulvo::runtime {

namespace {

// The buffer fits the longest case, 64 binary digits. to_chars writes no terminator, so the end
// comes from the pointer it returns.
void append_unsigned(std::string& out, uint64_t v, int base) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, base);
    out.append(buf, r.ptr);
}

void append_signed(std::string& out, int64_t v, int base) {
    if (v < 0) {
        out += '-';
        // Negating in unsigned arithmetic keeps the lowest int64_t defined: its magnitude, 2^63,
        // does not fit the signed type.
        append_unsigned(out, 0 - static_cast<uint64_t>(v), base);
    } else {
        append_unsigned(out, static_cast<uint64_t>(v), base);
    }
}

void append_hex_bytes(std::string& out, std::string_view bytes) {
    velk::support::append_hex(out, {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

void append_byte_list(std::string& out, std::string_view bytes) {
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) {
            out += ' ';
        }
        // Without the cast, a byte such as 0xff could be a negative char and print as a huge
        // number instead of 255.
        append_unsigned(out, static_cast<unsigned char>(bytes[i]), 10);
    }
    out += ']';
}

// The natural text form, shared by %v, %d, %s and the fallbacks.
void append_natural(std::string& out, const FormatArg& a) {
    switch (a.kind()) {
    case FormatArg::Kind::Signed:
        append_signed(out, a.as_signed(), 10);
        break;
    case FormatArg::Kind::Unsigned:
        append_unsigned(out, a.as_unsigned(), 10);
        break;
    case FormatArg::Kind::Bool:
        out += a.as_bool() ? "true" : "false";
        break;
    case FormatArg::Kind::Text:
        out += a.as_text();
        break;
    case FormatArg::Kind::Bytes:
        append_byte_list(out, a.as_text());
        break;
    case FormatArg::Kind::Big:
        out += a.as_big().decimal();
        break;
    case FormatArg::Kind::Custom:
        a.append_custom(out);
        break;
    }
}

// The sign goes before the prefix and the magnitude after it, so -255 with the prefix gives -0xff.
// Booleans and custom values have no hexadecimal form and print naturally, without a prefix.
void append_hex(std::string& out, const FormatArg& a, bool prefix) {
    switch (a.kind()) {
    case FormatArg::Kind::Signed:
        if (a.as_signed() < 0) {
            out += '-';
        }
        if (prefix) {
            out += "0x";
        }
        append_unsigned(out,
                        a.as_signed() < 0 ? 0 - static_cast<uint64_t>(a.as_signed())
                                          : static_cast<uint64_t>(a.as_signed()),
                        16);
        break;
    case FormatArg::Kind::Unsigned:
        if (prefix) {
            out += "0x";
        }
        append_unsigned(out, a.as_unsigned(), 16);
        break;
    case FormatArg::Kind::Big:
        if (prefix) {
            out += "0x";
        }
        out += a.as_big().hex();
        break;
    case FormatArg::Kind::Text:
    case FormatArg::Kind::Bytes:
        if (prefix) {
            out += "0x";
        }
        append_hex_bytes(out, a.as_text());
        break;
    case FormatArg::Kind::Bool:
    case FormatArg::Kind::Custom:
        append_natural(out, a);
        break;
    }
}

} // namespace

void format_to(std::string& out, std::string_view fmt, std::span<const FormatArg> args) {
    std::size_t next = 0;
    std::size_t i = 0;
    while (i < fmt.size()) {
        std::size_t pct = fmt.find('%', i);
        if (pct == std::string_view::npos) {
            out.append(fmt.substr(i));
            return;
        }
        out.append(fmt.substr(i, pct - i));
        i = pct + 1;
        if (i >= fmt.size()) {
            out += "%!(NOVERB)";
            return;
        }
        bool sharp = false;
        bool zero = false;
        // Flags may come in any order and repeat. Leading zeros are all taken here, so the width
        // starts at a nonzero digit: "%02x" gives the zero flag and width 2.
        for (; i < fmt.size() && (fmt[i] == '#' || fmt[i] == '0'); ++i) {
            (fmt[i] == '#' ? sharp : zero) = true;
        }
        std::size_t width = 0;
        for (; i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9'; ++i) {
            width = width * 10 + static_cast<std::size_t>(fmt[i] - '0');
        }
        if (i >= fmt.size()) {
            out += "%!(NOVERB)";
            return;
        }
        char verb = fmt[i++];
        // Tested before the arguments are looked at, so a percent sign uses none up, and any flags
        // or width before it are dropped.
        if (verb == '%') {
            out += '%';
            continue;
        }
        if (next >= args.size()) {
            out += "%!";
            out += verb;
            out += "(MISSING)";
            continue;
        }
        const FormatArg& a = args[next++];
        std::size_t start = out.size();
        switch (verb) {
        case 'x':
            append_hex(out, a, sharp);
            break;
        case 'q':
            append_quoted(out, a.as_text());
            break;
        case 'v':
            if (sharp &&
                (a.kind() == FormatArg::Kind::Unsigned || a.kind() == FormatArg::Kind::Big)) {
                append_hex(out, a, true);
            } else if (sharp && a.kind() == FormatArg::Kind::Text) {
                append_quoted(out, a.as_text());
            } else {
                append_natural(out, a);
            }
            break;
        case 's':
            if (a.kind() == FormatArg::Kind::Bytes) {
                out += a.as_text();
            } else {
                append_natural(out, a);
            }
            break;
        case 'd':
        case 'w':
        // An unknown verb still consumes its argument and prints it as %v would.
        default:
            append_natural(out, a);
            break;
        }
        std::size_t written = out.size() - start;
        if (written < width) {
            // Zero padding goes after a sign or "0x", as printf does.
            std::size_t at = start;
            // With "%#06x" and 255, "0xff" is 4 long, so two zeros go in after the prefix:
            // "0x00ff". The check looks at the written characters, not the argument's kind, so a
            // text starting with a minus sign is split the same way.
            if (zero) {
                if (at < out.size() && out[at] == '-') {
                    ++at;
                }
                if (out.compare(at, 2, "0x") == 0) {
                    at += 2;
                }
            }
            // Width counts bytes, sign and prefix included. A longer value is never cut.
            out.insert(at, width - written, zero ? '0' : ' ');
        }
    }
}

} // namespace ulvo::runtime
