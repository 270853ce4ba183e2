/*
 * Exercises the interpreter machine from two sides: loading typed elements out of an artifact, and
 * running short instruction lists that construct values or call methods and built-ins. A fixture
 * appends encoded elements to an artifact the machine is already bound to, and an element's
 * position in that list is the number that operands, method tables, callsites and expected error
 * texts refer to. Programs take inputs with OBTAIN, work in numbered registers and hand back
 * results with YIELD, after which outputs, error text, error kind, trace or effort are compared.
 * Loaded elements stay with their machine and each load is charged to its meter, so a test that
 * needs an uncached load uses another fixture over the same artifact.
 */
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v083/interp/interp_fixture.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/event_value.h"
#include "ulvo/runtime/v083/state/actor.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace ulvo::runtime::v083 {
namespace {

using namespace interp_test;
namespace dt = datatypes;

const DatatypePtr& u64t() {
    return dt::primitive(Primitive::U64);
}
const DatatypePtr& boolt() {
    return dt::primitive(Primitive::Bool);
}

// Gives the encoded form that an element of kind 1 carries as its data; it also serves to
// overwrite an element's data in place.
Buffer type_bytes(const DatatypePtr& t) {
    auto b = dt::Encode(t.get());
    EXPECT_TRUE(b) << b.error().message();
    return *b;
}

// Gives the bytes NewLiteral expects as a value's data, and lets tests compare two values byte for
// byte.
Buffer encoded(const RegisterPtr& v) {
    return v->as_encodable()->Encode();
}

// A machine over an artifact "N" whose elements the test appends.
struct ArtifactFixture : Fixture {
    // The initializer runs before the constructor body, so Bind already receives a finished
    // artifact. The test and the machine work on this one object, which is why elements appended
    // after binding can still be looked up.
    std::shared_ptr<BytecodeArtifact> art = [] {
        auto a = std::make_shared<BytecodeArtifact>();
        a->Version = 3;
        a->ArtifactKind = "logic";
        a->Directory.Name = "N";
        return a;
    }();

    ArtifactFixture() { machine.Bind(art, nullptr); }

    // Returns the new element's index, so the first call gives 0 and the second 1. Tests depend on
    // that numbering, and adding an element ahead of others shifts every later index, including
    // those written into expected messages.
    uint64_t add(int64_t kind, Buffer data, std::vector<uint64_t> deps = {}) {
        art->Elements.push_back(std::make_shared<ArtifactElement>(
            ArtifactElement{kind, std::move(deps), std::move(data)}));
        return art->Elements.size() - 1;
    }
    uint64_t typedef_(const DatatypePtr& t) { return add(1, type_bytes(t)); }
    // Encodes in two layers: the value becomes bytes, NewLiteral checks those against the type,
    // and EncodeLiteral then wraps both into the element's data.
    uint64_t literal(const RegisterPtr& v) {
        auto l = NewLiteral(v->Type(), encoded(v));
        EXPECT_TRUE(l);
        return add(4, *EncodeLiteral(*l));
    }
    uint64_t method(const DefinedMethod& m) { return add(6, *EncodeDefinedMethod(m)); }
    // Effort charged so far; exact comparisons against it hold only while nothing else has been
    // charged since the fixture was made or its meter was reset.
    uint64_t spent() const { return meter.State().EffortSpent; }
};

TEST(InterpElements, LoadsChargeOnceAndFailuresCacheNothing) {
    ArtifactFixture f;
    const uint64_t t = f.typedef_(u64t());
    // Element 1 has bytes that do not decode as a datatype. Adding it is harmless, since decoding
    // happens at load, not when the element is appended.
    const uint64_t bad = f.add(1, {0xff, 0xff});
    const uint64_t cost = element_decode_effort(f.art->Elements[t]->Data.size());
    EXPECT_EQ(element_decode_effort(100), 178u);

    ASSERT_TRUE(f.machine.lookupTypedef(t));
    // The second lookup has to be served from what the first one loaded: a second decode would
    // bring the effort spent to twice the cost.
    ASSERT_TRUE(f.machine.lookupTypedef(t));
    EXPECT_EQ(f.spent(), cost);

    // Nothing exists at index 9, which fails with a different message from an element that exists
    // but cannot be decoded.
    EXPECT_EQ(f.machine.loadElement(9).error().message(), "could not find element at 0x9");
    auto e = f.machine.loadElement(bad);
    ASSERT_FALSE(e);
    // A result of 0 from rfind with start position 0 means the text begins with this prefix. The
    // rest, the decoder's own reason, is left open; the same idiom recurs in the tests below.
    EXPECT_EQ(e.error().message().rfind("cannot load element [0x1] into engine: ", 0), 0u);

    // A refused charge caches nothing: the next load charges again.
    ArtifactFixture g;
    const uint64_t lit = g.literal(u64(7));
    // The limit of 10 is below the cost of decoding this literal, so the load stops at the charge
    // and not at the data.
    g.meter.Reset({SetEffortLimit(10)});
    auto refused = g.machine.loadElement(lit);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(ErrMeterExhausted));
    g.meter.Reset({SetEffortLimit(1000)});
    ASSERT_TRUE(g.machine.lookupLiteral(lit));
    // Exactly one full decode cost after the reset shows that the refused attempt left no element
    // behind; a kept one would have been found at no cost.
    EXPECT_EQ(g.spent(), element_decode_effort(g.art->Elements[lit]->Data.size()));
}

