/*
 * Sets up in memory what is needed to call one routine of a logic. A caller makes a `Context`,
 * passes it to `counter_runtime`, which spawns the logic and adds the user, and then gives its
 * routine to `set_run`, which places it at the element the callsite "run" points to. The `Context`
 * should live as long as the runtime, because the actor is made with its address.
 */
#pragma once

// A 0.8.3 runtime holding one logic whose state is a u64 field "count", a user actor, and a
// call context that allows every access and charges effort to its own meter.

#include <cstdint>
#include <memory>

#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace velk::bench {

namespace v083_counter {

namespace rt = ulvo::runtime;
namespace v8 = ulvo::runtime::v083;

// Bytes 1 to 30 stay zero: `id(5)` is a 5 followed by 31 zeros.
inline rt::Bytes32 id(uint8_t first, uint8_t last = 0) {
    rt::Bytes32 b{};
    b[0] = first;
    b[31] = last;
    return b;
}

// Keeps no account: adding and removing bytes succeed for any amount, the available volume stays
// at the largest uint64_t, and the result is a default `Balance` whatever was written.
class VolumeMeter final : public v8::StorageMeter {
public:
    tl::expected<void, rt::Error> AddBytes(const rt::Bytes32&, const rt::Bytes32&,
                                           uint64_t) override {
        return {};
    }
    uint64_t AvailableVolume() const override { return ~0ull; }
    tl::expected<void, rt::Error> RemoveBytes(const rt::Bytes32&, const rt::Bytes32&,
                                              uint64_t) override {
        return {};
    }
    tl::expected<Balance, rt::Error> StorageResult(const rt::Bytes32&,
                                                   const rt::Bytes32&) const override {
        return Balance{};
    }
};

class Access final : public v8::AccessControl {
public:
    tl::expected<bool, rt::Error> AccessAllowed(int64_t, int64_t, const rt::Bytes32&,
                                                const rt::Bytes32&, const rt::Bytes32&,
                                                const rt::Bytes32&) override {
        return true;
    }
};

class Context final : public v8::CallContext {
public:
    v8::AccessControl* AccessControl() override { return &access; }
    v8::EffortMeter* EffortMeter() override { return &effort; }
    v8::StorageMeter* StorageMeter() override { return &volume; }
    // Must stay above `effort`: members are initialized in the order of declaration, and `effort`
    // is constructed from this meter.
    rt::Meter meter = rt::NewMeter();
    v8::MeteredEffort effort{meter};
    VolumeMeter volume;
    Access access;
};

// `counter_runtime` spawns the logic under this id and `set_run` finds it by the same one.
inline const rt::Bytes32 kLogic = id(5);
inline const rt::Bytes32 kUser = id(1);

// The runtime with the logic spawned (callsite "run" at element 0) and the user added.
inline v8::Runtime counter_runtime(Context& ctx) {
    auto disk = std::make_shared<v8::MemoryDisk>();
    (void)disk->make(kLogic);
    auto art = std::make_shared<v8::BytecodeArtifact>();
    art->Version = 3;
    art->ArtifactKind = "logic";
    art->Directory.Callsites["run"] = 0;
    // Elements are referred to by position, so the order of the two pushes matters: this empty one
    // takes index 0, the target of "run", and the state definition takes index 1, which
    // `LogicState` names.
    art->Elements.push_back(std::make_shared<v8::ArtifactElement>());
    v8::StateDef def{
        0, v8::datatypes::NewFields({{"count", v8::datatypes::primitive(v8::Primitive::U64)}})};
    auto e = std::make_shared<v8::ArtifactElement>();
    e->Kind = 7;
    e->Data = def.Zornize()->Bytes();
    art->Elements.push_back(e);
    art->Directory.LogicState = 1;
    auto r = v8::NewRuntime(1);
    (void)r.Spawn(kLogic, art, std::make_shared<v8::Drive>(kLogic, disk));
    auto user = std::make_shared<v8::MemoryDisk>();
    r.AddActor(
        *v8::NewDynamicActor(true, std::make_shared<v8::Drive>(kUser, user), &ctx, {}, kUser));
    return r;
}

// Installs `run` as the logic's routine at element 0.
inline void set_run(v8::Runtime& r, std::shared_ptr<const v8::DefinedCallable> run) {
    (*r.FindMachine(kLogic))->machine->AddCallable(0, std::move(run));
}

} // namespace v083_counter

} // namespace velk::bench
