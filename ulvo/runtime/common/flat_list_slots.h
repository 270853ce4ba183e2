#pragma once

// The slots of a memory varray for the generations whose registers are shared values. A varray
// of a bool, u64 or i64 made empty holds its values unboxed, one word each, every slot present;
// a slot left absent or a value of another form turns the words into registers, for good. A
// read of an unboxed value gives a register of its own, which the list does not hold: such
// values never change in place, so it reads the same as the held one would.
//
// `Box` names the kinds of word, `Box::Kind`, and makes the register of a word:
// `static Ptr box(Kind, uint64_t)`.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ulvo/runtime/common/flat_list_words.h"

namespace ulvo::runtime::common {

// The kind of word a varray of elements of primitive `elem` holds unboxed: bool, u64 or i64.
template <class Primitive> std::optional<Primitive> word_kind(std::optional<Primitive> elem) {
    if (elem == Primitive::Bool || elem == Primitive::U64 || elem == Primitive::I64) {
        return elem;
    }
    return std::nullopt;
}

// f of the memory value of a word of the kind, made in place: `Bool`, `U64` and `I64` are an
// engine's memory classes of the three.
template <class Bool, class U64, class I64, class Primitive, class F>
decltype(auto) with_word_value(Primitive kind, uint64_t w, F&& f) {
    switch (kind) {
    case Primitive::Bool:
        return f(Bool(w != 0));
    case Primitive::I64:
        return f(I64(static_cast<int64_t>(w)));
    default:
        return f(U64(w));
    }
}

template <class Ptr, class Box> class FlatSlots {
public:
    using Slots = std::vector<Ptr>;
    using Kind = typename Box::Kind;

    // Unboxed words of the kind when one is given and no slot is.
    FlatSlots(std::optional<Kind> kind, Slots values)
        : values_(std::move(values)), kind_(kind.value_or(Kind{})),
          packed_(kind && values_.empty()) {}

    bool packed() const noexcept { return packed_; }
    // The kind of the words, while packed.
    Kind kind() const noexcept { return kind_; }
    std::size_t size() const noexcept { return packed_ ? words_.size() : values_.size(); }
    // The words, while packed.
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
            out.push_back(Box::box(kind_, w));
        }
        return out;
    }
    Ptr at(std::size_t i) const { return packed_ ? Box::box(kind_, words_[i]) : values_[i]; }

    // A word goes in only while packed; a register boxes the words first.
    void push(uint64_t w) { words_.push_back(w); }
    // Whether a word goes in without the words' block growing, while packed.
    bool room_for_word() const noexcept { return words_.has_room(); }
    void push(Ptr v) {
        unpack();
        values_.push_back(std::move(v));
    }
    void set(std::size_t i, uint64_t w) noexcept { words_[i] = w; }
    // The word at i where the slots are words and i is in bounds; null otherwise.
    const uint64_t* word_at(std::size_t i) const noexcept {
        return packed_ && i < words_.size() ? &words_[i] : nullptr;
    }
    // set of a word of the kind where the slots are words of that kind and i is in bounds;
    // false, with nothing changed, otherwise.
    [[gnu::always_inline]] bool set_word(std::size_t i, Kind kind, uint64_t w) noexcept {
        if (!packed_ || kind_ != kind || i >= words_.size()) {
            return false;
        }
        words_[i] = w;
        return true;
    }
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
    // The words [start, stop), while packed.
    FlatSlots slice(std::size_t start, std::size_t stop) const {
        FlatSlots out(kind_, {});
        out.words_.append(words_.begin() + start, words_.begin() + stop);
        return out;
    }
    // The slots of `more` after these, each shared.
    void append(const FlatSlots& more) {
        if (packed_ && more.packed_ && kind_ == more.kind_) {
            words_.append(more.words_.begin(), more.words_.end());
            return;
        }
        unpack();
        if (more.packed_) {
            for (uint64_t w : more.words_) {
                values_.push_back(Box::box(more.kind_, w));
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
    Kind kind_;
    bool packed_;
};

} // namespace ulvo::runtime::common
