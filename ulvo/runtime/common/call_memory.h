#pragma once

// The memory of one running call: the bytes its values take as they grow (texts and byte
// strings joined or copied, entries appended, lists and maps merged or copied, arrays made, keys
// inserted) are counted against one bound, so a call that would outgrow it ends with an
// exception of its engine instead of taking the host's memory. The count only rises while the call
// runs: it is an upper bound of what the call holds, kept with one add and one compare per growth.
//
// The account belongs to the thread that runs the call; calls made from inside a call share the
// outermost call's account. Outside a call nothing is bounded.

#include <cstdint>
#include <limits>
#include <string_view>

namespace ulvo::runtime {

// The bytes a call's values may grow by: 1 GiB, room for a list of 16 million entries (a loop
// over range(10^7) builds one). What the host then holds for them is a small multiple of it
// (allocator headers, the spare room of growing vectors), well under the memory of an ordinary
// machine, and far above what a call can grow to within its default fuel.
inline constexpr uint64_t kCallMemoryBound = uint64_t{1} << 30;

// What one entry of a list or map counts: its slot and the register it holds.
inline constexpr uint64_t kEntryBytes = 64;

// The message of the exception a call past the bound ends with.
inline constexpr std::string_view kCallMemoryExhausted = "call memory exhausted";

class CallMemory {
public:
    // Takes n bytes when they fit under the bound; otherwise changes nothing.
    bool Take(uint64_t n) noexcept {
        if (n > bound_ - taken_) [[unlikely]] {
            return false;
        }
        taken_ += n;
        return true;
    }
    // n entries of `each` bytes; a total past 2^64 - 1 never fits.
    bool TakeEntries(uint64_t n, uint64_t each = kEntryBytes) noexcept {
        return (each == 0 || n <= kUnbounded / each) && Take(n * each);
    }
    // A write of a map key: a new key takes an entry; one the map holds only needs an account
    // that is not full.
    bool TakeKey(bool present) noexcept { return present ? !Full() : TakeEntries(1); }
    // Counts n bytes of growth that cannot be refused where it happens (a copy): past the bound
    // the account is full, so the next growth that can be refused is, and so is a write of a
    // value into a list, map or class.
    void Force(uint64_t n) noexcept { taken_ = n > bound_ - taken_ ? bound_ : taken_ + n; }
    bool Full() const noexcept { return taken_ == bound_; }
    uint64_t Taken() const noexcept { return taken_; }
    uint64_t Bound() const noexcept { return bound_; }
    bool Open() const noexcept { return open_; }

private:
    friend class CallMemoryScope;
    static constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();

    uint64_t bound_ = kUnbounded;
    uint64_t taken_ = 0;
    bool open_ = false;
};

// The account of the call running on this thread; constant-initialized, so a read is a plain
// thread-local access.
extern constinit thread_local CallMemory this_call_memory;
inline CallMemory& call_memory() noexcept {
    return this_call_memory;
}

// The bound the next outermost call on this thread opens its account with: kCallMemoryBound,
// unless a test set a smaller one.
uint64_t next_call_memory_bound() noexcept;
void set_next_call_memory_bound(uint64_t bound) noexcept;

// Opens this thread's account for the outermost call and closes it when that call ends; a scope
// opened inside an open one changes nothing.
class CallMemoryScope {
public:
    CallMemoryScope() noexcept;
    ~CallMemoryScope();
    CallMemoryScope(const CallMemoryScope&) = delete;
    CallMemoryScope& operator=(const CallMemoryScope&) = delete;

private:
    bool outermost_;
};

// For tests: the calls run while it lives open their accounts with `bound`.
class ScopedCallMemoryBound {
public:
    explicit ScopedCallMemoryBound(uint64_t bound) noexcept : before_(next_call_memory_bound()) {
        set_next_call_memory_bound(bound);
    }
    ~ScopedCallMemoryBound() { set_next_call_memory_bound(before_); }
    ScopedCallMemoryBound(const ScopedCallMemoryBound&) = delete;
    ScopedCallMemoryBound& operator=(const ScopedCallMemoryBound&) = delete;

private:
    uint64_t before_;
};

} // namespace ulvo::runtime
