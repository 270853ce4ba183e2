#pragma once

// Storage keys as the engine's storage derives them: a state field under its slot, and an
// array element, class field or map entry under a digest of its holder's key.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "ulvo/protocol/ids.h"
#include "zorn/bytes.h"
#include "zorn/u256.h"

namespace velklab {

struct ArrayIndex {
    std::uint64_t index = 0;
    bool operator==(const ArrayIndex&) const = default;
};
struct ClassField {
    std::uint8_t slot = 0;
    bool operator==(const ClassField&) const = default;
};
/// The zorn encoding of the key value.
struct MapKey {
    zorn::Bytes bytes;
    bool operator==(const MapKey&) const = default;
};
using StorageKeyElementUlvo = std::variant<ArrayIndex, ClassField, MapKey>;

/// The slot, then each step: digest of the key's bytes plus an index or field slot
/// (wrapping), or the digest of key, ".", digest of the map key's encoding.
zorn::U256 generate_storage_key(std::uint8_t slot, const std::vector<StorageKeyElementUlvo>& steps);

/// The address a name stands for (a cached user or logic), if any.
using NameAddress = std::function<std::optional<ulvo::protocol::Identifier>(std::string_view)>;

/// The encoding of a typed map key: a named account's address, else an unsigned, signed or
/// 256-bit number after leading "0x"/"0X", else hex bytes, else the text's bytes.
zorn::Bytes map_key_bytes(std::string_view text, const NameAddress& names);

/// (key + value) modulo 2^256.
zorn::U256 wrapping_add(const zorn::U256& key, std::uint64_t value);

/// 64 lowercase hex digits, most significant first.
std::string key_hex(const zorn::U256& key);

} // namespace velklab
