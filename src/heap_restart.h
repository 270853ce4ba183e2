#pragma once

// A compile touches some hundred megabytes of heap once. Where the kernel gives huge pages only
// to memory that asks for them (transparent_hugepage "madvise"), the C library's allocator asks
// only when told so at start-up, through GLIBC_TUNABLES. velklang then starts itself once more
// with that setting, and puts the environment back as it was before it runs anything.

#include <optional>
#include <string>
#include <string_view>

namespace velk::cli {

/// Holds the caller's GLIBC_TUNABLES across the restart: "=" and its value, or "-" when unset.
inline constexpr const char* kSavedTunables = "VELK_SAVED_TUNABLES";

struct HeapRestart {
    std::string tunables; ///< GLIBC_TUNABLES of the restarted program
    std::string saved;    ///< the value of kSavedTunables it gets
};

/// Whether to restart, given GLIBC_TUNABLES and LD_PRELOAD (null when unset) and the text of
/// /sys/kernel/mm/transparent_hugepage/enabled. No restart when the caller chose the setting
/// (or the program has restarted already), when a tool is preloaded (a profiler or checker
/// would lose the program), or when the kernel's policy makes it moot.
std::optional<HeapRestart> plan_heap_restart(const char* tunables, const char* preload,
                                             std::string_view policy);

/// The GLIBC_TUNABLES to put back after the restart, from kSavedTunables' value: nullopt
/// when it was unset.
std::optional<std::string> restored_tunables(std::string_view saved);

} // namespace velk::cli
