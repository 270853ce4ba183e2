/*
 * Takes sample manifests from YAML to the model, through JSON and back to YAML, and demands that
 * the second YAML text equal the first and read as the same model.
 */
#include <gtest/gtest.h>

#include "ulvo/manifest/tests/fixture.h"

namespace ulvo::manifest {
namespace {

// Every version's sample manifest: YAML to the model, to JSON, back, and to YAML again.
TEST(YamlRoundTrip, ThroughJson) {
    const Version versions[] = {Version::V0_3_2, Version::V0_4_0, Version::V0_5_0, Version::V0_6_0,
                                Version::V0_8_0};
    for (auto v : versions) {
        for (auto kind : {ManifestKind::Logic, ManifestKind::Asset}) {
            // These two layouts write no manifest kind, so an asset kind could not come back from
            // their text.
            if (kind == ManifestKind::Asset && (v == Version::V0_3_2 || v == Version::V0_4_0)) {
                continue;
            }
            const auto yaml = testing::sample(v, kind).to_yaml().value();
            auto read = Manifest::from_yaml(yaml);
            ASSERT_TRUE(read) << read.error().to_string() << "\n" << yaml;
            auto json = Manifest::from_json(read->to_json());
            ASSERT_TRUE(json) << json.error().to_string();
            EXPECT_EQ(json->to_yaml().value(), yaml);
            // The reference is the first read, not the sample: 0.5.0 and 0.6.0 are both written as
            // 0.7.1, so the text cannot tell them apart.
            EXPECT_EQ(Manifest::from_yaml(json->to_yaml().value()).value(), *read);
        }
    }
}

} // namespace
} // namespace ulvo::manifest
