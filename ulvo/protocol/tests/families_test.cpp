/*
 * Checks the JSON text of the storage, account, user, logic, manifest and defaults records in both
 * directions. Most responses here carry optional data that is an untagged union, so the reader
 * picks an alternative by the shape of the value, and the tests look at index() or std::get to see
 * which one won. When no alternative fits, the single kUnion text replaces the inner errors;
 * reading the inner record by itself brings the precise error back.
 */
#include "ulvo/protocol/records.h"

#include <gtest/gtest.h>

#include "ulvo/protocol/tests/json_cases.h"

namespace ulvo::protocol {
namespace {

using testing::error_of;
using testing::expect_round_trip;

// 64 hex digits, so 32 bytes with 0xab last. It has no "0x", which lets tests add the prefix or
// leave it off.
const std::string k64 = std::string(62, '0') + "ab";
// 70 digits after the prefix: three leading bytes, then the 32 bytes that identifier() returns.
const std::string kLogicText = "0x0a0000" + std::string(62, '1') + "cd";
constexpr const char* kUnion = "data did not match any variant of untagged enum Data";

TEST(LogicStorage, KeysAndRecords) {
    using namespace logic_storage;
    // Keys are written at full width, so the value 1 becomes 63 zeros and a 1.
    LogicStorageResponse one{"", std::nullopt, StorageKey{zorn::U256(1)}};
    EXPECT_EQ(to_json(one),
              R"({"status":"","message":null,"data":"0x)" + std::string(63, '0') + R"(1"})");
    EXPECT_EQ(to_json(StorageKey{}), "\"0x" + std::string(64, '0') + "\"");
    // Reading is looser than writing: short keys, a missing prefix and a doubled "0x" all give 1.
    for (const char* key : {R"("1")", R"("0x1")", R"("0x0x1")"}) {
        auto got =
            from_json<LogicStorageResponse>(std::string(R"({"status":"","data":)") + key + "}");
        ASSERT_TRUE(got) << key;
        EXPECT_EQ(std::get<StorageKey>(*got->data).value, zorn::U256(1)) << key;
    }
    // 65 digits are one more than 256 bits can hold, and an object with only "key" fits no
    // alternative.
    for (const std::string& bad : {std::string(R"("0xg")"), "\"" + std::string(65, '1') + "\"",
                                   std::string(R"({"key":"k"})")}) {
        EXPECT_EQ(error_of<LogicStorageResponse>(R"({"status":"","data":)" + bad + "}"), kUnion)
            << bad;
    }
    // A null leaves the optional empty; it is not offered to the union, so there is no kUnion
    // error.
    EXPECT_FALSE(from_json<LogicStorageResponse>(R"({"status":"","data":null})")->data);
    expect_round_trip(LogicStorageResponse{"success", std::nullopt, GetLogicStorage{"k", "0a"}});
}

TEST(Accounts, Records) {
    using namespace accounts;
    AccountsResponse logic{"success", std::nullopt, AccountDetails{"logic", "0xab"}};
    EXPECT_EQ(to_json(logic),
              R"({"status":"success","message":null,"data":{"kind":"logic","name":"0xab"}})");
    EXPECT_EQ(to_json(AccountsResponse{"error", "m", std::nullopt}),
              R"({"status":"error","message":"m","data":null})");
    auto kv = from_json<AccountsResponse>(R"({"status":"s","data":{"key":"a","val":"b"}})");
    ASSERT_TRUE(kv);
    // The field names alone decide here: "key" and "val" select alternative 1, not the "kind" and
    // "name" record.
    EXPECT_EQ(kv->data->index(), 1u);
    expect_round_trip(logic);
}

TEST(Users, UnionForms) {
    using namespace users;
    const std::string addr = "\"0x" + k64 + "\"";
    // With no username or address the record cannot match, so an empty object becomes an empty
    // map.
    auto empty = from_json<UserResponse>(R"({"status":"s","data":{}})");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->data->index(), 1u);
    // Both values are valid identifiers, so this object would also read as a map from name to
    // identifier. Index 0 shows that the record wins, which depends on the order of the
    // alternatives.
    auto named = from_json<UserResponse>(R"({"status":"s","data":{"username":)" + addr +
                                         R"(,"address":)" + addr + "}}");
    ASSERT_TRUE(named);
    EXPECT_EQ(named->data->index(), 0u);
    auto one = from_json<UserResponse>(R"({"status":"s","data":{"alice":)" + addr + "}}");
    ASSERT_TRUE(one);
    EXPECT_EQ(std::get<1>(*one->data).at("alice").to_string(), "0x" + k64);
    // "x" is no identifier, so the record fails, and the map fails on the same value.
    EXPECT_EQ(error_of<UserResponse>(R"({"status":"s","data":{"username":"a","address":"x"}})"),
              kUnion);
    EXPECT_EQ(error_of<UserAddr>(R"({"username":"a","address":"x"})"),
              "invalid identifier 'x': invalid length: Odd number of digits");
    // Records can also be read from arrays by position, which is why the error speaks of a length
    // and not of a wrong type.
    EXPECT_EQ(error_of<UserResponse>("[]"),
              "invalid length 0, expected struct UserResponse with 3 elements");
    auto bare = from_json<UserResponse>(R"({"status":"s"})");
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->message || bare->data);
    // The map is ordered by key, so "a" is written before "b" whatever the insertion order.
    expect_round_trip(UserResponse{
        "success", std::nullopt,
        std::map<std::string, Identifier>{{"b", *Identifier::from_str(k64)}, {"a", {}}}});
}

