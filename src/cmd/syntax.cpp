#include "src/cmd/syntax.h"

#include <charconv>

#include "src/cmd/environment.h"

namespace velk::cmd {
namespace {

// Recursive descent over one line: lists of pipelines of commands. An unquoted `)` closes a
// group only inside one.
class Parser {
public:
    explicit Parser(std::string_view s) : s_(s) {}

    tl::expected<NodePtr, SyntaxError> line() {
        auto tree = chain();
        if (tree && !at_end()) {
            return unexpected_here();
        }
        return tree;
    }

private:
    using Result = tl::expected<NodePtr, SyntaxError>;

    bool at_end() const { return i_ >= s_.size(); }
    char peek(std::size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
    void skip_blanks() {
        while (!at_end() && is_blank(peek())) {
            ++i_;
        }
    }
    void skip_delimiters() {
        while (!at_end() && is_delimiter(peek())) {
            ++i_;
        }
    }
    bool closes_group() const { return depth_ > 0 && peek() == ')'; }
    bool ends_chain() const { return at_end() || closes_group(); }

    static tl::unexpected<SyntaxError> error(std::string message) {
        return tl::unexpected(SyntaxError{std::move(message)});
    }
    // "<token> was unexpected at this time." for the operator or word at the cursor.
    tl::unexpected<SyntaxError> unexpected_here() const {
        std::string token;
        const char c = peek();
        if (c == '&' || c == '|') {
            token = peek(1) == c ? std::string(2, c) : std::string(1, c);
        } else if (c == ')') {
            token = ")";
        } else {
            for (std::size_t j = i_; j < s_.size() && !is_blank(s_[j]); ++j) {
                token += s_[j];
            }
        }
        return error(token + " was unexpected at this time.");
    }

    // A keyword at the cursor, case aside, ended by a delimiter, the line end or (where
    // allowed) a parenthesis; the cursor moves past it and the delimiters after it.
    bool keyword(std::string_view word, bool paren_ends = false) {
        if (s_.size() - i_ < word.size() ||
            !equal_ignoring_case(s_.substr(i_, word.size()), word)) {
            return false;
        }
        const std::size_t after = i_ + word.size();
        if (after < s_.size() && !is_delimiter(s_[after]) && !(paren_ends && s_[after] == '(')) {
            return false;
        }
        i_ = after;
        skip_delimiters();
        return true;
    }

    Result chain() {
        skip_delimiters();
        if (ends_chain()) {
            return nullptr;
        }
        auto first = pipeline();
        if (!first) {
            return first;
        }
        List list;
        list.steps.push_back({List::Joint::Then, std::move(*first)});
        for (;;) {
            skip_blanks();
            List::Joint joint;
            if (peek() == '&' && peek(1) == '&') {
                joint = List::Joint::And;
                i_ += 2;
            } else if (peek() == '|' && peek(1) == '|') {
                joint = List::Joint::Or;
                i_ += 2;
            } else if (peek() == '&') {
                joint = List::Joint::Then;
                ++i_;
                skip_delimiters();
                if (ends_chain()) {
                    break; // a trailing `&` ends the line
                }
            } else {
                break;
            }
            auto next = pipeline();
            if (!next) {
                return next;
            }
            list.steps.push_back({joint, std::move(*next)});
        }
        if (list.steps.size() == 1) {
            return std::move(list.steps.front().node);
        }
        return std::make_unique<Node>(Node{std::move(list)});
    }

    Result pipeline() {
        auto first = command();
        if (!first) {
            return first;
        }
        Pipeline pipe;
        pipe.stages.push_back(std::move(*first));
        for (;;) {
            skip_blanks();
            if (peek() != '|' || peek(1) == '|') {
                break;
            }
            ++i_;
            auto next = command();
            if (!next) {
                return next;
            }
            pipe.stages.push_back(std::move(*next));
        }
        if (pipe.stages.size() == 1) {
            return std::move(pipe.stages.front());
        }
        return std::make_unique<Node>(Node{std::move(pipe)});
    }

    // Groups and `if` commands nest through here; deeper nesting is refused rather than
    // allowed to exhaust the stack.
    Result command(bool before_else = false) {
        if (nesting_ == kMaxNesting) {
            return error(kIncorrect);
        }
        ++nesting_;
        auto result = command_at(before_else);
        --nesting_;
        return result;
    }

    Result command_at(bool before_else) {
        // `@` before a command only keeps it from being echoed, which never happens here.
        while (!at_end() && (is_delimiter(peek()) || peek() == '@')) {
            ++i_;
        }
        if (at_end()) {
            return error(kIncorrect);
        }
        const char c = peek();
        if (c == '&' || c == '|' || closes_group()) {
            return unexpected_here();
        }
        if (c == '(') {
            return group(before_else);
        }
        if (keyword("rem") || remark_with_mark()) {
            i_ = s_.size();
            return std::make_unique<Node>(Node{Remark{}});
        }
        if (keyword("if")) {
            return if_command();
        }
        return simple();
    }

    // `rem.` and the like: the remark mark followed at once by one of the separators
    // the interpreter takes after a command name.
    bool remark_with_mark() const {
        return s_.size() - i_ > 3 && equal_ignoring_case(s_.substr(i_, 3), "rem") &&
               std::string_view(".:/\\+[]").find(s_[i_ + 3]) != std::string_view::npos;
    }

    Result group(bool before_else) {
        ++i_;
        ++depth_;
        auto body = chain();
        --depth_;
        if (!body) {
            return body;
        }
        skip_blanks();
        if (peek() != ')') {
            return error(kIncorrect);
        }
        ++i_;
        Group g{std::move(*body), {}};
        for (;;) {
            skip_blanks();
            if (at_end() || peek() == '&' || peek() == '|' || closes_group()) {
                break;
            }
            if (redirection_starts()) {
                if (auto r = redirection(g.redirections, -1); !r) {
                    return tl::unexpected(r.error());
                }
                continue;
            }
            if (before_else && keyword_ahead("else")) {
                break;
            }
            return unexpected_here();
        }
        return std::make_unique<Node>(Node{std::move(g)});
    }

    bool redirection_starts() const {
        const char c = peek();
        return c == '<' || c == '>' || (c >= '0' && c <= '9' && (peek(1) == '<' || peek(1) == '>'));
    }

    bool keyword_ahead(std::string_view word) {
        const std::size_t at = i_;
        const bool found = keyword(word, true);
        i_ = at;
        return found;
    }

    Result simple() {
        Simple cmd;
        bool quoted = false;
        bool last_plain = false; // the last character of `text` came unescaped and unquoted
        while (!at_end()) {
            const char c = peek();
            if (quoted) {
                cmd.text += c;
                ++i_;
                quoted = c != '"';
                last_plain = false;
                continue;
            }
            if (c == '"') {
                quoted = true;
            } else if (c == '^') {
                ++i_;
                if (!at_end()) {
                    cmd.text += peek();
                    ++i_;
                }
                last_plain = false;
                continue;
            } else if (c == '&' || c == '|' || closes_group()) {
                break;
            } else if (c == '<' || c == '>') {
                // A lone digit before the operator, at a word start, names the handle.
                int handle = -1;
                const std::string& t = cmd.text;
                if (last_plain && !t.empty() && t.back() >= '0' && t.back() <= '9' &&
                    (t.size() == 1 || is_delimiter(t[t.size() - 2]))) {
                    handle = t.back() - '0';
                    cmd.text.pop_back();
                }
                if (auto r = redirection(cmd.redirections, handle); !r) {
                    return tl::unexpected(r.error());
                }
                last_plain = false;
                continue;
            }
            cmd.text += c;
            ++i_;
            last_plain = c != '"';
        }
        return std::make_unique<Node>(Node{std::move(cmd)});
    }

    tl::expected<void, SyntaxError> redirection(std::vector<Redirection>& out, int handle) {
        if (peek() >= '0' && peek() <= '9') {
            handle = peek() - '0';
            ++i_;
        }
        Redirection r;
        if (peek() == '<') {
            r.kind = Redirection::Kind::Read;
            r.handle = handle < 0 ? 0 : handle;
            ++i_;
        } else {
            r.kind = Redirection::Kind::Write;
            r.handle = handle < 0 ? 1 : handle;
            ++i_;
            if (peek() == '>') {
                r.kind = Redirection::Kind::Append;
                ++i_;
            }
        }
        if (peek() == '&') {
            ++i_;
            if (peek() < '0' || peek() > '9') {
                return error(kIncorrect);
            }
            r.kind = Redirection::Kind::Duplicate;
            r.source = peek() - '0';
            ++i_;
            out.push_back(std::move(r));
            return {};
        }
        skip_blanks();
        r.target = word(false);
        if (r.target.empty()) {
            return error(kIncorrect);
        }
        out.push_back(std::move(r));
        return {};
    }

    // A word up to a delimiter or operator; quotes group (and are kept only when asked),
    // `^` takes the next character as it is.
    std::string word(bool keep_quotes, bool stop_at_equals = false) {
        std::string w;
        bool quoted = false;
        while (!at_end()) {
            const char c = peek();
            if (c == '"') {
                quoted = !quoted;
                if (keep_quotes) {
                    w += c;
                }
                ++i_;
                continue;
            }
            if (!quoted) {
                if (stop_at_equals ? (is_blank(c) || (c == '=' && peek(1) == '='))
                                   : is_delimiter(c)) {
                    break;
                }
                if (c == '&' || c == '|' || c == '<' || c == '>' || closes_group()) {
                    break;
                }
                if (c == '^') {
                    ++i_;
                    if (!at_end()) {
                        w += peek();
                        ++i_;
                    }
                    continue;
                }
            }
            w += c;
            ++i_;
        }
        return w;
    }

    Result if_command() {
        If node;
        node.ignore_case = keyword("/i");
        node.negate = keyword("not");
        if (keyword("errorlevel")) {
            node.test = If::Test::Errorlevel;
            const std::size_t at = i_;
            const std::string n = word(false);
            const char* end = n.data() + n.size();
            auto [p, ec] = std::from_chars(n.data(), end, node.level);
            if (n.empty() || ec != std::errc() || p != end) {
                i_ = at;
                return n.empty() ? error(kIncorrect) : unexpected_here();
            }
        } else if (keyword("exist")) {
            node.test = If::Test::Exist;
            node.left = word(false);
            if (node.left.empty()) {
                return error(kIncorrect);
            }
        } else {
            node.test = If::Test::Equal;
            node.left = word(true, true);
            skip_blanks();
            if (node.left.empty()) {
                return at_end() ? error(kIncorrect) : unexpected_here();
            }
            if (peek() != '=' || peek(1) != '=') {
                // As with an empty `if %X%==value`: the word where `==` belongs is reported.
                return at_end() ? error(kIncorrect) : unexpected_here();
            }
            i_ += 2;
            skip_blanks();
            node.right = word(true, true);
            if (node.right.empty()) {
                return error(kIncorrect);
            }
        }
        skip_delimiters();
        auto then = body();
        if (!then) {
            return then;
        }
        node.then = std::move(*then);
        if (std::holds_alternative<Group>(node.then->v)) {
            skip_blanks();
            if (keyword("else", true)) {
                auto otherwise = body();
                if (!otherwise) {
                    return otherwise;
                }
                node.otherwise = std::move(*otherwise);
            }
        }
        return std::make_unique<Node>(Node{std::move(node)});
    }

    // The command of `if` or `else`: a group alone, else the rest of the chain.
    Result body() {
        skip_delimiters();
        if (ends_chain()) {
            return error(kIncorrect);
        }
        if (peek() == '(') {
            return command(true);
        }
        auto rest = chain();
        if (rest && !*rest) {
            return error(kIncorrect);
        }
        return rest;
    }

    static constexpr int kMaxNesting = 256;

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;   // open groups
    int nesting_ = 0; // commands being parsed inside one another
};

void describe_redirections(const std::vector<Redirection>& rs, std::string& out) {
    for (const Redirection& r : rs) {
        out += ' ';
        out += static_cast<char>('0' + r.handle);
        switch (r.kind) {
        case Redirection::Kind::Read:
            out.append("<").append(r.target);
            break;
        case Redirection::Kind::Write:
            out.append(">").append(r.target);
            break;
        case Redirection::Kind::Append:
            out.append(">>").append(r.target);
            break;
        case Redirection::Kind::Duplicate:
            out += (r.handle == 0 ? "<&" : ">&") + std::to_string(r.source);
            break;
        }
    }
}

} // namespace

tl::expected<NodePtr, SyntaxError> parse(std::string_view line) {
    return Parser(line).line();
}

std::string describe(const Node* node) {
    if (node == nullptr) {
        return "";
    }
    struct Visitor {
        std::string operator()(const Simple& s) const {
            std::string out = std::string("[").append(s.text).append("]");
            describe_redirections(s.redirections, out);
            return out;
        }
        std::string operator()(const Group& g) const {
            std::string out = std::string("(").append(describe(g.body.get())).append(")");
            describe_redirections(g.redirections, out);
            return out;
        }
        std::string operator()(const Remark&) const { return "rem"; }
        std::string operator()(const If& f) const {
            std::string out = "if";
            out += f.ignore_case ? " /i" : "";
            out += f.negate ? " not" : "";
            switch (f.test) {
            case If::Test::Errorlevel:
                out.append(" errorlevel ").append(std::to_string(f.level));
                break;
            case If::Test::Exist:
                out.append(" exist ").append(f.left);
                break;
            case If::Test::Equal:
                out.append(" ").append(f.left).append("==").append(f.right);
                break;
            }
            out.append(" then ").append(describe(f.then.get()));
            if (f.otherwise) {
                out.append(" else ").append(describe(f.otherwise.get()));
            }
            return out;
        }
        std::string operator()(const List& l) const {
            static const char* const kJoints[] = {" & ", " && ", " || "};
            std::string out = "{";
            for (const List::Step& step : l.steps) {
                out += out.size() > 1 ? kJoints[static_cast<int>(step.joint)] : "";
                out += describe(step.node.get());
            }
            return out + "}";
        }
        std::string operator()(const Pipeline& p) const {
            std::string out = "{";
            for (const NodePtr& stage : p.stages) {
                out += out.size() > 1 ? " | " : "";
                out += describe(stage.get());
            }
            return out + "}";
        }
    };
    return std::visit(Visitor{}, node->v);
}

} // namespace velk::cmd
