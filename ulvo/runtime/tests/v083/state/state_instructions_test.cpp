// The event, storage and asset instructions, run as routines of spawned logics against memory
// disks: whole calls through the runtime, and single instructions on a prepared call scope
// where a test needs register values that no instruction here can make.

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "support/digest.h"
#include "support/hex.h"
#include "ulvo/runtime/tests/v083/state/test_context.h"
#include "ulvo/runtime/v083/event_value.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace v083_state_test {
namespace {

using rt::Instruction;
using rt::Instructions;
using P = v8::Primitive;

namespace op = v8::opcode;

// Operands are listed destination first, as in GATHER {1, 0}, which reads $0 into $1. Without args
// the instruction has no operands, which is the form TERM takes here.
Instruction I(uint8_t code, std::vector<uint8_t> args = {}) {
    return Instruction{code, std::move(args)};
}

const rt::Bytes32 kLogic = id(5);
const rt::Bytes32 kOther = id(6);
// Origin of the actions built here, so storage effort and new bytes are booked against this actor.
// It has a disk of its own, unlike kStranger, which is added as a pure actor.
const rt::Bytes32 kUser = id(1);
const rt::Bytes32 kStranger = id(2);

v8::DatatypePtr prim(P p) {
    return v8::datatypes::primitive(p);
}

// A field's position in the list is the slot number that LLOAD and ALOAD take and that stored
// looks up, so reordering the fields of a definition changes the meaning of the operands in the
// tests.
std::shared_ptr<v8::ArtifactElement> state_element(std::vector<v8::datatypes::TypeField> fields) {
    v8::StateDef def{0, v8::datatypes::NewFields(std::move(fields))};
    auto z = def.Zornize();
    EXPECT_TRUE(z);
    auto e = std::make_shared<v8::ArtifactElement>();
    e->Kind = 7;
    e->Data = z->Bytes();
    return e;
}

// Logic state: u64 "count" &0, string "name" &1, mapping "book" &2; actor state: u64
// "balance" &0. The routine "run" is element 0, registered on the machine by each test.
std::shared_ptr<v8::BytecodeArtifact> artifact(std::string name, bool states) {
    auto art = std::make_shared<v8::BytecodeArtifact>();
    art->Version = 3;
    art->ArtifactKind = "logic";
    art->Directory.Name = std::move(name);
    art->Directory.Callsites["run"] = 0;
    // An empty element holds index 0 for the routine. It has to be pushed first, or the state
    // definitions below would not land at the indexes 1 and 2 that the directory names.
    art->Elements.push_back(std::make_shared<v8::ArtifactElement>());
    if (states) {
        auto book = std::make_shared<v8::datatypes::MappingType>(P::String, prim(P::U64));
        art->Elements.push_back(
            state_element({{"count", prim(P::U64)}, {"name", prim(P::String)}, {"book", book}}));
        art->Elements.push_back(state_element({{"balance", prim(P::U64)}}));
        // These are indexes into Elements and depend on the push order above. An artifact made
        // with states false leaves both unset, and its state loads then fail with "not defined".
        art->Directory.LogicState = 1;
        art->Directory.ActorState = 2;
    }
    return art;
}

template <class Context> struct WorldOf {
    // Declared before the runtime, and so destroyed after it: the actors added in the constructor
    // are given this context's address.
    Context ctx;
    std::shared_ptr<v8::MemoryDisk> disk = std::make_shared<v8::MemoryDisk>();
    std::shared_ptr<v8::MemoryDisk> user_disk = std::make_shared<v8::MemoryDisk>();
    v8::Runtime r = v8::NewRuntime(1);

    // The default limits are the largest 64-bit values, so a test runs out of effort or volume
    // only when it passes a smaller limit or sets one later.
    explicit WorldOf(uint64_t effort = ~0ull, uint64_t volume = ~0ull) : ctx(effort, volume) {
        // Both disks get a root for each logic, because an actor's fields are kept in the actor's
        // own disk under the logic they belong to. Reading count uses disk under kLogic, reading
        // balance uses user_disk under the same kLogic.
        for (const auto& root : {kLogic, kOther}) {
            EXPECT_TRUE(disk->make(root));
            EXPECT_TRUE(user_disk->make(root));
        }
        EXPECT_TRUE(
            r.Spawn(kLogic, artifact("L", true), std::make_shared<v8::Drive>(kLogic, disk)));
        EXPECT_TRUE(
            r.Spawn(kOther, artifact("O", true), std::make_shared<v8::Drive>(kOther, disk)));
        // The dereference takes for granted that the actor was made. The drive ties kUser to
        // user_disk, which is where stored(slot, true) finds what ALOAD and STORE wrote.
        r.AddActor(*v8::NewDynamicActor(true, std::make_shared<v8::Drive>(kUser, user_disk), &ctx,
                                        {}, kUser));
        r.AddActor(*v8::NewPureActor(true, &ctx, {}, kStranger));
    }

    // The first dereference takes the value out of the lookup result, the second follows the
    // pointer in it. Neither is checked, so `which` must be the id of a logic that has been
    // spawned.
    v8::RuntimeLogic& logic(const rt::Bytes32& which = kLogic) { return **r.FindMachine(which); }

    // Registers the code as callable 0, which the directory maps to "run", and calls it by that
    // name. A later run replaces the routine but keeps the disks and the meters, so tests can
    // chain runs and look at what adds up.
    v8::CallResult run(Instructions code, v8::DynamicAccess access = {},
                       const rt::Bytes32& target = kLogic) {
        logic(target).machine->AddCallable(
            0, v8::NewDefinedCallable({}, "run", 0, access, std::move(code)));
        auto a = v8::NewAction("run", {}, {}, kUser);
        return r.Call(&ctx, *a, nullptr, target);
    }

    // A routine with one identifier input "who", called with `who` in the call data.
    v8::CallResult run_with(Instructions code, const rt::Bytes32& who) {
        // The first member describes the inputs and the second the outputs; null stands for none.
        // The routine fetches the input with OBTAIN and its position, here 0.
        v8::datatypes::CallFields fields{v8::datatypes::NewFields({{"who", prim(P::Identifier)}}),
                                         nullptr};
        logic().machine->AddCallable(
            0, v8::NewDefinedCallable(std::move(fields), "run", 0, {}, std::move(code)));
        rt::zorn::Document doc;
        // The call data holds encoded values under field names, so the key must be the name given
        // in the fields above and the bytes must be the identifier's own encoding.
        doc.SetRaw("who", rt::zorn::Raw(v8::MemoryIdentifier::make(who)->Encode()));
        auto a = v8::NewAction("run", std::move(doc), {}, kUser);
        return r.Call(&ctx, *a, nullptr, kLogic);
    }

    // A routine with the given fields on the target, called with the call data.
    v8::CallResult run_call(v8::datatypes::CallFields fields, Instructions code,
                            rt::zorn::Document doc, const rt::Bytes32& target = kLogic) {
        // Puts the routine at element 0 like run, but leaves fields and call data to the caller,
        // so a test can also read what YIELD put into the result's output document.
        logic(target).machine->AddCallable(
            0, v8::NewDefinedCallable(std::move(fields), "run", 0, {}, std::move(code)));
        auto a = v8::NewAction("run", std::move(doc), {}, kUser);
        return r.Call(&ctx, *a, nullptr, target);
    }

    // The stored bytes of a field of kLogic's state, in the logic's or the user's disk.
    std::optional<v8::Buffer> stored(uint8_t slot, bool user = false) const {
        // An absent key gives nullopt, which keeps a deleted or never written field apart from one
        // stored with some value. The lookup is fixed to kLogic, so fields of other logics are not
        // seen here.
        auto v = (user ? user_disk : disk)->get(0, kLogic, id(0, slot));
        return v ? std::optional<v8::Buffer>(v8::Buffer(v->begin(), v->end())) : std::nullopt;
    }
};
// On the engine's own meter, as a call of the system runs.
using World = WorldOf<MeteredContext>;

v8::Buffer u64_bytes(uint64_t v) {
    // Goes through the value's own encoder, so expectations compare with what a store writes
    // without spelling out the byte layout.
    return v8::MemoryU64::make(v)->Encode();
}

std::string failure(const v8::CallResult& r) {
    // Joins kind and message with a space, as in "builtin.StorageError slot is borrowed", so both
    // are compared at once. Success gives "". Direct::exec returns the message alone, without the
    // kind.
    return r.err ? r.err->Kind + " " + r.err->Error : "";
}

// LLOAD $0 &0; GATHER $1 $0; INCR $1; DISPER $0 $1; then `end` of $0.
Instructions increment(uint8_t end) {
    // GATHER puts a copy in $1, so INCR leaves the loaded field alone until DISPER writes the sum
    // back. `end` is STORE to save or DUMP to let go; one of them must release the slot or the
    // call fails. TERM stays last because callers overwrite it or cut it off when they join
    // sequences.
    return {I(op::LLOAD, {0, 0}),  I(op::GATHER, {1, 0}), I(op::INCR, {1}),
            I(op::DISPER, {0, 1}), I(end, {0}),           I(op::TERM)};
}

TEST(StateInstructions, IncrementStoresAndDumpDiscards) {
    World w;
    // Nothing is stored yet, and the missing field reads as zero, so the first increment stores 1.
    auto first = w.run(increment(op::STORE));
    ASSERT_TRUE(first.Ok()) << failure(first);
    EXPECT_EQ(w.stored(0), u64_bytes(1));
    ASSERT_TRUE(w.run(increment(op::STORE)).Ok());
    EXPECT_EQ(w.stored(0), u64_bytes(2));
    ASSERT_TRUE(w.run(increment(op::DUMP)).Ok());
    // DUMP gave the slot back and dropped the 3 held in the register, so the 2 from the second
    // store remains.
    EXPECT_EQ(w.stored(0), u64_bytes(2));
    // The new key with its u64 value was paid by the action's origin.
    EXPECT_EQ(w.ctx.volume.StorageResult(kLogic, kUser)->added, 32u + 8u);
}

TEST(StateInstructions, EffortOfAStoreIsTheTableAndTheStorageCharges) {
    World w;
    // The baseline is taken after the world is built, so whatever the setup may have charged stays
    // out of the difference.
    const uint64_t before = w.ctx.spent();
    ASSERT_TRUE(w.run(increment(op::STORE)).Ok());
    const auto& art = *w.logic().artifact;
    // GATHER and DISPER are priced by the size of the value they move, not by a base effort alone,
    // so the expected sum needs the size of a u64.
    const v8::ValueSize u64_size = v8::MemoryU64::make(1)->value_size();
    const uint64_t code =
        v8::base_effort(op::LLOAD) + v8::InstructionEffort(op::GATHER, {&u64_size, 1}) +
        v8::base_effort(op::INCR) + v8::InstructionEffort(op::DISPER, {&u64_size, 1}) +
        v8::base_effort(op::STORE) + v8::base_effort(op::TERM);
    // Element 1 is the logic state definition. Its decoding is charged by the length of its data,
    // on the first load that needs it.
    const uint64_t decode = v8::element_decode_effort(art.Elements[1]->Data.size());
    // A read that finds nothing pays the flat 16 alone, with no part for bytes.
    const uint64_t missing_read = 16;
    // Twice the key and value bytes, plus the flat 16. For an 8-byte value that is 2 * (8 + 32) +
    // 16 = 96.
    const uint64_t new_key_write = 2 * (u64_bytes(1).size() + 32) + 16;
    EXPECT_EQ(w.ctx.spent() - before, code + decode + missing_read + new_key_write);
    // The state definition is decoded once per machine.
    const uint64_t again = w.ctx.spent();
    ASSERT_TRUE(w.run({I(op::LLOAD, {0, 0}), I(op::DUMP, {0}), I(op::TERM)}).Ok());
    // The field now exists, so the read pays for its bytes: 2 * 8 + 16 = 32 for an 8-byte value.
    // No decode effort appears, and DUMP adds no storage charge.
    EXPECT_EQ(w.ctx.spent() - again, v8::base_effort(op::LLOAD) + 2 * u64_bytes(1).size() + 16 +
                                         v8::base_effort(op::DUMP) + v8::base_effort(op::TERM));
}

// The two overloads let the generic lambda below ask either context for its effort, though each
// keeps the count in a different place.
uint64_t spent(const MeteredContext& c) {
    return c.spent();
}
uint64_t spent(const TestContext& c) {
    return c.effort.spent;
}

// The engine's meter, which storage charges share with the instructions, against a host's own
// meter that the machines charge through its interface: at every effort limit the calls stop
// at the same point with the same effort spent and the same bytes stored.
TEST(StateInstructions, EngineMeterStopsAsAHostMeterAtEveryEffortLimit) {
    Instructions code = increment(op::STORE);
    // Drops TERM, which would otherwise end the routine before the second increment appended
    // below.
    code.pop_back();
    for (const Instruction& i : increment(op::STORE)) {
        code.push_back(i); // a second increment reads the value the first wrote
    }
    // Takes the world by auto& because the two meters make two different world types. The tuple of
    // failures, effort and stored bytes is comparable across them.
    const auto outcome = [&code](auto& w) {
        std::vector<std::string> failures;
        // The second call runs on whatever effort the first left. A limit that lets the first call
        // through can therefore still stop the second, and the comparison covers limits that fall
        // inside either call.
        for (int call = 0; call < 2; ++call) {
            failures.push_back(failure(w.run(code)));
        }
        return std::make_tuple(failures, spent(w.ctx), w.stored(0));
    };
    WorldOf<TestContext> full;
    const auto all = outcome(full);
    ASSERT_EQ(std::get<0>(all), std::vector<std::string>(2, ""));
    // Two calls of two increments each give 4, which confirms that the unlimited run did all the
    // work whose effort bounds the loop below.
    ASSERT_EQ(std::get<2>(all), u64_bytes(4));
    const uint64_t total = std::get<1>(all);
    // Starts where no effort is available and ends at the limit that is just enough, so both ends
    // are covered. The worlds are new for each limit, since effort and stored values carry over
    // from call to call.
    for (uint64_t limit = 0; limit <= total; ++limit) {
        World engine(limit);
        WorldOf<TestContext> host(limit);
        EXPECT_EQ(outcome(engine), outcome(host)) << "effort limit " << limit;
    }
}

// A host's own effort meter, not the engine's, pays for instructions and answers EFFCAP and
// EFFAVL.
TEST(StateInstructions, AnyEffortMeterPaysForInstructions) {
    const uint64_t cap = v8::base_effort(op::EFFCAP);
    const uint64_t avl = v8::base_effort(op::EFFAVL);
    const uint64_t yield = v8::base_effort(op::YIELD);
    // Builds a runtime of its own for each context, since the actor is bound to the context passed
    // in. The artifact has no state definitions: the routine only reads the meter and yields.
    auto call = [](TestContext& ctx) {
        auto disk = std::make_shared<v8::MemoryDisk>();
        v8::Runtime r = v8::NewRuntime(1);
        EXPECT_TRUE(
            r.Spawn(kLogic, artifact("L", false), std::make_shared<v8::Drive>(kLogic, disk)));
        r.AddActor(*v8::NewPureActor(true, &ctx, {}, kUser));
        v8::datatypes::CallFields fields{
            nullptr, v8::datatypes::NewFields({{"cap", prim(P::U64)}, {"avl", prim(P::U64)}})};
        // The routine has no TERM and still succeeds, by running to the end of its code. YIELD {1,
        // 1} puts $1 into output 1, the "avl" field.
        r.FindMachine(kLogic).value()->machine->AddCallable(
            0, v8::NewDefinedCallable(std::move(fields), "run", 0, {},
                                      {I(op::EFFCAP, {0}), I(op::EFFAVL, {1}), I(op::YIELD, {0, 0}),
                                       I(op::YIELD, {1, 1})}));
        auto a = v8::NewAction("run", {}, {}, kUser);
        return r.Call(&ctx, *a, nullptr, kLogic);
    };
    TestContext ctx(100);
    auto r = call(ctx);
    ASSERT_TRUE(r.Ok()) << failure(r);
    // A missing output gives an empty buffer, so the comparison fails with a readable difference
    // instead of following a null pointer.
    auto raw = [&](const char* k) {
        const rt::zorn::Raw* v = r.out->GetRaw(k);
        return v != nullptr ? v8::Buffer(v->bytes().begin(), v->bytes().end()) : v8::Buffer{};
    };
    EXPECT_EQ(raw("cap"), u64_bytes(100));
    // EFFAVL reports what was left before its own effort was taken: only EFFCAP has been paid for
    // at that point.
    EXPECT_EQ(raw("avl"), u64_bytes(100 - cap));
    EXPECT_EQ(ctx.effort.spent, cap + avl + 2 * yield);
    // The effort in the call result agrees with the host's own count.
    EXPECT_EQ(r.effort, ctx.effort.spent);

    // Enough for both meter instructions and the first YIELD, but not for the second.
    TestContext tight(cap + avl + yield);
    auto refused = call(tight);
    EXPECT_EQ(failure(refused), "builtin.MeterExhausted meter exhausted");
    // The refused YIELD adds nothing: spent stays at exactly what the three instructions before it
    // used.
    EXPECT_EQ(tight.effort.spent, cap + avl + yield);
}

TEST(StateInstructions, SweepThenStoreDeletesAndReloadGivesZero) {
    World w;
    ASSERT_TRUE(w.run(increment(op::STORE)).Ok());
    ASSERT_TRUE(
        w.run({I(op::LLOAD, {0, 0}), I(op::SWEEP, {0}), I(op::STORE, {0}), I(op::TERM)}).Ok());
    // Storing a swept field deletes its key instead of writing a zero, so the lookup finds
    // nothing.
    EXPECT_FALSE(w.stored(0));
    // The deletion gives back what the first store added, 32 key bytes plus 8 value bytes.
    EXPECT_EQ(w.ctx.volume.StorageResult(kLogic, kUser)->removed, 32u + 8u);
    ASSERT_TRUE(w.run(increment(op::STORE)).Ok());
    // The result is 1 and not 2: after the deletion the load starts from zero again and does not
    // pick up the old value.
    EXPECT_EQ(w.stored(0), u64_bytes(1));
}

// Each load into the register that holds the value loaded before, stored or swept, reads the
// field afresh, and a field of another type takes its place.
TEST(StateInstructions, LoadsIntoTheRegisterOfTheLastLoad) {
    World w;
    Instructions code;
    // The parts become one routine, so the register and the machine's slots are reused within a
    // single call. The count goes 1, 2, deleted, then 1 again; the last part puts the string field
    // in $0 before it loads the count there once more.
    for (const Instructions& part :
         {increment(op::STORE), increment(op::STORE),
          Instructions{I(op::LLOAD, {0, 0}), I(op::SWEEP, {0}), I(op::STORE, {0}), I(op::TERM)},
          increment(op::STORE),
          Instructions{I(op::LLOAD, {0, 1}), I(op::DUMP, {0}), I(op::LLOAD, {0, 0}),
                       I(op::GATHER, {1, 0}), I(op::DUMP, {0}), I(op::TERM)}}) {
        // end() - 1 leaves out each part's TERM, which would end the joined routine early.
        code.insert(code.end(), part.begin(), part.end() - 1);
    }
    // $1 holds the count gathered in the last part, so the output shows what that load read and
    // not only what is on disk.
    code.push_back(I(op::YIELD, {1, 0}));
    v8::datatypes::CallFields fields{nullptr, v8::datatypes::NewFields({{"count", prim(P::U64)}})};
    auto r = w.run_call(std::move(fields), std::move(code), {});
    ASSERT_TRUE(r.Ok()) << failure(r);
    EXPECT_EQ(w.stored(0), u64_bytes(1));
    const rt::zorn::Raw* count = r.out->GetRaw("count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(v8::Buffer(count->bytes().begin(), count->bytes().end()), u64_bytes(1));
}

// A value loaded before and still held in another register keeps its value when the field is
// loaded again.
TEST(StateInstructions, LoadLeavesAnEarlierValueHeldElsewhere) {
    World w;
    Instructions code = increment(op::STORE);
    // Takes the place of TERM and moves the value just stored from $0 to $5, out of the way of the
    // next load into $0.
    code.back() = I(op::SWAP, {0, 5});
    const Instructions again = increment(op::STORE);
    code.insert(code.end(), again.begin(), again.end() - 1);
    // Reads $5 only after the second increment has loaded, changed and stored the same field. If
    // the loads shared one object, this would give 2 instead of 1.
    code.push_back(I(op::GATHER, {3, 5}));
    code.push_back(I(op::YIELD, {3, 0}));
    v8::datatypes::CallFields fields{nullptr, v8::datatypes::NewFields({{"count", prim(P::U64)}})};
    auto r = w.run_call(std::move(fields), std::move(code), {});
    ASSERT_TRUE(r.Ok()) << failure(r);
    EXPECT_EQ(w.stored(0), u64_bytes(2));
    const rt::zorn::Raw* count = r.out->GetRaw("count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(v8::Buffer(count->bytes().begin(), count->bytes().end()), u64_bytes(1));
}

TEST(StateInstructions, FailedCallLeavesStorageAsItWas) {
    World w;
    ASSERT_TRUE(w.run(increment(op::STORE)).Ok());
    // Stored, then failed: the write is undone with the call.
    Instructions code = increment(op::STORE);
    // Slot 9 does not exist in a definition of three fields, so the routine fails after its STORE
    // has gone through. Failing before the store would leave nothing to undo.
    code.back() = I(op::LLOAD, {0, 9});
    EXPECT_EQ(failure(w.run(code)), "builtin.AccessError logic state field: out of bounds");
    // The failed routine had stored 2; the 1 from the call before it is back.
    EXPECT_EQ(w.stored(0), u64_bytes(1));
    // A field left borrowed fails the call; its earlier store is undone too.
    code.back() = I(op::LLOAD, {5, 1});
    EXPECT_EQ(failure(w.run(code)), "builtin.StorageError slots still borrowed");
    EXPECT_EQ(w.stored(0), u64_bytes(1));
    EXPECT_FALSE(w.stored(1));
    // The borrows of the failed call are gone: the next call loads the same slots.
    ASSERT_TRUE(w.run(increment(op::STORE)).Ok());
    // 2 shows two things: the slots can be borrowed again, and neither failed increment left a
    // trace in the count.
    EXPECT_EQ(w.stored(0), u64_bytes(2));
}

struct Refusal {
    const char* name;
    // Run as the whole routine. Sequences that are expected to fail on an instruction need no
    // TERM, because execution does not get past that point.
    Instructions code;
    v8::DynamicAccess access;
    // Kind and message in the form that failure returns.
    const char* expected;
};

TEST(StateInstructions, RefusalsAsCallFailures) {
    // An empty access leaves the levels at zero, where loads and stores are allowed. The static
    // case raises the first level to 1, which still permits the load but refuses the store; the
    // pure case raises it to 2, where the load itself is refused.
    const Refusal cases[] = {
        {"slot out of range",
         {I(op::LLOAD, {0, 9})},
         {},
         "builtin.AccessError logic state field: out of bounds"},
        {"borrowed twice",
         {I(op::LLOAD, {0, 0}), I(op::LLOAD, {1, 0})},
         {},
         "builtin.StorageError slot is borrowed"},
        {"left borrowed",
         {I(op::LLOAD, {0, 0}), I(op::TERM)},
         {},
         "builtin.StorageError slots still borrowed"},
        {"stored twice",
         {I(op::LLOAD, {0, 0}), I(op::STORE, {0}), I(op::STORE, {0})},
         {},
         "builtin.StorageError slot is not borrowed"},
        {"dumped twice",
         {I(op::LLOAD, {0, 0}), I(op::DUMP, {0}), I(op::DUMP, {0})},
         {},
         "builtin.StorageError slot is not borrowed"},
        {"disper into swept",
         {I(op::LLOAD, {0, 0}), I(op::GATHER, {1, 0}), I(op::SWEEP, {0}), I(op::DISPER, {0, 1})},
         {},
         "builtin.AccessError storable has been swept"},
        {"disper across types",
         {I(op::LLOAD, {0, 0}), I(op::LLOAD, {1, 1}), I(op::DISPER, {0, 1})},
         {},
         "builtin.ValueError asymmetric values [$0, $1]"},
        {"gather a mapping",
         {I(op::LLOAD, {0, 2}), I(op::GATHER, {1, 0})},
         {},
         "builtin.NotImplemented does not implement gatherable: $0"},
        {"sweep a non-storable",
         {I(op::SWEEP, {3})},
         {},
         "builtin.NotImplemented does not implement storable: $3"},
        {"dump a non-storable",
         {I(op::DUMP, {3})},
         {},
         "builtin.NotImplemented does not implement storable: $3"},
        {"store a non-storable",
         {I(op::STORE, {3})},
         {},
         "builtin.NotImplemented does not implement storable: $3"},
        {"static store",
         {I(op::LLOAD, {0, 0}), I(op::STORE, {0})},
         {1, 0, 0, 0},
         "builtin.StorageError unable to store u64: slot is read-only"},
        {"pure load",
         {I(op::LLOAD, {0, 0})},
         {2, 0, 0, 0},
         "builtin.AccessError actor doesn't have access to storage"},
        {"actor slot out of range",
         {I(op::ALOAD, {0, 1, 4})},
         {},
         "builtin.AccessError actor state field: out of bounds"},
        {"not an asset logic",
         {I(op::ASSET, {0})},
         {},
         "builtin.AccessError assets are not accessible"},
        {"not an extern", {I(op::XLLOAD, {0, 1, 0})}, {}, "builtin.TypeError not a extern: $1"},
        {"not an extern (actor)",
         {I(op::XALOAD, {0, 1, 2, 0})},
         {},
         "builtin.TypeError not a extern: $1"},
    };
    for (const Refusal& c : cases) {
        // A new world for each case, so a field or borrow from one case cannot influence the next.
        World w;
        auto r = w.run(c.code, c.access);
        EXPECT_EQ(failure(r), c.expected) << c.name;
        // Holds for "stored twice" as well: its first STORE succeeds, and the failure of the
        // second undoes it.
        EXPECT_FALSE(w.stored(0)) << c.name;
        // A failed call has to leave the runtime idle, just as one that succeeds does.
        EXPECT_FALSE(w.r.IsRunning()) << c.name;
    }
}

TEST(StateInstructions, StaticLevelReadsAndDumpReleases) {
    World w;
    ASSERT_TRUE(w.run(increment(op::STORE)).Ok());
    // All four levels are 1 here. DUMP matters at this level: STORE is refused, so it is how the
    // routine can return the slot and avoid "slots still borrowed".
    auto r = w.run({I(op::LLOAD, {0, 0}), I(op::GATHER, {1, 0}), I(op::DUMP, {0}), I(op::TERM)},
                   {1, 1, 1, 1});
    EXPECT_TRUE(r.Ok()) << failure(r);
}

TEST(StateInstructions, LogicWithoutStateDefinitions) {
    World w;
    // Shares the logics' disk but has no state definitions, so the failures below come from the
    // artifact and not from missing storage.
    ASSERT_TRUE(w.r.Spawn(id(7), artifact("E", false), std::make_shared<v8::Drive>(id(7), w.disk)));
    EXPECT_EQ(failure(w.run({I(op::LLOAD, {0, 0})}, {}, id(7))),
              "builtin.ReferenceNotFound logic state not defined");
    // $1 was not set to an actor, yet the missing definition is what gets reported: it is looked
    // for before the identifier is read.
    EXPECT_EQ(failure(w.run({I(op::ALOAD, {0, 1, 0})}, {}, id(7))),
              "builtin.ReferenceNotFound actor state not defined");
}

// One instruction on a call scope of kLogic's machine, inside a prepared call.
struct Direct {
    World& w;
    v8::Machine& m;
    v8::ActionPtr action;
    v8::RegisterSet inputs;
    // The scope holds this record's address, so a test can change a level between two instructions
    // and the next one sees it.
    v8::DynamicAccess access{};
    // Built from the machine, the inputs and the access record, which therefore have to be
    // declared above it: members are initialized in the order of declaration.
    v8::Callscope s;
    // Declared last, so it is released first among the members, after the destructor body has
    // popped the frame. While it lives the machine counts as inside a call with `action`.
    v8::Machine::Entered entered;

    explicit Direct(World& world)
        : w(world), m(*world.logic().machine), action(*v8::NewAction("run", {}, {}, kUser)),
          s(m, inputs, nullptr, &access), entered(m.Enter(w.r, action)) {
        // Instructions here do not go through Runtime::Call, so the meter and the call context are
        // attached by hand. The loop covers all spawned logics, not just this one, because extern
        // loads reach into another logic's storage.
        m.SetMeter(&w.ctx.meter);
        for (const auto& l : w.r.machines()) {
            l->actor->SetCallContext(&w.ctx);
        }
        // The call frame the instructions run in; the destructor's Pop is its counterpart.
        m.stack().push(rt::CallFrame::root());
    }
    ~Direct() { m.Pop(); }

    // The exception text, or "" on success.
    std::string exec(uint8_t code, std::vector<uint8_t> args) {
        // Calls the handler straight from the table, without the interpreter's loop. Registers,
        // borrowed slots and the frame carry over from one exec to the next, which is what lets a
        // test look between two instructions. exec charges no instruction effort itself; storage
        // operations still charge the meter.
        auto c = v8::NewInstructionSet()[code](s, args);
        if (c.mode() != rt::Continuation::Mode::Exception) {
            return "";
        }
        // Checked for all failures run through exec. An instruction that is refused after reading
        // its operands can report effort here, as CALLM does in the last test, and would need its
        // own call of the handler.
        EXPECT_EQ(c.consumed, 0u);
        return s.raised.exception->error;
    }
};

v8::RegisterPtr ident(const rt::Bytes32& v) {
    return v8::MemoryIdentifier::make(v);
}

std::shared_ptr<const v8::datatypes::EventType> event() {
    return *v8::datatypes::NewEvent("Moved", 0, v8::datatypes::NewFields({{"by", prim(P::U64)}}));
}

TEST(StateInstructions, EmitAppendsToTheLogicsInboxInOrder) {
    World w;
    // Messages are collected per logic, so the running logic needs its inbox before the first
    // EMIT.
    w.r.AddInbox(kLogic);
    Direct d(w);
    auto m1 = v8::newEventMessage(event(), {{0, v8::MemoryU64::make(1)}});
    auto m2 = v8::newEventMessage(event(), {{0, v8::MemoryU64::make(2)}});
    d.s.set(1, v8::NewEventValue(*m1));
    d.s.set(2, v8::NewEventValue(*m2));
    d.s.set(3, v8::MemoryU64::make(7));
    d.s.set(0, ident(kUser));
    d.s.set(4, ident(id(9)));
    d.s.set(5, ident(kOther));
    // The first operand names the actor and the second holds the event. The actor is valid here,
    // so the failure is due to the u64 in $3.
    EXPECT_EQ(d.exec(op::EMIT, {0, 3}), "not a event: $3");
    EXPECT_EQ(d.exec(op::EMIT, {4, 1}), "actor 0x" + velk::support::to_hex(id(9)) + " not found");
    EXPECT_EQ(d.exec(op::EMIT, {0, 1}), "");
    EXPECT_EQ(d.exec(op::EMIT, {5, 2}), "");
    auto log = w.r.DumpMessages();
    // Four EMITs were run, two of them refused; the refused ones left no message.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].ActorID, kUser);
    // A logic can be the actor of a message too: kOther was spawned, not added as an actor.
    EXPECT_EQ(log[1].ActorID, kOther);
    EXPECT_EQ(log[0].LogicID, kLogic);
    EXPECT_EQ(log[0].Values->Bytes(), m1->body.Values->Bytes());
}

// A state definition is kept once loaded, until its element is replaced on the machine: the
// next load reads what replaced it.
TEST(StateInstructions, ReplacedStateDefinitionIsTheOneLoaded) {
    World w;
    Direct d(w);
    d.s.set(1, ident(kUser));
    // These first loads make the machine keep both definitions. Without them the replacement below
    // would meet nothing that could be out of date.
    ASSERT_EQ(d.exec(op::LLOAD, {0, 0}), "");
    ASSERT_EQ(d.exec(op::ALOAD, {2, 1, 0}), "");
    // Both slots are given back before the definitions change, so the loads that follow cannot
    // fail because of a borrow.
    ASSERT_EQ(d.exec(op::DUMP, {0}), "");
    ASSERT_EQ(d.exec(op::DUMP, {2}), "");
    v8::Machine& m = *w.logic().machine;
    // A plain datatype takes the place of the state definition. It is not one, so a load that
    // still used the kept definition would succeed and give itself away.
    m.AddElement(1, v8::Element(prim(P::U64)));
    EXPECT_EQ(d.exec(op::LLOAD, {0, 0}), "logic state not defined");
    // Replacing element 1 affects the logic state alone; the actor state at element 2 still loads.
    ASSERT_EQ(d.exec(op::ALOAD, {2, 1, 0}), "");
    ASSERT_EQ(d.exec(op::DUMP, {2}), "");
    m.AddElement(2, v8::Element(prim(P::U64)));
    EXPECT_EQ(d.exec(op::ALOAD, {2, 1, 0}), "actor state not defined");
}

TEST(StateInstructions, ActorLoadsAndTheirOwners) {
    World w;
    Direct d(w);
    d.s.set(1, ident(kUser));
    d.s.set(2, ident(kOther));
    d.s.set(3, ident(kLogic));
    d.s.set(4, ident(kStranger));
    // kOther is a logic other than the running one, and its state is refused even though it was
    // spawned on the same runtime.
    EXPECT_EQ(d.exec(op::ALOAD, {0, 2, 0}),
              "accessing actor state of different logic is not allowed");
    EXPECT_EQ(d.exec(op::ALOAD, {0, 4, 0}), "cannot access actor dynamically");
    // The origin's own balance: read, written, paid by the actor.
    ASSERT_EQ(d.exec(op::ALOAD, {0, 1, 0}), "");
    d.s.set(5, v8::MemoryU64::make(40));
    ASSERT_EQ(d.exec(op::DISPER, {0, 5}), "");
    ASSERT_EQ(d.exec(op::STORE, {0}), "");
    // The balance goes to the user's disk, not the logic's, under the key of slot 0.
    EXPECT_EQ(w.stored(0, true), u64_bytes(40));
    // These 40 are bytes, 32 for the key and 8 for the value; that they equal the balance is a
    // coincidence. The actor is both owner and payer here, while logic state is booked under
    // kLogic.
    EXPECT_EQ(w.ctx.volume.StorageResult(kUser, kUser)->added, 40u);
    // The logic's own actor passes the check of other logics.
    ASSERT_EQ(d.exec(op::ALOAD, {6, 3, 0}), "");
    EXPECT_EQ(d.exec(op::DUMP, {6}), "");
}

TEST(StateInstructions, StoreIntoAnotherActorNeedsItsConsent) {
    World w;
    auto other = std::make_shared<v8::MemoryDisk>();
    // The disk needs the logic's root, so that the refusal below is about consent and not about a
    // missing place to write.
    ASSERT_TRUE(other->make(kLogic));
    // id(3) is neither the origin of the action nor the logic itself, which makes it the "other
    // actor" whose storage must stay untouched.
    w.r.AddActor(
        *v8::NewDynamicActor(true, std::make_shared<v8::Drive>(id(3), other), &w.ctx, {}, id(3)));
    Direct d(w);
    d.s.set(1, ident(id(3)));
    // Reading another actor's field is allowed; the check comes with the write.
    ASSERT_EQ(d.exec(op::ALOAD, {0, 1, 0}), "");
    EXPECT_EQ(d.exec(op::STORE, {0}), "actor is not allowed to write into other actor's storage");
    // Refused, the slot stays borrowed until a release without saving.
    EXPECT_EQ(d.exec(op::ALOAD, {2, 1, 0}), "slot is borrowed");
    EXPECT_EQ(d.exec(op::DUMP, {0}), "");
    EXPECT_FALSE(other->get(0, kLogic, id(0, 0)));
    // With no action running, such a write is refused, not let through.
    ASSERT_EQ(d.exec(op::ALOAD, {0, 1, 0}), "");
    {
        // Enters the machine a second time without an action, for this block only. When `none`
        // goes out of scope the action entered by Direct is in force again.
        auto none = d.m.Enter(w.r, nullptr);
        EXPECT_EQ(d.exec(op::STORE, {0}),
                  "actor is not allowed to write into other actor's storage");
        EXPECT_EQ(d.exec(op::DUMP, {0}), "");
    }
    EXPECT_FALSE(other->get(0, kLogic, id(0, 0)));
}

// Each field is stored under its own slot's key, whatever slot was borrowed before it.
TEST(StateInstructions, EachFieldIsStoredUnderItsOwnSlot) {
    World w;
    Direct d(w);
    // Slots 1, 0 and 1 again, with values of different type and length, so a key or buffer left
    // from the previous store would show up in the bytes.
    struct Case {
        uint8_t slot;
        v8::RegisterPtr value;
        v8::Buffer bytes;
    } cases[] = {
        {1, v8::MemoryString::make("ab"), v8::MemoryString::make("ab")->Encode()},
        {0, v8::MemoryU64::make(7), u64_bytes(7)},
        {1, v8::MemoryString::make("cde"), v8::MemoryString::make("cde")->Encode()},
    };
    std::map<uint8_t, v8::Buffer> expected;
    for (const Case& c : cases) {
        ASSERT_EQ(d.exec(op::LLOAD, {0, c.slot}), "");
        // DISPER takes a register operand, so the value is placed in $1 first; its type must be
        // that of the loaded field.
        d.s.set(1, c.value);
        ASSERT_EQ(d.exec(op::DISPER, {0, 1}), "");
        ASSERT_EQ(d.exec(op::STORE, {0}), "");
        expected[c.slot] = c.bytes;
        // Looks at all fields stored so far, not just the latest, so a write that landed on an
        // earlier slot is noticed at once.
        for (const auto& [slot, bytes] : expected) {
            EXPECT_EQ(w.stored(slot), bytes) << int(c.slot) << " " << int(slot);
        }
    }
}

TEST(StateInstructions, GatherAndDisperOfMemoryValues) {
    World w;
    Direct d(w);
    // $9 was not set. Gathering it is no error and gives null.
    EXPECT_EQ(d.exec(op::GATHER, {1, 9}), "");
    EXPECT_TRUE(v8::IsNull(d.s.reg(1).get()));
    auto seven = v8::MemoryU64::make(7);
    d.s.set(2, seven);
    d.s.set(3, v8::MemoryU64::make(8));
    EXPECT_EQ(d.exec(op::GATHER, {4, 2}), "");
    EXPECT_EQ(d.s.reg(4)->as_u64()->Value(), 7u);
    EXPECT_NE(d.s.reg(4), seven); // a copy
    EXPECT_EQ(d.exec(op::DISPER, {3, 2}), "");
    EXPECT_EQ(d.s.reg(3)->as_u64()->Value(), 7u);
    // DISPER copies as well, so a later change to $2 does not reach $3.
    EXPECT_NE(d.s.reg(3), seven);
    // The number is the same, 7, but signed: DISPER compares types and does not convert.
    d.s.set(5, v8::MemoryI64::make(7));
    EXPECT_EQ(d.exec(op::DISPER, {3, 5}), "asymmetric values [$3, $5]");
}

std::shared_ptr<v8::MemoryExtern> extern_of(const rt::Bytes32& logic, const char* field) {
    // The field name is a parameter so that a test can declare one the other logic does not have.
    // The interface lists a single logic field, which makes slot 0 the only valid one.
    auto t = std::make_shared<v8::datatypes::ExternInterface>(
        "OtherLogic", v8::datatypes::NewFields({{field, prim(P::U64)}}),
        v8::datatypes::NewFields({{"balance", prim(P::U64)}}),
        std::vector<v8::datatypes::NamedCallable>{});
    return std::make_shared<v8::MemoryExtern>(t, logic, kUser);
}

TEST(StateInstructions, ExternLoadsReadTheOtherLogicStatically) {
    World w;
    {
        // The inner block ends the prepared call before the test asks whether the runtime is still
        // running.
        Direct d(w);
        d.s.set(1, extern_of(kOther, "count"));
        d.s.set(2, extern_of(kOther, "total"));
        d.s.set(3, extern_of(id(9), "count"));
        d.s.set(4, ident(kUser));
        // The slot picks a field of the interface, and the field's name is then looked up in the
        // other logic's state. Slot 0 is valid here, but kOther has no "total".
        EXPECT_EQ(d.exec(op::XLLOAD, {0, 2, 0}), "total not found on logic state");
        // Slot 3 lies outside the interface's single field, so it fails before any name is looked
        // up.
        EXPECT_EQ(d.exec(op::XLLOAD, {0, 1, 3}), "extern logic state field: out of bounds");
        // id(9) was not spawned, so the extern points at no known logic.
        EXPECT_EQ(d.exec(op::XLLOAD, {0, 3, 0}),
                  "actor 0x" + velk::support::to_hex(id(9)) + " not found");
        ASSERT_EQ(d.exec(op::XLLOAD, {0, 1, 0}), "");
        // Read-only, whatever the routine's own level.
        EXPECT_EQ(d.exec(op::STORE, {0}), "unable to store u64: slot is read-only");
        EXPECT_EQ(d.exec(op::DUMP, {0}), "");
        ASSERT_EQ(d.exec(op::XALOAD, {5, 1, 4, 0}), "");
        EXPECT_EQ(d.exec(op::DUMP, {5}), "");
        // Changes the level on the live scope. The slot was released above, so the refusal that
        // follows is due to access and not to a borrow.
        d.access.Actors = 2;
        EXPECT_EQ(d.exec(op::XLLOAD, {0, 1, 0}), "actor doesn't have access to storage");
    }
    EXPECT_FALSE(w.r.IsRunning());
}

TEST(StateInstructions, MethodScopeWithoutAccessRecordIsRefused) {
    World w;
    Direct d(w);
    // A scope without a record counts as having no access, not as unrestricted.
    d.s.access = nullptr;
    EXPECT_EQ(d.exec(op::LLOAD, {0, 0}), "actor doesn't have access to storage");
}

TEST(StateInstructions, AssetOfAnAssetLogic) {
    World w;
    w.r.BindAssetEngine(std::make_shared<v8::LocalAssetEngine>());
    // Made without states, so the asset definition pushed below becomes element 1, the index set
    // in Directory.Asset.
    auto art = artifact("A", false);
    art->ArtifactKind = "asset";
    v8::AssetDef def{id(8), "local"};
    auto e = std::make_shared<v8::ArtifactElement>();
    e->Kind = 9;
    e->Data = *rt::zorn::Zornize(def);
    art->Elements.push_back(e);
    art->Directory.Asset = 1;
    ASSERT_TRUE(w.r.Spawn(id(8), art, std::make_shared<v8::Drive>(id(8), w.disk)));
    v8::Machine& m = *w.logic(id(8)).machine;
    auto action = *v8::NewAction("run", {}, {}, kUser);
    // The steps of Direct done by hand, because Direct is tied to kLogic's machine and the asset
    // belongs to another logic.
    auto entered = m.Enter(w.r, action);
    v8::RegisterSet in;
    v8::DynamicAccess access{};
    v8::Callscope s(m, in, nullptr, &access);
    m.stack().push(rt::CallFrame::root());
    auto c = v8::NewInstructionSet()[op::ASSET](s, std::vector<uint8_t>{0});
    m.Pop();
    ASSERT_EQ(c.mode(), rt::Continuation::Mode::Ok);
    // ASSET adds nothing to its base effort.
    EXPECT_EQ(c.cost(v8::base_effort(op::ASSET)), v8::base_effort(op::ASSET));
    EXPECT_EQ(s.reg(0)->as_identifier()->Value(), id(8));
}

TEST(StateInstructions, RefusedSaveChargesBeforeWriting) {
    struct Case {
        uint64_t effort;
        uint64_t volume;
        const char* expected;
    } cases[] = {
        {~0ull, 39, "storage meter exhausted"},
        {0, ~0ull, "compute effort exhausted by storage operation"},
    };
    for (const Case& c : cases) {
        World w;
        Direct d(w);
        ASSERT_EQ(d.exec(op::LLOAD, {0, 0}), "");
        d.s.set(1, v8::MemoryU64::make(3));
        ASSERT_EQ(d.exec(op::DISPER, {0, 1}), "");
        // Both limits are set after the load and DISPER, so STORE is the first operation that can
        // run into them.
        w.ctx.volume.limit = c.volume;
        w.ctx.meter.Reset({rt::SetEffortLimit(c.effort)});
        EXPECT_EQ(d.exec(op::STORE, {0}), c.expected);
        EXPECT_FALSE(w.stored(0)) << c.expected;
    }
}

TEST(StateInstructions, NestedCallGivesTheRunningActionBack) {
    World w;
    ASSERT_TRUE(w.run({I(op::TERM)}).Ok());
    v8::Machine& m = *w.logic().machine;
    auto outer = *v8::NewAction("run", {}, {}, kUser);
    // As if a routine of the machine were running when it is called again.
    m.stack().push(rt::CallFrame::root());
    {
        // Puts `outer` in force; run then calls the same machine again with an action of its own.
        auto entered = m.Enter(w.r, outer);
        auto r = w.run({I(op::TERM)});
        EXPECT_TRUE(r.Ok()) << failure(r);
        // Compares pointers: run built its action from the same name and origin, so only identity
        // tells the two apart.
        EXPECT_EQ(m.action(), outer);
        EXPECT_EQ(m.runtime(), &w.r);
    }
    // With `entered` gone there is no action left from either call.
    EXPECT_FALSE(m.action());
    m.Pop();
}

TEST(StateInstructions, RefusedSaveOfManyEntriesWritesNone) {
    World w;
    Direct d(w);
    // Slot 2 is the mapping "book". It is filled through the value's own interface, with no
    // instruction in between.
    ASSERT_EQ(d.exec(op::LLOAD, {0, 2}), "");
    v8::Keyable* book = d.s.reg(0)->as_keyable();
    ASSERT_NE(book, nullptr);
    for (const char* k : {"a", "b", "c"}) {
        // SetKey returns an error on failure, so a false result means that the entry was taken.
        ASSERT_FALSE(
            book->SetKey(v8::RegisterPtr(v8::MemoryString::make(k)), v8::MemoryU64::make(1)));
    }
    // Takes the whole disk as text, so that an entry written anywhere is noticed without knowing
    // how the keys of a mapping are derived.
    const std::string before = w.disk->String();
    // Room for the first entries, not for all of them.
    w.ctx.volume.limit = 80;
    // The keys of three new entries alone take 3 * 32 = 96 bytes, more than the 80 allowed.
    EXPECT_EQ(d.exec(op::STORE, {0}), "storage meter exhausted");
    EXPECT_EQ(w.disk->String(), before);
}

TEST(StateInstructions, FailedCallLeavesActorStorageAsItWas) {
    World w;
    // OBTAIN $1 = who; then the balance of who under the logic, plus one.
    Instructions code = {I(op::OBTAIN, {1, 0}),
                         I(op::ALOAD, {0, 1, 0}),
                         I(op::GATHER, {2, 0}),
                         I(op::INCR, {2}),
                         I(op::DISPER, {0, 2}),
                         I(op::STORE, {0}),
                         I(op::TERM)};
    auto ok = w.run_with(code, kUser);
    ASSERT_TRUE(ok.Ok()) << failure(ok);
    // The store went to the user's disk, where the missing balance counted as zero.
    EXPECT_EQ(w.stored(0, true), u64_bytes(1));
    // Replaces TERM with a load of a slot that does not exist, so the failure comes after the
    // balance has been stored.
    code.back() = I(op::LLOAD, {3, 9});
    EXPECT_EQ(failure(w.run_with(code, kUser)),
              "builtin.AccessError logic state field: out of bounds");
    // The second run had stored 2 in the actor's disk; undoing a call covers actors' disks as well
    // as the logic's.
    EXPECT_EQ(w.stored(0, true), u64_bytes(1));
    // A pure actor has no storage to load from.
    EXPECT_EQ(failure(w.run_with(code, kStranger)),
              "builtin.AccessError cannot access actor dynamically");
}

std::vector<uint8_t> encoded(const v8::CallResult& r, std::string_view key) {
    // No output document and a missing key both give an empty vector, which then differs from the
    // expected bytes.
    const rt::zorn::Raw* raw = r.out ? r.out->GetRaw(key) : nullptr;
    return raw != nullptr ? std::vector<uint8_t>(raw->bytes().begin(), raw->bytes().end())
                          : std::vector<uint8_t>{};
}

TEST(StateInstructions, SpawnedLogicsReachTheStandardCallables) {
    using Digest = velk::support::Digest32 (*)(std::span<const uint8_t>);
    // Pairs the number of a builtin with the digest function its result is checked against.
    struct Case {
        uint8_t code;
        Digest digest;
    } cases[] = {
        {0, velk::support::sha256}, {1, velk::support::sha3_256}, {2, velk::support::blake2b_256}};
    const std::string data = "abc";
    for (const Case& c : cases) {
        World w;
        v8::datatypes::CallFields fields{v8::datatypes::NewFields({{"data", prim(P::Bytes)}}),
                                         v8::datatypes::NewFields({{"hash", prim(P::U256)}})};
        // $1 = args{0: data}; $2 = CALLB code; output 0 = $2's field 0.
        Instructions code = {I(op::OBTAIN, {3, 0}),    I(op::CARGS, {1}),
                             I(op::SETFLD, {1, 0, 3}), I(op::LDPTR1, {0, c.code}),
                             I(op::CALLB, {2, 0, 1}),  I(op::GETFLD, {4, 2, 0}),
                             I(op::YIELD, {4, 0}),     I(op::TERM)};
        rt::zorn::Document doc;
        doc.SetRaw(
            "data",
            rt::zorn::Raw(v8::MemoryBytes::make(v8::Buffer(data.begin(), data.end()))->Encode()));
        // fields, code and doc are passed by value and not moved, because the second call below
        // uses them again.
        auto r = w.run_call(fields, code, doc);
        ASSERT_TRUE(r.Ok()) << failure(r);
        const auto d = c.digest(velk::support::as_bytes(data));
        // The digest's 32 bytes are read as a big-endian number, since the output field is a U256
        // and not bytes.
        EXPECT_EQ(encoded(r, "hash"), v8::MemoryU256::make(rt::U256::from_be32(d.data()))->Encode())
            << int(c.code);
        // Only the four exist.
        code[3] = I(op::LDPTR1, {0, 4});
        // The number of the builtin travels in LDPTR1's operand, so changing that one instruction
        // is enough to ask for a number past the last one.
        EXPECT_EQ(failure(w.run_call(fields, code, doc)),
                  "builtin.ReferenceNotFound builtin 0x4 not found");
    }
}

// An asset logic for the asset id(9) of the sample store, with its routine at element 0.
std::shared_ptr<v8::BytecodeArtifact> asset_artifact() {
    auto art = artifact("A", false);
    art->ArtifactKind = "asset";
    // The id here has to be the one the logic is spawned under, or CALLM refuses the asset as not
    // matching the logic.
    v8::AssetDef def{id(9), "local"};
    auto e = std::make_shared<v8::ArtifactElement>();
    e->Kind = 9;
    e->Data = *rt::zorn::Zornize(def);
    art->Elements.push_back(e);
    // Index of the element just pushed; element 0 is the placeholder made by artifact.
    art->Directory.Asset = 1;
    return art;
}

TEST(StateInstructions, AssetLogicCallsMethodsOfItsOwnAsset) {
    World w;
    auto engine = std::make_shared<v8::LocalAssetEngine>();
    // The engine answers from this store, which is where the symbol "TOK" comes from.
    engine->store = sample_store();
    w.r.BindAssetEngine(engine);
    ASSERT_TRUE(w.r.Spawn(id(9), asset_artifact(), std::make_shared<v8::Drive>(id(9), w.disk)));
    v8::datatypes::CallFields fields{nullptr,
                                     v8::datatypes::NewFields({{"symbol", prim(P::String)}})};
    // $0 = the asset; $2 = CALLM Symbol; output 0 = $2's field 0.
    Instructions code = {I(op::ASSET, {0}),           I(op::CARGS, {1}),
                         I(op::CALLM, {2, 0, 16, 1}), I(op::GETFLD, {3, 2, 0}),
                         I(op::YIELD, {3, 0}),        I(op::TERM)};
    const uint64_t before = w.ctx.spent();
    auto r = w.run_call(fields, code, {}, id(9));
    ASSERT_TRUE(r.Ok()) << failure(r);
    EXPECT_EQ(encoded(r, "symbol"), v8::MemoryString::make("TOK")->Encode());
    // CALLM charges its own effort, the method's extra 13 and the engine's operation.
    const uint64_t engine_effort = *v8::AssetEffort(16, 0);
    // A lower bound and not an exact sum, since the other instructions of the routine are charged
    // in the same difference.
    EXPECT_GE(w.ctx.spent() - before, v8::base_effort(op::CALLM) + 13 + engine_effort);
    // code[2] is the CALLM; its third operand is the method number, and 99 names no method.
    code[2] = I(op::CALLM, {2, 0, 99, 1});
    EXPECT_EQ(failure(w.run_call(fields, code, {}, id(9))),
              "builtin.AssetError invalid asset method");
}

TEST(StateInstructions, AssetMethodsOnlyFromTheAssetsOwnLogic) {
    World w;
    // The store is left as it was made: both calls are refused before an answer from the engine
    // would matter.
    w.r.BindAssetEngine(std::make_shared<v8::LocalAssetEngine>());
    ASSERT_TRUE(w.r.Spawn(id(9), asset_artifact(), std::make_shared<v8::Drive>(id(9), w.disk)));
    // The first logic is not an asset logic at all. The second is one, for id(9), but is handed
    // the asset id(8).
    struct Case {
        rt::Bytes32 logic;
        rt::Bytes32 asset;
        const char* expected;
    } cases[] = {
        {kLogic, id(9), "asset method calls are only allowed from asset logics"},
        {id(9), id(8), "asset logic identifier doesn't match asset identifier"},
    };
    for (const Case& c : cases) {
        v8::Machine& m = *w.logic(c.logic).machine;
        auto action = *v8::NewAction("run", {}, {}, kUser);
        auto entered = m.Enter(w.r, action);
        v8::RegisterSet in;
        v8::DynamicAccess access{};
        v8::Callscope s(m, in, nullptr, &access);
        // Set directly in the register, because ASSET yields the logic's own asset and could not
        // produce either of these combinations.
        s.set(0, std::make_shared<v8::MemoryAsset>(c.asset));
        s.set(1, std::make_shared<v8::Callargs>());
        m.stack().push(rt::CallFrame::root());
        auto k = v8::NewInstructionSet()[op::CALLM](s, std::vector<uint8_t>{2, 0, 16, 1});
        m.Pop();
        ASSERT_EQ(k.mode(), rt::Continuation::Mode::Exception) << c.expected;
        EXPECT_EQ(s.raised.exception->kind + " " + s.raised.exception->error,
                  std::string("builtin.AssetError ") + c.expected);
        // Refused after the operands were read: the instruction's effort is charged.
        EXPECT_EQ(k.consumed, v8::base_effort(op::CALLM)) << c.expected;
        // The destination register stays null after a refusal.
        EXPECT_TRUE(v8::IsNull(s.reg(2).get()));
    }
}

} // namespace
} // namespace v083_state_test
