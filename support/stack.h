#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <tl/expected.hpp>

namespace velk::support {

/// Room for work that recurses once per level of a tree as deep as the parser takes, in any
/// build: four times what the deepest trees take in a sanitizer build, whose frames take
/// several times the room of the optimised build's.
inline constexpr std::size_t kDeepStack = std::size_t{64} << 20;

/// Runs `work` with `bytes` of stack: in place where the calling thread has that room left, or
/// is the main thread, whose limit can be raised to it for the while; else on a thread of its
/// own, waited for. What `work` threw is thrown here. Where no such thread can be had, the work
/// does not run, and the error says so with the system's reason: the caller's own stack may be
/// far smaller.
tl::expected<void, std::string> run_with_stack(std::size_t bytes,
                                               const std::function<void()>& work);

} // namespace velk::support
