#pragma once

// The inputs of the built-in asset methods by method code: how many each takes and what each
// position must hold, with the name its type message uses ("invalid <name> type").

#include <array>
#include <cstdint>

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

} // namespace ulvo::runtime::asset
