#pragma once

// A hand-built 0.4.0 logic "Store" with a dynamic logic actor and a static sender on one disk,
// spawned on first call with a meter.

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/machine.h"

namespace v040_test {

namespace v040 = ulvo::runtime::v040;
namespace dt = ulvo::runtime::v040::datatypes;
namespace st = ulvo::runtime::v040::storage;
namespace zn = ulvo::runtime::zorn;
using ulvo::runtime::Bytes32;

inline Bytes32 b32(uint8_t last) {
    Bytes32 b{};
    b[31] = last;
    return b;
}

inline v040::ArtifactElement callable(std::string name, uint64_t point, v040::CallFields fields,
                                      ulvo::runtime::Instructions code) {
    v040::DefinedCallable c{std::move(fields), std::move(name), point, 0, {}, std::move(code)};
    auto z = c.Zornize();
    EXPECT_TRUE(z.has_value());
    return {5, {}, z->Bytes()};
}

inline dt::TypeFieldsPtr one(const char* name, dt::Primitive p) {
    return dt::NewFields({{name, dt::primitive(p)}});
}

// A runtime with one of its switches on or off, made once for each: making its library takes
// most of a small run.
template <bool v040::Runtime::*Switch> const std::shared_ptr<v040::Runtime>& runtime_with(bool on) {
    static const std::shared_ptr<v040::Runtime> with = v040::NewRuntime();
    static const std::shared_ptr<v040::Runtime> without = [] {
        auto rt = v040::NewRuntime();
        (*rt).*Switch = false;
        return rt;
    }();
    return on ? with : without;
}

// A runtime on the generic handlers alone with nothing fused, made once.
inline const std::shared_ptr<v040::Runtime>& generic_runtime() {
    static const std::shared_ptr<v040::Runtime> rt = [] {
        auto r = v040::NewRuntime();
        r->instructions = v040::GenericInstructionSet();
        r->fuse_pairs = false;
        return r;
    }();
    return rt;
}

// A logic "Store" whose call sites run the given code.
struct Logic {
    std::shared_ptr<v040::BytecodeArtifact> art = std::make_shared<v040::BytecodeArtifact>();
    std::shared_ptr<st::MemoryDisk> disk = *st::NewMemoryDisk(std::nullopt);
    v040::ActorPtr logic = v040::NewDynamicActor(b32(1), st::NewDrive(disk, b32(1), b32(0xAA)),
                                                 std::make_shared<v040::events::Inbox>(b32(1)));
    v040::ActorPtr sender = v040::NewStaticActor(b32(2), st::NewDrive(disk, b32(2), b32(0xAA)));
    ulvo::runtime::v040::metering::Meter meter = ulvo::runtime::v040::metering::NewMeter();
    std::unique_ptr<v040::Machine> machine;
    // Spawned as `machine` is, on the generic runtime.
    std::unique_ptr<v040::Machine> generic;

    Logic() { art->Directory.Name = "Store"; }
    void site(const char* name, v040::ArtifactElement e) {
        art->Directory.Callsites[name] = art->Elements.size();
        art->Elements.push_back(std::make_shared<v040::ArtifactElement>(std::move(e)));
    }
    v040::CallResult call(const char* site, zn::Document data = {},
                          v040::ActorPtr origin = nullptr) {
        auto a = v040::NewAction(origin ? origin : sender, site, std::move(data));
        EXPECT_TRUE(a.has_value());
        return spawned(true).Call(*a);
    }
    // `machine`, or with quick off `generic`, spawned at its first call.
    v040::Machine& spawned(bool quick) {
        std::unique_ptr<v040::Machine>& m = quick ? machine : generic;
        if (!m) {
            m = *(quick ? v040::NewRuntime() : generic_runtime())->Spawn(art, logic, &meter);
        }
        return *m;
    }

    // Runs the code as a new call site with an output x of type `out` (none for Null): x's
    // encoding, "" for a success without output, or "kind: message" of the failure.
    std::string run(ulvo::runtime::Instructions code, dt::Primitive out = dt::Primitive::Null,
                    v040::DynamicAccess access = {}) {
        v040::CallFields f;
        if (out != dt::Primitive::Null) {
            f.Outputs = one("x", out);
        }
        v040::DefinedCallable c{std::move(f), "Run", 1, 0, access, std::move(code)};
        auto z = c.Zornize();
        EXPECT_TRUE(z.has_value());
        const std::string name = "Run" + std::to_string(runs++);
        site(name.c_str(), {5, {}, z->Bytes()});
        auto r = call(name.c_str());
        last = r;
        if (r.err) {
            return r.err->Kind + ": " + r.err->Error;
        }
        const zn::Raw* x = r.out->GetRaw("x");
        return x ? zorn_test::hexs(x->bytes()) : "";
    }
    int runs = 0;
    // What the last run gave.
    v040::CallResult last;
};

} // namespace v040_test
