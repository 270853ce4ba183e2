/*
 * Keeps the compile-time tables of variables, lexical blocks and registers, and the name lookup
 * inside a block. The factories hand out ids in order and stamp each new entry with its own id; a
 * dropped entry leaves its slot empty, so later ids do not shift. Blocks map names to variable
 * ids, with a hash index once they declare many names. Registers also keep a reverse table from
 * variable to register, which has to change together with the register's own binding.
 */
#include "ulvo/codegen/entities/variable.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "parser/ast/text.h"
#include "support/fatal.h"

namespace ulvo::codegen {

VariableId Variable::id() const {
    if (!assigned_id) {
        velk::support::fatal(fmt::format("variable {} has no id", name));
    }
    return *assigned_id;
}

Type Variable::ty() const {
    return value ? value->ty() : Type::Null();
}

Type Variable::inner_type() const {
    if (!value) {
        return Type::Null();
    }
    switch (value->kind()) {
    case Value::Kind::Map:
        return value->value_type();
    case Value::Kind::Array:
        return value->element_type();
    default:
        return value->ty();
    }
}

// Level 0 is the variable's own type, and each further level goes one container deeper. For a map
// of maps of U64, level 1 gives the inner map and level 2 gives U64; level 3 gives U64 as well,
// because the descent stops early. It also stops where the container kind changes: a map of arrays
// gives the array at level 2.
Type Variable::inner_type_level(std::uint64_t level) const {
    if (level == 0) {
        return ty();
    }
    if (!value) {
        return Type::Null();
    }
    // Descends through maps of maps and arrays of arrays only.
    Type current = value->ty();
    for (; level > 0; --level) {
        if (current.is(Type::Kind::Map)) {
            const Type& inner = current.value_type();
            if (level == 1 || !inner.is(Type::Kind::Map)) {
                return inner;
            }
            current = inner;
        } else if (current.is(Type::Kind::Array)) {
            const Type& inner = current.element_type();
            if (level == 1 || !inner.is(Type::Kind::Array)) {
                return inner;
            }
            current = inner;
        } else {
            return current;
        }
    }
    return current;
}

std::string Variable::debug() const {
    return fmt::format("Variable {{ id: {}, name: {}, value: {} }}",
                       assigned_id ? "Some(" + assigned_id->debug() + ")" : "None", name,
                       value ? "Some(" + value->debug() + ")" : "None");
}

VariableId BlockNames::at(std::string_view name) const {
    auto it = find(name);
    if (it == end()) {
        velk::support::fatal(fmt::format("block declares no variable {}", name));
    }
    return it->second;
}

// The name is hashed once for both the search and the insertion. A name already entered keeps its
// position and only its variable changes, so the hashes and the index stay valid.
void BlockNames::assign(std::string_view name, VariableId var) {
    const HashedName hashed(name);
    if (auto it = find(hashed); it != end()) {
        entries_[static_cast<std::size_t>(it - begin())].second = var;
        return;
    }
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(name),
                          std::forward_as_tuple(var));
    // hashes_ runs parallel to entries_, so both must grow together; find compares them at the
    // same position.
    hashes_.push_back(hashed.hash);
    // The 16th name builds the index: the slots are still empty, so add ignores the start position
    // and enters all 16 into 64 slots. The 33rd name needs at least 66, asks for room for 132 and
    // gets 256.
    if (entries_.size() >= kIndexedFrom) {
        index_.add({hashes_.data(), hashes_.size()}, entries_.size() - 1, entries_.size() * 4);
    }
}

void BlockNames::clear() {
    entries_.clear();
    hashes_.clear();
    // find goes by the index whenever it is not empty, so one left behind would lead to positions
    // that entries_ no longer has.
    index_.clear();
}

