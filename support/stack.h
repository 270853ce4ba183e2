#pragma once

#include <cstddef>
#include <functional>

namespace velk::support {

/// Runs `work` on a thread of its own with a stack of `bytes` and waits for it; on the calling
/// thread when no such thread can be made.
void run_on_stack(std::size_t bytes, const std::function<void()>& work);

} // namespace velk::support
