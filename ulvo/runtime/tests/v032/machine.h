#pragma once

// A small logic assembled by hand, run through one instance with the debug drivers: routines
// as instruction lists, constants, a persistent state table, and the call of one interaction.

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/zorn/older.h"

namespace v032_test {

namespace v032 = ulvo::runtime::v032;
namespace dt = ulvo::runtime::v032::datatypes;
namespace values = ulvo::runtime::v032::values;
using ulvo::runtime::Instruction;
using ulvo::runtime::U256;
using Bytes32 = std::array<uint8_t, 32>;

inline Bytes32 address(uint8_t last) {
    Bytes32 a{};
    a[31] = last;
    return a;
}

inline dt::DatatypePtr prim(dt::Primitive p) {
    return dt::primitive(p);
}
inline dt::DatatypePtr u64() {
    return prim(dt::Primitive::U64);
}

// A tank that refuses what exceeds its capacity, charging nothing then.
class LimitedTank final : public v032::drivers::FuelTank {
public:
    explicit LimitedTank(uint64_t cap) : cap_(cap) {}
    uint64_t Capacity() const override { return cap_; }
    uint64_t Consumed() const override { return used_; }
    bool Exhaust(uint64_t n) override {
        if (n > cap_ - used_) {
            return false;
        }
        used_ += n;
        return true;
    }
    uint64_t Level() const override { return cap_ - used_; }

private:
    uint64_t cap_;
    uint64_t used_ = 0;
};

// LDPTR of the smallest width that holds p.
inline Instruction ldptr(uint8_t reg, uint64_t p) {
    std::vector<uint8_t> args{reg};
    std::vector<uint8_t> be;
    for (; p != 0; p >>= 8) {
        be.insert(be.begin(), static_cast<uint8_t>(p));
    }
    if (be.empty()) {
        be.push_back(0);
    }
    args.insert(args.end(), be.begin(), be.end());
    return Instruction{static_cast<uint8_t>(16 + be.size()), args};
}

// The library every machine runs with, pairs fused or not: made once, as making one takes most
// of a small routine's run.
inline const v032::Library& library(bool fused = true) {
    static const v032::Library on{v032::NewInstructionSet(), v032::NewBuiltinSet()};
    static const v032::Library off{v032::NewInstructionSet(), v032::NewBuiltinSet(), false};
    return fused ? on : off;
}
// The library on the generic handlers alone with nothing fused, that the held paths are held
// against.
inline const v032::Library& generic_library() {
    static const v032::Library generic{v032::GenericInstructionSet(), v032::NewBuiltinSet(), false};
    return generic;
}

struct Machine {
    const v032::Library* lib = &library();
    v032::logic::Artifact art;
    v032::state::DebugStateDriver local{"logic", address(1)};
    v032::state::DebugStateDriver sender{"sender", address(2)};
    std::unique_ptr<v032::drivers::FuelTank> tank =
        std::make_unique<v032::drivers::InfiniteFuelTank>();
    v032::drivers::DebugEnvDriver env{"VelkCluster", 1700000000};
    v032::drivers::DebugEventStreamDriver events;
    std::unique_ptr<v032::Instance> inst;

    uint64_t add(v032::logic::ElementKind kind, std::vector<uint8_t> data,
                 std::vector<uint64_t> deps = {}) {
        art.Elements.push_back({static_cast<int64_t>(kind), std::move(deps), std::move(data)});
        return art.Elements.size() - 1;
    }
    // A routine; endpoints are listed in the directory under their name.
    uint64_t routine(std::string name, std::vector<dt::TypeField> in,
                     std::vector<dt::TypeField> out, std::vector<Instruction> code,
                     bool endpoint = true) {
        v032::Routine r;
        r.CallFields.Inputs = dt::NewFields(std::move(in));
        r.CallFields.Outputs = dt::NewFields(std::move(out));
        r.Name = name;
        r.Point = art.Elements.size();
        r.Endpoint = endpoint;
        r.Instructs = std::move(code);
        const uint64_t ptr = add(v032::logic::ElementKind::Routine, r.Encode());
        if (endpoint) {
            art.Directory.Endpoints[name] = ptr;
        }
        return ptr;
    }
    uint64_t constant(dt::Primitive p, std::vector<uint8_t> data) {
        v032::Constant c{static_cast<int64_t>(p), std::move(data)};
        return add(v032::logic::ElementKind::Constant, *ulvo::runtime::zorn::Zornize(c));
    }
    void persistent(std::vector<dt::TypeField> fields) {
        v032::state::Fields f{dt::NewFields(std::move(fields))};
        art.Directory.Persistent = add(v032::logic::ElementKind::State, f.Zornize()->Packed());
    }

    v032::Instance& instance() {
        if (!inst) {
            inst = v032::NewInstance(*lib, art, local, *tank, env, nullptr, events);
        }
        return *inst;
    }
    ulvo::runtime::Result<v032::CallResult> call(const std::string& site,
                                                 ulvo::runtime::zorn::Document data = {}) {
        v032::drivers::DebugIxnDriver ixn("invoke", address(9), 1, 1000000, site, std::move(data));
        return instance().Call(ixn, sender);
    }
};

// A document of one u64 entry per name.
inline ulvo::runtime::zorn::Document
u64s(std::initializer_list<std::pair<std::string, uint64_t>> entries) {
    ulvo::runtime::zorn::Document d;
    for (const auto& [k, v] : entries) {
        d.SetRaw(k, ulvo::runtime::zorn::Raw(values::Data(values::Value::U64(v))));
    }
    return d;
}

// The output's bytes as a u64.
inline uint64_t out_u64(const v032::CallResult& r, const std::string& name) {
    const auto* raw = r.OutData->GetRaw(name);
    EXPECT_NE(raw, nullptr) << name;
    uint64_t v = 0;
    if (raw) {
        EXPECT_TRUE(ulvo::runtime::zorn::older::Dezornize(&v, raw->bytes()));
    }
    return v;
}

} // namespace v032_test
