#include "src/cmd/environment.h"

#include <algorithm>
#include <cstring>

namespace velk::cmd {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return lower(x) == lower(y); });
}

Environment Environment::from(char** entries) {
    Environment env;
    for (char** e = entries; e != nullptr && *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr || eq == *e) {
            continue;
        }
        env.vars_.emplace_back(std::string(*e, static_cast<std::size_t>(eq - *e)),
                               std::string(eq + 1));
    }
    return env;
}

const std::string* Environment::find(std::string_view name) const {
    const std::string* loose = nullptr;
    for (const auto& [k, v] : vars_) {
        if (k == name) {
            return &v;
        }
        if (loose == nullptr && equal_ignoring_case(k, name)) {
            loose = &v;
        }
    }
    return loose;
}

void Environment::set(std::string_view name, std::string_view value) {
    for (auto& [k, v] : vars_) {
        if (k == name) {
            v = value;
            return;
        }
    }
    for (auto& [k, v] : vars_) {
        if (equal_ignoring_case(k, name)) {
            v = value;
            return;
        }
    }
    vars_.emplace_back(std::string(name), std::string(value));
}

void Environment::remove(std::string_view name) {
    std::erase_if(vars_, [&](const auto& kv) { return equal_ignoring_case(kv.first, name); });
}

std::vector<std::pair<std::string, std::string>>
Environment::with_prefix(std::string_view prefix) const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& kv : vars_) {
        if (kv.first.size() >= prefix.size() &&
            equal_ignoring_case(std::string_view(kv.first).substr(0, prefix.size()), prefix)) {
            out.push_back(kv);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(),
                                            b.first.end(),
                                            [](char x, char y) { return lower(x) < lower(y); });
    });
    return out;
}

std::vector<std::string> Environment::entries() const {
    std::vector<std::string> out;
    out.reserve(vars_.size());
    for (const auto& [k, v] : vars_) {
        out.push_back(k + "=" + v);
    }
    return out;
}

} // namespace velk::cmd
