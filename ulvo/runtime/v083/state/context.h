#pragma once

// The host services a call runs under: the effort meter, the storage volume meter and access
// control, reached through one call context that the caller owns for a whole batch.

#include <cstdint>
#include <unordered_map>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/asset_payer.h"
#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/error.h"
#include "ulvo/runtime/common/meter.h"

namespace ulvo::runtime::v083 {

// Identifier to access level (0 write, 1 read, 2 none) as an action grants them.
using AccessTable = std::unordered_map<Bytes32, int64_t, Bytes32Hash>;

class EffortMeter {
public:
    EffortMeter() = default;
    // A meter whose Spend is the shared meter's Charge names that meter, so that a caller
    // charges it directly.
    explicit EffortMeter(Meter* charged) : charged_(charged) {}
    virtual ~EffortMeter() = default;
    virtual uint64_t EffortAvailable() const = 0;
    virtual uint64_t EffortLimit() const = 0;
    virtual uint64_t EffortSpent() const = 0;
    // Spends the amount, or refuses and spends nothing.
    virtual tl::expected<void, Error> Spend(uint64_t amount) = 0;
    // The shared meter Spend charges, or null.
    Meter* charged() const { return charged_; }
    // Spend as a yes or no, without a call where the meter is known.
    bool Take(uint64_t amount) {
        return charged_ != nullptr ? charged_->Charge(amount) : spend_called(amount);
    }

private:
    // Spend's answer, out of line.
    bool spend_called(uint64_t amount);

    Meter* charged_ = nullptr;
};

// Stored volume per pair (storage identifier, payer).
class StorageMeter {
public:
    virtual ~StorageMeter() = default;
    virtual tl::expected<void, Error> AddBytes(const Bytes32& first, const Bytes32& second,
                                               uint64_t count) = 0;
    virtual uint64_t AvailableVolume() const = 0;
    virtual tl::expected<void, Error> RemoveBytes(const Bytes32& first, const Bytes32& second,
                                                  uint64_t count) = 0;
    struct Balance {
        uint64_t added = 0;
        uint64_t removed = 0;
    };
    virtual tl::expected<Balance, Error> StorageResult(const Bytes32& first,
                                                       const Bytes32& second) const = 0;
};

class AccessControl {
public:
    virtual ~AccessControl() = default;
    virtual tl::expected<bool, Error> AccessAllowed(int64_t action, int64_t resource_type,
                                                    const Bytes32& resource, const Bytes32& caller,
                                                    const Bytes32& origin,
                                                    const Bytes32& owner) = 0;
};

// Asset operations pay the context: effort to its effort meter, metadata volume to its
// storage meter; a missing meter takes everything.
class CallContext : public asset::Payer {
public:
    virtual runtime::v083::AccessControl* AccessControl() = 0;
    virtual runtime::v083::EffortMeter* EffortMeter() = 0;
    virtual runtime::v083::StorageMeter* StorageMeter() = 0;

    tl::expected<void, Error> Effort(uint8_t code, uint64_t size) final;
    tl::expected<void, Error> Volume(uint64_t size, uint64_t old, const Bytes32& first,
                                     const Bytes32& second) final;
};

} // namespace ulvo::runtime::v083
