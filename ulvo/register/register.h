#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ulvo/common/ptr.h"
#include "ulvo/types/ids.h"
#include "ulvo/types/type.h"

namespace ulvo {

/// The container register a register's value was read out of.
struct Parent {
    RegisterId id;
    /// The register holding the index or key, for a value read by subscript.
    std::optional<RegisterId> index_reg;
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

/// Register id number to slot number for one function, ascending by id.
using SlotMap = std::map<std::uint64_t, std::uint64_t>;

/// The compiler's record of one virtual register of a function.
struct Register {
    RegisterId id;
    /// The slot given by register allocation.
    std::optional<std::uint64_t> alloc;
    Type ty;
    std::optional<VariableId> var;
    /// The number of the constant assigned to the register.
    std::optional<std::uint64_t> constant;
    std::optional<Parent> parent;
    /// A set: no two members are equal; the order carries no meaning.
    std::vector<Characteristics> characteristics;
    /// For a value loaded from storage by address, the register holding that address.
    std::optional<RegisterId> ephemeral_address;
    std::optional<RegisterId> sweep_source;
    std::optional<RegisterId> swept_flag;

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

/// A register as an instruction holds it: its id, its slot and its type, the parts the
/// encoder and the optimizer read, without the compiler's bookkeeping of the register.
struct OperandRegister {
    RegisterId id;
    std::optional<std::uint64_t> alloc;
    Type ty;

    OperandRegister() = default;
    // Implicit, so that instructions are made straight from the compiler's registers.
    OperandRegister(const Register& r) : id(r.id), alloc(r.alloc), ty(r.ty) {}

    /// A copy placed in its slot, as `Register::allocate` places a register.
    OperandRegister allocate(SlotMap& slots) const;

    /// The fields in the layout of `Register::debug`.
    std::string debug() const;
    friend bool operator==(const OperandRegister&, const OperandRegister&) = default;
};

} // namespace ulvo
