#include "ulvo/engine/address.h"

#include <cstring>

#include "support/digest.h"
#include "support/hex.h"
#include "ulvo/engine/message.h"

namespace ulvo::engine {

using velk::support::HexError;

Address Address::make() {
    Address a;
    velk::support::random_bytes(a.bytes);
    return a;
}

std::string Address::to_string() const {
    return velk::support::to_hex(bytes);
}

std::string Address::to_0x_string() const {
    std::string out = "0x";
    velk::support::append_hex(out, bytes);
    return out;
}

std::string Address::debug() const {
    return "Address(" + to_0x_string() + ")";
}

std::string_view strip_0x(std::string_view text) {
    if (text.size() > 1 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    return text;
}

tl::expected<std::vector<std::uint8_t>, std::string> decode_hex_digits(std::string_view text) {
    return velk::support::from_hex_digits(text).map_error(
        [](const HexError& e) { return e.to_string(); });
}

tl::expected<std::span<const std::uint8_t>, std::string>
decode_hex_digits_reused(std::string_view text) {
    thread_local std::vector<std::uint8_t> bytes;
    // Sized from the whole text, a "0x" in front never reads: what does not read goes to the
    // reader of digits, which gives the error.
    bytes.resize(text.size() / 2);
    if (text.size() % 2 != 0 || !velk::support::from_hex_exact(text, bytes)) {
        auto read = decode_hex_digits(text);
        if (!read) {
            return tl::unexpected(std::move(read.error()));
        }
        bytes = std::move(*read);
    }
    return std::span<const std::uint8_t>(bytes);
}

tl::expected<Address, std::string> Address::try_from(std::string_view text) {
    text = strip_0x(text);
    if (text.size() != 64) {
        return tl::unexpected(message(Message::Kind::InvalidLength));
    }
    auto digits = decode_hex_digits(text);
    if (!digits) {
        return tl::unexpected(std::move(digits.error()));
    }
    Address a;
    std::memcpy(a.bytes.data(), digits->data(), 32);
    return a;
}

tl::expected<Address, std::string> Address::try_from_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() != 32) {
        return tl::unexpected(std::string(texts::slice_to_array));
    }
    Address a;
    std::memcpy(a.bytes.data(), bytes.data(), 32);
    return a;
}

std::size_t AddressHash::operator()(const Address& a) const noexcept {
    return std::hash<std::string_view>{}(
        std::string_view(reinterpret_cast<const char*>(a.bytes.data()), a.bytes.size()));
}

} // namespace ulvo::engine
