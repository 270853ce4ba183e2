#pragma once

// Generated projects of the shapes users write, each of about a given number of lines: many
// files of one module; a module of packages that import each other, in every file that uses
// them or in each package's first file only; constant array and map literals; a sample of every
// construct replicated under new names; mostly classes, events and state; deep nesting; long
// functions. Where an equivalent Python file is easy to write, it comes with the project, of
// the same line count. The texts depend only on the shape and the line count.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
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

    Text& operator<<(std::string_view piece) {
        text += piece;
        lines += std::count(piece.begin(), piece.end(), '\n');
        return *this;
    }
};

inline std::string num(std::int64_t n) {
    return std::to_string(n);
}

// The pattern with each `$name` of the list replaced by its value.
inline std::string fill(std::string_view pattern,
                        std::initializer_list<std::pair<std::string_view, std::string>> values) {
    std::string out;
    for (std::size_t at = 0; at < pattern.size();) {
        const std::size_t mark = pattern.find('$', at);
        out += pattern.substr(at, mark - at);
        if (mark == std::string_view::npos) {
            break;
        }
        std::size_t end = mark + 1;
        while (end < pattern.size() &&
               (std::isalnum(static_cast<unsigned char>(pattern[end])) || pattern[end] == '_')) {
            ++end;
        }
        const std::string_view name = pattern.substr(mark + 1, end - mark - 1);
        for (const auto& [key, value] : values) {
            if (key == name) {
                out += value;
            }
        }
        at = end;
    }
    return out;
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
    // The bar's units are twelve lines in both texts, after two lines of heading.
    const ProjectSource bar = project_source(lines);
    auto unit = [](const std::string& text, std::int64_t u) {
        std::size_t at = 0;
        for (std::int64_t line = 0; line < 2 + 12 * u; ++line) {
            at = text.find('\n', at) + 1;
        }
        std::size_t end = at;
        for (int line = 0; line < 12; ++line) {
            end = text.find('\n', end) + 1;
        }
        return text.substr(at, end - at);
    };
    std::int64_t u = 0;
    for (int f = 0; p.lines < lines; ++f) {
        Text t;
        t << "velk scale\n\n";
        while (t.lines < 100 && p.lines + t.lines < lines) {
            t << unit(bar.velk, u);
            p.python += unit(bar.python, u++);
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

constexpr std::string_view kPackageUnit = R"(pub function Calc$id(a U64, b U64) -> (r U64):
    memory s U64 = a * $c + b
    for i in range(b):
        if i % 2 == 0:
            s += i * $c
        else:
            s -= 1
    r = s / 2 + a

pub function Step$id(a U64, b U64) -> (r U64):
    $step

)";

inline std::string package_fn(int k, int f, int u) {
    return num(k) + "_" + num(f) + "_" + num(u);
}

inline std::string import_lines(const std::string& prefix, const std::vector<int>& packages) {
    if (packages.empty()) {
        return "";
    }
    std::string out = "imports:\n";
    for (int k : packages) {
        out += "    \"" + prefix + num(k) + "\"\n";
    }
    return out + "\n";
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
            t << "velk package " + name + "\n\n" << import_lines("../p", imported);
            for (int u = 0; u < kPackageUnits; ++u) {
                const std::string id = package_fn(k, f, u);
                const std::string c = num((k + f + u) % 9 + 2);
                std::string step = "r = ((r) <- Calc" + id + "(a: a, b: b)) + " + c;
                if (u < static_cast<int>(uses.size())) {
                    const int d = uses[static_cast<std::size_t>(u)];
                    step = "r = p" + num(d) + "::Step" + package_fn(d, 0, 0) + "(a: a, b: b)";
                }
                t << fill(kPackageUnit, {{"id", id}, {"c", c}, {"step", step}});
            }
            p.lines += t.lines;
            p.files.emplace_back("pkg/" + name + "/f" + num(f) + ".velk", std::move(t.text));
        }
    }
    constexpr int kPerRootFile = 10;
    for (int r = 0; r * kPerRootFile < count; ++r) {
        const int from = r * kPerRootFile;
        const int to = std::min(count, from + kPerRootFile);
        std::vector<int> imported;
        for (int k = imports_in_each_file ? from : 0;
             (imports_in_each_file || r == 0) && k < (imports_in_each_file ? to : count); ++k) {
            imported.push_back(k);
        }
        Text t;
        t << "velk scale\n\n" << import_lines("./pkg/p", imported);
        for (int k = from; k < to; ++k) {
            t << fill("endpoint pure Run$k(a U64, b U64) -> (r U64):\n"
                      "    r = p$k::Step$k_0_0(a: a, b: b)\n\n",
                      {{"k", num(k)}, {"k_0_0", package_fn(k, 0, 0)}});
        }
        p.lines += t.lines;
        p.files.emplace_back("r" + num(r) + ".velk", std::move(t.text));
    }
    return p;
}

