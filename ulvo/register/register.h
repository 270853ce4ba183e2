#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "ulvo/common/ptr.h"
#include "ulvo/types/ids.h"
#include "ulvo/types/type.h"

namespace ulvo {

/// An optional number or id in one word, read like `std::optional<T>`; the all-ones number,
/// which no module reaches, stands for none.
template <class T> class WordOptional {
public:
    constexpr WordOptional() = default;
    constexpr WordOptional(std::nullopt_t) {}
    constexpr WordOptional(T value) : value_(value) {}
    constexpr WordOptional(const std::optional<T>& value) : value_(value ? *value : none()) {}

    constexpr bool has_value() const { return number(value_) != kNone; }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr const T& operator*() const { return value_; }
    constexpr const T* operator->() const { return &value_; }
    const T& value() const {
        if (!has_value())
            throw std::bad_optional_access();
        return value_;
    }
    constexpr T value_or(T fallback) const { return has_value() ? value_ : fallback; }
    void reset() { value_ = none(); }
    std::optional<T> to_optional() const {
        return has_value() ? std::optional<T>(value_) : std::nullopt;
    }
    operator std::optional<T>() const { return to_optional(); }

    friend constexpr bool operator==(WordOptional, WordOptional) = default;
    friend constexpr bool operator==(WordOptional a, T b) { return a.has_value() && a.value_ == b; }
    friend constexpr bool operator==(WordOptional a, std::nullopt_t) { return !a.has_value(); }
    friend bool operator==(WordOptional a, const std::optional<T>& b) {
        return a == WordOptional(b);
    }

private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    static constexpr std::uint64_t number(T v) {
        if constexpr (std::is_integral_v<T>)
            return v;
        else
            return v.value;
    }
    static constexpr T none() { return T(kNone); }

    T value_ = none();
};

/// An optional slot number in one word.
using AllocSlot = WordOptional<std::uint64_t>;

/// The container register a register's value was read out of.
struct Parent {
    RegisterId id;
    /// The register holding the index or key, for a value read by subscript.
    WordOptional<RegisterId> index_reg;
    /// The field position, for a value read from a class field.
    std::optional<Slot> field;

    std::string debug() const;
    friend bool operator==(const Parent&, const Parent&) = default;
};

/// Storage operand of the storage loads: the slot number written into the bytecode and the
/// type of the stored value.
struct StorageSlot {
    std::uint8_t id = 0;
    Type ty;

    std::string debug() const;
    friend bool operator==(const StorageSlot&, const StorageSlot&) = default;
};

/// A capability mark of a register. Only `Storable` and `SelfMutable` carry a payload.
class Characteristics {
public:
    enum class Kind : std::uint8_t {
        Storable,
        Memorable,
        Collectable,
        Dispersable,
        Hashable,
        Indexable,
        Keyable,
        Fielable,
        Appendable,
        Mergeable,
        Sliceable,
        SelfMutable,
    };

    static Characteristics Storable(StorageContext context) {
        return Characteristics(Kind::Storable, context, false);
    }
    static Characteristics SelfMutable(bool may_change) {
        return Characteristics(Kind::SelfMutable, StorageContext::Persistent(), may_change);
    }
    /// A mark without payload.
    static Characteristics plain(Kind kind) {
        return Characteristics(kind, StorageContext::Persistent(), false);
    }

    Kind kind() const { return kind_; }
    const StorageContext& context() const { return context_; }
    bool flag() const { return flag_; }

    std::string debug() const;

    // Variant and payload; the unused payload of the other kinds is always the default.
    friend bool operator==(const Characteristics&, const Characteristics&) = default;

private:
    Characteristics(Kind kind, StorageContext context, bool flag)
        : kind_(kind), context_(context), flag_(flag) {}

    Kind kind_;
    StorageContext context_;
    bool flag_;
};

/// Register id number to slot number for one function: slots are handed out from 0 in order
/// of first use. An open table by id; clearing it keeps its room for the next function.
class SlotMap {
public:
    SlotMap() = default;
    SlotMap(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> entries);

    /// The slot of `id`, the next number when `id` is new.
    std::uint64_t slot_of(std::uint64_t id);
    std::size_t size() const { return size_; }
    void clear();

private:
    struct Entry {
        std::uint64_t id;
        std::uint64_t slot; // kFree when empty
    };
    static constexpr std::uint64_t kFree = ~std::uint64_t{0};

    Entry& place(std::uint64_t id);
    void grow();

    std::vector<Entry> table_;
    std::size_t size_ = 0;
    unsigned shift_ = 64;
};

/// The compiler's record of one virtual register of a function.
struct Register {
    RegisterId id;
    /// The slot given by register allocation.
    AllocSlot alloc;
    Type ty;
    WordOptional<VariableId> var;
    /// The number of the constant assigned to the register.
    WordOptional<std::uint64_t> constant;
    std::optional<Parent> parent;
    /// A set: no two members are equal; the order carries no meaning.
    std::vector<Characteristics> characteristics;
    /// For a value loaded from storage by address, the register holding that address.
    WordOptional<RegisterId> ephemeral_address;
    WordOptional<RegisterId> sweep_source;
    WordOptional<RegisterId> swept_flag;

    static Register new_with_var(RegisterId id, const Type& ty, std::optional<VariableId> var);
    /// A placeholder already placed in `slot`: id 0, type Null.
    static Register new_alloc(std::uint64_t slot);

    /// A copy placed in its slot: the slot already recorded for its id, else the next one
    /// (the number of entries so far), recorded in `slots`. The register links are dropped.
    Register allocate(SlotMap& slots) const;

    void set_storable(StorageContext context);
    void unset_storable();
    /// The context of a `Storable` member, if any.
    std::optional<StorageContext> storage_context() const;
    void set_self_mutable(bool may_change);
    bool is_self_mutable() const;
    bool is_self() const;

    bool has(const Characteristics& c) const;

    std::string debug() const;
    /// Field by field, the characteristics compared as sets.
    friend bool operator==(const Register&, const Register&);
};

/// A register as an instruction holds it: its id and its slot, the parts the encoder and the
/// optimizer read, in one word. No module reaches 2^32 - 1 registers or slots; a number that
/// does not fit is an internal fault.
class OperandRegister {
public:
    OperandRegister() = default;
    OperandRegister(RegisterId id, AllocSlot alloc)
        : id_(narrow(id.value)), alloc_(to_word(alloc)) {}
    // Implicit, so that instructions are made straight from the compiler's registers.
    OperandRegister(const Register& r) : OperandRegister(r.id, r.alloc) {}

    RegisterId id() const { return RegisterId(id_); }
    AllocSlot alloc() const { return alloc_ == kNone ? AllocSlot() : AllocSlot(alloc_); }
    void set_alloc(AllocSlot slot) { alloc_ = to_word(slot); }

    /// A copy placed in its slot, as `Register::allocate` places a register.
    OperandRegister allocate(SlotMap& slots) const;

    /// The id and slot in the layout of `Register::debug`.
    std::string debug() const;
    friend bool operator==(OperandRegister, OperandRegister) = default;

private:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};
    // Inline: every operand of every instruction made is narrowed.
    static std::uint32_t narrow(std::uint64_t number) {
        if (number >= kNone) [[unlikely]] {
            too_wide(number);
        }
        return static_cast<std::uint32_t>(number);
    }
    [[noreturn]] static void too_wide(std::uint64_t number);
    static std::uint32_t to_word(AllocSlot slot) { return slot ? narrow(*slot) : kNone; }

    std::uint32_t id_ = 0;
    std::uint32_t alloc_ = kNone;
};

} // namespace ulvo
