// The fixed layout of "velk.brax": standard table sections only, depth first in key order,
// one empty line before every header but the first.

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "compiler/velkbrax/velkbrax.h"

namespace velkbrax {
namespace {

// The tree that tree() builds and section() prints. The kind decides which one of the other three
// fields is in use; the rest stay empty. Nodes are made by positional initialization, so a change
// in field order must be carried into every Node{...} in this file.
struct Node {
    enum class Kind { Scalar, Array, Table };
    Kind kind = Kind::Scalar;
    std::string scalar; // already in TOML form
    std::vector<Node> items;
    std::vector<std::pair<std::string, Node>> entries; // in writing order
};

// A tab is never a control character here, because TOML allows it raw in every kind of string. The
// parameter is unsigned since bytes of 0x80 and above would be negative as plain char and pass the
// c < 0x20 test, which would send UTF-8 text through the escapes.
bool is_control(unsigned char c, bool allow_line_feed) {
    if (c == '\t' || (allow_line_feed && c == '\n')) {
        return false;
    }
    return c < 0x20 || c == 0x7F;
}

bool has_control(std::string_view s, bool allow_line_feed) {
    for (char c : s) {
        if (is_control(static_cast<unsigned char>(c), allow_line_feed)) {
            return true;
        }
    }
    return false;
}

bool contains(std::string_view s, std::string_view what) {
    return s.find(what) != std::string_view::npos;
}

// Basic-string escapes; a raw line feed is kept when `keep_line_feed` is set.
std::string escape(std::string_view s, bool keep_line_feed) {
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += keep_line_feed ? "\n" : "\\n";
            break;
        default:
            if (is_control(c, false)) {
                out += fmt::format("\\u{:04X}", c);
            } else {
                out += ch;
            }
        }
    }
    return out;
}

// Picks the plainest form a key can take: bare, then double quotes, then single quotes, then
// escaped. So test-script stays bare, a.b becomes "a.b" because a bare dot would split it into two
// keys, and a"b becomes 'a"b'. The empty key is not bare and comes out as "".
std::string key_text(std::string_view key) {
    const bool bare = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
    if (bare) {
        return std::string(key);
    }
    const bool control = has_control(key, false) || contains(key, "\n");
    if (!control && !contains(key, "\\") && !contains(key, "\"")) {
        return fmt::format("\"{}\"", key);
    }
    if (!control && !contains(key, "'")) {
        return fmt::format("'{}'", key);
    }
    return fmt::format("\"{}\"", escape(key, false));
}

// Tries the forms from plainest to most escaped, and each test relies on the ones before it having
// failed. C:\x becomes 'C:\x', because single quotes take backslashes literally. A text with both
// kinds of quote, such as it's "x", takes the triple-quoted form even though it has no line feed.
std::string string_text(std::string_view s) {
    const bool control = has_control(s, true);
    const bool line_feed = contains(s, "\n");
    if (!control && !line_feed && !contains(s, "\\") && !contains(s, "\"")) {
        return fmt::format("\"{}\"", s);
    }
    if (!control && !line_feed && !contains(s, "'")) {
        return fmt::format("'{}'", s);
    }
    // The line feed after an opening delimiter is dropped by readers, so a text that
    // starts with a line feed survives.
    if (!control && !contains(s, "\\") && !contains(s, "\"\"\"")) {
        return fmt::format("\"\"\"\n{}\"\"\"", s);
    }
    // Nothing can be escaped between triple single quotes, so this form needs a text free of
    // control characters and of its own delimiter.
    if (!control && !contains(s, "'''")) {
        return fmt::format("'''\n{}'''", s);
    }
    // Only a text that needs escapes gets this far. One with line feeds keeps them raw so that it
    // stays readable over several lines; any other goes on a single line.
    if (line_feed) {
        return fmt::format("\"\"\"\n{}\"\"\"", escape(s, true));
    }
    return fmt::format("\"{}\"", escape(s, false));
}

std::string float_text(double d) {
    if (std::isnan(d)) {
        return "nan";
    }
    if (std::isinf(d)) {
        return d < 0 ? "-inf" : "inf";
    }
    // Without a precision, to_chars gives the shortest digits that read back as the same double,
    // which fit well within 64 bytes.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    std::string out(buf, res.ptr);
    // TOML would read a bare 1 as an integer, so it becomes 1.0. A result such as 1e+20 already
    // counts as a float and is left alone.
    if (out.find_first_of(".e") == std::string::npos) {
        out += ".0";
    }
    return out;
}

