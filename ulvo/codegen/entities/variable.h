#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/container/small_vector.hpp>
#include <tl/expected.hpp>

#include "parser/ast/ast.h"
#include "ulvo/codegen/entities/value.h"
#include "ulvo/common/ptr.h"
#include "ulvo/errors/ulvo_error.h"
#include "ulvo/register/register.h"
#include "ulvo/types/ids.h"

namespace ulvo::codegen {

// What an argument or result variable is to its routine.
struct Declaration {
    FunctionId function;
    bool result = false;
    // Its place among the arguments or among the results; none when a declaration before it
    // names no variable ("_").
    std::optional<std::uint8_t> position;
};

// A named variable of the source with its compile-time value.
struct Variable {
    std::optional<VariableId> assigned_id;
    // Set when the variable points at a storable value in that state.
    std::optional<StorageContext> storage_context;
    std::string name;
    std::optional<Value> value;
    // Set once the variable is entered as one of its routine's arguments or results.
    std::optional<Declaration> declaration;

    Variable() = default;
    Variable(std::string n, std::optional<Value> v) : name(std::move(n)), value(std::move(v)) {}
    // Made in place from the name's text, the value moved once.
    Variable(std::in_place_t, std::string_view n, std::optional<Value>&& v)
        : name(n), value(std::move(v)) {}

    // Asking a variable that the table has not registered is an internal fault.
    VariableId id() const;
    // Entered as one of the function's results.
    bool is_result_of(FunctionId function) const {
        return declaration && declaration->function == function && declaration->result;
    }
    Type ty() const;
    Type inner_type() const;
    Type inner_type_level(std::uint64_t level) const;
    void set_value(std::optional<Value> v) { value = std::move(v); }

    std::string debug() const;
};

// A name with its hash, made once to probe several tables keyed by name.
struct HashedName {
    std::string_view text;
    std::size_t hash;

    explicit HashedName(std::string_view name)
        : text(name), hash(std::hash<std::string_view>{}(name)) {}
    friend bool operator==(const HashedName& a, std::string_view b) { return a.text == b; }
};

// Hashes a name as std::hash<std::string> does, from any text: a table keyed by name is
// probed with a view, without making a string of it, and keeps the order of a plain one.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const {
        return std::hash<std::string_view>{}(name);
    }
    std::size_t operator()(const HashedName& name) const { return name.hash; }
};

// Positions 0, 1, ... of a list found by their hashes: open addressing over a power of two of
// slots, each holding a position plus one, 0 free, kept at most half full. The positions of
// one hash are met in the order they were added.
class HashSlots {
public:
    bool empty() const { return slots_.empty(); }
    void clear() { slots_.clear(); }
    // Adds the positions from `from` on of `hashes`, which holds the hash of every position;
    // where they would leave the slots more than half full, the slots are made again with
    // room for `room` positions (16 at least) and every position is added anew.
    void add(std::span<const std::size_t> hashes, std::size_t from, std::size_t room);
    // The first position added of the hash that `match` takes.
    template <class Match> std::optional<std::size_t> find(std::size_t hash, Match&& match) const {
        if (slots_.empty()) {
            return std::nullopt;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask; slots_[at] != 0; at = (at + 1) & mask) {
            if (match(std::size_t{slots_[at] - 1})) {
                return slots_[at] - 1;
            }
        }
        return std::nullopt;
    }

private:
    std::vector<std::uint32_t> slots_;
};

// The variables one block declares, by name, in the order first entered. Most blocks
// declare a few: their names are searched in place by hash, and only a block that declares
// many keeps an index of the hashes. Clearing keeps the room.
class BlockNames {
public:
    using Entry = std::pair<std::string, VariableId>;
    using const_iterator = const Entry*;

