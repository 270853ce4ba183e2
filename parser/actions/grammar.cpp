#include "parser/actions/grammar.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <span>
#include <vector>

#include "support/workers.h"

namespace velk::parser {

namespace {

tl::expected<ast::VelkFile, ast::LexicalError> parse_whole(std::string_view text) {
    return parse_with(text,
                      [](std::string_view source, MachineTokens& tokens, std::size_t* deepest) {
                          return run_file_machine(source, tokens, deepest);
                      });
}

// A piece of a file: the text from the start of one line to the start of a later one, lexed on
// its own, its rows moved down to where the piece begins. A copy of the file's first line comes
// before it, so that the file machine takes it as a file.
class PieceTokens {
public:
    PieceTokens(std::span<const Spanned> header, std::string_view text, std::uint32_t first_row)
        : header_(header), lexer_(text), first_row_(first_row) {}

    std::optional<LexItem> next() {
        if (header_at_ < header_.size()) {
            return LexItem(header_[header_at_++]);
        }
        std::optional<LexItem> item = lexer_.next();
        if (item && *item) {
            (*item)->start.row += first_row_;
            (*item)->end.row += first_row_;
        }
        return item;
    }

    const Lexer& lexer() const { return lexer_; }

private:
    std::span<const Spanned> header_;
    Lexer lexer_;
    std::uint32_t first_row_;
    std::size_t header_at_ = 0;
};

struct Piece {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::uint32_t first_row = 0;
    // Where the next piece's first token starts; nothing for the last piece.
    std::optional<Location> next;
    std::optional<ast::VelkFile> file;
    std::size_t deepest = 0;
};

// Parses one piece. A piece that fails, or that does not end where a lexer of the whole text
// would go on as a new one, leaves no file; nothing escapes, for the whole file's parse, run
// again, says what went wrong.
void parse_piece(std::string_view text, std::span<const Spanned> header, Piece& piece) noexcept {
    try {
        PieceTokens tokens(header, text.substr(piece.begin, piece.end - piece.begin),
                           piece.first_row);
        FileSemantics semantics;
        Machine<FileSemantics> machine(file_machine_tables, semantics);
        if (piece.next) {
            machine.end_before(*piece.next);
        }
        auto file = machine.parse(text, tokens);
        if (file && (!piece.next || tokens.lexer().ended_between_lines())) {
            piece.file = std::move(*file);
            piece.deepest = semantics.deepest_level();
        }
    } catch (...) {
        piece.file.reset();
    }
}

// The start of the first line at or past `from` before which the lexer says the text may be
// cut, or the text's end. The lexer reads from the start of a line that is not indented, a
// window of lines at a time, larger until it finds the cut; a cut where it started in the
// middle of a string or a bracket is found out by the piece before, whose lexer then does not
// end between lines.
std::size_t cut_from(std::string_view text, std::size_t from) {
    std::size_t at = from;
    while (at < text.size() && ((at > 0 && text[at - 1] != '\n') || text[at] == ' ' ||
                                text[at] == '\t' || text[at] == '\n')) {
        at = text.find('\n', at);
        if (at == std::string_view::npos) {
            return text.size();
        }
        ++at;
    }
    for (std::size_t window = std::size_t{4} << 10;; window *= 4) {
        const std::size_t line_end = text.find('\n', std::min(text.size(), at + window));
        const std::size_t end = line_end == std::string_view::npos ? text.size() : line_end + 1;
        const std::string_view lines = text.substr(at, end - at);
        if (const std::optional<std::uint32_t> row = Lexer(lines).next_cut()) {
            std::size_t cut = 0;
            for (std::uint32_t r = 0; r < *row; ++r) {
                cut = lines.find('\n', cut) + 1;
            }
            return at + cut;
        }
        if (end >= text.size()) {
            return text.size();
        }
    }
}

// The tokens of the text's first line, up to its line end; nothing if the text holds no line
// end or fails to lex before it. The line is lexed alone when its lexer ends there between
// lines, as the lexer of the whole text would go on from a new line; else the text is.
std::optional<std::vector<Spanned>> header_tokens(std::string_view text) {
    const auto lex = [](std::string_view part, bool whole) -> std::optional<std::vector<Spanned>> {
        Lexer lexer(part);
        std::vector<Spanned> out;
        while (auto item = lexer.next()) {
            if (!*item) {
                return std::nullopt;
            }
            out.push_back(std::move(**item));
            if (out.back().token.kind == TokenKind::NewLine) {
                if (!whole && !lexer.ended_between_lines()) {
                    return std::nullopt;
                }
                return out;
            }
        }
        return std::nullopt;
    };
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) {
        return std::nullopt;
    }
    if (auto line = lex(text.substr(0, line_end + 1), false)) {
        return line;
    }
    return lex(text, true);
}

} // namespace

