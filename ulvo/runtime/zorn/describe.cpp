/*
 * Turns a codec kind into the fixed word that messages use for it, which type_name falls back on
 * for scalars and text, so a vector of uint32_t reads "[]uint32".
 */
#include "ulvo/runtime/zorn/describe.h"

namespace ulvo::runtime::zorn {

// The view refers to a string literal, so it stays valid for the whole run.
std::string_view kind_name(Kind k) {
    switch (k) {
    case Kind::Invalid:
        return "invalid";
    case Kind::Bool:
        return "bool";
    case Kind::Int8:
        return "int8";
    case Kind::Int16:
        return "int16";
    case Kind::Int32:
        return "int32";
    case Kind::Int64:
        return "int64";
    case Kind::Uint8:
        return "uint8";
    case Kind::Uint16:
        return "uint16";
    case Kind::Uint32:
        return "uint32";
    case Kind::Uint64:
        return "uint64";
    case Kind::Float32:
        return "float32";
    case Kind::Float64:
        return "float64";
    case Kind::Complex64:
        return "complex64";
    case Kind::Complex128:
        return "complex128";
    case Kind::Array:
        return "array";
    case Kind::Func:
        return "func";
    case Kind::Map:
        return "map";
    case Kind::Reference:
        return "ptr";
    case Kind::List:
        return "slice";
    case Kind::Text:
        return "string";
    case Kind::Record:
        return "struct";
    }
    // Reached only by a value outside the enumerators, such as a cast integer; without it the
    // function would end with no result, which is undefined.
    return "invalid";
}

} // namespace ulvo::runtime::zorn
