/*
 * Checks how Endpoint::try_from splits a path into kind, segments and query pairs, how to_string
 * writes the result back, and how url_decode treats percent escapes. The path table compares the
 * parsed parts, while the display test feeds parsed endpoints to to_string and compares text.
 * Escapes are decoded in query values but left as written in segments.
 */
#include "ulvo/protocol/endpoint.h"

#include <gtest/gtest.h>

namespace ulvo::protocol {
namespace {

using Kind = Endpoint::Kind;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using Segments = std::vector<std::string>;

TEST(Endpoint, Paths) {
    struct Case {
        std::string path;
        Kind kind;
        Segments segments;
        Pairs query;
    };
    // A leading "local" is dropped even when repeated, then the slashes, so "locallocal//users"
    // leaves "users". Kinds match by prefix: "/usersx/a" is Users and the "x" is lost. In a query,
    // a second "?" ends the reading and a second "=" ends the value, so "a=b=c" gives a and b.
    const Case cases[] = {
        {"/users", Kind::Users, {}, {}},
        {"users", Kind::Users, {}, {}},
        {"//users", Kind::Users, {}, {}},
        {"local/users", Kind::Users, {}, {}},
        {"locallocal//users", Kind::Users, {}, {}},
        {"/usersx/a", Kind::Users, {"a"}, {}},
        {"/users/a%20b", Kind::Users, {"a%20b"}, {}},
        {"/users/alice/", Kind::Users, {"alice", ""}, {}},
        {"/events?topic=a%20b", Kind::Events, {}, {{"topic", "a b"}}},
        {"/events?a=1&&b", Kind::Events, {}, {{"a", "1"}, {"", ""}, {"b", ""}}},
        {"/events?", Kind::Events, {}, {{"", ""}}},
        {"/events?a=1?b=2", Kind::Events, {}, {{"a", "1"}}},
        {"/events?a=b=c", Kind::Events, {}, {{"a", "b"}}},
        {"/events?v=a+b", Kind::Events, {}, {{"v", "a+b"}}},
        {"", Kind::Root, {}, {}},
        {"/", Kind::Root, {}, {}},
        {"///", Kind::Root, {}, {}},
        {"locallocal", Kind::Root, {}, {}},
        {"/?x=1", Kind::Root, {}, {{"x", "1"}}},
        {"/accounts/0x1/storage/k/v", Kind::Accounts, {"0x1", "storage", "k", "v"}, {}},
        {"/defaults/fuel", Kind::Defaults, {"fuel"}, {}},
        {"/environments", Kind::Environments, {}, {}},
        {"/interact/logic/invoke", Kind::Interact, {"logic", "invoke"}, {}},
        {"/logics/a/manifest/json", Kind::Logics, {"a", "manifest", "json"}, {}},
        {"/access/storage_mutate", Kind::Access, {"storage_mutate"}, {}},
    };
    for (const auto& c : cases) {
        const auto got = Endpoint::try_from(c.path);
        ASSERT_TRUE(got) << c.path;
        EXPECT_EQ(got->kind, c.kind) << c.path;
        EXPECT_EQ(got->request.segments, c.segments) << c.path;
        EXPECT_EQ(got->request.query, c.query) << c.path;
    }
    // "local" goes only at the very start, so the slash in "/local/users" keeps it and no kind
    // matches.
    for (const char* bad : {"/local/users", "/nothing", "/user"}) {
        const auto got = Endpoint::try_from(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error(), std::string("unknown endpoint: ") + bad);
    }
}

TEST(Endpoint, Display) {
    for (const char* path : {"/users/alice?x=1&y", "/", "/events/?topic=x", "/?x=1",
                             "/users/alice/", "/access/storage_mutate"}) {
        EXPECT_EQ(Endpoint::try_from(path)->to_string(), path);
    }
    // A slash always follows a named kind here, so text without one does not come back unchanged.
    EXPECT_EQ(Endpoint::try_from("/users")->to_string(), "/users/");
    EXPECT_EQ(Endpoint::try_from("/events?topic=x")->to_string(), "/events/?topic=x");
}

TEST(UrlDecode, Escapes) {
    // An escape names a code point, not a byte: "%e9" becomes U+00E9, two bytes in UTF-8, and
    // "%C3%A9" becomes two characters. A failed escape stays, with a valid first digit
    // upper-cased. In "%%41" the second "%" is used up as a failed digit, so "41" stays text.
    const std::pair<const char*, const char*> cases[] = {
        {"%4g", "%4g"},
        {"%ag", "%Ag"},
        {"%", "%"},
        {"%a", "%A"},
        {"%e9", "\xc3\xa9"},
        {"%FC", "\xc3\xbc"},
        {"%41", "A"},
        {"%C3%A9", "\xc3\x83\xc2\xa9"},
        {"%%41", "%%41"},
        {"a+b", "a+b"},
        {"%\xc3\xa9", "%\xc3\xa9"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(url_decode(in), std::string(out)) << in;
    }
    // Kept out of the table because a const char* would end at the NUL.
    EXPECT_EQ(url_decode("%00"), std::string(1, '\0'));
}

} // namespace
} // namespace ulvo::protocol
