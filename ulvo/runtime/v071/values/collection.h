#pragma once

// The collection values of the 0.7.1 engine: arrays and variable arrays, mappings and
// classes, each in a memory form and a storage form.
//
// Values are handled by reference: an element read from a collection is the element itself.
// Storage forms load each element at most once into their change cache and write only what
// the cache marks; they keep no other state, so Sweep can be repeated.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ulvo/runtime/v071/values/register.h"

namespace ulvo::runtime::v071 {

// A storage collection's record of one element: loaded (Read), to be written (Write) or
// swept (Delete).
struct Cached {
    Op kind = Op::Read;
    RegisterPtr item;
};

// --- arrays and variable arrays --------------------------------------------------------

// `Variable` picks the variable array; the two share every rule but length changes.
template <bool Variable> class MemorySequence final : public Register {
public:
    using Descriptor = std::conditional_t<Variable, datatypes::VarrayType, datatypes::ArrayType>;

    MemorySequence(std::shared_ptr<const Descriptor> type, std::vector<RegisterPtr> values);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override;
    RegisterPtr Copy() const override;
    Buffer Encode() const override;
    Plain Norm() const override;
    Exception Disperse(Register& target) const override;
    uint64_t Size() const override { return values_.size(); }
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    ValueResult Slice(uint64_t start, uint64_t stop) const override;
    Exception Append(const RegisterPtr& value) override;
    Exception Grow() override;
    Exception Shrink() override;
    ValueResult Merge(const Register& other) const override;

    const DatatypePtr& elem() const { return descriptor().elem(); }
    // Entries by index; an empty pointer is an entry never set.
    const std::vector<RegisterPtr>& values() const { return values_; }

private:
    const Descriptor& descriptor() const { return static_cast<const Descriptor&>(*type_); }

    DatatypePtr type_;
    std::vector<RegisterPtr> values_;
};

template <bool Variable> class StorageSequence final : public Register {
public:
    using Descriptor = std::conditional_t<Variable, datatypes::VarrayType, datatypes::ArrayType>;

    StorageSequence(std::shared_ptr<const Descriptor> type, const Domain& d, uint64_t size);

    const DatatypePtr& Type() const override { return type_; }
    ValueSize value_size() const override;
    const Domain& StorageDomain() const override { return domain_; }
    Exception Store() override;
    Exception Sweep() override;
    ValueResult Gather() override;
    uint64_t Size() const override { return size_ + static_cast<uint64_t>(delta_); }
    ValueResult GetIdx(uint64_t index) override;
    Exception SetIdx(uint64_t index, const RegisterPtr& value) override;
    Exception Append(const RegisterPtr& value) override;
    Exception Grow() override;
    Exception Shrink() override;

    const DatatypePtr& elem() const { return descriptor().elem(); }
    int64_t delta() const { return delta_; }
    const std::map<uint64_t, Cached>& cache() const { return cache_; }
    // Marks a dispersed element for Store.
    void mark_written(uint64_t index, RegisterPtr item) {
        cache_.insert_or_assign(index, Cached{Op::Write, std::move(item)});
    }
    // Makes the sequence at least `n` long (a longer one keeps its length).
    void reach(uint64_t n) {
        if (Size() < n) {
            delta_ += static_cast<int64_t>(n - Size());
        }
    }

private:
    const Descriptor& descriptor() const { return static_cast<const Descriptor&>(*type_); }
    U256 key_of(uint64_t index) const { return ArrayIndex{index}.ApplyOn(domain_.base); }

    DatatypePtr type_;
    Domain domain_;
    uint64_t size_;
    int64_t delta_ = 0;
    std::map<uint64_t, Cached> cache_;
};

using MemoryArray = MemorySequence<false>;
using MemoryVarray = MemorySequence<true>;
using StorageArray = StorageSequence<false>;
using StorageVarray = StorageSequence<true>;

Result<RegisterPtr> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                                   const std::optional<std::span<const uint8_t>>& bytes);
Result<RegisterPtr> NewMemoryVarray(const DatatypePtr& elem,
                                    const std::optional<std::span<const uint8_t>>& bytes);
// Every present entry must be of the element type; empty entries stay empty.
Result<RegisterPtr> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                              std::vector<RegisterPtr> values);
Result<RegisterPtr> NewStorageArray(const DatatypePtr& elem, uint64_t size, Slot* slot,
                                    const U256& base);
Result<RegisterPtr> NewStorageVarray(const DatatypePtr& elem, Slot* slot, const U256& base);

// The elements of a pack, each made with the element type; Null gives none.
Result<std::vector<RegisterPtr>> decodeIndexed(std::span<const uint8_t> bytes,
                                               const DatatypePtr& elem);

} // namespace ulvo::runtime::v071
