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
#include "ulvo/runtime/common/slot_buffer.h"
#include "ulvo/runtime/common/storage_key.h"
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
    explicit SlotDriver(uint8_t slot) : base_key_(runtime::GenerateStorageKey(slot)) {}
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
    // The storage key of the slot's own value, made once.
    const U256& BaseKey() const noexcept { return base_key_; }

private:
    std::shared_ptr<runtime::HeldRecord> kept_;
    U256 base_key_;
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
        : SlotDriver(slot), slot_(slot), address_(address), source_(&source) {}

    const Bytes32& Address() const override { return address_; }
    bool Exists(const U256& key) const override;
    Receipted Flush(FuelTank& tank) override;
    uint64_t Meter() const override { return meter_; }
    std::optional<std::span<const uint8_t>> Read(const U256& key) override;
    uint8_t Slot() const override { return slot_; }
    // Into the room the key's entry, or a spare one, already has.
    Result<void> Write(const U256& key, std::span<const uint8_t> bytes) override;
    void Discard() override;

    // The collected entries in the order their keys were first written.
    const auto& dirty() const noexcept { return dirty_; }

private:
    // The positions of the collected entries in the order a walk of a hash set of their keys
    // takes, the set filled in the order of the writes: the order Flush charges them in. For
    // two entries or more; one is its own order.
    std::span<const uint32_t> hashed_order();
    void walk_put(const Bytes32& key, uint32_t at);
    void walk_drop();
    // Empties the collected entries, keeping their room for the next writes.
    void drop_dirty();

    uint8_t slot_;
    uint64_t meter_ = 0;
    Bytes32 address_;
    DebugStateSource* source_;
    runtime::SlotBuffer<> dirty_;
    // The most entries collected at once before the present ones: a hash set's room grows
    // with it.
    std::size_t peak_ = 0;
    // The hash set the walk order is read from: empty, or holding the first of the present
    // entries by position; its room grown as peak_ grows. Its nodes are kept for reuse.
    using Walk = std::unordered_map<Bytes32, uint32_t, runtime::Bytes32Hash>;
    Walk walk_;
    // The most entries walk_ held at once.
    std::size_t walk_peak_ = 0;
    std::vector<Walk::node_type> spare_;
    std::vector<uint32_t> order_;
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
    // By slot number, made on first borrow.
    std::array<std::unique_ptr<DebugSlotDriver>, 256> slots_;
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
