#pragma once

// The registers of a call as the generations that hold values in place keep them: up to 256
// slots, each present or not, counted as they are set.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulvo::runtime {

// `Callargs` is the value form that marks a call's argument record.
template <class Value, auto Callargs> class PresentRegisters {
public:
    // A missing register reads as null.
    const Value& Get(uint8_t r) const { return present_.test(r) ? regs_[r] : kNone; }
    const Value* Find(uint8_t r) const { return present_.test(r) ? &regs_[r] : nullptr; }
    Value* Mutable(uint8_t r) { return present_.test(r) ? &regs_[r] : nullptr; }
    // Find under the name the shared method bodies read inputs by.
    const Value* get(uint8_t r) const { return Find(r); }
    void Set(uint8_t r, Value v) {
        if (r >= regs_.size()) [[unlikely]] {
            grow(r);
        }
        regs_[r] = std::move(v);
        if (!present_.test(r)) {
            present_.set(r);
            ++count_;
        }
    }
    void Unset(uint8_t r) {
        if (present_.test(r)) {
            regs_[r] = Value();
            present_.reset(r);
            --count_;
        }
    }
    std::size_t Size() const noexcept { return count_; }

    // Every register emptied; the storage stays for the next writes.
    void Clear() {
        for (Value& v : regs_) {
            v = Value();
        }
        present_.reset();
        count_ = 0;
    }
    // Storage from a pool (`lend`, `give`), into an empty set, and back with every register
    // emptied, the set empty after; the storage is exchanged in place, so that no buffer is
    // made or destroyed on the way.
    template <class Pool> void TakeFrom(Pool& pool) { pool.lend(regs_); }
    template <class Pool> void GiveTo(Pool& pool) {
        Clear();
        pool.give(regs_);
    }
    bool HoldsCallargs() const {
        for (std::size_t r = 0; r < regs_.size(); ++r) {
            if (present_.test(r) && regs_[r].form() == Callargs) {
                return true;
            }
        }
        return false;
    }

private:
    static inline const Value kNone{};

    // Room up to register r, out of the way of the common write.
    [[gnu::noinline]] void grow(uint8_t r) { regs_.resize(std::size_t{r} + 1); }

    std::vector<Value> regs_;
    std::bitset<256> present_;
    std::size_t count_ = 0;
};

} // namespace ulvo::runtime
