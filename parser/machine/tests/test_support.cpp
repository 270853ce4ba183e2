/*
 * Builds the token streams of the machine tests from plain word lists. Each blank-separated word
 * becomes one item: a fixed table is searched first, then the keywords, and the word's first
 * character settles what is left. Positions come from the word's index alone, so a test can work
 * out the span it expects without a real source text. Errors are placed in the stream by a word of
 * their own.
 */
#include "parser/machine/tests/test_support.h"

#include <map>

namespace velk::parser::testing {

namespace {

const std::map<std::string, TokenKind>& word_kinds() {
    // Built once, on the first call, and shared by later ones. A name listed here can't be used as
    // an identifier in a test.
    static const std::map<std::string, TokenKind> kinds{
        {"NL", TokenKind::NewLine},
        {"INDENT", TokenKind::Indent},
        {"DEDENT", TokenKind::Dedent},
        {"FSTART", TokenKind::FStringStart},
        {"CHUNK", TokenKind::Chunk},
        {"FEND", TokenKind::FStringEnd},
        {"COMMENT", TokenKind::Comment},
        {"ILLEGAL", TokenKind::Illegal},
        {"EOF", TokenKind::Eof},
        {"FSTRING", TokenKind::Fstring},
        {";", TokenKind::Semicolon},
        {".", TokenKind::Dot},
        {"->", TokenKind::AssignTo},
        {"<-", TokenKind::AssignFrom},
        {")<-", TokenKind::FunctionReturn},
        {"::", TokenKind::Scope},
        {"+", TokenKind::Plus},
        {"-", TokenKind::Minus},
        {"!", TokenKind::Bang},
        {"*", TokenKind::Asterisk},
        {"/", TokenKind::Slash},
        {"~", TokenKind::Tilde},
        {"|", TokenKind::Pipe},
        {"&", TokenKind::Amp},
        {"^", TokenKind::Caret},
        {"=", TokenKind::Assign},
        {"+=", TokenKind::PlusAssign},
        {"-=", TokenKind::MinusAssign},
        {"*=", TokenKind::AsteriskAssign},
        {"/=", TokenKind::SlashAssign},
        {"%", TokenKind::Percent},
        {"%=", TokenKind::PercentAssign},
        {"++", TokenKind::Incr},
        {"--", TokenKind::Decr},
        {"?", TokenKind::Questionmark},
        {"<", TokenKind::Lt},
        {"<=", TokenKind::LtE},
        {">=", TokenKind::GtE},
        {">", TokenKind::Gt},
        {"==", TokenKind::Eq},
        {"!=", TokenKind::Neq},
        {",", TokenKind::Comma},
        {":", TokenKind::Colon},
        {"(", TokenKind::Lparen},
        {")", TokenKind::Rparen},
        {"{", TokenKind::Lbrace},
        {"}", TokenKind::Rbrace},
        {"[", TokenKind::Lbrack},
        {"]", TokenKind::Rbrack},
        {"&&", TokenKind::And},
        {"||", TokenKind::Or},
    };
    return kinds;
}

} // namespace

std::vector<Item> tokens(const std::string& words) {
    std::vector<Item> out;
    std::istringstream in(words);
    std::string w;
    std::uint32_t i = 0;
    while (in >> w) {
        const Loc start{0, 2 * i};
        const Loc end{0, 2 * i + 1};
        // Counted before the kinds are told apart, so an error takes up a position too: in "a
        // LEXERR b" the error says token 1 and b spans columns 4 to 5.
        ++i;
        if (w == "LEXERR") {
            out.emplace_back(
                tl::unexpected(LexError{"lexical error at token " + std::to_string(i - 1)}));
            continue;
        }
        Token tok;
        if (auto it = word_kinds().find(w); it != word_kinds().end()) {
            tok = Token(it->second);
        } else if (auto kw = lookup_keyword(w)) {
            // Keywords come before the fallbacks, as they would otherwise pass for identifiers.
            tok = Token(*kw);
        } else if (w.front() >= '0' && w.front() <= '9') {
            // Only the first character is tested; the word is kept as written.
            tok = Token(TokenKind::Int, w);
        } else if (w.front() == '"') {
            // Drops the first and last character. A string can't hold a blank, as the stream has
            // split the words there.
            tok = Token(TokenKind::String, w.substr(1, w.size() - 2));
        } else {
            tok = Token(TokenKind::Identifier, w);
        }
        out.emplace_back(SpannedToken<Token, Loc>{start, std::move(tok), end});
    }
    return out;
}

} // namespace velk::parser::testing
