// A suite of small programs of different shapes, each run as a whole `velklang test
// --debug_ulvo` process on every engine generation beside the same program run by the `lua5.4`
// program. A row runs its program at a small and at a large n, velklang and Lua alike, and takes
// the difference of the two runs' CPU times, so start-up and compile fall out: counter "x_lua"
// is velklang's net time over Lua's. Every run checks its result: the test's expectation holds
// the value for velklang, and Lua's printed line must be the same values.
//
// VELKLANG_BIN in the environment names the velklang to run (the one built beside this program
// by default); `bench/engine_suite.py` runs rounds of this program on one or more velklang
// binaries, interleaved, and prints the table of ratios with their geometric mean and worst row.
// VELK_SUITE_KEEP names a folder to write the projects and Lua files into and keep there, and
// VELK_SUITE_WRAP a command to run velklang under (`engine_suite.py --callgrind` gives it
// valgrind's).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "bench/child_process.h"

namespace {

namespace fs = std::filesystem;

const char* const kEngines[] = {"0.8.3", "0.7.1", "0.4.0", "0.3.2"};

// One output of a program's endpoint: printed in decimal, or in hex as a U256 prints, or as a
// text.
struct Out {
    std::string name;
    std::string text;
    std::string lua;
};
Out number(const char* name, int64_t v) {
    return {name, std::to_string(v), std::to_string(v)};
}
Out wide(const char* name, uint64_t v) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llx", static_cast<unsigned long long>(v));
    return {name, hex, std::to_string(v)};
}
Out text(const char* name, std::string v) {
    return {name, v, v};
}
// The output t: `from` and the sum of term(i) for each i below n.
template <class Term> std::vector<Out> total(uint64_t n, Term term, int64_t from = 0) {
    for (uint64_t i = 0; i < n; ++i) {
        from += term(i);
    }
    return {number("t", from)};
}

struct Program {
    const char* name;
    // The endpoint `Run(n U64)` and what it uses, written for 0.8.3.
    const char* velk;
    // Reads n from arg[1] and prints the endpoint's outputs on one line, separated by blanks.
    const char* lua;
    // The outputs at n, worked out here.
    std::function<std::vector<Out>(uint64_t)> expect;
    uint64_t small, big;
    // The turns a run of n makes, where a turn is not one round of the outer loop.
    uint64_t (*turns)(uint64_t) = nullptr;
    // The engines the program cannot run on.
    std::vector<std::string> skip = {};
    // Lua runs n times this many turns where its net time at n would be a few milliseconds,
    // lost beside its start-up; the ratio is then taken per turn.
    uint64_t lua_scale = 1;
};

