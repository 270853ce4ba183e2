/*
 * Turns a state slot and a list of typed key texts into one 256-bit storage key. The session
 * method first converts each text into a step, resolving names in map keys through the session's
 * cache. The steps are then folded over the slot from left to right, each one hashing the key
 * reached so far, so their order changes the result. A text that does not convert to an index or
 * field slot stops the work before any hashing.
 */
#include "velklab/src/storagekey.h"

#include <spdlog/spdlog.h>

#include "support/digest.h"
#include "support/hex.h"
#include "support/log/log.h"
#include "velklab/src/exec_env.h"
#include "velklab/src/numbers.h"
#include "zorn/codec.h"
#include "zorn/u256_boost.h"

namespace velklab {

namespace {

zorn::U256 digest_of(const zorn::U256& key) {
    auto bytes = key.to_be_bytes();
    auto d = velk::support::blake2b_256(bytes);
    return zorn::U256::from_be_bytes(d);
}

zorn::Bytes tagged(std::uint8_t tag, std::span<const std::uint8_t> bytes) {
    zorn::Bytes out;
    out.reserve(bytes.size() + 1);
    out.push_back(tag);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Writes the tag 0x03, then the value in big-endian order without leading zero bytes: 258 gives 03
// 01 02. For 0 the shift runs down to -8, so the tag stands alone.
zorn::Bytes unsigned_bytes(std::uint64_t v) {
    zorn::Bytes out{0x03};
    int shift = 56;
    while (shift >= 0 && ((v >> shift) & 0xff) == 0) {
        shift -= 8;
    }
    for (; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    return out;
}

} // namespace

zorn::U256 wrapping_add(const zorn::U256& key, std::uint64_t value) {
    auto w = key.words();
    std::uint64_t carry = value;
    // Index 3 is the least significant word, so the carry moves towards index 0 and is dropped
    // beyond it, which gives the wrap. A sum below the old word means overflow: adding 1 to a word
    // of all ones leaves 0 and carries 1.
    for (int i = 3; i >= 0 && carry != 0; --i) {
        std::uint64_t before = w[i];
        w[i] += carry;
        carry = w[i] < before ? 1 : 0;
    }
    return zorn::U256::from_words(w[0], w[1], w[2], w[3]);
}

std::string key_hex(const zorn::U256& key) {
    return velk::support::to_hex(key.to_be_bytes());
}

zorn::U256 generate_storage_key(std::uint8_t slot,
                                const std::vector<StorageKeyElementUlvo>& steps) {
    zorn::U256 key(slot);
    for (const auto& step : steps) {
        if (const auto* a = std::get_if<ArrayIndex>(&step)) {
            // Elements of one array get consecutive keys: under slot 2, index 5 lies at digest(2)
            // + 5. Class fields use the same sum, so index 5 and field slot 5 of one holder give
            // the same key.
            key = wrapping_add(digest_of(key), a->index);
        } else if (const auto* f = std::get_if<ClassField>(&step)) {
            key = wrapping_add(digest_of(key), f->slot);
        } else {
            const auto& m = std::get<MapKey>(step);
            auto k = velk::support::blake2b_256(m.bytes);
            // Hashing the map key first makes its length fixed, so 32 key bytes, the dot and 32
            // digest bytes fill the 65 exactly.
            std::array<std::uint8_t, 65> joined{};
            auto held = key.to_be_bytes();
            std::copy(held.begin(), held.end(), joined.begin());
            joined[32] = '.';
            std::copy(k.begin(), k.end(), joined.begin() + 33);
            key = zorn::U256::from_be_bytes(velk::support::blake2b_256(joined));
        }
    }
    return key;
}

// The first reading that fits decides the encoding, so changing the order of the attempts changes
// the keys of existing entries. A known name wins even if its text could also be read as a number.
zorn::Bytes map_key_bytes(std::string_view text, const NameAddress& names) {
    if (names) {
        if (auto address = names(text)) {
            return tagged(0x06, address->bytes);
        }
    }
    std::string_view s = text;
    // Repeated prefixes are removed, lower-case ones first: "0x0X12" becomes "12", but "0X0x12"
    // keeps "0x12".
    while (s.starts_with("0x")) {
        s.remove_prefix(2);
    }
    while (s.starts_with("0X")) {
        s.remove_prefix(2);
    }
    if (auto u = parse_unsigned(s)) {
        return unsigned_bytes(*u);
    }
    if (auto i = parse_signed(s)) {
        return zorn::zornize(*i);
    }
    if (auto big = parse_u256_digits(s)) {
        return zorn::zornize(*big);
    }
    if (auto bytes = strict_hex(s)) {
        return tagged(0x06, *bytes);
    }
    // The fallback encodes the original text, not the stripped view, so a leading "0x" stays part
    // of the key.
    return tagged(0x06, velk::support::as_bytes(text));
}

// Users are asked before logics, so a name held by both gives the user's address.
std::optional<ulvo::protocol::Identifier>
ExecutionEnvironment::named_address(std::string_view name) const {
    if (auto user = cache_user_address(name)) {
        return *user;
    }
    if (auto logic = cache_logic_id(name)) {
        return logic->identifier();
    }
    return std::nullopt;
}

tl::expected<ActionSchema, LabError> ExecutionEnvironment::get_storagekey(
    std::uint8_t slot, const std::optional<std::vector<StorageKeyElement>>& keys) const {
    std::vector<StorageKeyElementUlvo> steps;
    // Without keys the list stays empty and the result is the slot number itself, unhashed.
    if (keys) {
        steps.reserve(keys->size());
        NameAddress names = [this](std::string_view t) { return named_address(t); };
        for (const auto& key : *keys) {
            if (const auto* a = std::get_if<StorageKeyElement::Arridx>(&key.value)) {
                auto v = parse_unsigned(a->text);
                if (!v) {
                    return tl::unexpected(
                        LabError(LabErrorKind::ArridxConversion, std::string(v.error())));
                }
                steps.emplace_back(ArrayIndex{*v});
            } else if (const auto* f = std::get_if<StorageKeyElement::Clsfld>(&key.value)) {
                // The bound of 255 keeps the narrowing cast to one byte below from losing bits.
                auto v = parse_unsigned(f->text, 255);
                if (!v) {
                    return tl::unexpected(
                        LabError(LabErrorKind::ClsfldConversion, std::string(v.error())));
                }
                steps.emplace_back(ClassField{static_cast<std::uint8_t>(*v)});
            } else {
                const auto& m = std::get<StorageKeyElement::Mapkey>(key.value);
                steps.emplace_back(MapKey{map_key_bytes(m.text, names)});
            }
        }
    }
    auto key = generate_storage_key(slot, steps);
    velk::log::logger("velklab::storagekey")->debug("storagekey hash {}", key_hex(key));
    GetStorageKey answer;
    answer.response.data = ulvo::protocol::logic_storage::StorageKey{key};
    return ActionSchema(std::move(answer));
}

} // namespace velklab
