#pragma once

// Random values for the differential tests of both zorn codecs: integers that favour the
// edges of the widths, short texts, lists of either, and damaged copies of encodings.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zorn_random {

class RandomValues {
protected:
    std::mt19937_64 rng{0x5eed};

    std::uint64_t number() {
        static constexpr std::uint64_t edges[] = {0,
                                                  1,
                                                  0x7f,
                                                  0x80,
                                                  0xff,
                                                  0x100,
                                                  0xffff,
                                                  0x10000,
                                                  0xffffffff,
                                                  0x100000000,
                                                  std::uint64_t{1} << 62,
                                                  std::numeric_limits<std::uint64_t>::max() >> 1,
                                                  std::uint64_t{1} << 63,
                                                  std::numeric_limits<std::uint64_t>::max()};
        switch (rng() % 3) {
        case 0:
            return edges[rng() % std::size(edges)];
        case 1:
            return rng() >> (rng() % 64);
        default:
            return rng() % 300;
        }
    }

    /// Up to 11 letters, sometimes followed by a two-byte UTF-8 character.
    std::string text() {
        std::string s(rng() % 12, 'a');
        for (auto& c : s) {
            c = static_cast<char>('a' + rng() % 26);
        }
        if (rng() % 8 == 0) {
            s += "\xc3\xa9";
        }
        return s;
    }

    template <class F> auto list_of(F make) {
        std::vector<decltype(make())> out(rng() % 40);
        for (auto& v : out) {
            v = make();
        }
        return out;
    }

    /// The bytes with one bit flipped, cut short, or a byte put in.
    std::vector<std::uint8_t> damage(std::vector<std::uint8_t> bytes) {
        if (bytes.empty()) {
            return bytes;
        }
        const std::size_t at = rng() % bytes.size();
        switch (rng() % 3) {
        case 0:
            bytes[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            bytes.resize(at);
            break;
        default:
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                         static_cast<std::uint8_t>(rng()));
            break;
        }
        return bytes;
    }
};

} // namespace zorn_random