TEST(Logics, UnionFormsAndDigest) {
    using namespace logics;
    const auto id = *LogicId::from_str(kLogicText);
    LogicDetails d{"L",
                   true,
                   0,
                   "ULVO",
                   id,
                   id.identifier(),
                   *Hash32::from_str(k64),
                   {{"run", CallSite{3, "invoke", "() -> ()"}}}};
    const std::string text = to_json(LogicResponse{"success", std::nullopt, d});
    // Unlike identifiers and logic ids, the manifest hash is written without "0x".
    EXPECT_NE(text.find(R"("manifest":")" + k64 + "\""), std::string::npos) << text;
    expect_round_trip(LogicResponse{"success", std::nullopt, d});
    std::string prefixed = text;
    // The key after the hash is part of the search text, so the match is the manifest value.
    // Replacing zero characters there inserts the prefix, and reading must accept it.
    prefixed.replace(prefixed.find(k64 + "\",\"callsites"), 0, "0x");
    auto back = from_json<LogicResponse>(prefixed);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<LogicDetails>(*back->data), d);
    // Removing one digit leaves 63, an odd count. The two to_json calls give the same text, so a
    // position found in one is valid in the other.
    EXPECT_EQ(error_of<LogicDetails>(to_json(d).replace(to_json(d).find(k64), 1, "")),
              "invalid 32-byte hash '" + k64.substr(1) + "': invalid length: Odd number of digits");

    // An empty object has none of the fields the records need and lands in the map at index 2.
    auto listing = from_json<LogicResponse>(R"({"status":"s","data":{}})");
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->data->index(), 2u);
    EXPECT_EQ(to_json(LogicResponse{"s", std::nullopt, std::map<std::string, LogicManifestId>{}}),
              R"({"status":"s","message":null,"data":{}})");
    // The array form fills CreateLogic by position: the logic id first, then consumed.
    auto create = from_json<LogicResponse>(R"({"status":"s","data":[")" + kLogicText + R"(",5]})");
    ASSERT_TRUE(create);
    EXPECT_EQ(std::get<CreateLogic>(*create->data).consumed, 5u);
    // This fails as CreateLogic because 5 is not an id, and as a map because 5 is not an entry
    // record.
    EXPECT_EQ(error_of<LogicResponse>(R"({"status":"s","data":{"logic_id":5}})"), kUnion);
    EXPECT_EQ(error_of<LogicResponse>(R"({"status":"s","data":{"L":{"logic_id":")" + kLogicText +
                                      R"(","manifest":"0x"}}})"),
              kUnion);
    EXPECT_EQ(error_of<CallSite>(R"([1,"invoke"])"),
              "invalid length 2, expected struct CallSite with 3 elements");
    expect_round_trip(LogicResponse{
        "s", std::nullopt,
        std::map<std::string, LogicManifestId>{{"L", LogicManifestId{id, ZornBytes{{1, 2}}}}}});
}

TEST(LogicManifest, Records) {
    using namespace logic_manifest;
    // Array and object forms may be mixed: the outer record is read by position, the manifest
    // inside it by name.
    auto arr = from_json<CompileRequest>(R"(["n",{"encoding":"ZORN","content":"0x00"}])");
    ASSERT_TRUE(arr);
    EXPECT_EQ(arr->manifest.encoding, "ZORN");
    EXPECT_EQ(error_of<CompileRequest>(R"({"manifest":{"encoding":"ZORN","content":""}})"),
              "missing field `name`");
    EXPECT_EQ(error_of<LogicManifestResponse>(R"({"status":"s","data":{"encoding":"ZORN"}})"),
              kUnion);
    expect_round_trip(
        LogicManifestResponse{"success", std::nullopt, GetEncLogicManifest{"YAML", "0x00"}});
}

TEST(Defaults, UnionForms) {
    using namespace defaults;
    const std::string addr = "\"0x" + k64 + "\"";
    struct Case {
        std::string data;
        std::size_t index; // 9: union error
    };
    // The first row fits both records, and the fuel record wins with the other keys ignored.
    // 18446744073709551616 is one above the u64 maximum, and 1e3 is refused although its value is
    // whole.
    const Case cases[] = {
        {R"({"fuel":5,"username":"u","address":)" + addr + "}", 0},
        {R"({"username":"u","address":)" + addr + "}", 1},
        {R"({"username":"u"})", 9},
        {"[5]", 0},
        {"[]", 9},
        {R"({"fuel":18446744073709551616})", 9},
        {R"({"fuel":1e3})", 9},
    };
    for (const auto& c : cases) {
        auto got = from_json<DefaultsResponse>(R"({"status":"s","data":)" + c.data + "}");
        if (c.index == 9) {
            ASSERT_FALSE(got) << c.data;
            EXPECT_EQ(got.error().text, kUnion);
        } else {
            ASSERT_TRUE(got) << c.data;
            EXPECT_EQ(got->data->index(), c.index) << c.data;
        }
    }
    // A cleared sender is still a value: an empty name and an all-zero identifier are written out,
    // not null.
    DefaultsResponse cleared{"success", std::nullopt, GetSender{"", Identifier{}}};
    EXPECT_EQ(to_json(cleared), R"({"status":"success","message":null,"data":{"username":"",)"
                                R"("address":"0x)" +
                                    std::string(64, '0') + R"("}})");
    expect_round_trip(cleared);
    // The largest u64 must survive exactly, which a detour through a double would not allow.
    expect_round_trip(DefaultsResponse{"s", std::nullopt, GetFuel{UINT64_MAX}});
    EXPECT_EQ(error_of<GetFuel>("[]"), "invalid length 0, expected struct GetFuel with 1 element");
}

} // namespace
} // namespace ulvo::protocol
