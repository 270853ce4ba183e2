#pragma once

// The encoding of a map key as a table indexes it: held in place up to the size of the largest
// fixed-size key (a u256 or an identifier with its tag), longer ones on the heap. Two keys are
// the same key exactly when their encodings are equal, as their digests are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "support/words.h"
#include "ulvo/runtime/common/position_index.h"
#include "ulvo/runtime/zorn/wiretype.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

namespace key_bytes_detail {

using velk::support::words::load;
using velk::support::words::load4;
// Whether the n bytes at a and at b are the same; up to 16 read as at most two overlapping
// words each.
inline bool same_bytes(const uint8_t* a, const uint8_t* b, std::size_t n) {
    if (n >= 8 && n <= 16) {
        return load(a) == load(b) && load(a + n - 8) == load(b + n - 8);
    }
    if (n >= 4 && n < 8) {
        return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    }
    if (n < 4) {
        return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
    }
    return std::memcmp(a, b, n) == 0;
}
// The two halves of the full product folded together: every bit of each factor reaches every
// bit of the result, the low ones too.
inline uint64_t fold(uint64_t a, uint64_t b) {
    __extension__ using Wide = unsigned __int128;
    const Wide r = static_cast<Wide>(a) * b;
    return static_cast<uint64_t>(r) ^ static_cast<uint64_t>(r >> 64);
}

} // namespace key_bytes_detail

class KeyBytes {
public:
    static constexpr std::size_t kInline = 40;

    KeyBytes() = default;
    explicit KeyBytes(std::span<const uint8_t> b) { assign(b); }

    void assign(std::span<const uint8_t> b) {
        size_ = b.size();
        if (size_ <= kInline) {
            if (size_ != 0) {
                std::memcpy(inline_.data(), b.data(), size_);
            }
            heap_.clear();
        } else {
            heap_.assign(b.begin(), b.end());
        }
    }
    // Room for n bytes, written by the caller in place of what was there.
    uint8_t* room(std::size_t n) {
        size_ = n;
        if (n <= kInline) {
            heap_.clear();
            return inline_.data();
        }
        heap_.resize(n);
        return heap_.data();
    }

    // The bytes `write(out)` writes in place, as many as it says, no more than kInline.
    template <class Write> static KeyBytes written(Write&& write) {
        KeyBytes k;
        k.size_ = write(k.inline_.data());
        return k;
    }

    std::span<const uint8_t> view() const {
        return {size_ <= kInline ? inline_.data() : heap_.data(), size_};
    }
    bool operator==(std::span<const uint8_t> b) const {
        const auto a = view();
        return a.size() == b.size() && key_bytes_detail::same_bytes(a.data(), b.data(), a.size());
    }
    bool operator==(const KeyBytes& o) const { return *this == o.view(); }

private:
    std::size_t size_ = 0;
    // Only the first size_ bytes are ever read, so the room is not zeroed first.
    std::array<uint8_t, kInline> inline_;
    std::vector<uint8_t> heap_;
};

// The encodings of the small keys, as their values encode: a bool's tag, and an integer's
// tag and its shortest big-endian magnitude.
inline KeyBytes bool_key(bool v) {
    return KeyBytes::written([v](uint8_t* out) {
        out[0] = static_cast<uint8_t>(v ? zorn::WireType::True : zorn::WireType::False);
        return std::size_t{1};
    });
}
inline KeyBytes magnitude_key(zorn::WireType wire, uint64_t v) {
    return KeyBytes::written([wire, v](uint8_t* out) {
        out[0] = static_cast<uint8_t>(wire);
        return std::size_t{1} + zorn::magnitude_be(v, out + 1);
    });
}
inline KeyBytes u64_key(uint64_t v) {
    return magnitude_key(zorn::WireType::PosInt, v);
}
inline KeyBytes i64_key(int64_t v) {
    return v < 0 ? magnitude_key(zorn::WireType::NegInt, uint64_t{0} - static_cast<uint64_t>(v))
                 : magnitude_key(zorn::WireType::PosInt, static_cast<uint64_t>(v));
}
// The encoding of a text, a byte string or a 32-byte word: the word tag and the bytes.
inline KeyBytes word_key(std::span<const uint8_t> b) {
    KeyBytes k;
    uint8_t* out = k.room(1 + b.size());
    out[0] = static_cast<uint8_t>(zorn::WireType::Word);
    if (!b.empty()) {
        std::memcpy(out + 1, b.data(), b.size());
    }
    return k;
}

