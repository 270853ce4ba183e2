#pragma once

// The runtime of one call batch: logics spawned as machines over their artifacts and drives,
// the other actors, one event inbox per logic and the asset engine. `Call` runs one action on
// its target logic; an outermost call installs the call context, fresh inboxes, an asset
// snapshot and a storage journal, and undoes assets and storage when it fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/cryptography.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/state/actor.h"
#include "ulvo/runtime/v083/state/artifact.h"
#include "ulvo/runtime/v083/state/asset_engine.h"
#include "ulvo/runtime/v083/state/asset_methods.h"
#include "ulvo/runtime/v083/state/events.h"

namespace ulvo::runtime::v083 {

inline constexpr std::string_view kVersion = "0.8.3";

extern const OnFirstUse<Exception> ExceptLogicNotFound;
extern const OnFirstUse<Exception> ExceptMissingCallContext;
extern const OnFirstUse<Exception> ExceptMissingEffortMeter;
extern const OnFirstUse<Exception> ExceptMissingStorageMeter;
extern const OnFirstUse<Exception> ExceptSlotsStillBorrowed;
// ReferenceNotFound "actor 0x%s not found".
Exception ExceptActorNotFound(const Bytes32& id);

using runtime::Cryptography;

// An effort meter over the shared meter that the machines charge instructions to.
class MeteredEffort final : public EffortMeter {
public:
    explicit MeteredEffort(Meter& m) : EffortMeter(&m), meter_(m) {}
    uint64_t EffortAvailable() const override { return meter_.EffortAvailable(); }
    uint64_t EffortLimit() const override { return meter_.limits().effort; }
    uint64_t EffortSpent() const override { return meter_.State().EffortSpent; }
    tl::expected<void, Error> Spend(uint64_t amount) override;
    Meter& meter() const { return meter_; }

private:
    Meter& meter_;
};

struct CallResult {
    std::optional<zorn::Document> out;
    std::optional<ErrorResult> err;
    std::vector<MessageLog> log;
    uint64_t effort = 0;

    bool Ok() const { return !err.has_value(); }
};

// Gives the storage of a logic or actor for a call; unused by the system's own callers.
using StorageProvider =
    std::function<tl::expected<std::shared_ptr<Observable>, Error>(const Bytes32&)>;

class Runtime;
using RuntimeOption = std::function<void(Runtime&)>;

// A spawned logic: its artifact, its own actor and its machine, which caches the decoded
// elements.
struct RuntimeLogic {
    ArtifactPtr artifact;
    std::shared_ptr<DynamicActor> actor;
    std::unique_ptr<Machine> machine;
};
RuntimeOption WithCryptography(std::shared_ptr<Cryptography> c);

class Runtime {
public:
    using Logic = RuntimeLogic;

    uint64_t timestamp() const { return timestamp_; }
    Cryptography* cryptography() const { return cryptography_.get(); }
    LocalAssetEngine* assetEngine() const { return assetEngine_.get(); }
    CallContext* callContext() const { return callContext_; }

    void BindAssetEngine(std::shared_ptr<LocalAssetEngine> e) { assetEngine_ = std::move(e); }
    tl::expected<void, Error> Spawn(const Bytes32& id, ArtifactPtr artifact,
                                    std::shared_ptr<Mutable> storage,
                                    std::span<const ActorOption> options = {});
    void AddActor(ActorPtr actor);
    CallResult Call(CallContext* context, const ActionPtr& action, const StorageProvider* provider,
                    const Bytes32& logic);

    tl::expected<void, Error> Emit(Message m, const Bytes32& logic, const Bytes32& actor);
    std::vector<MessageLog> DumpMessages();
    bool IsRunning() const;
    tl::expected<Logic*, Exception> FindMachine(const Bytes32& id);
    void AddInbox(const Bytes32& id);
    // The logic actor or registered actor with the identifier.
    tl::expected<ActorPtr, Exception> FindActor(const Bytes32& id) const;
    // As above, borrowed; null when there is none.
    Actor* actor_of(const Bytes32& id) const;
    // Runs an asset method on the bound engine for a caller at `level`.
    tl::expected<RegisterSet, Exception>
    ExecuteAssetMethod(CallContext& context, const Register& asset, uint8_t code, Callargs& inputs,
                       const AccessTable* access, int64_t level, const Bytes32& operator_);

    const std::vector<std::unique_ptr<Logic>>& machines() const { return machines_; }

private:
    friend Runtime NewRuntime(uint64_t, std::span<const RuntimeOption>);
    friend RuntimeOption WithCryptography(std::shared_ptr<Cryptography>);

    BorrowedSlots borrows() const;
    void dropBorrows();
    void journal(bool begin, bool keep);
    CallResult callMachine(Logic& logic, const ActionPtr& action);

    uint64_t timestamp_ = 0;
    std::shared_ptr<Cryptography> cryptography_;
    std::shared_ptr<LocalAssetEngine> assetEngine_;
    std::vector<std::unique_ptr<Logic>> machines_;
    std::unordered_map<Bytes32, ActorPtr, Bytes32Hash, Bytes32Equal> actors_;
    std::unordered_map<Bytes32, std::unique_ptr<Inbox>, Bytes32Hash> events_;
    CallContext* callContext_ = nullptr;
};

Runtime NewRuntime(uint64_t timestamp, std::span<const RuntimeOption> options = {});

} // namespace ulvo::runtime::v083
