#pragma once

// The registers of a call's inputs, outputs or memory by slot, as the generations with call
// scopes hold them; an empty slot holds no value.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulvo::runtime {

template <class Ptr> class RegisterSlots {
public:
    RegisterSlots() = default;
    explicit RegisterSlots(std::size_t room) { regs_.reserve(room); }

    // Read by almost every instruction: kept inline in the handlers.
    [[gnu::always_inline]] const Ptr& get(uint8_t slot) const {
        return slot < regs_.size() ? regs_[slot] : kNone;
    }
    [[gnu::always_inline]] void set(uint8_t slot, Ptr value) {
        if (slot >= regs_.size()) [[unlikely]] {
            grow(slot);
        }
        regs_[slot] = std::move(value);
    }
    // Puts value in the slot and gives back what it held.
    [[gnu::always_inline]] Ptr exchange(uint8_t slot, Ptr value) {
        if (slot >= regs_.size()) [[unlikely]] {
            grow(slot);
        }
        return std::exchange(regs_[slot], std::move(value));
    }
    void unset(uint8_t slot) {
        if (slot < regs_.size()) {
            regs_[slot].reset();
        }
    }
    // One past the highest slot that can hold a value: every later one is empty.
    std::size_t slots() const noexcept { return regs_.size(); }
    // Present registers.
    std::size_t count() const noexcept {
        std::size_t n = 0;
        for (const auto& r : regs_) {
            n += r ? 1 : 0;
        }
        return n;
    }

private:
    // Room up to the slot, out of the way of the common write.
    [[gnu::noinline]] void grow(uint8_t slot) { regs_.resize(std::size_t{slot} + 1); }

    // Not a function-local static: reading it needs no guard.
    static inline const Ptr kNone{};

    std::vector<Ptr> regs_;
};

} // namespace ulvo::runtime
