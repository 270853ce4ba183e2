#pragma once

// The lab's terminal colours: fixed ANSI codes, grey shades, and the stripping of colour
// codes out of a text or a stream.

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace velklab::aesthetics {

inline constexpr std::string_view RESET = "\x1b[0m";
inline constexpr std::string_view RED = "\x1b[31m";
inline constexpr std::string_view GREEN = "\x1b[32m";
inline constexpr std::string_view YELLOW = "\x1b[33m";
inline constexpr std::string_view BLUE = "\x1b[34m";
inline constexpr std::string_view MAGENTA = "\x1b[35m";
inline constexpr std::string_view CYAN = "\x1b[36m";
inline constexpr std::string_view BROWN = "\x1b[38;5;94m";
inline constexpr std::string_view DIM = "\x1b[2m";

/// Foreground grey of the 256-colour palette: 232 + shade, capped at 255.
std::string grey_shade(std::uint8_t shade);
/// The same grey as background.
std::string bg_grey_shade(std::uint8_t shade);
/// The dim code, then the text; the caller ends the run.
std::string dim_color(std::string_view text);
/// Removes every escape, "[", shortest run without a line feed, "m".
std::string remove_aesthetics(std::string_view text);

/// `colour` + text + RESET.
std::string paint(std::string_view colour, std::string_view text);

/// While it lives, what is written to the stream reaches the stream's own buffer without
/// colour codes (as `remove_aesthetics` takes them out), passed on at every line feed and
/// flush. The stream gets its buffer back at the end, with everything written passed on.
class PlainOutput {
public:
    explicit PlainOutput(std::ostream& stream);
    ~PlainOutput();
    PlainOutput(const PlainOutput&) = delete;
    PlainOutput& operator=(const PlainOutput&) = delete;

private:
    class Buffer;
    std::ostream& stream_;
    std::unique_ptr<Buffer> buffer_;
};

} // namespace velklab::aesthetics
