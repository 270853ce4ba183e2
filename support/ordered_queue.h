#pragma once

#include <algorithm>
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
/// nothing more. A taker that keeps up may give the queue a window, for which a putter waits
/// until its item is near enough the next to take, so that few items wait at once.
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

    /// No more items come: a taker that waits, or will, is given nothing, and no putter waits.
    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
        room_.notify_all();
    }

    /// From now on `wait_for_room` waits while its item is `window` or more past the next to
    /// take; 0 for no window.
    void limit(std::size_t window) {
        const std::lock_guard lock(mutex_);
        window_ = window;
        room_.notify_all();
    }

    /// Returns once item `i` is within the window of the next to take, or the queue is closed;
    /// where it waits, until it is within half the window, so that the taker wakes a putter
    /// once for many items. Whoever waits here must not hold up an item before it.
    void wait_for_room(std::size_t i) {
        std::unique_lock lock(mutex_);
        if (closed_ || window_ == 0 || i < next_ + window_) {
            return;
        }
        waiting_.push_back(i);
        room_.wait(lock, [&] { return closed_ || window_ == 0 || near(i); });
        waiting_.erase(std::find(waiting_.begin(), waiting_.end(), i));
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
        if (std::any_of(waiting_.begin(), waiting_.end(), [&](std::size_t i) { return near(i); })) {
            room_.notify_all();
        }
        return item;
    }

private:
    // Whether item `i` is within half the window of the next to take.
    bool near(std::size_t i) const { return i < next_ + (window_ + 1) / 2; }

    std::mutex mutex_;
    std::condition_variable changed_;
    // For the putters that wait for the window, and the items they wait to put.
    std::condition_variable room_;
    std::vector<std::optional<T>> slots_;
    std::size_t next_ = 0;
    std::size_t window_ = 0;
    std::vector<std::size_t> waiting_;
    bool opened_ = false;
    bool closed_ = false;
};

} // namespace velk::support
