/*
 * Runs calls on loaded logics and undoes what a failed one did. Spawn appends machines and
 * AddActor registers participants; actors made by Spawn are handed the runtime's own meter. Call
 * tells the outermost call from a nested one by whether the machines' stacks are empty: the
 * outermost resets the meter and inboxes, copies the asset engine and opens the storage journals,
 * and nested calls run inside that state. On the way out, the slots still borrowed are compared
 * with those borrowed before, and the journals close according to the verdict.
 */
#include "ulvo/runtime/v071/runtime.h"

#include <algorithm>
#include <utility>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/v071/storage/drive.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace ulvo::runtime::v071 {

const std::string& Version() {
    static const std::string v = format("%d.%d.%d", 0, 7, 1);
    return v;
}

const std::string& VersionWithMeta() {
    static const std::string v = Version() + "-unstable";
    return v;
}

// Method tables are keyed by the primitive's integer value, routines by their point. emplace keeps
// the first entry, so a second row with the same point would be dropped silently.
StandardLibrary NewStandardLibrary() {
    StandardLibrary lib;
    for (Primitive p : {Primitive::Bool, Primitive::Bytes, Primitive::String, Primitive::Identifier,
                        Primitive::U64, Primitive::I64, Primitive::U256}) {
        lib.methods.emplace(static_cast<int64_t>(p), builtin_methods(p));
    }
    for (const CryptoBuiltin& row : CryptographyBuiltins()) {
        BuiltinCallable b;
        b.Fields = {row.inputs, row.outputs};
        b.Name = std::string(row.name);
        b.Cost = row.cost;
        b.Point = row.point;
        b.crypto = row.run;
        lib.callables.emplace(row.point, std::move(b));
    }
    return lib;
}

Runtime::Runtime(uint64_t timestamp, uint64_t effort_limit, uint64_t volume_limit)
    : stdlib_(NewStandardLibrary()), assetMethods_(NewAssetMethodSet()),
      meter_(NewMeter({SetEffortLimit(effort_limit), SetVolumeLimit(volume_limit)})),
      timestamp_(timestamp) {}

std::unique_ptr<Runtime> NewRuntime(uint64_t timestamp, uint64_t effort_limit,
                                    uint64_t volume_limit) {
    return std::make_unique<Runtime>(timestamp, effort_limit, volume_limit);
}

// Linear search in load order, null when absent. Machines sit behind unique_ptr, so a returned
// pointer survives later growth of the vector.
Machine* Runtime::machine(const Bytes32& logic) {
    for (const auto& m : machines_) {
        if (m->LogicActor()->Identifier() == logic) {
            return m.get();
        }
    }
    return nullptr;
}

ActorPtr Runtime::actor(const Bytes32& id) const {
    auto it = actors_.find(id);
    return it == actors_.end() ? nullptr : it->second;
}

// Every check comes before the append, so a refused load leaves the runtime's machines and actors
// unchanged.
tl::expected<void, Error> Runtime::Spawn(ArtifactPtr artifact, std::shared_ptr<Drive> storage,
                                         std::shared_ptr<IdentifierSet> dynamic_access,
                                         const Bytes32& id) {
    // Exact match, not a minimum: with 3 supported, artifacts of version 2 and of version 4 are
    // both refused.
    if (artifact->Version != kSupportedUlvoVersion) {
        return tl::unexpected(
            Error::format("invalid logic: artifact version %v can't run on ULVO engine %v",
                          static_cast<uint64_t>(artifact->Version),
                          static_cast<uint64_t>(kSupportedUlvoVersion)));
    }
    if (machine(id) != nullptr) {
        return tl::unexpected(Error("runtime already contains logic with the same identifier"));
    }
    if (actors_.contains(id)) {
        return tl::unexpected(Error("runtime already contains actor with the same identifier"));
    }
    if (artifact->Kind() == static_cast<uint8_t>(ArtifactKind::Asset) && !assetEngine_) {
        return tl::unexpected(Error("missing asset engine to run asset logic"));
    }
    // The actor holds a pointer to meter_, and the machine below a reference to the runtime, so
    // neither may outlive this object.
    auto a = NewDynamicActor(id, true, std::move(storage), std::move(dynamic_access), &meter_);
    if (!a) {
        return tl::unexpected(std::move(a.error()));
    }
    machines_.push_back(std::make_unique<Machine>(*this, std::move(artifact), std::move(*a)));
    return {};
}