TEST(InterpElements, TypedLookupsCheckTheShape) {
    // Index 0 is a datatype and index 1 a literal. Both decode without trouble, so the errors
    // below come from asking for the wrong shape, not from bad data.
    ArtifactFixture f;
    const uint64_t t = f.typedef_(u64t());
    const uint64_t l = f.literal(u64(7));
    EXPECT_EQ(f.machine.lookupLiteral(t).error().message(), "element is not a literal");
    EXPECT_EQ(f.machine.lookupTypedef(l).error().message(), "element is not a datatype");
    EXPECT_EQ(f.machine.lookupDefinedCallable(l).error().message(), "element is not a callable");
    auto v = (*f.machine.lookupLiteral(l))->IntoRegister();
    ASSERT_TRUE(v);
    EXPECT_EQ(norm(*v), norm(u64(7)));
    // Literal data is checked against its type when the literal is made.
    auto bad = NewLiteral(boolt(), encoded(str("x")));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message().rfind("invalid literal value: invalid data for type: ", 0), 0u);
    // A lone zero byte decodes to a null literal, which is reported as an error here, whereas the
    // method decoder accepts the same byte and returns a null pointer.
    EXPECT_EQ(DecodeLiteral(Buffer{0x00}).error().message(), "literal is null");
}

// Every use of a literal is a value of its own, equal to the literal, whether the literal keeps
// its decoded value or decodes again.
TEST(InterpElements, LiteralUsesAreFreshValues) {
    ArtifactFixture f;
    const RegisterPtr cases[] = {u64(7),   i64(-3), u256(U256(5)), boolean(true),
                                 str("x"), u64(0),  i64(INT64_MIN)};
    for (const auto& want : cases) {
        SCOPED_TRACE(encoded(want).size());
        // Each pass appends a literal of its own, at indices 0 to 6, so no case reuses an element
        // loaded for an earlier one.
        const Literal* l = *f.machine.lookupLiteral(f.literal(want));
        auto one = l->IntoRegister(), two = l->IntoRegister();
        ASSERT_TRUE(one && two);
        // Compares object identity, not value: two uses that shared one object would let a change
        // made through one show up in the other.
        EXPECT_NE(one->get(), two->get());
        EXPECT_EQ(norm(*one), norm(want));
        EXPECT_EQ(norm(*two), norm(want));
        // Kind and encoded bytes are checked besides the normalized value, so that a literal
        // coming back with another type or encoding is caught as well.
        EXPECT_EQ((*one)->Type()->kind(), want->Type()->kind());
        EXPECT_EQ(encoded(*one), encoded(want));
    }
}