void HashSlots::add(std::span<const std::size_t> hashes, std::size_t from, std::size_t room) {
    // At least half the slots stay free, which is what ends the probing here and in find. This
    // relies on the caller passing a room of at least twice the number of hashes.
    if (slots_.size() < 2 * hashes.size()) {
        std::size_t size = 16;
        while (size < room) {
            size *= 2;
        }
        slots_.assign(size, 0);
        from = 0;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = from; i < hashes.size(); ++i) {
        // The size is a power of two, so the mask acts as a remainder: with 64 slots, hash 70
        // starts at slot 6 and moves to 7 if that is taken.
        std::size_t at = hashes[i] & mask;
        while (slots_[at] != 0) {
            at = (at + 1) & mask;
        }
        slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
}

// Searches this block alone; the parent is not consulted.
tl::expected<VariableId, UlvoError> Block::variable(const std::string& name) const {
    auto it = variables_by_name.find(name);
    if (it == variables_by_name.end()) {
        return tl::unexpected(UlvoError::VariableNotFound(name));
    }
    return it->second;
}

std::vector<VariableId> Block::variables() const {
    std::vector<VariableId> out;
    out.reserve(variables_by_name.size());
    variables_into(out);
    return out;
}

void Block::variables_into(std::vector<VariableId>& out) const {
    const std::size_t own = out.size();
    for (const auto& entry : variables_by_name) {
        out.push_back(entry.second);
    }
    // Sorts only the part appended here, by id rather than by order of entry; what the caller
    // already had in `out` keeps its place.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(own), out.end());
}

// A field added to Block must be reset here too, or a recycled block would carry over its former
// state.
void Block::reuse(BlockId block, std::vector<RegisterId> inherited) {
    parent.reset();
    continue_label.reset();
    break_label.reset();
    // Clearing keeps the vector's capacity, which moving an empty vector in would normally give
    // up.
    if (inherited.empty()) {
        inherited_registers.clear();
    } else {
        inherited_registers = std::move(inherited);
    }
    mutating_registers.clear();
    observing_registers.clear();
    loaded_state_fields.clear();
    swept.clear();
    variables_by_name.clear();
    id = block;
}

void Block::mark_swept(VariableId var) {
    if (!is_swept(var)) {
        swept.push_back(var);
    }
}

bool Block::is_swept(VariableId var) const {
    return std::find(swept.begin(), swept.end(), var) != swept.end();
}

// Success means the field has not been loaded yet; a loaded one comes back as the StateLoaded
// error.
tl::expected<void, UlvoError> Block::is_state_loaded(const velk::ast::StateField& field) const {
    if (std::find(loaded_state_fields.begin(), loaded_state_fields.end(), field) !=
        loaded_state_fields.end()) {
        return tl::unexpected(UlvoError::StateLoaded(velk::ast::to_text(field)));
    }
    return {};
}

tl::expected<void, UlvoError> Block::set_state_load(const velk::ast::StateField& field) {
    if (auto loaded = is_state_loaded(field); !loaded) {
        return loaded;
    }
    loaded_state_fields.push_back(field);
    return {};
}

template <class... Args> VariableId VariableFactory::place(Args&&... args) {
    auto [number, held] = table_.emplace(std::forward<Args>(args)...);
    const VariableId id(number);
    held.assigned_id = id;
    return id;
}

VariableId VariableFactory::create_variable(const std::string& name, std::optional<Value> value) {
    if (name == "_") {
        return create_temp_variable(std::move(value));
    }
    return place(std::in_place, name, std::move(value));
}

VariableId VariableFactory::create_temp_variable(std::optional<Value> value) {
    // The next id is read before place hands it out, so name and id agree: id 7 is named
    // "_temp_7".
    return place(fmt::format("_temp_{}", table_.next_id()), std::move(value));
}

namespace {

// A deep copy of a table of entries held by pointer, the empty entries kept.
template <class T>
std::vector<std::unique_ptr<T>> copy_table(const std::vector<std::unique_ptr<T>>& table) {
    std::vector<std::unique_ptr<T>> out;
    out.reserve(table.size());
    for (const auto& entry : table) {
        // The position in the table is the id, so skipping an empty entry would shift every later
        // one.
        out.push_back(entry ? std::make_unique<T>(*entry) : nullptr);
    }
    return out;
}

} // namespace

// An id the variable already carries is overwritten by place with the newly assigned one.
VariableId VariableFactory::register_variable(Variable&& variable) {
    return place(std::move(variable));
}

VariableId VariableFactory::emplace(std::string_view name, std::optional<Value>&& value) {
    // The name and the value go straight into the variable in its slot.
    return place(std::in_place, name, std::move(value));
}

tl::unexpected<UlvoError> VariableFactory::missing(VariableId id) {
    return tl::unexpected(UlvoError::VariableNotFound(id.debug()));
}

void VariableFactory::drop(VariableId id) {
    table_.drop(id.number(), [](Variable&) {});
}

tl::expected<std::uint8_t, UlvoError> Storage::storage_variable_id(VariableId var) const {
    auto it = std::find(variables.begin(), variables.end(), var);
    if (it == variables.end()) {
        return tl::unexpected(
            UlvoError::VariableNotFound(fmt::format("Variable {} not in storage", var.number())));
    }
    return static_cast<std::uint8_t>(it - variables.begin());
}

tl::expected<VariableId, UlvoError> Storage::variable(const VariableFactory& vars,
                                                      const std::string& name) const {
    for (VariableId id : variables) {
        auto var = vars.variable(id);
        if (!var) {
            velk::support::fatal(fmt::format("storage lists unknown {}", id.debug()));
        }
        if ((*var)->name == name) {
            return id;
        }
    }
    return tl::unexpected(UlvoError::VariableNotFound(name));
}

BlockFactory::BlockFactory(const BlockFactory& other)
    : table_(copy_table(other.table_)), live_(other.live_) {}

BlockFactory& BlockFactory::operator=(const BlockFactory& other) {
    if (this != &other) {
        // The copy is complete before anything here is replaced, so a failed allocation leaves
        // this factory as it was.
        BlockFactory copy(other);
        *this = std::move(copy);
    }
    return *this;
}

BlockId BlockFactory::create_block(std::vector<RegisterId> inherited) {
    BlockId id(table_.size());
    if (spare_.empty()) {
        table_.push_back(std::make_unique<Block>(id, std::move(inherited)));
    } else {
        table_.push_back(std::move(spare_.back()));
        spare_.pop_back();
        // The spare still holds its former id and contents until this call.
        table_.back()->reuse(id, std::move(inherited));
    }
    ++live_;
    return id;
}

tl::unexpected<UlvoError> BlockFactory::missing(BlockId id) {
    return tl::unexpected(UlvoError::BlockNotFound(id.to_string()));
}

void BlockFactory::drop(BlockId id) {
    if (id.number() < table_.size() && table_[id.number()]) {
        // The outer blocks of all functions are made before any body: a body gives back more
        // blocks than the next one takes, and only a few are kept.
        if (spare_.size() < kSpareBlocks) {
            // Moving out leaves the slot null, so later lookups fail and a second drop does not
            // lower live_ again.
            spare_.push_back(std::move(table_[id.number()]));
        } else {
            table_[id.number()].reset();
        }
        --live_;
    }
}

RegisterId RegisterFactory::create_register(const Type& ty, std::optional<VariableId> var) {
    // Made in its slot, as Register::new_with_var makes one without a variable.
    auto [number, reg] = table_.emplace();
    const RegisterId id(number);
    // Must come before bind, which records reg.id as the variable's register.
    reg.id = id;
    reg.ty = ty;
    // A new register holds no variable: there is a binding to make only when one is given.
    if (var) {
        bind(reg, var);
    }
    return id;
}

void RegisterFactory::drop_from(RegisterId first) {
    // Unbinding runs before each register is destroyed; otherwise by_variable_ would go on naming
    // a dropped id.
    table_.drop_from(first.value, [this](Register& reg) { unbind(reg); });
}

tl::unexpected<UlvoError> RegisterFactory::missing(RegisterId id) {
    return tl::unexpected(UlvoError::RegisterNotFound(std::to_string(id.number())));
}

void RegisterFactory::unbind(Register& reg) {
    if (reg.var) {
        bind(reg, std::nullopt);
    }
}

void RegisterFactory::drop(RegisterId id) {
    table_.drop(id.value, [this](Register& reg) { unbind(reg); });
}

void RegisterFactory::bind(Register& reg, std::optional<VariableId> var) {
    if (reg.var && reg.var->number() < by_variable_.size()) {
        auto& held = by_variable_[reg.var->number()];
        // A later register may have taken over the variable. If register 3 and then 8 are bound to
        // variable 5, rebinding 3 must leave the entry for 8 alone.
        if (held == reg.id) {
            held.reset();
        }
    }
    reg.var = var;
    if (var) {
        if (var->number() >= by_variable_.size()) {
            by_variable_.resize(var->number() + 1);
        }
        by_variable_[var->number()] = reg.id;
    }
}

} // namespace ulvo::codegen
