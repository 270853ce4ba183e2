// The session object: its display, the name cache and memory variables.
#include <gtest/gtest.h>

#include "lab_text.h"
#include "session_fixture.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;
namespace proto = ulvo::protocol;

// Removes the styling, so the comparisons hold plain wording and don't depend on colours.
std::string error_text(const LabError& e) {
    return aesthetics::remove_aesthetics(e.display());
}

TEST(LabSession, FreshDisplay) {
    Session s;
    EXPECT_EQ(s.env.display(), "env: main, suppress: false cache: {}");
    s.env.suppress = true;
    // The quote in the name must come out escaped, or the printed map could not be read back
    // unambiguously.
    s.env.cache_add_user("a\"b", ident(1));
    EXPECT_EQ(s.env.display(), "env: main, suppress: true cache: {\"a\\\"b\": User(Identifier(" +
                                   hexrep("01", 32) + "))}");
}

TEST(LabSession, EntryDebugForms) {
    EXPECT_EQ(Cache{Cache::Memory{"x\n"}}.debug(), "Memory(\"x\\n\")");
    EXPECT_EQ(Cache{Cache::Sender{ident(2)}}.debug(),
              "Sender(Identifier(" + hexrep("02", 32) + "))");
    // The manifest is given as raw bytes and printed in hex behind 0x; the logic id prints 35
    // repeats where an identifier prints 32.
    Cache logic{Cache::Logic{logic_id(3), {{0xab}}}};
    EXPECT_EQ(logic.debug(),
              "Logic { logic_id: LogicId(" + hexrep("03", 35) + "), manifest: ZornBytes(0xab) }");
    EXPECT_EQ(display(Kind::Memory), "Memory");
    EXPECT_EQ(display(Kind::Logics), "Logics");
    EXPECT_EQ(display(Kind::Users), "Users");
    EXPECT_EQ(display(Kind::Sender), "Sender");
}

// The name is the cache's sole key, so adding a user "x" replaces the logic "x" together with its
// id and manifest. Both logic lookups then fail as if the logic had not been added.
TEST(LabSession, OneNamespaceAcrossKinds) {
    Session s;
    s.env.cache_add_logic("x", logic_id(1), {});
    EXPECT_EQ(s.env.kind("x"), Kind::Logics);
    s.env.cache_add_user("x", ident(1));
    EXPECT_EQ(s.env.kind("x"), Kind::Users);
    EXPECT_EQ(error_text(s.env.cache_logic_id("x").error()),
              "Logic ID for logic name 'x' not found");
    EXPECT_EQ(error_text(s.env.cache_get_enc_manifest("x").error()),
              "Encoded manifest for logic name 'x' not found");
    // Names are case-sensitive: "X" does not find "x".
    EXPECT_EQ(s.env.kind("X"), std::nullopt);
    EXPECT_EQ(s.env.cache_logic_id("x").error().kind(), LabErrorKind::EntryNotFound);
}

// A session has one sender at a time. Promoting B turns A back into an ordinary user that keeps
// its address, so switching senders loses nobody.
TEST(LabSession, SenderDemotion) {
    Session s;
    s.env.cache_add_user("A", ident(0xa));
    s.env.cache_add_user("B", ident(0xb));
    ASSERT_TRUE(s.env.cache_add_sender("A"));
    ASSERT_TRUE(s.env.cache_add_sender("B"));
    EXPECT_EQ(s.env.kind("A"), Kind::Users);
    EXPECT_EQ(s.env.kind("B"), Kind::Sender);
    EXPECT_EQ(s.env.cache_user_address("A").value(), ident(0xa));
    EXPECT_EQ(s.env.cache_sender_address().value(), ident(0xb));
    auto users = s.env.cache_get_users_list();
    // The list is sorted first so that the test does not rest on the cache's own order. The
    // current sender counts as a user here.
    std::sort(users.begin(), users.end());
    EXPECT_EQ(users, (std::vector<std::string>{"A", "B"}));
    // the sender again stays the sender
    ASSERT_TRUE(s.env.cache_add_sender("B"));
    EXPECT_EQ(s.env.kind("B"), Kind::Sender);
    // an uncached name changes nothing
    EXPECT_EQ(error_text(s.env.cache_add_sender("C").error()), "User 'C' not found");
    // The name must be looked up before the old sender is demoted; otherwise a mistyped name would
    // leave the session without a sender.
    EXPECT_EQ(s.env.cache_sender_address().value(), ident(0xb));
    // a memory variable is no user
    ASSERT_TRUE(s.env.insert_mem_value("m", "1"));
    EXPECT_EQ(error_text(s.env.cache_add_sender("m").error()), "User 'm' not found");
    EXPECT_EQ(s.env.kind("B"), Kind::Sender);
}

