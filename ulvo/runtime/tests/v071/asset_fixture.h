#pragma once

// A small asset store for the asset engine and asset method tests.

#include <cstdint>

#include "ulvo/runtime/v071/asset/engine.h"

namespace v071_asset_test {

namespace rt = ulvo::runtime::v071;
namespace as = ulvo::runtime::asset;
using rt::BigInt;
using ulvo::runtime::Bytes32;

inline Bytes32 id(uint8_t n) {
    Bytes32 b{};
    b[0] = n;
    return b;
}

inline const Bytes32 kAsset = id(9), kManager = id(1), kHolder = id(2), kOther = id(3);

// Asset 9 ("TOK", 18 decimals, supply 100 of at most 1000), managed by 1 and created by 3;
// the manager and holder 2 hold 50 each of token 0.
inline as::AssetStore sample_store() {
    as::AssetStore s;
    as::AssetDescriptor d;
    d.assetID = kAsset;
    d.symbol = "TOK";
    d.decimals = 18;
    d.manager = kManager;
    d.creator = kOther;
    d.maxSupply = BigInt(1000);
    d.circulatingSupply = BigInt(100);
    s.assets[kAsset] = d;
    for (const Bytes32& owner : {kManager, kHolder}) {
        auto h = as::NewAssetObject(0);
        h.Deposit(0, BigInt(50));
        s.objects[owner][kAsset] = h;
    }
    return s;
}

// A host clock fixed at this second.
inline uint64_t fixed_now() {
    return 1'000'000;
}

} // namespace v071_asset_test
