#include "parser/ast/forms.h"

namespace velk::ast {

std::string_view json_name(VelkQualifier v) {
    return enum_name(v);
}
std::string_view json_name(Boolop v) {
    return enum_name(v);
}
std::string_view json_name(Operator v) {
    return enum_name(v);
}
std::string_view json_name(Unaryop v) {
    return enum_name(v);
}
std::string_view json_name(Cmpop v) {
    return enum_name(v);
}
std::string_view json_name(EndpointQualifier v) {
    return enum_name(v);
}

std::string_view json_name(StateQualifier v) {
    switch (v) {
    case StateQualifier::Persistent:
        return "persistent";
    case StateQualifier::Ephemeral:
        return "ephemeral";
    case StateQualifier::Logic:
        return "logic";
    case StateQualifier::Actor:
        return "actor";
    }
    return "";
}

std::string_view json_name(EndpointStateQualifier v) {
    switch (v) {
    case EndpointStateQualifier::Dynamic:
        return "dynamic";
    case EndpointStateQualifier::Static:
        return "static";
    case EndpointStateQualifier::Pure:
        return "pure";
    case EndpointStateQualifier::Persistent:
        return "persistent";
    case EndpointStateQualifier::Ephemeral:
        return "ephemeral";
    case EndpointStateQualifier::Readonly:
        return "readonly";
    case EndpointStateQualifier::Asset:
        return "asset";
    }
    return "";
}

std::string_view json_name(MutateObserve v) {
    return v == MutateObserve::Mutate ? "mutate" : "observe";
}

void write_json(support::JsonWriter& w, const VelkFile& file) {
    w.begin_object();
    w.key("module");
    w.string(file.module);
    w.key("body");
    detail::json_into(w, file.body);
    w.key("file_name");
    w.string(file.file_name);
    w.key("qualifier");
    detail::json_into(w, file.qualifier);
    w.end_object();
}

std::string to_json(const VelkFile& file, std::string_view indent) {
    std::string out;
    out.reserve(128);
    support::JsonWriter w(out, indent);
    write_json(w, file);
    return out;
}

std::vector<std::uint8_t> VelkFile::to_bytes() const {
    std::string text;
    std::vector<std::uint8_t> out;
    out.insert(out.end(), module.begin(), module.end());
    for (const auto& stmt : body) {
        auto a = stmt.location.to_bytes();
        auto b = stmt.end_location.to_bytes();
        out.insert(out.end(), a.begin(), a.end());
        out.insert(out.end(), b.begin(), b.end());
        text.clear();
        detail::debug_into(text, stmt.node);
        out.insert(out.end(), text.begin(), text.end());
    }
    out.insert(out.end(), file_name.begin(), file_name.end());
    out.push_back(qualifier ? static_cast<std::uint8_t>(*qualifier) : 0);
    return out;
}

} // namespace velk::ast