TEST(InterpElements, CallsiteResolution) {
    ArtifactFixture f;
    auto rt = NewRuntime(1);
    // A callsite is found through the name of the current action, so before any Enter the lookup
    // fails without consulting the directory.
    EXPECT_EQ(f.machine.findCallsite().error().message(), "machine has no action");
    auto action = NewAction("run", {}, {}, Bytes32{});
    ASSERT_TRUE(action);
    {
        // The action stays current for as long as this object lives, so it needs a name; an
        // unnamed temporary would end the entry at the semicolon.
        auto entered = f.machine.Enter(rt, *action);
        EXPECT_EQ(f.machine.findCallsite().error().message(), "callsite 'run' does not exist");
        const uint64_t bad = f.add(1, {0xff});
        auto c = NewDefinedCallable({}, "run", 1, {}, {I(op::TERM)});
        // The callable itself, element 1, is well formed, but it lists element 0 as a dependency.
        // Resolving the callsite loads dependencies too, so the broken one makes the whole lookup
        // fail and is named as [0x0].
        const uint64_t site = f.add(5, *EncodeDefinedCallable(*c), {bad});
        f.art->Directory.Callsites["run"] = site;
        auto e = f.machine.findCallsite();
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().message().rfind("unable to load logic elements: cannot load element "
                                            "[0x0] into engine: ",
                                            0),
                  0u);
        // Repairs the dependency in place. The next lookup can see the new bytes only because the
        // failed load was not kept.
        f.art->Elements[bad]->Data = type_bytes(u64t());
        auto ok = f.machine.findCallsite();
        ASSERT_TRUE(ok) << ok.error().message();
        EXPECT_EQ((*ok)->Name, "run");
        f.art->Directory.Callsites["lit"] = f.literal(u64(1));
        auto lit = NewAction("lit", {}, {}, Bytes32{});
        // A nested entry makes "lit" the current action while "run" is still entered. Its callsite
        // points at a literal, so the element loads but has the wrong shape.
        auto inner = f.machine.Enter(rt, *lit);
        EXPECT_EQ(f.machine.findCallsite().error().message(),
                  "callable not found for callsite: element is not a callable");
    }
    // Both entries ended with the block, the inner before the outer, and must leave the machine
    // with no action at all.
    EXPECT_FALSE(f.machine.action());
}

TEST(InterpElements, RoutineAndMethodFormsRoundTrip) {
    dt::CallFields fields{dt::NewFields({{"x", u64t()}}), dt::NewFields({{"y", boolt()}})};
    DefinedCallable c = *NewDefinedCallable(fields, "Run", 3, DynamicAccess{0, 1, 2, 1},
                                            {I(op::OBTAIN, {0, 0}), I(op::TERM)});
    // Set after construction, as it is not among the arguments above; a value of 2 shows whether
    // the encoding carries the field.
    c.Visibility = 2;
    auto back = DecodeDefinedCallable(*EncodeDefinedCallable(c));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ((*back)->Name, "Run");
    EXPECT_EQ((*back)->Point, 3u);
    EXPECT_EQ((*back)->Visibility, 2);
    EXPECT_EQ((*back)->Access, (DynamicAccess{0, 1, 2, 1}));
    EXPECT_EQ((*back)->Instructs.code, c.Instructs.code);
    EXPECT_TRUE((*back)->Fields.Inputs->identical(*fields.Inputs));

    auto m = NewDefinedMethod(fields, "M", 4, 16, true, u64t(), {I(op::GETSELF, {0})});
    auto mb = DecodeDefinedMethod(*EncodeDefinedMethod(*m));
    ASSERT_TRUE(mb && *mb) << mb.error().message();
    EXPECT_EQ((*mb)->Code, 16);
    EXPECT_TRUE((*mb)->Mutable);
    EXPECT_TRUE((*mb)->Datatype->Equals(*u64t()));
    EXPECT_EQ((*mb)->Instructs.code, m->Instructs.code);
    // Decoding a null method succeeds and yields a null pointer, so callers have to test the
    // pointer as well as the result.
    auto null = DecodeDefinedMethod(Buffer{0x00});
    ASSERT_TRUE(null);
    EXPECT_FALSE(*null);
}

// --- value construction -------------------------------------------------------------------

