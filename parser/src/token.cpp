#include "parser/src/token.h"

#include "support/unicode.h"

namespace velk::parser {

namespace {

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
    return token_names[static_cast<std::size_t>(kind)];
}

void append_token(std::string& out, const Token& token) {
    out += token_name(token.kind);
    if (token_has_text(token.kind)) {
        out += '(';
        support::append_debug_str(out, token.text);
        out += ')';
    }
}

std::string to_string(const Token& token) {
    std::string out;
    append_token(out, token);
    return out;
}

tl::expected<TokenKind, std::string_view> lookup_keyword(std::string_view text) {
    // Dispatch on the length first: most identifiers are rejected by one or two compares.
    switch (text.size()) {
    case 2:
        if (text == "if") {
            return TokenKind::If;
        }
        if (text == "in") {
            return TokenKind::In;
        }
        break;
    case 3:
        if (text == "Map") {
            return TokenKind::Map;
        }
        if (text == "try") {
            return TokenKind::Try;
        }
        if (text == "for") {
            return TokenKind::For;
        }
        if (text == "pub") {
            return TokenKind::Pub;
        }
        break;
    case 4:
        if (text == "true") {
            return TokenKind::True;
        }
        if (text == "velk") {
            return TokenKind::Velk;
        }
        if (text == "self") {
            return TokenKind::SelfObj;
        }
        if (text == "else") {
            return TokenKind::Else;
        }
        if (text == "case") {
            return TokenKind::Case;
        }
        if (text == "emit") {
            return TokenKind::Emit;
        }
        if (text == "pass") {
            return TokenKind::Pass;
        }
        if (text == "make") {
            return TokenKind::Make;
        }
        if (text == "pure") {
            return TokenKind::Pure;
        }
        break;
    case 5:
        if (text == "false") {
            return TokenKind::False;
        }
        if (text == "class") {
            return TokenKind::Class;
        }
        if (text == "field") {
            return TokenKind::Field;
        }
        if (text == "payer") {
            return TokenKind::Payer;
        }
        if (text == "throw") {
            return TokenKind::Throw;
        }
        if (text == "catch") {
            return TokenKind::Catch;
        }
        if (text == "break") {
            return TokenKind::Break;
        }
        if (text == "yield") {
            return TokenKind::Yield;
        }
        if (text == "state") {
            return TokenKind::State;
        }
        if (text == "build") {
            return TokenKind::Build;
        }
        if (text == "const") {
            return TokenKind::Const;
        }
        if (text == "sweep") {
            return TokenKind::Sweep;
        }
        if (text == "event") {
            return TokenKind::Event;
        }
        if (text == "topic") {
            return TokenKind::Topic;
        }
        if (text == "asset") {
            return TokenKind::Asset;
        }
        if (text == "logic") {
            return TokenKind::Logic;
        }
        if (text == "actor") {
            return TokenKind::Actor;
        }
        if (text == "local") {
            return TokenKind::Local;
        }
        if (text == "Logic") {
            return TokenKind::StateLogic;
        }
        if (text == "Actor") {
            return TokenKind::StateActor;
        }
        break;
    case 6:
        if (text == "method") {
            return TokenKind::Method;
        }
        if (text == "mutate") {
            return TokenKind::Mutate;
        }
        if (text == "gather") {
            return TokenKind::Gather;
        }
        if (text == "switch") {
            return TokenKind::Switch;
        }
        if (text == "memory") {
            return TokenKind::Memory;
        }
        if (text == "revert") {
            return TokenKind::Revert;
        }
        if (text == "return") {
            return TokenKind::Return;
        }
        if (text == "append") {
            return TokenKind::Append;
        }
        if (text == "static") {
            return TokenKind::Static;
        }
        if (text == "invoke") {
            return TokenKind::Invoke;
        }
        if (text == "deploy") {
            return TokenKind::Deploy;
        }
        if (text == "enlist") {
            return TokenKind::Enlist;
        }
        if (text == "Sender") {
            return TokenKind::Sender;
        }
        break;
    case 7:
        if (text == "observe") {
            return TokenKind::Observe;
        }
        if (text == "default") {
            return TokenKind::Default;
        }
        if (text == "storage") {
            return TokenKind::Storage;
        }
        if (text == "finally") {
            return TokenKind::Finally;
        }
        if (text == "imports") {
            return TokenKind::Imports;
        }
        if (text == "package") {
            return TokenKind::Package;
        }
        if (text == "dynamic") {
            return TokenKind::Dynamic;
        }
        break;
    case 8:
        if (text == "function") {
            return TokenKind::Function;
        }
        if (text == "endpoint") {
            return TokenKind::Endpoint;
        }
        if (text == "disperse") {
            return TokenKind::Disperse;
        }
        if (text == "generate") {
            return TokenKind::Generate;
        }
        if (text == "continue") {
            return TokenKind::Continue;
        }
        if (text == "readonly") {
            return TokenKind::Readonly;
        }
        if (text == "interact") {
            return TokenKind::Interact;
        }
        if (text == "Builtins") {
            return TokenKind::Builtins;
        }
        break;
    case 9:
        if (text == "dezornize") {
            return TokenKind::Dezornize;
        }
        if (text == "interface") {
            return TokenKind::Interface;
        }
        if (text == "ephemeral") {
            return TokenKind::Ephemeral;
        }
        break;
    case 10:
        if (text == "persistent") {
            return TokenKind::Persistent;
        }
        if (text == "Invocation") {
            return TokenKind::Invocation;
        }
        break;
    case 11:
        if (text == "Environment") {
            return TokenKind::Environment;
        }
        break;
    default:
        break;
    }
    return tl::unexpected(std::string_view("Not a keyword"));
}

} // namespace velk::parser
