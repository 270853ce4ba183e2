#pragma once

// Marks on memory held for reuse, for the address sanitizer: a read or write of poisoned bytes
// is reported as a use after release. Without the sanitizer they do nothing.

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define VELK_SUPPORT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELK_SUPPORT_ASAN 1
#endif
#endif

#ifdef VELK_SUPPORT_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace velk::support {

inline void poison(const void* data, std::size_t bytes) {
#ifdef VELK_SUPPORT_ASAN
    ASAN_POISON_MEMORY_REGION(data, bytes);
#else
    (void)data;
    (void)bytes;
#endif
}

inline void unpoison(const void* data, std::size_t bytes) {
#ifdef VELK_SUPPORT_ASAN
    ASAN_UNPOISON_MEMORY_REGION(data, bytes);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace velk::support
