/*
 * Builds and compares the full names that routines are known by, looks compiled functions up by
 * them, and turns output records and state enums into text. Lookups go through one linear search
 * that compares names piece by piece, so no name is built for each entry. The state texts are
 * tables indexed by enumerator value, read in one direction to print a mode and in the other to
 * parse it.
 */
#include "ulvo/codegen/output/codegen_result.h"

#include <fmt/format.h>

#include "parser/ast/forms.h"
#include "support/unicode.h"

namespace ulvo::codegen::output {

Field Field::from(std::string_view name, const Type& ty) {
    return Field{std::string(name), to_var_type(ty)};
}

std::string Field::debug() const {
    std::string out = "Field { name: ";
    velk::support::append_debug_str(out, name);
    out += ", ty: ";
    velk::ast::append_debug(out, ty);
    out += " }";
    return out;
}

std::string Class::debug() const {
    std::string out = "Class { name: ";
    velk::support::append_debug_str(out, name);
    out += ", fields: [";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // The separator goes before each element but the first, so an empty list prints as [].
        out += i == 0 ? "" : ", ";
        out += fields[i].debug();
    }
    out += "], methods: [";
    for (std::size_t i = 0; i < methods.size(); ++i) {
        out += i == 0 ? "(" : ", (";
        velk::support::append_debug_str(out, methods[i].first);
        out += ", " + methods[i].second.debug() + ")";
    }
    out += "] }";
    return out;
}

} // namespace ulvo::codegen::output

std::string ulvo::codegen::full_name_with_path(std::string_view path, std::string_view context,
                                               std::string_view name) {
    std::string out;
    // The 2 is for the colon and the slash, so the text is built in one allocation at most: "a",
    // "" and "f" give "a:/f", 1 + 0 + 1 + 2 = 4 characters.
    out.reserve(path.size() + context.size() + name.size() + 2);
    out += path;
    out += ':';
    out += context;
    out += '/';
    out += name;
    return out;
}

// Compares the spelled text, not the split: context "c" with name "d/e" and context "c/d" with
// name "e" both spell "p:c/d/e".
bool ulvo::codegen::spells_full_name(std::string_view path, std::string_view context,
                                     std::string_view name, std::string_view full) {
    // Equal lengths keep `at` within `full`, since substr throws beyond the end, and rule out a
    // match on a mere prefix.
    if (path.size() + context.size() + name.size() + 2 != full.size()) {
        return false;
    }
    std::size_t at = 0;
    auto part = [&](std::string_view piece) {
        const bool same = full.substr(at, piece.size()) == piece;
        at += piece.size();
        return same;
    };
    // The pieces must be tried in this order, as each moves `at` on. For "a:/f" it goes 1, 2, 2,
    // 3, 4, the empty context moving it by nothing.
    return part(path) && part(":") && part(context) && part("/") && part(name);
}

namespace ulvo::codegen::output {

std::string FunctionSignature::full_name_with_path() const {
    return codegen::full_name_with_path(path, context, name);
}

// The pointer leads into `entries` and holds only until that vector changes; null means no entry
// has the name.
const std::pair<FunctionSignature, CompiledFunction>*
CompiledFunctions::find(std::string_view full_name) const {
    for (const auto& entry : entries) {
        if (spells_full_name(entry.first.path, entry.first.context, entry.first.name, full_name)) {
            return &entry;
        }
    }
    return nullptr;
}

const std::vector<std::pair<std::uint64_t, std::string>>*
CompiledFunctions::asm_(std::string_view full_name) const {
    const auto* entry = find(full_name);
    return entry == nullptr ? nullptr : &entry->second.asm_;
}

const std::vector<std::uint8_t>* CompiledFunctions::bytecode(std::string_view full_name) const {
    const auto* entry = find(full_name);
    return entry == nullptr ? nullptr : &entry->second.bytecode;
}

namespace {
// Both tables must keep the order of StateMode and StateKind, whose values index them unchecked.
constexpr std::string_view kModeTexts[] = {"persistent", "ephemeral", "logic", "actor"};
constexpr std::string_view kKindNames[] = {"Persistent", "Ephemeral", "Logic", "Actor"};
} // namespace

std::string_view to_string(StateMode mode) {
    return kModeTexts[static_cast<std::size_t>(mode)];
}

std::string_view to_string(StateKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

tl::expected<StateMode, std::string> state_mode_try_from(std::string_view text) {
    // Only ASCII letters can lower-case into one of the four texts; others are kept as read.
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (std::size_t i = 0; i < std::size(kModeTexts); ++i) {
        // The match is exact once the case is folded: "Logic" becomes "logic", index 2,
        // StateMode::Logic, while surrounding blanks are refused. The error quotes the lowered
        // text.
        if (lower == kModeTexts[i]) {
            return static_cast<StateMode>(i);
        }
    }
    return tl::unexpected(fmt::format("invalid state qualifier '{}'", lower));
}

} // namespace ulvo::codegen::output