// A project of one file of units, each from its unit number, written until it holds `lines`
// lines; with a Python file where `python` gives each unit's.
template <class Velk, class Python>
ShapeProject one_file(std::int64_t lines, std::string_view heading, Velk&& velk, Python&& python) {
    ShapeProject p;
    p.files.emplace_back("velk.brax", project_brax());
    Text v, py;
    v << "velk scale\n\n" << heading;
    py << "# scale\n\n";
    for (std::int64_t u = 0; v.lines < lines; ++u) {
        v << velk(u);
        py << python(u);
    }
    p.lines = v.lines;
    p.files.emplace_back("scale.velk", std::move(v.text));
    p.python = std::move(py.text);
    return p;
}

inline std::string no_python(std::int64_t) {
    return {};
}

// Constant array and map literals in every function, some values shared and some its own.
constexpr std::string_view kConstantsVelk = R"(function Table$n(i U64) -> (v U64):
    memory a [3]U64 = [3]U64{10, 20, $n}
    memory b [4]U64 = [4]U64{1, 2, 3, $k}
    memory m Map[String]U64 = Map[String]U64{"a": 1, "b": $n, "c": 3}
    memory w Map[U64]Bool = Map[U64]Bool{1: true, 2: false}
    v = a[i % 3] + b[i % 4] + m["b"] + $k

endpoint pure Get$n(i U64) -> (v U64):
    v = ((v) <- Table$n(i: i)) + $k

)";
constexpr std::string_view kConstantsPython = R"(def table$n(i):
    a = (10, 20, $n)
    b = (1, 2, 3, $k)
    m = {"a": 1, "b": $n, "c": 3}
    w = {1: True, 2: False}
    return a[i % 3] + b[i % 4] + m["b"] + $k

def get$n(i):
    return table$n(i) + $k

)";

// The number and the small constant of a unit.
inline std::string unit_k(std::int64_t u) {
    return num(u % 9 + 2);
}

inline ShapeProject constants(std::int64_t lines) {
    return one_file(
        lines, "",
        [](std::int64_t u) {
            return fill(kConstantsVelk, {{"n", num(u)}, {"k", unit_k(u)}});
        },
        [](std::int64_t u) {
            return fill(kConstantsPython, {{"n", num(u)}, {"k", unit_k(u)}});
        });
}

// The state every replica of the samples and classes shapes reads and writes.
constexpr int kStateFields = 64;

inline std::string state_blocks() {
    std::string t = "state logic:\n";
    for (int i = 0; i < kStateFields; ++i) {
        t += "    total" + num(i) + " U64\n";
    }
    t += "    books Map[String]U64\n    history []U64\n\nstate actor:\n";
    for (int i = 0; i < kStateFields / 4; ++i) {
        t += "    spent" + num(i) + " U64\n";
    }
    return t + "\n";
}

// One sample of every construct, under names of its own: a class with methods, an event,
// functions with loops, branches, strings, arrays and maps, and endpoints on the state.
constexpr std::string_view kSample = R"(class Account$n:
    field owner String
    field balance U64
    field tags []String

    method mutate Deposit(amount U64):
        self.balance += amount

    method Enough(amount U64) -> (ok Bool):
        ok = self.balance >= amount