tl::expected<ast::VelkFile, ast::LexicalError> parse(std::string_view text) {
    PieceLimits limits = default_piece_limits;
    limits.threads = std::min(limits.threads, velk::support::usable_cores());
    if (limits.threads <= 1) {
        limits.pieces = 1;
    }
    return parse(text, limits);
}

tl::expected<ast::VelkFile, ast::LexicalError> parse(std::string_view text,
                                                     const PieceLimits& limits) {
    auto pieces = parse_in_pieces(text, limits);
    return pieces ? std::move(*pieces) : parse_whole(text);
}

std::optional<tl::expected<ast::VelkFile, ast::LexicalError>>
parse_in_pieces(std::string_view text, const PieceLimits& limits) {
    // Carriage returns would make the lexer's rows differ from the line feeds counted here.
    if (limits.pieces <= 1 || text.size() < limits.bytes ||
        text.find('\r') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t threads = std::max<std::size_t>(limits.threads, 1);
    std::size_t count = std::clamp<std::size_t>(
        text.size() / std::max<std::size_t>(limits.piece_bytes, 1), 1, limits.pieces);
    if (count > threads) {
        count -= count % threads;
    }
    // Each piece ends at the first cut past its share of the text.
    std::vector<Piece> pieces(1);
    std::size_t at = 0;
    for (std::size_t k = 1; k < count; ++k) {
        at = cut_from(text, std::max(at, text.size() * k / count));
        if (at >= text.size()) {
            break;
        }
        Piece& last = pieces.back();
        last.end = at;
        const auto rows = static_cast<std::uint32_t>(
            std::count(text.begin() + static_cast<std::ptrdiff_t>(last.begin),
                       text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        const std::uint32_t first_row = last.first_row + rows;
        last.next = Location(first_row, 0);
        Piece& piece = pieces.emplace_back();
        piece.begin = at;
        piece.first_row = first_row;
    }
    pieces.back().end = text.size();
    if (pieces.size() == 1) {
        return std::nullopt;
    }
    const std::optional<std::vector<Spanned>> header =
        header_tokens(text.substr(0, pieces.front().end));
    if (!header) {
        return std::nullopt;
    }
    // The pool's threads take the next piece until none is left or one has failed.
    std::atomic<bool> failed{false};
    velk::support::workers().parallel_for(pieces.size(), threads, [&](std::size_t, std::size_t k) {
        if (failed.load(std::memory_order_relaxed)) {
            return;
        }
        parse_piece(text, k == 0 ? std::span<const Spanned>() : *header, pieces[k]);
        if (!pieces[k].file) {
            failed.store(true, std::memory_order_relaxed);
        }
    });
    std::size_t statements = 0;
    std::size_t deepest = 0;
    for (const Piece& p : pieces) {
        if (!p.file) {
            return std::nullopt;
        }
        statements += p.file->body.size();
        deepest = std::max(deepest, p.deepest);
    }
    ast::VelkFile file = std::move(*pieces.front().file);
    file.body.reserve(statements);
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        ast::StmtList& more = pieces[k].file->body;
        file.body.insert(file.body.end(), std::make_move_iterator(more.begin()),
                         std::make_move_iterator(more.end()));
    }
    if (too_deep(file, &deepest)) {
        return tl::expected<ast::VelkFile, ast::LexicalError>(
            tl::unexpect, LexicalError::parser_error(nesting_error_text()));
    }
    return tl::expected<ast::VelkFile, ast::LexicalError>(std::move(file));
}

tl::expected<ast::Expr, ast::LexicalError> parse_expr(std::string_view text) {
    return parse_expr_with(
        text, [](std::string_view source, MachineTokens& tokens, std::size_t* deepest) {
            return run_expression_machine(source, tokens, deepest);
        });
}

} // namespace velk::parser