    const_iterator begin() const { return entries_.data(); }
    const_iterator end() const { return entries_.data() + entries_.size(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }

    const_iterator find(const HashedName& name) const {
        if (!index_.empty()) {
            const auto at = index_.find(name.hash, [&](std::size_t i) {
                return hashes_[i] == name.hash && entries_[i].first == name.text;
            });
            return at ? begin() + *at : end();
        }
        for (std::size_t i = 0; i < hashes_.size(); ++i) {
            if (hashes_[i] == name.hash && entries_[i].first == name.text) {
                return begin() + i;
            }
        }
        return end();
    }
    const_iterator find(std::string_view name) const { return find(HashedName(name)); }
    bool contains(std::string_view name) const { return find(name) != end(); }
    // The variable of a name the block declares; an internal fault for one it does not.
    VariableId at(std::string_view name) const;
    // Enters the name, or gives a name already entered the variable.
    void assign(std::string_view name, VariableId var);
    void clear();

private:
    // An index is kept from this many names on.
    static constexpr std::size_t kIndexedFrom = 16;

    boost::container::small_vector<Entry, 4> entries_;
    boost::container::small_vector<std::size_t, 4> hashes_;
    // The entries by hash; empty while unused.
    HashSlots index_;
};

// One lexical scope of a function body.
struct Block {
    std::optional<BlockId> parent;
    std::optional<LabelId> continue_label;
    std::optional<LabelId> break_label;
    std::vector<RegisterId> inherited_registers;
    std::vector<RegisterId> mutating_registers;
    std::vector<RegisterId> observing_registers;
    std::vector<velk::ast::StateField> loaded_state_fields;
    // Variables whose value was swept in this block, without repeats.
    std::vector<VariableId> swept;
    BlockNames variables_by_name;
    BlockId id;

    Block() = default;
    Block(BlockId block, std::vector<RegisterId> inherited)
        : inherited_registers(std::move(inherited)), id(block) {}
    // Starts over as Block(block, inherited) would, keeping the room of its tables.
    void reuse(BlockId block, std::vector<RegisterId> inherited);

