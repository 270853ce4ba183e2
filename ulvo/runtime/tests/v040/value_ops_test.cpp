/*
 * Runs short instruction sequences through a whole call and checks the value or error that comes
 * back together with the exact effort spent. For the table tests, run wraps the row's instructions
 * between two loads and a yield, feeds both inputs as encoded hex, and compares register 3 as it
 * leaves the call. A row that fails stops before the yield, so its total shows how far the program
 * got. The last test writes its own program, because a built-in call needs a call-arguments value
 * built and a result taken apart.
 */
#include <gtest/gtest.h>

#include "ulvo/runtime/tests/v040/logic.h"
#include "ulvo/runtime/tests/zorn_test_util.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/mapping.h"

using namespace v040_test;
namespace vals = ulvo::runtime::v040::values;
using ulvo::runtime::Instruction;
using zorn_test::hex;
using zorn_test::hexs;

namespace {

// Inputs a and b (registers 1 and 2), the instructions, then register 3 yielded as x. Costs
// include the two OBTAINs (10), the YIELD (5) and the built-in methods the instructions call.
struct Case {
    const char* what;
    // These declared types decide how the input bytes are read. The same bytes 03 03 are a u64 in
    // one field and an i64 in another, which is how a row gets two types from equal data.
    dt::DatatypePtr ta, tb, tx;
    std::string a, b;
    std::vector<Instruction> code;
    std::string result; // x, or "kind: message"
    // Checked on failing rows too, so a change in when an instruction is charged shows up here
    // even if its message stays the same.
    uint64_t effort;
};

void run(const Case& c) {
    // A new Logic for each row keeps the meter at zero and the registers empty, so no row depends
    // on the ones before it.
    Logic l;
    v040::CallFields f{dt::NewFields({{"a", c.ta}, {"b", c.tb}}), dt::NewFields({{"x", c.tx}})};
    // The second operand is the field's position: a, field 0, goes to register 1 and b, field 1,
    // to register 2. Rows may use registers from 3 up as scratch, and a register nobody wrote,
    // such as 9, serves as the missing value.
    std::vector<Instruction> code{{0x04, {1, 0}}, {0x04, {2, 1}}};
    code.insert(code.end(), c.code.begin(), c.code.end());
    // Register 3 goes to output field 0, which is x. A row that is meant to succeed must therefore
    // leave a value of type tx in register 3.
    code.push_back({0x05, {3, 0}});
    l.site("Run", callable("Run", 1, f, code));
    zn::Document in;
    in.SetRaw("a", zn::Raw(hex(c.a)));
    in.SetRaw("b", zn::Raw(hex(c.b)));
    auto r = l.call("Run", in);
    // Both outcomes end up in the one result string; the effort check after this branch applies to
    // either.
    if (r.err) {
        EXPECT_EQ(r.err->Kind + ": " + r.err->Error, c.result) << c.what;
    } else {
        EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()), c.result) << c.what;
    }
    EXPECT_EQ(l.meter.State().EffortSpent, c.effort) << c.what;
}

