/*
 * Runs small instruction lists through the runtime to pin down calls between logics, the
 * instructions that ask about the call's surroundings, and access to storage. Most tests add
 * encoded endpoints to an artifact, spawn it under a small id and call "run" with an action from
 * id 9, then compare encoded outputs or error text. The storage tests work on a Machine directly,
 * which they enter first and keep entered through a local variable. Effort is drawn from a meter
 * in the call context, so a test that needs a clean or a limited budget sets it before the call.
 */
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/runtime/tests/v083/interp/interp_fixture.h"
#include "ulvo/runtime/tests/v083/state/test_context.h"
#include "ulvo/runtime/v083/state/actor.h"
#include "ulvo/runtime/v083/state/drive.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace ulvo::runtime::v083 {
namespace {
namespace v083_interp_calls_test {

using namespace interp_test;
using v083_state_test::id;
namespace dt = datatypes;

const DatatypePtr& u64t() {
    return dt::primitive(Primitive::U64);
}

// A call context whose effort meter is the one the machines charge.
struct Context final : CallContext {
    Meter meter = NewMeter();
    // Built from meter, so meter must stay declared above it: members are initialised in the order
    // of their declaration.
    MeteredEffort effort{meter};
    v083_state_test::TestVolume volume;
    v083_state_test::TestAccess access;
    v083::AccessControl* AccessControl() override { return &access; }
    v083::EffortMeter* EffortMeter() override { return &effort; }
    v083::StorageMeter* StorageMeter() override { return &volume; }
};

std::shared_ptr<BytecodeArtifact> artifact(std::string name) {
    auto a = std::make_shared<BytecodeArtifact>();
    a->Version = 3;
    a->ArtifactKind = "logic";
    a->Directory.Name = std::move(name);
    return a;
}

// Adds the encoded callable as an element and files its index under its name. The index is size
// minus one, so the element has to be pushed first; the first endpoint of an empty artifact gets
// 0.
void endpoint(BytecodeArtifact& a, const DefinedCallable& c) {
    a.Elements.push_back(
        std::make_shared<ArtifactElement>(ArtifactElement{5, {}, *EncodeDefinedCallable(c)}));
    a.Directory.Callsites[c.Name] = a.Elements.size() - 1;
}

// The interface and the endpoints share this one set of fields, so the caller's and the callee's
// view of Inc cannot drift apart.
const dt::CallFields& inc_fields() {
    static const dt::CallFields f{dt::NewFields({{"x", u64t()}}), dt::NewFields({{"y", u64t()}})};
    return f;
}

// Logic 1 ("A") calls through an extern given as input 0 with input 1 as the argument; logic 2
// ("B") increments, or throws.
struct Logics {
    Runtime rt = NewRuntime(1);
    Context ctx;
    std::shared_ptr<BytecodeArtifact> a = artifact("A");
    std::shared_ptr<BytecodeArtifact> b = artifact("B");
    std::shared_ptr<const dt::ExternInterface> iface;

    // The callee number picks both the artifact that gets Inc and Fail and the id the extern
    // points to. With 2 it is logic B, with 1 logic A calls itself, and with 3 the endpoints go to
    // B while the extern names an id that is not spawned.
    explicit Logics(Instructions calling, uint64_t callee = 2) {
        // CALLX picks a callable by its position in this list: 0 is Inc, 1 is Fail, and 2 is
        // already past the end.
        iface = std::make_shared<dt::ExternInterface>(
            "B", nullptr, nullptr,
            std::vector<dt::NamedCallable>{{"Inc", inc_fields(), 0}, {"Fail", {}, 0}});
        dt::CallFields run{dt::NewFields({{"ext", iface}, {"x", u64t()}}),
                           dt::NewFields({{"y", u64t()}})};
        endpoint(*a, *NewDefinedCallable(run, "run", 1, {}, std::move(calling)));
        auto& target = callee == 1 ? *a : *b;
        endpoint(target, *NewDefinedCallable(
                             inc_fields(), "Inc", 2, {},
                             {I(op::OBTAIN, {0, 0}), I(op::INCR, {0}), I(op::YIELD, {0, 0})}));
        endpoint(target,
                 *NewDefinedCallable({}, "Fail", 3, {}, {I(op::PMAKE, {0, 3}), I(op::THROW, {0})}));
        // Both logics are spawned, even if one has no endpoints, and each has a drive on a memory
        // disk of its own.
        for (auto [n, art] : {std::pair{1, a}, std::pair{2, b}}) {
            auto drive = std::make_shared<Drive>(id(static_cast<uint8_t>(n)),
                                                 std::make_shared<MemoryDisk>());
            EXPECT_TRUE(rt.Spawn(id(static_cast<uint8_t>(n)), art, drive));
        }
        // The extern input names id 9 as its second identifier, so this actor is registered before
        // a call is made.
        rt.AddActor(*NewPureActor(true, nullptr, {}, id(9)));
        extern_target = id(static_cast<uint8_t>(callee));
    }

