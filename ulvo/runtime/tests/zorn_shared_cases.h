#pragma once

// Encodings that the tool's codec and the runtime codec both write for the same value, so
// a test of either codec (and a cross-test of both) can check them from one table.

#include <string_view>

namespace zorn_test {

struct SharedCase {
    std::string_view name; // the value, in words
    std::string_view hex;  // its encoding
};

inline constexpr SharedCase kSharedCases[] = {
    {"unsigned 300", "03012c"},
    {"unsigned 0 (16 bits or wider)", "03"},
    {"signed -1", "0401"},
    {"signed -300", "04012c"},
    {"true", "02"},
    {"false", "01"},
    {"absent optional", "00"},
    {"text hi", "066869"},
    {"text ab", "066162"},
    {"empty text", "06"},
    {"float64 1.0", "073ff0000000000000"},
    {"float32 1.0", "073f800000"},
    {"empty list", "0e0f"},
    {"list of unsigned 1, 300", "0e2f0313 01012c"},
    {"list of unsigned 1, 2", "0e2f0313 0102"},
    {"document a -> unsigned 5", "0d2f0615 61 0305"},
    {"document k -> stored 03 01", "0d2f0615 6b 0301"},
    {"empty document", "0d0f"},
    {"record (unsigned 5, list [7], text x)", "0e3f031e46 05 1f0307 78"},
    {"record (unsigned 5, text x)", "0e2f0316 05 78"},
    {"map text to unsigned b -> 1, a -> 2", "0e4f06132633 61 02 62 01"},
    {"byte string 01 02", "060102"},
};

} // namespace zorn_test
