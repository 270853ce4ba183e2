#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ulvo::codegen {

// path ":" context "/" name, the name a routine is known by; made in one piece.
std::string full_name_with_path(std::string_view path, std::string_view context,
                                std::string_view name);

// A hash of texts taken in turn, FNV-1a: a name hashed in its parts has the hash of the name
// hashed whole, so that it is looked up without building its text.
class TextHash {
public:
    TextHash& take(std::string_view text) {
        for (const char c : text) {
            h_ = (h_ ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
        }
        return *this;
    }
    std::size_t value() const { return static_cast<std::size_t>(h_ ^ (h_ >> 29)); }

private:
    std::uint64_t h_ = 0xcbf29ce484222325u;
};

// Whether path ":" context "/" name spells `full`, without building the text.
bool spells_full_name(std::string_view path, std::string_view context, std::string_view name,
                      std::string_view full);

} // namespace ulvo::codegen
