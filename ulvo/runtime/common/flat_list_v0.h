#pragma once

// The entries of a memory list for the generations whose values hold bool, u64 and i64 in
// place: each entry present or absent. A list of one of those kinds keeps its entries unboxed,
// one word each in one buffer, with a bit of presence each once one is absent; a value of
// another form (a storage form shares its record) turns the list into boxed values for good.
// Both hold the same entries; a read gives the entry as an optional value.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "ulvo/runtime/common/descriptors.h"
#include "ulvo/runtime/common/flat_list_words.h"

namespace ulvo::runtime::common {

// The memory form the entries of a list of this array or varray descriptor are held unboxed
// in; Null when they are boxed.
template <class Form, class G> Form word_form(const descriptors::Datatype<G>& list) {
    using Kind = typename G::Kind;
    const descriptors::Datatype<G>& elem =
        list.kind() == Kind::Array ? *static_cast<const descriptors::ArrayType<G>&>(list).elem()
                                   : *static_cast<const descriptors::VarrayType<G>&>(list).elem();
    if (elem.kind() != Kind::Primitive) {
        return Form::Null;
    }
    switch (static_cast<const descriptors::PrimitiveType<G>&>(elem).primitive()) {
    case G::Primitive::Bool:
        return Form::MemoryBool;
    case G::Primitive::U64:
        return Form::MemoryU64;
    case G::Primitive::I64:
        return Form::MemoryI64;
    default:
        return Form::Null;
    }
}

template <class Value> class FlatEntries {
public:
    using Form = decltype(std::declval<const Value&>().form());
    using Boxed = std::vector<std::optional<Value>>;

    // Unboxed when `form` is the memory form of a bool, u64 or i64.
    explicit FlatEntries(Form form, Boxed entries = {}) : form_(form) {
        flat_ = form == Form::MemoryBool || form == Form::MemoryU64 || form == Form::MemoryI64;
        if (!flat_) {
            boxed_ = std::move(entries);
            return;
        }
        for (const auto& e : entries) {
            if (e && e->form() != form_) {
                flat_ = false;
                boxed_ = std::move(entries);
                return;
            }
        }
        words_.reserve(entries.size());
        for (const auto& e : entries) {
            words_.push_back(e ? e->as_u64() : 0);
            if (!e) {
                mark_absent();
            } else if (!present_.empty()) {
                present_.push_back(true);
            }
        }
    }

    bool flat() const noexcept { return flat_; }
    // Whether a value of form f is of the list's element type for certain: f is the bool, u64
    // or i64 memory form the list was made for, boxed since or not.
    bool element_form(Form f) const noexcept {
        return f == form_ &&
               (f == Form::MemoryBool || f == Form::MemoryU64 || f == Form::MemoryI64);
    }
    std::size_t size() const noexcept { return flat_ ? words_.size() : boxed_.size(); }
    // The memory form the entries were made for (Null for boxed ones from the start).
    Form form() const noexcept { return form_; }
    // Entry i's word, when the entries are unboxed and i is a present one: the entry is the
    // in-place value of form() with it. False otherwise.
    bool word_at(std::size_t i, uint64_t& w) const noexcept {
        if (!flat_ || i >= words_.size() || (!present_.empty() && !present_[i])) {
            return false;
        }
        w = words_[i];
        return true;
    }
    // v at the end, unboxed, when the entries are unboxed and v is of their form; false, with
    // nothing changed, otherwise.
    bool push_word(const Value& v) {
        if (!flat_ || v.form() != form_) {
            return false;
        }
        words_.push_back(v.as_u64());
        if (!present_.empty()) {
            present_.push_back(true);
        }
        return true;
    }
    // Whether push_word takes v without a call: the entries are unboxed, all present, of v's
    // form, and their block has room for one more.
    bool word_fits(const Value& v) const noexcept {
        return flat_ && v.form() == form_ && present_.empty() && words_.has_room();
    }
    // push_word of a v that word_fits.
    void push_fitted(const Value& v) noexcept { words_.push_in_room(v.as_u64()); }
    bool empty() const noexcept { return size() == 0; }

    std::optional<Value> operator[](std::size_t i) const {
        if (!flat_) {
            return boxed_[i];
        }
        if (!present(i)) {
            return std::nullopt;
        }
        return word_value(words_[i]);
    }
    bool present(std::size_t i) const {
        return flat_ ? present_.empty() || present_[i] : boxed_[i].has_value();
    }

    void set(std::size_t i, const Value& v) {
        if (fits(v)) {
            words_[i] = v.as_u64();
            if (!present_.empty()) {
                present_[i] = true;
            }
            return;
        }
        boxed_[i] = v;
    }
    void push_back(const Value& v) {
        if (fits(v)) {
            words_.push_back(v.as_u64());
            if (!present_.empty()) {
                present_.push_back(true);
            }
            return;
        }
        boxed_.emplace_back(v);
    }
    // An absent entry at the end.
    void push_absent() {
        if (flat_) {
            words_.push_back(0);
            mark_absent();
        } else {
            boxed_.emplace_back();
        }
    }
    void pop_back() {
        if (flat_) {
            words_.pop_back();
            if (!present_.empty()) {
                present_.pop_back();
            }
        } else {
            boxed_.pop_back();
        }
    }
    // The entries [start, stop) as boxed values.
    Boxed slice(std::size_t start, std::size_t stop) const {
        Boxed out;
        out.reserve(stop - start);
        for (std::size_t i = start; i < stop; ++i) {
            out.push_back((*this)[i]);
        }
        return out;
    }
    void append(const FlatEntries& more) {
        if (flat_ && more.flat_ && more.form_ == form_) {
            const std::size_t had = words_.size();
            words_.append(more.words_.begin(), more.words_.end());
            if (present_.empty() && more.present_.empty()) {
                return;
            }
            present_.resize(had, true);
            if (more.present_.empty()) {
                present_.resize(words_.size(), true);
            } else {
                present_.insert(present_.end(), more.present_.begin(), more.present_.end());
            }
            return;
        }
        for (std::size_t i = 0; i < more.size(); ++i) {
            if (auto e = more[i]) {
                push_back(*e);
            } else {
                push_absent();
            }
        }
    }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::optional<Value>;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = std::optional<Value>;

        const_iterator() = default;
        const_iterator(const FlatEntries* l, std::size_t i) : l_(l), i_(i) {}
        std::optional<Value> operator*() const { return (*l_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++i_;
            return was;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const FlatEntries* l_ = nullptr;
        std::size_t i_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    Value word_value(uint64_t w) const {
        switch (form_) {
        case Form::MemoryBool:
            return Value::Bool(w != 0);
        case Form::MemoryI64:
            return Value::I64(static_cast<int64_t>(w));
        default:
            return Value::U64(w);
        }
    }
    // Whether v goes in unboxed; a value of another form boxes the whole list first.
    bool fits(const Value& v) {
        if (!flat_) {
            return false;
        }
        if (v.form() == form_) {
            return true;
        }
        box();
        return false;
    }
    // The word just pushed is absent: from the first absent one on, every word has its bit.
    void mark_absent() {
        present_.resize(words_.size(), true);
        present_.back() = false;
    }
    void box() {
        boxed_ = slice(0, words_.size());
        words_ = {};
        present_ = {};
        flat_ = false;
    }

    Form form_;
    bool flat_ = false;
    FlatWords<uint64_t> words_;
    // Empty while every entry is present, else one bit per word.
    std::vector<bool> present_;
    Boxed boxed_;
};

} // namespace ulvo::runtime::common
