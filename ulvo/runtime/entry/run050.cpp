// Run050: the entry point of the 0.7.1 engine, which runs logics of versions 0.6.0 to 0.7.1.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/entry/driver.h"
#include "ulvo/runtime/entry/host080.h"
#include "ulvo/runtime/v071/runtime.h"

namespace ulvo::runtime::entry {

namespace {

namespace v7 = v071;

// The 0.7.1 engine's records.
struct Records071 {
    using Artifact = v7::BytecodeArtifact;
    using Disk = v7::MemoryDisk;
    static constexpr std::string_view kLogicRecord = "LogicWithDisk060";
    static constexpr std::string_view kActorRecord = "ActorWithDisk071";
};

// Written into each result of this entry point, whatever version the logic has.
constexpr std::string_view kVersion050 = "0.7.1";
// A fixed limit given to the runtime at construction; the interactions have no say in it.
constexpr uint64_t kVolumeLimit050 = 100000;

// Wall clock time in whole seconds since the epoch, with the fraction cut off: 1.9 seconds gives
// 1.
uint64_t now_seconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

// Ties the 0.7.1 engine to the shared driver run_050_form, which is given this type as its
// template argument and finds the record types and the Session here.
struct Gen050 {
    using LogicRecord = LogicWithDisk<Records071>;
    using ActorRecord = ActorWithDisk<Records071>;
    using Ixn = IxnDriver040;
    using AccessPolicies = int;
    // This generation takes no access policies, so AccessPolicies is a plain int and
    // Session::access does nothing with it.
    static constexpr bool kTakesAccessControl = false;

    // State of one batch: a single runtime, the access levels of its actors and the results so
    // far. Actors have to be added before run, because add fills the level table and the origin's
    // level that run puts into the action.
    class Session {
    public:
        // The fuel limit of the first interaction is set for the whole runtime; run does not read
        // the limit of later ones. An empty asset engine is installed at once, so asset_store has
        // something to encode even when no store is passed in.
        Session(const Ixn& first, const Bytes32& origin)
            : origin_(origin),
              runtime_(v7::NewRuntime(now_seconds(), first.FuelLimit, kVolumeLimit050)),
              levels_(std::make_shared<v7::AccessTable>()) {
            runtime_->SetCryptography(std::make_shared<MockCryptography050>());
            runtime_->SetAssetEngine(std::make_unique<v7::LocalAssetEngine>());
        }

        // The batch's asset store, or an empty one, becomes the runtime's asset engine.
        tl::expected<void, std::string> assets(const std::optional<Bytes>& bytes) {
            // Without bytes the empty engine from the constructor stays in place. If decoding
            // fails, that engine is not replaced either.
            if (bytes) {
                auto engine = v7::DecodeAssetEngine(*bytes);
                if (!engine) {
                    return tl::unexpected(engine.error().text());
                }
                runtime_->SetAssetEngine(
                    std::make_unique<v7::LocalAssetEngine>(std::move(*engine)));
            }
            return {};
        }

        tl::expected<void, std::string> spawn(LogicRecord& l) {
            // A new disk is stored back into the record, so the record and the drive share it and
            // the caller can find the logic's writes there afterwards.
            if (!l.Disk) {
                l.Disk = std::make_shared<v7::MemoryDisk>();
            }
            auto drive = std::make_shared<v7::Drive>(l.LogicID, l.Disk);
            auto r = runtime_->Spawn(l.Artifact, drive, nullptr, l.LogicID);
            if (!r) {
                return tl::unexpected(r.error().message());
            }
            return {};
        }

        void access(AccessPolicies) {}

        tl::expected<void, std::string> add(ActorRecord& a) {
            tl::expected<v7::ActorPtr, Error> actor;
            // Level 0 makes a dynamic actor and level 1 a static one, both with a drive over the
            // record's disk. Other levels make a pure actor, which gets no drive, and leave the
            // record's disk alone.
            if (a.AccessLevel == 0 || a.AccessLevel == 1) {
                if (!a.Disk) {
                    a.Disk = std::make_shared<v7::MemoryDisk>();
                }
                auto drive = std::make_shared<v7::Drive>(a.ActorID, a.Disk);
                if (a.AccessLevel == 0) {
                    actor =
                        v7::NewDynamicActor(a.ActorID, true, drive, nullptr, &runtime_->meter());
                } else {
                    actor = v7::NewStaticActor(a.ActorID, true, drive, &runtime_->meter());
                }
            } else {
                actor = v7::NewPureActor(a.ActorID, true, &runtime_->meter());
            }
            if (!actor) {
                return tl::unexpected(
                    format(a.AccessLevel == 0 ? "Create dynamic actor %v error: %v"
                                              : "Create static actor %v error: %v",
                           std::span<const uint8_t>(a.ActorID), actor.error().message()));
            }
            (*levels_)[a.ActorID] = a.AccessLevel;
            // If the origin is not among the added actors, its level stays at the initial 0, the
            // same value a dynamic actor has.
            if (a.ActorID == origin_) {
                origin_level_ = a.AccessLevel;
            }
            runtime_->AddActor(std::move(*actor));
            return {};
        }

        tl::expected<void, std::string> run(const Ixn& ixn, const Bytes32& target) {
            const v7::ActionOption options[] = {v7::SetAccess(origin_, origin_level_),
                                                v7::SetAccessList(levels_)};
            // A failure to build the action is returned as an error of run. An error raised by the
            // call itself is kept in its result, and run still succeeds.
            auto action = v7::NewAction(ixn.Callsite, ixn.Calldata, options, origin_);
            if (!action) {
                return tl::unexpected(action.error().message());
            }
            v7::CallResult r = runtime_->Call(target, std::move(*action));
            results_.push_back(CallResultWithEvents050{std::string(kVersion050),
                                                       r.meterState.EffortSpent, std::move(r.out),
                                                       std::move(r.err), events_050(r.log)});
            return {};
        }

        tl::expected<std::string, std::string> results() const { return results_hex(results_); }

        // Encodes the engine the runtime holds now, so the text depends on when this is called;
        // call it after the last run to include all changes.
        std::string asset_store() const { return encode_hex(runtime_->assetEngine()->Encode()); }

    private:
        Bytes32 origin_;
        std::unique_ptr<v7::Runtime> runtime_;
        std::shared_ptr<v7::AccessTable> levels_;
        int64_t origin_level_ = 0;
        std::vector<CallResultWithEvents050> results_;
    };
};

} // namespace

} // namespace ulvo::runtime::entry

// The last member of the arguments, which Run080 fills with access control, is left empty. The
// result block also starts empty, unlike in Run040, and is released through ReleaseResult050.
extern "C" return_result_050* Run050(const char* logics, const char* actors,
                                     const char* interactions, const char* origin,
                                     const char* logic_name, const char* asset_store) {
    using namespace ulvo::runtime::entry;
    auto text = [](const char* p) {
        return p != nullptr ? std::string_view(p) : std::string_view();
    };
    const Args050 args{text(logics),
                       text(actors),
                       text(interactions),
                       text(origin),
                       text(logic_name),
                       text(asset_store),
                       {}};
    return guarded(Block050{}, [&](Block050& out) { run_050_form<Gen050>(args, out); });
}
