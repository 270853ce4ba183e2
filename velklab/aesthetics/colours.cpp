#include "velklab/aesthetics/colours.h"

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

} // namespace velklab::aesthetics
