/*
 * Keeps the compiler's register records: their marks, their debug texts and their placement into
 * slots. Placement goes through a SlotMap, a hash table with linear probing that gives a new id
 * the current entry count as its slot. Full registers and the narrow operand form both ask the
 * same kind of map, so passing one map for a whole function gives an id the same slot in either
 * form. Marks live in a small vector that the setters keep free of duplicates, which equality
 * relies on.
 */
#include "ulvo/register/register.h"

#include <algorithm>
#include <bit>

#include <spdlog/spdlog.h>

#include "support/fatal.h"

namespace ulvo {

namespace {

template <class T, class F>
void append_optional(std::string& out, const std::optional<T>& value, F&& show) {
    if (value) {
        out += "Some(";
        out += show(*value);
        out += ')';
    } else {
        out += "None";
    }
}

// Template deduction does not look through conversions, so the word form needs its own overload;
// it converts and hands over to the one above.
template <class T, class F>
void append_optional(std::string& out, const WordOptional<T>& value, F&& show) {
    append_optional(out, value.to_optional(), show);
}

std::string show_id(RegisterId id) {
    return id.debug();
}

// Indexed by the numeric value of Characteristics::Kind, so the order must match that enum entry
// for entry.
constexpr std::string_view kCharacteristicNames[] = {
    "Storable", "Memorable", "Collectable", "Dispersable", "Hashable",  "Indexable",
    "Keyable",  "Fielable",  "Appendable",  "Mergeable",   "Sliceable", "SelfMutable",
};

} // namespace

std::string Parent::debug() const {
    std::string out = "Parent { id: " + id.debug() + ", index_reg: ";
    append_optional(out, index_reg, show_id);
    out += ", field: ";
    append_optional(out, field, [](Slot s) { return s.debug(); });
    out += " }";
    return out;
}

std::string StorageSlot::debug() const {
    // std::to_string promotes the one-byte id to int, so it prints as a number, not as a
    // character.
    return "StorageSlot { id: " + std::to_string(id) + ", ty: " + ty.debug() + " }";
}

std::string Characteristics::debug() const {
    std::string out(kCharacteristicNames[static_cast<std::size_t>(kind_)]);
    if (kind_ == Kind::Storable) {
        out += '(';
        out += context_.debug();
        out += ')';
    } else if (kind_ == Kind::SelfMutable) {
        out += flag_ ? "(true)" : "(false)";
    }
    return out;
}

Register Register::new_with_var(RegisterId id, const Type& ty, std::optional<VariableId> var) {
    Register r;
    r.id = id;
    r.ty = ty;
    r.var = var;
    return r;
}

Register Register::new_alloc(std::uint64_t slot) {
    Register r;
    r.alloc = slot;
    return r;
}

// The first number refused is 4294967295, because the all-ones word already means no slot.
void OperandRegister::too_wide(std::uint64_t number) {
    velk::support::fatal("register number beyond an instruction's operand: " +
                         std::to_string(number));
}

SlotMap::SlotMap(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> entries) {
    for (const auto& [id, slot] : entries) {
        Entry& e = place(id);
        // An id listed twice is counted once, and its last slot wins.
        if (e.slot == kFree) {
            ++size_;
        }
        e = {id, slot};
    }
}

// Finds the entry of an id, or the free entry where it belongs; the caller fills that entry and
// raises size_. The reference holds only until the next call that may grow the table.
SlotMap::Entry& SlotMap::place(std::uint64_t id) {
    // Keeps the table at most half full, so the probe below meets a free entry and ends. With 64
    // places, 32 ids fit; the next call, even for a known id, sees 33 * 2 = 66 and grows to 128.
    // An empty table also grows here, before shift_ is used at its initial 64, which would be an
    // undefined shift.
    if ((size_ + 1) * 2 > table_.size()) {
        grow();
    }
    const std::size_t mask = table_.size() - 1;
    // Multiplying spreads nearby ids, and the shift keeps the top bits as the start. With 64
    // places shift_ is 58, so id 1 starts at 39 and id 2 at 15; a collision steps on and wraps
    // through the mask.
    for (std::size_t at = (id * 0x9E3779B97F4A7C15ull) >> shift_;; at = (at + 1) & mask) {
        Entry& e = table_[at];
        if (e.slot == kFree || e.id == id) {
            return e;
        }
    }
}

void SlotMap::grow() {
    std::vector<Entry> old = std::move(table_);
    // The size stays a power of two, which both the mask and the shift need.
    const std::size_t room = old.empty() ? 64 : old.size() * 2;
    table_.assign(room, Entry{0, kFree});
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(room));
    for (const Entry& e : old) {
        if (e.slot != kFree) {
            // Entries must be placed again because the new shift changes their start. size_ stays
            // as it was, and the doubled room keeps place from growing again here.
            place(e.id) = e;
        }
    }
}

