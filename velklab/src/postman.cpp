#include "velklab/src/postman.h"

#include <httplib.h>
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "support/unicode.h"

namespace velklab {

namespace proto = ulvo::protocol;

namespace {

const char* const kPostmanTarget = "velklab::postman";

bool token_char(unsigned char c) {
    if (std::isalnum(c)) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

struct Url {
    std::string origin; // scheme://host[:port]
    std::string target; // path and query, "/" at least
};

/// An absolute http or https URL split into origin and target.
tl::expected<Url, std::string> split_url(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) {
        return tl::unexpected("relative URL without a base: " + std::string(url));
    }
    std::string scheme(url.substr(0, scheme_end));
    for (auto& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (scheme != "http" && scheme != "https") {
        return tl::unexpected("URL scheme is not supported: " + scheme);
    }
    auto rest = url.substr(scheme_end + 3);
    auto slash = rest.find_first_of("/?#");
    auto authority = rest.substr(0, slash);
    if (authority.empty()) {
        return tl::unexpected("empty host: " + std::string(url));
    }
    Url out{scheme + "://" + std::string(authority), "/"};
    if (slash != std::string_view::npos) {
        auto target = rest.substr(slash);
        if (auto hash = target.find('#'); hash != std::string_view::npos) {
            target = target.substr(0, hash);
        }
        out.target = target.starts_with('/') ? std::string(target) : "/" + std::string(target);
    }
    return out;
}

std::string method_text(proto::HttpMethod m) {
    switch (m) {
    case proto::HttpMethod::Get:
        return "GET";
    case proto::HttpMethod::Post:
        return "POST";
    case proto::HttpMethod::Delete:
        break;
    }
    return "DELETE";
}

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        velk::support::append_utf8(out, c);
    }
    return out;
}

std::string utf16_to_utf8(std::string_view bytes, bool little) {
    std::string out;
    std::size_t i = 0;
    auto unit = [&](std::size_t at) -> char32_t {
        auto a = static_cast<unsigned char>(bytes[at]);
        auto b = static_cast<unsigned char>(bytes[at + 1]);
        return little ? (b << 8 | a) : (a << 8 | b);
    };
    while (i + 1 < bytes.size()) {
        char32_t u = unit(i);
        i += 2;
        if (u >= 0xd800 && u < 0xdc00 && i + 1 < bytes.size()) {
            char32_t low = unit(i);
            if (low >= 0xdc00 && low < 0xe000) {
                i += 2;
                velk::support::append_utf8(out, 0x10000 + ((u - 0xd800) << 10) + (low - 0xdc00));
                continue;
            }
        }
        velk::support::append_utf8(out, u >= 0xd800 && u < 0xe000 ? 0xfffd : u);
    }
    if (i < bytes.size()) {
        velk::support::append_utf8(out, 0xfffd);
    }
    return out;
}

std::string charset_of(std::string_view content_type) {
    std::string lower(content_type);
    for (auto& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    auto at = lower.find("charset=");
    if (at == std::string::npos) {
        return {};
    }
    auto value = std::string_view(lower).substr(at + 8);
    value = value.substr(0, value.find(';'));
    while (!value.empty() && (value.front() == '"' || value.front() == ' ')) {
        value.remove_prefix(1);
    }
    while (!value.empty() && (value.back() == '"' || value.back() == ' ')) {
        value.remove_suffix(1);
    }
    return std::string(value);
}

std::string headers_debug(const proto::Headers& headers) {
    std::string out = "{";
    for (const auto& [name, value] : headers) {
        if (out.size() > 1) {
            out += ", ";
        }
        velk::support::append_debug_str(out, name);
        out += ": ";
        velk::support::append_debug_str(out, value);
    }
    return out + "}";
}

} // namespace

tl::expected<void, std::string> check_header(std::string_view name, std::string_view value) {
    if (name.empty()) {
        return tl::unexpected(std::string("invalid HTTP header name: empty"));
    }
    for (unsigned char c : name) {
        if (!token_char(c)) {
            return tl::unexpected("invalid HTTP header name: " + velk::support::debug_str(name));
        }
    }
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) {
            return tl::unexpected("invalid HTTP header value for " + std::string(name));
        }
    }
    return {};
}

std::string decode_body(std::string_view body, std::string_view content_type) {
    if (body.starts_with("\xef\xbb\xbf")) {
        return velk::support::to_utf8_lossy(body.substr(3));
    }
    if (body.starts_with("\xff\xfe")) {
        return utf16_to_utf8(body.substr(2), true);
    }
    if (body.starts_with("\xfe\xff")) {
        return utf16_to_utf8(body.substr(2), false);
    }
    auto charset = charset_of(content_type);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "windows-1252") {
        return latin1_to_utf8(body);
    }
    if (charset == "utf-16le") {
        return utf16_to_utf8(body, true);
    }
    if (charset == "utf-16be" || charset == "utf-16") {
        return utf16_to_utf8(body, false);
    }
    return velk::support::to_utf8_lossy(body);
}

tl::expected<std::string, proto::RequestError>
Postman::make_request(std::string_view path, proto::HttpMethod method, std::string_view body,
                      const proto::Headers& headers) {
    auto log = velk::log::logger(kPostmanTarget);
    log->debug("Making request: {} {} Headers: {} json_body {}", proto::debug_name(method), path,
               headers_debug(headers), body);
    httplib::Request req;
    for (const auto& [name, value] : headers) {
        if (auto ok = check_header(name, value); !ok) {
            return tl::unexpected(proto::RequestError{ok.error()});
        }
        req.headers.emplace(name, value);
    }
    auto url = split_url(path);
    if (!url) {
        return tl::unexpected(proto::RequestError{"builder error: " + url.error()});
    }
    req.method = method_text(method);
    req.path = url->target;
    req.body = std::string(body);

    httplib::Client client(url->origin);
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout_);
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(timeout_ - seconds);
    client.set_connection_timeout(seconds.count(), micros.count());
    client.set_read_timeout(seconds.count(), micros.count());
    client.set_write_timeout(seconds.count(), micros.count());
    httplib::Result res = client.send(req);
    if (!res) {
        return tl::unexpected(proto::RequestError{"error sending request for url (" +
                                                  std::string(path) +
                                                  "): " + httplib::to_string(res.error())});
    }
    std::string text = decode_body(res->body, res->get_header_value("Content-Type"));
    log->debug("Response text: {}", text);
    return text;
}

} // namespace velklab