// A mix of a key's bytes for the tables that index keys by them. A key of up to 8 bytes is read
// as one word (two overlapping halves from 4 bytes on, its first, middle and last byte below),
// which tells apart the keys of one length; a longer one eight bytes at a time, its last word
// read back from its end.
inline uint64_t key_hash(std::span<const uint8_t> s) {
    using namespace key_bytes_detail;
    constexpr uint64_t kWord = 0xA0761D6478BD642Full;
    constexpr uint64_t kLength = 0xE7037ED1A0B428DBull;
    const uint8_t* p = s.data();
    const std::size_t n = s.size();
    uint64_t w = 0;
    if (n >= 4 && n <= 8) {
        w = uint64_t{load4(p)} << 32 | load4(p + n - 4);
    } else if (n > 0 && n < 4) {
        w = uint64_t{p[0]} << 16 | uint64_t{p[n / 2]} << 8 | p[n - 1];
    } else if (n > 8) {
        uint64_t h = kLength;
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            h = fold(h ^ load(p + i), kWord);
        }
        w = h ^ load(p + n - 8);
    }
    return fold(w ^ kWord, kLength ^ n);
}
inline uint64_t key_hash(std::string_view s) {
    return key_hash({reinterpret_cast<const uint8_t*>(s.data()), s.size()});
}

// The digests of every key a table is asked for, each worked out once, and beside each the
// table's own entry for that key once it has one (null until then), so that one lookup by the
// key's bytes finds both. The entries point into the table, so this is never copied.
template <class Entry> class KeyDigests {
public:
    using Digest = std::array<uint8_t, 32>;
    struct Known {
        Digest digest;
        Entry* entry = nullptr;
    };

    KeyDigests() = default;
    KeyDigests(const KeyDigests&) = delete;
    KeyDigests& operator=(const KeyDigests&) = delete;

    // What is known of the key whose encoding is `bytes`, its digest `digest()` made the first
    // time it is asked for; held until the next key is asked for.
    template <class D> Known& of(std::span<const uint8_t> bytes, D&& digest) {
        return items_[position(bytes, digest)].known;
    }
    // The same for a bool, u64 or i64 key held as a word of a kind, found by the word without
    // its encoding. The word and its kind take more bytes than the encoding of any such key, so
    // the key given as a word and the key given by its encoding are apart, each known with its
    // own digest, the same one. The word asked for last is found without a lookup, as one key
    // is often asked for twice running (an entry generated, then set).
    // A word's item is found through an index of its own that holds each word and its kind
    // beside the item's place, so a lookup reads no item and hashes no encoding.
    template <class D> Known& of_word(uint8_t kind, uint64_t w, D&& digest) {
        if (last_word_ == w && last_kind_ == kind && last_ != PositionIndex::kNone) {
            return items_[last_].known;
        }
        const uint64_t h = word_hash(kind, w);
        uint32_t at = words_.find(kind, w, h);
        if (at == PositionIndex::kNone) {
            std::array<uint8_t, 10> b{kind};
            std::memcpy(b.data() + 2, &w, sizeof w);
            at = add(b, h, digest());
            words_.add(kind, w, h, at);
        }
        last_ = at;
        last_kind_ = kind;
        last_word_ = w;
        return items_[at].known;
    }
    // Forgets every entry, for a table about to drop entries of its own.
    void forget_entries() {
        for (Item& it : items_) {
            it.known.entry = nullptr;
        }
    }

private:
    static constexpr uint64_t kWordSeed = 0xA0761D6478BD642Full;
    static constexpr uint64_t kKindSeed = 0xE7037ED1A0B428DBull;

    struct Item {
        KeyBytes key;
        uint64_t hash;
        Known known;
    };

    static uint64_t word_hash(uint8_t kind, uint64_t w) {
        return key_bytes_detail::fold(w ^ kWordSeed, kKindSeed ^ kind);
    }

    // Open-addressed, from a word and its kind to the place of its item.
    class WordIndex {
    public:
        uint32_t find(uint8_t kind, uint64_t w, uint64_t h) const {
            if (count_ == 0) {
                return PositionIndex::kNone;
            }
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t s = h & mask;; s = (s + 1) & mask) {
                const Slot& e = slots_[s];
                if (e.place == 0) {
                    return PositionIndex::kNone;
                }
                if (e.word == w && e.kind == kind) {
                    return e.place - 1;
                }
            }
        }
        // A word not yet in the index.
        void add(uint8_t kind, uint64_t w, uint64_t h, uint32_t place) {
            if ((count_ + 1) * 4 > slots_.size() * 3) {
                std::vector<Slot> old(slots_.empty() ? 8 : slots_.size() * 2);
                old.swap(slots_);
                for (const Slot& e : old) {
                    if (e.place != 0) {
                        put(e, word_hash(e.kind, e.word));
                    }
                }
            }
            put(Slot{w, place + 1, kind}, h);
            ++count_;
        }

    private:
        struct Slot {
            uint64_t word = 0;
            uint32_t place = 0; // the item's place plus one; 0 is an empty slot
            uint8_t kind = 0;
        };
        void put(const Slot& e, uint64_t h) {
            const std::size_t mask = slots_.size() - 1;
            std::size_t s = h & mask;
            while (slots_[s].place != 0) {
                s = (s + 1) & mask;
            }
            slots_[s] = e;
        }

        std::vector<Slot> slots_;
        std::size_t count_ = 0;
    };

    // The place of the key's item, made when it has none.
    template <class D> uint32_t position(std::span<const uint8_t> bytes, D&& digest) {
        const uint64_t h = key_hash(bytes);
        const uint32_t at = index_.find(h, [&](uint32_t i) {
            const Item& it = items_[i];
            return it.hash == h && it.key == bytes;
        });
        if (at != PositionIndex::kNone) [[likely]] {
            return at;
        }
        return add(bytes, h, digest());
    }
    // Out of the way of a key found.
    [[gnu::noinline]] uint32_t add(std::span<const uint8_t> bytes, uint64_t h,
                                   const Digest& digest) {
        index_.add_next(h, [this](uint32_t i) { return items_[i].hash; });
        items_.push_back(Item{KeyBytes(bytes), h, Known{digest, nullptr}});
        return static_cast<uint32_t>(items_.size() - 1);
    }
    std::vector<Item> items_;
    PositionIndex index_; // of items_, by hash
    WordIndex words_;     // of the items of words, by word and kind
    // The item of the word key asked for last, none before one is.
    uint32_t last_ = PositionIndex::kNone;
    uint8_t last_kind_ = 0;
    uint64_t last_word_ = 0;
};

