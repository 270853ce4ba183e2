/*
 * Describes a manifest's elements and answers lookups on them: kind labels, dependency lists,
 * costs, debug texts and searches by name. Questions about a single element are settled by the
 * alternative its variant holds, and the manifest's own methods walk `elements` in order and build
 * on those answers. An element's position is its index in that vector. A routine counts as an
 * endpoint when it has no class and its kind is not "internal", and a routine with a class is a
 * method. The `kind_text`, `deps` and `code_hex` results also shape the JSON form, so changing
 * them changes written documents.
 */
#include "ulvo/manifest/manifest.h"
#include "support/overload.h"

#include <fmt/format.h>

#include "parser/ast/text.h"
#include "support/hex.h"
#include "support/unicode.h"

namespace ulvo::manifest {

namespace {

using velk::support::Overload;

// The separator goes in front of every item but the first, so an empty list gives just the two
// brackets. The two templates below work the same way.
void append_debug_list(std::string& out, const std::vector<std::string>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i ? ", " : "";
        velk::support::append_debug_str(out, items[i]);
    }
    out += ']';
}

template <class T> void append_debug_records(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i ? ", " : "";
        out += items[i].debug();
    }
    out += ']';
}

template <class T> void append_debug_numbers(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Unary plus promotes a byte to int, so it is printed as a number and not as a character:
        // bytes 1 and 255 give [1, 255].
        fmt::format_to(std::back_inserter(out), "{}{}", i ? ", " : "", +items[i]);
    }
    out += ']';
}

} // namespace

std::string UlvoTypeField::debug() const {
    // Doubled braces are fmt's escape for a single one. The closing brace further down is appended
    // as plain text and so is written once.
    std::string out = fmt::format("UlvoTypeField {{ slot: {}, label: ", slot);
    velk::support::append_debug_str(out, label);
    out += ", field_type: ";
    velk::support::append_debug_str(out, field_type);
    out += " }";
    return out;
}

std::string UlvoInstructions::debug() const {
    std::string out = "UlvoInstructions { bin: ";
    append_debug_numbers(out, bin);
    out += ", hex: ";
    velk::support::append_debug_str(out, hex);
    out += ", asm: ";
    append_debug_list(out, asm_);
    out += ", instructions: ";
    append_debug_records(out, instructions);
    out += " }";
    return out;
}

std::string Routine::debug() const {
    std::string out = "Routine { name: ";
    velk::support::append_debug_str(out, name);
    out += ", mode: ";
    velk::support::append_debug_str(out, mode);
    out += ", kind: ";
    velk::support::append_debug_str(out, kind);
    out += ", deps: ";
    append_debug_numbers(out, deps);
    out += ", class: ";
    velk::support::append_debug_str(out, class_);
    out += fmt::format(", mutable: {}, accepts: ", mutable_);
    append_debug_records(out, accepts);
    out += ", returns: ";
    append_debug_records(out, returns);
    // The code's own debug text is nested here, so a change to `UlvoInstructions::debug` shows up
    // in this one as well.
    out += ", executes: " + executes.debug() + ", catches: ";
    append_debug_list(out, catches);
    out += " }";
    return out;
}

