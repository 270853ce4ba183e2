#include "ulvo/runtime/common/flat_list_words.h"

#include "support/poison.h"

namespace ulvo::runtime::common {

constinit thread_local KeptWordBlocks kept_word_blocks;

// A kept block is poisoned under the address sanitizer, so that a use of a list's block after
// the list let it go is still reported.
void* KeptWordBlocks::take(std::size_t& bytes) noexcept {
    if (count_ == 0 || blocks_[count_ - 1].bytes < bytes) {
        return nullptr;
    }
    const Block b = blocks_[--count_];
    velk::support::unpoison(b.data, b.bytes);
    bytes = b.bytes;
    return b.data;
}

void KeptWordBlocks::give(void* data, std::size_t bytes) noexcept {
    if (bytes <= kLargest && count_ < kKept && call_memory().Open()) {
        velk::support::poison(data, bytes);
        blocks_[count_++] = {data, bytes};
        return;
    }
    std::free(data);
}

void KeptWordBlocks::release() noexcept {
    while (count_ != 0) {
        const Block b = blocks_[--count_];
        velk::support::unpoison(b.data, b.bytes);
        std::free(b.data);
    }
}

} // namespace ulvo::runtime::common