// The item a table found or made last for a bool, u64 or i64 key given as a word, for a table
// whose items move when one is made or erased: its owner keeps the item it reaches and forgets it
// on every change that may move items. A copy, like a table copied, starts with none.
template <class Item> class LastWordItem {
public:
    LastWordItem() = default;
    LastWordItem(const LastWordItem&) {}
    LastWordItem& operator=(const LastWordItem&) {
        item_ = nullptr;
        return *this;
    }

    // The item kept for the word of the kind, or null.
    Item* find(uint8_t kind, uint64_t w) const {
        return item_ != nullptr && word_ == w && kind_ == kind ? item_ : nullptr;
    }
    void keep(uint8_t kind, uint64_t w, Item* item) {
        item_ = item;
        kind_ = kind;
        word_ = w;
    }
    void forget() { item_ = nullptr; }
    // The same by a key: none is kept for a key that is no word.
    template <class Key> Item* find(const Key& key) const {
        return key.is_word() ? find(static_cast<uint8_t>(key.word_kind()), key.word()) : nullptr;
    }
    template <class Key> void keep(const Key& key, Item* item) {
        if (key.is_word()) {
            keep(static_cast<uint8_t>(key.word_kind()), key.word(), item);
        }
    }

private:
    Item* item_ = nullptr;
    uint64_t word_ = 0;
    uint8_t kind_ = 0;
};

// What `digests` knows of `key`: a bool, u64 or i64 held as a word found by its word, any other
// key by its encoding; `hash_of(encoding)` makes the digest the first time the key is asked for.
template <class Digests, class Key, class Hash>
typename Digests::Known& known_of_key(Digests& digests, const Key& key, Hash&& hash_of) {
    if (key.is_word()) {
        return digests.of_word(static_cast<uint8_t>(key.word_kind()), key.word(),
                               [&] { return hash_of(key.bytes().view()); });
    }
    const auto b = key.bytes();
    return digests.of(b.view(), [&] { return hash_of(b.view()); });
}

} // namespace ulvo::runtime