struct Construct {
    const char* name;
    Instructions code; // leaves its result in $0
    RegisterPtr want;  // output 0, or null when the run fails
    std::string error; // prefix of the failure's text
    // Left empty, the kind of the failure is not checked, which lets rows omit it.
    std::string kind = {};
};

TEST(InterpConstruct, TableOfConstructionInstructions) {
    ArtifactFixture f;
    auto event = dt::NewEvent("E", 1, dt::NewFields({{"a", u64t()}}));
    ASSERT_TRUE(event);
    auto cls = std::make_shared<dt::ClassType>("C", dt::NewFields({{"v", u64t()}}), std::nullopt);
    // The order fixes the indices the expected texts mention: u64 is 0, the varray 1, the event 2,
    // the class 3 and the literal 4. EVMAKE on the class, for instance, must say "typedef 0x3 is
    // not an event".
    const uint8_t tU64 = static_cast<uint8_t>(f.typedef_(u64t()));
    const uint8_t tVar = static_cast<uint8_t>(f.typedef_(std::make_shared<dt::VarrayType>(u64t())));
    const uint8_t tEv = static_cast<uint8_t>(f.typedef_(*event));
    const uint8_t tCls = static_cast<uint8_t>(f.typedef_(cls));
    const uint8_t lit = static_cast<uint8_t>(f.literal(u64(7)));

    // $1 = pointer p, then the instruction; $0 out as output 0.
    auto with = [](uint8_t p, Instruction ins) {
        return Instructions{I(op::LDPTR1, {0, 9}), I(op::PMAKE, {0, 5}), I(op::LDPTR1, {1, p}),
                            I(op::OBTAIN, {2, 0}), std::move(ins),       I(op::YIELD, {0, 0})};
    };
    // The second half of each pair is the input that lands in $2. "FORM without a pointer" names
    // $2 as its pointer operand too, so the bytes there are rejected as "not a ptr: $2".
    const std::vector<std::pair<Construct, RegisterPtr>> cases = {
        {{"FORM", with(tU64, I(op::FORM, {0, 1, 2})), u64(5), ""},
         MemoryBytes::make(encoded(u64(5)))},
        {{"FORM of a string", with(tU64, I(op::FORM, {0, 1, 2})), nullptr, "not a bytes: $2",
          "builtin.TypeError"},
         str("x")},
        {{"FORM of a missing typedef", with(40, I(op::FORM, {0, 1, 2})), nullptr,
          "typedef 0x28 not found: could not find element at 0x28", "builtin.ReferenceNotFound"},
         MemoryBytes::make({})},
        {{"FORM of a literal", with(lit, I(op::FORM, {0, 1, 2})), nullptr,
          "typedef 0x4 not found: element is not a datatype"},
         MemoryBytes::make({})},
        {{"FORM without a pointer", with(tU64, I(op::FORM, {0, 2, 2})), nullptr, "not a ptr: $2"},
         MemoryBytes::make({})},
        {{"PFORM bool", with(0, I(op::PFORM, {0, 1, 2})), nullptr,
          "register value not created: data does not decode to a boolean", "builtin.TypeError"},
         MemoryBytes::make(encoded(str("x")))},
        {{"PFORM string", with(0, I(op::PFORM, {0, 3, 2})), str("x"), ""},
         MemoryBytes::make(encoded(str("x")))},
        {{"PFORM code 0", with(0, I(op::PFORM, {0, 0, 2})), nullptr,
          "non-declarable primitive type: 0x0"},
         MemoryBytes::make({})},
        {{"PFORM code 8", with(0, I(op::PFORM, {0, 8, 2})), nullptr,
          "non-declarable primitive type: 0x8"},
         MemoryBytes::make({})},
        {{"MAKE", with(tU64, I(op::MAKE, {0, 1})), u64(0), ""}, nullptr},
        {{"MAKE of an event", with(tEv, I(op::MAKE, {0, 1})), nullptr,
          "register value not created: ", "builtin.TypeError"},
         nullptr},
        {{"LMAKE", with(lit, I(op::LMAKE, {0, 1})), u64(7), ""}, nullptr},
        {{"LMAKE of a typedef", with(tU64, I(op::LMAKE, {0, 1})), nullptr,
          "literal 0x0 not found: element is not a literal", "builtin.ReferenceNotFound"},
         nullptr},
        {{"VMAKE of a u64 type", with(tU64, I(op::VMAKE, {0, 1, 2})), nullptr,
          "typedef 0x0 is not a varray", "builtin.TypeError"},
         u64(3)},
        {{"VMAKE with a string length", with(tVar, I(op::VMAKE, {0, 1, 2})), nullptr,
          "not a u64: $2"},
         str("3")},
        {{"VMAKE past the bound", with(tVar, I(op::VMAKE, {0, 1, 2})), nullptr,
          "varray length 18446744073709551615 exceeds the limit of 1048576", "builtin.ValueError"},
         u64(kMax)},
        {{"EVMAKE of a class", with(tCls, I(op::EVMAKE, {0, 1, 2})), nullptr,
          "typedef 0x3 is not an event", "builtin.TypeError"},
         u64(0)},
        {{"EVMAKE without call arguments", with(tEv, I(op::EVMAKE, {0, 1, 2})), nullptr,
          "not a cargs: $2"},
         u64(0)},
    };
    for (const auto& [c, input] : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each row, so neither loaded elements nor spent effort carry over. Its
        // constructor bound it to an empty artifact of its own, hence the second Bind to the
        // shared one.
        ArtifactFixture g;
        g.art = f.art;
        g.machine.Bind(f.art, nullptr);
        // Rows without an input still pass a Null, because the common prologue always obtains
        // input 0.
        auto o = g.run(c.code, {input ? input : Null::get()});
        if (c.want) {
            ASSERT_TRUE(o.out) << o.out.error().error;
            EXPECT_EQ(norm(o.out->get(0)), norm(c.want));
            continue;
        }
        ASSERT_FALSE(o.out);
        EXPECT_EQ(o.out.error().error.rfind(c.error, 0), 0u) << o.out.error().error;
        if (!c.kind.empty()) {
            EXPECT_EQ(o.out.error().kind, c.kind);
        }
        // The innermost trace entry must show the instruction at position 4, proving that it
        // failed and not the set-up before it.
        EXPECT_NE(o.out.error().trace.back().find(opcodes().instruction_text(c.code[4])),
                  std::string::npos);
    }
}

