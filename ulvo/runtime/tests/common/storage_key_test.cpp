/*
 * Checks that a storage key is built by hashing the parent key once and then adding the field or
 * index number, while a map entry hashes the parent together with the entry's own hash. Fixed
 * digests pin both forms, and chained and incremented keys are compared with direct ones.
 */
#include <gtest/gtest.h>

#include "support/hex.h"
#include "ulvo/runtime/common/storage_key.h"

namespace {
namespace common_storage_key_test_cases {

namespace rt = ulvo::runtime;
using rt::U256;

// Both results are dereferenced unchecked, so the literal must be valid hex of a width that
// from_be takes.
U256 key_of(const char* hex) {
    auto bytes = velk::support::from_hex(hex);
    return *U256::from_be(*bytes);
}

TEST(StorageKey, Derivation) {
    const U256 h7 = key_of("81639ff08795a955c421772f370b1806c73f198b7f77dec544dec80dbed25dd9");
    rt::MapKey entry{};
    for (uint8_t i = 0; i < 32; ++i) {
        entry.hash[i] = i;
    }
    const U256 e7 = key_of("0b903ea289a1596639a7ef9b9d2f9d09ad1fe6c0b9aa1547185143310272f6e6");

    EXPECT_EQ(rt::NewKey(7), U256(7));
    EXPECT_EQ(rt::NewKey(7).to_be32()[31], 7);
    EXPECT_EQ(rt::NewKey(7, {rt::ClassField{0}}), h7);
    // The field number is added after hashing, so neighbouring fields have neighbouring keys: h7,
    // then h7 + 1.
    EXPECT_EQ(rt::NewKey(7, {rt::ClassField{1}}), h7 + U256(1));
    EXPECT_EQ(rt::NewKey(7, {rt::ArrayIndex{0}}), rt::NewKey(7, {rt::ClassField{0}}));
    EXPECT_EQ(rt::NewKey(7, {rt::ArrayIndex{UINT64_MAX}}), h7 + U256(UINT64_MAX));
    // 65 bytes: the key, ".", the entry hash.
    EXPECT_EQ(rt::NewKey(7, {entry}), e7);
    EXPECT_NE(entry.ApplyOn(U256(8)), e7);
    // Steps apply in order, each to the previous key.
    EXPECT_EQ(rt::NewKey(7, {entry, rt::ClassField{2}}),
              key_of("ecc0e196d2bb03ebceaab75b58749429e681d2c75ca6ebb5cca3aaf024976cb9"));

    U256 f0 = rt::ClassField{0}.Apply(U256(9));
    EXPECT_EQ(rt::IncrementStorageKey(rt::IncrementStorageKey(rt::IncrementStorageKey(f0))),
              rt::ClassField{3}.Apply(U256(9)));
    // The increment wraps modulo 2^256.
    EXPECT_EQ(rt::IncrementStorageKey(U256::max()), U256());
    EXPECT_EQ(rt::GenerateStorageKey(3, {rt::ClassField{1}}), rt::NewKey(3, {rt::ClassField{1}}));
}

} // namespace common_storage_key_test_cases
} // namespace
