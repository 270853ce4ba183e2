#include "src/heap_restart.h"

namespace velk::cli {

namespace {
constexpr std::string_view kHugeTunable = "glibc.malloc.hugetlb";
}

std::optional<HeapRestart> plan_heap_restart(const char* tunables, const char* preload,
                                             std::string_view policy) {
    if (preload != nullptr && *preload != '\0') {
        return std::nullopt;
    }
    const std::string_view current = tunables != nullptr ? tunables : "";
    if (current.find(kHugeTunable) != std::string_view::npos ||
        policy.find("[madvise]") == std::string_view::npos) {
        return std::nullopt;
    }
    HeapRestart r;
    r.tunables = std::string(current);
    if (!r.tunables.empty()) {
        r.tunables += ':';
    }
    r.tunables += std::string(kHugeTunable) + "=1";
    r.saved = tunables != nullptr ? "=" + std::string(current) : "-";
    return r;
}

std::optional<std::string> restored_tunables(std::string_view saved) {
    if (saved.starts_with('=')) {
        return std::string(saved.substr(1));
    }
    return std::nullopt;
}

} // namespace velk::cli
