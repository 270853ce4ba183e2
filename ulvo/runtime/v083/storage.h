#pragma once

// What the values need of the storage layer: a borrowed slot, the domain of a stored value,
// and the kinds of storage operation that container caches record.

#include <cstdint>
#include <span>

#include <tl/expected.hpp>

#include "ulvo/runtime/v083/datatypes.h"
#include "ulvo/runtime/v083/exception.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime::v083 {

enum class Op : uint8_t { Read = 0, Write = 1, Delete = 2 };

class InternalSlot;

// The storage of one logic and scope, keyed by 256-bit numbers. Reads are metered; writes and
// deletes collect until the slot is released. `dtype` is the primitive number of the value,
// which sets how much it weighs.
class Slot {
public:
    virtual ~Slot() = default;

    virtual tl::expected<bool, Exception> has(const U256& key) = 0;
    // A view of the value, held until the slot's next change.
    virtual tl::expected<std::span<const uint8_t>, Exception> get(const U256& key,
                                                                  int64_t dtype) = 0;
    virtual Exception set(const U256& key, std::span<const uint8_t> value, int64_t dtype) = 0;
    virtual Exception del(const U256& key, int64_t dtype) = 0;
    virtual bool IsMutable() const = 0;
    // The identifier of the storage the slot was borrowed from.
    virtual const Bytes32& Identifier() const = 0;
    virtual int64_t scope() const = 0;
    // The slot as an accessor's own, when it is one.
    virtual InternalSlot* internal() { return nullptr; }
};

// Where a value is stored. The slot outlives every value bound to it: slots live in their
// accessor for the accessor's life, values for one call.
struct Domain {
    Slot* slot = nullptr;
    U256 base;
    bool entry = false;

    // Same slot identifier and scope and the same base key; `entry` is not compared.
    bool Equal(const Domain& other) const;
};

} // namespace ulvo::runtime::v083