    CallResult call(uint64_t x) {
        zorn::Document data;
        // An extern input is read as the pack of the two identifiers.
        zorn::Zornizer ext = zorn::NewZornizer();
        ext.ZornizeBytes(extern_target);
        ext.ZornizeBytes(id(9));
        data.SetRaw("ext", zorn::Raw(ext.Packed()));
        data.SetRaw("x", zorn::Raw(MemoryU64::make(x)->Encode()));
        auto action = NewAction("run", std::move(data), {}, id(9));
        // The call goes to logic 1 whatever the callee is; the other logic is reached only through
        // the extern.
        return rt.Call(&ctx, *action, nullptr, id(1));
    }

    Bytes32 extern_target{};
};

// $3 = args{0: input 1}; CALLX index `callable` into $4; output 0 = $4's field 0.
Instructions calling(uint8_t callable) {
    // With index 0 and an input of 41, $1 holds the extern, $2 holds 41, and $3 carries it as
    // field 0. Inc returns 42 in field 0 of $4, which goes through $5 to output 0.
    return {I(op::OBTAIN, {1, 0}),
            I(op::OBTAIN, {2, 1}),
            I(op::CARGS, {3}),
            I(op::SETFLD, {3, 0, 2}),
            I(op::CALLX, {4, 1, callable, 3}),
            I(op::GETFLD, {5, 4, 0}),
            I(op::YIELD, {5, 0})};
}

// Gives an empty string when there is no output document or no y in it, so a failed call shows up
// as a mismatch instead of a null access.
std::string y_of(const CallResult& r) {
    const zorn::Raw* y = r.out ? r.out->GetRaw("y") : nullptr;
    return y != nullptr ? std::string(y->bytes().begin(), y->bytes().end()) : "";
}

std::string encoded_u64(uint64_t v) {
    Buffer b = MemoryU64::make(v)->Encode();
    return std::string(b.begin(), b.end());
}

TEST(InterpExternal, CallxRunsTheOtherLogicOnTheSameMeter) {
    Logics l(calling(0));
    auto r = l.call(41);
    ASSERT_FALSE(r.err) << r.err->text();
    EXPECT_EQ(y_of(r), encoded_u64(42));
    // The callee's instructions were charged to the same meter: OBTAIN, INCR, YIELD.
    Logics alone(calling(0));
    // The limit is one unit below what the complete run reported, so the same program with the
    // same input cannot finish. A second Logics is used because its context has its own meter,
    // free of the first run's charges.
    alone.ctx.meter.Reset({SetEffortLimit(r.effort - 1)});
    auto starved = alone.call(41);
    ASSERT_TRUE(starved.err);
}

TEST(InterpExternal, CallxFailures) {
    struct Case {
        Instructions code;
        std::string prefix;
    };
    // The first two cases change only the callable index: 1 reaches Fail, 2 is past the end. The
    // third loads the number input into $1, where the extern belongs, and the fourth never makes
    // $3.
    const std::vector<Case> cases = {
        {calling(1), "error in external call: ulvo.Exception [string]"},
        {calling(2), "external logic not found"},
        {{I(op::OBTAIN, {1, 1}), I(op::CARGS, {3}), I(op::CALLX, {4, 1, 0, 3})},
         "not a extern: $1"},
        {{I(op::OBTAIN, {1, 0}), I(op::CALLX, {4, 1, 0, 3})}, "not a cargs: $3"},
    };
    for (const Case& c : cases) {
        Logics l(c.code);
        auto r = l.call(1);
        ASSERT_TRUE(r.err);
        // A search backwards that may start only at position 0 finds the prefix there or not at
        // all, so this means "starts with". The rest of the message is left open.
        EXPECT_EQ(r.err->Error.rfind(c.prefix, 0), 0u) << r.err->Error;
    }
    // The extern names id 3, which is not spawned. The failed lookup is reported inside the
    // external call error, so the test checks the start and the inner text separately.
    Logics missing(calling(0), 3);
    auto r = missing.call(1);
    ASSERT_TRUE(r.err);
    EXPECT_EQ(r.err->Error.rfind("error in external call: ", 0), 0u);
    EXPECT_NE(r.err->Error.find("logic not found"), std::string::npos);
}

TEST(InterpExternal, ReentrantCallGivesTheOuterCallItsActionBack) {
    // Logic 1 calls itself twice; the second call needs the action the first one returned.
    Instructions twice = calling(0);
    // Goes in before the final YIELD, so the second result is the one returned. Its argument is
    // $5, the first result: 5 becomes 6, then 7.
    twice.insert(twice.end() - 1, {I(op::CARGS, {3}), I(op::SETFLD, {3, 0, 5}),
                                   I(op::CALLX, {4, 1, 0, 3}), I(op::GETFLD, {5, 4, 0})});
    // Callee 1 puts Inc into logic A itself, which makes both calls re-entrant.
    Logics l(twice, 1);
    auto r = l.call(5);
    ASSERT_FALSE(r.err) << r.err->text();
    EXPECT_EQ(y_of(r), encoded_u64(7));
    // After the outermost call ends, no machine may still hold an action or a stack entry, or the
    // next call would start from leftovers.
    for (const auto& m : l.rt.machines()) {
        EXPECT_FALSE(m->machine->action());
        EXPECT_TRUE(m->machine->stack().empty());
    }
}

// Logic 1 runs `code` with identifiers id(9) (a signed registered actor) and id(1) (itself)
// as inputs 0 and 1; outputs are six values of the given types.
CallResult run_context(Instructions code, const std::vector<DatatypePtr>& outs,
                       const std::function<void(BytecodeArtifact&)>& extend = {}) {
    const DatatypePtr& idt = dt::primitive(Primitive::Identifier);
    std::vector<dt::TypeField> out_fields;
    // Outputs are named o0, o1 and so on by position, matching the index that YIELD takes as its
    // second operand.
    for (std::size_t i = 0; i < outs.size(); ++i) {
        out_fields.push_back({"o" + std::to_string(i), outs[i]});
    }
    dt::CallFields f{dt::NewFields({{"a", idt}, {"b", idt}}), dt::NewFields(out_fields)};
    auto a = artifact("A");
    endpoint(*a, *NewDefinedCallable(f, "run", 1, {}, std::move(code)));
    // Runs after "run" has become element 0 and before the spawn, so the elements it adds start at
    // index 1.
    if (extend) {
        extend(*a);
    }
    // One context serves the calls made through this function, so only the meter starts fresh;
    // without the reset, effort would add up from call to call.
    static Context ctx;
    ctx.meter.Reset();
    auto rt = NewRuntime(77);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(rt.Spawn(id(1), a, std::make_shared<Drive>(id(1), std::make_shared<MemoryDisk>())));
    rt.AddActor(*NewPureActor(true, nullptr, {}, id(9)));
    zorn::Document data;
    data.SetRaw("a", zorn::Raw(MemoryIdentifier::make(id(9))->Encode()));
    data.SetRaw("b", zorn::Raw(MemoryIdentifier::make(id(1))->Encode()));
    auto action = NewAction("run", std::move(data), {}, id(9));
    return rt.Call(&ctx, *action, nullptr, id(1));
}

TEST(InterpContext, IdentitiesActorsAndVolume) {
    const DatatypePtr& idt = dt::primitive(Primitive::Identifier);
    const DatatypePtr& bt = dt::primitive(Primitive::Bool);
    // Inputs 0 and 1 land in $10 and $11, away from $0 to $6, which collect the answers. Id 9 is
    // registered, so it exists and counts as signed; id 1 runs as a logic but was not added as an
    // actor, so ACREXIST gives false for it.
    auto r = run_context({I(op::OBTAIN, {10, 0}), I(op::OBTAIN, {11, 1}), I(op::LOGIC, {0}),
                          I(op::ORIGIN, {1}), I(op::TIMESTAMP, {2}), I(op::ACREXIST, {3, 10}),
                          I(op::ACREXIST, {4, 11}), I(op::ACRSIGN, {5, 10}),
                          I(op::VOLRES, {6, 7, 10, 11}), I(op::YIELD, {0, 0}), I(op::YIELD, {1, 1}),
                          I(op::YIELD, {2, 2}), I(op::YIELD, {3, 3}), I(op::YIELD, {4, 4}),
                          I(op::YIELD, {5, 5}), I(op::YIELD, {6, 6})},
                         {idt, idt, u64t(), bt, bt, bt, u64t()});
    ASSERT_FALSE(r.err) << r.err->text();
    // A missing output gives an empty buffer, which fails the comparison instead of reading
    // through null.
    auto raw = [&](const char* k) {
        const zorn::Raw* v = r.out->GetRaw(k);
        return v != nullptr ? Buffer(v->bytes().begin(), v->bytes().end()) : Buffer{};
    };
    EXPECT_EQ(raw("o0"), MemoryIdentifier::make(id(1))->Encode());
    EXPECT_EQ(raw("o1"), MemoryIdentifier::make(id(9))->Encode());
    // 77 is the number the runtime was created with in run_context, and TIMESTAMP hands it back.
    EXPECT_EQ(raw("o2"), MemoryU64::make(77)->Encode());
    EXPECT_EQ(raw("o3"), MemoryBool::make(true)->Encode());
    EXPECT_EQ(raw("o4"), MemoryBool::make(false)->Encode());
    EXPECT_EQ(raw("o5"), MemoryBool::make(true)->Encode());
    EXPECT_EQ(raw("o6"), MemoryU64::make(0)->Encode());

    const std::vector<std::pair<Instructions, std::string>> failures = {
        {{I(op::OBTAIN, {11, 1}), I(op::ACRSIGN, {5, 11})},
         "actor 0x" + velk::support::to_hex(id(1)) + " not found"},
        {{I(op::PMAKE, {1, 3}), I(op::ACNPARAM, {0, 1})}, "parameter not found"},
        {{I(op::OBTAIN, {10, 0}), I(op::PMAKE, {1, 3}), I(op::ACRPARAM, {0, 10, 1})},
         "parameter not found"},
        {{I(op::PMAKE, {1, 5}), I(op::VOLPAY, {1, 1})}, "does not implement storable: $1"},
        {{I(op::PMAKE, {1, 5}), I(op::ACREXIST, {0, 1})}, "u64 does not implement __id__"},
        // Both identifiers are read before either actor is looked up.
        {{I(op::PMAKE, {1, 4}), I(op::PMAKE, {2, 5}), I(op::VOLRES, {3, 4, 1, 2})},
         "u64 does not implement __id__"},
    };
    for (const auto& [code, text] : failures) {
        auto f = run_context(code, {});
        ASSERT_TRUE(f.err);
        // The whole message is compared here, not just its start, so the register numbers and type
        // names in it count too.
        EXPECT_EQ(f.err->Error, text);
    }
}

TEST(InterpContext, XbindMakesTheExternThatCallxCalls) {
    // Element 1 is the logic's own Inc endpoint, element 2 an extern definition naming it.
    auto extend = [](BytecodeArtifact& a) {
        endpoint(a, *NewDefinedCallable(
                        inc_fields(), "Inc", 2, {},
                        {I(op::OBTAIN, {0, 0}), I(op::INCR, {0}), I(op::YIELD, {0, 0})}));
        ExternDef def{"Self", std::nullopt, std::nullopt, {{"Inc", inc_fields(), 0}}};
        // Pushed without an entry in Callsites: the program reaches it by its element index
        // through LDPTR1, not by name.
        a.Elements.push_back(
            std::make_shared<ArtifactElement>(ArtifactElement{8, {}, *EncodeExternDef(def)}));
    };
    // Loads id 9 into $10, id 1 into $11 and a pointer to element ptr into $1, then binds into $0.
    // The arguments logic and origin are register numbers, not ids.
    auto bind = [](uint8_t ptr, uint8_t logic, uint8_t origin) {
        return Instructions{I(op::OBTAIN, {10, 0}), I(op::OBTAIN, {11, 1}), I(op::LDPTR1, {1, ptr}),
                            I(op::XBIND, {0, 1, logic, origin})};
    };
    // Binds element 2 to the logic itself, with the signed id 9 as origin.
    Instructions code = bind(2, 11, 10);
    // $2 starts at 0 and is raised to 1, and Inc makes it 2, the value expected below.
    code.insert(code.end(), {I(op::PMAKE, {2, 5}), I(op::INCR, {2}), I(op::CARGS, {3}),
                             I(op::SETFLD, {3, 0, 2}), I(op::CALLX, {4, 0, 0, 3}),
                             I(op::GETFLD, {5, 4, 0}), I(op::YIELD, {5, 0})});
    auto r = run_context(code, {u64t()}, extend);
    ASSERT_FALSE(r.err) << r.err->text();
    EXPECT_EQ(Buffer(r.out->GetRaw("o0")->bytes().begin(), r.out->GetRaw("o0")->bytes().end()),
              MemoryU64::make(2)->Encode());

    // Each case spoils one operand: element 0 is the "run" endpoint and not an extern definition,
    // $11 as origin is id 1, which has no signature, and $1 as origin is the pointer itself.
    const std::vector<std::pair<Instructions, std::string>> failures = {
        {bind(0, 11, 10), "extern 0x0 not found: element is not an extern definition"},
        {bind(2, 11, 11), "missing signature of extern origin actor"},
        {bind(2, 11, 1), "ptr does not implement __id__"},
        {{I(op::OBTAIN, {1, 0}), I(op::XBIND, {0, 1, 1, 1})}, "not a ptr: $1"},
        // The origin is read before the unknown logic is looked up.
        {{I(op::LDPTR1, {1, 2}), I(op::PMAKE, {5, 4}), I(op::PMAKE, {6, 5}),
          I(op::XBIND, {0, 1, 5, 6})},
         "u64 does not implement __id__"},
    };
    for (const auto& [c, text] : failures) {
        auto f = run_context(c, {}, extend);
        ASSERT_TRUE(f.err);
        EXPECT_EQ(f.err->Error.rfind(text, 0), 0u) << f.err->Error;
    }
    // Logic state is set and actor state left out, so the round trip shows that a part that is
    // present and one that is absent both survive, down to the interface built from the result.
    ExternDef def{"X", StateDef{0, dt::NewFields({{"n", u64t()}})}, std::nullopt, {}};
    auto back = DecodeExternDef(*EncodeExternDef(def));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->Name, "X");
    ASSERT_TRUE(back->Logic);
    EXPECT_EQ(back->Logic->fields->size(), 1u);
    EXPECT_FALSE(back->Actor);
    EXPECT_FALSE(back->Interface()->actor_state());
}

TEST(InterpStorage, ReleaseChecksWriteAccessToOtherActors) {
    Context ctx;
    auto rt = NewRuntime(1);
    auto disk = std::make_shared<MemoryDisk>();
    ASSERT_TRUE(disk->make(id(7)));
    auto owner = *NewDynamicActor(false, std::make_shared<Drive>(id(7), disk), &ctx, {}, id(7));
    rt.AddActor(owner);
    // Makes a new register on id 7's storage for each case, so no case depends on what an earlier
    // release did to its register.
    auto borrow = [&] {
        auto r = owner->NewPersistentStorageRegister(id(7), 0, u64t(), id(7));
        EXPECT_TRUE(r);
        return *r;
    };
    Machine m("N", nullptr);
    // The machine's logic actor is id 5, so storage of id 7 belongs to someone else and the write
    // check applies.
    m.Bind(artifact("N"), *NewPureActor(false, nullptr, {}, id(5)));
    const std::string refused = "actor is not allowed to write into other actor's storage";
    {
        // Without an action nothing shows a right to write.
        auto entered = m.Enter(rt, nullptr);
        auto v = borrow();
        auto e = m.ReleaseStorable(*v, true);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->error, refused);
        // Released again without the write flag, the same register goes through: only writing
        // needs the right.
        EXPECT_FALSE(m.ReleaseStorable(*v, false));
    }
    // Id 9 is a stranger to the storage, while id 7 is its owner; as the action's origin, only the
    // owner may write.
    for (auto [origin, allowed] : {std::pair{id(9), false}, std::pair{id(7), true}}) {
        auto action = NewAction("run", {}, {}, origin);
        auto entered = m.Enter(rt, *action);
        auto v = borrow();
        auto e = m.ReleaseStorable(*v, true);
        EXPECT_EQ(e.has_value(), !allowed);
        if (e) {
            EXPECT_EQ(e->error, refused);
            EXPECT_FALSE(m.ReleaseStorable(*v, false));
        }
    }
    // The machine's own logic actor is not checked.
    Machine own("N", nullptr);
    // Bound to the owner of the storage, this machine may release for writing even though it is
    // entered without an action.
    own.Bind(artifact("N"), owner);
    auto entered = own.Enter(rt, nullptr);
    auto v = borrow();
    EXPECT_FALSE(own.ReleaseStorable(*v, true));
    // Reading needs some access, and another logic's own actor is off limits.
    auto none = m.ReadStorableField(0, u64t(), 2, false, {id(7), id(7), id(7)});
    EXPECT_EQ(none.error().error, "actor doesn't have access to storage");
    // Id 8 was never added to the runtime, so the lookup fails before access comes into question,
    // and the message names the id.
    auto unknown = m.ReadStorableField(0, u64t(), 0, false, {id(8), id(8), id(8)});
    EXPECT_EQ(unknown.error().error, "actor 0x" + velk::support::to_hex(id(8)) + " not found");
}

