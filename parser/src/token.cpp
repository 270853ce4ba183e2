/*
 * Converts between token kinds and text in both directions. Going out, `to_string` hands an empty
 * string to `append_token`, which takes the variant name from a table indexed by the enum value
 * and adds the quoted text for kinds that carry one. Coming in, `lookup_keyword` picks a group of
 * candidates by length and compares them one by one. Nothing here keeps state between calls. A new
 * keyword needs an enum entry, a name at the same position in the table, and a compare under the
 * label of its length.
 */
#include "parser/src/token.h"

#include <cstring>

#include "support/unicode.h"

namespace velk::parser {

namespace {

// Entry n must name the variant whose value is n; `Illegal` is 9, so its name sits at index 9. The
// compiler rejects too many entries but not too few: leaving one out moves the later names down by
// one and leaves the last slot an empty view.
constexpr std::array<std::string_view, token_kind_count> token_names{{
    "Indent",
    "Dedent",
    "NewLine",
    "Comment",
    "Dot",
    "AssignTo",
    "AssignFrom",
    "FunctionReturn",
    "Scope",
    "Illegal",
    "Eof",
    "Identifier",
    "Int",
    "String",
    "Fstring",
    "Plus",
    "Minus",
    "Bang",
    "Asterisk",
    "Slash",
    "Tilde",
    "Pipe",
    "Amp",
    "Caret",
    "Assign",
    "PlusAssign",
    "MinusAssign",
    "AsteriskAssign",
    "SlashAssign",
    "Percent",
    "PercentAssign",
    "Incr",
    "Decr",
    "Questionmark",
    "Lt",
    "LtE",
    "GtE",
    "Gt",
    "Eq",
    "Neq",
    "Comma",
    "Colon",
    "Semicolon",
    "Lparen",
    "Rparen",
    "Lbrace",
    "Rbrace",
    "Lbrack",
    "Rbrack",
    "True",
    "False",
    "And",
    "Or",
    "Map",
    "Velk",
    "Class",
    "Function",
    "Endpoint",
    "Field",
    "Method",
    "SelfObj",
    "Mutate",
    "Observe",
    "Disperse",
    "Gather",
    "Generate",
    "Payer",
    "If",
    "Else",
    "Switch",
    "Case",
    "Default",
    "Memory",
    "Storage",
    "Throw",
    "Revert",
    "Try",
    "Catch",
    "Finally",
    "Emit",
    "For",
    "In",
    "Break",
    "Continue",
    "Pass",
    "Return",
    "Yield",
    "State",
    "Make",
    "Build",
    "Dezornize",
    "Const",
    "FStringStart",
    "FStringEnd",
    "Chunk",
    "Imports",
    "Package",
    "Append",
    "Sweep",
    "Event",
    "Topic",
    "Interface",
    "Asset",
    "Dynamic",
    "Static",
    "Pure",
    "Logic",
    "Persistent",
    "Actor",
    "Ephemeral",
    "Readonly",
    "Invoke",
    "Deploy",
    "Interact",
    "Enlist",
    "Local",
    "Pub",
    "StateLogic",
    "Sender",
    "StateActor",
    "Invocation",
    "Environment",
    "Builtins",
}};

} // namespace

std::string_view token_name(TokenKind kind) {
    // The index is not range checked, so `kind` must be a declared variant. The view points at a
    // string literal and stays valid for the whole run.
    return token_names[static_cast<std::size_t>(kind)];
}

// Adds to the end of `out` and leaves what is already there, so several tokens can be collected in
// one buffer. An identifier `x` appends `Identifier("x")`.
void append_token(std::string& out, const Token& token) {
    out += token_name(token.kind);
    if (token_has_text(token.kind)) {
        out += '(';
        // Only the parentheses are written here; the double quotes and the escapes come from this
        // call.
        support::append_debug_str(out, token.text);
        out += ')';
    }
}

std::string to_string(const Token& token) {
    std::string out;
    append_token(out, token);
    return out;
}

namespace {

// The caller has matched the length already; testing the first character before the rest
// rejects most candidates with one compare.
template <std::size_t N> bool is(std::string_view text, const char (&keyword)[N]) {
    // `N` counts the literal's closing NUL, hence `N - 1`: for "if" it is 3 and two bytes are
    // compared. The number of bytes read comes from the keyword, not from `text`, so a keyword
    // placed under a label that is too large for it would match a mere prefix, and one under a
    // label that is too small would read past the end of `text`.
    return text[0] == keyword[0] && std::memcmp(text.data(), keyword, N - 1) == 0;
}

} // namespace

// The match is exact and case sensitive. For `selfx` the size 5 selects the five-letter group, no
// compare succeeds, and the `break` leads to the one error return at the end; `self` is never
// tried, because it belongs to size 4.
tl::expected<TokenKind, std::string_view> lookup_keyword(std::string_view text) {
    // Dispatch on the length first: most identifiers are rejected by one or two compares.
    switch (text.size()) {
    // The smallest length with a keyword. Empty text goes to `default`, which keeps `is` from
    // reading `text[0]` when there is no character.
    case 2:
        if (is(text, "if")) {
            return TokenKind::If;
        }
        if (is(text, "in")) {
            return TokenKind::In;
        }
        break;
    case 3:
        // Only the capitalised spelling is a keyword; `map` falls through these compares to the
        // error.
        if (is(text, "Map")) {
            return TokenKind::Map;
        }
        if (is(text, "try")) {
            return TokenKind::Try;
        }
        if (is(text, "for")) {
            return TokenKind::For;
        }
        if (is(text, "pub")) {
            return TokenKind::Pub;
        }
        break;
    case 4:
        if (is(text, "true")) {
            return TokenKind::True;
        }
        if (is(text, "velk")) {
            return TokenKind::Velk;
        }
        // The kind is called `SelfObj`, so the table prints that name for the source word `self`.
        if (is(text, "self")) {
            return TokenKind::SelfObj;
        }
        if (is(text, "else")) {
            return TokenKind::Else;
        }
        if (is(text, "case")) {
            return TokenKind::Case;
        }
        if (is(text, "emit")) {
            return TokenKind::Emit;
        }
        if (is(text, "pass")) {
            return TokenKind::Pass;
        }
        if (is(text, "make")) {
            return TokenKind::Make;
        }
        if (is(text, "pure")) {
            return TokenKind::Pure;
        }
        break;
    // The largest group. Candidates that share a first letter, such as `class`, `catch` and
    // `const`, each cost a `memcmp` when the text starts with that letter, while the others are
    // dropped after one character.
    case 5:
        if (is(text, "false")) {
            return TokenKind::False;
        }
        if (is(text, "class")) {
            return TokenKind::Class;
        }
        if (is(text, "field")) {
            return TokenKind::Field;
        }
        if (is(text, "payer")) {
            return TokenKind::Payer;
        }
        if (is(text, "throw")) {
            return TokenKind::Throw;
        }
        if (is(text, "catch")) {
            return TokenKind::Catch;
        }
        if (is(text, "break")) {
            return TokenKind::Break;
        }
        if (is(text, "yield")) {
            return TokenKind::Yield;
        }
        if (is(text, "state")) {
            return TokenKind::State;
        }
        if (is(text, "build")) {
            return TokenKind::Build;
        }
        if (is(text, "const")) {
            return TokenKind::Const;
        }
        if (is(text, "sweep")) {
            return TokenKind::Sweep;
        }
        if (is(text, "event")) {
            return TokenKind::Event;
        }
        if (is(text, "topic")) {
            return TokenKind::Topic;
        }
        if (is(text, "asset")) {
            return TokenKind::Asset;
        }
        if (is(text, "logic")) {
            return TokenKind::Logic;
        }
        if (is(text, "actor")) {
            return TokenKind::Actor;
        }
        if (is(text, "local")) {
            return TokenKind::Local;
        }
        // Its place relative to `logic` above does not matter, since the first characters already
        // differ; the same holds for `Actor` and `actor`. Each spelling must keep its own kind.
        if (is(text, "Logic")) {
            return TokenKind::StateLogic;
        }
        if (is(text, "Actor")) {
            return TokenKind::StateActor;
        }
        break;
    case 6:
        if (is(text, "method")) {
            return TokenKind::Method;
        }
        if (is(text, "mutate")) {
            return TokenKind::Mutate;
        }
        if (is(text, "gather")) {
            return TokenKind::Gather;
        }
        if (is(text, "switch")) {
            return TokenKind::Switch;
        }
        if (is(text, "memory")) {
            return TokenKind::Memory;
        }
        if (is(text, "revert")) {
            return TokenKind::Revert;
        }
        if (is(text, "return")) {
            return TokenKind::Return;
        }
        if (is(text, "append")) {
            return TokenKind::Append;
        }
        if (is(text, "static")) {
            return TokenKind::Static;
        }
        if (is(text, "invoke")) {
            return TokenKind::Invoke;
        }
        if (is(text, "deploy")) {
            return TokenKind::Deploy;
        }
        if (is(text, "enlist")) {
            return TokenKind::Enlist;
        }
        // `Sender` has no lowercase partner, so `sender` ends in the error.
        if (is(text, "Sender")) {
            return TokenKind::Sender;
        }
        break;
    case 7:
        if (is(text, "observe")) {
            return TokenKind::Observe;
        }
        if (is(text, "default")) {
            return TokenKind::Default;
        }
        if (is(text, "storage")) {
            return TokenKind::Storage;
        }
        if (is(text, "finally")) {
            return TokenKind::Finally;
        }
        if (is(text, "imports")) {
            return TokenKind::Imports;
        }
        if (is(text, "package")) {
            return TokenKind::Package;
        }
        if (is(text, "dynamic")) {
            return TokenKind::Dynamic;
        }
        break;
    case 8:
        if (is(text, "function")) {
            return TokenKind::Function;
        }
        if (is(text, "endpoint")) {
            return TokenKind::Endpoint;
        }
        if (is(text, "disperse")) {
            return TokenKind::Disperse;
        }
        if (is(text, "generate")) {
            return TokenKind::Generate;
        }
        if (is(text, "continue")) {
            return TokenKind::Continue;
        }
        if (is(text, "readonly")) {
            return TokenKind::Readonly;
        }
        if (is(text, "interact")) {
            return TokenKind::Interact;
        }
        // The one capitalised word of this length. Order within a group affects only speed,
        // because at most one keyword can equal a given text.
        if (is(text, "Builtins")) {
            return TokenKind::Builtins;
        }
        break;
    case 9:
        if (is(text, "dezornize")) {
            return TokenKind::Dezornize;
        }
        if (is(text, "interface")) {
            return TokenKind::Interface;
        }
        if (is(text, "ephemeral")) {
            return TokenKind::Ephemeral;
        }
        break;
    // Both words here have ten letters; `Invocation` is matched with its capital only.
    case 10:
        if (is(text, "persistent")) {
            return TokenKind::Persistent;
        }
        if (is(text, "Invocation")) {
            return TokenKind::Invocation;
        }
        break;
    case 11:
        if (is(text, "Environment")) {
            return TokenKind::Environment;
        }
        break;
    // Reached by lengths 0 and 1 and by anything longer than 11, so long identifiers are refused
    // without looking at a character.
    default:
        break;
    }
    // Every miss ends here, whatever its length. The error is a view of a literal, so a miss
    // allocates nothing and the caller may keep the view after `text` is gone. Kinds without a
    // compare above, such as `And`, `Or` or `FStringStart`, are never produced by this function.
    return tl::unexpected(std::string_view("Not a keyword"));
}

} // namespace velk::parser
