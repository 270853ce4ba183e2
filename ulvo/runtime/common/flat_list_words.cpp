#include "ulvo/runtime/common/flat_list_words.h"

#if defined(__SANITIZE_ADDRESS__)
#define ULVO_KEPT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ULVO_KEPT_ASAN 1
#endif
#endif

#ifdef ULVO_KEPT_ASAN
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#define ASAN_UNPOISON_MEMORY_REGION(addr, size) ((void)(addr), (void)(size))
#endif

namespace ulvo::runtime::common {

constinit thread_local KeptWordBlocks kept_word_blocks;

// A kept block is poisoned under the address sanitizer, so that a use of a list's block after
// the list let it go is still reported.
void* KeptWordBlocks::take(std::size_t& bytes) noexcept {
    if (count_ == 0 || blocks_[count_ - 1].bytes < bytes) {
        return nullptr;
    }
    const Block b = blocks_[--count_];
    ASAN_UNPOISON_MEMORY_REGION(b.data, b.bytes);
    bytes = b.bytes;
    return b.data;
}

void KeptWordBlocks::give(void* data, std::size_t bytes) noexcept {
    if (bytes <= kLargest && count_ < kKept && call_memory().Open()) {
        ASAN_POISON_MEMORY_REGION(data, bytes);
        blocks_[count_++] = {data, bytes};
        return;
    }
    std::free(data);
}

void KeptWordBlocks::release() noexcept {
    while (count_ != 0) {
        const Block b = blocks_[--count_];
        ASAN_UNPOISON_MEMORY_REGION(b.data, b.bytes);
        std::free(b.data);
    }
}

} // namespace ulvo::runtime::common