TEST(InterpStorage, FindSlotByStateFieldName) {
    auto rt = NewRuntime(1);
    auto a = artifact("A");
    StateDef def{0, dt::NewFields({{"count", u64t()}, {"owner", u64t()}})};
    zorn::Buffer bytes = def.Zornize()->Bytes();
    a->Elements.push_back(std::make_shared<ArtifactElement>(ArtifactElement{7, {}, bytes}));
    // Points to element 0, the state definition pushed just above, and is set before the artifact
    // is spawned.
    a->Directory.LogicState = 0;
    ASSERT_TRUE(rt.Spawn(id(1), a, std::make_shared<Drive>(id(1), std::make_shared<MemoryDisk>())));
    Machine& m = *rt.machines()[0]->machine;
    auto entered = m.Enter(rt, nullptr);
    // The slot is the field's position in the definition: count is 0, owner is 1. The second
    // argument picks the state: 0 finds the logic state, 1 asks for an actor state that this
    // artifact does not define, and 2 is refused. Id 2 is not spawned, so even a known field name
    // is not found there.
    EXPECT_EQ(*m.FindSlot("owner", 0, id(1)), 1);
    EXPECT_EQ(m.FindSlot("other", 0, id(1)).error().error, "other not found on logic state");
    EXPECT_EQ(m.FindSlot("owner", 1, id(1)).error().error, "actor state not defined");
    EXPECT_EQ(m.FindSlot("owner", 2, id(1)).error().error, "invalid state kind");
    EXPECT_EQ(m.FindSlot("owner", 0, id(2)).error().error, "logic not found");
}

} // namespace v083_interp_calls_test
} // namespace
} // namespace ulvo::runtime::v083