void Runtime::AddActor(ActorPtr actor) {
    if (machine(actor->Identifier()) != nullptr) {
        return;
    }
    // std::move is only a cast here: the identifier is read for the key before the assignment
    // takes the pointer.
    actors_[actor->Identifier()] = std::move(actor);
}

// Also true when no machine is loaded, as all_of holds on an empty range.
bool Runtime::top_level() const {
    return std::all_of(machines_.begin(), machines_.end(),
                       [](const auto& m) { return m->stack().empty(); });
}

// With begin set, keep is ignored. Actors without an accessor, storage or disk are skipped. The
// call goes out per actor, not per disk, so a disk shared by two actors gets it twice.
void Runtime::journal(bool begin, bool keep) {
    auto each = [&](const Actor& a) {
        const auto& acc = a.accessor();
        if (!acc || acc->storage() == nullptr || !acc->storage()->disk()) {
            return;
        }
        MemoryDisk& disk = *acc->storage()->disk();
        if (begin) {
            disk.BeginJournal();
        } else {
            disk.EndJournal(keep);
        }
    };
    for (const auto& m : machines_) {
        each(*m->LogicActor());
    }
    for (const auto& [_, a] : actors_) {
        each(*a);
    }
}

// Only an exception from SetStorage counts as a refusal. It stops the walk, and actors visited
// earlier stay on their new storage.
Exception Runtime::rebind(const StorageSource& source) {
    auto each = [&](Actor& a) -> Exception {
        auto drive = source.Storage(a.Identifier());
        return drive ? a.SetStorage(std::move(*drive)) : nullptr;
    };
    for (const auto& m : machines_) {
        if (Exception e = each(*m->LogicActor())) {
            return e;
        }
    }
    for (const auto& [_, a] : actors_) {
        if (Exception e = each(*a)) {
            return e;
        }
    }
    return nullptr;
}

CallResult Runtime::Call(const Bytes32& logic, ActionPtr action, const StorageSource* storage,
                         std::span<const LimitOption> meter) {
    // Must be read before the target runs, since it decides who resets the state here and who
    // closes the journals at the end.
    const bool top = top_level();
    const CallMemoryScope memory;
    std::unique_ptr<AssetEngine> snapshot;
    if (top) {
        meter_.Reset(meter);
        events_.clear();
        for (const auto& m : machines_) {
            // Each loaded logic starts with an empty inbox; Emit adds others on demand.
            const Bytes32& id = m->LogicActor()->Identifier();
            events_.emplace(id, std::make_unique<Inbox>(id));
        }
        if (assetEngine_) {
            // Taken only by the outermost call. A failed nested call therefore restores no assets
            // itself; that happens if the outermost call fails too.
            snapshot = assetEngine_->Clone();
        }
    }
    if (storage != nullptr) {
        // Returning here is possible without closing a journal, because none has been opened by
        // this call yet.
        if (Exception e = rebind(*storage)) {
            CallResult refused;
            refused.err = ErrorResult::from(e->with_trace({}));
            return refused;
        }
    }
    // Storage written by a failed interaction is put back, as its assets are; the journal
    // starts on the storage the call runs on.
    if (top) {
        journal(true, false);
    }
    // Measured on entry, not assumed empty: a nested call may start while its callers hold slots,
    // and those must not count against it.
    const BorrowedSlots before = borrows();
    Machine* target = machine(logic);
    CallResult result;
    if (target == nullptr) {
        result.err = ErrorResult::from(ExceptLogicNotFound->with_trace({}));
        if (top) {
            // Nothing ran since the journal was opened, so there is nothing to roll back and it is
            // closed as kept.
            journal(false, true);
        }
        return result;
    }
    result = target->Call(std::move(action));
    // Asked again after the run. While an outer call still has frames, the messages stay in the
    // inboxes and go into that call's log.
    if (top_level()) {
        result.log = DumpMessages();
    }
    result.meterState = meter_.State();
    bool failed = result.err.has_value();
    const BorrowedSlots after = borrows();
    // A call has to give back what it borrowed. If a logic had no persistent slot out before and
    // slot 2 is out after, the call fails even though the target reported success. A call that
    // already failed keeps its own error.
    if (!failed && !Equals(before, &after)) {
        failed = true;
        CallResult still;
        still.err = ErrorResult::from(target->trace(ExceptSlotsStillBorrowed));
        result = std::move(still);
    }
    if (failed) {
        // Unsaved buffers are discarded here; writes that already reached a disk are undone by the
        // journal below.
        dropBorrows();
        if (snapshot) {
            assetEngine_ = std::move(snapshot);
        }
    }
    if (top) {
        journal(false, !failed);
    }
    return result;
}