Node scalar(std::string text) {
    return Node{Node::Kind::Scalar, std::move(text), {}, {}};
}
Node string(std::string_view s) {
    return scalar(string_text(s));
}
Node boolean(bool b) {
    return scalar(b ? "true" : "false");
}

Node list(const std::vector<std::string>& values) {
    Node n{Node::Kind::Array, {}, {}, {}};
    for (const auto& v : values) {
        n.items.push_back(string(v));
    }
    return n;
}

// Collects the entries of one table in call order, which is the order they are printed in. Keys
// are appended with no check for duplicates, so a caller must add each key once. In chains such as
// TableBuilder{}.add(...).node the node is copied out before the temporary builder dies.
struct TableBuilder {
    Node node{Node::Kind::Table, {}, {}, {}};
    TableBuilder& add(std::string key, Node value) {
        node.entries.emplace_back(std::move(key), std::move(value));
        return *this;
    }
    // An empty optional adds no entry, so its key is missing from the output altogether. A present
    // but empty list or table still gets its entry.
    template <class T, class F>
    TableBuilder& add_if(std::string key, const std::optional<T>& value, F make) {
        if (value) {
            add(std::move(key), make(*value));
        }
        return *this;
    }
};

// Declared ahead because generic and generic_table call each other for nested values.
Node generic(const TomlValue& value);

Node generic_table(const TomlValue::Table& table) {
    TableBuilder b;
    for (const auto& [k, v] : table) {
        b.add(k, generic(v));
    }
    return b.node;
}

Node generic(const TomlValue& value) {
    struct Visit {
        Node operator()(const std::string& s) const { return string(s); }
        Node operator()(std::int64_t i) const { return scalar(std::to_string(i)); }
        Node operator()(double d) const { return scalar(float_text(d)); }
        Node operator()(bool b) const { return boolean(b); }
        // The text goes out unquoted, since quotes would turn the date into a string.
        Node operator()(const TomlDatetime& d) const { return scalar(d.text); }
        Node operator()(const TomlValue::Array& a) const {
            Node n{Node::Kind::Array, {}, {}, {}};
            for (const auto& item : a) {
                n.items.push_back(generic(item));
            }
            return n;
        }
        Node operator()(const TomlValue::Table& t) const { return generic_table(t); }
    };
    return std::visit(Visit{}, value.value);
}

// Fixes the order of sections and keys in the file: entries come out in the order they are added
// here, except that section() puts plain values ahead of sub-tables. A new manifest field must be
// added here to be written at all.
Node tree(const VelkBrax& m) {
    TableBuilder root;
    root.add("velk", TableBuilder{}.add("version", string(m.velk.version)).node);
    root.add_if("package", m.package, [](const VelkbraxPackage& p) {
        TableBuilder b;
        b.add("name", string(p.name))
            .add("version", string(p.version))
            .add("license", list(p.license))
            .add("repository", string(p.repository))
            .add("authors", list(p.authors))
            .add_if("targets", p.targets, [](const VelkbraxPackageTargets& t) {
                return TableBuilder{}
                    .add_if("supported", t.supported, list)
                    .add_if("unsupported", t.unsupported, list)
                    .node;
            });
        return b.node;
    });
    root.add_if("module", m.module, [](const VelkbraxModule& p) {
        return TableBuilder{}
            .add("name", string(p.name))
            .add("version", string(p.version))
            .add("license", list(p.license))
            .add("repository", string(p.repository))
            .add("authors", list(p.authors))
            .node;
    });
    root.add_if("target", m.target, [](const VelkbraxTarget& t) {
        return TableBuilder{}
            .add("os", string(t.os))
            .add("arch", string(t.arch))
            .add("tamsk", TableBuilder{}
                              .add("format", string(to_text(t.tamsk.format)))
                              .add("output", string(t.tamsk.output))
                              .node)
            .add("ulvo", TableBuilder{}
                             .add("format", string(to_text(t.ulvo.format)))
                             .add_if("version", t.ulvo.version, string)
                             .node)
            .node;
    });
    // An empty but present table yields a bare [dependencies] header, while an absent one yields
    // nothing.
    root.add_if("dependencies", m.dependencies, generic_table);
    root.add_if("lab", m.lab, [](const VelkbraxLab& lab) {
        TableBuilder config;
        for (const auto& [name, c] : lab.config) {
            config.add(name, TableBuilder{}
                                 .add("env", string(c.env))
                                 .add_if("auth", c.auth, string)
                                 .add_if("storage", c.storage, string)
                                 .add_if("storage_path", c.storage_path, string)
                                 .node);
        }
        // This table holds no plain values of its own, so no [lab] line is printed; the output
        // starts at [lab.render]. With no configs, config is an empty table and still shows as
        // [lab.config].
        return TableBuilder{}
            .add("render", TableBuilder{}
                               .add("big_int_as_hex", boolean(lab.render.big_int_as_hex))
                               .add("bytes_as_hex", boolean(lab.render.bytes_as_hex))
                               .node)
            .add("config", config.node)
            .add_if("scripts", lab.scripts,
                    [](const std::map<std::string, std::vector<std::string>>& scripts) {
                        TableBuilder b;
                        for (const auto& [name, lines] : scripts) {
                            b.add(name, list(lines));
                        }
                        return b.node;
                    })
            .node;
    });
    root.add_if("scripts", m.scripts, [](const std::map<std::string, std::string>& scripts) {
        TableBuilder b;
        for (const auto& [name, command] : scripts) {
            b.add(name, string(command));
        }
        return b.node;
    });
    return root.node;
}

