#pragma once

// The entries of a mapping, found by their key through a hash table on the key's content. The
// keys of one mapping are all of its key type, so their contents tell them apart as the digests
// that name the entries (the BLAKE2b-256 of a key's encoding) do; an entry's digest is made once,
// when a walk in digest order or the entry's storage place first needs it, and kept with it.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/form_value.h"
#include "ulvo/runtime/common/key_bytes.h"
#include "ulvo/runtime/common/position_index.h"

namespace ulvo::runtime {

// What tells a key from the others of its primitive type, and its hash in the table: nothing
// for the null value, the word of a bool, u64 or i64, the 32 bytes of a u256 or of the generation's
// 32-byte kind, and the bytes of a text after one byte that tells an absent byte string from a
// present one; or, for a generation whose keys are not memory values, the key's encoding. The
// bytes are held as a table holds them.
class KeyContent {
public:
    KeyContent() = default;
    // Bytes made by the caller, hashed here.
    explicit KeyContent(KeyBytes b) : bytes_(std::move(b)), hash_(hash_of(view())) {}

    // `v` is the key's memory value; `Word` is the form of the 32-byte kind and `WordOf` reads
    // it. `TextBytes` is found beside `Value`.
    template <auto Word, auto WordOf, class Value> static KeyContent of(const Value& v) {
        using Form = decltype(Word);
        // Written in the result's own bytes, which are returned in place.
        KeyContent out;
        KeyBytes& k = out.bytes_;
        switch (v.form()) {
        case Form::Null:
            break;
        case Form::MemoryBool:
        case Form::MemoryU64:
        case Form::MemoryI64: {
            const uint64_t w = v.as_u64();
            std::memcpy(k.room(sizeof w), &w, sizeof w);
            break;
        }
        case Form::MemoryU256:
            v.as_u256().to_be32(k.room(32));
            break;
        case Word:
            std::memcpy(k.room(32), (v.*WordOf)().data(), 32);
            break;
        default: {
            const std::span<const uint8_t> b = TextBytes(v);
            const bool absent =
                v.form() == Form::MemoryBytes && !v.template ref<BytesRecord>().present();
            uint8_t* out = k.room(b.size() + 1);
            out[0] = absent ? 0 : 1;
            if (!b.empty()) {
                std::memcpy(out + 1, b.data(), b.size());
            }
            break;
        }
        }
        out.hash_ = hash_of(out.view());
        return out;
    }
    // Whether `k` is the content `of<Word, WordOf>(v)` makes, told without making it.
    template <auto Word, auto WordOf, class Value>
    static bool holds(const KeyBytes& k, const Value& v) {
        using Form = decltype(Word);
        const auto b = k.view();
        switch (v.form()) {
        case Form::Null:
            return b.empty();
        case Form::MemoryBool:
        case Form::MemoryU64:
        case Form::MemoryI64:
            return is_word(b, v.as_u64());
        case Form::MemoryU256: {
            uint8_t w[32];
            v.as_u256().to_be32(w);
            return b.size() == 32 && std::memcmp(b.data(), w, 32) == 0;
        }
        case Word:
            return b.size() == 32 && std::memcmp(b.data(), (v.*WordOf)().data(), 32) == 0;
        default: {
            const std::span<const uint8_t> t = TextBytes(v);
            const bool absent =
                v.form() == Form::MemoryBytes && !v.template ref<BytesRecord>().present();
            return b.size() == t.size() + 1 && b[0] == (absent ? 0 : 1) &&
                   (t.empty() || key_bytes_detail::same_bytes(b.data() + 1, t.data(), t.size()));
        }
        }
    }
    // Whether `b` is the content of a bool, u64 or i64 key whose word is w.
    static bool is_word(std::span<const uint8_t> b, uint64_t w) {
        uint64_t held;
        return b.size() == sizeof held && (std::memcpy(&held, b.data(), sizeof held), held == w);
    }
    // The same written over this one.
    template <auto Word, auto WordOf, class Value> void assign(const Value& v) {
        *this = of<Word, WordOf>(v);
    }

    // A key told apart by its encoding, for a generation whose keys are not memory values.
    static KeyContent of_encoding(std::span<const uint8_t> b) { return KeyContent(KeyBytes(b)); }

    std::string_view view() const {
        const auto b = bytes_.view();
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }
    const KeyBytes& bytes() const& { return bytes_; }
    KeyBytes&& bytes() && { return std::move(bytes_); }
    uint64_t hash() const { return hash_; }

