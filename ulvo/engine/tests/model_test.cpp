/*
 * Tests the engine's model from the bottom up: message texts, the reading and printing of
 * addresses, the tables of an Environment, and the rules that turn a name or hex text into an
 * address. Tests that need an Environment build their own, so they do not depend on the order in
 * which they run. Several are table tests, where a local Case array pairs an input with its
 * expected value or error text and the failing input is streamed into the report. Calls that can
 * fail return a result that is dereferenced for the value or asked for error(), and the error
 * texts are compared word for word.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/engine/message.h"
#include "ulvo/engine/tests/fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;
using K = Message::Kind;

TEST(Message, TableHoldsEveryVariantInOrder) {
    // The cast turns the last enumerator into its index, so the enum must run without gaps from
    // zero up to count - 1. The loop below relies on this when it casts an index back to a kind.
    EXPECT_EQ(static_cast<std::size_t>(K::PolicyOwnerIsLogic) + 1, Message::count);
    EXPECT_EQ(Message::name(K::AccountNotFound), "AccountNotFound");
    EXPECT_EQ(Message::name(K::PolicyOwnerIsLogic), "PolicyOwnerIsLogic");
    struct Case {
        K kind;
        std::string payload;
        std::string text;
    } cases[] = {
        {K::AccountNotFound, "", "account not found"},
        {K::ExecutionError, "", "internal error in execution: "},
        {K::InvalidCallsiteKind, "x", "invalid callsite kind: x"},
        {K::InvalidAccountRequest, "",
         "invalid account request: has to be in form "
         "<account_address>/storage/<storage_key>/<number>"},
        {K::InvalidLogicsRequest, "",
         "invalid logics request: has to be in form <logic_name>/manifest/<encoding>"},
        {K::CallerIsUser, "bob",
         "invalid caller 'bob': callers must be compiled logics, but 'bob' is a registered user"},
        {K::OriginIsLogic, "bob",
         "invalid origin 'bob': origins must be registered users, but 'bob' is a compiled logic"},
        {K::PolicyOwnerIsLogic, "bob",
         "invalid user 'bob': access policies are owned by registered users, but 'bob' is a "
         "compiled logic"},
        {K::LogicNotReady, "", "logic is not ready. must be deployed first"},
        {K::AccessPolicyExists, "", "access policy already exists; wipe it before granting again"},
    };
    // An empty payload still leaves the fixed part whole, so ExecutionError ends in a colon and a
    // space. Where a template names the party twice, one payload fills both places: "bob" appears
    // two times in the CallerIsUser text.
    for (const auto& c : cases) {
        EXPECT_EQ(message(c.kind, c.payload), c.text) << Message::name(c.kind);
    }
    int with_text = 0;
    // Goes over the whole table, not just the ten samples above. A template must hold an opening
    // brace exactly when carries_text says so; otherwise a payload would be dropped or a
    // placeholder shown to the user.
    for (std::size_t i = 0; i < Message::count; ++i) {
        const auto kind = static_cast<K>(i);
        const bool placeholder =
            Message::display_template(kind).find('{') != std::string_view::npos;
        EXPECT_EQ(placeholder, Message::carries_text(kind)) << Message::name(kind);
        with_text += Message::carries_text(kind);
    }
    // The number of kinds that take a payload is fixed here, so adding or removing such a kind
    // means changing this number too.
    EXPECT_EQ(with_text, 13);
}

TEST(Address, TextForms) {
    Address a;
    // The bytes run from 0xa0 to 0xbf and all differ, so a swapped or repeated byte would show in
    // the text.
    for (std::size_t i = 0; i < 32; ++i) {
        a.bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
    }
    const std::string hex = velk::support::to_hex(a.bytes);
    EXPECT_EQ(a.to_string(), hex);
    EXPECT_EQ(a.to_0x_string(), "0x" + hex);
    EXPECT_EQ(a.debug(), "Address(0x" + hex + ")");
    // "Address(0x" is 10 characters, the digits are 64 and the closing bracket is 1, which makes
    // 75.
    EXPECT_EQ(a.debug().size(), 75u);
    // Both printed forms read back to the same address; the prefix is optional on input.
    EXPECT_EQ(*Address::try_from(a.to_string()), a);
    EXPECT_EQ(*Address::try_from(a.to_0x_string()), a);
    // Two calls in a row must not give the same address, so make() is not a way to get a fixed or
    // zero value.
    EXPECT_NE(Address::make(), Address::make());
}

TEST(Address, ParsesOnePrefixAndExactly64Digits) {
    // Mixed case is deliberate in the last pair: "Bc" must read as 0xbc, after 31 bytes of 0xaa.
    const std::string digits = std::string(62, 'a') + "Bc";
    Address want;
    want.bytes.fill(0xaa);
    want.bytes[31] = 0xbc;
    struct Case {
        std::string text;
        std::string error; // empty: parses to `want`
    } cases[] = {
        {digits, ""},
        {"0x" + digits, ""},
        {"0X" + digits, ""},
        {"0x0x" + std::string(62, 'a'), "Invalid character 'x' at position 1"},
        {std::string(63, 'a'), "invalid length"},
        {std::string(65, 'a'), "invalid length"},
        {"", "invalid length"},
        {"0", "invalid length"},
        {"0x", "invalid length"},
        {std::string(10, 'a') + "g" + std::string(53, 'a'), "Invalid character 'g' at position 10"},
        {"0x" + std::string(63, 'a') + "z", "Invalid character 'z' at position 63"},
        // A byte shows as the character of its code, in the form of a character literal.
        {"\n" + std::string(63, 'a'), "Invalid character '\\n' at position 0"},
        {"\xc3\xa9" + std::string(62, 'a'), "Invalid character '\xc3\x83' at position 0"},
    };
    // One prefix, "0x" or "0X", is taken off before the digits are counted and checked, and
    // positions count from the first digit after it. "0x" with 63 times 'a' and a 'z' therefore
    // reports position 63, not 65, and in "0x0x..." the second 'x' stands at position 1.
    for (const auto& c : cases) {
        auto got = Address::try_from(c.text);
        if (c.error.empty()) {
            // ASSERT rather than EXPECT, because the next line dereferences the result.
            ASSERT_TRUE(got) << c.text << ": " << got.error();
            EXPECT_EQ(*got, want);
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
    // One byte too few, the exact size and one too many. Raw bytes are neither padded nor cut to
    // 32.
    const std::vector<std::uint8_t> b31(31), b32(32, 7), b33(33);
    EXPECT_EQ(Address::try_from_bytes(b31).error(), "could not convert slice to array");
    EXPECT_EQ(Address::try_from_bytes(b33).error(), "could not convert slice to array");
    // Shows what the fixture's addr(7) is: 32 bytes of the value 7. Comparisons and hex texts
    // elsewhere build on this.
    EXPECT_EQ(*Address::try_from_bytes(b32), addr(7));
    EXPECT_LT(addr(1), addr(2));
}

TEST(Address, HexDigitsReadIntoTheKeptBufferAsIntoTheirOwn) {
    // A text read after a longer one gives its own bytes only, and each refusal is that of
    // the reader of digits, a prefix included.
    const std::vector<std::string> texts{
        std::string(64, 'f') + "0A",    "01ab", "", "0x01", "abc", "01g2",
        std::string("\xc3\xa9") + "01", "0f"};
    // The order of the texts matters. The first decodes to 33 bytes and the next to two, so bytes
    // left in the kept buffer from the longer text would show in the shorter result.
    for (const std::string& text : texts) {
        const auto own = decode_hex_digits(text);
        const auto reused = decode_hex_digits_reused(text);
        ASSERT_EQ(reused.has_value(), own.has_value()) << text;
        if (own) {
            // Copied into a vector to compare with the other reader's type, and done before the
            // next round decodes into the kept buffer again.
            EXPECT_EQ(std::vector<std::uint8_t>(reused->begin(), reused->end()), *own) << text;
        } else {
            EXPECT_EQ(reused.error(), own.error()) << text;
        }
    }
    // No prefix is taken off at this level: "0x01" has an even number of characters, and its 'x'
    // fails as a digit. Callers that accept a prefix have to remove it first.
    EXPECT_EQ(decode_hex_digits_reused("0x01").error(), "Invalid character 'x' at position 1");
    EXPECT_EQ(decode_hex_digits_reused("abc").error(), "Odd number of digits");
}

TEST(Environment, NewIsEmptyWithDefaults) {
    Environment env;
    EXPECT_TRUE(env.logics.empty() && env.users.empty() && env.accounts.empty() &&
                env.events.empty() && env.disks.empty() && env.assets.empty() &&
                env.memory.empty() && env.access_policies.empty());
    EXPECT_EQ(env.default_sender, "");
    // These two defaults matter to the snapshot tests as well, where a restored blank environment
    // must come back to a fuel of 100000.
    EXPECT_EQ(env.default_fuel, 100000u);
    EXPECT_EQ(env.default_volume, 100000u);
}

TEST(Environment, AccountByHex) {
    Environment env;
    Address a;
    a.bytes.fill(0xab);
    env.create_account(a, Account{{}, AccountKind::Logic});
    std::string upper;
    for (int i = 0; i < 32; ++i) {
        upper += "AB";
    }
    // An error text and a missing account are different outcomes. Well-formed hex that no account
    // has, such as 64 times 'c', succeeds with a null pointer, so callers must check both the
    // result and the pointer.
    struct Case {
        std::string text;
        std::string error;
        bool found;
    } cases[] = {
        {"0X" + upper, "", true},
        {upper, "", true},
        {std::string(64, 'c'), "", false},
        {"0x", "expected 32-byte hex number", false},
        {"0", "Odd number of digits", false},
        {"ab", "expected 32-byte hex number", false},
        {upper + "ab", "expected 32-byte hex number", false},
        {"0x0x" + std::string(60, 'a'), "Invalid character 'x' at position 1", false},
        {std::string(5, 'a') + "q", "Invalid character 'q' at position 5", false},
    };
    // The digits are decoded first and the length is checked after. "0x" decodes to zero bytes and
    // fails on the length, while "0" fails earlier as an odd number of digits. Address::try_from
    // answers "invalid length" to both.
    for (const auto& c : cases) {
        auto got = env.get_account_by_hex(c.text);
        if (!c.error.empty()) {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
            continue;
        }
        ASSERT_TRUE(got) << c.text << ": " << got.error();
        EXPECT_EQ(*got != nullptr, c.found) << c.text;
    }
}

TEST(Environment, Operations) {
    Environment env;
    ASSERT_TRUE(env.add_user("alice", addr(1)));
    // add_user refuses a taken name and keeps the first address; insert_user below overwrites it
    // without complaint.
    EXPECT_EQ(env.add_user("alice", addr(2)).error(), "user alice already exists");
    EXPECT_EQ(*env.user("alice"), addr(1));
    env.insert_user("alice", addr(2));
    EXPECT_EQ(*env.user("alice"), addr(2));

    env.create_account(addr(2), Account{{}, AccountKind::User});
    env.set_disk(addr(2), MemoryDisk::make(addr(2).bytes));
    env.set_assets(addr(2), Holding{{addr(9), std::nullopt}});
    // Removing a user gives back the address it had and touches the users table alone. The
    // account, disk and assets stay under that address, and a second removal finds nothing.
    EXPECT_EQ(env.remove_user("alice"), addr(2));
    EXPECT_EQ(env.remove_user("alice"), std::nullopt);
    EXPECT_TRUE(env.accounts.contains(addr(2)) && env.disks.contains(addr(2)) &&
                env.assets.contains(addr(2)));

    ASSERT_TRUE(env.add_logic("vault", Logic::make(logic_id(5), manifest_with({}))));
    EXPECT_EQ(env.add_logic("vault", Logic::make(logic_id(6), manifest_with({}))).error(),
              "logic vault already exists");
    // The refused second logic has not replaced the first, so the id is still that of logic_id(5).
    EXPECT_EQ(env.logic("vault")->logic_id, logic_id(5));
    // Both lookups give a pointer to the same stored logic; an id that no logic has gives null.
    EXPECT_EQ(env.logic_by_id(addr(5).bytes), env.logic("vault"));
    EXPECT_EQ(env.logic_by_id(addr(6).bytes), nullptr);
    EXPECT_TRUE(env.remove_logic("vault").has_value());
    EXPECT_FALSE(env.remove_logic("vault").has_value());

    env.set_memory("k", "v");
    env.set_memory("k", "w");
    // The removed value is returned, and it is the later one, since setting a key again replaces
    // its value.
    EXPECT_EQ(env.remove_memory("k"), "w");
    EXPECT_EQ(env.remove_memory("k"), std::nullopt);

    // The name is stored unchecked. Whether it belongs to a user is decided later, in
    // resolve_sender.
    env.set_default_sender("nobody");
    EXPECT_EQ(env.default_sender, "nobody");

    // Events are appended over calls, so two and then one make three.
    env.add_events({Event{}, Event{}});
    env.add_events({Event{}});
    EXPECT_EQ(env.events.size(), 3u);
    env.clear_events();
    env.clear_accounts();
    EXPECT_TRUE(env.events.empty() && env.accounts.empty());
    // Clearing accounts does not reach the disks kept under the same addresses.
    EXPECT_FALSE(env.disks.empty());
}

TEST(Environment, FreshDisksAreNotStored) {
    Environment env;
    // Reading the disk of an unknown address builds a new one, with that address as its single
    // owner and no slots. It is handed out without being stored, so a caller that changes it must
    // pass it to set_disk to keep the change.
    const MemoryDisk d = env.disk(addr(3));
    ASSERT_EQ(d.owners().size(), 1u);
    EXPECT_EQ(d.owners()[0].id, addr(3).bytes);
    EXPECT_TRUE(d.slots(d.owners()[0]).empty());
    EXPECT_EQ(env.disk(addr(3)), d);
    EXPECT_TRUE(env.disks.empty());
}

TEST(Environment, AssetLogicsStartWithAnEmptyDescriptor) {
    const Logic asset =
        Logic::make(logic_id(4, 0x01), manifest_with({}, manifest::ManifestKind::Asset));
    ASSERT_TRUE(asset.asset_descriptor);
    // The descriptor is made from the address bytes within the logic's id, here those of addr(4).
    EXPECT_EQ(*asset.asset_descriptor, AssetDescriptor::make(addr(4).bytes));
    EXPECT_FALSE(asset.deployed);
    EXPECT_FALSE(Logic::make(logic_id(4), manifest_with({})).asset_descriptor);
}

// Policies made here differ just in the resource they name.
AccessPolicyData policy_on(std::string resource) {
    AccessPolicyData p;
    p.resource_type = 1;
    p.action_type = 1;
    p.resource_id = std::move(resource);
    return p;
}

TEST(Environment, AccessPolicies) {
    Environment env;
    register_user(env, "alice", addr(1));
    register_user(env, "bob", addr(2));
    add_logic(env, "vault", logic_id(5), manifest_with({}));
    // The resource of a policy may be a logic or a user, but its owner must be a registered user.
    ASSERT_TRUE(env.set_access_policy("alice", policy_on("vault")));
    ASSERT_TRUE(env.set_access_policy("bob", policy_on("alice")));
    EXPECT_EQ(env.set_access_policy("alice", policy_on("nothing")).error(),
              "invalid logic 'nothing'");
    EXPECT_EQ(env.set_access_policy("vault", policy_on("alice")).error(),
              "invalid user 'vault': access policies are owned by registered users, but 'vault' is "
              "a compiled logic");
    // Neither refused call left an entry behind.
    EXPECT_EQ(env.access_policies.size(), 2u);
    // Only the policies the party owns, not those on it.
    EXPECT_EQ(env.access_policies_by_target("alice").size(), 1u);
    EXPECT_EQ(env.access_policies_by_target("alice")[0].resource_id, "vault");
    EXPECT_TRUE(env.access_policies_by_target("carol").empty());
    EXPECT_EQ(env.access_policy("alice", "vault")->resource_id, "vault");
    // The arguments are owner first, then resource. Bob's policy on alice does not answer a
    // question about alice's policy on bob.
    EXPECT_EQ(env.access_policy("alice", "bob").error(), "no matching access policy found");
    EXPECT_FALSE(env.delete_access_policy("carol", "vault"));
    EXPECT_TRUE(env.delete_access_policy("alice", "vault"));
    EXPECT_FALSE(env.delete_access_policy("alice", "vault"));
}

TEST(Resolution, EachResolverOverEachKindOfText) {
    Environment env;
    register_user(env, "alice", addr(1));
    register_user(env, "twin", addr(2));
    add_logic(env, "vault", logic_id(5), manifest_with({}));
    add_logic(env, "twin", logic_id(6), manifest_with({}));
    // One hex text has the prefix and the other does not, so both forms pass through the
    // resolvers.
    const std::string user_hex = addr(1).to_0x_string();
    const std::string logic_hex = addr(5).to_string();
    // A well-formed address that belongs to nobody, which must be refused like an unknown name.
    const std::string stray_hex = addr(7).to_string();
    const std::string not_user = "invalid user '{}': not a registered user";
    const std::string not_party = "invalid user '{}': not a registered user or a compiled logic";
    const std::string is_logic = "invalid user '{}': access policies are owned by registered "
                                 "users, but '{}' is a compiled logic";
    auto with = [](std::string t, const std::string& s) {
        // The search starts from the front after each replacement, so `s` must not contain "{}"
        // itself or the loop would not end.
        for (auto at = t.find("{}"); at != std::string::npos; at = t.find("{}")) {
            t.replace(at, 2, s);
        }
        return t;
    };
    struct Case {
        std::string text;
        std::optional<Address> participant;
        std::string user; // address hex or error text
    } cases[] = {
        {"alice", addr(1), addr(1).to_string()},
        {"vault", addr(5), with(is_logic, "vault")},
        {"twin", addr(2), addr(2).to_string()}, // a user wins over a logic of the same name
        {user_hex, addr(1), addr(1).to_string()},
        {logic_hex, addr(5), with(is_logic, logic_hex)},
        {stray_hex, std::nullopt, with(not_user, stray_hex)},
        {"", std::nullopt, with(not_user, "")},
        {"carol", std::nullopt, with(not_user, "carol")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(env.get_participant_addr(c.text), c.participant) << c.text;
        auto actor = env.resolve_actor(c.text);
        // An actor or a sender may be a user or a logic. resolve_user below accepts users alone
        // and names a logic as the reason when it refuses one.
        if (c.participant) {
            EXPECT_EQ(*actor, *c.participant) << c.text;
            EXPECT_EQ(*env.resolve_sender(c.text), *c.participant) << c.text;
        } else {
            EXPECT_EQ(actor.error(), with(not_party, c.text)) << c.text;
        }
        auto user = env.resolve_user(c.text);
        // Folds both outcomes into one string, so a single column of the table holds either the
        // address or the error.
        EXPECT_EQ(user ? user->to_string() : user.error(), c.user) << c.text;
    }
}

TEST(Resolution, DefaultSenderIsAUserName) {
    Environment env;
    register_user(env, "alice", addr(1));
    add_logic(env, "vault", logic_id(5), manifest_with({}));
    const std::string unset = "sender not configured for environment";
    EXPECT_EQ(env.resolve_sender(std::nullopt).error(), unset);
    env.set_default_sender("vault");
    // The default is looked up among users alone, so the name of a logic counts as not configured.
    // The same name passed explicitly resolves to the logic's address.
    EXPECT_EQ(env.resolve_sender(std::nullopt).error(), unset);
    EXPECT_EQ(*env.resolve_sender("vault"), addr(5));
    env.set_default_sender("alice");
    EXPECT_EQ(*env.resolve_sender(std::nullopt), addr(1));
}

TEST(Resolution, ActorWithDisk) {
    Environment env;
    MemoryDisk stored = MemoryDisk::make(addr(1).bytes);
    stored.set(addr(1).bytes, addr(9).bytes, zorn::Bytes{1, 2});
    env.set_disk(addr(1), stored);
    using artifact::AccessLevel;
    // The same address is listed twice, with Read before None, and the answer must be Read.
    const ParticipantList twice{{addr(1), AccessLevel::Read}, {addr(1), AccessLevel::None}};
    auto a = env.actor_with_disk(addr(1), twice);
    EXPECT_EQ(a.access_level, AccessLevel::Read);
    EXPECT_EQ(a.disk, stored);
    // With access None the actor gets a fresh, empty disk and not the stored one, so the stored
    // slots stay hidden from it.
    auto pure = env.actor_with_disk(addr(1), {{addr(1), AccessLevel::None}});
    EXPECT_EQ(pure.access_level, AccessLevel::None);
    EXPECT_EQ(pure.disk, MemoryDisk::make(addr(1).bytes));
    // An address missing from the list gets Write access to its stored disk, so leaving a
    // participant out grants more than listing it with None.
    auto absent = env.actor_with_disk(addr(1), {});
    EXPECT_EQ(absent.access_level, AccessLevel::Write);
    EXPECT_EQ(absent.disk, stored);
}

} // namespace
} // namespace ulvo::engine
