#pragma once

// The slots of a memory varray for the generations whose registers are shared values. A varray
// of u64 made empty holds its numbers unboxed, one word each, every slot present; a slot left
// absent or a value that is not a memory u64 turns the numbers into registers, for good. A read
// of an unboxed number gives a register of its own, which the list does not hold: the numbers
// never change in place, so it reads the same as the held one would.
//
// `Box` makes the register of a number: `static Ptr box(uint64_t)`.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "ulvo/runtime/common/flat_list_words.h"

namespace ulvo::runtime::common {

template <class Ptr, class Box> class FlatSlots {
public:
    using Slots = std::vector<Ptr>;

    // Unboxed when `numbers` and no slot is given.
    FlatSlots(bool numbers, Slots values)
        : values_(std::move(values)), packed_(numbers && values_.empty()) {}

    bool packed() const noexcept { return packed_; }
    std::size_t size() const noexcept { return packed_ ? words_.size() : values_.size(); }
    // The numbers, while packed.
    const FlatWords<uint64_t>& words() const noexcept { return words_; }
    // The slots, boxed from here on.
    const Slots& values() {
        unpack();
        return values_;
    }
    // The slots while boxed.
    const Slots& held() const noexcept { return values_; }
    // The slots as registers, without changing the form held.
    Slots boxed() const {
        if (!packed_) {
            return values_;
        }
        Slots out;
        out.reserve(words_.size());
        for (uint64_t w : words_) {
            out.push_back(Box::box(w));
        }
        return out;
    }
    Ptr at(std::size_t i) const { return packed_ ? Box::box(words_[i]) : values_[i]; }

    // A number goes in unboxed only while packed; a register boxes the numbers first.
    void push(uint64_t w) { words_.push_back(w); }
    void push(Ptr v) {
        unpack();
        values_.push_back(std::move(v));
    }
    void set(std::size_t i, uint64_t w) noexcept { words_[i] = w; }
    void set(std::size_t i, Ptr v) {
        unpack();
        values_[i] = std::move(v);
    }
    void push_absent() {
        unpack();
        values_.emplace_back();
    }
    void pop_back() {
        if (packed_) {
            words_.pop_back();
        } else {
            values_.pop_back();
        }
    }
    // The slots [start, stop) in the form held.
    FlatSlots slice(std::size_t start, std::size_t stop) const {
        if (packed_) {
            FlatSlots out(true, {});
            out.words_.append(words_.begin() + start, words_.begin() + stop);
            return out;
        }
        return FlatSlots(false, Slots(values_.begin() + static_cast<std::ptrdiff_t>(start),
                                      values_.begin() + static_cast<std::ptrdiff_t>(stop)));
    }
    // The slots of `more` after these, each shared.
    void append(const FlatSlots& more) {
        if (packed_ && more.packed_) {
            words_.append(more.words_.begin(), more.words_.end());
            return;
        }
        unpack();
        if (more.packed_) {
            for (uint64_t w : more.words_) {
                values_.push_back(Box::box(w));
            }
        } else {
            values_.insert(values_.end(), more.values_.begin(), more.values_.end());
        }
    }

private:
    void unpack() {
        if (packed_) {
            values_ = boxed();
            words_ = {};
            packed_ = false;
        }
    }

    Slots values_;
    FlatWords<uint64_t> words_;
    bool packed_;
};

} // namespace ulvo::runtime::common
