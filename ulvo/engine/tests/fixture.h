/*
 * Builds users, logics, manifests, documents and requests in a few calls, and fakes the bridge
 * that execute runs against. Tests register users and logics in an Environment, pass FakeRun's
 * function to execute, then compare the recorded calls with values made by the same helpers. Fill
 * bytes tie these values together: an address and a logic id made from the same byte belong to
 * each other.
 */
#pragma once

// Small environments and manifests for the engine's tests.

#include <string>
#include <utility>
#include <vector>

#include "support/hex.h"
#include "ulvo/engine/environment.h"
#include "zorn/codec.h"

namespace ulvo::engine::testing {

inline Address addr(std::uint8_t fill) {
    Address a;
    a.bytes.fill(fill);
    return a;
}

inline LogicId logic_id(std::uint8_t fill, std::uint8_t flags = 0) {
    LogicId id;
    id.bytes.fill(fill);
    // Three leading bytes come before the 32 of the address, so logic_id(5) has the address
    // addr(5) whatever the flags are.
    id.bytes[0] = flags;
    id.bytes[1] = 0;
    id.bytes[2] = 0;
    return id;
}

inline manifest::UlvoTypeField arg(std::string label, std::string type) {
    manifest::UlvoTypeField f;
    f.label = std::move(label);
    f.field_type = std::move(type);
    return f;
}

// A manifest with one endpoint routine per (name, arguments) pair.
inline manifest::Manifest
manifest_with(std::vector<std::pair<std::string, std::vector<manifest::UlvoTypeField>>> routines,
              manifest::ManifestKind kind = manifest::ManifestKind::Logic,
              Version version = Version::V0_8_0) {
    manifest::Manifest m;
    m.kind = kind;
    m.version = version;
    for (auto& [name, accepts] : routines) {
        manifest::Routine r;
        r.name = name;
        // Fixed to invoke, so deploy and enlist requests against these routines are refused for
        // their kind.
        r.kind = "invoke";
        r.mode = "dynamic";
        r.accepts = std::move(accepts);
        m.elements.push_back(manifest::Element{r});
    }
    return m;
}

// Registers a user with its account, as the users endpoint does.
inline void register_user(Environment& env, const std::string& name, const Address& a) {
    env.insert_user(name, a);
    env.create_account(a, Account{{}, AccountKind::User});
}

// Adds a logic with its account, as the logics endpoint does.
inline Logic& add_logic(Environment& env, const std::string& name, const LogicId& id,
                        manifest::Manifest m, bool deployed = true) {
    Logic l = Logic::make(id, std::move(m));
    l.deployed = deployed;
    env.create_account(l.address(), Account{{}, AccountKind::Logic});
    env.insert_logic(name, std::move(l));
    // The reference is to the logic held by the environment, so a test's changes through it are
    // what execute sees.
    return *env.logic_mut(name);
}

inline zorn::Document doc(std::vector<std::pair<std::string, zorn::Bytes>> entries) {
    zorn::Document::Map m;
    for (auto& [k, v] : entries) {
        // A repeated key keeps its last value.
        m.insert_or_assign(k, std::move(v));
    }
    return zorn::Document(std::move(m));
}

} // namespace ulvo::engine::testing

namespace ulvo::engine::testing {

// Records what each call received and answers from a script.
struct FakeRun {
    struct Call {
        std::vector<execute::LogicWithDisk> logics;
        std::vector<execute::ActorWithDisk> actors;
        std::vector<execute::IxnWithHash> ixns;
        std::optional<execute::AssetStore> store;
        execute::AccessControl access;
    };
    std::vector<Call> calls;
    std::vector<Expected<execute::RunResult>> script;

    // The function holds a pointer to this object, so the FakeRun must outlive it and stay in
    // place.
    RunFn fn() {
        return [this](const auto& logics, const auto& actors, const auto& ixns, const auto& store,
                      const auto& access) -> Expected<execute::RunResult> {
            // Recorded before the script is consulted, so a call without a scripted answer still
            // counts as one that reached the bridge.
            calls.push_back({logics, actors, ixns, store, access});
            if (calls.size() > script.size()) {
                return tl::unexpected(std::string("no scripted answer"));
            }
            // The n-th call gets the n-th answer; clearing calls starts the script again at its
            // first.
            return script[calls.size() - 1];
        };
    }
};

template <class T> std::string hex_of(const T& value) {
    return velk::support::to_hex(zorn::zornize(value));
}

inline std::string results_hex(std::optional<execute::CallException> exception = std::nullopt) {
    execute::CallResult r;
    r.version = Version::V0_8_0;
    r.fuel = 7;
    r.exception = std::move(exception);
    r.events = std::vector<execute::UlvoEvent050>{};
    return velk::support::to_hex(execute::zornize_results({r}));
}

inline MemoryDisk disk_with(const Address& owner, std::uint8_t slot, zorn::Bytes value) {
    MemoryDisk d = MemoryDisk::make(owner.bytes);
    Array32 key{};
    key.fill(slot);
    d.set(owner.bytes, key, value);
    return d;
}

// Participants, fuel and volume are left as they are by default, so execute falls back on its own
// defaults until a test fills them in.
inline InteractionRequest request(std::string name, std::string callsite, zorn::Document calldata,
                                  std::optional<std::string> sender = std::nullopt) {
    InteractionRequest r;
    r.name = std::move(name);
    r.callsite = std::move(callsite);
    r.calldata.bytes = zorn::zornize(calldata);
    r.sender = std::move(sender);
    return r;
}

} // namespace ulvo::engine::testing