TEST(LabSession, Removals) {
    Session s;
    s.env.cache_add_user("A", ident(0xa));
    ASSERT_TRUE(s.env.cache_add_sender("A"));
    // A user's address can still be found by name after the user has become the sender.
    EXPECT_EQ(s.env.cache_user_address("A").value(), ident(0xa));
    // User and sender are one entry, so deleting the user also takes the sender away.
    ASSERT_TRUE(s.env.cache_delete_user("A"));
    EXPECT_EQ(error_text(s.env.cache_sender_address().error()), "Sender address not found");
    EXPECT_EQ(error_text(s.env.cache_delete_exist_sender().error()),
              "No existing sender found to delete");

    s.env.cache_add_user("A", ident(0xa));
    ASSERT_TRUE(s.env.cache_add_sender("A"));
    s.env.cache_add_user("B", ident(0xb));
    s.env.cache_add_logic("L", logic_id(1), {});
    ASSERT_TRUE(s.env.insert_mem_value("m", "v"));
    // The single deletions check the kind of the entry: a name held by another kind is reported as
    // not found and its entry stays.
    EXPECT_EQ(error_text(s.env.cache_delete_user("L").error()), "User 'L' not found");
    EXPECT_EQ(error_text(s.env.cache_delete_logic("m").error()), "Logic 'm' not found");
    EXPECT_EQ(s.env.kind("m"), Kind::Memory);
    // Removes the sender A along with the plain user B, but leaves the logic L and the variable m.
    ASSERT_TRUE(s.env.cache_delete_users());
    EXPECT_EQ(s.env.cache_get_users_list(), std::vector<std::string>{});
    EXPECT_EQ(error_text(s.env.cache_delete_users().error()), "No users found to delete");
    EXPECT_EQ(s.env.cache_get_logics_list(), std::vector<std::string>{"L"});
    ASSERT_TRUE(s.env.cache_delete_logics());
    EXPECT_EQ(error_text(s.env.cache_delete_logics().error()), "No logics found to delete");
    // With users and logics gone, the memory variable m is what remains.
    EXPECT_EQ(s.env.cache().size(), 1u);
    s.env.cache_clear();
    EXPECT_EQ(error_text(s.env.cache_delete_users().error()), "No users found to delete");
}

// A key is refused if it starts with a numeric character, in the wide Unicode sense that takes in
// superscripts and fractions, or if it has a double quote anywhere. Digits after the first
// character are fine, as in "x1" and "o0x", and so is the empty key.
TEST(LabMemory, KeyCheck) {
    struct Case {
        std::string key;
        bool ok;
    } cases[] = {
        {"0xab", false},   {"0x", false}, {"7up", false}, {"\u00b2x", false}, // superscript two
        {"\u0663", false},                                                    // Arabic-Indic 3
        {"\u00bd", false},                                                    // one half
        {"a\"b", false},   {"\"", false}, {"0X1", false}, {"x1", true},
        {"", true},        {"0", false},  {"o0x", true},  {"é", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_memory_key(c.key), c.ok) << c.key;
    }
    Session s;
    auto refused = s.env.insert_mem_value("0xab", "1");
    EXPECT_EQ(refused.error().kind(), LabErrorKind::InvalidMemoryKey);
    EXPECT_EQ(error_text(refused.error()),
              "Key '0xab' cannot start with '0x' a number or containing quotes");
    // The key is checked before anything is stored: a refused one reaches neither the cache nor
    // the request object.
    EXPECT_TRUE(s.env.cache().empty());
    EXPECT_TRUE(s.journal->memory_calls.empty());
}

TEST(LabMemory, TrimmingSettingAndWiping) {
    struct Case {
        std::string in, out;
    } cases[] = {{"((5))", "5"}, {"(a)(b)", "a)(b"}, {"plain", "plain"}, {"()", ""},
                 {"(()", ""},    {"a(b)c", "a(b)c"}, {")x(", ")x("}};
    // Opening parentheses are stripped from the front and closing ones from the back, without
    // pairing them up. So "(a)(b)" gives "a)(b", "(()" gives nothing, and ")x(" stays whole
    // because its ends are the wrong way round.
    for (const auto& c : cases) {
        EXPECT_EQ(trim_parentheses(c.in), c.out) << c.in;
    }
    Session s;
    auto set = s.env.insert_mem_value("x", "((5))");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->display(), green("x") + ": 5");
    ASSERT_TRUE(s.env.insert_mem_value("x", "6"));
    EXPECT_EQ(s.env.get_mem_val("x")->display(), green("x") + ": 6");
    // Both writes are passed on to the request object with the environment's name, and with the
    // trimmed value: "((5))" arrives as 5.
    EXPECT_EQ(s.journal->memory_calls, (std::vector<std::string>{"set main x=5", "set main x=6"}));

    s.env.cache_add_user("al", ident(1));
    // A variable may overwrite a variable but not a user, unlike cache_add_user, which takes over
    // a logic's name.
    auto clash = s.env.insert_mem_value("al", "1");
    EXPECT_EQ(clash.error().kind(), LabErrorKind::MemoryTypeMismatch);
    EXPECT_EQ(error_text(clash.error()), "Existing cache entry for 'al' is not a Memory type");
    EXPECT_EQ(s.env.kind("al"), Kind::Users);
    // Wiping tells a wrong kind apart from a missing name, while get_mem_val reports both as not
    // found.
    EXPECT_EQ(error_text(s.env.wipe_mem_value("al").error()),
              "Memory value for key 'al' found, but it is not of type Memory");
    EXPECT_EQ(error_text(s.env.get_mem_val("al").error()), "Memory value for key 'al' not found");
    EXPECT_EQ(error_text(s.env.wipe_mem_value("nope").error()),
              "Memory value for key 'nope' not found");

    auto wiped = s.env.wipe_mem_value("x");
    ASSERT_TRUE(wiped);
    EXPECT_EQ(wiped->display(), red("x var wiped!"));
    EXPECT_EQ(s.env.kind("x"), std::nullopt);
    // The wipe is passed on too, so the request object does not keep a variable that the session
    // has dropped.
    EXPECT_EQ(s.journal->memory_calls.back(), "remove main x");
    EXPECT_EQ(s.env.kind("al"), Kind::Users);
}

