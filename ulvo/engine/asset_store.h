#pragma once

// The asset engine's state as it crosses a runtime call: asset descriptors and the objects
// that holders keep, in the zorn form the runtime library reads and returns.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "zorn/codec.h"
#include "zorn/document.h"

namespace ulvo::engine {

using zorn::Array32;
using zorn::Bytes;
using zorn::U256;

using MetaData = std::map<std::string, Bytes>;
using TokenBalance = std::map<std::uint64_t, U256>;

struct Mandate {
    U256 amount;
    std::uint64_t expires_at = 0;

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    // Every field under its name is required; other keys are ignored.
    static zorn::Result<Mandate> try_from(const zorn::Document& doc);
    std::string debug() const;
    bool operator==(const Mandate&) const = default;
};

using TokenMandate = std::map<std::uint64_t, Mandate>;

struct AssetDescriptor {
    Array32 asset_id{};
    std::string symbol;
    std::uint8_t decimals = 0;
    Array32 manager{};
    Array32 creator{};
    U256 max_supply;
    U256 circulating_supply;
    MetaData static_metadata;
    MetaData dynamic_metadata;
    bool enable_events = false;

    // Only the asset id set.
    static AssetDescriptor make(const Array32& asset_id);

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    // Every field under its name is required; other keys are ignored.
    static zorn::Result<AssetDescriptor> try_from(const zorn::Document& doc);
    std::string debug() const;
    bool operator==(const AssetDescriptor&) const = default;
};

struct AssetObject {
    TokenBalance balance;
    std::map<std::uint64_t, std::optional<MetaData>> token_static_metadata;
    std::map<std::uint64_t, std::optional<MetaData>> token_dynamic_metadata;
    std::map<Array32, TokenBalance> lockup;
    std::map<Array32, TokenMandate> mandate;

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    // Every field under its name is required; other keys are ignored.
    static zorn::Result<AssetObject> try_from(const zorn::Document& doc);
    std::string debug() const;
    bool operator==(const AssetObject&) const = default;
};

using AssetHolding = std::map<Array32, std::optional<AssetObject>>;

struct AssetStore {
    std::map<Array32, AssetDescriptor> assets;
    std::map<Array32, AssetHolding> objects;

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    // Every field under its name is required; other keys are ignored.
    static zorn::Result<AssetStore> try_from(const zorn::Document& doc);
    std::string debug() const;
    bool operator==(const AssetStore&) const = default;
};

} // namespace ulvo::engine