TEST(InterpConstruct, VarraysAndEventMessages) {
    ArtifactFixture f;
    auto event = dt::NewEvent("E", 1, dt::NewFields({{"a", u64t()}, {"b", u64t()}}));
    ASSERT_TRUE(event);
    const uint8_t tVar = static_cast<uint8_t>(f.typedef_(std::make_shared<dt::VarrayType>(u64t())));
    const uint8_t tEv = static_cast<uint8_t>(f.typedef_(*event));

    // VMAKE of 3 slots: size 3, slot 2 reads as the element type's empty value.
    auto v = f.run({I(op::LDPTR1, {1, tVar}), I(op::OBTAIN, {2, 0}), I(op::VMAKE, {0, 1, 2}),
                    I(op::SIZE, {3, 0}), I(op::YIELD, {3, 0}), I(op::LDPTR1, {4, 0}),
                    I(op::PMAKE, {4, 5}), I(op::INCR, {4}), I(op::INCR, {4}),
                    I(op::GETIDX, {5, 0, 4}), I(op::YIELD, {5, 1})},
                   {u64(3)});
    ASSERT_TRUE(v.out) << v.out.error().error;
    EXPECT_EQ(norm(v.out->get(0)), norm(u64(3)));
    EXPECT_EQ(norm(v.out->get(1)), norm(u64(0)));
    // A length of zero is valid and gives a varray of size 0, not an error.
    auto empty = f.run({I(op::LDPTR1, {1, tVar}), I(op::OBTAIN, {2, 0}), I(op::VMAKE, {0, 1, 2}),
                        I(op::SIZE, {3, 0}), I(op::YIELD, {3, 0})},
                       {u64(0)});
    ASSERT_TRUE(empty.out);
    EXPECT_EQ(norm(empty.out->get(0)), norm(u64(0)));

    // EVMAKE over call arguments {0: 1, 1: 2}: the topics are the signature and field a.
    Instructions ev = {I(op::LDPTR1, {1, tEv}),  I(op::CARGS, {2}),        I(op::OBTAIN, {3, 0}),
                       I(op::OBTAIN, {4, 1}),    I(op::SETFLD, {2, 0, 3}), I(op::SETFLD, {2, 1, 4}),
                       I(op::EVMAKE, {0, 1, 2}), I(op::TYPE, {5, 0}),      I(op::YIELD, {5, 0}),
                       I(op::YIELD, {0, 1})};
    auto e = f.run(ev, {u64(1), u64(2)});
    ASSERT_TRUE(e.out) << e.out.error().error;
    EXPECT_EQ(norm(e.out->get(0)), norm(str("E")));
    const Message* m = event_message_of(*e.out->get(1));
    ASSERT_NE(m, nullptr);
    // Two fields but two topics: the signature takes the first place and only field a follows,
    // while Values counts both fields.
    ASSERT_EQ(m->body.Topics.size(), 2u);
    EXPECT_EQ(m->body.Topics[0], (*event)->SigHash());
    EXPECT_EQ(m->body.Values->Size(), 2u);

    // A value that cannot be hashed is named by its argument position; a missing topic value
    // fails the message as a whole.
    auto unhashable = f.run(ev, {u64(1), *NewMemoryVarray(u64t(), std::nullopt)});
    ASSERT_FALSE(unhashable.out);
    EXPECT_EQ(unhashable.out.error().error, "does not implement hashable: $1");
    auto no_topic =
        f.run({I(op::LDPTR1, {1, tEv}), I(op::CARGS, {2}), I(op::EVMAKE, {0, 1, 2})}, {});
    ASSERT_FALSE(no_topic.out);
    EXPECT_EQ(no_topic.out.error().kind, "builtin.ValueError");
    EXPECT_EQ(no_topic.out.error().error, "invalid values for event");
}

