#include "ulvo/runtime/v071/opcode/opcode.h"

#include <array>

#include "ulvo/runtime/common/method_code.h"

namespace ulvo::runtime::v071 {

namespace {

constexpr OpcodeMetadata kRows[] = {
    {0, "TERM", "", 0, {}, 1},
    {1, "DEST", "", 0, {}, 1},
    {2, "JUMP", "$", 1, {}, 4},
    {3, "JUMPI", "$$", 2, {}, 7},
    {4, "OBTAIN", "$&", 2, {0}, 7},
    {5, "YIELD", "$&", 2, {0}, 7},
    {6, "THROW", "$", 1, {0}, 61},
    {7, "REVERT", "$", 1, {0}, 61},
    {10, "CARGS", "$", 1, {}, 6},
    {11, "CALLB", "$$$", 3, {}, 37},
    {12, "CALLC", "$$$", 3, {}, 45},
    {13, "CALLM", "$$&$", 4, {}, 46},
    {14, "CALLX", "$$&$", 4, {}, 234},
    {16, "LDPTR0", "$", 1, {}, 5},
    {17, "LDPTR1", "$X", 2, {}, 6},
    {18, "LDPTR2", "$X", 3, {}, 7},
    {19, "LDPTR3", "$X", 4, {}, 9},
    {20, "LDPTR4", "$X", 5, {}, 11},
    {21, "LDPTR5", "$X", 6, {}, 12},
    {22, "LDPTR6", "$X", 7, {}, 13},
    {23, "LDPTR7", "$X", 8, {}, 8},
    {24, "LDPTR8", "$X", 9, {}, 16},
    {26, "EFFCAP", "$", 1, {}, 5},
    {27, "EFFAVL", "$", 1, {}, 5},
    {28, "VOLCAP", "$", 1, {}, 5},
    {29, "VOLAVL", "$", 1, {}, 6},
    {32, "ISNULL", "$$", 2, {1}, 7},
    {33, "ZERO", "$", 1, {0}, 6},
    {34, "CLEAR", "$", 1, {0}, 5},
    {35, "SAME", "$$$", 3, {1, 2}, 10},
    {36, "COPY", "$$", 2, {1}, 7},
    {37, "SWAP", "$$", 2, {}, 7},
    {38, "TYPE", "$$", 2, {}, 7},
    {39, "FORM", "$$$", 3, {}, 13},
    {40, "PFORM", "$&$", 3, {}, 13},
    {41, "MAKE", "$$", 2, {}, 6},
    {42, "PMAKE", "$&", 2, {}, 5},
    {43, "LMAKE", "$$", 2, {}, 11},
    {44, "VMAKE", "$$$", 3, {}, 10},
    {46, "EVMAKE", "$$$", 3, {}, 83},
    {48, "SIZE", "$$", 2, {1}, 7},
    {49, "GROW", "$", 1, {0}, 8},
    {50, "SHRINK", "$", 1, {0}, 7},
    {51, "SLICE", "$$$$", 4, {1}, 6},
    {52, "APPEND", "$$", 2, {0, 1}, 10},
    {53, "MERGE", "$$$", 3, {1, 2}, 18},
    {54, "ENCODE", "$$", 2, {1}, 16},
    {55, "HASHED", "$$", 2, {1}, 11},
    {64, "BUILD", "$$", 2, {0}, 43},
    {65, "EXCEPT", "$$", 2, {1}, 47},
    {66, "EVENT", "$$", 2, {1}, 69},
    {67, "JOIN", "$$$", 3, {1, 2}, 56},
    {68, "LT", "$$$", 3, {1, 2}, 54},
    {69, "GT", "$$$", 3, {1, 2}, 54},
    {70, "EQ", "$$$", 3, {1, 2}, 54},
    {71, "BOOL", "$$", 2, {1}, 7},
    {72, "STR", "$$", 2, {1}, 7},
    {73, "ID", "$$", 2, {1}, 7},
    {74, "LEN", "$$", 2, {1}, 46},
    {80, "GETSELF", "$", 1, {0}, 6},
    {81, "SETSELF", "$", 1, {0}, 5},
    {82, "GETIDX", "$$$", 3, {0}, 9},
    {83, "SETIDX", "$$$", 3, {2}, 11},
    {84, "GETFLD", "$$&", 3, {0}, 15},
    {85, "SETFLD", "$&$", 3, {2}, 16},
    {86, "HASKEY", "$$$", 3, {2}, 23},
    {87, "GENKEY", "$$$", 3, {2}, 24},
    {88, "GETKEY", "$$$", 3, {0, 2}, 25},
    {89, "SETKEY", "$$$", 3, {1, 2}, 26},
    {90, "DELKEY", "$$", 2, {1}, 31},
    {96, "AND", "$$$", 3, {1, 2}, 11},
    {97, "OR", "$$$", 3, {1, 2}, 11},
    {98, "NOT", "$$", 2, {1}, 7},
    {99, "BXOR", "$$$", 3, {1, 2}, 10},
    {100, "BAND", "$$$", 3, {1, 2}, 10},
    {101, "BOR", "$$$", 3, {1, 2}, 10},
    {102, "BNOT", "$$", 2, {1}, 7},
    {112, "INCR", "$", 1, {0}, 6},
    {113, "DECR", "$", 1, {0}, 6},
    {114, "ADD", "$$$", 3, {1, 2}, 10},
    {115, "SUB", "$$$", 3, {1, 2}, 10},
    {116, "MUL", "$$$", 3, {1, 2}, 10},
    {117, "DIV", "$$$", 3, {1, 2}, 10},
    {118, "MOD", "$$$", 3, {1, 2}, 10},
    {128, "ACNPARAM", "$$", 2, {1}, 10},
    {129, "ACRPARAM", "$$$", 3, {2}, 7},
    {130, "ACREXIST", "$$", 2, {1}, 5},
    {131, "LOGIC", "$", 1, {}, 7},
    {132, "ORIGIN", "$", 1, {}, 4},
    {133, "XBIND", "$$$$", 4, {}, 18},
    {134, "ACTIONID", "$", 1, {}, 4},
    {135, "TIMESTAMP", "$", 1, {}, 5},
    {136, "CALLER", "$", 1, {}, 4},
    {142, "EMIT", "$$", 2, {}, 14},
    {144, "LLOAD", "$&", 2, {}, 9},
    {145, "ALOAD", "$$&", 3, {}, 25},
    {147, "XLLOAD", "$$&", 3, {}, 31},
    {148, "XALOAD", "$$$&", 4, {}, 32},
    {155, "DISPER", "$$", 2, {1}, 11},
    {156, "GATHER", "$$", 2, {0}, 10},
    {157, "SWEEP", "$", 1, {}, 9},
    {158, "DUMP", "$", 1, {}, 12},
    {159, "STORE", "$", 1, {}, 28},
    {160, "ASSET", "$", 1, {}, 6},
};
static_assert(std::size(kRows) == 104);

const std::array<const OpcodeMetadata*, 256>& by_code() {
    static const std::array<const OpcodeMetadata*, 256> table = [] {
        std::array<const OpcodeMetadata*, 256> t{};
        for (const OpcodeMetadata& r : kRows) {
            t[r.code] = &r;
        }
        return t;
    }();
    return table;
}

} // namespace

std::span<const OpcodeMetadata> catalogue() {
    return kRows;
}

const OpcodeMetadata* metadata(OpCode op) {
    return by_code()[op];
}

const OpcodeTable& opcodes() {
    static const OpcodeTable table = [] {
        OpcodeTable t{};
        for (const OpcodeMetadata& r : kRows) {
            t.define(r.code, r.str, r.arg);
        }
        return t;
    }();
    return table;
}

std::string OpCodeString(OpCode op) {
    return opcodes().opcode_text(op);
}

std::string MethodCodeString(MethodCode code) {
    return method_code_string(code);
}

} // namespace ulvo::runtime::v071
