/*
 * Cuts a lab line into tokens in one left-to-right pass over its code points. Words go through a
 * binary search in a sorted keyword table and become either a bare keyword token or a String that
 * carries the text. Two places leave that path and take raw text as a Config token: most
 * parentheses, and whatever follows docencode. The Lexer constructor stores the finished list
 * before it logs it, so the log shows the tokens before next() starts moving them out.
 */
#include "velklab/parser/lexer.h"

#include <algorithm>
#include <array>
#include <utility>

#include <spdlog/logger.h>

#include "support/log/log.h"
#include "support/unicode.h"

namespace velklab {

namespace {

struct Keyword {
    std::string_view text;
    TokenKind kind;
};

// Sorted by text for the binary search; the comparison is exact and case-sensitive.
constexpr auto keywords = [] {
    // The size must equal the number of entries: a spare slot would hold an empty text after
    // "with" and fail the sort check below.
    std::array<Keyword, 46> k{{
        {"?", TokenKind::Questionmark},
        {"Log", TokenKind::Log},
        {"Participant", TokenKind::Participant},
        {"any", TokenKind::Any},
        {"as", TokenKind::PrepositionAs},
        {"basefuel", TokenKind::Basefuel},
        {"builtin", TokenKind::Builtin},
        {"callers", TokenKind::Callers},
        {"compile", TokenKind::Compile},
        {"create", TokenKind::Create},
        {"default", TokenKind::Default},
        {"deploy", TokenKind::Deploy},
        {"docdecode", TokenKind::Docdecode},
        {"docencode", TokenKind::Docencode},
        {"engines", TokenKind::Engines},
        {"enlist", TokenKind::Enlist},
        {"errdecode", TokenKind::Errdecode},
        {"events", TokenKind::Events},
        {"exit", TokenKind::Exit},
        {"fld", TokenKind::Fld},
        {"from", TokenKind::PrepositionFrom},
        {"fuel", TokenKind::PrepositionFuel},
        {"get", TokenKind::Get},
        {"grant", TokenKind::Grant},
        {"help", TokenKind::Help},
        {"hexbytes", TokenKind::HexBytes},
        {"idx", TokenKind::Idx},
        {"invoke", TokenKind::Invoke},
        {"key", TokenKind::Key},
        {"logics", TokenKind::Logics},
        {"manifest", TokenKind::Manifest},
        {"observe", TokenKind::Observe},
        {"of", TokenKind::PrepositionOf},
        {"on", TokenKind::PrepositionOn},
        {"origins", TokenKind::Origins},
        {"register", TokenKind::Register},
        {"sender", TokenKind::Sender},
        {"set", TokenKind::Set},
        {"storage_mutate", TokenKind::StorageMutate},
        {"storagekey", TokenKind::StorageKey},
        {"through", TokenKind::PrepositionThrough},
        {"to", TokenKind::PrepositionTo},
        {"users", TokenKind::Users},
        {"velk", TokenKind::Velk},
        {"wipe", TokenKind::Wipe},
        {"with", TokenKind::PrepositionWith},
    }};
    return k;
}();

// Checked at compile time, since a misplaced entry would make the binary search miss keywords. The
// order is by byte, so capitals come before lower case and "storage_mutate" before "storagekey"
// ('_' is below 'k').
static_assert(std::is_sorted(keywords.begin(), keywords.end(),
                             [](const Keyword& a, const Keyword& b) { return a.text < b.text; }));

Token classify(std::string_view word) {
    const auto* it =
        std::lower_bound(keywords.begin(), keywords.end(), word,
                         [](const Keyword& k, std::string_view w) { return k.text < w; });
    // The search gives the first entry not less than the word, so equality still has to be tested:
    // "gets" lands on "grant" and stays a String.
    if (it != keywords.end() && it->text == word) {
        return Token{it->kind, {}};
    }
    return Token{TokenKind::String, std::string(word)};
}

// The characters that end a word and stand as tokens of their own.
bool is_delimiter(char32_t c) {
    switch (c) {
    case '(':
    case ')':
    case '*':
    case ',':
    case '.':
    case '/':
    case '{':
    case '}':
        return true;
    default:
        return false;
    }
}

// Takes only what is_delimiter accepts, apart from "(", which tokenize handles earlier; any other
// character would come out as Rbrace.
Token punctuation(char32_t c) {
    switch (c) {
    case ')':
        return {TokenKind::Rparen, {}};
    case '*':
        return {TokenKind::Asterisk, {}};
    case ',':
        return {TokenKind::Comma, {}};
    case '.':
        return {TokenKind::Dot, {}};
    case '/':
        return {TokenKind::Slash, {}};
    case '{':
        return {TokenKind::Lbrace, {}};
    default:
        return {TokenKind::Rbrace, {}};
    }
}

// The rest of a docencode line without its plain spaces (other whitespace stays).
std::string without_spaces(std::string_view rest) {
    std::string out;
    out.reserve(rest.size());
    // Going byte by byte is enough, because a space byte never occurs inside a multi-byte UTF-8
    // sequence.
    for (char ch : rest) {
        if (ch != ' ') {
            out += ch;
        }
    }
    return out;
}

} // namespace

std::vector<Token> tokenize(std::string_view line) {
    using velk::support::decode_utf8;
    std::vector<Token> tokens;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = pos;
        const char32_t c = decode_utf8(line, pos);
        if (velk::support::is_white_space(c)) {
            continue;
        }
        if (c == '(') {
            // Read before Lparen is pushed, as back() must still be the token ahead of the
            // parenthesis. Whitespace leaves no token, so "callers (" counts as plain too.
            const bool plain = !tokens.empty() && (tokens.back().kind == TokenKind::Callers ||
                                                   tokens.back().kind == TokenKind::Origins);
            tokens.push_back({TokenKind::Lparen, {}});
            if (plain) {
                continue;
            }
            // Raw text up to the matching ")"; nested pairs are kept, quotes mean nothing.
            const std::size_t first = pos;
            std::size_t depth = 1;
            for (;;) {
                if (pos >= line.size()) {
                    return tokens; // unclosed: the captured text is dropped
                }
                // Remembers where this character starts, so that the capture ends just before the
                // closing ")".
                const std::size_t at = pos;
                const char32_t d = decode_utf8(line, pos);
                if (d == '(') {
                    // For "(a (b))" the depth goes 1, 2, 1, 0; only the last ")" closes the
                    // capture.
                    ++depth;
                } else if (d == ')' && --depth == 0) {
                    tokens.push_back(
                        {TokenKind::Config, std::string(line.substr(first, at - first))});
                    tokens.push_back({TokenKind::Rparen, {}});
                    break;
                }
            }
            continue;
        }
        if (is_delimiter(c)) {
            tokens.push_back(punctuation(c));
            continue;
        }
        // `end` reads one character ahead while `pos` stays behind the last one accepted, so the
        // delimiter that stops a word is decoded again by the outer loop. In "bank.transfer" the
        // word ends with pos at 4, on the dot.
        std::size_t end = pos;
        for (;;) {
            pos = end;
            if (end >= line.size()) {
                break;
            }
            const char32_t d = decode_utf8(line, end);
            if (velk::support::is_white_space(d) || is_delimiter(d)) {
                break;
            }
        }
        tokens.push_back(classify(line.substr(start, pos - start)));
        // The keyword takes the rest of the line wherever it stands, and a Config follows even
        // when nothing is left: substr at the line's end is valid and empty.
        if (tokens.back().kind == TokenKind::Docencode) {
            tokens.push_back({TokenKind::Config, without_spaces(line.substr(pos))});
            return tokens;
        }
    }
    return tokens;
}

Lexer::Lexer(std::string_view line) : tokens_(tokenize(line)) {
    const auto log = velk::log::logger("lab_parser::parser::lexer");
    // Spares building the list's text when debug output is off.
    if (log->should_log(spdlog::level::debug)) {
        log->debug("lexer tokens {}", to_string(tokens_));
    }
}

} // namespace velklab