// The accessor carries its text as typed; parsing is left to get_storagekey, which lets the table
// below hold malformed numbers.
StorageKeyElement arridx(std::string t) {
    return {StorageKeyElement::Arridx{std::move(t)}};
}
StorageKeyElement clsfld(std::string t) {
    return {StorageKeyElement::Clsfld{std::move(t)}};
}
StorageKeyElement mapkey(std::string t) {
    return {StorageKeyElement::Mapkey{std::move(t)}};
}

TEST(LabSessionStorageKey, AccessorsToKeys) {
    Session s;
    // Without accessors the key is the slot number itself, 2, padded to 64 hex digits. A missing
    // list and an empty one mean the same.
    const std::string two = std::string(63, '0') + "2";
    const std::string index5 = "1f3dc547bbbdc4b55a481334238e74b446a86a85cdc5fddb00fa3b05d3bba028";
    // An index and a field are both plain offsets from one base: index5 less 5 and field3 less 3
    // both end in a023.
    const std::string field3 = "1f3dc547bbbdc4b55a481334238e74b446a86a85cdc5fddb00fa3b05d3bba026";
    const std::string key7 = "74faac19f52a381e4348d82b18103b95ec2d516cb5aae045be1cec0c852d4215";
    using Keys = std::optional<std::vector<StorageKeyElement>>;
    // Numbers may carry a plus sign but no minus, not even "-0". An index must fit 64 bits and a
    // field 8, so 256 is the first field refused.
    struct Case {
        Keys keys;
        std::string out; // the key's hex, or the error text
    } cases[] = {
        {std::nullopt, two},
        {std::vector<StorageKeyElement>{}, two},
        {std::vector{arridx("+5")}, index5},
        {std::vector{clsfld("3")}, field3},
        {std::vector{mapkey("7")}, key7},
        {std::vector{arridx("-0")},
         "Arridx converting string to u64: invalid digit found in string"},
        {std::vector{arridx("")},
         "Arridx converting string to u64: cannot parse integer from empty string"},
        {std::vector{arridx("18446744073709551616")},
         "Arridx converting string to u64: number too large to fit in target type"},
        {std::vector{clsfld("256")},
         "Clsfld converting string to u8: number too large to fit in target type"},
        {std::vector{mapkey("x"), clsfld("a")},
         "Clsfld converting string to u8: invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto a = s.env.get_storagekey(2, c.keys);
        // None of the error texts is 64 characters long, so the length tells the two sorts of row
        // apart. A key row that fails goes to the other branch, where the comparison prints its
        // error.
        if (c.out.size() == 64 && a) {
            EXPECT_EQ(a->display(), green("0x" + c.out));
            EXPECT_EQ(a->get_if<GetStorageKey>()->response.status, "");
        } else {
            ASSERT_FALSE(a) << c.out;
            EXPECT_EQ(error_text(a.error()), c.out);
        }
    }
}

// A cached name is looked up before the text is read as a number. Keys are compared between
// sessions, so no hash has to be written out here.
TEST(LabSessionStorageKey, CachedNamesShadowOtherReadings) {
    Session s;
    // Taken while "7" is not yet cached, so this is the key for the number.
    auto plain7 = s.env.get_storagekey(2, std::vector{mapkey("7")})->display();
    s.env.cache_add_logic("7", logic_id(0x44), {});
    auto as_logic = s.env.get_storagekey(2, std::vector{mapkey("7")})->display();
    EXPECT_NE(as_logic, plain7);
    // a logic stands for the identifier inside its logic id
    Session t;
    t.env.cache_add_user("7", logic_id(0x44).identifier());
    EXPECT_EQ(t.env.get_storagekey(2, std::vector{mapkey("7")})->display(), as_logic);
    // the name taken over by a user gives that user's address
    s.env.cache_add_user("7", ident(0x55));
    Session u;
    // The name differs on purpose: equal keys show that the address goes into the hash and the
    // name does not.
    u.env.cache_add_user("x", ident(0x55));
    EXPECT_EQ(s.env.get_storagekey(2, std::vector{mapkey("7")})->display(),
              u.env.get_storagekey(2, std::vector{mapkey("x")})->display());
}

} // namespace
} // namespace velklab