std::uint64_t SlotMap::slot_of(std::uint64_t id) {
    Entry& e = place(id);
    if (e.slot == kFree) {
        // The count before the increment becomes the slot: with two ids stored, a new one gets
        // slot 2.
        e = {id, size_++};
    }
    return e.slot;
}

void SlotMap::clear() {
    // The fill touches the whole table, so it is skipped when nothing was stored.
    if (size_ != 0) {
        std::fill(table_.begin(), table_.end(), Entry{0, kFree});
        size_ = 0;
    }
}

OperandRegister OperandRegister::allocate(SlotMap& slots) const {
    return OperandRegister(id(), slots.slot_of(id_));
}

Register Register::allocate(SlotMap& slots) const {
    // Replaces any slot the register already had; the parent link is kept, unlike the three links
    // reset below.
    const std::uint64_t slot = slots.slot_of(id.value);
    Register r = *this;
    r.alloc = slot;
    r.ephemeral_address.reset();
    r.sweep_source.reset();
    r.swept_flag.reset();
    return r;
}

bool Register::has(const Characteristics& c) const {
    return std::find(characteristics.begin(), characteristics.end(), c) != characteristics.end();
}

void Register::set_storable(StorageContext context) {
    // The level is tested first so that the context text is not built when tracing is off.
    if (spdlog::should_log(spdlog::level::trace))
        spdlog::trace("Register {} marked as storable in {}", id.value, context.to_string());
    auto mark = Characteristics::Storable(context);
    // The context is part of the comparison, so marking with a second context adds a second
    // Storable member.
    if (!has(mark))
        characteristics.push_back(mark);
}

void Register::unset_storable() {
    if (spdlog::should_log(spdlog::level::trace))
        spdlog::trace("Register {} marked as not storable", id.value);
    // Removes the Storable marks of all contexts, not just one.
    std::erase_if(characteristics, [](const Characteristics& c) {
        return c.kind() == Characteristics::Kind::Storable;
    });
}

std::optional<StorageContext> Register::storage_context() const {
    // With several Storable marks, the one added first answers.
    for (const auto& c : characteristics)
        if (c.kind() == Characteristics::Kind::Storable)
            return c.context();
    return std::nullopt;
}

void Register::set_self_mutable(bool may_change) {
    if (spdlog::should_log(spdlog::level::trace))
        spdlog::trace("Register {} marked as {} self mutable", id.value, may_change ? "" : "not");
    auto mark = Characteristics::SelfMutable(may_change);
    if (!has(mark))
        characteristics.push_back(mark);
}

bool Register::is_self_mutable() const {
    // A later false mark does not remove a true one, so this stays true once
    // set_self_mutable(true) was called, unless the mark is removed directly.
    return has(Characteristics::SelfMutable(true));
}

bool Register::is_self() const {
    return has(Characteristics::SelfMutable(true)) || has(Characteristics::SelfMutable(false));
}

bool operator==(const Register& a, const Register& b) {
    if (a.id != b.id || a.alloc != b.alloc || a.var != b.var || a.constant != b.constant ||
        a.parent != b.parent || a.ephemeral_address != b.ephemeral_address ||
        a.sweep_source != b.sweep_source || a.swept_flag != b.swept_flag || !(a.ty == b.ty) ||
        a.characteristics.size() != b.characteristics.size())
        return false;
    // One direction is enough: the sizes match and neither side holds duplicates, so if all of a's
    // marks are in b, the sets are equal.
    for (const auto& c : a.characteristics)
        if (!b.has(c))
            return false;
    return true;
}

std::string Register::debug() const {
    std::string out = "Register { id: " + id.debug() + ", alloc: ";
    append_optional(out, alloc, [](std::uint64_t v) { return std::to_string(v); });
    out += ", ty: " + ty.debug() + ", var: ";
    append_optional(out, var, [](VariableId v) { return v.debug(); });
    out += ", constant: ";
    append_optional(out, constant, [](std::uint64_t v) { return std::to_string(v); });
    out += ", parent: ";
    append_optional(out, parent, [](const Parent& p) { return p.debug(); });
    out += ", characteristics: {";
    // Printed in stored order, so two equal registers can give different texts.
    for (std::size_t i = 0; i < characteristics.size(); ++i) {
        out += i == 0 ? "" : ", ";
        out += characteristics[i].debug();
    }
    out += "}, ephemeral_address: ";
    append_optional(out, ephemeral_address, show_id);
    out += ", sweep_source: ";
    append_optional(out, sweep_source, show_id);
    out += ", swept_flag: ";
    append_optional(out, swept_flag, show_id);
    out += " }";
    return out;
}

std::string OperandRegister::debug() const {
    std::string out = "Register { id: " + id().debug() + ", alloc: ";
    append_optional(out, alloc().to_optional(), [](std::uint64_t v) { return std::to_string(v); });
    out += " }";
    return out;
}

} // namespace ulvo
