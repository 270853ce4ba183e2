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

struct KeyBytesHash {
    std::size_t operator()(const KeyBytes& k) const noexcept {
        const auto b = k.view();
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    }
};

// The digest of the key a table was last asked for, by its encoding: an access that looks a
// key up and the next that writes it hash it once.
class LastKeyDigest {
public:
    using Digest = std::array<uint8_t, 32>;

    // The digest of the encoding, made by `hash(bytes)` unless it is the last key's.
    template <class Hash> const Digest& of(const KeyBytes& key, Hash&& hash) {
        if (!held_ || !(key == key_)) {
            key_ = key;
            digest_ = hash(key.view());
            held_ = true;
        }
        return digest_;
    }

private:
    KeyBytes key_;
    Digest digest_{};
    bool held_ = false;
};

// The digests of every key a table is asked for, each worked out once, for a table whose
// accesses cost far more than a lookup.
class KeyDigests {
public:
    using Digest = std::array<uint8_t, 32>;

    template <class Hash> const Digest& of(const KeyBytes& key, Hash&& hash) {
        auto [it, fresh] = digests_.try_emplace(key);
        if (fresh) {
            it->second = hash(key.view());
        }
        return it->second;
    }

private:
    std::unordered_map<KeyBytes, Digest, KeyBytesHash> digests_;
};

} // namespace ulvo::runtime
