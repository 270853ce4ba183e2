/*
 * Compares two key forms in stages: kind first, then the field which that kind fills, then the raw
 * encodings, with the first difference deciding.
 */
#include "ulvo/runtime/common/map_key_order.h"

namespace ulvo::runtime {

namespace {

int compare_bytes(std::string_view a, std::string_view b) {
    int c = a.compare(b); // char_traits<char> compares as unsigned char
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::string_view as_view(std::span<const uint8_t> s) {
    return {reinterpret_cast<const char*>(s.data()), s.size()};
}

} // namespace

int compare_map_keys(const MapKeyForm& a, const MapKeyForm& b) {
    using K = MapKeyForm::Kind;
    if (a.kind != b.kind) {
        return a.kind < b.kind ? -1 : 1;
    }
    int c = 0;
    switch (a.kind) {
    case K::Bool:
    case K::Unsigned:
        c = a.word < b.word ? -1 : (a.word > b.word ? 1 : 0);
        break;
    case K::Signed: {
        // The word holds the signed bits, so it is cast back first: compared unsigned, -1 would be
        // 0xffffffffffffffff and sort after 1.
        auto x = static_cast<int64_t>(a.word), y = static_cast<int64_t>(b.word);
        c = x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    case K::Bytes:
        c = compare_bytes(a.bytes, b.bytes);
        break;
    case K::Big:
        c = a.big < b.big ? -1 : (a.big > b.big ? 1 : 0);
        break;
    }
    if (c != 0) {
        return c;
    }
    // std::sort is not stable, so a 0 from here leaves the order of the two entries unspecified.
    return compare_bytes(as_view(a.encoding), as_view(b.encoding));
}

} // namespace ulvo::runtime
