#pragma once

// Short source-like text forms of tree nodes, used in compile errors, manifest field types and
// lab storage keys. Only calls, names, constants and struct literals print in full; every
// other expression prints "Error".

#include <optional>
#include <string>
#include <vector>

#include "parser/ast/ast.h"

namespace velk::ast {

void append_text(std::string& out, const Scope& v);
void append_text(std::string& out, const ScopedIdent& v);
void append_text(std::string& out, const ArgData& v);
void append_text(std::string& out, const StateField& v);
void append_text(std::string& out, const ExprKind& v);
void append_text(std::string& out, const Constant& v);
void append_text(std::string& out, const Superglobal& v);
void append_text(std::string& out, const VarType& v);
void append_text(std::string& out, StateQualifier v);
void append_text(std::string& out, EndpointQualifier v);
void append_text(std::string& out, EndpointStateQualifier v);

template <typename T> std::string to_text(const T& v) {
    std::string out;
    append_text(out, v);
    return out;
}

// Manifest type text. With classify on, a name that is no built-in type reads "class.N" or
// "event.N" when listed, else "VAR_TYPE_ERROR"; "Identifier" reads "address" for 0.3.2.
std::string fmt_classified(const VarType& type, bool classify,
                           const std::vector<std::string>& class_names,
                           const std::vector<std::string>& event_names,
                           std::optional<ulvo::Version> version);

} // namespace velk::ast
