// Storage keys, access control and primitives as the lab prints them.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "support/hex.h"
#include "ulvo/execute/typed_decode.h"
#include "velklab/res_handlers/formatters.h"
#include "zorn/codec.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace storage = proto::logic_storage;
namespace access = proto::access_control;
namespace primitives = proto::primitives;

// Expected values come from the decoder itself, so these tests check which bytes reach it and how
// its text is wrapped.
std::string dezornized(const zorn::Bytes& b) {
    return ulvo::execute::try_dezornize(b);
}

TEST(LabFormatStorage, Keys) {
    GetStorageKey key;
    // The first word is the most significant. Each word prints as 16 digits with its leading zeros
    // kept: fifteen zeros and a 1, 32 zeros for the two middle words, then fourteen zeros and ff,
    // 64 digits in total.
    key.response.data = storage::StorageKey{zorn::U256::from_words(1, 0, 0, 0xff)};
    EXPECT_EQ(format(key), green("0x" + std::string(15, '0') + "1" + std::string(32, '0') +
                                 std::string(14, '0') + "ff"));
    EXPECT_EQ(format(GetStorageKey{}), red("No storage key data available"));

    const std::string hi = velk::support::to_hex(zorn::zornize(std::string("hi")));
    auto observe = [](std::optional<std::string> message, std::optional<storage::Data> data) {
        GetObserveStorageKey a;
        a.response.status = "failure"; // not consulted
        a.response.message = std::move(message);
        a.response.data = std::move(data);
        return a;
    };
    // The key k is filler; no expected text contains it.
    auto kv = [](std::string val) { return storage::Data(storage::GetLogicStorage{"k", val}); };
    // Here 0x is removed wherever it stands, even after the first pair of digits, and not just at
    // the front. What is left of 0xabc has an odd number of digits and decodes as an empty
    // payload. Data of the other alternative counts as missing, and a message replaces the
    // missing-data text.
    struct Case {
        GetObserveStorageKey answer;
        std::string text;
    } cases[] = {
        {observe({}, kv("0x" + hi)), green(dezornized(zorn::zornize(std::string("hi"))))},
        {observe({}, kv(hi.substr(0, 2) + "0x" + hi.substr(2))),
         green(dezornized(zorn::zornize(std::string("hi"))))},
        {observe({}, kv("0xabc")), green(dezornized({}))},
        {observe({}, {}), red("No logic storage information available")},
        {observe("missing", {}), red("error: missing")},
        {observe({}, storage::Data(storage::StorageKey{})),
         red("No logic storage information available")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format(c.answer), c.text) << c.text;
    }
}

access::AccessPolicyData policy(std::string id, access::CallerConstraintData caller) {
    access::AccessPolicyData p;
    p.resource_id = std::move(id);
    p.caller_constraint = std::move(caller);
    // Kind 0 prints as any, so the origin is the same in each row and the caller is the part that
    // varies.
    p.origin_constraint.kind = 0;
    return p;
}

TEST(LabFormatAccess, Table) {
    using Data = access::Data;
    using List = std::vector<access::AccessPolicyData>;
    access::CallerConstraintData any;
    any.kind = 0;
    access::CallerConstraintData set;
    set.kind = 1;
    set.caller_set = {"a", "b"};
    // A kind outside the known ones must still print, with its number, instead of failing.
    access::CallerConstraintData odd;
    odd.kind = 7;
    // Fills context and response together. Texts that read a policy show its own resource id (L1,
    // L2), while the grant and wipe texts show Coin from this context, so the two sources can't be
    // mixed up unnoticed.
    auto ctx = [](auto a, std::string status, std::optional<std::string> message,
                  std::optional<Data> data) {
        a.context.logic_name = "Coin";
        a.context.target = "al";
        a.response.status = std::move(status);
        a.response.message = std::move(message);
        a.response.data = std::move(data);
        return a;
    };
    const std::string sm = G + "storage_mutate" + Z;
    // A list prints a heading and one indented line for each policy, even an empty list has its
    // own message, and a single policy prints on one line. The row that builds GetStorageMutate
    // directly skips ctx, so its target is empty and the text ends right after "on ".
    struct Case {
        ActionSchema answer;
        std::string text;
    } cases[] = {
        {ctx(GetStorageMutate{}, "success", {}, Data(List{policy("L1", set), policy("L2", odd)})),
         sm + " grants on " + G + "al" + Z + ":\n  through logic " + G + "L1" + Z +
             ": caller=" + G + "set{a, b}" + Z + ", origin=" + G + any.to_string() + Z +
             "\n  through logic " + G + "L2" + Z + ": caller=" + G + odd.to_string() + Z +
             ", origin=" + G + any.to_string() + Z},
        {ctx(GetStorageMutate{}, "success", {}, Data(List{})),
         red("no storage_mutate grants found on al")},
        {ctx(GetStorageMutate{}, "success", {}, Data(policy("L1", any))),
         sm + " through logic " + G + "L1" + Z + " on " + G + "al" + Z + ": caller=" + G + "any" +
             Z + ", origin=" + G + "any" + Z},
        {ctx(GetStorageMutate{}, "success", {}, {}),
         red("No storage_mutate information available")},
        {ctx(GetStorageMutate{}, "failure", {}, {}),
         red("An error occurred while getting storage_mutate access")},
        {ctx(GetStorageMutate{}, "failure", "e", {}), red("error: e")},
        {GetStorageMutate{{{}, {"success", {}, Data(List{}), {}}}},
         red("no storage_mutate grants found on ")},
        {ctx(GrantStorageMutate{}, "success", {}, {}),
         sm + " granted through logic " + G + "Coin" + Z + " on " + G + "al" + Z},
        {ctx(GrantStorageMutate{}, "failure", {}, {}),
         red("Failed to grant storage_mutate access")},
        {ctx(GrantStorageMutate{}, "failure", "e", {}), red("error: e")},
        {ctx(WipeStorageMutate{}, "success", {}, {}),
         sm + " access through logic " + G + "Coin" + Z + " on " + G + "al" + Z + " is wiped"},
        {ctx(WipeStorageMutate{}, "failure", {}, {}), red("Failed to wipe storage_mutate access")},
        {ctx(WipeStorageMutate{}, "failure", "e", {}), red("error: e")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.answer.display(), c.text) << c.text;
    }
    // The table builds some of its expectations with to_string() itself, so these two checks pin
    // the literal wording it relies on.
    EXPECT_EQ(any.to_string(), "any");
    EXPECT_EQ(odd.to_string(), "unknown(kind=7)");
}

