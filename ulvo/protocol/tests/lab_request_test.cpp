/*
 * Checks what LabRequest does when a transport supplies only make_request and box_clone. The
 * inherited state and memory calls must accept any of the tried environment names, report nothing
 * stored and keep nothing.
 */
#include "ulvo/protocol/lab_request.h"

#include <gtest/gtest.h>

namespace ulvo::protocol {
namespace {

// A transport that keeps only the inert defaults.
class Inert final : public LabRequest {
public:
    tl::expected<std::string, RequestError>
    make_request(std::string_view path, HttpMethod, std::string_view, const Headers&) override {
        return tl::unexpected(RequestError{"unknown endpoint: " + std::string(path)});
    }
    // Inert has no state, so a new object serves as a full copy.
    std::unique_ptr<LabRequest> box_clone() const override { return std::make_unique<Inert>(); }
};

TEST(LabRequest, DefaultsAreInert) {
    std::unique_ptr<LabRequest> t = std::make_unique<Inert>();
    const std::vector<std::uint8_t> bytes{1, 2, 3};
    for (const char* env : {"", "main", "missing"}) {
        EXPECT_FALSE(t->snapshot_state(env));
        // Two layers: the call succeeds, and the false inside says that nothing was restored.
        auto restored = t->restore_state(env, bytes);
        ASSERT_TRUE(restored);
        EXPECT_FALSE(*restored);
        // The value is dropped, so the list read next stays empty.
        t->set_memory(env, "k", "v");
        EXPECT_TRUE(t->memory_values(env).empty());
        t->remove_memory(env, "k");
    }
    auto copy = t->box_clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), t.get());
    EXPECT_EQ(copy->make_request("/x", HttpMethod::Get, "", {}).error().to_string(),
              "unknown endpoint: /x");
}

TEST(LabRequest, MethodNames) {
    EXPECT_EQ(debug_name(HttpMethod::Get), "Get");
    EXPECT_EQ(debug_name(HttpMethod::Post), "Post");
    EXPECT_EQ(debug_name(HttpMethod::Delete), "Delete");
    // Pins the number, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(HttpMethod::Delete), 2);
}

} // namespace
} // namespace ulvo::protocol
