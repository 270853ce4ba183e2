/*
 * Builds the YAML codec's errors and turns them into text. Type, value and field errors start as
 * messages without a place; `locate` adds the path and mark of the node they arose at, while
 * parser errors bring their own marks. `to_string` then words each kind and adds a position where
 * one is known and useful.
 */
#include "ulvo/manifest/de/yaml_error.h"

#include <vector>

#include <fmt/format.h>

namespace ulvo::manifest {

namespace {

// Such a mark also stands for an unknown place, so no position is printed for it.
bool at_start(const YamlMark& m) {
    return m.line == 0 && m.column == 0;
}

std::string position(const YamlMark& m) {
    return fmt::format("line {} column {}", m.line + 1, m.column + 1);
}

} // namespace

std::string NodePath::to_string() const {
    if (parent == nullptr) {
        return ".";
    }
    std::vector<const NodePath*> steps;
    // Walks from the node up to the root, which has no step of its own, so the steps come out
    // reversed: b, 2, a for "a[2].b".
    for (const NodePath* p = this; p->parent != nullptr; p = p->parent) {
        steps.push_back(p);
    }
    std::string out;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        const NodePath& p = **it;
        if (p.index != kKey) {
            fmt::format_to(std::back_inserter(out), "[{}]", p.index);
        } else {
            // The dot goes only between steps and before a key, giving "[0].a" and "a[2]".
            if (!out.empty()) {
                out += '.';
            }
            out += p.key;
        }
    }
    return out;
}

YamlReadError YamlReadError::invalid_type(std::string_view found, std::string_view expected) {
    return message(fmt::format("invalid type: {}, expected {}", found, expected));
}

YamlReadError YamlReadError::invalid_value(std::string_view found, std::string_view expected) {
    return message(fmt::format("invalid value: {}, expected {}", found, expected));
}

YamlReadError YamlReadError::missing_field(std::string_view key) {
    return message(fmt::format("missing field `{}`", key));
}

YamlReadError YamlReadError::duplicate_field(std::string_view key) {
    return message(fmt::format("duplicate field `{}`", key));
}

YamlReadError YamlReadError::parse(std::string problem, YamlMark mark, std::string context,
                                   YamlMark context_mark) {
    YamlReadError e = at(Kind::Parse, mark);
    e.text = std::move(problem);
    e.context = std::move(context);
    e.context_mark = context_mark;
    return e;
}

void YamlReadError::locate(const NodePath& at_path, YamlMark at_mark) {
    // Enclosing nodes call this again as the error travels outwards. The first call wins, which
    // keeps the innermost place.
    if (kind != Kind::Message || located) {
        return;
    }
    located = true;
    // Rendered at once, because the path's steps live on the stack of the readers now returning.
    path = at_path.to_string();
    mark = at_mark;
}

std::string YamlReadError::to_string() const {
    std::string out;
    switch (kind) {
    case Kind::Message:
        if (path && *path != ".") {
            out = *path + ": ";
        }
        out += text;
        break;
    case Kind::Parse: {
        out = text;
        const YamlMark m = mark.value_or(YamlMark{});
        if (!at_start(m)) {
            // Without a line and column, a byte offset is still shown if there is one.
            out += " at " + position(m);
        } else if (m.index != 0) {
            out += fmt::format(" at position {}", m.index);
        }
        if (!context.empty()) {
            out += ", " + context;
            // The context's position is left out when it would repeat the problem's.
            if (!at_start(context_mark) &&
                (context_mark.line != m.line || context_mark.column != m.column)) {
                out += " at " + position(context_mark);
            }
        }
        return out;
    }
    case Kind::UnknownAnchor:
        out = "unknown anchor";
        break;
    case Kind::RecursionLimit:
        out = "recursion limit exceeded";
        break;
    case Kind::RepetitionLimit:
        return "repetition limit exceeded";
    case Kind::MoreThanOneDocument:
        return "deserializing from YAML containing more than one document is not supported";
    case Kind::EndOfInput:
        return "EOF while parsing a value";
    case Kind::Io:
        return text;
    }
    // Reached only by the kinds that break out of the switch; the others return without a
    // position.
    if (mark && !at_start(*mark)) {
        out += " at " + position(*mark);
    }
    return out;
}

} // namespace ulvo::manifest
