#include "ulvo/protocol/endpoint.h"

#include "support/hex.h"
#include "support/unicode.h"

namespace ulvo::protocol {
namespace {

constexpr std::string_view kFamilies[] = {"accounts", "defaults", "environments", "events",
                                          "interact", "logics",   "users",        "access"};

constexpr char kUpperDigits[] = "0123456789ABCDEF";

} // namespace

std::string url_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    enum { Plain, Percent, OneDigit } state = Plain;
    int first = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (state) {
        case Plain:
            if (c == '%') {
                state = Percent;
            } else {
                out += ch;
            }
            break;
        case Percent:
            if (const int d = velk::support::hex_digit_value(c); d >= 0) {
                first = d;
                state = OneDigit;
            } else {
                out += '%';
                out += ch;
                state = Plain;
            }
            break;
        case OneDigit:
            if (const int d = velk::support::hex_digit_value(c); d >= 0) {
                velk::support::append_utf8(out, static_cast<char32_t>(first * 16 + d));
            } else {
                out += '%';
                out += kUpperDigits[first];
                out += ch;
            }
            state = Plain;
            break;
        }
    }
    if (state == Percent) {
        out += '%';
    } else if (state == OneDigit) {
        out += '%';
        out += kUpperDigits[first];
    }
    return out;
}

std::string Request::to_string() const {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i != 0) {
            out += '/';
        }
        out += segments[i];
    }
    if (!query.empty()) {
        out += '?';
        for (std::size_t i = 0; i < query.size(); ++i) {
            if (i != 0) {
                out += '&';
            }
            out += query[i].first;
            if (!query[i].second.empty()) {
                out += '=';
                out += query[i].second;
            }
        }
    }
    return out;
}

tl::expected<Endpoint, std::string> Endpoint::try_from(std::string_view input) {
    Endpoint out;
    std::string_view path = input;
    if (const auto q = input.find('?'); q != std::string_view::npos) {
        path = input.substr(0, q);
        std::string_view query = input.substr(q + 1);
        query = query.substr(0, query.find('?'));
        for (;;) {
            const auto amp = query.find('&');
            const std::string_view piece = query.substr(0, amp);
            const auto eq = piece.find('=');
            std::string_view key = piece.substr(0, eq);
            std::string_view value;
            if (eq != std::string_view::npos) {
                value = piece.substr(eq + 1);
                value = value.substr(0, value.find('='));
            }
            out.request.query.emplace_back(url_decode(key), url_decode(value));
            if (amp == std::string_view::npos) {
                break;
            }
            query.remove_prefix(amp + 1);
        }
    }
    while (path.starts_with("local")) {
        path.remove_prefix(5);
    }
    while (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    if (path.empty()) {
        return out;
    }
    const auto slash = path.find('/');
    const std::string_view first = path.substr(0, slash);
    std::size_t family = 0;
    while (family < std::size(kFamilies) && !first.starts_with(kFamilies[family])) {
        ++family;
    }
    if (family == std::size(kFamilies)) {
        return tl::unexpected("unknown endpoint: " + std::string(input));
    }
    out.kind = static_cast<Kind>(family + 1);
    if (slash != std::string_view::npos) {
        std::string_view rest = path.substr(slash + 1);
        for (;;) {
            const auto next = rest.find('/');
            out.request.segments.emplace_back(rest.substr(0, next));
            if (next == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(next + 1);
        }
    }
    return out;
}

std::string Endpoint::to_string() const {
    std::string out = "/";
    if (kind != Kind::Root) {
        out += kFamilies[static_cast<std::size_t>(kind) - 1];
        out += '/';
    }
    out += request.to_string();
    return out;
}

} // namespace ulvo::protocol
