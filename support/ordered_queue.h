#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace velk::support {

/// Items numbered from 0, put by any threads in any order, once each, and taken by one thread
/// in their order: the taker waits for the next one. The number of items is given when the
/// queue opens, which the taker waits for too; a queue closed before its end gives the taker
/// nothing more.
template <class T> class OrderedQueue {
public:
    /// `count` items will come.
    void open(std::size_t count) {
        const std::lock_guard lock(mutex_);
        slots_.resize(count);
        opened_ = true;
        changed_.notify_all();
    }

    /// Item `i` below the count, once; dropped where the queue is closed.
    void put(std::size_t i, T item) {
        const std::lock_guard lock(mutex_);
        if (closed_) {
            return;
        }
        slots_[i].emplace(std::move(item));
        if (i == next_) {
            changed_.notify_all();
        }
    }

    /// No more items come: a taker that waits, or will, is given nothing.
    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    /// The number of items, once the queue opens; nothing where it is closed first.
    std::optional<std::size_t> count() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return opened_ || closed_; });
        if (!opened_) {
            return std::nullopt;
        }
        return slots_.size();
    }

    /// Whether the next item has come, so that `take` would not wait.
    bool ready() {
        const std::lock_guard lock(mutex_);
        return next_ < slots_.size() && slots_[next_].has_value();
    }

    /// The next item, once it has come; nothing past the last or where the queue is closed
    /// first.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return closed_ || (opened_ && (next_ >= slots_.size() || slots_[next_].has_value()));
        });
        if (closed_ || next_ >= slots_.size()) {
            return std::nullopt;
        }
        std::optional<T> item = std::exchange(slots_[next_], std::nullopt);
        ++next_;
        return item;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<T>> slots_;
    std::size_t next_ = 0;
    bool opened_ = false;
    bool closed_ = false;
};

} // namespace velk::support
