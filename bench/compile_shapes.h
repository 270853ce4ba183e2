#pragma once

// Generated projects of the shapes users write, each of about a given number of lines: many
// files of one module; a module of packages that import each other, in every file that uses
// them or in each package's first file only; constant array and map literals; a sample of every
// construct replicated under new names; mostly classes, events and state; deep nesting; long
// functions. Where an equivalent Python file is easy to write, it comes with the project, of
// the same line count. The texts depend only on the shape and the line count.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/compile_project.h"

namespace velk::bench {

enum class Shape : std::uint8_t {
    Files,
    ImportsEach,
    ImportsFirst,
    Constants,
    Samples,
    Classes,
    Nesting,
    LongFunctions,
};

// Each shape with its name, and whether its projects come with a Python file.
struct ShapeRow {
    Shape shape;
    const char* name;
    bool python;
};

inline constexpr ShapeRow kShapes[] = {
    {Shape::Files, "files", true},
    {Shape::ImportsEach, "imports_each", false},
    {Shape::ImportsFirst, "imports_first", false},
    {Shape::Constants, "constants", true},
    {Shape::Samples, "samples", false},
    {Shape::Classes, "classes", false},
    {Shape::Nesting, "nesting", true},
    {Shape::LongFunctions, "long_functions", true},
};

inline const char* shape_name(Shape shape) {
    return kShapes[static_cast<std::size_t>(shape)].name;
}

struct ShapeProject {
    // Paths relative to the project folder, with their texts: manifests and sources.
    std::vector<std::pair<std::string, std::string>> files;
    // The equivalent Python file; empty where there is none.
    std::string python;
    // The lines of the velk sources.
    std::int64_t lines = 0;
};

namespace shape_detail {

// A text counted in lines as it is written.
struct Text {
    std::string text;
    std::int64_t lines = 0;

