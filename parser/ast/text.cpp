#include "parser/ast/text.h"

#include <algorithm>

namespace velk::ast {

void append_text(std::string& out, const Scope& v) {
    if (v.value) {
        out += *v.value;
    }
}

void append_text(std::string& out, const ScopedIdent& v) {
    if (v.scope.value) {
        out += *v.scope.value;
        out += "::";
    }
    out += v.name;
}

void append_text(std::string& out, const ArgData& v) {
    out += v.name;
}

void append_text(std::string& out, const StateField& v) {
    append_text(out, v.actor.node);
    out += '.';
    append_text(out, v.logic_name.node);
    out += '.';
    append_text(out, v.field.node);
}

void append_text(std::string& out, const Superglobal& v) {
    if (std::holds_alternative<Superglobal::Sender>(v.value)) {
        out += "Sender";
    } else if (std::holds_alternative<Superglobal::Logic>(v.value)) {
        out += "Logic";
    } else {
        out += "Actor[";
        append_text(out, std::get<Superglobal::Actor>(v.value).expr->node);
        out += ']';
    }
}

void append_text(std::string& out, const Constant& v) {
    if (v.get<Constant::None>()) {
        out += "none";
    } else if (const auto* b = v.get<Constant::Bool>()) {
        out += b->value ? "bool_true" : "bool_false";
    } else if (const auto* s = v.get<Constant::Str>()) {
        out += '"';
        out += s->value;
        out += '"';
    } else if (const auto* bytes = v.get<Constant::Bytes>()) {
        out += "bytes_";
        out += std::to_string(bytes->value.size());
    } else if (const auto* n = v.get<Constant::Number>()) {
        out += n->value;
    } else {
        append_text(out, v.get<Constant::Superglobal>()->value);
    }
}

namespace {

void append_args(std::string& out, const std::vector<NamedValue>& args) {
    bool first = true;
    for (const auto& a : args) {
        if (!first) {
            out += ',';
        }
        first = false;
        if (!a.name.empty()) {
            out += a.name;
            out += ": ";
        }
        append_text(out, a.value.node);
    }
}

} // namespace

void append_text(std::string& out, const ExprKind& v) {
    if (const auto* n = v.get<ExprKind::Name>()) {
        append_text(out, n->id);
    } else if (const auto* c = v.get<ExprKind::Constant>()) {
        append_text(out, c->value);
    } else if (const auto* call = v.get<ExprKind::Call>()) {
        if (call->is_sweepable || call->is_dispersible) {
            out += call->is_sweepable ? "sweep " : "disperse ";
            append_text(out, call->func->node);
        } else {
            out += '(';
            bool first = true;
            for (const auto& o : call->outputs) {
                if (!first) {
                    out += ',';
                }
                first = false;
                append_text(out, o.node);
            }
            out += ")<-";
            append_text(out, call->func->node);
        }
        out += '(';
        append_args(out, call->args);
        out += ')';
    } else if (const auto* s = v.get<ExprKind::Struct>()) {
        if (s->name) {
            append_text(out, *s->name);
        }
        out += '{';
        for (const auto& f : s->fields) {
            out += f.name;
            out += ':';
            append_text(out, f.value.node);
        }
        out += '}';
    } else {
        out += "Error";
    }
}

void append_text(std::string& out, StateQualifier v) {
    static constexpr const char* names[] = {"persistent", "ephemeral", "logic", "actor"};
    out += names[static_cast<int>(v)];
}

void append_text(std::string& out, EndpointQualifier v) {
    static constexpr const char* names[] = {"invoke", "interact", "deploy", "enlist"};
    out += names[static_cast<int>(v)];
}

void append_text(std::string& out, EndpointStateQualifier v) {
    static constexpr const char* names[] = {"dynamic",   "static",   "pure", "persistent",
                                            "ephemeral", "readonly", "asset"};
    out += names[static_cast<int>(v)];
}

namespace {

struct Classifier {
    bool classify;
    const std::vector<std::string>& classes;
    const std::vector<std::string>& events;
    std::optional<ulvo::Version> version;

    void atomic(std::string& out, const std::string& name) const {
        struct Builtin {
            const char* name;
            const char* text;
        };
        static constexpr Builtin builtins[] = {
            {"I64", "i64"},   {"U64", "u64"},   {"U256", "u256"},   {"Ptr", "ptr"},
            {"Null", "null"}, {"Bool", "bool"}, {"Bytes", "bytes"}, {"String", "string"},
        };
        for (const auto& b : builtins) {
            if (name == b.name) {
                out += b.text;
                return;
            }
        }
        if (name == "Identifier") {
            out += version == ulvo::Version::V0_3_2 ? "address" : "identifier";
            return;
        }
        if (!classify) {
            out += name;
        } else if (std::find(classes.begin(), classes.end(), name) != classes.end()) {
            out += "class.";
            out += name;
        } else if (std::find(events.begin(), events.end(), name) != events.end()) {
            out += "event.";
            out += name;
        } else {
            out += "VAR_TYPE_ERROR";
        }
    }

    void write(std::string& out, const VarType& t) const {
        // Element and value types nest to the right, so walk the chain in a loop.
        const VarType* cur = &t;
        for (;;) {
            if (const auto* a = cur->get<VarType::Atomic>()) {
                atomic(out, a->id.name);
                return;
            }
            if (cur->is<VarType::SelfObj>()) {
                out += "self";
                return;
            }
            if (cur->is<VarType::None>()) {
                out += "none";
                return;
            }
            if (const auto* m = cur->get<VarType::Map>()) {
                out += "map[";
                write(out, *m->index_type);
                out += ']';
                cur = m->value_type.get();
                continue;
            }
            const auto* arr = cur->get<VarType::Array>();
            out += '[';
            if (arr->size) {
                out += std::to_string(*arr->size);
            }
            out += ']';
            cur = arr->element.get();
        }
    }
};

} // namespace

std::string fmt_classified(const VarType& type, bool classify,
                           const std::vector<std::string>& class_names,
                           const std::vector<std::string>& event_names,
                           std::optional<ulvo::Version> version) {
    std::string out;
    Classifier{classify, class_names, event_names, version}.write(out, type);
    return out;
}

void append_text(std::string& out, const VarType& v) {
    static const std::vector<std::string> none;
    Classifier{false, none, none, std::nullopt}.write(out, v);
}

} // namespace velk::ast
