#include "velklab/src/accessor_parser.h"

#include <iostream>

#include <spdlog/spdlog.h>

#include "parser/actions/grammar.h"
#include "parser/ast/forms.h"
#include "parser/ast/text.h"
#include "support/log/log.h"
#include "ulvo/manifest/manifest.h"
#include "velklab/src/exec_env.h"

namespace velklab {

namespace ast = velk::ast;

namespace {

const char* const kTarget = "velklab::accessor_parser";

std::string elements_debug(const Accessors& elements) {
    std::string out = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        out += i ? ", " : "";
        out += velk::ast::debug(elements[i]);
    }
    return out + "]";
}

const std::string& text_of(const StorageKeyElement& e) {
    return std::visit([](const auto& v) -> const std::string& { return v.text; }, e.value);
}

LabError mismatch(const StorageKeyElement& e, std::string type_text) {
    return LabError(LabErrorKind::FieldTypeMismatch, text_of(e), std::move(type_text));
}

} // namespace

void ExecutionEnvironment::exprkind_to_storagekey_elems(const ast::Expr& expr,
                                                        Accessors& out) const {
    using K = ast::ExprKind;
    if (const auto* a = expr.node.get<K::Attribute>()) {
        exprkind_to_storagekey_elems(*a->value, out);
        exprkind_to_storagekey_elems(*a->attr, out);
    } else if (const auto* s = expr.node.get<K::Subscript>()) {
        out.push_back({StorageKeyElement::Clsfld{s->map}});
        for (const auto& index : s->index) {
            exprkind_to_storagekey_elems(index, out);
        }
    } else if (const auto* n = expr.node.get<K::Name>()) {
        if (cache_user_address(n->id.name) || cache_logic_id(n->id.name)) {
            out.push_back({StorageKeyElement::Mapkey{n->id.name}});
        } else {
            out.push_back({StorageKeyElement::Clsfld{ast::to_text(n->id)}});
        }
    } else if (expr.node.is<K::Array>() || expr.node.is<K::Map>()) {
        // literals add nothing
    } else if (const auto* c = expr.node.get<K::Constant>()) {
        using C = ast::Constant;
        if (const auto* str = c->value.get<C::Str>()) {
            out.push_back({StorageKeyElement::Mapkey{str->value}});
        } else if (const auto* num = c->value.get<C::Number>()) {
            if (num->value.size() >= 2 && num->value.starts_with("0x")) {
                out.push_back({StorageKeyElement::Mapkey{num->value}});
            } else {
                out.push_back({StorageKeyElement::Arridx{num->value}});
            }
        } else if (const auto* sg = c->value.get<C::Superglobal>()) {
            out.push_back({StorageKeyElement::Mapkey{ast::to_text(sg->value)}});
        }
    } else {
        std::cerr << "error: statefields exression " << ast::to_text(expr.node)
                  << " not supported for generating storagekey\n";
    }
}

tl::expected<std::uint8_t, LabError> process_field_slots(const ClassGraph& graph, bool persistent,
                                                         const std::vector<std::string>& names,
                                                         Accessors& elements) {
    if (names.empty()) {
        return tl::unexpected(LabError(LabErrorKind::InvalidFieldPath));
    }
    auto state_slot = graph.resolve_field_slots(persistent, {names.front()});
    if (!state_slot) {
        return state_slot;
    }
    if (names.size() >= 2) {
        std::vector<std::string> path;
        for (auto& e : elements) {
            auto* field = std::get_if<StorageKeyElement::Clsfld>(&e.value);
            if (field == nullptr) {
                continue;
            }
            path.push_back(field->text);
            velk::log::logger(kTarget)->debug("current path {} name {} slot {}",
                                              velk::ast::debug(path), field->text, *state_slot);
            auto slot = graph.resolve_field_slots(persistent, path);
            if (!slot) {
                return slot;
            }
            field->text = std::to_string(*slot);
        }
    }
    return state_slot;
}

tl::expected<ulvo::Type, LabError> parse_field_type(std::string_view type_text) {
    auto type = ulvo::Type::try_from(type_text);
    if (!type) {
        return tl::unexpected(LabError(LabErrorKind::StateFieldsError, type.error().message()));
    }
    return std::move(*type);
}

tl::expected<Accessors, LabError> validate_accessors(std::size_t start, Accessors elements,
                                                     const ulvo::Type& start_type) {
    ulvo::Type type = start_type;
    for (std::size_t i = start; i < elements.size(); ++i) {
        auto& e = elements[i];
        if (type.is(ulvo::Type::Kind::Array)) {
            if (!std::holds_alternative<StorageKeyElement::Arridx>(e.value)) {
                return tl::unexpected(
                    mismatch(e, "array[" + type.element_type().to_string() + "]"));
            }
            type = ulvo::Type(type.element_type());
        } else if (type.is(ulvo::Type::Kind::Map)) {
            if (std::holds_alternative<StorageKeyElement::Clsfld>(e.value)) {
                return tl::unexpected(mismatch(e, "map[" + type.index_type().to_string() + "]" +
                                                      type.value_type().to_string()));
            }
            if (const auto* a = std::get_if<StorageKeyElement::Arridx>(&e.value)) {
                e.value = StorageKeyElement::Mapkey{a->text};
            }
            type = ulvo::Type(type.value_type());
        } else {
            if (std::holds_alternative<StorageKeyElement::Clsfld>(e.value)) {
                break; // what follows a class field is not checked here
            }
            return tl::unexpected(mismatch(e, type.to_string()));
        }
    }
    return elements;
}

tl::expected<std::pair<std::uint8_t, Accessors>, LabError>
ExecutionEnvironment::parse_statefields(bool persistent, std::string_view path,
                                        const ulvo::manifest::Manifest& manifest) const {
    auto log = velk::log::logger(kTarget);
    auto expr = velk::parser::parse_expr(path);
    if (!expr) {
        return tl::unexpected(LabError(LabErrorKind::StateFieldsError,
                                       "Failed to parse statefields: " + expr.error().message()));
    }
    log->debug("{}", velk::ast::debug(*expr));
    Accessors elements;
    exprkind_to_storagekey_elems(*expr, elements);
    auto graph = ClassGraph::build_from_manifest(manifest);
    std::vector<std::string> names;
    for (const auto& e : elements) {
        if (const auto* f = std::get_if<StorageKeyElement::Clsfld>(&e.value)) {
            names.push_back(f->text);
        }
    }
    auto slot = process_field_slots(graph, persistent, names, elements);
    if (!slot) {
        return tl::unexpected(std::move(slot.error()));
    }
    if (!elements.empty()) {
        elements.erase(elements.begin());
    }
    std::string type_text;
    for (const auto& f : persistent ? graph.persistent_fields : graph.ephemeral_fields) {
        if (f.slot == *slot) {
            type_text = f.field_type;
            break;
        }
    }
    auto type = parse_field_type(type_text);
    if (!type) {
        return tl::unexpected(std::move(type.error()));
    }
    log->debug("slot field type from manifest {} Type {}", type_text, type->debug());
    log->debug("before validate slot {} accessors {}", *slot, elements_debug(elements));
    auto valid = validate_accessors(0, std::move(elements), *type);
    if (!valid) {
        return tl::unexpected(std::move(valid.error()));
    }
    log->debug("after validate slot {} accessors {}", *slot, elements_debug(*valid));
    return std::pair{*slot, std::move(*valid)};
}

} // namespace velklab
