#include "zorn/wire_type.h"

namespace zorn {

std::string_view to_string(WireType wire) {
    switch (wire) {
    case WireType::Null:
        return "Null";
    case WireType::False:
        return "False";
    case WireType::True:
        return "True";
    case WireType::PosInt:
        return "PosInt";
    case WireType::NegInt:
        return "NegInt";
    case WireType::Raw:
        return "Raw";
    case WireType::Word:
        return "Word";
    case WireType::Float:
        return "Float";
    case WireType::Doc:
        return "Doc";
    case WireType::Pack:
        return "Pack";
    case WireType::Load:
        return "Load";
    }
    // Only a cast from a reserved nibble gets here; name it rather than print nothing.
    return "Reserved";
}

} // namespace zorn
