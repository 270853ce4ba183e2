/*
 * Keeps one address's stored entries in a sorted map and lends its numbered slots out, each to one
 * borrower at a time. A slot driver answers reads from its collected writes first, then from the
 * map, and meters only the bytes that come from the map. Return checks the borrow and has Flush
 * charge the reads, then charge and apply the entries one by one. Running out of fuel can
 * therefore leave some entries applied and the slot still borrowed; ending an active journal
 * without keeping it puts the map back.
 */
#include "ulvo/runtime/v032/state/driver.h"

#include <algorithm>

namespace ulvo::runtime::v032::state {

namespace {

Result<void> out_of_fuel() {
    return tl::unexpected(plain_error("out of fuel"));
}

} // namespace

// Looks in both places without touching the meter, so a check for existence adds no read fuel.
bool DebugSlotDriver::Exists(const U256& key) const {
    const Bytes32 k = key.to_be32();
    return dirty_.find(k) != nullptr || source_->GetState(k) != nullptr;
}

std::optional<std::span<const uint8_t>> DebugSlotDriver::Read(const U256& key) {
    const Bytes32 k = key.to_be32();
    if (const auto* e = dirty_.find(k)) {
        return e->value();
    }
    const Bytes* stored = source_->GetState(k);
    if (stored == nullptr) {
        return std::nullopt;
    }
    // Counted at each read: reading the same 40 stored bytes twice adds 80, which Flush or Free
    // later turns into fuel.
    meter_ += stored->size();
    return std::span<const uint8_t>(*stored);
}

Result<void> DebugSlotDriver::Write(const U256& key, std::span<const uint8_t> bytes) {
    const Bytes32 k = key.to_be32();
    // A key written again keeps its entry and its position; hashed_order relies on positions that
    // do not move while entries are collected.
    auto* e = dirty_.find(k);
    if (e == nullptr) {
        e = &dirty_.add(k);
    }
    // Empty bytes mark the key deleted.
    e->put(bytes);
    return {};
}

// Refills a spare node when there is one, so a repeated walk need not allocate. The key may be
// changed only while the node is outside the set.
void DebugSlotDriver::walk_put(const Bytes32& key, uint32_t at) {
    if (spare_.empty()) {
        walk_.emplace(key, at);
        return;
    }
    Walk::node_type node = std::move(spare_.back());
    spare_.pop_back();
    node.key() = key;
    node.mapped() = at;
    walk_.insert(std::move(node));
}

// Moves the nodes out one by one for walk_put to reuse; the set's buckets stay, and with them the
// room that shapes the walk order.
void DebugSlotDriver::walk_drop() {
    while (!walk_.empty()) {
        spare_.push_back(walk_.extract(walk_.begin()));
    }
}

// The order decides which entries are applied before fuel runs out, so it must follow the set's
// bucket room as well as its keys. If 5 entries were discarded without a flush, peak_ is 5 and
// walk_peak_ still 0, and the set is first filled with 5 throwaway keys.
std::span<const uint32_t> DebugSlotDriver::hashed_order() {
    order_.clear();
    if (walk_.empty() && walk_peak_ < peak_) {
        // A set's room grows only as its count reaches new heights, whatever it held before:
        // filled once to the peak, the set has the room the collected entries' own set had
        // when they began.
        for (uint32_t i = 0; i < peak_; ++i) {
            walk_put(U256(i).to_be32(), i);
        }
        walk_drop();
        walk_peak_ = peak_;
    }
    // The set keeps the entries already put in it this time; the later ones follow.
    const auto* entries = dirty_.begin();
    // After a failed flush of 3 entries and 2 further writes, walk_ still holds positions 0 to 2
    // and only 3 and 4 are added.
    for (auto at = static_cast<uint32_t>(walk_.size()); at < dirty_.size(); ++at) {
        walk_put(entries[at].key, at);
    }
    walk_peak_ = std::max(walk_peak_, walk_.size());
    for (const auto& [key, at] : walk_) {
        order_.push_back(at);
    }
    return order_;
}

void DebugSlotDriver::drop_dirty() {
    // Taken before the clear, which loses the count.
    peak_ = std::max(peak_, dirty_.size());
    dirty_.clear();
    if (!walk_.empty()) {
        walk_drop();
    }
}

void DebugSlotDriver::Discard() {
    drop_dirty();
    meter_ = 0;
}

Receipted DebugSlotDriver::Flush(FuelTank& tank) {
    AccessReceipt receipt;
    // Reads are charged before any entry is applied; a refusal here returns an all-zero receipt
    // and leaves the meter and the entries as they were.
    if (!tank.Exhaust(meter_ * StorageReadCost)) {
        return {receipt, out_of_fuel()};
    }
    receipt.Read = meter_;
    const auto apply = [&](const runtime::SlotBuffer<>::Entry& e) {
        if (e.present && !e.bytes.empty()) {
            // Charged before the entry is stored: 10 bytes cost 30 fuel, and a refused entry is
            // neither stored nor counted.
            if (!tank.Exhaust(e.bytes.size() * StorageWriteCost)) {
                return false;
            }
            source_->SetState(e.key, e.bytes);
            receipt.Write += e.bytes.size();
            return true;
        }
        const Bytes* stored = source_->GetState(e.key);
        // The size must be taken while the entry still exists. Removing bytes costs no fuel, but
        // the tank is still asked, with 0, and can end the flush.
        receipt.Delete += stored ? stored->size() : 0;
        if (!tank.Exhaust(0)) {
            return false;
        }
        source_->DelState(e.key);
        return true;
    };
    if (dirty_.size() == 1) {
        if (!apply(*dirty_.begin())) {
            return {receipt, out_of_fuel()};
        }
    } else if (!dirty_.empty()) {
        const auto* entries = dirty_.begin();
        for (const uint32_t at : hashed_order()) {
            if (!apply(entries[at])) {
                return {receipt, out_of_fuel()};
            }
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
    if (!s) [[unlikely]] {
        // Made once and lent again on later borrows, so its buffers and peaks carry over. It
        // copies the address, which is why Dezornize has to drop it.
        s = std::make_unique<DebugSlotDriver>(slot, address_, *this);
    }
    return s.get();
}

void DebugStateDriver::ClearBorrows() {
    for (std::size_t i = 0; i < borrows_.size(); ++i) {
        if (borrows_.test(i)) {
            if (const auto& s = slots_[i]) {
                s->Discard();
            }
        }
    }
    borrows_.reset();
}

bool DebugStateDriver::Free(SlotDriver& s, FuelTank& tank) {
    if (!borrows_.test(s.Slot())) {
        return false;
    }
    // Charged before the slot is released and before Discard zeroes the meter; when fuel is short
    // the slot stays borrowed with its writes intact.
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
    // Flush has already zeroed the meter, so the reads are not charged a second time here.
    Free(s, tank);
    return flushed;
}

DebugStateDriver::Entry* DebugStateDriver::find(const Bytes32& key) const {
    // Map nodes do not move when others are added, so the remembered pointer stays good until an
    // erase, a journal's end or a replaced map, and each of these clears it.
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
        // Recorded before the erase, while the old bytes can still be read; a null pointer tells
        // the journal that the key held nothing.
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
        // Must come before the assign below, which overwrites the old bytes in place.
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

// Everything is read into locals first, and the members change only once no step can fail any
// more.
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
    // A Null list is accepted and gives a state without entries.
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
            // When two keys come out the same, also through cutting or padding, the later pair
            // wins. Null bytes are stored as an empty entry.
            entries.insert_or_assign(k, bytes->value_or(Bytes{}));
        }
    }
    logic_id_ = std::move(*logic_id);
    std::copy((*address)->begin(), (*address)->end(), address_.begin());
    borrows_.reset();
    // Ends the life of every slot driver, so pointers obtained from Borrow must not be used
    // afterwards.
    for (auto& s : slots_) {
        s.reset();
    }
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
    // Filled apart from inner, so a failed read keeps the table held before.
    auto table = std::make_shared<datatypes::TypeFields>();
    if (auto r = table->Dezornize(d); !r) {
        return r;
    }
    inner = std::move(table);
    return {};
}

} // namespace ulvo::runtime::v032::state