uint64_t fib(uint64_t k) {
    uint64_t a = 0, b = 1;
    for (uint64_t i = 0; i < k; ++i) {
        b += a;
        a = b - a;
    }
    return a;
}

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"sum",
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory s U64 = 0\n"
         "    for i in range(n):\n"
         "        s += i\n"
         "    t = s\n",
         "local n = tonumber(arg[1])\n"
         "local s = 0\n"
         "for i = 0, n - 1 do\n"
         "  s = s + i\n"
         "end\n"
         "print(s)\n",
         [](uint64_t n) { return std::vector<Out>{number("t", int64_t(n * (n - 1) / 2))}; },
         1'000'000, 10'000'000},
        {"add3",
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory s U64 = 0\n"
         "    for i in range(n):\n"
         "        s += 3\n"
         "    t = s\n",
         "local n = tonumber(arg[1])\n"
         "local s = 0\n"
         "for i = 0, n - 1 do\n"
         "  s = s + 3\n"
         "end\n"
         "print(s)\n",
         [](uint64_t n) { return std::vector<Out>{number("t", int64_t(3 * n))}; }, 1'000'000,
         10'000'000},
        {"call",
         "function Step(x U64, i U64) -> (y U64):\n"
         "    y = x + i % 7\n"
         "\n"
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory s U64 = 0\n"
         "    for i in range(n):\n"
         "        s = (y) <- Step(x: s, i: i)\n"
         "    t = s\n",
         "local function step(x, i)\n"
         "  return x + i % 7\n"
         "end\n"
         "local n = tonumber(arg[1])\n"
         "local s = 0\n"
         "for i = 0, n - 1 do\n"
         "  s = step(s, i)\n"
         "end\n"
         "print(s)\n",
         [](uint64_t n) { return total(n, [](uint64_t i) { return int64_t(i % 7); }); }, 100'000,
         1'000'000},
        {"method",
         "class Acc:\n"
         "    field n U64\n"
         "\n"
         "    method mutate Add(k U64):\n"
         "        self.n += k\n"
         "\n"
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory a Acc = Acc{n: 0}\n"
         "    for i in range(n):\n"
         "        a.Add(k: i % 5)\n"
         "    t = a.n\n",
         "local Acc = {}\n"
         "Acc.__index = Acc\n"
         "function Acc:add(k)\n"
         "  self.n = self.n + k\n"
         "end\n"
         "local n = tonumber(arg[1])\n"
         "local a = setmetatable({n = 0}, Acc)\n"
         "for i = 0, n - 1 do\n"
         "  a:add(i % 5)\n"
         "end\n"
         "print(a.n)\n",
         [](uint64_t n) { return total(n, [](uint64_t i) { return int64_t(i % 5); }); }, 50'000,
         500'000},
        {"fib",
         "function Fib(k U64) -> (f U64):\n"
         "    if k < 2:\n"
         "        f = k\n"
         "    else:\n"
         "        memory a U64 = (f) <- Fib(k: k - 1)\n"
         "        memory b U64 = (f) <- Fib(k: k - 2)\n"
         "        f = a + b\n"
         "\n"
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    t = (f) <- Fib(k: n)\n",
         "local function fib(k)\n"
         "  if k < 2 then\n"
         "    return k\n"
         "  end\n"
         "  return fib(k - 1) + fib(k - 2)\n"
         "end\n"
         "print(fib(tonumber(arg[1])))\n",
         [](uint64_t n) { return std::vector<Out>{number("t", int64_t(fib(n)))}; }, 23, 28,
         // One turn a call.
         [](uint64_t n) { return 2 * fib(n + 1) - 1; }},
        {"mixed",
         "endpoint invoke Run(n U64) -> (t I64, w U256):\n"
         "    memory s I64 = 0\n"
         "    memory acc U256 = 0\n"
         "    for i in range(n):\n"
         "        memory r U64 = i % 100\n"
         "        memory k I64 = r.ToI64()\n"
         "        s = s + k - 50\n"
         "        acc = acc + U256(i) * 3\n"
         "    t = s\n"
         "    w = acc\n",
         "local n = tonumber(arg[1])\n"
         "local s, acc = 0, 0\n"
         "for i = 0, n - 1 do\n"
         "  local k = i % 100\n"
         "  s = s + k - 50\n"
         "  acc = acc + i * 3\n"
         "end\n"
         "print(s .. ' ' .. acc)\n",
         [](uint64_t n) {
             int64_t s = 0;
             for (uint64_t i = 0; i < n; ++i) {
                 s += int64_t(i % 100) - 50;
             }
             return std::vector<Out>{number("t", s), wide("w", 3 * (n * (n - 1) / 2))};
         },
         50'000,
         500'000,
         nullptr,
         {},
         4},
        {"branch",
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory s U64 = 0\n"
         "    for i in range(n):\n"
         "        if i % 3 == 0:\n"
         "            s += i\n"
         "        else if i % 3 == 1:\n"
         "            s += 1\n"
         "        else:\n"
         "            s += 2\n"
         "    t = s\n",
         "local n = tonumber(arg[1])\n"
         "local s = 0\n"
         "for i = 0, n - 1 do\n"
         "  if i % 3 == 0 then\n"
         "    s = s + i\n"
         "  elseif i % 3 == 1 then\n"
         "    s = s + 1\n"
         "  else\n"
         "    s = s + 2\n"
         "  end\n"
         "end\n"
         "print(s)\n",
         [](uint64_t n) {
             return total(n, [](uint64_t i) { return i % 3 == 0 ? int64_t(i) : int64_t(i % 3); });
         },
         200'000, 2'000'000},
        {"sort",
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory x U64 = 1\n"
         "    memory sum U64 = 0\n"
         "    for r in range(n):\n"
         "        memory xs []U64\n"
         "        for j in range(8):\n"
         "            x = (x * 1103515245 + 12345) % 2147483648\n"
         "            append(xs, x % 1000)\n"
         "        for a in range(7):\n"
         "            for b in range(7 - a):\n"
         "                if xs[b] > xs[b + 1]:\n"
         "                    memory tmp U64 = xs[b]\n"
         "                    xs[b] = xs[b + 1]\n"
         "                    xs[b + 1] = tmp\n"
         "        sum += xs[0] + xs[7]\n"
         "    t = sum\n",
         "local n = tonumber(arg[1])\n"
         "local x, sum = 1, 0\n"
         "for r = 0, n - 1 do\n"
         "  local xs = {}\n"
         "  for j = 1, 8 do\n"
         "    x = (x * 1103515245 + 12345) % 2147483648\n"
         "    xs[j] = x % 1000\n"
         "  end\n"
         "  for a = 0, 6 do\n"
         "    for b = 1, 7 - a do\n"
         "      if xs[b] > xs[b + 1] then\n"
         "        xs[b], xs[b + 1] = xs[b + 1], xs[b]\n"
         "      end\n"
         "    end\n"
         "  end\n"
         "  sum = sum + xs[1] + xs[8]\n"
         "end\n"
         "print(sum)\n",
         [](uint64_t n) {
             uint64_t x = 1, sum = 0;
             for (uint64_t r = 0; r < n; ++r) {
                 uint64_t lo = 1000, hi = 0;
                 for (int j = 0; j < 8; ++j) {
                     x = (x * 1103515245 + 12345) % 2147483648;
                     lo = std::min(lo, x % 1000);
                     hi = std::max(hi, x % 1000);
                 }
                 sum += lo + hi;
             }
             return std::vector<Out>{number("t", int64_t(sum))};
         },
         2'000, 20'000},
        {"nummap",
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory m Map[U64]U64\n"
         "    for i in range(n):\n"
         "        m[i * 7] = i\n"
         "    memory s U64 = 0\n"
         "    for i in range(n):\n"
         "        s += m[i * 7]\n"
         "    t = s\n",
         "local n = tonumber(arg[1])\n"
         "local m = {}\n"
         "for i = 0, n - 1 do\n"
         "  m[i * 7] = i\n"
         "end\n"
         "local s = 0\n"
         "for i = 0, n - 1 do\n"
         "  s = s + m[i * 7]\n"
         "end\n"
         "print(s)\n",
         [](uint64_t n) { return std::vector<Out>{number("t", int64_t(n * (n - 1) / 2))}; }, 10'000,
         100'000},
        {"textmap",
         "endpoint invoke Run(n U64) -> (t U64, c U64):\n"
         "    memory m Map[String]U64\n"
         "    for i in range(n):\n"
         "        memory k String = f\"k{i % 100}\"\n"
         "        if m[k]?:\n"
         "            m[k] += i\n"
         "        else:\n"
         "            m[k] = i\n"
         "    t = m[\"k7\"]\n"
         "    c = len(m)\n",
         "local n = tonumber(arg[1])\n"
         "local m, c = {}, 0\n"
         "for i = 0, n - 1 do\n"
         "  local k = 'k' .. (i % 100)\n"
         "  if m[k] then\n"
         "    m[k] = m[k] + i\n"
         "  else\n"
         "    m[k] = i\n"
         "    c = c + 1\n"
         "  end\n"
         "end\n"
         "print(m.k7 .. ' ' .. c)\n",
         [](uint64_t n) {
             int64_t t = 0;
             for (uint64_t i = 7; i < n; i += 100) {
                 t += int64_t(i);
             }
             return std::vector<Out>{number("t", t),
                                     number("c", int64_t(std::min<uint64_t>(n, 100)))};
         },
         10'000,
         100'000,
         nullptr,
         {},
         3},
        {"list",
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory xs []U64\n"
         "    for i in range(n):\n"
         "        append(xs, i * 2)\n"
         "    memory s U64 = 0\n"
         "    for i in range(n):\n"
         "        s += xs[n - 1 - i] % 9\n"
         "    t = s\n",
         "local n = tonumber(arg[1])\n"
         "local xs = {}\n"
         "for i = 0, n - 1 do\n"
         "  xs[#xs + 1] = i * 2\n"
         "end\n"
         "local s = 0\n"
         "for i = 0, n - 1 do\n"
         "  s = s + xs[n - i] % 9\n"
         "end\n"
         "print(s)\n",
         [](uint64_t n) { return total(n, [](uint64_t i) { return int64_t(2 * i % 9); }); },
         200'000, 2'000'000},
        {"text",
         "endpoint invoke Run(n U64) -> (lines U64, tail String):\n"
         "    memory line String = \"\"\n"
         "    memory count U64 = 0\n"
         "    for i in range(n):\n"
         "        line = line + String(i % 10)\n"
         "        if len(line) >= 24:\n"
         "            count += 1\n"
         "            line = \"\"\n"
         "    lines = count\n"
         "    tail = line\n",
         "local n = tonumber(arg[1])\n"
         "local line, count = '', 0\n"
         "for i = 0, n - 1 do\n"
         "  line = line .. tostring(i % 10)\n"
         "  if #line >= 24 then\n"
         "    count = count + 1\n"
         "    line = ''\n"
         "  end\n"
         "end\n"
         "print(count .. ' ' .. line)\n",
         [](uint64_t n) {
             std::string tail;
             for (uint64_t i = n - n % 24; i < n; ++i) {
                 tail += char('0' + i % 10);
             }
             return std::vector<Out>{number("lines", int64_t(n / 24)), text("tail", tail)};
         },
         20'000, 200'000},
        {"nested",
         "endpoint invoke Run(n U64) -> (t U64):\n"
         "    memory c U64 = 0\n"
         "    for i in range(n):\n"
         "        for j in range(8):\n"
         "            c += (i + j) % 5\n"
         "    t = c\n",
         "local n = tonumber(arg[1])\n"
         "local c = 0\n"
         "for i = 0, n - 1 do\n"
         "  for j = 0, 7 do\n"
         "    c = c + (i + j) % 5\n"
         "  end\n"
         "end\n"
         "print(c)\n",
         [](uint64_t n) {
             return total(n, [](uint64_t i) {
                 int64_t c = 0;
                 for (uint64_t j = 0; j < 8; ++j) {
                     c += int64_t((i + j) % 5);
                 }
                 return c;
             });
         },
         30'000, 300'000},
        {"store",
         "state logic:\n"
         "    table Map[U64]U64\n"
         "    count U64\n"
         "\n"
         "endpoint deploy Init():\n"
         "    mutate 1 -> suite.Logic.count\n"
         "\n"
         "// < deploy Init()\n"
         "// >\n"
         "\n"
         "endpoint invoke dynamic Run(n U64) -> (t U64):\n"
         "    memory s U64 = 0\n"
         "    mutate m <- suite.Logic.table:\n"
         "        for i in range(n):\n"
         "            memory k U64 = i % 1000\n"
         "            m[k] = i\n"
         "            s += m[k / 2]\n"
         "    t = s\n",
         "local state = {table = {}, count = 1}\n"
         "local n = tonumber(arg[1])\n"
         "local s = 0\n"
         "local m = state.table\n"
         "for i = 0, n - 1 do\n"
         "  local k = i % 1000\n"
         "  m[k] = i\n"
         "  s = s + m[k // 2]\n"
         "end\n"
         "print(s)\n",
         [](uint64_t n) {
             std::vector<uint64_t> m(1000);
             uint64_t s = 0;
             for (uint64_t i = 0; i < n; ++i) {
                 m[i % 1000] = i;
                 s += m[i % 1000 / 2];
             }
             return std::vector<Out>{number("t", int64_t(s))};
         },
         20'000,
         200'000,
         nullptr,
         {},
         10},
        {"counter",
         "state logic:\n"
         "    total U64\n"
         "\n"
         "endpoint deploy Init():\n"
         "    mutate 1 -> suite.Logic.total\n"
         "\n"
         "// < deploy Init()\n"
         "// >\n"
         "\n"
         "endpoint invoke dynamic Run(n U64) -> (t U64):\n"
         "    for i in range(n):\n"
         "        mutate c <- suite.Logic.total:\n"
         "            c += i % 10\n"
         "    observe c <- suite.Logic.total:\n"
         "        t = c\n",
         "local state = {total = 1}\n"
         "local n = tonumber(arg[1])\n"
         "for i = 0, n - 1 do\n"
         "  state.total = state.total + i % 10\n"
         "end\n"
         "print(state.total)\n",
         [](uint64_t n) {
             return total(
                 n, [](uint64_t i) { return int64_t(i % 10); }, 1);
         },
         30'000,
         300'000,
         nullptr,
         // Every closing store takes volume anew, and a call on this generation has a volume
         // of 100,000 (about 2,400 stores of a number).
         {"0.7.1"},
         20},
    };
    return all;
}

// Replaces every occurrence of `from`.
std::string replaced(std::string s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) {
        s.replace(at, from.size(), to);
    }
    return s;
}

// The program as a 0.3.2 logic: its states named by their lifetime, an endpoint marked by the
// state it changes.
std::string for_engine(const std::string& source, const std::string& engine) {
    if (engine != "0.3.2") {
        return source;
    }
    return replaced(replaced(source, "state logic:", "state persistent:"),
                    "endpoint invoke dynamic", "endpoint invoke persistent");
}

std::string velklang() {
    const char* bin = std::getenv("VELKLANG_BIN");
    return bin != nullptr && *bin != '\0' ? bin : VELKLANG_BIN;
}

// The projects and Lua files on disk, removed when the program ends unless they are kept.
struct Files {
    const char* keep = std::getenv("VELK_SUITE_KEEP");
    fs::path base =
        keep != nullptr && *keep != '\0'
            ? fs::path(keep)
            : fs::temp_directory_path() / ("velk_engine_suite_" + std::to_string(::getpid()));
    Files() { fs::create_directories(base); }
    ~Files() {
        if (keep == nullptr || *keep == '\0') {
            std::error_code ec;
            fs::remove_all(base, ec);
        }
    }

    // The project of `p` for `engine` whose test calls Run with n; with the count of its tests.
    std::pair<fs::path, std::size_t> project(const Program& p, const std::string& engine,
                                             uint64_t n) {
        const fs::path d = base / (std::string(p.name) + "_" + engine + "_" + std::to_string(n));
        std::string source =
            for_engine(p.velk, engine) + "\n// < invoke Run(n: " + std::to_string(n) + ")\n// >";
        for (const Out& o : p.expect(n)) {
            source += " " + o.name + ": " + o.text;
        }
        source += "\n";
        std::size_t tests = 0;
        for (std::size_t at = 0; (at = source.find("// < ", at)) != std::string::npos; ++at) {
            ++tests;
        }
        if (!fs::exists(d)) {
            fs::create_directories(d);
            std::ofstream(d / "velk.brax")
                << "[velk]\nversion = \"0.9.4\"\n\n[module]\nname = \"suite\"\nversion = "
                   "\"0.0.1\"\nlicense = []\nrepository = \"\"\nauthors = []\n\n[target]\nos = "
                   "\"TAMSK\"\narch = \"ULVO\"\n\n[target.tamsk]\nformat = \"JSON\"\noutput = "
                   "\"suite\"\n\n[target.ulvo]\nformat = \"ASM\"\n"
                << (engine == "0.8.3" ? "" : "version = \"" + engine + "\"\n");
            std::ofstream(d / "suite.velk") << "velk suite\n\n" << source;
        }
        return {d, tests};
    }

    fs::path lua(const Program& p) {
        const fs::path f = base / (std::string(p.name) + ".lua");
        if (!fs::exists(f)) {
            std::ofstream(f) << p.lua;
        }
        return f;
    }
};

Files& files() {
    static Files f;
    return f;
}

// The CPU time of the children waited for so far, in seconds.
double children_cpu() {
    rusage u{};
    ::getrusage(RUSAGE_CHILDREN, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct Timed {
    double cpu = 0, wall = 0;
    std::string error;
};

// Runs one process and checks its standard output with `passed`.
template <class Check>
Timed timed_run(const fs::path& dir, const std::vector<std::string>& argv, Check passed) {
    Timed t;
    const double cpu = children_cpu();
    const auto start = std::chrono::steady_clock::now();
    const auto run = velk::bench::start_and_wait(dir, argv);
    t.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpu = children_cpu() - cpu;
    if (!run.ok || !passed(run.out)) {
        t.error =
            argv[0] + " gave: " + run.out.substr(run.out.size() > 2000 ? run.out.size() - 2000 : 0);
    }
    return t;
}

// The words of VELK_SUITE_WRAP, a command that velklang runs under (a profiler).
std::vector<std::string> wrap() {
    std::vector<std::string> words;
    const char* w = std::getenv("VELK_SUITE_WRAP");
    std::istringstream in(w != nullptr ? w : "");
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

Timed velk_run(const Program& p, const std::string& engine, uint64_t n) {
    const auto [dir, tests] = files().project(p, engine, n);
    const std::string passed =
        std::to_string(tests) + " / " + std::to_string(tests) + " tests passed, 0 failed";
    std::vector<std::string> argv = wrap();
    argv.insert(argv.end(), {velklang(), "test", "--debug_ulvo", "--fuel", "1000000000000000",
                             "--volume", "1000000000000000"});
    return timed_run(dir, argv,
                     [&](const std::string& out) { return out.find(passed) != std::string::npos; });
}

Timed lua_run(const Program& p, uint64_t n) {
    std::string line;
    for (const Out& o : p.expect(n)) {
        line += (line.empty() ? "" : " ") + o.lua;
    }
    line += "\n";
    return timed_run(files().base, {"lua5.4", files().lua(p).string(), std::to_string(n)},
                     [&](const std::string& out) { return out == line; });
}

// The median of the runs' CPU and wall times, or the first error.
Timed median(std::vector<Timed> runs) {
    for (const Timed& t : runs) {
        if (!t.error.empty()) {
            return t;
        }
    }
    const auto mid = [&](double Timed::*field) {
        std::vector<double> v;
        for (const Timed& t : runs) {
            v.push_back(t.*field);
        }
        std::sort(v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    return {mid(&Timed::cpu), mid(&Timed::wall), {}};
}

// Lua's net time is small beside its start-up: its small and big runs are taken five times
// each, in turn, and the medians kept.
constexpr int kLuaRuns = 5;

// Each iteration runs the program small and big on the engine, then small and big in Lua.
void BM_Suite(benchmark::State& state, const Program& p, const std::string& engine) {
    double velk_net = 0, lua_net = 0, velk_wall = 0, lua_wall = 0, big = 0;
    for (auto _ : state) {
        const Timed small = velk_run(p, engine, p.small);
        const Timed large = velk_run(p, engine, p.big);
        std::vector<Timed> lua_small, lua_large;
        for (int k = 0; k < kLuaRuns; ++k) {
            lua_small.push_back(lua_run(p, p.small * p.lua_scale));
            lua_large.push_back(lua_run(p, p.big * p.lua_scale));
        }
        const Timed runs[] = {small, large, median(lua_small), median(lua_large)};
        for (const Timed& t : runs) {
            if (!t.error.empty()) {
                state.SkipWithError(t.error.c_str());
                return;
            }
        }
        velk_net += runs[1].cpu - runs[0].cpu;
        lua_net += runs[3].cpu - runs[2].cpu;
        velk_wall += runs[1].wall - runs[0].wall;
        lua_wall += runs[3].wall - runs[2].wall;
        big += runs[1].cpu;
        state.SetIterationTime(runs[1].cpu - runs[0].cpu);
    }
    const double it = static_cast<double>(state.iterations());
    const double turns =
        p.turns != nullptr ? double(p.turns(p.big) - p.turns(p.small)) : double(p.big - p.small);
    state.counters["velk_ms"] = velk_net * 1e3 / it;
    state.counters["lua_ms"] = lua_net * 1e3 / it;
    state.counters["big_ms"] = big * 1e3 / it;
    state.counters["turns"] = turns;
    state.counters["ns_per_turn"] = velk_net * 1e9 / it / turns;
    const double scale = static_cast<double>(p.lua_scale);
    state.counters["lua_ns_per_turn"] = lua_net * 1e9 / it / turns / scale;
    state.counters["x_lua"] = lua_net > 0 ? velk_net * scale / lua_net : 0;
    state.counters["x_lua_wall"] = lua_wall > 0 ? velk_wall * scale / lua_wall : 0;
}

const bool registered = [] {
    for (const Program& p : programs()) {
        for (const char* engine : kEngines) {
            if (std::find(p.skip.begin(), p.skip.end(), engine) != p.skip.end()) {
                continue;
            }
            benchmark::RegisterBenchmark(
                (std::string("BM_Suite/") + p.name + "/" + engine).c_str(),
                [&p, e = std::string(engine)](benchmark::State& s) { BM_Suite(s, p, e); })
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace
