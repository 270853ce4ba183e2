/*
 * Turns source text into tokens with positions, one item per call. The text is first decoded into
 * an array of characters with uniform line ends, and a cursor with row and column then walks it. A
 * call hands out queued tokens first, then handles indentation at a line start, and only then
 * reads a token. Open brackets and the string flags decide whether a line feed counts as a token,
 * as text or as nothing. An f-string is split into chunks, and a nested lexer reads its
 * expressions; their tokens wait in the queue behind the starting token.
 */
#include "parser/src/lexer.h"

#include <array>
#include <cstdint>

#include "parser/src/fstring.h"
#include "parser/src/readers.h"
#include "support/unicode.h"
#include "support/words.h"

namespace velk::parser {

namespace {

bool is_blank(char32_t c) {
    return c == ' ' || c == '\t';
}
bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
// Filled at compile time, so that the identifier scan costs one lookup per character.
constexpr std::array<bool, 128> ident_chars = [] {
    std::array<bool, 128> table{};
    for (char32_t c = 0; c < 128; ++c) {
        table[c] =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    return table;
}();
bool is_ident_char(char32_t c) {
    // The size test comes first: a character beyond ASCII would index past the table.
    return c < ident_chars.size() && ident_chars[c];
}
// The x is included because the scan of a hexadecimal number starts on the x after the leading 0.
bool is_hex_or_x(char32_t c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X';
}

// The characters that may follow a number.
bool ends_number(char32_t c) {
    // Letters and the dot are not listed, so `12ab` is an error and not the number 12 followed by
    // an identifier.
    switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '+':
    case '-':
    case '*':
    case '/':
    case '^':
    case '<':
    case '>':
    case '=':
    case ',':
    case ':':
    case ';':
        return true;
    default:
        return false;
    }
}

} // namespace

// Decodes the text and normalises its line ends in one pass: CR LF and lone CR become LF, and a
// non-empty text ends in exactly one added or kept LF.
Lexer::Chars Lexer::normalise(std::string_view text) {
    const std::size_t n = text.size();
    if (n == 0) {
        // Empty text stays empty and gets no line feed, so it yields no NewLine token either.
        return {};
    }
    // Never more characters than bytes, plus the final line feed.
    Chars out(n + 1);
    char32_t* w = out.data();
    for (std::size_t i = 0; i < n;) {
        // Eight bytes at a time while they are ASCII without a CR.
        while (i + 8 <= n) {
            const std::uint64_t word = support::words::load(text.data() + i);
            // A byte above ASCII or a CR anywhere in the eight sends the block to the slow path
            // below, which handles one character and then lets this loop try again.
            if (support::words::any_high(word) | support::words::any_equal(word, '\r')) {
                break;
            }
            for (std::size_t k = 0; k < 8; ++k) {
                w[k] = static_cast<unsigned char>(text[i + k]);
            }
            w += 8;
            i += 8;
        }
        // The fast loop may have used up the text exactly, and text[i] would then lie past its
        // end.
        if (i == n) {
            break;
        }
        const auto b = static_cast<unsigned char>(text[i]);
        // There is no step of i on this path: the loop relies on decode_utf8 to move it past the
        // whole sequence.
        if (b >= 0x80) {
            *w++ = support::decode_utf8(text, i);
            continue;
        }
        ++i;
        if (b == '\r') {
            // A line feed is one byte and never part of another character's encoding.
            if (i < n && text[i] == '\n') {
                // Nothing is written for this CR; the LF itself is written on the next round. CR
                // LF therefore gives one line feed, while CR CR gives two.
                continue;
            }
            *w++ = U'\n';
            continue;
        }
        *w++ = b;
    }
    // A final CR or LF has become the one final LF; any other last character gets one.
    if (w[-1] != U'\n') {
        *w++ = U'\n';
    }
    // The array was sized for the worst case, so the unused tail is cut off here.
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

Lexer::Lexer(std::string_view text) : chars_(normalise(text)) {}

// Removes all line feeds at the end, including the one normalise added. A text of nothing but line
// feeds becomes empty.
void Lexer::strip_newline() {
    while (!chars_.empty() && chars_.back() == '\n') {
        chars_.pop_back();
    }
}

// Takes the next character only if it is c, and otherwise leaves the cursor alone. It compares the
// character as written, without decoding escapes, and answers false at the end of the text.
// dispatch uses it to tell `<` from `<=`.
bool Lexer::follow(char32_t c) {
    if (!at_end() && chars_[pos_] == c) {
        advance();
        return true;
    }
    return false;
}

// Reads one logical character and keeps row and column in step. Outside raw mode a backslash and
// its successor count as one character. A line feed is returned when no bracket or string is open,
// or when keep_newlines_ is set; otherwise it is passed over and the loop reads on into the next
// line.
Lexer::Read Lexer::read_char() {
    for (;;) {
        if (at_end()) {
            return {0, ReadStatus::Eof};
        }
        char32_t c = chars_[pos_];
        if (c != '\n') {
            ++column_;
            ++pos_;
            // Raw mode hands the backslash back as it stands, so comment text can't fail as a bad
            // escape.
            if (c != '\\' || raw_mode_) {
                return {c, ReadStatus::Ok};
            }
            if (at_end()) {
                return {0, ReadStatus::InvalidEscape};
            }
            char32_t n = chars_[pos_++];
            // A backslash before a line break is an invalid escape, but the break has been
            // consumed, so the position has to move to the next row all the same.
            if (n == '\n') {
                ++row_;
                column_ = 0;
            } else {
                ++column_;
            }
            switch (n) {
            case '"':
                return {'"', ReadStatus::Ok};
            case '\\':
                return {'\\', ReadStatus::Ok};
            case 'n':
                return {'\n', ReadStatus::Ok};
            case 'r':
                return {'\r', ReadStatus::Ok};
            case 't':
                return {'\t', ReadStatus::Ok};
            default:
                return {0, ReadStatus::InvalidEscape};
            }
        }
        ++row_;
        column_ = 0;
        ++pos_;
        // Only here does a line feed end a line: an open bracket of any of the three kinds joins
        // the lines.
        if (!in_string_ && paren_depth_ == 0 && brace_depth_ == 0 && bracket_depth_ == 0) {
            return {'\n', ReadStatus::Ok};
        }
        // Joined line: inside brackets the next line's leading blanks go too.
        if (!in_string_) {
            eat_whitespaces();
        }
        // Set while an f-string body is read, which keeps its line breaks. A plain string loses
        // them: a and b on two lines read as ab.
        if (keep_newlines_) {
            return {'\n', ReadStatus::Ok};
        }
    }
}

// Stops at a line feed, so the row can't change and the column can be moved in one step.
void Lexer::eat_whitespaces() {
    const std::size_t from = pos_;
    const std::size_t n = chars_.size();
    std::size_t at = from;
    while (at < n && is_blank(chars_[at])) {
        ++at;
    }
    pos_ = at;
    column_ += static_cast<std::uint32_t>(at - from);
}

// Relies on no bracket being open. There read_char takes just the line feed; inside brackets it
// would go on and consume the next line's first character too.
void Lexer::skip_newlines() {
    while (!at_end() && chars_[pos_] == '\n') {
        read_char();
    }
}

std::u32string_view Lexer::read_indent() {
    std::size_t start = pos_;
    eat_whitespaces();
    return chars(start, pos_ - start);
}

// Compares the line's width with the open levels, whose widths grow strictly from bottom to top;
// width 0 is not stored. levels is set only when the line is narrower than the top, and counts the
// levels closed. With 2 and 4 open, width 2 closes one level, width 0 closes two, and width 3 is
// Invalid because it matches neither.
Lexer::Direction Lexer::indent_direction(std::u32string_view blanks, std::uint32_t& levels) {
    std::uint32_t width = indent_len(blanks);
    if (indent_stack_.empty()) {
        if (blanks.empty()) {
            return Direction::Unchanged;
        }
        indent_stack_.push_back(width);
        return Direction::Indent;
    }
    std::uint32_t top = indent_stack_.back();
    if (width > top) {
        // One level is opened however much wider the line is.
        indent_stack_.push_back(width);
        return Direction::Indent;
    }
    if (width == top) {
        return Direction::Unchanged;
    }
    indent_stack_.pop_back();
    levels = 1;
    while (!indent_stack_.empty()) {
        if (indent_stack_.back() == width) {
            return Direction::Dedent;
        }
        indent_stack_.pop_back();
        ++levels;
    }
    // No stored level matched, and the stack is now empty. That is right for width 0, the
    // outermost level, and for no other width.
    return width == 0 ? Direction::Dedent : Direction::Invalid;
}

// Yields the next token or error, or nullopt at the end. The order of the steps matters: the queue
// must be drained before any input is read, or the parts of an f-string would mix with what
// follows it. The loop goes round again only for items that are dropped, which are comments.
std::optional<LexItem> Lexer::next() {
    for (;;) {
        // A drained queue is cleared at once: a queue with entries has some left.
        if (!queue_.empty()) {
            Spanned item = std::move(queue_[queue_head_++]);
            if (queue_head_ == queue_.size()) {
                // Drained: the storage is kept for the next run.
                queue_.clear();
                queue_head_ = 0;
            }
            if (item.token.kind == TokenKind::Comment) {
                continue;
            }
            return std::optional<LexItem>(std::in_place, tl::in_place, std::move(item));
        }
        if (at_end()) {
            if (indent_stack_.empty()) {
                return std::nullopt;
            }
            // One open level is closed per call, so the remaining Dedent tokens come out one by
            // one before the final nullopt.
            indent_stack_.pop_back();
            return Spanned{here(), Token(TokenKind::Dedent), here()};
        }
        if (at_line_start_) {
            // Taken before blank and comment lines are skipped, so an Indent or Dedent starts
            // there and not on the line of code that caused it.
            Location line_start = here();
            const std::size_t line_pos = pos_;
            // Passes over blank and comment-only lines before the width is measured; their
            // indentation must not open or close a level.
            for (;;) {
                // Looks ahead with i while pos_ stays put: if the line holds code, its blanks are
                // still needed by read_indent.
                std::size_t i = pos_;
                while (i < chars_.size() && is_blank(chars_[i])) {
                    ++i;
                }
                if (i >= chars_.size() || chars_[i] == '\n') {
                    // Blank line.
                    while (pos_ < i) {
                        advance();
                    }
                    if (!at_end()) {
                        read_char();
                    }
                    skip_newlines();
                } else if (chars_[i] == '/' && i + 1 < chars_.size() && chars_[i + 1] == '/') {
                    // Comment-only line: the blanks before it are passed over unread.
                    pos_ = i;
                    // Without raw mode a backslash in the comment would be decoded, and an invalid
                    // escape would end the loop in the middle of the comment.
                    raw_mode_ = true;
                    for (;;) {
                        Read r = read_char();
                        if (r.status != ReadStatus::Ok || r.c == '\n') {
                            break;
                        }
                    }
                    raw_mode_ = false;
                    skip_newlines();
                } else {
                    break;
                }
                if (at_end()) {
                    break;
                }
            }
            // True only if no line was skipped above. Empty lines directly after a line of code
            // don't count, as dispatch has already taken them along with the NewLine.
            clean_line_ = pos_ == line_pos;
            std::uint32_t levels = 0;
            switch (indent_direction(read_indent(), levels)) {
            case Direction::Invalid:
                return tl::unexpected(LexicalError::invalid_dedent());
            case Direction::Unchanged:
                break;
            case Direction::Indent:
                // Cleared before returning, so that the next call reads the token after the blanks
                // and doesn't measure the indentation again.
                at_line_start_ = false;
                return Spanned{line_start, Token(TokenKind::Indent), here()};
            case Direction::Dedent:
                at_line_start_ = false;
                // Starts at 1 because one Dedent is returned directly: closing three levels queues
                // two.
                for (std::uint32_t k = 1; k < levels; ++k) {
                    queue_.push_back(Spanned{line_start, Token(TokenKind::Dedent), here()});
                }
                return Spanned{line_start, Token(TokenKind::Dedent), here()};
            }
        } else {
            eat_whitespaces();
        }

        Location start = here();
        at_line_start_ = false;
        // Has to come before the identifier test, which would take the f as a name and leave the
        // string behind.
        if (peek() == 'f' && peek(1) == '"') {
            return lex_fstring();
        }
        // A token's first character is most often plain: read in place.
        Read r{peek(), ReadStatus::Ok};
        // The end, a line feed and a backslash need the full rules of read_char: end status, row
        // count and joined lines, and escapes.
        if (!at_end() && r.c != '\n' && r.c != '\\') {
            advance();
        } else {
            r = read_char();
        }
        if (r.status != ReadStatus::Ok) {
            // The end is reached here when only blanks or comments were left. It counts as a line
            // end, and the next call then closes the open levels.
            return token_item(start, r.status == ReadStatus::Eof ? TokenKind::NewLine
                                                                 : TokenKind::Illegal);
        }
        if (is_ascii_letter(r.c) || r.c == '_') {
            return read_item(start, [&](Token& into) {
                read_identifier(into);
                return std::optional<LexicalError>();
            });
        }
        if (is_digit(r.c)) {
            return read_item(start, [&](Token& into) { return read_number(r.c, into); });
        }
        if (r.c == '"') {
            return read_item(start, [&](Token& into) {
                read_string_token(into);
                return std::optional<LexicalError>();
            });
        }
        if (r.c == '/' && peek() == '/') {
            // A comment after code: passed over, as it yields no item.
            advance();
            skip_eol();
            // The line feed after the comment is still unread, so outside brackets the next round
            // turns it into the NewLine that ends the statement.
            continue;
        }
        // dispatch runs before the body of token_item, so the end position taken there already
        // lies behind a second operator character.
        return token_item(start, dispatch(r.c));
    }
}

std::optional<LexItem> Lexer::token_item(Location start, Token&& token) const {
    // Built in place: a token's text is moved once, into the item.
    return std::optional<LexItem>(std::in_place, tl::in_place, start, std::move(token), here());
}

// read writes kind and text into the token and returns an error or nothing. The end is taken after
// it has run. An error replaces the whole item, so nothing of a half-read token gets out.
template <class Fill> std::optional<LexItem> Lexer::read_item(Location start, Fill&& read) {
    // The token is read straight into its item: its text is written once, where it stays.
    std::optional<LexItem> item(std::in_place, tl::in_place);
    if (std::optional<LexicalError> error = read((*item)->token)) {
        *item = tl::unexpected(std::move(*error));
    } else {
        (*item)->start = start;
        (*item)->end = here();
    }
    return item;
}

// Finds the next Function or Endpoint keyword that starts a line at column 0, and returns its row.
// The line before must have ended, and no comment or line of blanks may have been skipped in
// between. A definition on the very first line is not reported, since no line has ended before it.
// An error gives nullopt, just as the end of the text does.
std::optional<std::uint32_t> Lexer::next_cut() {
    // Whether only layout items came since the last line of code ended.
    bool line_ended = false;
    while (std::optional<LexItem> item = next()) {
        if (!*item) {
            return std::nullopt;
        }
        const Spanned& s = **item;
        const TokenKind kind = s.token.kind;
        if (line_ended && clean_line_ && s.start.column == 0 &&
            (kind == TokenKind::Function || kind == TokenKind::Endpoint)) {
            return s.start.row;
        }
        // Dedent tokens after a NewLine keep the state, so a definition that follows an indented
        // body is still found: NewLine, Dedent, Dedent, Function.
        line_ended = kind == TokenKind::NewLine || (line_ended && kind == TokenKind::Dedent);
    }
    return std::nullopt;
}

// Uses up the lexer and collects its tokens to the end. Errors are left out of the result, so a
// caller can't tell from it that one occurred.
std::vector<Spanned> Lexer::next_token() && {
    std::vector<Spanned> out;
    while (auto item = next()) {
        if (*item) {
            out.push_back(std::move(**item));
        }
    }
    return out;
}

// c has already been consumed. Operators take the longest match by looking at the characters
// behind it, and brackets keep the depths that read_char uses to join lines.
TokenKind Lexer::dispatch(char32_t c) {
    using K = TokenKind;
    switch (c) {
    case '\n':
        // Makes the next call measure indentation. The empty lines that follow are taken here, so
        // a run of them gives a single NewLine.
        at_line_start_ = true;
        skip_newlines();
        return K::NewLine;
    case '!':
        return follow('=') ? K::Neq : K::Bang;
    case '%':
        return follow('=') ? K::PercentAssign : K::Percent;
    case '&':
        return follow('&') ? K::And : K::Amp;
    case '(':
        ++paren_depth_;
        return K::Lparen;
    case ')': {
        // Blanks may stand between the two parts: `) <-` gives one FunctionReturn, just as `)<-`
        // does.
        eat_whitespaces();
        bool ret = peek() == '<' && peek(1) == '-';
        if (ret) {
            advance();
            advance();
        }
        // A closing bracket without an opening one leaves the depth at 0, so later line feeds
        // still end their lines. The other two kinds are handled alike.
        if (paren_depth_ > 0) {
            --paren_depth_;
        }
        return ret ? K::FunctionReturn : K::Rparen;
    }
    case '*':
        return follow('=') ? K::AsteriskAssign : K::Asterisk;
    case '+':
        if (follow('+')) {
            return K::Incr;
        }
        return follow('=') ? K::PlusAssign : K::Plus;
    case ',':
        return K::Comma;
    case '-':
        if (follow('-')) {
            return K::Decr;
        }
        if (follow('=')) {
            return K::MinusAssign;
        }
        return follow('>') ? K::AssignTo : K::Minus;
    case '.':
        return K::Dot;
    case '/':
        // A second slash never gets here, as next has already taken `//` as a comment.
        if (follow('=')) {
            return K::SlashAssign;
        }
        return K::Slash;
    case ':':
        return follow(':') ? K::Scope : K::Colon;
    case ';':
        return K::Semicolon;
    case '<':
        if (follow('=')) {
            return K::LtE;
        }
        return follow('-') ? K::AssignFrom : K::Lt;
    case '=':
        return follow('=') ? K::Eq : K::Assign;
    case '>':
        return follow('=') ? K::GtE : K::Gt;
    case '?':
        return K::Questionmark;
    case '[':
        ++bracket_depth_;
        return K::Lbrack;
    case ']':
        if (bracket_depth_ > 0) {
            --bracket_depth_;
        }
        return K::Rbrack;
    case '^':
        return K::Caret;
    case '{':
        ++brace_depth_;
        return K::Lbrace;
    case '}':
        if (brace_depth_ > 0) {
            --brace_depth_;
        }
        return K::Rbrace;
    case '|':
        return follow('|') ? K::Or : K::Pipe;
    case '~':
        return K::Tilde;
    default:
        break;
    }
    // Any other character becomes an Illegal token of its own, and the next call carries on behind
    // it.
    return K::Illegal;
}

void Lexer::read_identifier(Token& into) {
    // The first character is plain ASCII, so the identifier starts one place back.
    const std::size_t start = pos_ - 1;
    const char32_t* chars = chars_.data();
    const std::size_t size = chars_.size();
    // Keywords are short: look them up from a buffer on the stack, so that they cost no text.
    // The buffer is filled in the scan.
    char buffer[16];
    buffer[0] = static_cast<char>(chars[start]);
    std::size_t end = pos_;
    while (end < size && is_ident_char(chars[end])) {
        // Characters past the buffer are not stored, but the scan still counts them, so len is
        // right for long names.
        if (end - start < sizeof buffer) {
            buffer[end - start] = static_cast<char>(chars[end]);
        }
        ++end;
    }
    // An identifier holds no line feed, so its length is also the change in column.
    column_ += static_cast<std::uint32_t>(end - pos_);
    pos_ = end;
    const std::size_t len = end - start;
    // Longer names skip the keyword lookup: a keyword of more than 16 characters would need a
    // larger buffer to be recognised.
    if (len <= sizeof buffer) {
        if (auto keyword = lookup_keyword(std::string_view(buffer, len))) {
            // The text is left unset for a keyword; its kind says everything.
            into.kind = *keyword;
            return;
        }
        into.kind = TokenKind::Identifier;
        into.text.assign(buffer, len);
        return;
    }
    into.kind = TokenKind::Identifier;
    into.text.resize(len);
    for (std::size_t i = 0; i < len; ++i) {
        // The scan let only ASCII through, so the cast loses nothing.
        into.text[i] = static_cast<char>(chars_[start + i]);
    }
}

// Keeps the digits as written, prefix included; no value is computed and no range checked here.
// Returns nothing on success.
std::optional<LexicalError> Lexer::read_number(char32_t first, Token& into) {
    // A digit is never an escape, so the number starts one place back.
    const std::size_t start = pos_ - 1;
    if (first == '0' && (peek() == 'x' || peek() == 'X')) {
        while (!at_end() && is_hex_or_x(chars_[pos_])) {
            advance();
        }
    } else {
        while (!at_end() && is_digit(chars_[pos_])) {
            advance();
        }
    }
    // The character behind the digits decides: a number is complete only at the end of the text or
    // before one that may follow it.
    if (at_end() || ends_number(chars_[pos_])) {
        into.kind = TokenKind::Int;
        into.text.reserve(pos_ - start);
        for (std::size_t i = start; i < pos_; ++i) {
            into.text += static_cast<char>(chars_[i]);
        }
        return std::nullopt;
    }
    // Looks ahead for the message only: `12ab+` is reported as 12ab, while pos_ stays on the a.
    std::size_t stop = pos_;
    while (stop < chars_.size() && !ends_number(chars_[stop])) {
        ++stop;
    }
    return LexicalError::invalid_number(support::to_utf8(chars(start, stop - start)));
}

// Expects the cursor just behind the opening quote and consumes the closing one. The result holds
// decoded text without quotes.
tl::expected<std::u32string, LexicalError> Lexer::read_string() {
    in_string_ = true;
    std::u32string value;
    if (at_end()) {
        return tl::unexpected(LexicalError::no_ending('"'));
    }
    for (;;) {
        // The closing test looks at the character as written, so \" is content.
        char32_t written = chars_[pos_];
        Read r = read_char();
        if (r.status == ReadStatus::Eof) {
            return tl::unexpected(LexicalError::no_ending('"'));
        }
        if (r.status == ReadStatus::InvalidEscape) {
            return tl::unexpected(LexicalError::invalid_escape());
        }
        if (written == '"') {
            in_string_ = false;
            return value;
        }
        value += r.c;
        // Also guards the next round, which reads chars_[pos_] before read_char can report the
        // end.
        if (at_end()) {
            return tl::unexpected(LexicalError::no_ending('"'));
        }
    }
}

// Turns a failed string into an Illegal token and drops the reason, whereas lex_fstring passes the
// error on.
void Lexer::read_string_token(Token& into) {
    auto s = read_string();
    if (!s) {
        into.kind = TokenKind::Illegal;
        return;
    }
    into.kind = TokenKind::String;
    into.text = support::to_utf8(*s);
}

void Lexer::skip_eol() {
    // Read as written: a comment ends at its line break, whatever its last character is.
    while (!at_end() && chars_[pos_] != '\n') {
        advance();
    }
}

// Reads the whole f-string at once, returns its FStringStart and queues the rest. `f"a{b}"` gives
// FStringStart, Chunk, String a, Chunk, Identifier b, FStringEnd.
LexItem Lexer::lex_fstring() {
    const Location start = here();
    in_string_ = true;
    advance(); // f
    advance(); // opening quote
    keep_newlines_ = true;
    auto body = read_string();
    if (!body) {
        return tl::unexpected(std::move(body.error()));
    }
    auto chunks = fstring::parse(*body);
    if (!chunks) {
        return tl::unexpected(std::move(chunks.error()));
    }
    const Location end = here();
    std::uint32_t r = start.row;
    std::uint32_t c = start.column;
    // Decodes the text rather than counting bytes, so a character of several bytes moves the
    // column by one.
    auto advance_over = [&](std::string_view text) {
        for (std::size_t i = 0; i < text.size();) {
            if (support::decode_utf8(text, i) == '\n') {
                ++r;
                c = 0;
            } else {
                ++c;
            }
        }
    };
    // The queue is empty here (it is drained before any input is read), so a failure can
    // take back what the run has queued so far.
    for (auto& chunk : *chunks) {
        queue_.push_back({Location(r, c), Token(TokenKind::Chunk), end});
        if (chunk.kind == fstring::ChunkType::Kind::Literal) {
            // Copied first, because advance_over changes r and c and the token should start where
            // its text does.
            const Location at(r, c);
            advance_over(chunk.text);
            queue_.push_back({at, Token(TokenKind::String, std::move(chunk.text)), end});
            continue;
        }
        // Numbers its rows and columns from the start of the chunk, so they are shifted by r and c
        // below.
        Lexer nested(chunk.text);
        while (auto item = nested.next()) {
            if (!*item) {
                // A broken expression is reported, not silently shortened.
                queue_.clear();
                return tl::unexpected(std::move(item->error()));
            }
            Spanned& s = **item;
            s.start = Location(s.start.row + r, s.start.column + c);
            s.end = Location(s.end.row + r, s.end.column + c);
            switch (s.token.kind) {
            case TokenKind::NewLine:
                // normalise ends the expression with a line feed, which would show up as a NewLine
                // that the source doesn't have.
                continue;
            case TokenKind::Identifier:
                // Identifiers are ASCII and hold no line break.
                c += static_cast<std::uint32_t>(s.token.text.size());
                break;
            case TokenKind::Lbrace:
            case TokenKind::Rbrace:
            case TokenKind::Lbrack:
            case TokenKind::Rbrack:
                ++c;
                break;
            default:
                break;
            }
            queue_.push_back(std::move(s));
        }
    }
    queue_.push_back({Location(r, c), Token(TokenKind::FStringEnd), end});
    keep_newlines_ = false;
    // Built last but handed out first: next returns it directly and turns to the queue on the
    // following calls.
    return Spanned{Location(r, c), Token(TokenKind::FStringStart), end};
}

} // namespace velk::parser