TEST(LabFormatPrimitives, Table) {
    using Data = primitives::Data;
    // The message is used in the row where data is absent; the other rows leave it empty.
    auto prim = [](auto a, std::optional<std::string> message, std::optional<Data> data) {
        a.response.status = "failure"; // not consulted
        a.response.message = std::move(message);
        a.response.data = std::move(data);
        return a;
    };
    const zorn::Bytes hi = zorn::zornize(std::string("hi"));
    const std::string hex = velk::support::to_hex(hi);
    const std::string bad = "ERROR failed to convert response output to bytes: ";
    // The last member, w, must not show up in the output; the expected line holds just an engine's
    // name and version.
    primitives::GetEngines engines{"0.8.3", {{"ULVO", "0.8.3"}}, "w"};
    // ErrDecode is strict where the storage reader is lenient: 0x isn't stripped, so the x is
    // reported at position 1, counted from 0. Whitespace around the digits is trimmed, including
    // the wide space U+3000, but a newline between digits is an error and prints escaped. The
    // odd-length message is expected for abc, whose characters are all valid digits. In UTF-8 é is
    // the bytes C3 A9, so 00é has an even length of 4 and fails at byte 2, shown as U+00C3.
    struct Case {
        ActionSchema answer;
        std::string text;
    } cases[] = {
        {prim(GetEngines{}, {}, Data(engines)), G + "ULVO 0.8.3" + Z + "\n"},
        {prim(GetEngines{}, {}, Data(primitives::GetEngines{})), ""},
        {prim(GetEngines{}, {}, {}), red("No engine information available")},
        {prim(GetEngines{}, "e", {}), red("Error: e")},
        {prim(DocEncode{}, {}, Data(primitives::Encoded{{0x0a, 0xff}})), green("0x0aff")},
        {prim(DocEncode{}, {}, Data(primitives::Encoded{})), green("0x")},
        {prim(DocEncode{}, {}, {}), red("No encoded data available")},
        {prim(DocDecode{}, {}, Data(primitives::Decoded{"{a: 1}"})), green("{a: 1}")},
        {prim(DocDecode{}, {}, Data(primitives::Encoded{})), red("No decoded data available")},
        {prim(ErrDecode{}, {}, Data(primitives::ErrorHex{hex})), green(dezornized(hi))},
        {prim(ErrDecode{}, {}, Data(primitives::ErrorHex{" \t" + hex + "\n\u3000"})),
         green(dezornized(hi))},
        {prim(ErrDecode{}, {}, Data(primitives::ErrorHex{"abc"})),
         red(bad + "Odd number of digits")},
        {prim(ErrDecode{}, {}, Data(primitives::ErrorHex{"0x00"})),
         red(bad + "Invalid character 'x' at position 1")},
        // a byte that is no hex digit shows as the character of that byte value
        {prim(ErrDecode{}, {}, Data(primitives::ErrorHex{"00é"})),
         red(bad + "Invalid character 'Ã' at position 2")},
        {prim(ErrDecode{}, {}, Data(primitives::ErrorHex{"0\n0a"})),
         red(bad + "Invalid character '\\n' at position 1")},
        {prim(ErrDecode{}, {}, Data(primitives::ErrorHex{""})), green(dezornized({}))},
        {prim(ErrDecode{}, {}, {}), red("No error data available")},
    };
    for (const auto& c : cases) {
        // Goes through display() on the wrapped answer, so the choice of formatter by answer type
        // is tested along with the text.
        EXPECT_EQ(c.answer.display(), c.text) << c.text;
    }
}

} // namespace
} // namespace velklab
