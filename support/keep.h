#pragma once

#include <type_traits>
#include <utility>

namespace velk::support {

/// Whether values handed to `keep_until_exit` are left for the end of the process to give
/// back. A command that exits once it is done turns it on: taking apart a compile's tables
/// piece by piece costs time and frees nothing the exit does not.
void set_keep_until_exit(bool on);
bool keeping_until_exit();

namespace detail {
void keep(void* holder);
} // namespace detail

/// Takes `value`: destroys it now, or keeps it reachable until the process ends.
template <class T> void keep_until_exit(T&& value) {
    using V = std::remove_cvref_t<T>;
    if (!keeping_until_exit()) {
        V gone(std::forward<T>(value));
        return;
    }
    detail::keep(new V(std::forward<T>(value)));
}

} // namespace velk::support
