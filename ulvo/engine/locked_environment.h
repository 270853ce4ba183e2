#pragma once

// An environment behind its own read-write lock. A writer that leaves by an exception poisons
// the lock; a poisoned lock is an internal fault for every taker but `try_write`. One thread
// never holds two guards of one environment: a second take stops the process instead of
// hanging.

#include <atomic>
#include <exception>
#include <shared_mutex>
#include <string>

#include <tl/expected.hpp>

#include "ulvo/engine/environment.h"

namespace ulvo::engine {

class LockedEnvironment {
public:
    LockedEnvironment() = default;
    explicit LockedEnvironment(Environment env) : env_(std::move(env)) {}
    LockedEnvironment(const LockedEnvironment&) = delete;
    LockedEnvironment& operator=(const LockedEnvironment&) = delete;

    class ReadGuard {
    public:
        explicit ReadGuard(LockedEnvironment& owner);
        ~ReadGuard();
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        const Environment& operator*() const { return owner_.env_; }
        const Environment* operator->() const { return &owner_.env_; }

    private:
        LockedEnvironment& owner_;
    };

    class WriteGuard {
    public:
        ~WriteGuard();
        WriteGuard(WriteGuard&& other) noexcept;
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        Environment& operator*() const { return owner_->env_; }
        Environment* operator->() const { return &owner_->env_; }

    private:
        friend class LockedEnvironment;
        explicit WriteGuard(LockedEnvironment& owner);
        LockedEnvironment* owner_;
        int exceptions_;
    };

    ReadGuard read() { return ReadGuard(*this); }
    WriteGuard write();
    // The write guard, or the lock error's text when the lock is poisoned.
    tl::expected<WriteGuard, std::string> try_write();

    bool poisoned() const { return poisoned_.load(); }

    // Read and write under a guard held for the call.
    template <class F> decltype(auto) with_read(F&& f) {
        ReadGuard g = read();
        return f(*g);
    }
    template <class F> decltype(auto) with_write(F&& f) {
        WriteGuard g = write();
        return f(*g);
    }

private:
    void enter() const;
    void leave() const;

    std::shared_mutex mutex_;
    std::atomic<bool> poisoned_{false};
    Environment env_;
};

// The text of a poisoned lock.
inline constexpr std::string_view kPoisonedLock = "poisoned lock: another task failed inside";

} // namespace ulvo::engine
