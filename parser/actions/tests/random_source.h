/*
 * Writes velk source text by appending to one string handed down a recursive descent: file calls
 * block, block calls statement, statement calls block and expr, and expr calls call and atom.
 * Depth counters shrink on the way down and end the recursion. Every choice comes from one 64-bit
 * state that each draw advances, so the number, order and bounds of the draws decide all later
 * text. Adding a case, moving a draw or changing a bound gives other sources for the same seeds
 * and leaves recorded results out of date.
 */
#pragma once

// Random velk sources for the tree-identity tests: functions whose bodies nest the statement
// and expression kinds at random, from a seed. The output depends only on the seed (a
// generator of our own, no library distribution), so recorded results stay valid.

#include <cstdint>
#include <string>

namespace velk::parser::testing {

// Calls on one object share a stream: a second file() or a below() made by a test goes on from the
// last draw. A text repeats only from a fresh object with the same seed and the same calls before
// it.
class RandomSource {
public:
    // The shifts and xors of next() can never leave a state of zero, so the + 1 keeps seed 0
    // usable: it starts at state 1. The multiplier is odd, so different seeds give different
    // states modulo 2^64.
    explicit RandomSource(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}

    /// A file of `functions` functions.
    std::string file(int functions) {
        std::string out = "velk package r" + std::to_string(below(100)) + "\n\n";
        for (int i = 0; i < functions; ++i) {
            out += "function f" + std::to_string(i) + "(a, b u64, m Map[u64]Bytes) -> (r u64):\n";
            // Level 1 indents the body by four spaces; depth 2 allows a compound statement inside
            // a compound statement, whose own block then holds simple ones.
            block(out, 1, 2);
            out += "\n";
        }
        return out;
    }

    /// One expression.
    std::string expression() {
        std::string out;
        expr(out, 4);
        return out;
    }

    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Gives 0 to n - 1. n must not be zero, as the remainder would be undefined; n = 1 gives 0 but
    // still uses up a draw.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

private:
    static void indent(std::string& out, int level) {
        out.append(static_cast<std::size_t>(level) * 4, ' ');
    }

    void block(std::string& out, int level, int depth) {
        // One to four statements, so a header line always has a body below it.
        const std::uint32_t n = 1 + below(4);
        for (std::uint32_t i = 0; i < n; ++i) {
            statement(out, level, depth);
        }
    }

    const char* name() {
        static const char* const names[] = {"a", "b", "x", "total", "m", "self", "lib::v"};
        // The bound must match the length of the table; a larger one would read past its end.
        return names[below(7)];
    }
    const char* local() {
        static const char* const names[] = {"a", "b", "x", "total", "r"};
        return names[below(5)];
    }

    void statement(std::string& out, int level, int depth) {
        indent(out, level);
        // Cases 10 to 15 open nested blocks. At depth 0 the pick stops at 9, which leaves the
        // simple statements and ends the nesting. Either way one draw is used.
        const std::uint32_t pick = depth > 0 ? below(16) : below(10);
        switch (pick) {
        case 0:
            out += local();
            out += " = ";
            expr(out, 3);
            break;
        case 1:
            // The two names are drawn in separate statements because the operands of + may be
            // evaluated in either order, which could change the text from one compiler to another.
            out += local();
            out += ", ";
            out += local();
            out += " = ";
            expr(out, 2);
            out += ", ";
            expr(out, 2);
            break;
        case 2: {
            static const char* const ops[] = {" += ", " -= ", " *= ", " /= ", " %= "};
            out += local();
            out += ops[below(5)];
            expr(out, 2);
            break;
        }
        case 3:
            out += local();
            out += below(2) ? "++" : "--";
            break;
        case 4:
            call(out, 2);
            break;
        case 5:
            out += "return r ";
            expr(out, 2);
            break;
        case 6:
            out += "memory v u64 = ";
            expr(out, 2);
            break;
        case 7:
            out += "emit Moved{who: Sender, amount: ";
            expr(out, 2);
            out += "}";
            break;
        case 8:
            out += "mutate v -> ledger.Sender.total";
            break;
        case 9:
            out += below(2) ? "pass" : "(p, q) <- obj.pair(x)";
            break;
        case 10:
        case 11: {
            out += "if ";
            expr(out, 3);
            out += ":\n";
            block(out, level + 1, depth - 1);
            const std::uint32_t elifs = below(3);
            for (std::uint32_t i = 0; i < elifs; ++i) {
                indent(out, level);
                out += "else if ";
                expr(out, 2);
                out += ":\n";
                block(out, level + 1, depth - 1);
            }
            if (below(2)) {
                indent(out, level);
                out += "else:\n";
                block(out, level + 1, depth - 1);
            }
            // Returns instead of breaking: the last nested statement has already ended its line,
            // and the shared line end below the switch would add an empty one.
            return;
        }
        case 12:
            out += "for i, x in ";
            expr(out, 2);
            out += ":\n";
            block(out, level + 1, depth - 1);
            return;
        case 13:
            out += "switch ";
            expr(out, 2);
            out += ":\n";
            for (std::uint32_t i = 0, n = 1 + below(3); i < n; ++i) {
                indent(out, level + 1);
                // The label i runs from 0 to at most 2, so it never repeats within a switch or
                // meets the optional 9.
                out += "case " + std::to_string(i) + (below(2) ? ", 9" : "") + ":\n";
                block(out, level + 2, depth - 1);
            }
            if (below(2)) {
                indent(out, level + 1);
                out += "default:\n";
                block(out, level + 2, depth - 1);
            }
            return;
        case 14:
            out += "mutate v <- ledger.Actor(x).total:\n";
            block(out, level + 1, depth - 1);
            return;
        default:
            out += "observe v, w <- ledger.Sender.total, ledger.Logic.version:\n";
            block(out, level + 1, depth - 1);
            return;
        }
        out += "\n";
    }

