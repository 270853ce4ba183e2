#pragma once

// State drivers of the 0.3.2 engine: a state of numbered slots behind a driver that lends one
// slot at a time to a slot driver; the slot driver collects writes and counts the bytes it
// reads, and applies its changes, charging fuel, only when the slot is returned.

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/disk_journal.h"
#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/result.h"
#include "ulvo/runtime/common/u256.h"
#include "ulvo/runtime/v032/datatypes/datatypes.h"
#include "ulvo/runtime/v032/drivers/drivers.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032::state {

using drivers::Bytes32;
using drivers::FuelTank;
using Bytes = std::vector<uint8_t>;

inline constexpr uint64_t StorageReadCost = 1;
inline constexpr uint64_t StorageWriteCost = 3;

// Bytes read from, written to and removed from a state.
struct AccessReceipt {
    uint64_t Read = 0;
    uint64_t Write = 0;
    uint64_t Delete = 0;

    bool operator==(const AccessReceipt&) const = default;
};

// A receipt beside an error or success: a failure keeps what was counted until then.
struct Receipted {
    AccessReceipt receipt;
    Result<void> status;
};

class SlotDriver {
public:
    virtual ~SlotDriver() = default;
    virtual const Bytes32& Address() const = 0;
    virtual bool Exists(const U256& key) const = 0;
    virtual Receipted Flush(FuelTank& tank) = 0;
    virtual uint64_t Meter() const = 0;
    // A view of the bytes under the key, held until the next write or flush, or nothing when
    // none are stored or collected.
    virtual std::optional<std::span<const uint8_t>> Read(const U256& key) = 0;
    virtual uint8_t Slot() const = 0;
    // Empty bytes record a deletion. The bytes are copied.
    virtual Result<void> Write(const U256& key, std::span<const uint8_t> bytes) = 0;
    // Drops the collected writes and the read count.
    virtual void Discard() = 0;

    // The record of the value loaded from the slot last, kept to be filled again once that
    // value is let go.
    std::shared_ptr<runtime::HeldRecord>& kept() { return kept_; }

private:
    std::shared_ptr<runtime::HeldRecord> kept_;
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual const Bytes32& Address() const = 0;
    virtual Result<SlotDriver*> Borrow(uint8_t slot) = 0;
    virtual void ClearBorrows() = 0;
    virtual bool Free(SlotDriver& s, FuelTank& tank) = 0;
    virtual bool HasBorrows() const = 0;
    virtual bool IsBorrowed(uint8_t slot) const = 0;
    virtual const Bytes32& LogicAddr() const = 0;
    virtual const std::string& LogicID() const = 0;
    virtual Receipted Return(SlotDriver& s, FuelTank& tank) = 0;
};

// What a slot driver needs of the state it belongs to.
class DebugStateSource {
public:
    virtual ~DebugStateSource() = default;
    virtual void DelState(const Bytes32& key) = 0;
    virtual const Bytes* GetState(const Bytes32& key) const = 0;
    virtual void SetState(const Bytes32& key, std::span<const uint8_t> bytes) = 0;
};

class DebugSlotDriver final : public SlotDriver {
public:
    DebugSlotDriver(uint8_t slot, const Bytes32& address, DebugStateSource& source)
        : slot_(slot), address_(address), source_(&source) {}

    const Bytes32& Address() const override { return address_; }
    bool Exists(const U256& key) const override;
    Receipted Flush(FuelTank& tank) override;
    uint64_t Meter() const override { return meter_; }
    std::optional<std::span<const uint8_t>> Read(const U256& key) override;
    uint8_t Slot() const override { return slot_; }
    // Into the room the key's entry, or a spare one, already has.
    Result<void> Write(const U256& key, std::span<const uint8_t> bytes) override;
    void Discard() override;

    // The collected entries, keyed by the 32-byte form of their keys, in no fixed order.
    const auto& dirty() const noexcept { return dirty_; }

private:
    using Dirty = std::unordered_map<Bytes32, Bytes, runtime::Bytes32Hash>;
    // Empties the collected entries, keeping their nodes for the next writes.
    void drop_dirty();

    uint8_t slot_;
    uint64_t meter_ = 0;
    Bytes32 address_;
    DebugStateSource* source_;
    Dirty dirty_;
    std::vector<Dirty::node_type> spare_;
};

// The state of one address held in memory, as the runtime bridge hands it to the engine.
class DebugStateDriver final : public Driver, public DebugStateSource {
public:
    DebugStateDriver(std::string logic_id, const Bytes32& address)
        : logic_id_(std::move(logic_id)), address_(address) {}
    DebugStateDriver(const DebugStateDriver&) = delete;
    DebugStateDriver& operator=(const DebugStateDriver&) = delete;

    const Bytes32& Address() const override { return address_; }
    Result<SlotDriver*> Borrow(uint8_t slot) override;
    // Takes every lent slot back, dropping what their slot drivers collected.
    void ClearBorrows() override;
    // Charges the slot's reads and takes it back, dropping what it collected.
    bool Free(SlotDriver& s, FuelTank& tank) override;
    bool HasBorrows() const override { return borrows_.any(); }
    bool IsBorrowed(uint8_t slot) const override { return borrows_.test(slot); }
    const Bytes32& LogicAddr() const override { return address_; }
    const std::string& LogicID() const override { return logic_id_; }
    Receipted Return(SlotDriver& s, FuelTank& tank) override;

    void DelState(const Bytes32& key) override;
    const Bytes* GetState(const Bytes32& key) const override;
    // A key already stored takes the bytes into its own room.
    void SetState(const Bytes32& key, std::span<const uint8_t> bytes) override;

    // Records the changes of one call, then keeps them or puts back what they replaced.
    void BeginJournal() { journal_.begin(); }
    void EndJournal(bool keep) {
        found_ = nullptr;
        journal_.end(state_, keep);
    }

    const std::map<Bytes32, Bytes>& entries() const noexcept { return state_; }

    // A pack of the address, the logic id and a pack of key and bytes pairs in ascending key
    // order; borrows and slot drivers are not part of it.
    Result<zorn::Zornizer> Zornize() const;
    // Null leaves the driver as it is; a failure leaves it unchanged.
    Result<void> Dezornize(zorn::older::Dezornizer& d);

private:
    using Entry = std::pair<const Bytes32, Bytes>;
    // The stored entry of the key, found through the one found last when it is the key's.
    Entry* find(const Bytes32& key) const;

    std::string logic_id_;
    Bytes32 address_;
    std::bitset<256> borrows_;
    std::map<uint8_t, std::unique_ptr<DebugSlotDriver>> slots_;
    std::map<Bytes32, Bytes> state_;
    mutable Entry* found_ = nullptr; // the entry found or made last, until one is erased
    DiskJournal journal_;
};

std::unique_ptr<DebugStateDriver> NewDebugStateDriver(std::string logic_id, const Bytes32& address);

// The slots of a persistent or ephemeral state: the field at position n is slot n's content.
// Its zorn form is that of its field table.
struct Fields {
    datatypes::TypeFieldsPtr inner;

    Result<zorn::Zornizer> Zornize() const;
    Result<void> Dezornize(zorn::older::Dezornizer& d);
};

} // namespace ulvo::runtime::v032::state