TEST(InterpConstruct, StringEventGivesTheLogMessage) {
    Fixture f;
    auto o =
        f.run({I(op::OBTAIN, {1, 0}), I(op::EVENT, {0, 1}), I(op::YIELD, {0, 0})}, {str("hi")});
    ASSERT_TRUE(o.out) << o.out.error().error;
    const Message* m = event_message_of(*o.out->get(0));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Name(), "ulvo.Log");
    EXPECT_EQ(m->body, NewLogMessage("hi").body);
    // OBTAIN 7, EVENT 69 and the method's 20, YIELD 7.
    EXPECT_EQ(o.effort, 7u + 69 + 20 + 7);
    // The run fails at EVENT because u64 has no such method, so no YIELD is needed.
    auto bad = f.run({I(op::OBTAIN, {1, 0}), I(op::EVENT, {0, 1})}, {u64(1)});
    ASSERT_FALSE(bad.out);
    EXPECT_EQ(bad.out.error().error, "u64 does not implement __event__");
}

// --- defined methods ----------------------------------------------------------------------

TEST(InterpMethods, ClassMethodsRunInTheirOwnFrame) {
    ArtifactFixture f;
    // Element indices are fixed before the class is encoded: 0 __bool__, 1 __str__, 2 __len__
    // (which declares no output), 3 the class typedef.
    dt::CallFields to_bool{dt::NewFields({}), dt::NewFields({{"r", boolt()}})};
    dt::CallFields to_str{dt::NewFields({}),
                          dt::NewFields({{"r", dt::primitive(Primitive::String)}})};
    // The method table maps a method code to an element index: 7 to 0, 8 to 1 and 10 to 2. The
    // class object must exist first because each method below names it as its datatype, so the
    // indices are written down before those elements are added and must match the order of the
    // calls.
    auto cls = std::make_shared<dt::ClassType>("C", dt::NewFields({{"v", u64t()}}),
                                               dt::MethodTable{{7, 0}, {8, 1}, {10, 2}});
    // Reads field 0 of the receiver and yields its truth value, so a C with v = 0 counts as false
    // and one with v = 4 as true.
    f.method(*NewDefinedMethod(to_bool, "__bool__", 0x20, 7, false, cls,
                               {I(op::GETSELF, {1}), I(op::GETFLD, {2, 1, 0}), I(op::BOOL, {0, 2}),
                                I(op::YIELD, {0, 0})}));
    // Throws an empty string at instruction 1, which is why the failure's kind is "string" and the
    // trace ends in [0x1: THROW 0x0].
    f.method(*NewDefinedMethod(to_str, "__str__", 0x21, 8, false, cls,
                               {I(op::PMAKE, {0, 3}), I(op::THROW, {0})}));
    f.method(*NewDefinedMethod({}, "__len__", 0x22, 10, false, cls, {}));
    const uint8_t tCls = static_cast<uint8_t>(f.typedef_(cls));

    // MAKE a C, set v from input 0, then branch on it through its __bool__.
    auto branch = [&](uint64_t v) {
        return f.run({I(op::LDPTR1, {1, tCls}), I(op::MAKE, {0, 1}), I(op::OBTAIN, {2, 0}),
                      I(op::SETFLD, {0, 0, 2}), I(op::LDPTR1, {3, 8}), I(op::JUMPI, {3, 0}),
                      I(op::YIELD, {2, 0}), I(op::TERM), I(op::DEST), I(op::YIELD, {0, 0})},
                     {u64(v)});
    };
    auto yes = branch(4);
    ASSERT_TRUE(yes.out) << yes.out.error().error;
    EXPECT_EQ(yes.out->get(0)->Type()->String(), "C");
    auto no = branch(0);
    ASSERT_TRUE(no.out) << no.out.error().error;
    EXPECT_EQ(norm(no.out->get(0)), norm(u64(0)));

    // A throw inside a method shows the method's frame with its point.
    auto thrown = f.run({I(op::LDPTR1, {1, tCls}), I(op::MAKE, {0, 1}), I(op::STR, {2, 0})});
    ASSERT_FALSE(thrown.out);
    EXPECT_EQ(thrown.out.error().kind, "string");
    // Frames run from the outermost to the innermost, each with the instruction it had reached:
    // STR at position 2 in the caller, THROW at position 1 in the method.
    const std::vector<std::string> trace = {"runtime.root()", "N.F() [0x5] ... [0x2: STR 0x2 0x0]",
                                            "C.__str__() [0x21] ... [0x1: THROW 0x0]"};
    EXPECT_EQ(thrown.out.error().trace, trace);

    // A special method without output 0 is refused, not run past.
    auto len = f.run({I(op::LDPTR1, {1, tCls}), I(op::MAKE, {0, 1}), I(op::LEN, {2, 0})});
    ASSERT_FALSE(len.out);
    EXPECT_EQ(len.out.error().kind, "builtin.TypeError");
    EXPECT_EQ(len.out.error().error, "__len__ gives no output");

    // A method element that cannot be loaded reads as a missing method.
    ArtifactFixture g;
    g.art = f.art;
    g.machine.Bind(f.art, nullptr);
    auto made = g.run({I(op::LDPTR1, {1, tCls}), I(op::MAKE, {0, 1}), I(op::YIELD, {0, 0})});
    ASSERT_TRUE(made.out);
    g.meter.Reset({SetEffortLimit(30)});
    auto starved = g.run({I(op::OBTAIN, {0, 0}), I(op::BOOL, {1, 0})}, {made.out->get(0)});
    ASSERT_FALSE(starved.out);
    EXPECT_EQ(starved.out.error().error, "C does not implement __bool__");
}