event Moved$n:
    topic amount U64
    field note String

function Fee$n(amount U64) -> (fee U64):
    memory f U64 = amount / $k + 1
    for i in range(amount):
        if i % 3 == 0:
            f += 1
        else if i % 3 == 1:
            continue
        else:
            break
    switch amount % 3:
        case 0:
            f += $k
        case 1:
            f -= 1
    fee = f

endpoint invoke dynamic Spend$n(amount U64) -> (left U64, note String):
    memory rest U64
    mutate s <- scale.Logic.total$field:
        if amount > s:
            throw f"not enough: {amount} of {s}"
        s -= amount + ((fee) <- Fee$n(amount: amount))
        rest = s
    mutate p <- scale.Sender.spent$actor:
        p += amount
    left = rest
    memory text String = f"spent {amount}, {rest} left"
    note = text
    emit Moved$n{amount: amount, note: text}

endpoint invoke dynamic Open$n(owner String, amount U64) -> (ok Bool, n U64):
    memory a Account$n = Account$n{owner: owner, balance: 0}
    a.Deposit(amount: amount)
    ok = (ok) <- a.Enough(amount: $k)
    memory xs []U64 = []U64{1, 2}
    append(xs, amount)
    n = len(xs)
    mutate b, h <- scale.Logic.books, scale.Logic.history:
        b[owner] = amount
        append(h, amount)

endpoint static Info$n() -> (total U64, mine U64):
    observe s <- scale.Logic.total$field:
        total = s
    observe p <- scale.Sender.spent$actor:
        mine = p

)";

inline ShapeProject samples(std::int64_t lines) {
    auto p = one_file(
        lines, state_blocks(),
        [](std::int64_t u) {
            return fill(kSample, {{"n", num(u)},
                                  {"k", unit_k(u)},
                                  {"field", num(u % kStateFields)},
                                  {"actor", num(u % (kStateFields / 4))}});
        },
        no_python);
    p.python.clear();
    return p;
}

// Mostly classes, events and state: classes with fields, one of the class before, and
// methods; events; a few endpoints that use them.
constexpr std::string_view kClass = R"(class Item$n:
    field count U64
    field label String
    field open Bool
    field marks []U64
$prev
    method Total() -> (s U64):
        s = self.count + $k

    method mutate Bump(by U64):
        self.count += by

    method mutate Close():
        self.open = false

    method Label() -> (s String):
        s = f"{self.label}:{self.count}"

event Changed$n:
    topic count U64
    field label String

)";
constexpr std::string_view kClassUse = R"(endpoint invoke dynamic Use$n(by U64) -> (s U64):
    memory it Item$n = Item$n{count: by, label: "x", open: true}
    it.Bump(by: by)
    memory got U64 = (s) <- it.Total()
    mutate t <- scale.Logic.total$field:
        t += got
    s = got
    emit Changed$n{count: got, label: "use"}

)";

inline ShapeProject classes(std::int64_t lines) {
    auto p = one_file(
        lines, state_blocks(),
        [](std::int64_t u) {
            const std::string prev = u > 0 ? "    field prev Item" + num(u - 1) + "\n" : "";
            std::string out = fill(kClass, {{"n", num(u)}, {"k", unit_k(u)}, {"prev", prev}});
            if (u % 4 == 0) {
                out += fill(kClassUse, {{"n", num(u)}, {"field", num(u % kStateFields)}});
            }
            return out;
        },
        no_python);
    p.python.clear();
    return p;
}

// Loops and branches nested eight deep in every function, the same in both languages.
constexpr std::string_view kNestBody = R"(    for i in range(b):
        if i % 2 == 0:
            for j in range(i):
                if j % 3 == 1:
                    for h in range(j):
                        if h > a:
                            for g in range(h):
                                if g == $k:
                                    s += g * $k
                                else:
                                    s += 1
                        else:
                            s += h
                else:
                    s += j
        else:
            s -= 1
)";

