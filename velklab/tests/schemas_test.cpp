// Decoding engine answers into lab answers, and their display dispatch.
#include <gtest/gtest.h>

#include <sstream>

#include "lab_text.h"
#include "velklab/res_handlers/schemas.h"

namespace velklab {
namespace {

using namespace velklab::testing;

// Holds where the call is well-formed for V, so the two assertions below check the overload set at
// compile time and nothing is decoded. A variant is seen as excluded only if the template's
// constraints rule it out; a failure inside the function body would break the build instead of
// making this false.
template <class V>
concept Decodes = requires(std::string_view t) {
    ActionSchema::deserialize_json<V>(t);
};

static_assert(Decodes<RegisterUser> && Decodes<GetEventsByFilter> && Decodes<GetEngines> &&
              Decodes<GetEncLogicManifest> && Decodes<GetObserveStorageKey>);
static_assert(!Decodes<GetMemVar> && !Decodes<SetMemVar> && !Decodes<WipeMemVar> &&
              !Decodes<NoOutput>);

TEST(LabSchema, DecodesWithEmptyContext) {
    auto a = ActionSchema::deserialize_json<RegisterUser>(
        R"({"status":"success","message":null,"data":{"username":"al","address":")" +
        hexrep("ab", 32) + R"("}})");
    ASSERT_TRUE(a) << a.error().display();
    auto* reg = a->get_if<RegisterUser>();
    ASSERT_NE(reg, nullptr);
    EXPECT_FALSE(reg->context.username.has_value());
    EXPECT_EQ(reg->response.status, "success");
    EXPECT_EQ(a->display(),
              "user " + green("al") + " registered with address: " + green(hexrep("ab", 32)));
}

// Both variants accept an empty data object but file it under different alternatives: the listing
// holds it as alternative 1, an empty list, while the details variant holds it as alternative 0
// and reports an unexpected format. The requested type decides the meaning, not the text.
TEST(LabSchema, TheSameTextDecodesAsTheVariantAsked) {
    std::string text = R"({"status":"success","data":{}})";
    auto list = ActionSchema::deserialize_json<GetUsers>(text);
    auto one = ActionSchema::deserialize_json<GetUsersDetails>(text);
    ASSERT_TRUE(list && one);
    EXPECT_EQ(list->value().index(), 1u);
    EXPECT_EQ(one->value().index(), 0u);
    EXPECT_EQ(list->display(), red("no users registered"));
    EXPECT_EQ(one->display(), red("Unexpected data format for get user details"));
}

// The texts fail for different reasons: no JSON at all, a status that is not a string, a missing
// status, text after a complete object, and valid JSON that is not an object. All must end in the
// same error kind and prefix.
TEST(LabSchema, UndecodableAnswers) {
    const char* texts[] = {"",
                           "not json",
                           R"({"status":1})",
                           R"({"message":"x"})",
                           R"({"status":"success"} trailing)",
                           "[]"};
    for (const char* t : texts) {
        auto a = ActionSchema::deserialize_json<GetLogics>(t);
        ASSERT_FALSE(a) << t;
        EXPECT_EQ(a.error().kind(), LabErrorKind::DeserializationError);
        EXPECT_TRUE(a.error().first().starts_with("Failed to deserialize: ")) << t;
        EXPECT_TRUE(a.error().display().starts_with(R + "deserialization error: Failed to "
                                                        "deserialize: "));
    }
}

TEST(LabSchema, SilentAnswersPrintNothing) {
    std::ostringstream out;
    out << ActionSchema(NoOutput{}) << ActionSchema(GetEncLogicManifest{});
    EXPECT_EQ(out.str(), "");
    // A manifest that does carry content is silent too, so the empty display above does not come
    // from the default value.
    auto a = ActionSchema::deserialize_json<GetEncLogicManifest>(
        R"({"status":"success","data":{"encoding":"ZORN","content":"0x00"}})");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->display(), "");
}

TEST(LabSchema, MemoryAnswersAreBuiltDirectly) {
    ActionSchema get(GetMemVar{{"x", "5"}});
    ActionSchema set(SetMemVar{{"x", "5"}});
    EXPECT_EQ(get.display(), green("x") + ": 5");
    EXPECT_EQ(set.display(), get.display());
    EXPECT_EQ(ActionSchema(WipeMemVar{{"x", std::nullopt}}).display(), red("x var wiped!"));
    // With an empty key the green code and the reset still frame nothing, followed by the
    // separator and an empty value.
    EXPECT_EQ(ActionSchema(GetMemVar{}).display(), G + Z + ": ");
}

} // namespace
} // namespace velklab
