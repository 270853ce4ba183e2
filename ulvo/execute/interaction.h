#pragma once

// Interactions: one metered request to a logic, with the hash over its zorn form, and the
// form without a volume limit that the engines before 0.8.0 read.

#include <cstdint>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "zorn/codec.h"
#include "zorn/document.h"

namespace ulvo::execute {

enum class IxnKind : std::uint8_t { Invoke = 0, Deploy = 1, Enlist = 2, CreateAsset = 3 };

// "invoke", "deploy", "enlist", "create_asset".
std::string_view to_string(IxnKind k);
// The variant name.
std::string_view debug_name(IxnKind k);
// Exactly one of the four texts; otherwise "invalid interaction kind".
tl::expected<IxnKind, std::string> ixn_kind_try_from(std::string_view text);

struct Ixn {
    IxnKind kind = IxnKind::Invoke;
    std::uint64_t fuel_price = 0;
    std::uint64_t fuel_limit = 0;
    std::uint64_t volume_limit = 0;
    std::string callsite;
    zorn::Document calldata;

    void write(zorn::ZornWriteBuffer& buf) const;
    // Each field's standalone encoding under its name.
    zorn::Document to_document() const;
    // BLAKE2b-256 of the zorn form.
    zorn::Array32 hash() const;
};

struct IxnWithHash {
    IxnKind kind = IxnKind::Invoke;
    std::uint64_t fuel_price = 0;
    std::uint64_t fuel_limit = 0;
    std::uint64_t volume_limit = 0;
    std::string callsite;
    zorn::Document calldata;
    zorn::Array32 hash{};

    static IxnWithHash from(const Ixn& ixn);
    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Document to_document() const;
    // IxnWithHash { kind: Invoke, fuel_price: 1, ... }
    std::string debug_string() const;
};

// The hash stays the one over the form with the volume limit.
struct IxnWithHash040 {
    IxnKind kind = IxnKind::Invoke;
    std::uint64_t fuel_price = 0;
    std::uint64_t fuel_limit = 0;
    std::string callsite;
    zorn::Document calldata;
    zorn::Array32 hash{};

    static IxnWithHash040 from(const IxnWithHash& ixn);
    void write(zorn::ZornWriteBuffer& buf) const;
    zorn::Document to_document() const;
};

} // namespace ulvo::execute

template <> struct zorn::Codec<ulvo::execute::IxnKind> {
    static void write(ZornWriteBuffer& buf, ulvo::execute::IxnKind k) {
        Codec<std::string>::write(buf, std::string(ulvo::execute::to_string(k)));
    }
};
