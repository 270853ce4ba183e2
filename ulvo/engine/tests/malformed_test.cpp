// Malformed and mutated bodies on every route: always a JSON answer, and an error answer
// leaves the environment as it was.

#include <gtest/gtest.h>

#include <random>

#include "ulvo/engine/tests/engine_fixture.h"

namespace ulvo::engine {
namespace {

using namespace testing;

TEST(Malformed, MutatedBodiesOnEveryRoute) {
    Lab lab;
    lab.user("alice");
    lab.user("bob");
    lab.sender("alice");
    const auto m = manifest_with({{"Put", {arg("key", "u64")}}});
    lab.logic("bank", m);
    const std::string calldata =
        "0x" +
        velk::support::to_hex(zorn::zornize(doc({{"key", zorn::zornize(std::uint64_t{1})}})));
    struct Route {
        HttpMethod method;
        std::string path;
        std::string body;
    } routes[] = {
        {HttpMethod::Post, "/users", "{\"username\":\"carol\",\"address\":null}"},
        {HttpMethod::Post, "/defaults/fuel", "{\"fuel\":12}"},
        {HttpMethod::Post, "/defaults/sender", "{\"username\":\"bob\"}"},
        {HttpMethod::Post, "/logics",
         Lab::add_body("shop", "ZORN", velk::support::to_hex(m.zornize()))},
        {HttpMethod::Post, "/interact/logic/invoke",
         "{\"name\":\"bank\",\"callsite\":\"Put\",\"calldata\":\"" + calldata +
             "\",\"participants\":[[\"bob\",null]],\"fuel\":5}"},
        {HttpMethod::Get, "/access/storage_mutate", "{\"logic\":\"bank\",\"participant\":null}"},
        {HttpMethod::Post, "/access/storage_mutate",
         "{\"logic\":\"bank\",\"caller\":{\"kind\":\"set\",\"set\":[\"bank\"]},\"origin\":{"
         "\"kind\":\"any\"}}"},
        {HttpMethod::Delete, "/access/storage_mutate", "{\"logic\":\"bank\"}"},
        // Routes that take no body ignore whatever comes.
        {HttpMethod::Get, "/users", "{\"x\":1}"},
        {HttpMethod::Get, "/logics/bank", "[["},
        {HttpMethod::Get, "/events?name=x", "\xff\xfe"},
        {HttpMethod::Get, "/accounts/00", "null"},
        {HttpMethod::Delete, "/defaults/fuel", "{"},
    };
    // The fixed seed gives the same edits on each run, so a failure can be repeated. Adding a
    // route or another draw shifts the edits of everything after it.
    std::mt19937 rng(20261215);
    // Mostly JSON punctuation and letters of its literals, plus a two-byte UTF-8 character and a
    // lone 0xff, which is not valid UTF-8.
    const char noise[] = "{}[],:\"\\0x-19aeEnulltrf \xc3\xa9\xff";
    for (const auto& r : routes) {
        std::vector<std::string> bodies;
        // Cuts the body at each length from empty to one character short; the undamaged body is
        // not queued. For "{" that leaves just the empty text.
        for (std::size_t n = 0; n < r.body.size(); ++n) {
            bodies.push_back(r.body.substr(0, n));
        }
        for (int i = 0; i < 50; ++i) {
            std::string b = r.body;
            const int edits = 1 + static_cast<int>(rng() % 3);
            // Erasing can empty a short body, and the next position would then be taken modulo
            // zero, so the edits stop early.
            for (int e = 0; e < edits && !b.empty(); ++e) {
                const std::size_t at = rng() % b.size();
                // sizeof counts the terminating zero, and the subtraction keeps it from being
                // drawn.
                const char c = noise[rng() % (sizeof(noise) - 1)];
                switch (rng() % 3) {
                case 0:
                    b[at] = c;
                    break;
                case 1:
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), c);
                    break;
                default:
                    b.erase(at, 1);
                }
            }
            bodies.push_back(std::move(b));
        }
        for (const auto& b : bodies) {
            // Taken afresh for each body, because a damaged body may still be a valid request and
            // change the environment. Such changes stay for the bodies that follow.
            const zorn::Bytes before = lab.env().to_snapshot_bytes();
            const std::string got = lab.raw(r.method, r.path, b);
            auto answer = velk::support::parse_json_value(got);
            // Asserted, because the answer is dereferenced right below; the path and body are
            // printed to find the case again.
            ASSERT_TRUE(answer) << r.path << " " << b << " -> " << got;
            const std::string status = text_of(member(*answer, "status"));
            ASSERT_TRUE(status == "success" || status == "error") << got;
            if (status == "error") {
                ASSERT_FALSE(text_of(member(*answer, "message")).empty()) << got;
                // Comparing the whole snapshot also catches a request that changed something
                // before it failed. A success is free to change the environment, so it is not
                // compared.
                ASSERT_EQ(lab.env().to_snapshot_bytes(), before) << r.path << " " << b;
            }
        }
    }
}

} // namespace
} // namespace ulvo::engine
