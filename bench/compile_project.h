#pragma once

// A generated velk project of a given number of lines, and the same program in Python and in Lua:
// units of a function with arithmetic, an `if` and a loop, and an endpoint that calls it. The
// three texts have the same line count and depend only on it.

#include <cstdint>
#include <string>

namespace velk::bench {

struct ProjectSource {
    std::string velk;
    std::string python;
    std::string lua;
    std::int64_t lines = 0;
};

/// About `lines` lines (whole units of twelve, at least one).
inline ProjectSource project_source(std::int64_t lines) {
    ProjectSource s;
    s.velk = "velk scale\n\n";
    s.python = "# scale\n\n";
    s.lua = "-- scale\n\n";
    s.lines = 2;
    for (std::int64_t u = 0; s.lines < lines; ++u) {
        const std::string n = std::to_string(u);
        const std::string k = std::to_string(u % 9 + 2);
        s.velk += "function Calc" + n + "(a U64, b U64) -> (r U64):\n";
        s.velk += "    memory s U64 = a * " + k + " + b\n";
        s.velk += "    for i in range(b):\n";
        s.velk += "        if i % 2 == 0:\n";
        s.velk += "            s += i * " + k + "\n";
        s.velk += "        else:\n";
        s.velk += "            s -= 1\n";
        s.velk += "    r = s / 2 + a\n\n";
        s.velk += "endpoint pure Run" + n + "(a U64, b U64) -> (r U64):\n";
        s.velk += "    r = ((r) <- Calc" + n + "(a: a, b: b)) + " + k + "\n\n";

        s.python += "def calc" + n + "(a, b):\n";
        s.python += "    s = a * " + k + " + b\n";
        s.python += "    for i in range(b):\n";
        s.python += "        if i % 2 == 0:\n";
        s.python += "            s += i * " + k + "\n";
        s.python += "        else:\n";
        s.python += "            s -= 1\n";
        s.python += "    return s // 2 + a\n\n";
        s.python += "def run" + n + "(a, b):\n";
        s.python += "    return calc" + n + "(a, b) + " + k + "\n\n";

        s.lua += "function calc" + n + "(a, b)\n";
        s.lua += "    local s = a * " + k + " + b\n";
        s.lua += "    for i = 0, b - 1 do\n";
        s.lua += "        if i % 2 == 0 then\n";
        s.lua += "            s = s + i * " + k + "\n";
        s.lua += "        else\n";
        s.lua += "            s = s - 1\n";
        s.lua += "        end end\n";
        s.lua += "    return s // 2 + a\n";
        s.lua += "end\n";
        s.lua += "function run" + n + "(a, b) return calc" + n + "(a, b) + " + k + " end\n\n";
        s.lines += 12;
    }
    return s;
}

/// The project file: module "scale", its manifest written as JSON to "scale.json".
inline std::string project_brax() {
    return "[velk]\nversion = \"1\"\n[module]\nname = \"scale\"\nversion = \"1\"\nlicense = []\n"
           "repository = \"\"\nauthors = []\n\n[target]\nos = \"TAMSK\"\narch = \"ULVO\"\n\n"
           "[target.tamsk]\nformat = \"JSON\"\noutput = \"scale\"\n\n[target.ulvo]\n"
           "format = \"ASM\"\n";
}

} // namespace velk::bench
