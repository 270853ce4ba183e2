#include "parser/ast/node_pool.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "support/poison.h"

namespace velk::ast::node_pool {

// A free chunk: the next one on its list, and the one given back `lead` chunks before it,
// which is taken `lead` takes after it while the list is taken in the order it was given
// back. The list is scattered over the blocks: a take fetches that chunk early, before its
// link is read and its node is written. Should takes and gives mix, the chunk named may be
// another; fetching it is then only wasted.
struct Free {
    Free* next;
    Free* ahead;
};

// A chain of free chunks of one size.
struct Chain {
    Free* head = nullptr;
    std::size_t count = 0;
};

namespace {

constexpr std::size_t class_count = largest / alignment;
constexpr std::size_t block_bytes = std::size_t{1} << 16;
// Spare chunks a thread keeps per size; past it, half of them go to the shared list.
constexpr std::size_t kept = 4096;
// How many takes ahead a free chunk names the chunk to fetch.
constexpr std::size_t lead = 8;

std::size_t class_of(std::size_t size) {
    return (size + alignment - 1) / alignment - 1;
}
std::size_t chunk_bytes(std::size_t cls) {
    return (cls + 1) * alignment;
}

// A free chunk's link is readable; the rest of it, the chunk it names ahead included, is
// poisoned under the address sanitizer, so that a use after giving back is still reported.
// The pool reads the chunk named ahead only once the chunk is taken.
void poison(void* chunk, std::size_t bytes) {
    constexpr std::size_t link = sizeof(Free::next);
    support::poison(static_cast<char*>(chunk) + link, bytes - link);
}
void unpoison(void* chunk, std::size_t bytes) {
    support::unpoison(chunk, bytes);
}

} // namespace

// An arena's blocks (kept reachable for the leak checker) and the chains threads handed over.
struct Arena::Store {
    std::vector<void*> blocks;
    std::array<std::vector<Chain>, class_count> chains;
    // The number of chains of each size, read without the lock: a thread whose list runs dry
    // looks here before it takes the lock.
    std::array<std::atomic<std::size_t>, class_count> waiting{};
    // Told apart from every other arena's, so that a thread knows its chunks are of another.
    std::uint64_t generation = 0;
};

namespace {

using Store = Arena::Store;

// The lock over every arena's blocks and chains and over which arena is in use.
struct Pool {
    Pool() { process.generation = made; }

