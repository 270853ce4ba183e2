/*
 * Plain data records that hold an environment in a form fit for storing. EnvironmentSnapshot is
 * the root and contains the logic, account and asset records. Each record offers the zorn form
 * through write and read_zorn and the document form through to_document and try_from, and compares
 * member by member.
 */
#pragma once

// Snapshot records: the byte form of a whole environment, one zorn pack without magic, version
// or length. Events and policies travel as JSON text; manifests, descriptors, disks and asset
// objects as their own zorn encodings carried as byte strings.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zorn/codec.h"

namespace ulvo::engine {

struct LogicState {
    zorn::Bytes id;
    zorn::Bytes manifest_zorn;
    std::string logic_state;
    std::string sender_state;
    bool is_deployed = false;
    // Stored as a field of its own and not derived from asset_descriptor_zorn, so code that fills
    // the record has to set the two consistently.
    bool has_asset_descriptor = false;
    zorn::Bytes asset_descriptor_zorn;

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<LogicState> try_from(const zorn::Document& doc);
    bool operator==(const LogicState&) const = default;
};

struct AccountState {
    bool is_logic = false;
    std::unordered_map<std::string, std::string> data;

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<AccountState> try_from(const zorn::Document& doc);
    bool operator==(const AccountState&) const = default;
};

struct AssetEntry {
    zorn::Bytes addr;
    zorn::Bytes object_zorn; // empty for an entry without object

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<AssetEntry> try_from(const zorn::Document& doc);
    bool operator==(const AssetEntry&) const = default;
};

struct UserAssets {
    zorn::Bytes user_addr;
    // Order counts in comparisons: the same entries in another order make unequal records.
    std::vector<AssetEntry> entries;

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<UserAssets> try_from(const zorn::Document& doc);
    bool operator==(const UserAssets&) const = default;
};

// The maps compare equal whatever their iteration order, whereas accounts, disks and assets are
// vectors and compare in sequence. To compare two snapshots of one environment, those lists must
// be filled in the same order.
struct EnvironmentSnapshot {
    std::unordered_map<std::string, LogicState> logics;
    std::unordered_map<std::string, zorn::Bytes> users; // address as 64 hex digits
    // A list of pairs, which does not itself rule out a repeated address as a map would.
    std::vector<std::pair<zorn::Bytes, AccountState>> accounts;
    std::string events_json;
    std::string default_sender;
    std::uint64_t default_fuel = 0;
    std::vector<std::pair<zorn::Bytes, zorn::Bytes>> disks;
    std::vector<UserAssets> assets;
    std::unordered_map<std::string, std::string> memory;
    std::string access_policies_json;

    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Result<void> read_zorn(zorn::ZornBuffer& buf);
    zorn::Document to_document() const;
    static zorn::Result<EnvironmentSnapshot> try_from(const zorn::Document& doc);
    bool operator==(const EnvironmentSnapshot&) const = default;
};

} // namespace ulvo::engine
