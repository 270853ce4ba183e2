#include "velklab/src/postman.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <httplib.h>
#include <spdlog/spdlog.h>

#include "support/log/log.h"
#include "support/unicode.h"
#include "velklab/src/socket_meter.h"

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

enum class Stop { None, TimedOut, TooLarge, HeadersTooLarge };

// Holds a request to its whole time and its answer to its size. The client's own time-outs
// bound each wait for the network; this bounds their sum: a server that drips its answer
// would otherwise keep a request for as long as it likes. The headers are read by the client
// with no bound of their own, so the bytes read from the socket are measured while they come.
class Watch {
public:
    Watch(std::chrono::steady_clock::time_point deadline, std::size_t max_answer_bytes)
        : deadline_(deadline), max_answer_bytes_(max_answer_bytes) {}

    std::atomic<int> socket{-1};
    std::atomic<bool> headers_read{false};

    void stop_for(Stop why) {
        Stop none = Stop::None;
        why_.compare_exchange_strong(none, why);
    }

    /// `send` on this thread while a watcher stops the client at the deadline or when too
    /// much has been read.
    template <class Send> httplib::Result run(httplib::Client& client, Send send) {
        std::thread watcher([&] { watch(client); });
        httplib::Result res = send();
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        watcher.join();
        return res;
    }

    /// The text of a failed request.
    std::string failure(httplib::Error error) const {
        Stop why = why_.load();
        if (why == Stop::None && std::chrono::steady_clock::now() >= deadline_) {
            why = Stop::TimedOut;
        }
        switch (why) {
        case Stop::TimedOut:
            return "operation timed out";
        case Stop::TooLarge:
            return fmt::format("the answer exceeds the limit of {} bytes", max_answer_bytes_);
        case Stop::HeadersTooLarge:
            return fmt::format("the answer's headers exceed the limit of {} bytes",
                               Postman::kMaxHeaderBytes);
        case Stop::None:
            break;
        }
        return httplib::to_string(error);
    }

private:
    void watch(httplib::Client& client) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!done_) {
            const auto now = std::chrono::steady_clock::now();
            wake_.wait_until(lock, std::min(deadline_, now + std::chrono::milliseconds(5)));
            if (done_) {
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline_) {
                stop_for(Stop::TimedOut);
            } else if (const int sock = socket.load(); sock >= 0) {
                // The count first: headers that were not complete before it was taken were
                // all of it, but for what the client holds unparsed.
                const std::uint64_t read = socket_bytes_read(sock).value_or(0);
                if (!headers_read.load()) {
                    if (read > Postman::kMaxHeaderBytes) {
                        stop_for(Stop::HeadersTooLarge);
                    }
                } else if (read > Postman::kMaxHeaderBytes + max_answer_bytes_) {
                    // What the body's own bound does not see: chunk lines, trailers.
                    stop_for(Stop::TooLarge);
                }
            }
            if (why_.load() != Stop::None) {
                // Again at each turn: a stop while connecting takes effect once connected.
                lock.unlock();
                client.stop();
                lock.lock();
            }
        }
    }

    std::chrono::steady_clock::time_point deadline_;
    std::size_t max_answer_bytes_;
    std::atomic<Stop> why_{Stop::None};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
};

// The Content-Length the answer declares; 0 without one or when it is no number.
std::uint64_t declared_length(const httplib::Response& res) {
    const std::string text = res.get_header_value("Content-Length");
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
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

    Watch watch(std::chrono::steady_clock::now() + timeout_, max_answer_bytes_);
    client.set_socket_options([&watch](socket_t sock) { watch.socket = sock; });
    std::string answer;
    req.response_handler = [&](const httplib::Response& res) {
        watch.headers_read = true;
        // A declared length above the bound is refused before any of the body is read.
        if (declared_length(res) > max_answer_bytes_) {
            watch.stop_for(Stop::TooLarge);
            return false;
        }
        return true;
    };
    req.content_receiver = [&](const char* data, std::size_t size, std::uint64_t, std::uint64_t) {
        if (size > max_answer_bytes_ - answer.size()) {
            watch.stop_for(Stop::TooLarge);
            return false;
        }
        answer.append(data, size);
        return true;
    };
    httplib::Result res = watch.run(client, [&] { return client.send(req); });
    if (!res) {
        return tl::unexpected(proto::RequestError{"error sending request for url (" +
                                                  std::string(path) +
                                                  "): " + watch.failure(res.error())});
    }
    std::string text = decode_body(answer, res->get_header_value("Content-Type"));
    log->debug("Response text: {}", text);
    return text;
}

} // namespace velklab
