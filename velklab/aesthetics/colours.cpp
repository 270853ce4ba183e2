#include "velklab/aesthetics/colours.h"

#include <streambuf>

namespace velklab::aesthetics {

namespace {

std::string grey(std::string_view lead, std::uint8_t shade) {
    unsigned g = shade <= 23 ? 232u + shade : 255u;
    std::string out = "\x1b";
    out += lead;
    out += std::to_string(g);
    out += 'm';
    return out;
}

} // namespace

std::string grey_shade(std::uint8_t shade) {
    return grey("[38;5;", shade);
}

std::string bg_grey_shade(std::uint8_t shade) {
    return grey("[48;5;", shade);
}

std::string dim_color(std::string_view text) {
    std::string out(DIM);
    out += text;
    return out;
}

std::string remove_aesthetics(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            // The first "m" before the next line feed closes the code.
            std::size_t j = i + 2;
            while (j < text.size() && text[j] != 'm' && text[j] != '\n') {
                ++j;
            }
            if (j < text.size() && text[j] == 'm') {
                i = j + 1;
                continue;
            }
        }
        out += text[i];
        ++i;
    }
    return out;
}

std::string paint(std::string_view colour, std::string_view text) {
    std::string out;
    out.reserve(colour.size() + text.size() + RESET.size());
    out += colour;
    out += text;
    out += RESET;
    return out;
}

// Holds the text of the line being written; a code is never cut in two, since none spans a
// line feed and a flush keeps back a code still open at its end.
class PlainOutput::Buffer final : public std::streambuf {
public:
    explicit Buffer(std::streambuf* target) : target_(target) {}
    ~Buffer() override { pass(pending_.size()); }

    std::streambuf* target() const { return target_; }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char ch = traits_type::to_char_type(c);
        pending_ += ch;
        if (ch == '\n') {
            pass(pending_.size());
        }
        return c;
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        const std::size_t last = pending_.rfind('\n');
        if (last != std::string::npos) {
            pass(last + 1);
        }
        return n;
    }

    int sync() override {
        pass(before_open_code());
        return target_->pubsync();
    }

private:
    // The length of the pending text before the first escape that a later "m" could still
    // close; the pending text never holds a line feed here.
    std::size_t before_open_code() const {
        const std::size_t last_m = pending_.rfind('m');
        std::size_t at = last_m == std::string::npos ? 0 : last_m + 1;
        for (; (at = pending_.find('\x1b', at)) != std::string::npos; ++at) {
            if (at + 1 == pending_.size() || pending_[at + 1] == '[') {
                return at;
            }
        }
        return pending_.size();
    }

    void pass(std::size_t n) {
        if (n == 0) {
            return;
        }
        const std::string plain = remove_aesthetics(std::string_view(pending_).substr(0, n));
        target_->sputn(plain.data(), static_cast<std::streamsize>(plain.size()));
        pending_.erase(0, n);
    }

    std::streambuf* target_;
    std::string pending_;
};

PlainOutput::PlainOutput(std::ostream& stream)
    : stream_(stream), buffer_(std::make_unique<Buffer>(stream.rdbuf())) {
    stream_.rdbuf(buffer_.get());
}

PlainOutput::~PlainOutput() {
    stream_.rdbuf(buffer_->target());
    buffer_.reset();
    stream_.flush();
}

} // namespace velklab::aesthetics
