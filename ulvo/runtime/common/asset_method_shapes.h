#pragma once

// The inputs of the built-in asset methods by method code: how many each takes and what each
// position must hold, with the name its type message uses ("invalid <name> type"), and their
// conversion from registers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/asset_engine.h"
#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/u256_bigint.h"

namespace ulvo::runtime::asset {

// What an input position must hold; `OrNull` kinds also take the null register.
enum class In : uint8_t { U64, Id, IdOrNull, Amount, MetaOrNull, Key, Val };

struct MethodInput {
    In kind;
    const char* name;
};

struct MethodShape {
    uint8_t code;
    uint8_t min, max;
    std::array<MethodInput, 4> inputs;
};

inline constexpr MethodInput kNoInput{In::U64, ""};

// clang-format off
inline constexpr MethodShape kMethodShapes[] = {
    {1, 3, 4, {{{In::U64, "tokenID"}, {In::IdOrNull, "benefactorID"}, {In::Id, "beneficiaryID"}, {In::Amount, "amount"}}}},
    {2, 3, 4, {{{In::U64, "tokenID"}, {In::Id, "beneficiaryID"}, {In::Amount, "amount"}, {In::MetaOrNull, "metadata"}}}},
    {3, 2, 2, {{{In::U64, "tokenID"}, {In::Amount, "amount"}, kNoInput, kNoInput}}},
    {4, 4, 4, {{{In::U64, "tokenID"}, {In::Id, "beneficiaryID"}, {In::Amount, "amount"}, {In::U64, "expiresAt"}}}},
    {5, 2, 2, {{{In::U64, "tokenID"}, {In::Id, "beneficiaryID"}, kNoInput, kNoInput}}},
    {6, 3, 3, {{{In::U64, "tokenID"}, {In::Id, "beneficiaryID"}, {In::Amount, "amount"}, kNoInput}}},
    {7, 4, 4, {{{In::U64, "tokenID"}, {In::Id, "benefactorID"}, {In::Id, "beneficiaryID"}, {In::Amount, "amount"}}}},
    {16, 0, 0, {}},
    {17, 2, 2, {{{In::U64, "tokenID"}, {In::Id, "address"}, kNoInput, kNoInput}}},
    {18, 0, 0, {}},
    {19, 0, 0, {}},
    {20, 0, 0, {}},
    {21, 0, 0, {}},
    {22, 0, 0, {}},
    {23, 0, 0, {}},
    {24, 2, 2, {{{In::Key, "key"}, {In::Val, "val"}, kNoInput, kNoInput}}},
    {25, 2, 2, {{{In::Key, "key"}, {In::Val, "val"}, kNoInput, kNoInput}}},
    {26, 1, 1, {{{In::Key, "key"}, kNoInput, kNoInput, kNoInput}}},
    {27, 1, 1, {{{In::Key, "key"}, kNoInput, kNoInput, kNoInput}}},
    {28, 3, 3, {{{In::U64, "token"}, {In::Key, "key"}, {In::Val, "val"}, kNoInput}}},
    {29, 3, 3, {{{In::U64, "token"}, {In::Key, "key"}, {In::Val, "val"}, kNoInput}}},
    {30, 2, 2, {{{In::U64, "token"}, {In::Key, "key"}, kNoInput, kNoInput}}},
    {31, 2, 2, {{{In::U64, "token"}, {In::Key, "key"}, kNoInput, kNoInput}}},
};
// clang-format on

// The shape of the method of the code, or none.
constexpr const MethodShape* method_shape(uint8_t code) {
    for (const MethodShape& s : kMethodShapes) {
        if (s.code == code) {
            return &s;
        }
    }
    return nullptr;
}

// A converted input, by its kind.
using MethodArg = std::variant<std::monostate, uint64_t, Bytes32, Amount, std::optional<Metadata>,
                               std::string, std::vector<uint8_t>>;

// The converted inputs by position.
struct MethodArgs {
    std::array<MethodArg, 4> v;
    uint64_t u(int i) const { return std::get<uint64_t>(v[i]); }
    const Bytes32& id(int i) const { return std::get<Bytes32>(v[i]); }
    const Amount& amount(int i) const { return std::get<Amount>(v[i]); }
    const std::optional<Metadata>& meta(int i) const {
        return std::get<std::optional<Metadata>>(v[i]);
    }
    const std::string& key(int i) const { return std::get<std::string>(v[i]); }
    const std::vector<uint8_t>& val(int i) const { return std::get<std::vector<uint8_t>>(v[i]); }
};

// The memory classes of a generation that inputs are read as.
template <class U64_, class Identifier_, class U256_, class String_, class Bytes_>
struct InputClasses {
    using U64 = U64_;
    using Identifier = Identifier_;
    using U256 = U256_;
    using String = String_;
    using Bytes = Bytes_;
};

// The input as its kind asks, or nothing when it holds something else. `G` is how a generation
// reads a register: its `InputClasses`, `G::as<M>(r)` the register as the class M when it holds
// one, `G::is_null(r)` and `G::metadata(r)`.
template <class G, class Register> std::optional<MethodArg> method_arg(In kind, const Register& r) {
    switch (kind) {
    case In::U64:
        if (const auto* v = G::template as<typename G::U64>(r)) {
            return MethodArg(v->Value());
        }
        return std::nullopt;
    case In::IdOrNull:
        if (G::is_null(r)) {
            return MethodArg(Bytes32{});
        }
        [[fallthrough]];
    case In::Id:
        if (const auto* v = G::template as<typename G::Identifier>(r)) {
            return MethodArg(v->Value());
        }
        return std::nullopt;
    case In::Amount:
        if (const auto* v = G::template as<typename G::U256>(r)) {
            return MethodArg(Amount(to_bigint(v->Value())));
        }
        return std::nullopt;
    case In::MetaOrNull:
        if (G::is_null(r)) {
            return MethodArg(std::optional<Metadata>{});
        }
        if (auto m = G::metadata(r)) {
            return MethodArg(std::move(m));
        }
        return std::nullopt;
    case In::Key:
        if (const auto* v = G::template as<typename G::String>(r)) {
            return MethodArg(std::string(v->Value()));
        }
        return std::nullopt;
    case In::Val:
        if (const auto* v = G::template as<typename G::Bytes>(r)) {
            auto b = v->Value();
            return MethodArg(std::vector<uint8_t>(b.begin(), b.end()));
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The `n` inputs of a method of the shape, `at(i)` a pointer to the register at position i (the
// null register where there is none): `bad_count` for a count outside the shape, TypeError
// "invalid <name> type" for the first input of another kind.
template <class G, class At>
tl::expected<MethodArgs, Exception> method_args(const MethodShape& shape, std::size_t n,
                                                const Exception& bad_count, At&& at) {
    if (n < shape.min || n > shape.max) {
        return tl::unexpected(bad_count);
    }
    MethodArgs args;
    for (uint8_t i = 0; i < shape.max; ++i) {
        const auto& r = at(i);
        auto v = method_arg<G>(shape.inputs[i].kind, *r);
        if (!v) {
            return tl::unexpected(NewException(
                Builtin::TypeError, std::string("invalid ") + shape.inputs[i].name + " type"));
        }
        args.v[i] = std::move(*v);
    }
    return args;
}

} // namespace ulvo::runtime::asset
