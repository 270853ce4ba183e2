#pragma once

// A small world for interpreter tests: one logic assembled from routines, loaded into a
// runtime with a participant, and called with typed inputs.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v071/assembler.h"
#include "ulvo/runtime/v071/opcode/opcode.h"
#include "ulvo/runtime/v071/runtime.h"
#include "ulvo/runtime/v071/values/primitive.h"

namespace v071_test {

namespace dt = rt::datatypes;
using rt::Primitive;
using ulvo::runtime::Instruction;
using ulvo::runtime::Instructions;

inline rt::Bytes32 ident(uint8_t b) {
    rt::Bytes32 out{};
    out[0] = b;
    return out;
}

inline dt::DatatypePtr prim(Primitive p) {
    return dt::primitive(p);
}

// One field per type, named "a", "b", ... in order.
inline dt::TypeFieldsPtr fields(std::vector<dt::DatatypePtr> types) {
    std::vector<dt::TypeField> out;
    for (std::size_t i = 0; i < types.size(); ++i) {
        out.push_back({std::string(1, static_cast<char>('a' + i)), std::move(types[i])});
    }
    return dt::NewFields(std::move(out));
}

struct Routine {
    std::string name = "Run";
    Instructions code{};
    std::vector<dt::DatatypePtr> inputs{};
    std::vector<dt::DatatypePtr> outputs{};
    rt::DynamicAccess access{};
    bool callsite = true;
};

class World {
public:
    static inline const rt::Bytes32 kLogic = ident(0x10);
    static inline const rt::Bytes32 kUser = ident(0x20);

    explicit World(std::string name = "A", uint64_t effort = 1'000'000, std::string kind = "logic")
        : asm_(std::move(name), std::move(kind)) {
        effort_ = effort;
    }

    // The asset engine the runtime gets before the logic loads.
    void assets(std::unique_ptr<rt::AssetEngine> engine) { engine_ = std::move(engine); }

    // Appends a routine element and gives its pointer.
    uint64_t add(const Routine& r) {
        auto c = rt::NewDefinedCallable({fields(r.inputs), fields(r.outputs)}, r.name,
                                        asm_.artifact().Elements.size(), r.access, r.code);
        auto bytes = rt::EncodeDefinedCallable(*c);
        EXPECT_TRUE(bytes);
        const uint64_t ptr = asm_.element(rt::element::Callable, bytes ? *bytes : rt::Buffer{});
        if (r.callsite) {
            asm_.directory().Callsites[r.name] = ptr;
        }
        return ptr;
    }
    Assembler& assembler() { return asm_; }

    // Builds the runtime over the assembled logic; the user is a dynamic participant.
    rt::Runtime& load() {
        runtime_ = build(true, std::move(engine_), logic_disk_, user_disk_);
        return *runtime_;
    }
    // A second runtime over the same logic and disks of its own (and no asset engine), its
    // routines bound to the generic handlers alone: the one the quick paths are held against.
    rt::Runtime& generic() {
        if (!generic_) {
            std::shared_ptr<rt::MemoryDisk> logic, user;
            generic_ = build(false, nullptr, logic, user);
        }
        return *generic_;
    }

    // Loads another logic into the runtime.
    void spawn(const Assembler& other, const rt::Bytes32& id) {
        if (!runtime_) {
            load();
        }
        auto art = rt::DecodeArtifact(other.encode());
        ASSERT_TRUE(art);
        auto disk = std::make_shared<rt::MemoryDisk>();
        ASSERT_TRUE(disk->make(id));
        auto drive = std::make_shared<rt::Drive>(id, disk);
        ASSERT_TRUE(runtime_->Spawn(*art, drive, nullptr, id));
    }

    rt::CallResult call(std::string callsite, const std::vector<rt::RegisterPtr>& inputs = {}) {
        std::vector<rt::Buffer> encoded;
        for (const auto& v : inputs) {
            encoded.push_back(v->Encode());
        }
        return call_encoded(std::move(callsite), encoded);
    }
    // Inputs given as their call-data bytes.
    rt::CallResult call_encoded(std::string callsite, const std::vector<rt::Buffer>& inputs) {
        if (!runtime_) {
            load();
        }
        return runtime_->Call(kLogic, action(std::move(callsite), inputs));
    }
    // The user's action on the callsite.
    static rt::ActionPtr action(std::string callsite, const std::vector<rt::Buffer>& inputs = {}) {
        ulvo::runtime::zorn::Document doc;
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            doc.SetRaw(std::string(1, static_cast<char>('a' + i)),
                       ulvo::runtime::zorn::Raw(inputs[i]));
        }
        std::vector<rt::ActionOption> options{rt::SetAccess(kUser, 0)};
        auto a = rt::NewAction(std::move(callsite), std::move(doc), options, kUser);
        EXPECT_TRUE(a);
        return a ? *a : nullptr;
    }

    // Output `name` decoded with its type.
    static std::optional<rt::Plain> output(const rt::CallResult& r, const std::string& name,
                                           const dt::DatatypePtr& type) {
        if (!r.out) {
            return std::nullopt;
        }
        const auto* raw = r.out->GetRaw(name);
        if (raw == nullptr) {
            return std::nullopt;
        }
        auto v = rt::NewMemoryRegister(type, raw->bytes());
        if (!v) {
            return std::nullopt;
        }
        return (*v)->Norm();
    }

