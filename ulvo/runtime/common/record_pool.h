#pragma once

// Records kept for reuse, as the call-argument records of a machine are: a record whose last
// holder lets it go comes back with its storage, emptied by `Record::recycle()`, for the next
// `take`. A record and the block of its shared count are made together, once, as one node, and
// a node let go is linked into a free list through its block's room, so that once the pool
// holds enough no record or block is made or destroyed. Every record taken must be let go
// before the pool ends.

#include <cstddef>
#include <memory>
#include <new>

namespace ulvo::runtime {

template <class Record> class RecordPool {
public:
    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool() {
        while (free_ != nullptr) {
            Node* n = free_;
            free_ = n->next();
            delete n;
        }
    }

    std::shared_ptr<Record> take() {
        Node* n = free_;
        if (n != nullptr) [[likely]] {
            free_ = n->next();
            --kept_;
        } else {
            n = new Node();
        }
        return std::shared_ptr<Record>(&n->record, Back{}, Blocks<Record>{this, n});
    }

private:
    // The most nodes kept; past them, a node let go is destroyed.
    static constexpr std::size_t kKept = 256;

    // The room of the shared count's block, which holds the free list's link while the node is
    // free.
    struct Node {
        alignas(std::max_align_t) unsigned char block[64];
        Record record;

        Node* next() const { return *std::launder(reinterpret_cast<Node* const*>(block)); }
        void link(Node* n) { ::new (static_cast<void*>(block)) Node*(n); }
    };

    struct Back {
        void operator()(Record* r) const { r->recycle(); }
    };
    // The shared count's block: the room of the record's node, and the node back to the pool
    // with it.
    template <class T> struct Blocks {
        using value_type = T;
        RecordPool* pool;
        Node* node;
        Blocks(RecordPool* p, Node* n) : pool(p), node(n) {}
        template <class U> Blocks(const Blocks<U>& o) : pool(o.pool), node(o.node) {}
        T* allocate(std::size_t) {
            static_assert(sizeof(T) <= sizeof(Node::block) && alignof(T) <= alignof(Node));
            return reinterpret_cast<T*>(node->block);
        }
        void deallocate(T*, std::size_t) { pool->give(node); }
        template <class U> bool operator==(const Blocks<U>& o) const { return node == o.node; }
    };

    void give(Node* n) {
        if (kept_ == kKept) [[unlikely]] {
            delete n;
            return;
        }
        n->link(free_);
        free_ = n;
        ++kept_;
    }

    Node* free_ = nullptr;
    std::size_t kept_ = 0;
};

} // namespace ulvo::runtime