    static uint64_t hash_of(std::string_view s) { return key_hash(s); }
    // The hash of a bool, u64 or i64 key, whose content is its word, without the content made.
    static uint64_t word_hash(uint64_t w) {
        uint8_t b[sizeof w];
        std::memcpy(b, &w, sizeof w);
        return key_hash(std::span<const uint8_t>(b, sizeof w));
    }

private:
    KeyBytes bytes_;
    uint64_t hash_ = 0;
};

// A map entry's key or value: a word of one of the generation's kinds held in place, or a
// register `Ptr`. A path that asks for the register of a word gets one made then and kept beside
// the word, which it reads as. `Box` names the kinds as `WordSlots` has them (`Kind`, the
// `kRegister` that no word has) and makes the register of a word with `static Ptr box(Kind,
// uint64_t)` or fills an empty one with `static void fill(Ptr&, Kind, uint64_t)`.
template <class Ptr, class Box> class HeldValue {
public:
    using Kind = typename Box::Kind;

    HeldValue() = default;
    HeldValue(Ptr r) : reg_(std::move(r)) {}
    HeldValue(Kind kind, uint64_t w) : kind_(kind), word_(w) {}

    // Whether it is a word: one of `kind()` whose value is `word()`.
    bool is_word() const noexcept { return kind_ != Box::kRegister; }
    Kind kind() const noexcept { return kind_; }
    uint64_t word() const noexcept { return word_; }
    explicit operator bool() const noexcept { return is_word() || reg_ != nullptr; }
    // The register, made from the word the first time.
    const Ptr& get() const {
        if (is_word() && !reg_) [[unlikely]] {
            if constexpr (requires { Box::box(kind_, word_); }) {
                reg_ = Box::box(kind_, word_);
            } else {
                Box::fill(reg_, kind_, word_);
            }
        }
        return reg_;
    }
    auto* operator->() const { return get().get(); }
    // A word copies as itself; a register by `copy`.
    template <class Copy> HeldValue copied(Copy&& copy) const {
        if (is_word()) {
            return {kind_, word_};
        }
        return reg_ ? HeldValue(copy(*reg_)) : HeldValue();
    }

private:
    mutable Ptr reg_;
    Kind kind_ = Box::kRegister;
    uint64_t word_ = 0;
};

// The register of the held value a lookup found, or the exception it gave.
template <class Result, class Found> Result register_of(Found&& found) {
    if (!found) {
        return tl::unexpected(std::move(found.error()));
    }
    return (*found)->get();
}

// The items lie side by side in the order they were made (an erased one takes the last one's
// place), with a position index over them; an item's place changes when one is made or erased.
template <class Entry> class KeyedEntries {
public:
    using Digest = std::array<uint8_t, 32>;
    struct Item {
        KeyBytes key;
        uint64_t hash;
        Entry entry;
        // Made where the entry is first walked in digest order or placed in storage.
        mutable std::optional<Digest> digest;
    };

    std::size_t size() const { return items_.size(); }
    bool contains(const KeyContent& k) const { return locate(k.view(), k.hash()) != kNone; }
    Item* find(const KeyContent& k) {
        const uint32_t i = locate(k.view(), k.hash());
        return i == kNone ? nullptr : &items_[i];
    }
    const Item* find(const KeyContent& k) const {
        const uint32_t i = locate(k.view(), k.hash());
        return i == kNone ? nullptr : &items_[i];
    }
    // The item of the bool, u64 or i64 key whose content is the word w, found as `find` finds
    // it, with no content made.
    Item* find_word(uint64_t w) {
        const uint32_t i = locate_word(w);
        return i == kNone ? nullptr : &items_[i];
    }
    const Item* find_word(uint64_t w) const {
        const uint32_t i = locate_word(w);
        return i == kNone ? nullptr : &items_[i];
    }
    // As find_word, the place found or added last tried first: for a key that one instruction
    // after another asks for (a stored map's entry made, then written). Keys are unique, so the
    // item there is the key's whenever its content is the word.
    Item* find_word_again(uint64_t w) {
        if (last_ < index_.size() && KeyContent::is_word(items_[last_].key.view(), w)) {
            return &items_[last_];
        }
        const uint32_t i = locate_word(w);
        if (i == kNone) {
            return nullptr;
        }
        last_ = i;
        return &items_[i];
    }
    // The item of the key whose value is v, of the table's key type, found with no content
    // made: a bool, u64 or i64 by its word, any other key when it is the one found or added
    // last (a key that a test, a read and a write ask for in turn). Where it gives null,
    // `absent` tells whether the table surely holds no such key.
    template <auto Word, auto WordOf, class Value> Item* find_held(const Value& v, bool& absent) {
        using Form = decltype(Word);
        const Form f = v.form();
        if (f == Form::MemoryU64 || f == Form::MemoryI64 || f == Form::MemoryBool) {
            Item* it = find_word(v.as_u64());
            absent = it == nullptr;
            return it;
        }
        absent = false;
        // The index counts the items, with no division by their size.
        if (last_ < index_.size() && KeyContent::holds<Word, WordOf>(items_[last_].key, v)) {
            return &items_[last_];
        }
        return nullptr;
    }
    // The entry of k, set to e whether it was there or not; a digest it had stays.
    Item& put(KeyBytes k, uint64_t hash, Entry e, std::optional<Digest> digest = std::nullopt) {
        if (Item* it = at(locate(text_of(k), hash))) {
            it->entry = std::move(e);
            if (digest) {
                it->digest = digest;
            }
            return *it;
        }
        return add(std::move(k), hash, std::move(e), digest);
    }
    // The entry of a key the table does not hold yet.
    Item& add(KeyBytes k, uint64_t hash, Entry e, std::optional<Digest> digest = std::nullopt) {
        index_.add_next(hash, hash_at());
        // Made in its place: no item is made to be moved in and then let go.
        items_.emplace_back(std::move(k), hash, std::move(e), digest);
        last_ = static_cast<uint32_t>(items_.size() - 1);
        return items_.back();
    }
    Item& add(KeyContent&& k, Entry e, std::optional<Digest> digest = std::nullopt) {
        const uint64_t hash = k.hash();
        return add(std::move(k).bytes(), hash, std::move(e), digest);
    }
    Item& put(const KeyContent& k, Entry e, std::optional<Digest> digest = std::nullopt) {
        return put(k.bytes(), k.hash(), std::move(e), digest);
    }
    Item& put(KeyContent&& k, Entry e, std::optional<Digest> digest = std::nullopt) {
        const uint64_t hash = k.hash();
        return put(std::move(k).bytes(), hash, std::move(e), digest);
    }
    bool erase(const KeyContent& k) {
        const uint32_t pos = locate(k.view(), k.hash());
        if (pos == kNone) {
            return false;
        }
        index_.erase(k.hash(), pos, hash_at());
        // The last item moves into the hole.
        const uint32_t last = static_cast<uint32_t>(items_.size() - 1);
        if (pos != last) {
            index_.move(items_[last].hash, last, pos);
            items_[pos] = std::move(items_[last]);
        }
        items_.pop_back();
        return true;
    }

    // Every item, in no particular order.
    template <class F> void each(F&& f) const {
        for (const Item& it : items_) {
            f(it);
        }
    }
    // Every item in ascending digest order; `digest(entry)`, or `digest(item)` where it takes
    // only an item, makes a missing one. The walk ends at the first call of `f` that gives false.
    template <class D, class F> void by_digest(D&& digest, F&& f) const {
        std::vector<const Item*> order;
        order.reserve(items_.size());
        for (const Item& it : items_) {
            if (!it.digest) {
                if constexpr (std::is_invocable_v<D&, const Entry&>) {
                    it.digest = digest(it.entry);
                } else {
                    it.digest = digest(it);
                }
            }
            order.push_back(&it);
        }
        std::sort(order.begin(), order.end(),
                  [](const Item* a, const Item* b) { return *a->digest < *b->digest; });
        for (const Item* it : order) {
            if (!f(*it->digest, *it)) {
                return;
            }
        }
    }

private:
    static constexpr uint32_t kNone = PositionIndex::kNone;

    static std::string_view text_of(const KeyBytes& k) {
        const auto b = k.view();
        return {reinterpret_cast<const char*>(b.data()), b.size()};
    }

    Item* at(uint32_t i) { return i == kNone ? nullptr : &items_[i]; }
    auto hash_at() const {
        return [this](uint32_t pos) { return items_[pos].hash; };
    }
    // Keeps the place it found as the last.
    uint32_t locate(std::string_view k, uint64_t hash) const {
        const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(k.data()), k.size());
        const uint32_t at = index_.find(hash, [&](uint32_t pos) {
            const Item& it = items_[pos];
            return it.hash == hash && it.key == bytes;
        });
        if (at != kNone) {
            last_ = at;
        }
        return at;
    }
    // A word is found by its hash at once: the last place would save less than its test costs.
    uint32_t locate_word(uint64_t w) const {
        const uint64_t hash = KeyContent::word_hash(w);
        return index_.find(hash, [&](uint32_t pos) {
            const Item& it = items_[pos];
            return it.hash == hash && KeyContent::is_word(it.key.view(), w);
        });
    }

    std::vector<Item> items_;
    PositionIndex index_; // of items_, by hash
    // The place a key's content found or an entry was added at last; items that moved since
    // leave it naming another key or none, which its key tells.
    mutable uint32_t last_ = kNone;
};

} // namespace ulvo::runtime
