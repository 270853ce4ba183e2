// Run080: the current engine's entry point.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/entry/driver.h"
#include "ulvo/runtime/entry/host080.h"
#include "ulvo/runtime/v083/state/drive.h"
#include "ulvo/runtime/v083/state/runtime.h"
#include "ulvo/runtime/zorn/bigint.h"

namespace ulvo::runtime::entry {

namespace {

namespace v8 = v083;

// The current engine's records.
struct Records080 {
    using Artifact = v8::BytecodeArtifact;
    using Disk = v8::MemoryDisk;
    static constexpr std::string_view kLogicRecord = "LogicRecord080";
    static constexpr std::string_view kActorRecord = "ActorRecord080";
};
using LogicRecord080 = LogicWithDisk<Records080>;
using ActorRecord080 = ActorWithDisk<Records080>;

// One interaction as decoded from the caller. Session reads the two limits, the callsite and the
// calldata; the kind, fuel price and hash are decoded but not used by it.
struct IxnDriver080 {
    std::string Kind;
    zorn::BigInt FuelPrice;
    uint64_t FuelLimit = 0;
    uint64_t VolumeLimit = 0;
    std::string Callsite;
    zorn::Document Calldata;
    Bytes32 Hash{};
};
ULVO_ZORN_RECORD(IxnDriver080, ULVO_ZORN_FIELD(Kind), ULVO_ZORN_FIELD(FuelPrice),
                 ULVO_ZORN_FIELD(FuelLimit), ULVO_ZORN_FIELD(VolumeLimit),
                 ULVO_ZORN_FIELD(Callsite), ULVO_ZORN_FIELD(Calldata), ULVO_ZORN_FIELD(Hash))

using CallResultWithEvents080 = CallResultWithEvents050;

// The version every result of this entry point carries, as the readers expect.
constexpr std::string_view kResultVersion = "0.7.1";
// Shared by spawn and add, which test for an all-zero id themselves before they construct a Drive,
// as make_shared has no error to hand back.
constexpr std::string_view kZeroDrive = "cannot create drive with zero identifier";

// Nanoseconds since the epoch, where the 0.7.1 entry point passes whole seconds. The two values
// are not interchangeable.
uint64_t now_nanoseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count());
}

// The counterpart of Gen050 for the current engine, used with the same driver. Here the driver's
// access policies are a real PolicyMap and end up in the call context.
struct Gen080 {
    using LogicRecord = LogicRecord080;
    using ActorRecord = ActorRecord080;
    using Ixn = IxnDriver080;
    using AccessPolicies = PolicyMap;
    static constexpr bool kTakesAccessControl = true;

    // Holds one batch. The calls depend on each other: assets sets the engine that asset_store
    // reads, and access creates the context that add and run pass on, so both have to come before
    // those.
    class Session {
    public:
        // Both limits come from the first interaction and are only stored here; access later
        // builds the context from them. Limits in later interactions have no effect.
        Session(const Ixn& first, const Bytes32& origin)
            : origin_(origin), limits_{first.FuelLimit, first.VolumeLimit} {
            const v8::RuntimeOption options[] = {
                v8::WithCryptography(std::make_shared<MockCryptography050>())};
            runtime_ = std::make_unique<v8::Runtime>(v8::NewRuntime(now_nanoseconds(), options));
        }

        tl::expected<void, std::string> assets(const std::optional<Bytes>& bytes) {
            if (!bytes) {
                // Without a store the batch starts with an empty engine. The constructor binds
                // none, so this branch is needed even when there is nothing to decode.
                engine_ = std::make_shared<v8::LocalAssetEngine>(v8::NewAssetEngine());
            } else {
                auto e = v8::DecodeAssetEngine(*bytes);
                if (!e) {
                    return tl::unexpected(e.error().text());
                }
                engine_ = std::make_shared<v8::LocalAssetEngine>(std::move(*e));
            }
            // Session and runtime share this one engine, so asset_store sees what the calls
            // changed.
            runtime_->BindAssetEngine(engine_);
            return {};
        }

        tl::expected<void, std::string> spawn(LogicRecord& l) {
            // Checked first, so a refused logic gets neither a disk nor a drive.
            if (l.LogicID == Bytes32{}) {
                return tl::unexpected(std::string(kZeroDrive));
            }
            if (!l.Disk) {
                // Kept in the record as well as in the drive, so the logic's writes remain
                // reachable through the record.
                l.Disk = std::make_shared<v8::MemoryDisk>();
            }
            auto drive = std::make_shared<v8::Drive>(l.LogicID, l.Disk);
            auto r = runtime_->Spawn(l.LogicID, l.Artifact, drive);
            if (!r) {
                return tl::unexpected(r.error().message());
            }
            return {};
        }

