#pragma once

// The runtime (shared read-only tables: the instruction handlers and the cryptography
// driver), the machine spawned per logic with its element cache and call stack, the call
// scope that handlers receive, and the call of one action from end to end.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/call_frame.h"
#include "ulvo/runtime/common/cryptography.h"
#include "ulvo/runtime/common/error_result.h"
#include "ulvo/runtime/common/loop.h"
#include "ulvo/runtime/v040/action.h"
#include "ulvo/runtime/v040/artifact.h"
#include "ulvo/runtime/v040/callable.h"
#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040 {

class Machine;

// What a handler works on: the running frame's registers and, in a method, its receiver; in a
// callable, its dynamic-access flags.
struct CallScope {
    Machine* machine = nullptr;
    values::RegisterSet inputs;
    values::RegisterSet outputs;
    values::RegisterSet memory;
    std::optional<values::Self> selfio;
    std::optional<DynamicAccess> access;
    Raised raised;

    // Traced with the machine's current call trace.
    Traced trace(const Exception& e) const;
    // ValueError "asymmetric values [$a, $b]" unless both registers' types are equal.
    Exception getSymmetricValues(uint8_t a, uint8_t b) const;
    Continuation raise(uint64_t cost, const Exception& e) {
        return Continuation::raise(raised, cost, trace(e));
    }
};

using Handler = InstructionFunc<CallScope>;
using HandlerTable = InstructionSet<CallScope>;
using Code = BoundCode<CallScope>;

// Every family's handlers in their opcode slots.
HandlerTable NewInstructionSet();
// The families, each filling its own slots.
void AddControlHandlers(HandlerTable& t);
void AddArithmeticHandlers(HandlerTable& t);

using runtime::Cryptography;

// A decoded routine with the handler of each instruction chosen once.
struct BoundCallable {
    DefinedCallable def;
    Code code;
};
struct BoundMethod {
    DefinedMethod def;
    Code code;
};

using Element =
    std::variant<datatypes::DatatypePtr, std::shared_ptr<const Literal>,
                 std::shared_ptr<const BoundCallable>, std::shared_ptr<const BoundMethod>,
                 std::shared_ptr<const StateDef>, std::shared_ptr<const ExternDef>>;

struct CallResult {
    std::optional<zorn::Document> out; // absent on failure
    std::optional<ErrorResult> err;    // absent on success
};

class Runtime : public std::enable_shared_from_this<Runtime> {
public:
    HandlerTable instructions;
    std::shared_ptr<Cryptography> cryptography;

    void BindCryptography(std::shared_ptr<Cryptography> c) { cryptography = std::move(c); }
    // "invalid logic: code is nil" / "invalid logic: actor is nil". Nothing is decoded yet.
    Result<std::unique_ptr<Machine>> Spawn(ArtifactPtr code, ActorPtr actor,
                                           metering::Meter* meter);
};
std::shared_ptr<Runtime> NewRuntime();

class Machine {
public:
    Machine(std::shared_ptr<const Runtime> rt, ArtifactPtr code, ActorPtr actor,
            metering::Meter* meter)
        : runtime_(std::move(rt)), code_(std::move(code)), actor_(std::move(actor)), meter_(meter) {
    }

    // One action against the logic: the outputs as a document, or the traced failure.
    CallResult Call(const Action& action);
    // Any callable, with its inputs checked before and its outputs filled and checked after.
    tl::expected<values::RegisterSet, Traced> call(const BoundCallable& c,
                                                   values::RegisterSet inputs);
    tl::expected<values::RegisterSet, Traced> run(const BoundCallable& c,
                                                  values::RegisterSet inputs);

    // Element lookups: decoded on first use, then served from the cache. A cached element of
    // another kind gives null without an error.
    Result<std::shared_ptr<const BoundCallable>> lookupDefinedCallable(uint64_t ptr);
    Result<std::shared_ptr<const Literal>> lookupLiteral(uint64_t ptr);
    Result<std::shared_ptr<const ExternDef>> lookupExternDef(uint64_t ptr);
    Result<datatypes::DatatypePtr> lookupTypedef(uint64_t ptr);
    std::shared_ptr<const StateDef> lookupLogicStateDef();
    std::shared_ptr<const StateDef> lookupActorStateDef();
    // Stops at the first element already cached.
    Result<void> loadElements(std::span<const uint64_t> ptrs);
    Result<std::shared_ptr<const BoundCallable>> findCallsite();

    std::vector<std::string> calltrace() const;
    Traced trace(const Untraced& e) const { return e.with_trace(calltrace()); }

    CallStack& stack() { return stack_; }
    metering::Meter* meter() const { return meter_; }
    const Action* action() const { return action_; }
    const Actor& logic_actor() const { return *actor_; }
    const BytecodeArtifact& code() const { return *code_; }
    std::size_t cached_elements() const { return elements_.size(); }
    std::unordered_map<Bytes32, std::unique_ptr<storage::Accessor>, Bytes32Hash>& accessors() {
        return accessors_;
    }

private:
    template <class T, class Decode>
    Result<std::shared_ptr<const T>> lookup(uint64_t ptr, Decode decode);
    std::shared_ptr<const StateDef> lookup_state(std::optional<uint64_t> ptr);
    Result<Element> decode(const ArtifactElement& e, int64_t kind) const;

    std::shared_ptr<const Runtime> runtime_;
    ArtifactPtr code_;
    ActorPtr actor_;
    metering::Meter* meter_;
    const Action* action_ = nullptr;
    CallStack stack_;
    std::unordered_map<uint64_t, Element> elements_;
    std::unordered_map<Bytes32, std::unique_ptr<storage::Accessor>, Bytes32Hash> accessors_;
};

} // namespace ulvo::runtime::v040