    Text& operator<<(const std::string& line) {
        text += line;
        text += '\n';
        ++lines;
        return *this;
    }
};

inline std::string num(std::int64_t n) {
    return std::to_string(n);
}

inline std::string package_brax(const std::string& name) {
    return "[velk]\nversion = \"1\"\n\n[package]\nname = \"" + name +
           "\"\nversion = \"0.1.0\"\nlicense = []\nrepository = \"\"\nauthors = []\n";
}

// The many-files shape: the bar's units spread over files of about 100 lines, and the same
// program as one Python file.
inline ShapeProject files(std::int64_t lines) {
    ShapeProject p;
    p.files.emplace_back("velk.brax", project_brax());
    std::string lua_unused;
    std::int64_t unit = 0;
    for (int f = 0; p.lines < lines; ++f) {
        Text t;
        t << "velk scale"
          << "";
        while (t.lines < 100 && p.lines + t.lines < lines) {
            std::string velk;
            bar_unit(unit++, velk, p.python, lua_unused);
            t.text += velk;
            t.lines += 12;
        }
        p.lines += t.lines;
        p.files.emplace_back("f" + num(f) + ".velk", std::move(t.text));
    }
    return p;
}

// The packages shapes. Package k has five files of eight units; every package past the first
// calls the first package, the base, in each file, and the package before it in its last file.
// The root module calls the top function of every package, ten packages a file.
constexpr int kPackageFiles = 5;
constexpr int kPackageUnits = 8;
constexpr std::int64_t kPackageLines = 2 + kPackageFiles * (3 + kPackageUnits * 12);

inline std::string package_fn(int k, int f, int u) {
    return num(k) + "_" + num(f) + "_" + num(u);
}

inline ShapeProject packages(std::int64_t lines, bool imports_in_each_file) {
    ShapeProject p;
    p.files.emplace_back("velk.brax", project_brax());
    const int count = static_cast<int>(std::max<std::int64_t>(2, lines / kPackageLines));
    for (int k = 0; k < count; ++k) {
        const std::string name = "p" + num(k);
        p.files.emplace_back("pkg/" + name + "/velk.brax", package_brax(name));
        for (int f = 0; f < kPackageFiles; ++f) {
            // What the file calls: the base in every file, the package before in the last.
            std::vector<int> uses;
            if (k > 0) {
                uses.push_back(0);
            }
            if (k > 1 && f == kPackageFiles - 1) {
                uses.push_back(k - 1);
            }
            std::vector<int> imported;
            if (imports_in_each_file) {
                imported = uses;
            } else if (f == 0) {
                if (k > 0) {
                    imported.push_back(0);
                }
                if (k > 1) {
                    imported.push_back(k - 1);
                }
            }
            Text t;
            t << "velk package " + name << "";
            if (!imported.empty()) {
                t << "imports:";
                for (int i : imported) {
                    t << "    \"../p" + num(i) + "\"";
                }
                t << "";
            }
            for (int u = 0; u < kPackageUnits; ++u) {
                const std::string id = package_fn(k, f, u);
                const std::string c = num((k + f + u) % 9 + 2);
                t << "pub function Calc" + id + "(a U64, b U64) -> (r U64):";
                t << "    memory s U64 = a * " + c + " + b";
                t << "    for i in range(b):";
                t << "        if i % 2 == 0:";
                t << "            s += i * " + c;
                t << "        else:";
                t << "            s -= 1";
                t << "    r = s / 2 + a";
                t << "";
                t << "pub function Step" + id + "(a U64, b U64) -> (r U64):";
                if (u < static_cast<int>(uses.size())) {
                    const int d = uses[static_cast<std::size_t>(u)];
                    t << "    r = p" + num(d) + "::Step" + package_fn(d, 0, 0) + "(a: a, b: b)";
                } else {
                    t << "    r = ((r) <- Calc" + id + "(a: a, b: b)) + " + c;
                }
                t << "";
            }
            p.lines += t.lines;
            p.files.emplace_back("pkg/" + name + "/f" + num(f) + ".velk", std::move(t.text));
        }
    }
    constexpr int kPerRootFile = 10;
    for (int r = 0; r * kPerRootFile < count; ++r) {
        const int from = r * kPerRootFile;
        const int to = std::min(count, from + kPerRootFile);
        Text t;
        t << "velk scale"
          << "";
        if (imports_in_each_file || r == 0) {
            t << "imports:";
            for (int k = imports_in_each_file ? from : 0; k < (imports_in_each_file ? to : count);
                 ++k) {
                t << "    \"./pkg/p" + num(k) + "\"";
            }
            t << "";
        }
        for (int k = from; k < to; ++k) {
            t << "endpoint pure Run" + num(k) + "(a U64, b U64) -> (r U64):";
            t << "    r = p" + num(k) + "::Step" + package_fn(k, 0, 0) + "(a: a, b: b)";
            t << "";
        }
        p.lines += t.lines;
        p.files.emplace_back("r" + num(r) + ".velk", std::move(t.text));
    }
    return p;
}

// Constant array and map literals in every function, some values shared and some its own.
inline ShapeProject constants(std::int64_t lines) {
    ShapeProject p;
    p.files.emplace_back("velk.brax", project_brax());
    Text v, py;
    v << "velk scale"
      << "";
    py << "# scale"
       << "";
    for (std::int64_t u = 0; v.lines < lines; ++u) {
        const std::string n = num(u);
        const std::string k = num(u % 9 + 2);
        v << "function Table" + n + "(i U64) -> (v U64):";
        v << "    memory a [3]U64 = [3]U64{10, 20, " + n + "}";
        v << "    memory b [4]U64 = [4]U64{1, 2, 3, " + k + "}";
        v << "    memory m Map[String]U64 = Map[String]U64{\"a\": 1, \"b\": " + n + ", \"c\": 3}";
        v << "    memory w Map[U64]Bool = Map[U64]Bool{1: true, 2: false}";
        v << "    v = a[i % 3] + b[i % 4] + m[\"b\"] + " + k;
        v << "";
        v << "endpoint pure Get" + n + "(i U64) -> (v U64):";
        v << "    v = ((v) <- Table" + n + "(i: i)) + " + k;
        v << "";

        py << "def table" + n + "(i):";
        py << "    a = (10, 20, " + n + ")";
        py << "    b = (1, 2, 3, " + k + ")";
        py << "    m = {\"a\": 1, \"b\": " + n + ", \"c\": 3}";
        py << "    w = {1: True, 2: False}";
        py << "    return a[i % 3] + b[i % 4] + m[\"b\"] + " + k;
        py << "";
        py << "def get" + n + "(i):";
        py << "    return table" + n + "(i) + " + k;
        py << "";
    }
    p.lines = v.lines;
    p.files.emplace_back("scale.velk", std::move(v.text));
    p.python = std::move(py.text);
    return p;
}

// The state every replica of the samples and classes shapes reads and writes.
constexpr int kStateFields = 64;

inline void state_blocks(Text& t) {
    t << "state logic:";
    for (int i = 0; i < kStateFields; ++i) {
        t << "    total" + num(i) + " U64";
    }
    t << "    books Map[String]U64";
    t << "    history []U64";
    t << "";
    t << "state actor:";
    for (int i = 0; i < kStateFields / 4; ++i) {
        t << "    spent" + num(i) + " U64";
    }
    t << "";
}

// One sample of every construct, under names of its own: a class with methods, an event,
// functions with loops, branches, strings, arrays and maps, and endpoints on the state.
inline void sample_unit(Text& t, std::int64_t u) {
    const std::string n = num(u);
    const std::string k = num(u % 9 + 2);
    const std::string field = num(u % kStateFields);
    const std::string actor = num(u % (kStateFields / 4));
    t << "class Account" + n + ":";
    t << "    field owner String";
    t << "    field balance U64";
    t << "    field tags []String";
    t << "";
    t << "    method mutate Deposit(amount U64):";
    t << "        self.balance += amount";
    t << "";
    t << "    method Enough(amount U64) -> (ok Bool):";
    t << "        ok = self.balance >= amount";
    t << "";
    t << "event Moved" + n + ":";
    t << "    topic amount U64";
    t << "    field note String";
    t << "";
    t << "function Fee" + n + "(amount U64) -> (fee U64):";
    t << "    memory f U64 = amount / " + k + " + 1";
    t << "    for i in range(amount):";
    t << "        if i % 3 == 0:";
    t << "            f += 1";
    t << "        else if i % 3 == 1:";
    t << "            continue";
    t << "        else:";
    t << "            break";
    t << "    switch amount % 3:";
    t << "        case 0:";
    t << "            f += " + k;
    t << "        case 1:";
    t << "            f -= 1";
    t << "    fee = f";
    t << "";
    t << "endpoint invoke dynamic Spend" + n + "(amount U64) -> (left U64, note String):";
    t << "    memory rest U64";
    t << "    mutate s <- scale.Logic.total" + field + ":";
    t << "        if amount > s:";
    t << "            throw f\"not enough: {amount} of {s}\"";
    t << "        s -= amount + ((fee) <- Fee" + n + "(amount: amount))";
    t << "        rest = s";
    t << "    mutate p <- scale.Sender.spent" + actor + ":";
    t << "        p += amount";
    t << "    left = rest";
    t << "    memory text String = f\"spent {amount}, {rest} left\"";
    t << "    note = text";
    t << "    emit Moved" + n + "{amount: amount, note: text}";
    t << "";
    t << "endpoint invoke dynamic Open" + n + "(owner String, amount U64) -> (ok Bool, n U64):";
    t << "    memory a Account" + n + " = Account" + n + "{owner: owner, balance: 0}";
    t << "    a.Deposit(amount: amount)";
    t << "    ok = (ok) <- a.Enough(amount: " + k + ")";
    t << "    memory xs []U64 = []U64{1, 2}";
    t << "    append(xs, amount)";
    t << "    n = len(xs)";
    t << "    mutate b, h <- scale.Logic.books, scale.Logic.history:";
    t << "        b[owner] = amount";
    t << "        append(h, amount)";
    t << "";
    t << "endpoint static Info" + n + "() -> (total U64, mine U64):";
    t << "    observe s <- scale.Logic.total" + field + ":";
    t << "        total = s";
    t << "    observe p <- scale.Sender.spent" + actor + ":";
    t << "        mine = p";
    t << "";
}

inline ShapeProject samples(std::int64_t lines) {
    ShapeProject p;
    p.files.emplace_back("velk.brax", project_brax());
    Text t;
    t << "velk scale"
      << "";
    state_blocks(t);
    for (std::int64_t u = 0; t.lines < lines; ++u) {
        sample_unit(t, u);
    }
    p.lines = t.lines;
    p.files.emplace_back("scale.velk", std::move(t.text));
    return p;
}

// Mostly classes, events and state: classes with fields, one of the class before, and
// methods; events; a few endpoints that use them.
inline void class_unit(Text& t, std::int64_t u) {
    const std::string n = num(u);
    const std::string k = num(u % 9 + 2);
    t << "class Item" + n + ":";
    t << "    field count U64";
    t << "    field label String";
    t << "    field open Bool";
    t << "    field marks []U64";
    if (u > 0) {
        t << "    field prev Item" + num(u - 1);
    }
    t << "";
    t << "    method Total() -> (s U64):";
    t << "        s = self.count + " + k;
    t << "";
    t << "    method mutate Bump(by U64):";
    t << "        self.count += by";
    t << "";
    t << "    method mutate Close():";
    t << "        self.open = false";
    t << "";
    t << "    method Label() -> (s String):";
    t << "        s = f\"{self.label}:{self.count}\"";
    t << "";
    t << "event Changed" + n + ":";
    t << "    topic count U64";
    t << "    field label String";
    t << "";
    if (u % 4 == 0) {
        t << "endpoint invoke dynamic Use" + n + "(by U64) -> (s U64):";
        t << "    memory it Item" + n + " = Item" + n + "{count: by, label: \"x\", open: true}";
        t << "    it.Bump(by: by)";
        t << "    memory got U64 = (s) <- it.Total()";
        t << "    mutate t <- scale.Logic.total" + num(u % kStateFields) + ":";
        t << "        t += got";
        t << "    s = got";
        t << "    emit Changed" + n + "{count: got, label: \"use\"}";
        t << "";
    }
}

inline ShapeProject classes(std::int64_t lines) {
    ShapeProject p;
    p.files.emplace_back("velk.brax", project_brax());
    Text t;
    t << "velk scale"
      << "";
    state_blocks(t);
    for (std::int64_t u = 0; t.lines < lines; ++u) {
        class_unit(t, u);
    }
    p.lines = t.lines;
    p.files.emplace_back("scale.velk", std::move(t.text));
    return p;
}

// Loops and branches nested eight deep in every function.
inline ShapeProject nesting(std::int64_t lines) {
    ShapeProject p;
    p.files.emplace_back("velk.brax", project_brax());
    Text v, py;
    v << "velk scale"
      << "";
    py << "# scale"
       << "";
    for (std::int64_t u = 0; v.lines < lines; ++u) {
        const std::string n = num(u);
        const std::string k = num(u % 9 + 2);
        v << "function Nest" + n + "(a U64, b U64) -> (r U64):";
        v << "    memory s U64 = a + " + k;
        v << "    for i in range(b):";
        v << "        if i % 2 == 0:";
        v << "            for j in range(i):";
        v << "                if j % 3 == 1:";
        v << "                    for h in range(j):";
        v << "                        if h > a:";
        v << "                            for g in range(h):";
        v << "                                if g == " + k + ":";
        v << "                                    s += g * " + k;
        v << "                                else:";
        v << "                                    s += 1";
        v << "                        else:";
        v << "                            s += h";
        v << "                else:";
        v << "                    s += j";
        v << "        else:";
        v << "            s -= 1";
        v << "    r = s";
        v << "";
        v << "endpoint pure Run" + n + "(a U64, b U64) -> (r U64):";
        v << "    r = ((r) <- Nest" + n + "(a: a, b: b)) + " + k;
        v << "";

        py << "def nest" + n + "(a, b):";
        py << "    s = a + " + k;
        py << "    for i in range(b):";
        py << "        if i % 2 == 0:";
        py << "            for j in range(i):";
        py << "                if j % 3 == 1:";
        py << "                    for h in range(j):";
        py << "                        if h > a:";
        py << "                            for g in range(h):";
        py << "                                if g == " + k + ":";
        py << "                                    s += g * " + k;
        py << "                                else:";
        py << "                                    s += 1";
        py << "                        else:";
        py << "                            s += h";
        py << "                else:";
        py << "                    s += j";
        py << "        else:";
        py << "            s -= 1";
        py << "    return s";
        py << "";
        py << "def run" + n + "(a, b):";
        py << "    return nest" + n + "(a, b) + " + k;
        py << "";
    }
    p.lines = v.lines;
    p.files.emplace_back("scale.velk", std::move(v.text));
    p.python = std::move(py.text);
    return p;
}

// Functions of about a thousand lines: steps of arithmetic on three variables with a branch
// every fourth step.
inline ShapeProject long_functions(std::int64_t lines) {
    constexpr std::int64_t kFunctionLines = 1000;
    ShapeProject p;
    p.files.emplace_back("velk.brax", project_brax());
    Text v, py;
    v << "velk scale"
      << "";
    py << "# scale"
       << "";
    for (std::int64_t u = 0; v.lines < lines; ++u) {
        const std::string n = num(u);
        v << "function Long" + n + "(a U64, b U64) -> (r U64):";
        v << "    memory s U64 = a";
        v << "    memory t U64 = b";
        v << "    memory w U64 = a + b";
        py << "def long" + n + "(a, b):";
        py << "    s = a";
        py << "    t = b";
        py << "    w = a + b";
        const std::int64_t end = v.lines + kFunctionLines - 8;
        for (std::int64_t i = 0; v.lines < end; ++i) {
            const std::string k = num(i % 7 + 2);
            if (i % 4 == 3) {
                v << "    if s > t:";
                v << "        t = t + s % " + k;
                v << "    else:";
                v << "        s = s + t % " + k;
                py << "    if s > t:";
                py << "        t = t + s % " + k;
                py << "    else:";
                py << "        s = s + t % " + k;
            } else {
                v << "    s = s * " + k + " + t";
                v << "    w = w + s / " + k;
                py << "    s = s * " + k + " + t";
                py << "    w = w + s // " + k;
            }
        }
        v << "    r = s + t + w";
        v << "";
        v << "endpoint pure Run" + n + "(a U64, b U64) -> (r U64):";
        v << "    r = ((r) <- Long" + n + "(a: a, b: b)) + 1";
        v << "";
        py << "    return s + t + w";
        py << "";
        py << "def run" + n + "(a, b):";
        py << "    return long" + n + "(a, b) + 1";
        py << "";
    }
    p.lines = v.lines;
    p.files.emplace_back("scale.velk", std::move(v.text));
    p.python = std::move(py.text);
    return p;
}

} // namespace shape_detail

/// A project of the shape with about `lines` lines of velk source.
inline ShapeProject shape_project(Shape shape, std::int64_t lines) {
    using namespace shape_detail;
    switch (shape) {
    case Shape::Files:
        return files(lines);
    case Shape::ImportsEach:
        return packages(lines, true);
    case Shape::ImportsFirst:
        return packages(lines, false);
    case Shape::Constants:
        return constants(lines);
    case Shape::Samples:
        return samples(lines);
    case Shape::Classes:
        return classes(lines);
    case Shape::Nesting:
        return nesting(lines);
    case Shape::LongFunctions:
        return long_functions(lines);
    }
    return {};
}

} // namespace velk::bench
