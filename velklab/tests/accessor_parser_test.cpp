// State-field paths to slots and checked accessors.
#include <gtest/gtest.h>

#include "manifest_fixture.h"
#include "session_fixture.h"
#include "velklab/aesthetics/colours.h"
#include "velklab/src/accessor_parser.h"
#include "velklab/src/exec_env.h"

namespace velklab {
namespace {

using namespace velklab::testing;

/// "slot: A(x) C(1) M(k)" or the error text.
std::string
outcome(const tl::expected<std::pair<std::uint8_t, std::vector<StorageKeyElement>>, LabError>& r) {
    if (!r) {
        return aesthetics::remove_aesthetics(r.error().display());
    }
    std::string out = std::to_string(r->first) + ":";
    for (const auto& e : r->second) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                out += std::is_same_v<T, StorageKeyElement::Arridx>   ? " A("
                       : std::is_same_v<T, StorageKeyElement::Clsfld> ? " C("
                                                                      : " M(";
                out += v.text + ")";
            },
            e.value);
    }
    return out;
}

TEST(LabAccessors, Paths) {
    Session s;
    ulvo::protocol::Identifier alice;
    alice.bytes.fill(1);
    s.env.cache_add_user("alice", alice);
    const auto manifest = fixture_manifest();
    struct Case {
        bool persistent;
        std::string path;
        std::string out;
    } cases[] = {
        {true, "supply", "0:"},
        {true, "balances[alice]", "1: M(alice)"},
        {true, "balances[7]", "1: M(7)"},
        {true, "balances[\"bob\"]", "1: M(bob)"},
        {true, "balances[0x1f]", "1: M(0x1f)"},
        {true, "people[\"bob\"].age", "2: M(bob) C(1)"},
        {true, "crowd[3].pet.kind", "3: A(3) C(2) C(0)"},
        {true, "owner.age", "7: C(1)"},
        {false, "me.name", "1: C(0)"},
        // accessors after the first class field are not checked
        {true, "owner.pet[1][\"k\"]", "7: C(2) A(1) M(k)"},
        // every field name of the path is resolved
        {true, "owner.age[1].x", "class not found: no linked class"},
        {true, "grid[1][0]", "6: A(1) A(0)"},
        {true, "grid[1][0][2]", "field '2' is of type u64 "},
        {true, "balances[bob]", "class not found: no linked class"},
        {true, "crowd[\"k\"]", "field 'k' is of type array[class.Person] "},
        {true, "people[\"bob\"][\"x\"]", "field 'x' is of type class.Person "},
        {true, "supply[1]", "field '1' is of type u64 "},
        {true, "nothing", "no field named nothing"},
        {true, "people[\"b\"].height", "no field named height"},
        {true, "\"only\"", "ClassGraph invalid field path"},
        {true, "a +", "Failed to parse statefields: "},
    };
    for (const auto& c : cases) {
        auto got = outcome(s.env.parse_statefields(c.persistent, c.path, manifest));
        if (c.out.ends_with(": ") && c.out.starts_with("Failed")) {
            EXPECT_TRUE(got.starts_with(c.out)) << c.path << " -> " << got;
        } else {
            EXPECT_EQ(got, c.out) << c.path;
        }
    }
}

TEST(LabAccessors, MapFieldNameAndUnsupportedParts) {
    Session s;
    const auto manifest = fixture_manifest();
    // a map with a class-free value type: a field name is refused with the map's type text
    Accessors keys{{StorageKeyElement::Clsfld{"f"}}};
    auto map = ulvo::Type::try_from("map[string]u64");
    ASSERT_TRUE(map);
    auto refused = validate_accessors(0, keys, *map);
    ASSERT_FALSE(refused);
    EXPECT_EQ(aesthetics::remove_aesthetics(refused.error().display()),
              "field 'f' is of type map[string]u64 ");
    ::testing::internal::CaptureStderr();
    auto r = s.env.parse_statefields(true, "balances[f(1)]", manifest);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome(r), "1:");
    EXPECT_TRUE(err.starts_with("error: statefields exression ")) << err;
    EXPECT_TRUE(err.ends_with(" not supported for generating storagekey\n")) << err;
}

} // namespace
} // namespace velklab
