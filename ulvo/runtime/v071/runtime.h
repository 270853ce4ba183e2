#pragma once

// The 0.7.1 runtime: one batch of interactions over loaded logics and participants, each
// interaction run as a call with a fresh meter and inboxes; a failed top-level call leaves
// no storage change behind.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/v071/asset/engine.h"
#include "ulvo/runtime/v071/builtins/asset_methods.h"
#include "ulvo/runtime/v071/interp/machine.h"

namespace ulvo::runtime::v071 {

// Built-in value methods by primitive, and standard-library routines by code.
struct StandardLibrary {
    std::unordered_map<int64_t, MethodTable> methods;
    std::unordered_map<uint64_t, BuiltinCallable> callables;
};
// The method tables of the seven declarable primitives and the hash and signature routines.
StandardLibrary NewStandardLibrary();

inline constexpr uint8_t kSupportedUlvoVersion = 3;

// "0.7.1" and "0.7.1-unstable".
const std::string& Version();
const std::string& VersionWithMeta();

// Gives the storage a participant runs on during one call, in place of the one it holds.
class StorageSource {
public:
    virtual ~StorageSource() = default;
    // An error leaves the participant on its own storage.
    virtual tl::expected<std::shared_ptr<Drive>, Error> Storage(const Bytes32& id) const = 0;
};

class Runtime {
public:
    // Frames all machines of one runtime may hold together, so that calls across logics stay
    // within the native stack.
    static constexpr std::size_t kMaxRuntimeDepth = 1024;

    Runtime(uint64_t timestamp, uint64_t effort_limit, uint64_t volume_limit);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Loads a logic over its storage; its machine is appended in load order.
    tl::expected<void, Error> Spawn(ArtifactPtr artifact, std::shared_ptr<Drive> storage,
                                    std::shared_ptr<IdentifierSet> dynamic_access,
                                    const Bytes32& id);
    // Ignored for a loaded logic's identifier; replaces an actor under the same one.
    void AddActor(ActorPtr actor);
    // Never fails outright: every failure is in the result. A top-level call resets the meter
    // with `meter`; `storage`, when given, rebinds every logic and participant it yields a
    // storage for, and a refused rebinding ends the call at once.
    CallResult Call(const Bytes32& logic, ActionPtr action, const StorageSource* storage = nullptr,
                    std::span<const LimitOption> meter = {});

    void Emit(const Bytes32& logic, const Bytes32& actor, MessagePtr message);
    // The events of all inboxes, logics in ascending identifier order; the inboxes empty.
    std::vector<MessageLog> DumpMessages();
    BorrowedSlots borrows() const;
    void dropBorrows();

    Machine* machine(const Bytes32& logic);
    const std::vector<std::unique_ptr<Machine>>& machines() const { return machines_; }
    ActorPtr actor(const Bytes32& id) const;

    Meter& meter() { return meter_; }
    uint64_t timestamp() const { return timestamp_; }
    const StandardLibrary& standardLib() const { return stdlib_; }
    StandardLibrary& standardLib() { return stdlib_; }

    // The signature service; absent until the host sets one.
    Cryptography* cryptography() const { return cryptography_.get(); }
    void SetCryptography(std::shared_ptr<Cryptography> c) { cryptography_ = std::move(c); }
    // The asset store; asset logics load only once it is set.
    AssetEngine* assetEngine() const { return assetEngine_.get(); }
    void SetAssetEngine(std::unique_ptr<AssetEngine> e) { assetEngine_ = std::move(e); }
    const AssetMethodSet& assetMethods() const { return assetMethods_; }
    // Runs the asset method of the code on the runtime's engine and meter.
    tl::expected<RegisterSet, Exception>
    ExecuteAssetMethod(const MemoryAsset& asset, AssetMethod code, const RegisterSet& inputs,
                       const AccessTable* accessList, const Bytes32& origin);

    // Frames held by all machines together.
    std::size_t& depth() { return depth_; }

    // Whether the logics loaded from now on run on the quick handlers (the default) or on the
    // generic ones alone, as tests hold them side by side.
    bool quick() const { return quick_; }
    void SetQuickPaths(bool on) { quick_ = on; }

private:
    bool top_level() const;
    // Gives every actor the source yields a storage for that storage; the first refusal.
    Exception rebind(const StorageSource& source);
    // Starts or ends the storage journal of every disk the runtime reaches.
    void journal(bool begin, bool keep);

    StandardLibrary stdlib_;
    std::shared_ptr<Cryptography> cryptography_;
    std::unique_ptr<AssetEngine> assetEngine_;
    AssetMethodSet assetMethods_;
    std::vector<std::unique_ptr<Machine>> machines_;
    std::unordered_map<Bytes32, ActorPtr, Bytes32Hash> actors_;
    std::map<Bytes32, std::unique_ptr<Inbox>> events_;
    Meter meter_;
    uint64_t timestamp_;
    std::size_t depth_ = 0;
    bool quick_ = true;
};

std::unique_ptr<Runtime> NewRuntime(uint64_t timestamp, uint64_t effort_limit,
                                    uint64_t volume_limit);

// Inline: every instruction charges, and every direct comparison asks both.
inline bool Machine::meterComputeOp(uint64_t amount) {
    return runtime_->meter().Charge(amount);
}

inline bool Machine::meterComputeOpUnlocked(uint64_t amount) {
    return runtime_->meter().ChargeUnlocked(amount);
}

inline bool Machine::CanPush() const {
    return runtime_->depth() < Runtime::kMaxRuntimeDepth && stack_.size() < CallStack::kMaxDepth;
}

} // namespace ulvo::runtime::v071
