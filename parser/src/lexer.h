#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "parser/ast/lexical_error.h"
#include "parser/location/location.h"
#include "parser/machine/parse_error.h"
#include "parser/src/token.h"

namespace velk::parser {

using ast::LexicalError;
using ast::Location;

// A token with its span: start, token, end; the item the parse machines take as it is.
using Spanned = SpannedToken<Token, Location>;

// One item of the lexer's stream: a token or an error.
using LexItem = tl::expected<Spanned, LexicalError>;

// The indentation-sensitive lexer over one source text. It yields token items (with Indent,
// Dedent and NewLine for the layout) and error items; the stream ends when the input is used
// up and every indentation level is closed.
class Lexer {
public:
    // Normalises line ends to line feeds and makes a non-empty text end in one line feed.
    explicit Lexer(std::string_view text);

    // The next item, or nothing at the end of the stream.
    std::optional<LexItem> next();

    // All remaining token items, with every error item left out.
    std::vector<Spanned> next_token() &&;

    // Removes every line feed at the end of the buffer.
    void strip_newline();

    // Lexes on to the first line before which the text may be cut into pieces lexed and parsed
    // apart: a line that begins a `function` or `endpoint` definition at no indentation right
    // after a line of code, so that the layout items before it end where it starts. Its row,
    // or nothing where the text ends first or fails to lex.
    std::optional<std::uint32_t> next_cut();

    // True once the text is used up at the start of a line with nothing open (no bracket,
    // string, indentation level or held item): the lexer of a longer text that went on from
    // there would be in the state a new lexer starts in.
    bool ended_between_lines() const {
        return at_end() && at_line_start_ && queue_.empty() && indent_stack_.empty() &&
               paren_depth_ == 0 && brace_depth_ == 0 && bracket_depth_ == 0 && !raw_mode_ &&
               !in_string_ && !keep_newlines_;
    }

private:
    enum class ReadStatus : std::uint8_t { Ok, Eof, InvalidEscape };
    struct Read {
        char32_t c;
        ReadStatus status;
    };
    enum class Direction : std::uint8_t { Unchanged, Indent, Dedent, Invalid };

    Location here() const { return Location(row_, column_); }
    bool at_end() const { return pos_ >= chars_.size(); }
    char32_t peek(std::size_t ahead = 0) const {
        return pos_ + ahead < chars_.size() ? chars_[pos_ + ahead] : 0;
    }
    // Reads a character known to be plain (no backslash, no line feed).
    void advance() {
        ++pos_;
        ++column_;
    }
    bool follow(char32_t c);
    std::optional<LexItem> token_item(Location start, Token&& token) const;

    Read read_char();
    void eat_whitespaces();
    void skip_newlines();
    std::u32string_view read_indent();
    Direction indent_direction(std::u32string_view blanks, std::uint32_t& levels);
    // The token of the other characters: those of layout, operators and brackets.
    TokenKind dispatch(char32_t c);
    // The item of the token starting at `start`, whose first character has been read: `read`
    // fills in an empty token and returns nothing, or the error that is the item instead.
    template <class Fill> std::optional<LexItem> read_item(Location start, Fill&& read);
    // The rest of an identifier or keyword, or of a number starting with `first`.
    void read_identifier(Token& into);
    std::optional<LexicalError> read_number(char32_t first, Token& into);
    tl::expected<std::u32string, LexicalError> read_string();
    void read_string_token(Token& into);
    void skip_eol();
    LexItem lex_fstring();

    // Leaves the characters unset on resize: normalise writes each one before it is read.
    template <class T> struct Unfilled : std::allocator<T> {
        template <class U> struct rebind { using other = Unfilled<U>; };
        Unfilled() = default;
        template <class U> Unfilled(const Unfilled<U>&) noexcept {}
        template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
        template <class U, class... A> void construct(U* p, A&&... a) {
            ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
        }
    };
    using Chars = std::vector<char32_t, Unfilled<char32_t>>;
    static Chars normalise(std::string_view text);
    std::u32string_view chars(std::size_t from, std::size_t count) const {
        return std::u32string_view(chars_.data(), chars_.size()).substr(from, count);
    }

    Chars chars_;
    std::vector<std::uint32_t> indent_stack_;
    // Items made ahead of time (further Dedents, f-string runs), handed out from queue_head_.
    std::vector<Spanned> queue_;
    std::size_t queue_head_ = 0;
    std::uint32_t row_ = 0;
    std::uint32_t column_ = 0;
    std::size_t pos_ = 0;
    std::uint32_t paren_depth_ = 0;
    std::uint32_t brace_depth_ = 0;
    std::uint32_t bracket_depth_ = 0;
    bool at_line_start_ = true;
    // Whether the current line was reached with no blank or comment line passed over.
    bool clean_line_ = false;
    bool raw_mode_ = false;
    bool in_string_ = false;
    bool keep_newlines_ = false;
};

} // namespace velk::parser