    std::mutex mutex;
    Store process;
    Store* in_use = &process;
    // Generations given out.
    std::uint64_t made = 1;
};

Pool& pool() {
    // Never destroyed: chunks are given back until the very end of the process.
    static Pool* p = new Pool;
    return *p;
}

// The generation of the arena in use, read without the lock on every take and give.
constinit std::atomic<std::uint64_t> in_use_generation{1};

// One thread's free lists and the rest of its current block, all of the arena `store`.
// Trivially destructible, so that it stays usable after the thread's exit handler below has
// run.
struct Local {
    std::array<Chain, class_count> lists{};
    // The chunks given back last, per size, in a ring: the `ahead` of the next one given.
    std::array<std::array<Free*, lead>, class_count> recent{};
    std::array<std::uint8_t, class_count> recent_at{};
    char* next = nullptr;
    char* end = nullptr;
    Store* store = nullptr;
    // Of `store` when the thread took it up; none at first.
    std::uint64_t generation = 0;
    bool ended = false;
};
thread_local constinit Local local{};

void hand_over_locked(Store& store, std::size_t cls, Chain chain) {
    if (chain.count == 0) {
        return;
    }
    store.chains[cls].push_back(chain);
    store.waiting[cls].store(store.chains[cls].size(), std::memory_order_relaxed);
}

void hand_over(std::size_t cls, Chain chain) {
    const std::lock_guard lock(pool().mutex);
    hand_over_locked(*local.store, cls, chain);
}

// The thread's spare chunks to their arena's shared list, where that arena is still there:
// the process's, or the one in use. Those of an arena taken apart are left.
void hand_over_all(Pool& p) {
    if (local.store == &p.process || local.generation == p.in_use->generation) {
        for (std::size_t cls = 0; cls < class_count; ++cls) {
            try {
                hand_over_locked(*local.store, cls, local.lists[cls]);
            } catch (...) {
                // Out of memory for the shared list's entry: the chain stays unused.
            }
        }
    }
    for (auto& list : local.lists) {
        list = {};
    }
}

// At a thread's end its spare chunks go to the shared list.
struct ExitHandler {
    bool armed = false;
    ~ExitHandler() {
        Pool& p = pool();
        const std::lock_guard lock(p.mutex);
        hand_over_all(p);
        local.ended = true;
    }
};
thread_local ExitHandler exit_handler;

// Makes sure the calling thread's exit handler runs; called when a thread's lists gain
// chunks from elsewhere than its own giving back (which starts from an empty list).
void arm() {
    exit_handler.armed = true;
}

// The thread takes up the arena in use, leaving what it held of another.
[[gnu::noinline]] void take_up() {
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    hand_over_all(p);
    const bool ended = local.ended;
    local = Local{};
    local.ended = ended;
    local.store = p.in_use;
    local.generation = p.in_use->generation;
}

// Makes the calling thread's lists those of the arena in use.
inline void keep_up() {
    if (local.generation != in_use_generation.load(std::memory_order_relaxed)) [[unlikely]] {
        take_up();
    }
}

// Takes a chain of the size from the shared list, if one is left.
[[gnu::noinline]] bool take_waiting(Store& store, std::size_t cls, Chain& into) {
    const std::lock_guard lock(pool().mutex);
    auto& chains = store.chains[cls];
    if (chains.empty()) {
        return false;
    }
    into = chains.back();
    chains.pop_back();
    store.waiting[cls].store(chains.size(), std::memory_order_relaxed);
    return true;
}

// The lock is taken only when chains of the size are waiting: a thread whose list is empty
// asks on every take.
inline bool take_shared(std::size_t cls, Chain& into) {
    Store& store = *local.store;
    return store.waiting[cls].load(std::memory_order_relaxed) != 0 &&
           take_waiting(store, cls, into);
}

char* new_block() {
    // Through operator new, so that the heap figures of the benchmarks count the blocks, and
    // the address sanitizer sees a use of a released one.
    void* block = ::operator new (block_bytes, std::align_val_t{alignment});
    const std::lock_guard lock(pool().mutex);
    local.store->blocks.push_back(block);
    return static_cast<char*>(block);
}

void* cut(std::size_t bytes) {
    if (static_cast<std::size_t>(local.end - local.next) < bytes) {
        local.next = new_block();
        local.end = local.next + block_bytes;
        support::poison(local.next, block_bytes);
    }
    void* chunk = local.next;
    local.next += bytes;
    unpoison(chunk, bytes);
    return chunk;
}

} // namespace

Arena::Arena() : store_(new Store) {
    Pool& p = pool();
    const std::lock_guard lock(p.mutex);
    store_->generation = ++p.made;
    previous_ = std::exchange(p.in_use, store_);
    in_use_generation.store(store_->generation, std::memory_order_relaxed);
}

Arena::~Arena() {
    {
        Pool& p = pool();
        const std::lock_guard lock(p.mutex);
        p.in_use = previous_;
        in_use_generation.store(previous_->generation, std::memory_order_relaxed);
    }
    for (void* block : store_->blocks) {
        support::unpoison(block, block_bytes);
        ::operator delete (block, std::align_val_t{alignment});
    }
    delete store_;
}

std::size_t Arena::blocks() const {
    const std::lock_guard lock(pool().mutex);
    return store_->blocks.size();
}

void* take(std::size_t size) {
    const std::size_t cls = class_of(size);
    const std::size_t bytes = chunk_bytes(cls);
    keep_up();
    if (local.ended) {
        // Past the thread's exit handler: straight from and to the shared list.
        Chain chain;
        if (take_shared(cls, chain)) {
            Free* f = chain.head;
            unpoison(f, bytes);
            chain.head = f->next;
            --chain.count;
            hand_over(cls, chain);
            return f;
        }
        return cut(bytes);
    }
    Chain& list = local.lists[cls];
    if (list.head == nullptr && take_shared(cls, list)) {
        arm();
    }
    if (Free* f = list.head) {
        unpoison(f, bytes);
        list.head = f->next;
        --list.count;
        // The next chunk, should the one named ahead not be it, and the one taken `lead`
        // takes from now, over the whole of its bytes.
        __builtin_prefetch(list.head, 1);
        if (char* later = reinterpret_cast<char*>(f->ahead)) {
            __builtin_prefetch(later, 1);
            __builtin_prefetch(later + bytes - 1, 1);
        }
        return f;
    }
    return cut(bytes);
}

void give(void* chunk, std::size_t size) noexcept {
    const std::size_t cls = class_of(size);
    const std::size_t bytes = chunk_bytes(cls);
    auto* f = static_cast<Free*>(chunk);
    keep_up();
    if (local.ended) {
        f->next = nullptr;
        f->ahead = nullptr;
        poison(f, bytes);
        try {
            hand_over(cls, Chain{f, 1});
        } catch (...) {
            // The chunk stays unused until its arena is released.
        }
        return;
    }
    Chain& list = local.lists[cls];
    if (list.head == nullptr) {
        arm();
    }
    f->next = list.head;
    std::uint8_t& at = local.recent_at[cls];
    f->ahead = std::exchange(local.recent[cls][at], f);
    at = static_cast<std::uint8_t>((at + 1) % lead);
    poison(f, bytes);
    list.head = f;
    ++list.count;
    if (list.count > kept) {
        // The newest half stays; the older half goes to the shared list.
        Free* last = list.head;
        for (std::size_t i = 1; i < kept / 2; ++i) {
            last = last->next;
        }
        Chain rest{last->next, list.count - kept / 2};
        last->next = nullptr;
        list.count = kept / 2;
        try {
            hand_over(cls, rest);
        } catch (...) {
            // Out of memory for the shared list's entry: keep the chain here.
            last->next = rest.head;
            list.count += rest.count;
        }
    }
}

std::size_t spare(std::size_t size) {
    keep_up();
    return local.lists[class_of(size)].count;
}

} // namespace velk::ast::node_pool
