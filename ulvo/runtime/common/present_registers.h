#pragma once

// The registers of a call as the generations that hold values in place keep them: up to 256
// slots, each present or not, counted as they are set.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulvo::runtime {

// `Callargs` is the value form that marks a call's argument record. A register that is not
// present holds a null value, so that emptying the set touches only the present ones.
template <class Value, auto Callargs> class PresentRegisters {
public:
    using value_type = Value;

    PresentRegisters() = default;
    PresentRegisters(const PresentRegisters&) = default;
    PresentRegisters& operator=(const PresentRegisters&) = default;
    // A moved-from set is empty.
    PresentRegisters(PresentRegisters&& o) noexcept
        : regs_(std::move(o.regs_)), present_(o.present_), count_(o.count_), size_(o.size_) {
        o.forget();
    }
    PresentRegisters& operator=(PresentRegisters&& o) noexcept {
        if (this != &o) {
            regs_ = std::move(o.regs_);
            present_ = o.present_;
            count_ = o.count_;
            size_ = o.size_;
            o.forget();
        }
        return *this;
    }

    // A missing register reads as null: the one in the storage holds a null value.
    const Value& Get(uint8_t r) const { return r < size_ ? regs_[r] : kNone; }
    const Value* Find(uint8_t r) const { return present(r) ? &regs_[r] : nullptr; }
    Value* Mutable(uint8_t r) { return present(r) ? &regs_[r] : nullptr; }
    // Find under the name the shared method bodies read inputs by.
    const Value* get(uint8_t r) const { return Find(r); }
    void Set(uint8_t r, Value v) {
        if (r >= size_) [[unlikely]] {
            grow(r);
        }
        regs_[r] = std::move(v);
        mark(r);
    }
    void Unset(uint8_t r) {
        if (present(r)) {
            regs_[r] = Value();
            present_[r >> 6] &= ~bit(r);
            --count_;
        }
    }
    std::size_t Size() const noexcept { return count_; }

    // The in-place contents rewrite(args...) gives, over register r when that holds a value
    // other than null and no record: such a register is present, as one that is not holds a
    // null value, so the presence bits are not read. False, with nothing changed, otherwise
    // (a present null value among them).
    template <class... Args> bool RewriteHeld(uint8_t r, const Args&... args) {
        if (r >= size_) {
            return false;
        }
        Value& v = regs_[r];
        if (v.form() == decltype(Callargs){} || v.object()) {
            return false;
        }
        v.rewrite(args...);
        return true;
    }

    // A value that holds no record into register r, when the storage reaches r and the value
    // there holds none either (as every register that is not present): no count is touched.
    // False, with nothing changed, otherwise.
    bool SetPlain(uint8_t r, const Value& v) {
        if (r >= size_ || regs_[r].object()) {
            return false;
        }
        regs_[r].rewrite(v);
        mark(r);
        return true;
    }

    // Every register emptied; the storage stays for the next writes.
    void Clear() {
        if (count_ == 0) {
            return;
        }
        // The words up to the last present register; a null form over a value that holds no
        // record is a null value.
        std::size_t left = count_;
        for (std::size_t w = 0; left != 0; ++w) {
            for (uint64_t bits = present_[w]; bits != 0; bits &= bits - 1) {
                Value& v = regs_[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))];
                if (v.object()) {
                    v = Value();
                } else {
                    v.rewrite(decltype(Callargs){}, 0);
                }
                --left;
            }
            present_[w] = 0;
        }
        count_ = 0;
    }
    // Storage from a pool (`lend`, `give`), into an empty set, and back with every register
    // emptied, the set empty after; the storage is exchanged in place, so that no buffer is
    // made or destroyed on the way.
    template <class Pool> void TakeFrom(Pool& pool) {
        pool.lend(regs_);
        size_ = static_cast<uint32_t>(regs_.size());
    }
    template <class Pool> void GiveTo(Pool& pool) {
        Clear();
        pool.give(regs_);
        size_ = static_cast<uint32_t>(regs_.size());
    }
    bool HoldsCallargs() const {
        std::size_t left = count_;
        for (std::size_t w = 0; left != 0; ++w) {
            for (uint64_t bits = present_[w]; bits != 0; bits &= bits - 1) {
                const std::size_t r = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
                if (regs_[r].form() == Callargs) {
                    return true;
                }
                --left;
            }
        }
        return false;
    }

protected:
    static constexpr uint64_t bit(uint8_t r) { return uint64_t{1} << (r & 63); }
    bool present(uint8_t r) const { return (present_[r >> 6] & bit(r)) != 0; }
    // The presence bit and count of a register just written.
    void mark(uint8_t r) {
        if (!present(r)) {
            present_[r >> 6] |= bit(r);
            ++count_;
        }
    }
    // After a move: the storage went with the registers.
    void forget() {
        present_ = {};
        count_ = 0;
        size_ = 0;
    }

    // Room up to register r, out of the way of the common write.
    [[gnu::noinline]] void grow(uint8_t r) {
        regs_.resize(std::size_t{r} + 1);
        size_ = static_cast<uint32_t>(regs_.size());
    }

    std::vector<Value> regs_;

private:
    static inline const Value kNone{};

    std::array<uint64_t, 4> present_{};
    std::size_t count_ = 0;
    // regs_.size(), read on every register access.
    uint32_t size_ = 0;
};

// A routine's own registers: storage for all 256 from the start, so that reading a register
// and writing one in place need no bound check. The set stays where it was made, with all its
// storage: it is never copied, moved or lent.
template <class Base> class WholeRegisters : public Base {
public:
    using Value = typename Base::value_type;

    WholeRegisters() { this->grow(255); }
    WholeRegisters(const WholeRegisters&) = delete;
    WholeRegisters& operator=(const WholeRegisters&) = delete;
    template <class Pool> void TakeFrom(Pool&) = delete;
    template <class Pool> void GiveTo(Pool&) = delete;

    const Value& Get(uint8_t r) const { return this->regs_[r]; }
    void Set(uint8_t r, Value v) {
        this->regs_[r] = std::move(v);
        this->mark(r);
    }
    template <class... Args> bool RewriteHeld(uint8_t r, const Args&... args) {
        Value& v = this->regs_[r];
        if (v.form() == decltype(v.form()){} || v.object()) {
            return false;
        }
        v.rewrite(args...);
        return true;
    }
    bool SetPlain(uint8_t r, const Value& v) {
        if (this->regs_[r].object()) {
            return false;
        }
        this->regs_[r].rewrite(v);
        this->mark(r);
        return true;
    }
};

} // namespace ulvo::runtime