inline ShapeProject nesting(std::int64_t lines) {
    return one_file(
        lines, "",
        [](std::int64_t u) {
            return fill("function Nest$n(a U64, b U64) -> (r U64):\n    memory s U64 = a + $k\n" +
                            std::string(kNestBody) +
                            "    r = s\n\nendpoint pure Run$n(a U64, b U64) -> (r U64):\n"
                            "    r = ((r) <- Nest$n(a: a, b: b)) + $k\n\n",
                        {{"n", num(u)}, {"k", unit_k(u)}});
        },
        [](std::int64_t u) {
            return fill("def nest$n(a, b):\n    s = a + $k\n" + std::string(kNestBody) +
                            "    return s\n\ndef run$n(a, b):\n    return nest$n(a, b) + $k\n\n",
                        {{"n", num(u)}, {"k", unit_k(u)}});
        });
}

// Functions of about a thousand lines: steps of arithmetic on three variables with a branch
// every fourth step, written alike in both languages but for the division.
inline ShapeProject long_functions(std::int64_t lines) {
    constexpr std::int64_t kSteps = 397;
    auto body = [](std::string_view divide) {
        std::string out;
        for (std::int64_t i = 0; i < kSteps; ++i) {
            const std::string k = num(i % 7 + 2);
            if (i % 4 == 3) {
                out += fill("    if s > t:\n        t = t + s % $k\n    else:\n"
                            "        s = s + t % $k\n",
                            {{"k", k}});
            } else {
                out += fill("    s = s * $k + t\n    w = w + s $div $k\n",
                            {{"k", k}, {"div", std::string(divide)}});
            }
        }
        return out;
    };
    return one_file(
        lines, "",
        [&](std::int64_t u) {
            return fill("function Long$n(a U64, b U64) -> (r U64):\n    memory s U64 = a\n"
                        "    memory t U64 = b\n    memory w U64 = a + b\n",
                        {{"n", num(u)}}) +
                   body("/") +
                   fill("    r = s + t + w\n\nendpoint pure Run$n(a U64, b U64) -> (r U64):\n"
                        "    r = ((r) <- Long$n(a: a, b: b)) + 1\n\n",
                        {{"n", num(u)}});
        },
        [&](std::int64_t u) {
            return fill("def long$n(a, b):\n    s = a\n    t = b\n    w = a + b\n",
                        {{"n", num(u)}}) +
                   body("//") +
                   fill("    return s + t + w\n\ndef run$n(a, b):\n    return long$n(a, b) + 1\n\n",
                        {{"n", num(u)}});
        });
}

inline ShapeProject imports_each(std::int64_t lines) {
    return packages(lines, true);
}

inline ShapeProject imports_first(std::int64_t lines) {
    return packages(lines, false);
}

} // namespace shape_detail

// Each shape with its name, its generator, and whether its projects come with a Python file.
struct ShapeRow {
    Shape shape;
    const char* name;
    ShapeProject (*make)(std::int64_t lines);
    bool python;
};

inline constexpr ShapeRow kShapes[] = {
    {Shape::Files, "files", shape_detail::files, true},
    {Shape::ImportsEach, "imports_each", shape_detail::imports_each, false},
    {Shape::ImportsFirst, "imports_first", shape_detail::imports_first, false},
    {Shape::Constants, "constants", shape_detail::constants, true},
    {Shape::Samples, "samples", shape_detail::samples, false},
    {Shape::Classes, "classes", shape_detail::classes, false},
    {Shape::Nesting, "nesting", shape_detail::nesting, true},
    {Shape::LongFunctions, "long_functions", shape_detail::long_functions, true},
};

inline const char* shape_name(Shape shape) {
    return kShapes[static_cast<std::size_t>(shape)].name;
}

/// A project of the shape with about `lines` lines of velk source.
inline ShapeProject shape_project(Shape shape, std::int64_t lines) {
    return kShapes[static_cast<std::size_t>(shape)].make(lines);
}

} // namespace velk::bench