// A free routine of kind "deploy" with 3 instructions held as bytes, one accepted and one returned
// field costs 10 + 10 + 5 * 3 + 10 * 2 = 55.
std::uint64_t Element::compile_cost() const {
    // Widening to 64 bits also gives the lambdas one result type, which std::visit requires; the
    // constant ones spell that type out for the same reason.
    auto n = [](const auto& list) { return static_cast<std::uint64_t>(list.size()); };
    return std::visit(Overload{
                          [&](const State& s) { return 10 * n(s.fields) + 20; },
                          [&](const Routine& r) {
                              std::uint64_t cost = r.class_.empty() ? 10 : 15;
                              if (r.kind == "invoke") {
                                  cost += 5;
                              } else if (r.kind == "deploy" || r.kind == "enlist") {
                                  cost += 10;
                              }
                              const auto& code = r.executes;
                              const std::uint64_t count = n(code.instructions);
                              // The first form present sets the price per instruction, bytes
                              // before hex before lines. `write_code_of` looks in the opposite
                              // order, so a routine holding several forms is priced by its bytes
                              // but written as its lines. Without decoded instructions the code
                              // adds nothing, whatever its form.
                              if (!code.bin.empty()) {
                                  cost += 5 * count;
                              } else if (!code.hex.empty()) {
                                  cost += 7 * count;
                              } else if (!code.asm_.empty()) {
                                  cost += 10 * count;
                              }
                              return cost + 10 * (n(r.accepts) + n(r.returns));
                          },
                          [](const Value&) -> std::uint64_t { return 20; },
                          [](const Typedef&) -> std::uint64_t { return 15; },
                          [&](const Class& c) { return 10 * n(c.fields) + 10; },
                          [&](const Event& e) { return 10 * n(e.fields) + 15; },
                          [&](const Extern& x) {
                              // Fields of both states are pooled and an absent state adds none:
                              // two logic fields and one actor field give 10 * 3 + 20 = 50.
                              // Endpoints do not count.
                              std::uint64_t fields = 0;
                              if (x.logic) {
                                  fields += n(x.logic->fields);
                              }
                              if (x.actor) {
                                  fields += n(x.actor->fields);
                              }
                              return 10 * fields + 20;
                          },
                          [](const Asset&) -> std::uint64_t { return 20; },
                      },
                      value);
}

const std::vector<Position>* Element::deps() const {
    // The pointer leads into the element itself and is valid only as long as that element is. The
    // generic lambda takes the alternatives without a list (Value, Event and Asset), and would
    // silently take a new one too. Return types are spelled out because a bare nullptr would
    // otherwise be deduced as a different type.
    return std::visit(Overload{
                          [](const State& s) -> const std::vector<Position>* { return &s.deps; },
                          [](const Routine& r) -> const std::vector<Position>* { return &r.deps; },
                          [](const Typedef& t) -> const std::vector<Position>* { return &t.deps; },
                          [](const Class& c) -> const std::vector<Position>* { return &c.deps; },
                          [](const Extern& x) -> const std::vector<Position>* { return &x.deps; },
                          [](const auto&) -> const std::vector<Position>* { return nullptr; },
                      },
                      value);
}

std::string_view to_string(ManifestKind kind) {
    return kind == ManifestKind::Asset ? "asset" : "logic";
}

// Accepts exactly the two texts that `to_string` gives, so kinds survive a round trip. Case
// counts: "Logic" is an error.
tl::expected<ManifestKind, UlvoError> manifest_kind_try_from(std::string_view text) {
    if (text == "logic") {
        return ManifestKind::Logic;
    }
    if (text == "asset") {
        return ManifestKind::Asset;
    }
    return tl::unexpected(
        UlvoError::ManifestError(fmt::format("{} is not a valid manifest kind", text)));
}

Engine Engine::of(Version version) {
    return {"ULVO", {}, std::string(ulvo::to_string(version))};
}

std::string_view kind_text(const Element& element) {
    // Indexed by the variant's alternative number, so the order must follow the alternatives of
    // Element. Routines return before the lookup, because their label depends on `class_`; the
    // "callable" entry just keeps the later ones in place. Static storage keeps the returned view
    // valid after the call.
    static constexpr std::string_view kinds[] = {"state", "callable", "literal",   "typedef",
                                                 "class", "event",    "interface", "asset"};
    if (const auto* r = std::get_if<Routine>(&element.value)) {
        return kind_text(*r);
    }
    return kinds[element.value.index()];
}

std::string_view kind_text(const Routine& routine) {
    return routine.class_.empty() ? "callable" : "method";
}

std::string code_hex(std::span<const std::uint8_t> bytes) {
    // Empty input still gives "0x", and `write_routine_element` relies on this to have its hex
    // form chosen. Bytes 0x01 and 0x20 give "0x0120".
    return "0x" + velk::support::to_hex(bytes);
}

// Copies the element, so the result stands on its own. The position isn't known here and is left
// to the caller, as `manifest_elements` does. An element type without a dependency list leaves
// `deps` at its default.
ManifestElement ManifestElement::from(const Element& element) {
    ManifestElement out;
    if (const auto* deps = element.deps()) {
        out.deps = *deps;
    }
    out.kind = std::string(kind_text(element));
    out.data = element;
    return out;
}