        // Call this once, before the first add: actors receive the raw context pointer, and a
        // second call would destroy the context that earlier actors point at.
        void access(PolicyMap policies) {
            context_ = std::make_unique<CallContextImpl>(limits_.effort, limits_.volume,
                                                         std::move(policies));
        }

        tl::expected<void, std::string> add(ActorRecord& a) {
            const auto dynamic = a.AccessLevel == 0;
            // Both the zero id and a failed constructor report through here, so the two errors
            // have the same form and name the actor.
            auto failed = [&](const std::string& why) {
                return tl::unexpected(format(dynamic ? "Create dynamic actor %v error: %v"
                                                     : "Create static actor %v error: %v",
                                             std::span<const uint8_t>(a.ActorID), why));
            };
            tl::expected<v8::ActorPtr, Error> actor;
            if (a.AccessLevel == 0 || a.AccessLevel == 1) {
                // Only actors with a drive need a nonzero id. With a zero id, levels 0 and 1 are
                // refused here, while a pure actor goes on to its constructor.
                if (a.ActorID == Bytes32{}) {
                    return failed(std::string(kZeroDrive));
                }
                // As with logics, a missing disk is created in the record itself so that the drive
                // and the record share it.
                if (!a.Disk) {
                    a.Disk = std::make_shared<v8::MemoryDisk>();
                }
                auto drive = std::make_shared<v8::Drive>(a.ActorID, a.Disk);
                if (dynamic) {
                    actor = v8::NewDynamicActor(true, drive, context_.get(), {}, a.ActorID);
                } else {
                    actor = v8::NewStaticActor(true, drive, context_.get(), {}, a.ActorID);
                }
            } else {
                actor = v8::NewPureActor(true, context_.get(), {}, a.ActorID);
            }
            if (!actor) {
                return failed(actor.error().message());
            }
            runtime_->AddActor(std::move(*actor));
            return {};
        }

        // Returns an error only when the action cannot be built. What goes wrong inside the call
        // is recorded in results_ next to its effort and events, and later interactions can still
        // run.
        tl::expected<void, std::string> run(const Ixn& ixn, const Bytes32& target) {
            auto action = v8::NewAction(ixn.Callsite, ixn.Calldata, {}, origin_);
            if (!action) {
                return tl::unexpected(action.error().message());
            }
            v8::ActionPtr shared = std::move(*action);
            // The same context serves each interaction of the batch and must already exist.
            v8::CallResult r = runtime_->Call(context_.get(), shared, nullptr, target);
            results_.push_back(CallResultWithEvents080{std::string(kResultVersion), r.effort,
                                                       std::move(r.out), std::move(r.err),
                                                       events_050(r.log)});
            return {};
        }

        tl::expected<std::string, std::string> results() const { return results_hex(results_); }

        // Needs a successful assets call first, as engine_ is null until then.
        std::string asset_store() const { return encode_hex(engine_->Encode()); }

    private:
        Bytes32 origin_;
        Limits limits_;
        // The context outlives the runtime and actors that point at it.
        std::unique_ptr<CallContextImpl> context_;
        // Members are destroyed in reverse order: the runtime goes first, then this engine, then
        // the context. Keep the declarations in this order.
        std::shared_ptr<v8::LocalAssetEngine> engine_;
        std::unique_ptr<v8::Runtime> runtime_;
        std::vector<CallResultWithEvents080> results_;
    };
};

} // namespace

} // namespace ulvo::runtime::entry

// Takes the arguments of Run050 plus the access control text. A null pointer there, as in the
// others, is read as empty text.
extern "C" return_result_050* Run080(const char* logics, const char* actors,
                                     const char* interactions, const char* origin,
                                     const char* logic_name, const char* asset_store,
                                     const char* access_control) {
    using namespace ulvo::runtime::entry;
    auto text = [](const char* p) {
        return p != nullptr ? std::string_view(p) : std::string_view();
    };
    const Args050 args{text(logics),     text(actors),      text(interactions),  text(origin),
                       text(logic_name), text(asset_store), text(access_control)};
    return guarded(Block050{}, [&](Block050& out) { run_050_form<Gen080>(args, out); });
}

// Releases the blocks of both Run050 and Run080, which return the same type.
extern "C" void ReleaseResult050(return_result_050* block) {
    ulvo::runtime::entry::release_block(block);
}