    rt::Runtime& runtime() { return *runtime_; }
    const std::shared_ptr<rt::MemoryDisk>& logic_disk() const { return logic_disk_; }
    const std::shared_ptr<rt::MemoryDisk>& user_disk() const { return user_disk_; }

private:
    std::unique_ptr<rt::Runtime> build(bool quick, std::unique_ptr<rt::AssetEngine> engine,
                                       std::shared_ptr<rt::MemoryDisk>& logic_disk,
                                       std::shared_ptr<rt::MemoryDisk>& user_disk) const {
        auto runtime = rt::NewRuntime(1700000000, effort_, 100000);
        runtime->SetQuickPaths(quick);
        if (engine) {
            runtime->SetAssetEngine(std::move(engine));
        }
        auto art = rt::DecodeArtifact(asm_.encode());
        EXPECT_TRUE(art);
        logic_disk = std::make_shared<rt::MemoryDisk>();
        EXPECT_TRUE(logic_disk->make(kLogic));
        auto spawned =
            runtime->Spawn(*art, std::make_shared<rt::Drive>(kLogic, logic_disk), nullptr, kLogic);
        EXPECT_TRUE(spawned) << (spawned ? "" : spawned.error().message());
        user_disk = std::make_shared<rt::MemoryDisk>();
        EXPECT_TRUE(user_disk->make(kUser));
        auto user = rt::NewDynamicActor(kUser, true, std::make_shared<rt::Drive>(kUser, user_disk),
                                        nullptr, &runtime->meter());
        runtime->AddActor(*user);
        return runtime;
    }

    Assembler asm_;
    uint64_t effort_;
    std::unique_ptr<rt::AssetEngine> engine_;
    std::unique_ptr<rt::Runtime> runtime_;
    std::unique_ptr<rt::Runtime> generic_;
    std::shared_ptr<rt::MemoryDisk> logic_disk_;
    std::shared_ptr<rt::MemoryDisk> user_disk_;
};

// An interface named "X" with one callable of these inputs and outputs, at write access.
inline std::shared_ptr<const dt::ExternInterface> iface(std::string callable,
                                                        std::vector<dt::DatatypePtr> inputs = {},
                                                        std::vector<dt::DatatypePtr> outputs = {}) {
    std::vector<dt::NamedCallable> callables{
        {std::move(callable), {fields(std::move(inputs)), fields(std::move(outputs))}, 0}};
    return std::make_shared<const dt::ExternInterface>("X", nullptr, nullptr, std::move(callables));
}

// Call data of an extern value: its logic and origin identifiers.
inline rt::Buffer extern_data(const rt::Bytes32& logic, const rt::Bytes32& origin) {
    auto z = ulvo::runtime::zorn::NewZornizer();
    z.ZornizeBytes(std::vector<uint8_t>(logic.begin(), logic.end()));
    z.ZornizeBytes(std::vector<uint8_t>(origin.begin(), origin.end()));
    return z.Packed();
}

// The asset method `code` on token 0, with argument slots from registers: $0 the asset, $3
// the arguments, $5 the outputs.
inline Instructions asset_call(uint8_t code,
                               const std::vector<std::pair<uint8_t, uint8_t>>& slots) {
    namespace op = rt::opcode;
    auto in = [](uint8_t c, std::vector<uint8_t> args) { return Instruction{c, std::move(args)}; };
    Instructions out = {in(op::ASSET, {0}), in(op::CARGS, {3}), in(op::PMAKE, {4, 5}),
                        in(op::SETFLD, {3, 0, 4})};
    for (const auto& [slot, reg] : slots) {
        out.push_back(in(op::SETFLD, {3, slot, reg}));
    }
    out.push_back(in(op::CALLM, {5, 0, code, 3}));
    return out;
}

// Emits a "Ping" event to the origin; the event type is element 1.
inline Instructions emit_ping() {
    namespace op = rt::opcode;
    auto in = [](uint8_t c, std::vector<uint8_t> args) { return Instruction{c, std::move(args)}; };
    return {in(op::CARGS, {2}), in(op::LDPTR1, {3, 1}), in(op::EVMAKE, {4, 3, 2}),
            in(op::ORIGIN, {5}), in(op::EMIT, {5, 4})};
}

inline std::string error_of(const rt::CallResult& r) {
    return r.err ? r.err->Error : std::string();
}

// What a call gave: its outputs, its error and its meter.
struct Seen {
    std::optional<ulvo::runtime::zorn::Document> out;
    std::optional<rt::ErrorResult> err;
    rt::MeterState meter;
    bool operator==(const Seen&) const = default;
};

// "Run" with inputs `in` under an effort limit, on the world's own runtime, or with `on` false
// on its twin bound to the generic handlers.
inline Seen call(World& w, bool on, uint64_t limit, const std::vector<rt::RegisterPtr>& in) {
    std::vector<rt::Buffer> encoded;
    for (const auto& v : in) {
        encoded.push_back(v->Encode());
    }
    const rt::LimitOption limits[] = {rt::SetEffortLimit(limit)};
    rt::Runtime& runtime = on ? w.runtime() : w.generic();
    auto r = runtime.Call(World::kLogic, World::action("Run", encoded), nullptr, limits);
    return {r.out, r.err, r.meterState};
}

} // namespace v071_test