TEST(V040MethodOps, SpecialMethodsAndSelf) {
    const auto u64 = dt::primitive(dt::Primitive::U64), i64 = dt::primitive(dt::Primitive::I64),
               str = dt::primitive(dt::Primitive::String),
               boolean = dt::primitive(dt::Primitive::Bool);
    // A row that succeeds pays 15 for the loads and the yield, and the rest belongs to its
    // instructions: eq ends at 35, so it takes 20, while join ends at 45 and takes 30. A refused
    // instruction adds nothing, which leaves 10. In "str into its source" the result replaces the
    // u64 in the register it was read from; the next instruction carries it to register 3 for 5
    // more.
    const Case cases[] = {
        {"eq", u64, u64, boolean, "0303", "0303", {{0x46, {3, 1, 2}}}, "02", 35},
        {"eq of two types",
         u64,
         i64,
         boolean,
         "0303",
         "0303",
         {{0x46, {3, 1, 2}}},
         "builtin.ValueError: asymmetric values [$1, $2]",
         10},
        {"lt of strings", str, str, boolean, "0661", "0662", {{0x44, {3, 1, 2}}}, "02", 35},
        {"join of strings", str, str, str, "0661", "0662", {{0x43, {3, 1, 2}}}, "066162", 45},
        {"str", u64, u64, str, "0305", "03", {{0x48, {3, 1}}}, "0635", 35},
        {"str into its source",
         u64,
         u64,
         str,
         "0305",
         "03",
         {{0x48, {1, 1}}, {0x24, {3, 1}}},
         "0635",
         40},
        {"len", str, str, u64, "06616263", "06", {{0x4a, {3, 1}}}, "0303", 35},
        {"bool of empty", str, str, boolean, "06", "06", {{0x47, {3, 1}}}, "01", 35},
        {"id of a u64",
         u64,
         u64,
         str,
         "0301",
         "03",
         {{0x49, {3, 1}}},
         "builtin.NotImplemented: u64 does not implement __id__",
         10},
        {"build without call arguments",
         u64,
         u64,
         u64,
         "0301",
         "03",
         {{0x40, {1, 2}}},
         "builtin.TypeError: not a cargs: $2",
         10},
        {"self outside methods",
         u64,
         u64,
         u64,
         "0301",
         "03",
         {{0x50, {3}}},
         "builtin.AccessError: cannot access self outside methods",
         10},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(V040MethodOps, ElementAccess) {
    const auto u64 = dt::primitive(dt::Primitive::U64), i64 = dt::primitive(dt::Primitive::I64),
               str = dt::primitive(dt::Primitive::String),
               boolean = dt::primitive(dt::Primitive::Bool);
    const dt::DatatypePtr map = std::make_shared<const dt::MappingType>(dt::Primitive::String, u64);
    // The mapping is built and encoded by the library itself, so the rows follow its encoding
    // instead of repeating it by hand. It holds one entry, k with the value 7; the rows look up k
    // as 066b and the missing key z as 067a.
    vals::Value m = *vals::NewMemoryMapping(dt::Primitive::String, u64, std::nullopt);
    ASSERT_EQ(vals::MapSetKey(m, vals::NewString("k"), vals::Value::U64(7)), nullptr);
    const std::string mk = hexs(vals::Encode(m));
    // The rows for 0x57 and 0x58 differ on a missing key: 0x58 fails with an access error, while
    // 0x57 yields the value type's default, 03 for a u64, and costs 45 instead of the 35 for a key
    // that is present. In the last row the key register 9 is empty, and that is reported although
    // the value in register 2 is a string and the mapping holds u64.
    const Case cases[] = {
        {"index a string", str, u64, str, "06616263", "0301", {{0x52, {3, 1, 2}}}, "0662", 25},
        {"index by an i64",
         str,
         i64,
         str,
         "06616263",
         "0301",
         {{0x52, {3, 1, 2}}},
         "builtin.TypeError: not a u64: $2",
         10},
        {"index by nothing",
         str,
         u64,
         str,
         "06616263",
         "0301",
         {{0x52, {3, 1, 9}}},
         "builtin.TypeError: not a u64: $9",
         10},
        {"index a number",
         u64,
         u64,
         u64,
         "0301",
         "0301",
         {{0x52, {3, 1, 2}}},
         "builtin.NotImplemented: does not implement indexable: $1",
         10},
        {"field of a number",
         u64,
         u64,
         u64,
         "0301",
         "0301",
         {{0x54, {3, 1, 0}}},
         "builtin.NotImplemented: does not implement fieldable: $1",
         10},
        {"key of a string",
         str,
         str,
         u64,
         "0661",
         "0661",
         {{0x58, {3, 1, 2}}},
         "builtin.NotImplemented: does not implement keyable: $1",
         10},
        {"get a key", map, str, u64, mk, "066b", {{0x58, {3, 1, 2}}}, "0307", 35},
        {"has a key", map, str, boolean, mk, "066b", {{0x56, {3, 1, 2}}}, "02", 30},
        {"gen a present key", map, str, u64, mk, "066b", {{0x57, {3, 1, 2}}}, "0307", 35},
        {"gen a new key", map, str, u64, mk, "067a", {{0x57, {3, 1, 2}}}, "03", 45},
        {"delete then has",
         map,
         str,
         boolean,
         mk,
         "066b",
         {{0x5a, {1, 2}}, {0x56, {3, 1, 2}}},
         "01",
         50},
        {"get a missing key",
         map,
         str,
         u64,
         mk,
         "067a",
         {{0x58, {3, 1, 2}}},
         "builtin.AccessError: map key does not exist",
         10},
        {"set by an empty key",
         map,
         str,
         u64,
         mk,
         "067a",
         {{0x59, {1, 9, 2}}},
         "builtin.NotImplemented: does not implement hashable: $9",
         10},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

TEST(V040CollectionOps, Family) {
    const auto u64 = dt::primitive(dt::Primitive::U64), i64 = dt::primitive(dt::Primitive::I64),
               str = dt::primitive(dt::Primitive::String),
               bytes = dt::primitive(dt::Primitive::Bytes),
               boolean = dt::primitive(dt::Primitive::Bool);
    const dt::DatatypePtr list = std::make_shared<const dt::VarrayType>(u64);
    // One element is enough to tell the list rows apart: growing or appending gives a size of 2,
    // and a second shrink finds the list empty.
    std::vector<std::optional<vals::Value>> one{vals::Value::U64(1)};
    const std::string lk = hexs(vals::Encode(*vals::NewMemoryVarrayFromValues(u64, one)));
    const dt::DatatypePtr map = std::make_shared<const dt::MappingType>(dt::Primitive::String, u64);
    const std::string mk =
        hexs(vals::Encode(*vals::NewMemoryMapping(dt::Primitive::String, u64, std::nullopt)));
    // Some rows break two rules at once to fix the order of the checks. "slice a number" also has
    // i64 bounds, yet the error is about the sliced value, so that is looked at first. "merge a
    // string and bytes" stops at the comparison of the two types, with a ValueError naming the
    // registers. "shrink past empty" ends at 15, not 10, because its first shrink succeeded and
    // was paid for. "encode a bool" gives 0602, the encoded value 02 wrapped as bytes.
    const Case cases[] = {
        {"size of a string", str, u64, u64, "06616263", "03", {{0x30, {3, 1}}}, "0303", 35},
        {"size of a mapping", map, u64, u64, mk, "03", {{0x30, {3, 1}}}, "03", 35},
        {"size of nothing",
         str,
         u64,
         u64,
         "06",
         "03",
         {{0x30, {3, 9}}},
         "builtin.NotImplemented: does not implement sizeable: $9",
         10},
        {"grow then size", list, u64, u64, lk, "03", {{0x31, {1}}, {0x30, {3, 1}}}, "0302", 45},
        {"shrink past empty",
         list,
         u64,
         u64,
         lk,
         "03",
         {{0x32, {1}}, {0x32, {1}}},
         "builtin.ValueError: varray is empty",
         15},
        {"shrink a string",
         str,
         u64,
         u64,
         "06",
         "03",
         {{0x32, {1}}},
         "builtin.NotImplemented: does not implement stretchable: $1",
         10},
        {"append then size",
         list,
         u64,
         u64,
         lk,
         "0307",
         {{0x34, {1, 2}}, {0x30, {3, 1}}},
         "0302",
         55},
        {"append to a number",
         u64,
         u64,
         u64,
         "0301",
         "0307",
         {{0x34, {1, 2}}},
         "builtin.NotImplemented: does not implement appendable: $1",
         10},
        {"empty slice", str, u64, str, "06616263", "0302", {{0x33, {3, 1, 2, 2}}}, "06", 45},
        {"slice by an i64",
         str,
         i64,
         str,
         "06616263",
         "0302",
         {{0x33, {3, 1, 2, 2}}},
         "builtin.TypeError: not a u64: $2",
         10},
        {"slice a number",
         u64,
         i64,
         str,
         "0301",
         "0302",
         {{0x33, {3, 1, 2, 2}}},
         "builtin.NotImplemented: does not implement sliceable: $1",
         10},
        {"merge strings", str, str, str, "0661", "0662", {{0x35, {3, 1, 2}}}, "066162", 45},
        {"merge a string and bytes",
         str,
         bytes,
         str,
         "0661",
         "0662",
         {{0x35, {3, 1, 2}}},
         "builtin.ValueError: asymmetric values [$1, $2]",
         10},
        {"encode a bool", boolean, u64, bytes, "02", "03", {{0x36, {3, 1}}}, "0602", 35},
        {"hashed twice is equal",
         u64,
         u64,
         boolean,
         "0305",
         "03",
         {{0x37, {4, 1}}, {0x37, {5, 1}}, {0x46, {3, 4, 5}}},
         "02",
         55},
    };
    for (const Case& c : cases) {
        run(c);
    }
}

// A built-in callable end to end: its argument set by field, its result read by field.
TEST(V040MethodOps, BuiltinCallThroughCallArguments) {
    Logic l;
    const auto bytes = dt::primitive(dt::Primitive::Bytes);
    v040::CallFields f{dt::NewFields({{"data", bytes}}), one("x", dt::Primitive::U256)};
    // Register 1 takes the input and register 2 becomes the call arguments, whose field 0 is set
    // from register 1. The call reads register 2 and leaves its result in register 3; field 0 of
    // that result goes to register 4, which is yielded. The argument has to be set before the
    // call, and the result is a value with fields, so it can't be yielded as the u256 directly.
    l.site("Hash", callable("Hash", 1, f,
                            {{0x04, {1, 0}},
                             {0x0a, {2}},
                             {0x55, {2, 0, 1}},
                             {0x10, {0}},
                             {0x0b, {3, 0, 2}},
                             {0x54, {4, 3, 0}},
                             {0x05, {4, 0}}}));
    zn::Document in;
    // 06 alone is a byte string that is present and has no content, so the digest is taken over
    // zero bytes.
    in.SetRaw("data", zn::Raw(hex("06")));
    auto r = l.call("Hash", in);
    ASSERT_FALSE(r.err.has_value()) << r.err->text();
    // SHA-256 of nothing.
    EXPECT_EQ(hexs(r.out->GetRaw("x")->bytes()),
              "03e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(l.meter.State().EffortSpent, 135u);
}

} // namespace