    // True when the callee is an attribute chain.
    bool call(std::string& out, int depth) {
        static const char* const callees[] = {"f",     "obj.run",       "lib::call",
                                              "a.b.c", "Builtins.hash", "Environment.Now"};
        const std::uint32_t callee = below(6);
        out += callees[callee];
        out += "(";
        for (std::uint32_t i = 0, n = below(4); i < n; ++i) {
            if (i > 0) {
                out += ", ";
            }
            if (below(3) == 0) {
                out += "k" + std::to_string(i) + ": ";
            }
            // Arguments go one level down even when expr passes its own depth to call, so calls
            // within calls come to an end.
            expr(out, depth - 1);
        }
        out += ")";
        // These are the positions of obj.run and a.b.c in the table, so reordering it means
        // changing them too. The Builtins and Environment callees have a dot as well but do not
        // count as chains.
        return callee == 1 || callee == 3;
    }

    void atom(std::string& out) {
        switch (below(12)) {
        case 0:
            out += std::to_string(below(1000));
            break;
        case 1:
            out += "0x1F";
            break;
        case 2:
            out += "\"s" + std::to_string(below(10)) + "\"";
            break;
        case 3:
            out += below(2) ? "true" : "false";
            break;
        case 4:
            out += "Sender";
            break;
        case 5:
            out += "items[1][2:]";
            break;
        case 6:
            out += "obj.member.inner";
            break;
        default:
            out += name();
            break;
        }
    }

    void expr(std::string& out, int depth) {
        if (depth <= 0) {
            atom(out);
            return;
        }
        static const char* const binops[] = {
            " + ", " - ",  " * ", " / ",  " % ",  " | ",  " & ",  " ^ ",
            " < ", " <= ", " > ", " >= ", " == ", " != ", " && ", " || "};
        switch (below(14)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            // Comparisons and boolean operators are written in parentheses.
            const std::uint32_t op = below(16);
            // Operators from position 8 on are the comparisons and boolean ones. The single draw
            // serves both parentheses and the operator, so they match: op 12 gives "(x == y)", op
            // 0 gives "x + y".
            out += op >= 8 ? "(" : "";
            expr(out, depth - 1);
            out += binops[op];
            expr(out, depth - 1);
            out += op >= 8 ? ")" : "";
            break;
        }
        case 4:
            out += "(";
            expr(out, depth - 1);
            out += ")";
            break;
        case 5: {
            // "!" binds looser than the arithmetic operators.
            static const char* const unops[] = {"(!", "-", "+", "~"};
            const std::uint32_t op = below(4);
            out += unops[op];
            atom(out);
            out += op == 0 ? ")" : "";
            break;
        }
        case 6:
            // A "?" follows only an attribute chain.
            if (call(out, depth) && below(4) == 0) {
                out += "?";
            }
            break;
        case 7:
            // No braces or strings inside the replacement field.
            out += "f\"v{";
            out += name();
            out += " + ";
            out += std::to_string(below(10));
            out += "}w\"";
            break;
        case 8:
            out += "[]u64{";
            expr(out, depth - 1);
            out += ", ";
            expr(out, depth - 1);
            out += "}";
            break;
        case 9:
            out += "Map[u64]Bytes{1: 0x02, ";
            expr(out, depth - 1);
            out += ": 0x03}";
            break;
        case 10:
            out += "Point{x: ";
            expr(out, depth - 1);
            out += ", y}";
            break;
        case 11:
            out += "(";
            expr(out, depth - 1);
            out += " if ";
            expr(out, depth - 1);
            out += " else ";
            expr(out, depth - 1);
            out += ")";
            break;
        default:
            atom(out);
            break;
        }
    }

    std::uint64_t state_;
};

} // namespace velk::parser::testing
