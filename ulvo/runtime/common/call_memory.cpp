/*
 * Keeps a memory account per thread, which the outermost scope opens with the thread's next bound
 * and resets when it ends.
 */
#include "ulvo/runtime/common/call_memory.h"

#include "ulvo/runtime/common/flat_list_words.h"

namespace ulvo::runtime {

constinit thread_local CallMemory this_call_memory;

namespace {

constinit thread_local uint64_t next_bound = kCallMemoryBound;

} // namespace

uint64_t next_call_memory_bound() noexcept {
    return next_bound;
}

void set_next_call_memory_bound(uint64_t bound) noexcept {
    next_bound = bound;
}

CallMemoryScope::CallMemoryScope() noexcept : outermost_(!this_call_memory.open_) {
    if (outermost_) {
        // The bound is read only here, so one set while a call runs first applies to the next
        // outermost call.
        this_call_memory.bound_ = next_bound;
        this_call_memory.taken_ = 0;
        this_call_memory.open_ = true;
    }
}

CallMemoryScope::~CallMemoryScope() {
    if (outermost_) {
        common::kept_word_blocks.release();
        this_call_memory = CallMemory();
    }
}

} // namespace ulvo::runtime