// Like the three methods after it, gives a copy of the name when the data is of the matching type
// and nullopt otherwise, so a caller can try them in turn.
std::optional<std::string> ManifestElement::class_name() const {
    if (const auto* c = std::get_if<Class>(&data.value)) {
        return c->name;
    }
    return std::nullopt;
}

std::optional<std::string> ManifestElement::event_name() const {
    if (const auto* e = std::get_if<Event>(&data.value)) {
        return e->name;
    }
    return std::nullopt;
}

std::optional<std::string> ManifestElement::extern_name() const {
    if (const auto* x = std::get_if<Extern>(&data.value)) {
        return x->name;
    }
    return std::nullopt;
}

std::optional<std::string> ManifestElement::endpoint_name() const {
    // The same conditions as in `Manifest::endpoint`; if one changes alone, names listed here may
    // no longer be found there.
    if (const auto* r = std::get_if<Routine>(&data.value);
        r && r->class_.empty() && r->kind != "internal") {
        return r->name;
    }
    return std::nullopt;
}

std::vector<ManifestElement> Manifest::manifest_elements() const {
    std::vector<ManifestElement> out;
    out.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
        out.push_back(ManifestElement::from(elements[i]));
        // Positions match the "ptr" values that `write_json` gives the same elements.
        out.back().ptr = i;
    }
    return out;
}

// Takes the first routine of that name in element order, methods and internal ones included. The
// pointer leads into `elements` and must not be kept across a change to that vector.
const Routine* Manifest::find_routine(std::string_view name) const {
    for (const auto& e : elements) {
        if (const auto* r = std::get_if<Routine>(&e.value); r && r->name == name) {
            return r;
        }
    }
    return nullptr;
}

tl::expected<Routine, UlvoError> Manifest::routine(std::string_view name) const {
    if (const auto* r = find_routine(name)) {
        return *r;
    }
    return tl::unexpected(
        UlvoError::FunctionNotFound(fmt::format("routine {} not found in manifest", name)));
}

tl::expected<Routine, UlvoError> Manifest::endpoint(std::string_view name) const {
    // The search goes on past a routine that has the name but is a method or internal, so an
    // endpoint is found even when such a namesake stands before it.
    for (const auto& e : elements) {
        if (const auto* r = std::get_if<Routine>(&e.value);
            r && r->name == name && r->class_.empty() && r->kind != "internal") {
            return *r;
        }
    }
    return tl::unexpected(
        UlvoError::FunctionNotFound(fmt::format("endpoint {} not found in manifest", name)));
}

// Three failures are told apart: no such endpoint, no accepted field with that label
// (InvalidArgument carrying the argument's name), and a type text that `Type::try_from` refuses.
tl::expected<Type, UlvoError> Manifest::routine_argument_type_by_name(std::string_view name,
                                                                      std::string_view arg) const {
    auto ep = endpoint(name);
    if (!ep) {
        return tl::unexpected(std::move(ep.error()));
    }
    for (const auto& field : ep->accepts) {
        if (field.label == arg) {
            return Type::try_from(field.field_type);
        }
    }
    return tl::unexpected(UlvoError::InvalidArgument(std::string(arg)));
}

std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>>
Manifest::asm_functions() const {
    std::map<std::string, std::vector<std::pair<std::uint64_t, std::string>>> out;
    for (const auto& [sig, fn] : compiled_functions.entries) {
        // Signatures that share a full name end up in one entry, with the later one's lines kept.
        out.insert_or_assign(sig.full_name_with_path(), fn.asm_);
    }
    return out;
}

std::string Manifest::classify(const velk::ast::VarType& type) const {
    return velk::ast::fmt_classified(type, true, class_names, event_names, version);
}

std::uint64_t Manifest::compute_fuel() const {
    // The fixed base makes an empty manifest cost 100; with one type definition and one value it
    // is 100 + 15 + 20 = 135.
    std::uint64_t fuel = 100;
    for (const auto& e : elements) {
        fuel += e.compile_cost();
    }
    return fuel;
}

} // namespace ulvo::manifest