// A method found once is found again without a lookup, and a method element put in its place
// is the one the next call runs.
TEST(InterpMethods, ReplacedMethodElementsRunInPlaceOfTheFoundOnes) {
    ArtifactFixture f;
    dt::CallFields to_bool{dt::NewFields({}), dt::NewFields({{"r", boolt()}})};
    auto cls = std::make_shared<dt::ClassType>("C", dt::NewFields({{"v", u64t()}}),
                                               dt::MethodTable{{7, 0}});
    // Builds a __bool__ with a fixed answer: PMAKE gives an empty boolean, false, and the added
    // NOT turns it into true.
    const auto yields = [&](bool b) {
        Instructions code = {I(op::PMAKE, {0, 1})};
        if (b) {
            code.push_back(I(op::NOT, {0, 0}));
        }
        code.push_back(I(op::YIELD, {0, 0}));
        return NewDefinedMethod(to_bool, "__bool__", 0x20, 7, false, cls, std::move(code));
    };
    f.method(*yields(true));
    const uint8_t tCls = static_cast<uint8_t>(f.typedef_(cls));
    // Applies BOOL twice in one run, so the second use meets a method already found by the first.
    // A failed run returns (false, true), which matches neither expected pair and cannot pass
    // unnoticed.
    const auto truth = [&] {
        auto o = f.run({I(op::LDPTR1, {1, tCls}), I(op::MAKE, {0, 1}), I(op::BOOL, {2, 0}),
                        I(op::BOOL, {3, 0}), I(op::YIELD, {2, 0}), I(op::YIELD, {3, 1})});
        EXPECT_TRUE(o.out) << o.out.error().error;
        return o.out ? std::pair(o.out->get(0)->as_bool()->Value(),
                                 o.out->get(1)->as_bool()->Value())
                     : std::pair(false, true);
    };
    EXPECT_EQ(truth(), std::pair(true, true));
    // Replaces element 0 in the machine only; the artifact still holds the encoded method that
    // answers true. Two false results therefore show that neither a remembered method nor the
    // artifact's copy was run.
    f.machine.AddElement(0, Element(std::shared_ptr<const DefinedMethod>(yields(false))));
    EXPECT_EQ(truth(), std::pair(false, false));
}

