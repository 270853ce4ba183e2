#pragma once

// Where stored values live: the storage handler binding a storage value to its slot driver,
// key and fuel tank, and the names of the kinds of state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ulvo/runtime/common/result.h"
#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/v032/exception/exception.h"
#include "ulvo/runtime/v032/state/driver.h"

namespace ulvo::runtime::v032::state {

using runtime::ArrayIndex;
using runtime::ClassField;
using runtime::GenerateStorageKey;
using runtime::IncrementStorageKey;
using runtime::KeyStep;
using runtime::MapKey;
using runtime::StorageKey;

extern const OnFirstUse<exception::Untraced> ExceptSlotAddressMismatch;
extern const OnFirstUse<exception::Untraced> ExceptStorageKeyMismatch;

class StorageHandler {
public:
    StorageHandler(SlotDriver& driver, U256 basekey, FuelTank& tank)
        : driver_(&driver), basekey_(std::move(basekey)), tank_(&tank) {}

    SlotDriver& StorageSlot() const noexcept { return *driver_; }
    FuelTank& FuelDriver() const noexcept { return *tank_; }
    const U256& StorageKey() const noexcept { return basekey_; }

    std::optional<std::span<const uint8_t>> SlotRead() const { return driver_->Read(basekey_); }
    bool SlotWrite(std::span<const uint8_t> bytes) const {
        return driver_->Write(basekey_, bytes).has_value();
    }
    bool SlotSweep() const { return driver_->Write(basekey_, {}).has_value(); }
    // RuntimeFailure "failed to sweep value" when the deletion is refused.
    std::optional<exception::Untraced> Sweep() const;
    // The address first, then the key.
    std::optional<exception::Untraced> StorageMatch(const Bytes32& address, const U256& key) const;

private:
    SlotDriver* driver_;
    U256 basekey_;
    FuelTank* tank_;
};

inline StorageHandler NewStorageHandler(SlotDriver& driver, StorageKey key, FuelTank& tank) {
    return StorageHandler(driver, std::move(key), tank);
}

enum class Mode : int64_t { ReadOnly = 0, Ephemeral = 1, Persistent = 2 };

// Fatal outside the table.
std::string_view String(Mode m);
Result<Mode> newModeFromString(std::string_view name);
zorn::Zornizer Zornize(Mode m);
// A name outside the table leaves the mode at -1.
Result<void> Dezornize(Mode& m, zorn::older::Dezornizer& d);

} // namespace ulvo::runtime::v032::state