    void add_var(const std::string& name, VariableId var) { variables_by_name.assign(name, var); }
    tl::expected<VariableId, UlvoError> variable(const std::string& name) const;
    std::vector<VariableId> variables() const;
    // The same, appended to `out`.
    void variables_into(std::vector<VariableId>& out) const;
    void mark_swept(VariableId var);
    bool is_swept(VariableId var) const;
    void set_mutating(RegisterId reg) { mutating_registers.push_back(reg); }
    void set_observing(RegisterId reg) { observing_registers.push_back(reg); }
    tl::expected<void, UlvoError> set_state_load(const velk::ast::StateField& field);
    tl::expected<void, UlvoError> is_state_loaded(const velk::ast::StateField& field) const;
};

// The entry of a table held by pointer and indexed by id; null for a dropped or unknown id.
template <class T> T* held_entry(const std::vector<std::unique_ptr<T>>& table, std::uint64_t id) {
    return id < table.size() ? table[id].get() : nullptr;
}

// Entries indexed by id, ids handed out in order from 0, held in chunks of `N` consecutive
// ids: an entry handed out by pointer stays where it is as the table grows, a dropped entry
// leaves its slot empty, and a chunk whose entries are all dropped is given back, up to
// `Spares` of them kept emptied for the next ids. A copy is deep and keeps no spare chunk.
template <class T, std::size_t N, std::size_t Spares> class ChunkedTable {
public:
    ChunkedTable() = default;
    ChunkedTable(const ChunkedTable& other) : next_id_(other.next_id_), live_(other.live_) {
        chunks_.reserve(other.chunks_.size());
        for (const auto& chunk : other.chunks_) {
            chunks_.push_back(chunk ? std::make_unique<Chunk>(*chunk) : nullptr);
        }
    }
    ChunkedTable& operator=(const ChunkedTable& other) {
        if (this != &other) {
            ChunkedTable copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    ChunkedTable(ChunkedTable&&) noexcept = default;
    ChunkedTable& operator=(ChunkedTable&&) noexcept = default;

    // Null for a dropped or unknown id.
    T* slot(std::uint64_t id) const {
        if (id >= next_id_) {
            return nullptr;
        }
        Chunk* chunk = chunks_[id / N].get();
        if (chunk == nullptr) {
            return nullptr;
        }
        auto& held = chunk->slots[id % N];
        return held ? &held->entry : nullptr;
    }
    // Makes the entry of the next id in its slot from the arguments.
    template <class... Args> std::pair<std::uint64_t, T&> emplace(Args&&... args) {
        const std::uint64_t id = next_id_++;
        const std::size_t at = id / N;
        if (at >= chunks_.size()) {
            chunks_.resize(at + 1);
        }
        if (!chunks_[at]) {
            if (spare_.empty()) {
                chunks_[at] = std::make_unique<Chunk>();
            } else {
                chunks_[at] = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        Chunk& chunk = *chunks_[at];
        T& held = chunk.slots[id % N].emplace(std::in_place, std::forward<Args>(args)...).entry;
        ++chunk.live;
        ++live_;
        return {id, held};
    }
    // Drops the entry of a held id, `before(entry)` first; a dropped or unknown id does
    // nothing.
    template <class Before> void drop(std::uint64_t id, Before&& before) {
        if (slot(id) == nullptr) {
            return;
        }
        auto& chunk = chunks_[id / N];
        vacate(*chunk, id % N, before);
        give_back_if_empty(chunk);
    }
    // drop of every id from `first` on.
    template <class Before> void drop_from(std::uint64_t first, Before&& before) {
        for (std::uint64_t id = first; id < next_id_;) {
            const std::uint64_t end = std::min<std::uint64_t>((id / N + 1) * N, next_id_);
            auto& chunk = chunks_[id / N];
            if (!chunk) {
                id = end;
                continue;
            }
            for (; id < end; ++id) {
                if (chunk->slots[id % N]) {
                    vacate(*chunk, id % N, before);
                }
            }
            give_back_if_empty(chunk);
        }
    }
    // Every held entry, in id order.
    template <class Each> void for_each(Each&& each) const {
        for (const auto& chunk : chunks_) {
            if (!chunk) {
                continue;
            }
            for (const auto& held : chunk->slots) {
                if (held) {
                    each(held->entry);
                }
            }
        }
    }
    // The id the next entry gets.
    std::uint64_t next_id() const { return next_id_; }
    // The entries held, the dropped ones not counted.
    std::size_t live() const { return live_; }

private:
    // An entry in its slot. Made without arguments it is default-initialised, not zero-filled
    // first: T's members initialise themselves.
    struct Held {
        T entry;
        template <class... Args>
        explicit Held(std::in_place_t, Args&&... args) : entry(std::forward<Args>(args)...) {}
        explicit Held(std::in_place_t) {}
    };
    struct Chunk {
        std::array<std::optional<Held>, N> slots;
        std::size_t live = 0;
    };
    template <class Before> void vacate(Chunk& chunk, std::size_t at, Before& before) {
        auto& held = chunk.slots[at];
        before(held->entry);
        held.reset();
        --live_;
        --chunk.live;
    }
    void give_back_if_empty(std::unique_ptr<Chunk>& chunk) {
        if (chunk->live != 0) {
            return;
        }
        if (spare_.size() < Spares) {
            spare_.push_back(std::move(chunk));
        } else {
            chunk.reset();
        }
    }

    std::vector<std::unique_ptr<Chunk>> chunks_;
    std::vector<std::unique_ptr<Chunk>> spare_;
    std::uint64_t next_id_ = 0;
    std::size_t live_ = 0;
};

// Registers, variables and blocks of a module, numbered from 0 and never reused. Once the
// function that made an entry is compiled the entry can be dropped: its id keeps its meaning
// and is never handed out again, and a lookup of it fails as one of an unknown id does.
class VariableFactory {
public:
    VariableFactory() = default;
    // A deep copy: the copy holds variables of its own.
    VariableFactory(const VariableFactory& other) = default;
    VariableFactory& operator=(const VariableFactory& other) = default;
    VariableFactory(VariableFactory&&) noexcept = default;
    VariableFactory& operator=(VariableFactory&&) noexcept = default;

    // "_" makes a temporary named after its id.
    VariableId create_variable(const std::string& name, std::optional<Value> value);
    VariableId create_temp_variable(std::optional<Value> value);
    // A variable handed over is moved once, into its slot of the table; a kept one is copied.
    VariableId register_variable(Variable&& variable);
    // A variable of that name and value made in its slot, "_" kept as it is.
    VariableId emplace(std::string_view name, std::optional<Value>&& value);
    VariableId register_variable(const Variable& variable) {
        return register_variable(Variable(variable));
    }
    // Inline where the variable is held: every name read asks for one.
    tl::expected<Variable*, UlvoError> variable_mut(VariableId id) {
        if (Variable* held = slot(id.number())) {
            return held;
        }
        return missing(id);
    }
    tl::expected<const Variable*, UlvoError> variable(VariableId id) const {
        if (const Variable* held = slot(id.number())) {
            return held;
        }
        return missing(id);
    }
    // Null for a dropped or unknown id.
    Variable* lookup(VariableId id) { return slot(id.number()); }
    // The variables held, the dropped ones not counted.
    std::size_t size() const { return table_.live(); }
    // The id the next variable gets.
    VariableId next_id() const { return VariableId(table_.next_id()); }
    void drop(VariableId id);

private:
    // VariableNotFound with the id's debug text.
    static tl::unexpected<UlvoError> missing(VariableId id);
    // Makes the variable of the next id in its slot from the arguments.
    template <class... Args> VariableId place(Args&&... args);
    Variable* slot(std::uint64_t id) const { return table_.slot(id); }

    // Of the chunks given back, one is kept for the next variables.
    ChunkedTable<Variable, 32, 1> table_;
};

// The state variables of one storage context; a variable's position is its slot.
struct Storage {
    std::vector<VariableId> variables;

    void add_var(VariableId var) { variables.push_back(var); }
    tl::expected<std::uint8_t, UlvoError> storage_variable_id(VariableId var) const;
    tl::expected<VariableId, UlvoError> variable(const VariableFactory& vars,
                                                 const std::string& name) const;
};

class BlockFactory {
public:
    BlockFactory() = default;
    // A deep copy: the copy holds blocks of its own.
    BlockFactory(const BlockFactory& other);
    BlockFactory& operator=(const BlockFactory& other);
    BlockFactory(BlockFactory&&) noexcept = default;
    BlockFactory& operator=(BlockFactory&&) noexcept = default;

    BlockId create_block(std::vector<RegisterId> inherited);
    // Inline where the block is held: every name lookup walks blocks.
    tl::expected<Block*, UlvoError> block(BlockId id) {
        if (Block* held = held_entry(table_, id.number())) {
            return held;
        }
        return missing(id);
    }
    tl::expected<const Block*, UlvoError> block(BlockId id) const {
        if (const Block* held = held_entry(table_, id.number())) {
            return held;
        }
        return missing(id);
    }
    // The blocks held, the dropped ones not counted.
    std::size_t size() const { return live_; }
    // The id the next block gets.
    BlockId next_id() const { return BlockId(table_.size()); }
    void drop(BlockId id);

private:
    // BlockNotFound with the id's text.
    static tl::unexpected<UlvoError> missing(BlockId id);

    // Indexed by id, as the variables are.
    std::vector<std::unique_ptr<Block>> table_;
    std::size_t live_ = 0;
    // Dropped blocks, made again as the next function's.
    static constexpr std::size_t kSpareBlocks = 16;
    std::vector<std::unique_ptr<Block>> spare_;
};

class RegisterFactory {
public:
    RegisterFactory() = default;
    // A deep copy: the copy holds registers of its own.
    RegisterFactory(const RegisterFactory& other) = default;
    RegisterFactory& operator=(const RegisterFactory& other) = default;
    RegisterFactory(RegisterFactory&&) noexcept = default;
    RegisterFactory& operator=(RegisterFactory&&) noexcept = default;

    RegisterId create_register(const Type& ty, std::optional<VariableId> var);
    // Inline: every register operand of every instruction is looked up here.
    tl::expected<Register*, UlvoError> register_mut(RegisterId id) {
        if (Register* reg = slot(id)) {
            return reg;
        }
        return missing(id);
    }
    tl::expected<const Register*, UlvoError> find(RegisterId id) const {
        if (const Register* reg = slot(id)) {
            return reg;
        }
        return missing(id);
    }
    // Null for a dropped or unknown id.
    const Register* lookup(RegisterId id) const { return slot(id); }
    std::optional<RegisterId> register_by_variable(VariableId var) const {
        if (var.number() >= by_variable_.size()) {
            return std::nullopt;
        }
        return by_variable_[var.number()];
    }
    // Variable bindings change only here, so the lookup by variable stays exact.
    void bind(Register& reg, std::optional<VariableId> var);
    // Gives the register back, with its variable binding; a dropped or unknown id does
    // nothing.
    void drop(RegisterId id);
    // drop of every id from `first` on.
    void drop_from(RegisterId first);
    // The ids handed out so far, the dropped ones included: the id the next register gets.
    std::size_t size() const { return table_.next_id(); }
    // The registers held, the dropped ones not counted.
    std::size_t live() const { return table_.live(); }

private:
    const Register* slot(RegisterId id) const { return table_.slot(id.value); }
    Register* slot(RegisterId id) { return table_.slot(id.value); }
    // RegisterNotFound with the id in decimal.
    static tl::unexpected<UlvoError> missing(RegisterId id);
    // Takes a register's variable binding off as it is dropped.
    void unbind(Register& reg);

    // Indexed by register id. Each function's registers are handed out and given back in
    // turn, and the chunks given back serve the next without being made and cleared again.
    ChunkedTable<Register, 64, ~std::size_t{0}> table_;
    // The register bound to each variable, by variable id: ids are handed out in order too.
    std::vector<WordOptional<RegisterId>> by_variable_;
};

} // namespace ulvo::codegen
