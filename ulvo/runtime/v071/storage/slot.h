#pragma once

// What the 0.7.1 values need of the storage layer: the slot interface that the engine's
// borrowed slots implement, the location of a stored value, and the kinds of storage
// operation that collection caches record.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/v071/exception/exception.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v071 {

using runtime::Op;
using runtime::op_text;

// The storage of one logic and scope, keyed by 256-bit numbers. `get` and `has` are metered;
// `set` and `del` buffer until the owner saves the slot, which a read-only slot refuses.
class Slot {
public:
    virtual ~Slot() = default;

    virtual const std::array<uint8_t, 32>& Identifier() const = 0;
    // The access the slot was borrowed with.
    virtual bool IsMutable() const = 0;
    virtual Exception del(const U256& key) = 0;
    // A missing key fails with `ExceptStorageKeyNotFound`'s text (see `IsNothingStored`).
    virtual tl::expected<zorn::Buffer, Exception> get(const U256& key) = 0;
    virtual tl::expected<bool, Exception> has(const U256& key) = 0;
    virtual uint8_t id() const = 0;
    virtual int64_t scope() const = 0;
    virtual Exception set(const U256& key, std::span<const uint8_t> value) = 0;
};

// The StorageError of a key that the slot does not hold.
inline constexpr std::string_view storage_key_not_found = "storage key not found";
extern const OnFirstUse<Exception> ExceptStorageKeyNotFound;

// Where a storage value lives. The slot outlives the values bound to it.
struct Domain {
    Slot* slot = nullptr;
    U256 base;

    // Same slot identifier and scope, and the same base key.
    bool Equal(const Domain& other) const;
};

} // namespace ulvo::runtime::v071
