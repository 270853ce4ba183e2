#include "src/cmd/expand.h"

namespace velk::cmd {

std::string expand(std::string_view line, const Environment& env) {
    std::string out;
    out.reserve(line.size());
    std::size_t i = 0;
    while (i < line.size()) {
        const std::size_t open = line.find('%', i);
        if (open == std::string_view::npos) {
            break;
        }
        out.append(line, i, open - i);
        const std::size_t close = line.find('%', open + 1);
        if (close == std::string_view::npos) {
            i = open;
            break;
        }
        const std::string_view name = line.substr(open + 1, close - open - 1);
        if (const std::string* value = name.empty() ? nullptr : env.find(name)) {
            out += *value;
            i = close + 1;
        } else {
            out.append(line, open, close - open);
            i = close;
        }
    }
    out.append(line, i);
    return out;
}

} // namespace velk::cmd