// An empty array does not count, as it has no element to carry a [[...]] header; it is printed as
// []. An array that mixes tables with other values does not count either and is printed inline.
bool is_array_of_tables(const Node& n) {
    return n.kind == Node::Kind::Array && !n.items.empty() &&
           std::all_of(n.items.begin(), n.items.end(),
                       [](const Node& i) { return i.kind == Node::Kind::Table; });
}

bool is_section(const Node& n) {
    return n.kind == Node::Kind::Table || is_array_of_tables(n);
}

// Prints a value on the right of an equals sign. Tables reach this only from inside an array that
// is printed inline, and everything below them stays inline too, as in [1, { a = 2 }].
std::string inline_value(const Node& n) {
    switch (n.kind) {
    case Node::Kind::Scalar:
        return n.scalar;
    case Node::Kind::Array: {
        std::string out = "[";
        for (std::size_t i = 0; i < n.items.size(); ++i) {
            out += (i ? ", " : "") + inline_value(n.items[i]);
        }
        return out + "]";
    }
    case Node::Kind::Table: {
        if (n.entries.empty()) {
            return "{}";
        }
        std::string out = "{ ";
        for (std::size_t i = 0; i < n.entries.size(); ++i) {
            out += (i ? ", " : "") + key_text(n.entries[i].first) + " = " +
                   inline_value(n.entries[i].second);
        }
        return out + " }";
    }
    }
    // Each kind returns above; this satisfies the compiler for a value outside the enum.
    return {};
}

enum class Header { None, Table, ArrayElement };

// Called only with Table or ArrayElement, so anything but Table means double brackets. The path
// must already be quoted by key_text.
void header(std::string& out, const std::string& path, Header kind) {
    if (!out.empty()) {
        out += '\n';
    }
    out += kind == Header::Table ? "[" + path + "]\n" : "[[" + path + "]]\n";
}

// Prints one table and, by recursion, all below it. The path is the dotted, already quoted name of
// the table, and is empty only for the root, as an empty key is quoted to "".
void section(std::string& out, const std::string& path, const Node& table, Header kind) {
    const bool has_lines = std::any_of(table.entries.begin(), table.entries.end(),
                                       [](const auto& e) { return !is_section(e.second); });
    // A table that holds only sub-tables needs no header, because [a.b] defines a as well; an
    // empty table needs one or it would vanish. An array element gets its header in every case,
    // since each [[...]] line is what starts a new element.
    if (kind == Header::ArrayElement ||
        (kind == Header::Table && (has_lines || table.entries.empty()))) {
        header(out, path, kind);
    }
    // Plain values must all come before the first sub-section: a key written after [a.b] would
    // belong to a.b and not to a.
    for (const auto& [key, value] : table.entries) {
        if (!is_section(value)) {
            out += key_text(key) + " = " + inline_value(value) + "\n";
        }
    }
    for (const auto& [key, value] : table.entries) {
        if (!is_section(value)) {
            continue;
        }
        const std::string sub = path.empty() ? key_text(key) : path + "." + key_text(key);
        if (value.kind == Node::Kind::Table) {
            section(out, sub, value, Header::Table);
        } else {
            // Each element repeats the same path, and its own sub-tables extend that path, which
            // TOML ties to the latest element.
            for (const Node& item : value.items) {
                section(out, sub, item, Header::ArrayElement);
            }
        }
    }
}

} // namespace

// The buffer starts empty, which is how header() knows to leave out the empty line before the
// first section, [velk].
std::string to_toml(const VelkBrax& manifest) {
    std::string out;
    section(out, "", tree(manifest), Header::None);
    return out;
}

} // namespace velkbrax
