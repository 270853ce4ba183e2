#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

namespace velk::cmd {

// What the interpreter answers for a line it cannot parse.
inline constexpr char kIncorrect[] = "The syntax of the command is incorrect.";

struct Redirection {
    enum class Kind { Read, Write, Append, Duplicate };
    int handle = 1;
    Kind kind = Kind::Write;
    std::string target; // a file name, without its quotes
    int source = -1;    // the handle copied by Duplicate
};

struct Node;
using NodePtr = std::unique_ptr<Node>;

/// One command: its text after escapes are taken (quotes kept), with its redirections cut out.
struct Simple {
    std::string text;
    std::vector<Redirection> redirections;
};

struct Group {
    NodePtr body; // null for "()"
    std::vector<Redirection> redirections;
};

/// `rem`: the rest of the line is a remark, operators included.
struct Remark {};

struct If {
    enum class Test { Errorlevel, Exist, Equal };
    Test test = Test::Equal;
    bool negate = false;
    bool ignore_case = false;
    std::string left;  // the path of Exist; the left word of Equal (quotes kept)
    std::string right; // the right word of Equal
    long level = 0;    // the bound of Errorlevel
    NodePtr then;
    NodePtr otherwise; // null without `else`
};

/// Commands joined by `&`, `&&` and `||`, in their order. `&` binds loosest and `&&` and `||`
/// bind alike from the left, but each joint looks only at the status of the last command
/// run, so one flat list runs as the tree would.
struct List {
    enum class Joint { Then, And, Or }; // & && ||
    struct Step {
        Joint joint; // Then for the first step
        NodePtr node;
    };
    std::vector<Step> steps;
};

/// Commands joined by `|`.
struct Pipeline {
    std::vector<NodePtr> stages;
};

struct Node {
    std::variant<Simple, Group, Remark, If, List, Pipeline> v;
};

struct SyntaxError {
    std::string message; // the interpreter's line, without its line end
};

/// Parses one command line, already expanded. An empty line gives a null tree.
tl::expected<NodePtr, SyntaxError> parse(std::string_view line);

/// A compact text of a tree, for tests and diagnostics.
std::string describe(const Node* node);

inline bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

/// The interpreter's word separators.
inline bool is_delimiter(char c) {
    return c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=' || c == '\v' || c == '\f';
}

} // namespace velk::cmd
