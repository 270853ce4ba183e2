/*
 * Turns the hex texts of an entry-point call into bytes and its results into blocks of C-allocator
 * memory. Arguments go through the decode functions, which return either the bytes or a refusal
 * text, and hex output is built in a CText whose pointer allocate_block moves into the block. The
 * block then owns each text separately until release_block frees them. Two per-thread scratch
 * buffers, one for reading and one for writing, spare large calls fresh memory; each holds its
 * contents only until its next use.
 */
#include "ulvo/runtime/entry/driver.h"

#include <cstdlib>
#include <cstring>

#include "support/digest.h"
#include "support/fatal.h"
#include "support/hex.h"

namespace ulvo::runtime::entry {

namespace {

char* copy_text(const std::string& s) {
    // The temporary gives up its pointer here, so its destructor frees null and the caller owns
    // the text.
    return CText(s).release();
}

// Bytes the thread keeps from call to call; one that a huge call made grow is let go.
struct Scratch {
    static constexpr std::size_t kKept = std::size_t{16} << 20;
    zorn::detail::Arena bytes;

    uint8_t* room(std::size_t n) {
        // Large room is dropped only when a request of at most 16 MiB follows: after a 40 MiB
        // call, another of 20 MiB reuses it, while one of 1 KiB starts afresh.
        if (bytes.capacity > kKept && n <= kKept) {
            bytes = {};
        }
        return bytes.room(n);
    }
};

// Kept apart from the write buffer, so building output does not overwrite decoded input still in
// use.
thread_local Scratch read_scratch;
thread_local Scratch write_scratch;

} // namespace

char* CText::allocate(std::size_t size) {
    // The extra byte holds the terminator, so size 0 still gives a valid empty C string.
    auto* p = static_cast<char*>(std::malloc(size + 1));
    if (p == nullptr) {
        velk::support::fatal("out of memory for an entry-point result");
    }
    p[size] = '\0';
    return p;
}

CText::CText(std::string_view text) : text_(allocate(text.size())), size_(text.size()) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) {
        std::memcpy(text_, text.data(), text.size());
    }
}

CText CText::hex_of(std::span<const uint8_t> bytes) {
    CText t;
    // Two digits a byte: 3 bytes give 6 digits, in 7 bytes of memory with the terminator.
    t.size_ = 2 * bytes.size();
    t.text_ = allocate(t.size_);
    velk::support::hex_into(bytes, t.text_);
    return t;
}

char* CText::release() && {
    // A text never filled becomes an allocated empty string, so block fields are never null.
    return text_ ? std::exchange(text_, nullptr) : allocate(0);
}

return_result_050* allocate_block(Block050&& texts) {
    auto* b = static_cast<return_result_050*>(std::malloc(sizeof(return_result_050)));
    if (b == nullptr) {
        velk::support::fatal("out of memory for an entry-point result");
    }
    b->result = copy_text(texts.result);
    // The hex texts change owner without a copy, while the std::string ones must be copied because
    // their memory cannot be released with free.
    b->logic_states = std::move(texts.logic_states).release();
    b->actor_states = std::move(texts.actor_states).release();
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
    // The fields go before the block that holds their pointers; free accepts a null one.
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

namespace {

// These texts never carry a "0x" prefix: its "x" is refused before the length is.
bool prefixed(std::string_view text) {
    return text.size() >= 2 && text[0] == '0' && text[1] == 'x';
}

std::string prefix_refusal() {
    // Position 1 is that of the "x" in the text.
    return velk::support::HexError{velk::support::HexError::Kind::InvalidCharacter, 1, 'x'}
        .to_string();
}

} // namespace

tl::expected<Bytes, std::string> decode_hex(std::string_view text) {
    if (prefixed(text)) {
        return tl::unexpected(prefix_refusal());
    }
    auto bytes = velk::support::from_hex_digits(text);
    if (!bytes) {
        return tl::unexpected(bytes.error().to_string());
    }
    return std::move(*bytes);
}

tl::expected<std::span<const uint8_t>, std::string> decode_hex_scratch(std::string_view text) {
    if (prefixed(text)) {
        return tl::unexpected(prefix_refusal());
    }
    uint8_t* out = read_scratch.room(text.size() / 2);
    if (auto r = velk::support::hex_digits_into(text, out); !r) {
        return tl::unexpected(r.error().to_string());
    }
    return std::span<const uint8_t>(out, text.size() / 2);
}

uint8_t* scratch_room(std::size_t n) {
    return write_scratch.room(n);
}

std::string encode_hex(std::span<const uint8_t> bytes) {
    return velk::support::to_hex(bytes);
}

tl::expected<Bytes32, std::string> decode_origin(std::string_view text) {
    // Checking for 64 digits first means a successful decode fills all 32 bytes copied below.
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
    // Shorter input is left-aligned: "0102" sets the first two bytes to 1 and 2 and leaves the
    // other 30 zero.
    std::memcpy(id.data(), bytes->data(), bytes->size());
    return id;
}

} // namespace ulvo::runtime::entry
