#include "ulvo/runtime/entry/driver.h"

#include <cstdlib>
#include <cstring>

#include "support/digest.h"
#include "support/fatal.h"
#include "support/hex.h"

namespace ulvo::runtime::entry {

namespace {

char* copy_text(const std::string& s) {
    auto* p = static_cast<char*>(std::malloc(s.size() + 1));
    if (p == nullptr) {
        velk::support::fatal("out of memory for an entry-point result");
    }
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
    return p;
}

} // namespace

return_result_050* allocate_block(const Block050& texts) {
    auto* b = static_cast<return_result_050*>(std::malloc(sizeof(return_result_050)));
    if (b == nullptr) {
        velk::support::fatal("out of memory for an entry-point result");
    }
    b->result = copy_text(texts.result);
    b->logic_states = copy_text(texts.logic_states);
    b->actor_states = copy_text(texts.actor_states);
    b->asset_store = copy_text(texts.asset_store);
    return b;
}

return_result* allocate_block(const Block040& texts) {
    auto* b = static_cast<return_result*>(std::malloc(sizeof(return_result)));
    if (b == nullptr) {
        velk::support::fatal("out of memory for an entry-point result");
    }
    b->result = copy_text(texts.result);
    b->logic_state = copy_text(texts.logic_state);
    b->sender_state = copy_text(texts.sender_state);
    return b;
}

void release_block(return_result* block) {
    if (block == nullptr) {
        return;
    }
    std::free(block->result);
    std::free(block->logic_state);
    std::free(block->sender_state);
    std::free(block);
}

void release_block(return_result_050* block) {
    if (block == nullptr) {
        return;
    }
    std::free(block->result);
    std::free(block->logic_states);
    std::free(block->actor_states);
    std::free(block->asset_store);
    std::free(block);
}

tl::expected<Bytes, std::string> decode_hex(std::string_view text) {
    // These texts never carry a "0x" prefix: its "x" is refused before the length is.
    if (text.size() >= 2 && text[0] == '0' && text[1] == 'x') {
        return tl::unexpected(
            velk::support::HexError{velk::support::HexError::Kind::InvalidCharacter, 1, 'x'}
                .to_string());
    }
    auto bytes = velk::support::from_hex_digits(text);
    if (!bytes) {
        return tl::unexpected(bytes.error().to_string());
    }
    return std::move(*bytes);
}

std::string encode_hex(std::span<const uint8_t> bytes) {
    return velk::support::to_hex(bytes);
}

Bytes pack_of(std::span<const Bytes> items) {
    zorn::Zornizer outer = zorn::NewZornizer();
    for (const Bytes& item : items) {
        // Each disk keeps its own wire type inside the list.
        if (auto r = outer.ZornizeAny(zorn::Any(std::span<const uint8_t>(item))); !r) {
            velk::support::fatal("a disk encoding without a tag");
        }
    }
    return outer.Packed();
}

tl::expected<Bytes32, std::string> decode_origin(std::string_view text) {
    if (text.size() != 64) {
        return tl::unexpected(
            format("Invalid origin identifier, expected 32 bytes, got %d", text.size() / 2));
    }
    auto bytes = decode_hex(text);
    if (!bytes) {
        return tl::unexpected("Invalid origin identifier: " + bytes.error());
    }
    Bytes32 id{};
    std::memcpy(id.data(), bytes->data(), id.size());
    return id;
}

Bytes32 random_bytes32() {
    Bytes32 id{};
    velk::support::random_bytes(id);
    return id;
}

tl::expected<Bytes32, std::string> decode_sender(std::string_view text) {
    constexpr std::string_view kPrefix = "Invalid sender address: ";
    if (text.empty()) {
        return random_bytes32();
    }
    auto bytes = decode_hex(text);
    if (!bytes) {
        return tl::unexpected(std::string(kPrefix) + bytes.error());
    }
    Bytes32 id{};
    if (bytes->size() > id.size()) {
        return tl::unexpected(std::string(kPrefix) + "expected at most 32 bytes, got " +
                              std::to_string(bytes->size()));
    }
    std::memcpy(id.data(), bytes->data(), bytes->size());
    return id;
}

} // namespace ulvo::runtime::entry
