#pragma once

// Records kept for reuse, as the call-argument records of a machine are: a record whose last
// holder lets it go comes back with its storage, emptied by `Record::recycle()`, for the next
// `take`, and its shared count's block with it, so that once the pool holds enough no record or
// block is made or destroyed. Every record taken must be let go before the pool ends.

#include <cstddef>
#include <memory>
#include <vector>

namespace ulvo::runtime {

template <class Record> class RecordPool {
public:
    RecordPool() = default;
    RecordPool(const RecordPool&) = delete;
    RecordPool& operator=(const RecordPool&) = delete;
    ~RecordPool() {
        for (Record* r : records_) {
            delete r;
        }
        for (void* b : blocks_) {
            ::operator delete(b);
        }
    }

    std::shared_ptr<Record> take() {
        Record* r = nullptr;
        if (!records_.empty()) {
            r = records_.back();
            records_.pop_back();
        } else {
            r = new Record();
        }
        return std::shared_ptr<Record>(r, Back{this}, Blocks<Record>{this});
    }

private:
    // The most records and blocks kept; past them, what is let go is destroyed.
    static constexpr std::size_t kKept = 256;

    struct Back {
        RecordPool* pool;
        void operator()(Record* r) const {
            r->recycle();
            if (pool->records_.size() < kKept) {
                pool->records_.push_back(r);
            } else {
                delete r;
            }
        }
    };
    // The shared count's block: every block of one pool has the one size of its control block.
    template <class T> struct Blocks {
        using value_type = T;
        RecordPool* pool;
        explicit Blocks(RecordPool* p) : pool(p) {}
        template <class U> Blocks(const Blocks<U>& o) : pool(o.pool) {}
        T* allocate(std::size_t n) {
            if (n == 1 && !pool->blocks_.empty()) {
                void* b = pool->blocks_.back();
                pool->blocks_.pop_back();
                return static_cast<T*>(b);
            }
            return static_cast<T*>(::operator new(n * sizeof(T)));
        }
        void deallocate(T* p, std::size_t n) {
            if (n == 1 && pool->blocks_.size() < kKept) {
                pool->blocks_.push_back(p);
            } else {
                ::operator delete(p);
            }
        }
        template <class U> bool operator==(const Blocks<U>& o) const { return pool == o.pool; }
    };

    std::vector<Record*> records_;
    std::vector<void*> blocks_;
};

} // namespace ulvo::runtime