tl::expected<RegisterSet, Exception>
Runtime::ExecuteAssetMethod(const MemoryAsset& asset, AssetMethod code, const RegisterSet& inputs,
                            const AccessTable* accessList, const Bytes32& origin) {
    // The qualifier selects the free function; the bare name would find this member again. The
    // engine pointer is null until one is set.
    return v071::ExecuteAssetMethod(assetMethods_, assetEngine_.get(), meter_, asset, code, inputs,
                                    accessList, origin);
}

void Runtime::Emit(const Bytes32& logic, const Bytes32& actor, MessagePtr message) {
    auto it = events_.find(logic);
    if (it == events_.end()) {
        it = events_.emplace(logic, std::make_unique<Inbox>(logic)).first;
    }
    it->second->Emit(std::move(message), actor);
}

// Messages are grouped by logic, not by time: if logic B emits before logic A, A's messages still
// come first when its identifier is lower.
std::vector<MessageLog> Runtime::DumpMessages() {
    std::vector<MessageLog> out;
    for (auto& [id, inbox] : events_) {
        for (auto& m : inbox->DumpMessages()) {
            const MessageBody& body = m.message->body();
            out.push_back(MessageLog{body.Topics, body.Values, m.ActorID, id});
        }
    }
    return out;
}

// Union over all actors, keyed by logic. If one actor holds slot 0 of a logic and another holds
// slot 2, the persistent set reads {0, 2}; who holds which is not kept.
BorrowedSlots Runtime::borrows() const {
    BorrowedSlots all;
    auto merge = [&all](const BorrowedSlots& b) {
        for (const auto& [logic, scopes] : b) {
            ScopedSlots& into = all[logic];
            if (scopes.empty()) {
                continue;
            }
            // Indexing creates both scopes, so a logic with a record shows an empty set rather
            // than a missing one.
            into[kPersistent];
            into[kTransient];
            for (const auto& [scope, slots] : scopes) {
                into[scope].insert(slots.begin(), slots.end());
            }
        }
    };
    for (const auto& m : machines_) {
        // Loaded logics are listed even with no borrow at all.
        all.try_emplace(m->LogicActor()->Identifier());
        merge(m->LogicActor()->Borrows());
    }
    for (const auto& [_, a] : actors_) {
        merge(a->Borrows());
    }
    return all;
}

// Ends borrows of all logics and participants, not just of the logic that was called.
void Runtime::dropBorrows() {
    for (const auto& m : machines_) {
        m->LogicActor()->DropBorrows();
    }
    for (const auto& [_, a] : actors_) {
        a->DropBorrows();
    }
}

} // namespace ulvo::runtime::v071
