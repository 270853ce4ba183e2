/*
 * Splits the body of an f-string into literal text and expression source in one forward scan. The
 * scan is either outside or inside braces, and one buffer collects the text of the chunk in
 * progress; a brace that changes the mode moves the buffer into the list. So `a{b}c` gives Literal
 * a, Expr b and Literal c. An error ends the scan at once and drops the chunks found so far.
 */
#include "parser/src/fstring.h"

#include <fmt/format.h>

#include "support/unicode.h"

namespace velk::parser::fstring {

namespace {

// The chunks hold UTF-8, so only ASCII can be added as a single byte.
void append(std::string& buffer, char32_t c) {
    if (c < 0x80) {
        buffer += static_cast<char>(c);
    } else {
        support::append_utf8(buffer, c);
    }
}

} // namespace

tl::expected<std::vector<ChunkType>, ast::LexicalError> parse(std::u32string_view body) {
    using Kind = ChunkType::Kind;
    std::vector<ChunkType> chunks;
    std::string buffer;
    bool expr = false;
    // Counts the `{{` inside the current expression that no `}}` has matched yet.
    unsigned nesting = 0;
    const std::size_t n = body.size();
    std::size_t i = 0;
    while (i < n) {
        char32_t c = body[i];
        bool has_next = i + 1 < n;
        char32_t next = has_next ? body[i + 1] : 0;
        if (!expr) {
            // Doubled braces are tested before single ones: `{{{x}` is the literal `{` followed by
            // the expression x.
            if (c == '{' && has_next && next == '{') {
                buffer += '{';
                i += 2;
            } else if (c == '}' && has_next && next == '}') {
                buffer += '}';
                i += 2;
            } else if (c == '{') {
                if (!buffer.empty()) {
                    chunks.push_back({Kind::Literal, std::move(buffer)});
                    // A moved-from string has no guaranteed content, so it is emptied before
                    // reuse.
                    buffer.clear();
                }
                expr = true;
                i += 1;
            } else if (c == '}') {
                return tl::unexpected(ast::LexicalError::invalid_fstring(
                    fmt::format("unexpected }} in string as character {}, missing opening {{ of "
                                "expression or escape it with }}}}",
                                i)));
            } else {
                append(buffer, c);
                i += 1;
            }
            continue;
        }
        // Only an open `{{` lets `}}` count as a pair; otherwise the first `}` ends the
        // expression. `{f({{1}})}` gives the expression `f({1})`.
        if (c == '}' && has_next && next == '}' && nesting > 0) {
            buffer += '}';
            nesting -= 1;
            i += 2;
        } else if (c == '}') {
            if (!buffer.empty()) {
                chunks.push_back({Kind::Expr, std::move(buffer)});
                buffer.clear();
            } else if (!chunks.empty() && chunks.back().kind == Kind::Literal) {
                // Empty braces: the literal text carries on across them.
                buffer = std::move(chunks.back().text);
                // The chunk is reopened, so `a{}b` ends as the one literal ab and not as two
                // neighbours.
                chunks.pop_back();
            }
            expr = false;
            nesting = 0;
            i += 1;
        } else if (c == '{' && has_next && next == '{') {
            buffer += '{';
            nesting += 1;
            i += 2;
        } else if (c == '{') {
            if (!buffer.empty()) {
                return tl::unexpected(ast::LexicalError::invalid_fstring(fmt::format(
                    "unexpected {{ in string as character {}, escape it with {{{{", i)));
            }
            i += 1;
        } else {
            append(buffer, c);
            i += 1;
        }
    }
    if (!buffer.empty()) {
        // Text left over outside braces is the last literal; inside them its expression was never
        // closed.
        if (expr) {
            return tl::unexpected(ast::LexicalError::invalid_fstring("missing }"));
        }
        chunks.push_back({Kind::Literal, std::move(buffer)});
    }
    return chunks;
}

} // namespace velk::parser::fstring
