#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v071/interp.h"
#include "ulvo/runtime/v071/opcode/opcode.h"

namespace {
namespace v071_storage_handlers_test_cases {

namespace v071_storage_handlers_test {

using namespace v071_test;
namespace op = rt::opcode;

Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

// A logic state of two u64 fields, "a" and "b".
void with_state(World& w) {
    rt::StateDef def;
    def.kind = 0;
    def.fields = fields({prim(Primitive::U64), prim(Primitive::U64)});
    w.assembler().directory().LogicState = w.assembler().record(rt::element::State, def);
}

// Field 0 plus one, stored, and yielded.
const Instructions kBump = {I(op::LLOAD, {0, 0}),  I(op::GATHER, {1, 0}), I(op::INCR, {1}),
                            I(op::DISPER, {0, 1}), I(op::STORE, {0}),     I(op::YIELD, {1, 0})};

TEST(V071Storage, StateIsKeptAcrossCallsUnlessTheCallFails) {
    World w;
    w.add({.name = "Bump", .code = kBump, .outputs = {prim(Primitive::U64)}});
    Instructions failing = kBump;
    failing.push_back(I(op::PMAKE, {9, 3}));
    failing.push_back(I(op::THROW, {9}));
    w.add({.name = "BumpAndFail", .code = failing, .outputs = {prim(Primitive::U64)}});
    with_state(w);
    const auto u64 = prim(Primitive::U64);
    EXPECT_EQ(World::output(w.call("Bump"), "a", u64), rt::Plain{uint64_t{1}});
    EXPECT_EQ(World::output(w.call("Bump"), "a", u64), rt::Plain{uint64_t{2}});
    // The failed call stored 3 before it threw; the write is put back.
    EXPECT_TRUE(w.call("BumpAndFail").err);
    EXPECT_EQ(World::output(w.call("Bump"), "a", u64), rt::Plain{uint64_t{3}});
}

TEST(V071Storage, LoadAndReleaseFailures) {
    struct Case {
        const char* what;
        Instructions code;
        std::string error;
        rt::DynamicAccess access{};
    };
    const std::vector<Case> cases = {
        {"field past the state", {I(op::LLOAD, {0, 3})}, "logic state field: out of bounds"},
        {"loaded twice", {I(op::LLOAD, {0, 0}), I(op::LLOAD, {1, 0})}, "slot is borrowed"},
        {"loaded, dumped, loaded",
         {I(op::LLOAD, {0, 0}), I(op::DUMP, {0}), I(op::LLOAD, {1, 0}), I(op::DUMP, {1})},
         ""},
        {"left borrowed", {I(op::LLOAD, {0, 0})}, "slots still borrowed"},
        {"dumped twice",
         {I(op::LLOAD, {0, 0}), I(op::DUMP, {0}), I(op::DUMP, {0})},
         "slot is not borrowed"},
        {"gather from nothing", {I(op::GATHER, {0, 5})}, "does not implement gatherable: $5"},
        {"store of memory",
         {I(op::PMAKE, {0, 5}), I(op::STORE, {0})},
         "does not implement storable: $0"},
        {"no access", {I(op::LLOAD, {0, 0})}, "actor doesn't have access to storage", {2, 0, 0, 0}},
        {"read access cannot store",
         {I(op::LLOAD, {0, 0}), I(op::STORE, {0})},
         "unable to store u64: slot is read-only",
         {1, 0, 0, 0}},
        {"asset of a plain logic", {I(op::ASSET, {0})}, "assets are not accessible"},
        {"actor state missing", {I(op::ALOAD, {0, 1, 0})}, "actor state not defined"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w;
        w.add({.code = c.code, .access = c.access});
        with_state(w);
        auto r = w.call("Run");
        EXPECT_EQ(error_of(r), c.error);
        // Nothing stays borrowed after a call, whatever its end.
        EXPECT_TRUE(w.runtime().machines()[0]->LogicActor()->Borrows().empty() ||
                    !w.runtime().machines()[0]->LogicActor()->HasBorrows());
    }
}

TEST(V071Storage, ReadOnlyBorrowStaysReadOnlyAfterANestedWritableView) {
    World w;
    std::vector<dt::NamedCallable> callables{{"Inner", {fields({}), fields({})}, 0}};
    auto x = std::make_shared<const dt::ExternInterface>("X", nullptr, nullptr, callables);
    // The nested call borrows field 1 for writing, which makes the logic's view dynamic.
    w.add({.name = "Inner", .code = {I(op::LLOAD, {0, 1}), I(op::DUMP, {0})}});
    w.add({.code = {I(op::OBTAIN, {1, 0}), I(op::LLOAD, {0, 0}), I(op::CARGS, {2}),
                    I(op::CALLX, {3, 1, 0, 2}), I(op::GATHER, {4, 0}), I(op::INCR, {4}),
                    I(op::DISPER, {0, 4}), I(op::STORE, {0})},
           .inputs = {x},
           .access = {1, 0, 0, 0}});
    with_state(w);
    auto r = w.call_encoded("Run", {extern_data(World::kLogic, World::kUser)});
    EXPECT_EQ(error_of(r), "unable to store u64: slot is read-only");
    EXPECT_TRUE(w.logic_disk()->table.data.at(World::kLogic).persistent.empty());
}

} // namespace v071_storage_handlers_test

} // namespace v071_storage_handlers_test_cases
} // namespace
