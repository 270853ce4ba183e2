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
#include <unordered_map>
#include <vector>

#include "ulvo/runtime/zorn/wiretype.h"
#include "ulvo/runtime/zorn/zornizer.h"

namespace ulvo::runtime {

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
    bool operator==(const KeyBytes& o) const {
        const auto a = view();
        const auto b = o.view();
        return a.size() == b.size() &&
               (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }

private:
    std::size_t size_ = 0;
    std::array<uint8_t, kInline> inline_{};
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

// A quick mix of a key's bytes, eight at a time, for the tables that index keys by them.
inline uint64_t key_hash(std::string_view s) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    if (n != 0) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0x94D049BB133111EBull;
    }
    return h ^ (h >> 29);
}

struct KeyBytesHash {
    std::size_t operator()(const KeyBytes& k) const noexcept {
        const auto b = k.view();
        return key_hash(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
};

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

    template <class Hash> Known& of(const KeyBytes& key, Hash&& hash) {
        auto [it, fresh] = digests_.try_emplace(key);
        if (fresh) {
            it->second.digest = hash(key.view());
        }
        return it->second;
    }
    // Forgets every entry, for a table about to drop entries of its own.
    void forget_entries() {
        for (auto& [key, known] : digests_) {
            known.entry = nullptr;
        }
    }

private:
    std::unordered_map<KeyBytes, Known, KeyBytesHash> digests_;
};

} // namespace ulvo::runtime
