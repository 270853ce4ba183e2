#include "ulvo/engine/locked_environment.h"

#include <algorithm>
#include <vector>

#include "support/fatal.h"

namespace ulvo::engine {

namespace {
// The environments whose guard this thread holds.
thread_local std::vector<const LockedEnvironment*> held;
} // namespace

void LockedEnvironment::enter() const {
    if (std::find(held.begin(), held.end(), this) != held.end()) {
        velk::support::fatal("environment lock taken twice by one thread");
    }
    held.push_back(this);
}

void LockedEnvironment::leave() const {
    held.erase(std::find(held.begin(), held.end(), this));
}

LockedEnvironment::ReadGuard::ReadGuard(LockedEnvironment& owner) : owner_(owner) {
    owner_.enter();
    owner_.mutex_.lock_shared();
    if (owner_.poisoned()) {
        velk::support::fatal(kPoisonedLock);
    }
}

LockedEnvironment::ReadGuard::~ReadGuard() {
    owner_.mutex_.unlock_shared();
    owner_.leave();
}

LockedEnvironment::WriteGuard::WriteGuard(LockedEnvironment& owner)
    : owner_(&owner), exceptions_(std::uncaught_exceptions()) {
    owner_->enter();
    owner_->mutex_.lock();
}

LockedEnvironment::WriteGuard::WriteGuard(WriteGuard&& other) noexcept
    : owner_(other.owner_), exceptions_(other.exceptions_) {
    other.owner_ = nullptr;
}

LockedEnvironment::WriteGuard::~WriteGuard() {
    if (owner_ == nullptr) {
        return;
    }
    if (std::uncaught_exceptions() > exceptions_) {
        owner_->poisoned_.store(true);
    }
    owner_->mutex_.unlock();
    owner_->leave();
}

tl::expected<LockedEnvironment::WriteGuard, std::string> LockedEnvironment::try_write() {
    WriteGuard g(*this);
    if (poisoned()) {
        return tl::unexpected(std::string(kPoisonedLock));
    }
    return g;
}

LockedEnvironment::WriteGuard LockedEnvironment::write() {
    auto g = try_write();
    if (!g) {
        velk::support::fatal(kPoisonedLock);
    }
    return std::move(*g);
}

} // namespace ulvo::engine
