#include "ulvo/runtime/v032/state/driver.h"

#include <algorithm>

namespace ulvo::runtime::v032::state {

namespace {

Result<void> out_of_fuel() {
    return tl::unexpected(plain_error("out of fuel"));
}

} // namespace

bool DebugSlotDriver::Exists(const U256& key) const {
    const Bytes32 k = key.to_be32();
    return dirty_.contains(k) || source_->GetState(k) != nullptr;
}

std::optional<std::span<const uint8_t>> DebugSlotDriver::Read(const U256& key) {
    const Bytes32 k = key.to_be32();
    if (auto it = dirty_.find(k); it != dirty_.end()) {
        return std::span<const uint8_t>(it->second);
    }
    const Bytes* stored = source_->GetState(k);
    if (stored == nullptr) {
        return std::nullopt;
    }
    meter_ += stored->size();
    return std::span<const uint8_t>(*stored);
}

Result<void> DebugSlotDriver::Write(const U256& key, std::span<const uint8_t> bytes) {
    const Bytes32 k = key.to_be32();
    if (auto it = dirty_.find(k); it != dirty_.end()) {
        it->second.assign(bytes.begin(), bytes.end());
    } else if (spare_.empty()) {
        dirty_.emplace(k, Bytes(bytes.begin(), bytes.end()));
    } else {
        Dirty::node_type node = std::move(spare_.back());
        spare_.pop_back();
        node.key() = k;
        node.mapped().assign(bytes.begin(), bytes.end());
        dirty_.insert(std::move(node));
    }
    return {};
}

void DebugSlotDriver::drop_dirty() {
    while (!dirty_.empty()) {
        spare_.push_back(dirty_.extract(dirty_.begin()));
    }
}

void DebugSlotDriver::Discard() {
    drop_dirty();
    meter_ = 0;
}

Receipted DebugSlotDriver::Flush(FuelTank& tank) {
    AccessReceipt receipt;
    if (!tank.Exhaust(meter_ * StorageReadCost)) {
        return {receipt, out_of_fuel()};
    }
    receipt.Read = meter_;
    for (const auto& [key, bytes] : dirty_) {
        if (!bytes.empty()) {
            if (!tank.Exhaust(bytes.size() * StorageWriteCost)) {
                return {receipt, out_of_fuel()};
            }
            source_->SetState(key, bytes);
            receipt.Write += bytes.size();
        } else {
            const Bytes* stored = source_->GetState(key);
            receipt.Delete += stored ? stored->size() : 0;
            if (!tank.Exhaust(0)) {
                return {receipt, out_of_fuel()};
            }
            source_->DelState(key);
        }
    }
    meter_ = 0;
    drop_dirty();
    return {receipt, {}};
}

Result<SlotDriver*> DebugStateDriver::Borrow(uint8_t slot) {
    if (borrows_.test(slot)) {
        return tl::unexpected(plain_error("slot is already borrowed"));
    }
    borrows_.set(slot);
    auto& s = slots_[slot];
    if (!s) {
        s = std::make_unique<DebugSlotDriver>(slot, address_, *this);
    }
    return s.get();
}

void DebugStateDriver::ClearBorrows() {
    for (std::size_t i = 0; i < borrows_.size(); ++i) {
        if (borrows_.test(i)) {
            if (auto it = slots_.find(static_cast<uint8_t>(i)); it != slots_.end()) {
                it->second->Discard();
            }
        }
    }
    borrows_.reset();
}

bool DebugStateDriver::Free(SlotDriver& s, FuelTank& tank) {
    if (!borrows_.test(s.Slot())) {
        return false;
    }
    if (!tank.Exhaust(s.Meter() * StorageReadCost)) {
        return false;
    }
    borrows_.reset(s.Slot());
    s.Discard();
    return true;
}

Receipted DebugStateDriver::Return(SlotDriver& s, FuelTank& tank) {
    if (!borrows_.test(s.Slot())) {
        return {AccessReceipt{}, tl::unexpected(plain_error("slot not currently borrowed"))};
    }
    auto flushed = s.Flush(tank);
    if (!flushed.status) {
        return flushed;
    }
    Free(s, tank);
    return flushed;
}

DebugStateDriver::Entry* DebugStateDriver::find(const Bytes32& key) const {
    if (found_ != nullptr && runtime::same_key(found_->first, key)) {
        return found_;
    }
    const auto it = state_.find(key);
    if (it == state_.end()) {
        return nullptr;
    }
    // The map is the driver's own; only the const view of it is at hand here.
    found_ = const_cast<Entry*>(&*it);
    return found_;
}

void DebugStateDriver::DelState(const Bytes32& key) {
    const auto it = state_.find(key);
    const bool had = it != state_.end();
    if (journal_.active()) {
        journal_.record(key, had ? &it->second : nullptr);
    }
    if (had) {
        found_ = nullptr;
        state_.erase(it);
    }
}

void DebugStateDriver::SetState(const Bytes32& key, std::span<const uint8_t> bytes) {
    Entry* e = find(key);
    if (journal_.active()) {
        journal_.record(key, e != nullptr ? &e->second : nullptr);
    }
    if (e == nullptr) {
        e = &*state_.emplace(key, Bytes{}).first;
        found_ = e;
    }
    e->second.assign(bytes.begin(), bytes.end());
}

const Bytes* DebugStateDriver::GetState(const Bytes32& key) const {
    const Entry* e = find(key);
    return e == nullptr ? nullptr : &e->second;
}

Result<zorn::Zornizer> DebugStateDriver::Zornize() const {
    zorn::Zornizer z;
    z.ZornizeBytes(address_);
    z.ZornizeString(logic_id_);
    zorn::Zornizer entries;
    for (const auto& [key, bytes] : state_) {
        entries.ZornizeBytes(key);
        entries.ZornizeBytes(bytes);
    }
    z.ZornizePacked(&entries);
    return z;
}

Result<void> DebugStateDriver::Dezornize(zorn::older::Dezornizer& d) {
    auto pack = d.DezornizePacked();
    if (!pack) {
        if (pack.error().is(zorn::ErrorKind::NullPack)) {
            return {};
        }
        return pass(pack.error());
    }
    auto address = pack->DezornizeBytes();
    if (!address) {
        return pass(address.error());
    }
    if (!*address || (*address)->size() != 32) {
        return tl::unexpected(plain_error("invalid address: not 32 bytes"));
    }
    auto logic_id = pack->DezornizeString();
    if (!logic_id) {
        return pass(logic_id.error());
    }
    std::map<Bytes32, Bytes> entries;
    auto list = pack->DezornizePacked();
    if (!list && !list.error().is(zorn::ErrorKind::NullPack)) {
        return pass(list.error());
    }
    if (list) {
        while (!list->Done()) {
            auto key = list->DezornizeBytes();
            if (!key) {
                return pass(key.error());
            }
            auto bytes = list->DezornizeBytes();
            if (!bytes) {
                return pass(bytes.error());
            }
            // A key takes its first 32 bytes; a shorter one is padded with zeros at its end.
            Bytes32 k{};
            if (*key) {
                std::copy_n((*key)->begin(), std::min<std::size_t>((*key)->size(), 32), k.begin());
            }
            entries.insert_or_assign(k, bytes->value_or(Bytes{}));
        }
    }
    logic_id_ = std::move(*logic_id);
    std::copy((*address)->begin(), (*address)->end(), address_.begin());
    borrows_.reset();
    slots_.clear();
    state_ = std::move(entries);
    found_ = nullptr;
    return {};
}

std::unique_ptr<DebugStateDriver> NewDebugStateDriver(std::string logic_id,
                                                      const Bytes32& address) {
    return std::make_unique<DebugStateDriver>(std::move(logic_id), address);
}

Result<zorn::Zornizer> Fields::Zornize() const {
    if (!inner) {
        return zorn::Zornizer{};
    }
    return inner->Zornize();
}

Result<void> Fields::Dezornize(zorn::older::Dezornizer& d) {
    auto table = std::make_shared<datatypes::TypeFields>();
    if (auto r = table->Dezornize(d); !r) {
        return r;
    }
    inner = std::move(table);
    return {};
}

} // namespace ulvo::runtime::v032::state
