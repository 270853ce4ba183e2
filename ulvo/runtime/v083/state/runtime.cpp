/*
 * Runs actions on spawned logics and makes each outermost call all-or-nothing for storage and
 * assets. Spawn checks an artifact and ties it to an actor and a machine; Call prepares the shared
 * state, and callMachine resolves the callable, raises its access levels and executes it. A call
 * counts as outermost when no machine has a frame on its stack, and only that call installs the
 * context, resets the inboxes, opens the journals and closes them again. Nested calls reuse the
 * stored context and leave the final keep or undo to the outermost one.
 */
#include "ulvo/runtime/v083/state/runtime.h"

#include <algorithm>

#include "support/hex.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/state/cryptography.h"

namespace ulvo::runtime::v083 {

constinit const OnFirstUse<Exception> ExceptLogicNotFound =
    on_first_use<[] { return share(new_exception(kind::ReferenceNotFound, "logic not found")); }>();
constinit const OnFirstUse<Exception> ExceptMissingCallContext =
    on_first_use<[] { return share(new_exception(kind::CallFailure, "missing call context")); }>();
constinit const OnFirstUse<Exception> ExceptMissingEffortMeter = on_first_use<[] {
    return share(new_exception(kind::CallFailure, "missing effort meter in call context"));
}>();
constinit const OnFirstUse<Exception> ExceptMissingStorageMeter = on_first_use<[] {
    return share(new_exception(kind::CallFailure, "missing storage meter in call context"));
}>();
constinit const OnFirstUse<Exception> ExceptSlotsStillBorrowed =
    on_first_use<[] { return share(new_exception(kind::StorageError, "slots still borrowed")); }>();

Exception ExceptActorNotFound(const Bytes32& id) {
    return share(new_exception(kind::ReferenceNotFound,
                               "actor 0x" + velk::support::to_hex(id) + " not found"));
}

tl::expected<void, Error> MeteredEffort::Spend(uint64_t amount) {
    // Storage and asset charges come from the running call, as its instructions' do: they take
    // the same quick way and leave the instructions after them theirs.
    if (!meter_.Charge(amount)) {
        return tl::unexpected(Error("meter exhausted"));
    }
    return {};
}

RuntimeOption WithCryptography(std::shared_ptr<Cryptography> c) {
    // The pointer is copied into the runtime, not moved, so one option can be applied to several
    // runtimes that then share the service.
    return [c = std::move(c)](Runtime& r) { r.cryptography_ = c; };
}

Runtime NewRuntime(uint64_t timestamp, std::span<const RuntimeOption> options) {
    Runtime r;
    r.timestamp_ = timestamp;
    // Options run in the order given, after the timestamp is set, so a later option overrides an
    // earlier one that sets the same field.
    for (const RuntimeOption& o : options) {
        o(r);
    }
    return r;
}

// --- set-up -------------------------------------------------------------------------------

tl::expected<void, Error> Runtime::Spawn(const Bytes32& id, ArtifactPtr artifact,
                                         std::shared_ptr<Mutable> storage,
                                         std::span<const ActorOption> options) {
    // All checks come before machines_ is changed, so a refused spawn leaves the runtime's list of
    // logics as it was.
    if (id == Bytes32{}) {
        return tl::unexpected(Error("invalid logic: identifier cannot be the zero identifier"));
    }
    if (!artifact) {
        return tl::unexpected(Error("invalid logic: missing artifact"));
    }
    if (artifact->GetVersion() != kSupportedArtifactVersion) {
        return tl::unexpected(
            Error::format("invalid logic: artifact version %v can't run on ULVO engine %v",
                          unsigned{artifact->GetVersion()}, unsigned{kSupportedArtifactVersion}));
    }
    std::optional<std::pair<uint64_t, AssetDef>> asset;
    if (artifact->Kind() == 2) {
        auto index = artifact->LookupAsset();
        if (!index) {
            return tl::unexpected(Error("asset logic is missing asset definition"));
        }
        const ArtifactElement* e = artifact->GetElement(*index);
        if (e == nullptr) {
            return tl::unexpected(Error("can't find asset definition in asset logic"));
        }
        AssetDef def;
        if (auto r = zorn::Dezornize(&def, e->Data); !r) {
            return tl::unexpected(
                Error::wrap("failure dezornizing asset definition", Error(r.error())));
        }
        // The definition has to name the very identifier the logic is spawned under; otherwise the
        // logic would run for one asset while describing another.
        if (def.AssetID != id) {
            return tl::unexpected(
                Error("asset logic identifier doesn't match asset identifier in the artifact"));
        }
        // The checks above apply to whichever element was found, but only an element of this kind
        // is handed to the machine already decoded.
        if (e->Kind == 9) {
            asset.emplace(*index, std::move(def));
        }
        // An asset logic needs the engine at spawn time, so BindAssetEngine has to come before
        // Spawn for such logics.
        if (!assetEngine_) {
            return tl::unexpected(Error("missing asset engine to run asset logic"));
        }
    }
    // Identifiers are unique across logics and plain actors together, because the lookups search
    // both by the same key.
    if (FindMachine(id)) {
        return tl::unexpected(Error("runtime already contains logic with the same identifier"));
    }
    if (actors_.contains(id)) {
        return tl::unexpected(Error("runtime already contains actor with the same identifier"));
    }
    auto actor = NewDynamicActor(false, std::move(storage), nullptr, options, id);
    if (!actor) {
        return tl::unexpected(std::move(actor.error()));
    }
    auto logic = std::make_unique<Logic>();
    // The name is read here because the next line moves the artifact away.
    logic->machine = std::make_unique<Machine>(artifact->Name(), nullptr);
    logic->artifact = std::move(artifact);
    logic->actor = std::move(*actor);
    // Bind takes the artifact and actor from the logic's own fields, so both have to be filled in
    // first.
    logic->machine->Bind(logic->artifact, logic->actor);
    logic->machine->SetBuiltins(&StandardCallables());
    // The asset definition was decoded for the checks above: the machine keeps it.
    if (asset) {
        logic->machine->AddElement(asset->first, Element(std::move(asset->second)));
    }
    machines_.push_back(std::move(logic));
    return {};
}

void Runtime::AddActor(ActorPtr actor) {
    for (const auto& m : machines_) {
        // A logic's own actor takes precedence: adding another under its identifier is silently
        // ignored. With no such logic, a second actor under the same identifier replaces the
        // first.
        if (m->actor->Identifier() == actor->Identifier()) {
            return;
        }
    }
    actors_[actor->Identifier()] = std::move(actor);
}

tl::expected<Runtime::Logic*, Exception> Runtime::FindMachine(const Bytes32& id) {
    for (const auto& m : machines_) {
        if (m->actor->Identifier() == id) {
            // The list holds logics through unique_ptr, so this pointer stays valid when later
            // spawns make the vector grow.
            return m.get();
        }
    }
    return tl::unexpected(ExceptLogicNotFound);
}

Actor* Runtime::actor_of(const Bytes32& id) const {
    for (const auto& m : machines_) {
        if (m->actor->Identifier() == id) {
            return m->actor.get();
        }
    }
    auto it = actors_.find(id);
    return it == actors_.end() ? nullptr : it->second.get();
}

tl::expected<ActorPtr, Exception> Runtime::FindActor(const Bytes32& id) const {
    for (const auto& m : machines_) {
        if (m->actor->Identifier() == id) {
            return m->actor;
        }
    }
    auto it = actors_.find(id);
    if (it == actors_.end()) {
        return tl::unexpected(ExceptActorNotFound(id));
    }
    return it->second;
}

tl::expected<RegisterSet, Exception>
Runtime::ExecuteAssetMethod(CallContext& context, const Register& asset, uint8_t code,
                            Callargs& inputs, const AccessTable* access, int64_t level,
                            const Bytes32& operator_) {
    // The method table is built on the first call and then shared by all runtimes in the process.
    static const AssetMethodSet methods = NewAssetMethodSet();
    return v083::ExecuteAssetMethod(methods, assetEngine_.get(), context, asset, code, inputs,
                                    access, level, operator_);
}

bool Runtime::IsRunning() const {
    // callMachine pushes a root frame before it runs anything, so a Call made from inside a
    // running action sees a non-empty stack here and treats itself as nested.
    return std::any_of(machines_.begin(), machines_.end(),
                       [](const auto& m) { return !m->machine->stack().empty(); });
}

// --- events -------------------------------------------------------------------------------

void Runtime::AddInbox(const Bytes32& id) {
    events_[id] = std::make_unique<Inbox>(id);
}

tl::expected<void, Error> Runtime::Emit(Message m, const Bytes32& logic, const Bytes32& actor) {
    auto it = events_.find(logic);
    if (it == events_.end()) {
        // Call sets up inboxes for spawned logics only; an event under another identifier gets its
        // inbox on first use.
        it = events_.emplace(logic, std::make_unique<Inbox>(logic)).first;
    }
    return it->second->Emit(std::move(m), actor);
}

std::vector<MessageLog> Runtime::DumpMessages() {
    std::vector<const Bytes32*> ids;
    ids.reserve(events_.size());
    for (const auto& [id, inbox] : events_) {
        ids.push_back(&id);
    }
    // The hash map has no dependable order, so the identifiers are sorted to make the log the same
    // on each run. Messages of one logic keep their emit order: if B emits b1 and then A emits a1
    // and a2, with A < B, the log reads a1, a2, b1.
    std::sort(ids.begin(), ids.end(), [](auto* a, auto* b) { return *a < *b; });
    std::vector<MessageLog> out;
    for (const Bytes32* id : ids) {
        for (MessageWithRecipient& m : events_[*id]->DumpMessages()) {
            out.push_back(MessageLog{std::move(m.message.body.Topics),
                                     std::move(m.message.body.Values), m.ActorID, *id});
        }
    }
    return out;
}

// --- calls --------------------------------------------------------------------------------

BorrowedSlots Runtime::borrows() const {
    // Collects the borrowed slots of logic actors and other actors, grouped by root, so that Call
    // can compare the state before and after an action.
    BorrowedSlots all;
    auto merge = [&](const Actor& a) {
        if (auto b = a.Borrows()) {
            for (const auto& [root, slots] : b->roots) {
                all.AddLogic(root).AddBorrows(slots);
            }
        }
    };
    for (const auto& m : machines_) {
        all.AddLogic(m->actor->Identifier());
        merge(*m->actor);
    }
    for (const auto& [id, a] : actors_) {
        merge(*a);
    }
    return all;
}

void Runtime::dropBorrows() {
    for (const auto& m : machines_) {
        m->actor->DropBorrows();
    }
    for (const auto& [id, a] : actors_) {
        a->DropBorrows();
    }
}

void Runtime::journal(bool begin, bool keep) {
    auto each = [&](const Actor& a) {
        // Actors without mutable storage have nothing to journal and are skipped. The keep flag
        // matters only when ending: (true, false) opens the journals, (false, true) keeps the
        // changes and (false, false) puts the old values back.
        if (Mutable* s = a.mutableStorage()) {
            begin ? s->BeginJournal() : s->EndJournal(keep);
        }
    };
    for (const auto& m : machines_) {
        each(*m->actor);
    }
    for (const auto& [id, a] : actors_) {
        each(*a);
    }
}

namespace {

CallResult failed(const Exception& e, std::vector<std::string> trace = {}) {
    // The log is empty and the effort 0 at this point; Call fills both in for a result that comes
    // from callMachine.
    return CallResult{std::nullopt, ErrorResult::from(e->with_trace(std::move(trace))), {}, 0};
}

} // namespace

CallResult Runtime::callMachine(Logic& logic, const ActionPtr& action) {
    Machine& m = *logic.machine;
    const bool pushed = m.stack().push(CallFrame::root());
    // Takes the root frame off again on every return path, but only if the push succeeded, so a
    // refused push can't remove a frame that belongs to an outer call. It is declared before
    // `entered` and is therefore destroyed after it.
    struct Pop {
        Machine& m;
        bool pushed;
        ~Pop() {
            if (pushed) {
                m.Pop();
            }
        }
    } pop{m, pushed};

    // A nested call on this machine gives the outer call its action back when it returns.
    auto entered = m.Enter(*this, action);
    auto caller = FindActor(action->Caller());
    if (!caller) {
        return failed(caller.error(), m.calltrace());
    }
    auto site = m.findCallsite();
    if (!site) {
        // Running out of effort while the callable is looked up keeps its own exception, so that
        // callers can tell it from other lookup errors, which all become a CallFailure with the
        // original message.
        return failed(site.error().is(ErrMeterExhausted)
                          ? share(ExceptMeterExhausted)
                          : share(new_exception(kind::CallFailure, site.error().message())),
                      m.calltrace());
    }
    const DefinedCallable* callable = site->get();
    auto granted = action->Access(action->Origin());
    if (!granted) {
        return failed(share(new_exception(kind::CallFailure, granted.error().message())),
                      m.calltrace());
    }
    const int64_t level = *granted;
    const int64_t own = (*caller)->AccessLevel();
    auto inputs = NewRegisterSet(*callable->Fields.Inputs, &action->Calldata());
    if (!inputs) {
        return failed(share(invalid_inputs(inputs.error())), m.calltrace());
    }
    // The levels are raised on a copy, because the found callable is const and the rights of this
    // caller must not carry over to the next call.
    DefinedCallable call = *callable;
    // Levels are only ever raised. The caller's own level counts for Logic alone: with 1 granted
    // by the action, 3 of the caller's own and 0 declared throughout, Logic becomes 3 while
    // Origin, Actors and Asset become 1.
    call.Access.Logic = std::max({level, own, call.Access.Logic});
    call.Access.Origin = std::max(level, call.Access.Origin);
    call.Access.Actors = std::max(level, call.Access.Actors);
    call.Access.Asset = std::max(level, call.Access.Asset);

    auto out = m.call(call, std::move(*inputs));
    if (!out) {
        // This releases the borrows of the called logic's actor only; Call's undo then does so for
        // all actors.
        logic.actor->DropBorrows();
        return CallResult{std::nullopt, ErrorResult::from(std::move(out.error())), {}, 0};
    }
    auto doc = out->IntoDocument(*callable->Fields.Outputs);
    if (!doc) {
        return failed(share(invalid_outputs(doc.error())), m.calltrace());
    }
    return CallResult{std::move(*doc), std::nullopt, {}, 0};
}

CallResult Runtime::Call(CallContext* context, const ActionPtr& action,
                         const StorageProvider* provider, const Bytes32& target) {
    // Has to be read before callMachine pushes its frame, and is kept for the whole call since
    // IsRunning() changes along the way.
    const bool outermost = !IsRunning();
    const CallMemoryScope memory;
    std::optional<zorn::Buffer> snapshot;
    if (outermost) {
        // Only an outermost call needs a context of its own. A nested one may pass null, as it
        // works with the context stored by the outermost call.
        if (context == nullptr) {
            return failed(ExceptMissingCallContext);
        }
        if (context->EffortMeter() == nullptr) {
            return failed(ExceptMissingEffortMeter);
        }
        if (context->StorageMeter() == nullptr) {
            return failed(ExceptMissingStorageMeter);
        }
        callContext_ = context;
        for (const auto& [id, a] : actors_) {
            a->SetCallContext(context);
        }
        events_.clear();
        // Each machine gets one way to charge effort: the shared meter directly if the context's
        // effort meter wraps one, otherwise the effort meter itself. The other is set to null,
        // which also clears what an earlier call left there.
        Meter* metered = context->EffortMeter()->charged();
        for (const auto& m : machines_) {
            AddInbox(m->actor->Identifier());
            m->actor->SetCallContext(context);
            m->machine->SetMeter(metered);
            m->machine->SetEffortMeter(metered != nullptr ? nullptr : context->EffortMeter());
        }
        if (assetEngine_) {
            snapshot = assetEngine_->Encode();
        }
        // Opened before the action runs, so that its storage writes can be put back.
        journal(true, false);
    }
    if (provider != nullptr) {
        for (const auto& m : machines_) {
            auto s = (*provider)(m->actor->Identifier());
            // An identifier for which the provider gives an error is skipped, and its actor keeps
            // the storage it has.
            if (!s) {
                continue;
            }
            if (Exception e = m->actor->SetStorage(*s)) {
                return failed(e);
            }
        }
        for (const auto& [id, a] : actors_) {
            auto s = (*provider)(id);
            if (!s) {
                continue;
            }
            if (Exception e = a->SetStorage(*s)) {
                return failed(e);
            }
        }
    }
    // Storage and assets go back to their state before an outermost call that fails.
    auto undo = [&] {
        // In a nested call there is no snapshot and the journal stays open, so only the borrows
        // are dropped here. Asset and storage changes then stand or fall with the outermost call.
        dropBorrows();
        if (snapshot) {
            if (auto e = DecodeAssetEngine(*snapshot)) {
                *assetEngine_ = std::move(*e);
            }
        }
        if (outermost) {
            journal(false, false);
        }
    };
    // Compared with the state on entry and not with an empty set, because a nested call starts
    // while the outer one may still hold borrowed slots.
    const BorrowedSlots before = borrows();
    auto logic = FindMachine(target);
    if (!logic) {
        if (outermost) {
            // No action has run, so there is nothing to put back and the journal is simply closed.
            journal(false, true);
        }
        return failed(logic.error());
    }
    CallResult result = callMachine(**logic, action);
    // The root frame is gone by now, so this holds only after an outermost call. Nested calls
    // leave their events in the inboxes, and a failed outermost call still returns the events
    // emitted up to the failure.
    if (!IsRunning()) {
        result.log = DumpMessages();
    }
    // The meter's total so far, not the share of this call: if the outer action had spent 100
    // before a nested call that spends 20, the nested result says 120.
    result.effort = callContext_->EffortMeter()->EffortSpent();
    if (result.err) {
        undo();
        return result;
    }
    // An action that finishes without error still fails if it leaves slots borrowed that were free
    // on entry, or releases ones that were held. Its changes are undone like those of any other
    // failure.
    if (!borrows().Equals(before)) {
        undo();
        return failed(ExceptSlotsStillBorrowed, (*logic)->machine->calltrace());
    }
    if (outermost) {
        journal(false, true);
    }
    return result;
}

} // namespace ulvo::runtime::v083
