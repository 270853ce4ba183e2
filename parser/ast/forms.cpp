#include "parser/ast/forms.h"
#include "parser/ast/file_bytes.h"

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

void write_bytes(const VelkFile& file,
                 const std::function<void(std::span<const std::uint8_t>)>& sink) {
    auto text_bytes = [](std::string_view text) {
        return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    };
    sink(text_bytes(file.module));
    std::string text;
    for (const auto& stmt : file.body) {
        sink(stmt.location.to_bytes());
        sink(stmt.end_location.to_bytes());
        text.clear();
        detail::debug_into(text, stmt.node);
        sink(text_bytes(text));
    }
    sink(text_bytes(file.file_name));
    const std::uint8_t q = file.qualifier ? static_cast<std::uint8_t>(*file.qualifier) : 0;
    sink(std::span(&q, 1));
}

std::vector<std::uint8_t> VelkFile::to_bytes() const {
    std::vector<std::uint8_t> out;
    write_bytes(*this, [&](std::span<const std::uint8_t> piece) {
        out.insert(out.end(), piece.begin(), piece.end());
    });
    return out;
}

} // namespace velk::ast
