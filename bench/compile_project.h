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

/// One unit of the three programs, numbered `u`: twelve lines of each.
inline void bar_unit(std::int64_t u, std::string& velk, std::string& python, std::string& lua) {
    const std::string n = std::to_string(u);
    const std::string k = std::to_string(u % 9 + 2);
    velk += "function Calc" + n + "(a U64, b U64) -> (r U64):\n";
    velk += "    memory s U64 = a * " + k + " + b\n";
    velk += "    for i in range(b):\n";
    velk += "        if i % 2 == 0:\n";
    velk += "            s += i * " + k + "\n";
    velk += "        else:\n";
    velk += "            s -= 1\n";
    velk += "    r = s / 2 + a\n\n";
    velk += "endpoint pure Run" + n + "(a U64, b U64) -> (r U64):\n";
    velk += "    r = ((r) <- Calc" + n + "(a: a, b: b)) + " + k + "\n\n";

    python += "def calc" + n + "(a, b):\n";
    python += "    s = a * " + k + " + b\n";
    python += "    for i in range(b):\n";
    python += "        if i % 2 == 0:\n";
    python += "            s += i * " + k + "\n";
    python += "        else:\n";
    python += "            s -= 1\n";
    python += "    return s // 2 + a\n\n";
    python += "def run" + n + "(a, b):\n";
    python += "    return calc" + n + "(a, b) + " + k + "\n\n";

    lua += "function calc" + n + "(a, b)\n";
    lua += "    local s = a * " + k + " + b\n";
    lua += "    for i = 0, b - 1 do\n";
    lua += "        if i % 2 == 0 then\n";
    lua += "            s = s + i * " + k + "\n";
    lua += "        else\n";
    lua += "            s = s - 1\n";
    lua += "        end end\n";
    lua += "    return s // 2 + a\n";
    lua += "end\n";
    lua += "function run" + n + "(a, b) return calc" + n + "(a, b) + " + k + " end\n\n";
}

/// About `lines` lines (whole units of twelve, at least one).
inline ProjectSource project_source(std::int64_t lines) {
    ProjectSource s;
    s.velk = "velk scale\n\n";
    s.python = "# scale\n\n";
    s.lua = "-- scale\n\n";
    s.lines = 2;
    for (std::int64_t u = 0; s.lines < lines; ++u) {
        bar_unit(u, s.velk, s.python, s.lua);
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
