#pragma once

#include "parser/src/lexer.h"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

namespace velk::parser::testing {

// The stream as one line per item: token text form and span "row:col-row:col", or "error: ".
inline std::vector<std::string> lex(std::string_view text) {
    std::vector<std::string> out;
    Lexer lexer(text);
    while (auto item = lexer.next()) {
        if (!*item) {
            out.push_back("error: " + item->error().message());
            break;
        }
        const auto& s = **item;
        out.push_back(fmt::format("{} {}:{}-{}:{}", to_string(s.token), s.start.row,
                                  s.start.column, s.end.row, s.end.column));
    }
    return out;
}

}  // namespace velk::parser::testing