// --- built-in callables -------------------------------------------------------------------

tl::expected<RegisterSet, Untraced> twice(Machine&, RegisterSet& in) {
    const uint64_t x = in.get(0)->as_u64()->Value();
    if (x > 100) {
        return tl::unexpected(new_exception(kind::ValueError, "too big"));
    }
    RegisterSet out;
    out.set(0, MemoryU64::make(2 * x));
    return out;
}

TEST(InterpCalls, CallbRunsStandardLibraryCallables) {
    Fixture f;
    BuiltinLibrary lib;
    // The key 1 is what the pointer operand of CALLB selects.
    lib[1] = BuiltinCallable{
        {dt::NewFields({{"x", u64t()}}), dt::NewFields({{"y", u64t()}})}, "Twice", 3, 1, twice};
    f.machine.SetBuiltins(&lib);
    // $1 = args{0: input}; $2 = CALLB 1; output 0 = $2's field 0.
    Instructions code = {I(op::OBTAIN, {3, 0}), I(op::CARGS, {1}),       I(op::SETFLD, {1, 0, 3}),
                         I(op::LDPTR1, {0, 1}), I(op::CALLB, {2, 0, 1}), I(op::GETFLD, {4, 2, 0}),
                         I(op::YIELD, {4, 0})};
    auto o = f.run(code, {u64(21)});
    ASSERT_TRUE(o.out) << o.out.error().error;
    EXPECT_EQ(norm(o.out->get(0)), norm(u64(42)));
    // 101 is the smallest refused input, so the failure arises inside the callable after a
    // successful lookup and the trace ends in its frame.
    auto e = f.run(code, {u64(101)});
    ASSERT_FALSE(e.out);
    EXPECT_EQ(e.out.error().error, "too big");
    EXPECT_EQ(e.out.error().trace.back(), "builtin.Twice() [0x1]");
    // Position 3 is the instruction that loads the callable's number. Pointing it at 2, which the
    // library does not hold, makes the lookup itself fail.
    code[3] = I(op::LDPTR1, {0, 2});
    auto missing = f.run(code, {u64(1)});
    ASSERT_FALSE(missing.out);
    EXPECT_EQ(missing.out.error().error, "builtin 0x2 not found");
    EXPECT_EQ(missing.out.error().kind, "builtin.ReferenceNotFound");
}

} // namespace
} // namespace ulvo::runtime::v083
