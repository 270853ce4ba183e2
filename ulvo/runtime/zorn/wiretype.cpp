#include "ulvo/runtime/zorn/wiretype.h"

namespace ulvo::runtime::zorn {

std::string_view wire_name(WireType w) {
    switch (static_cast<uint8_t>(w)) {
    case 0:
        return "null";
    case 1:
        return "false";
    case 2:
        return "true";
    case 3:
        return "posint";
    case 4:
        return "negint";
    case 5:
        return "raw";
    case 6:
        return "word";
    case 7:
        return "float";
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
        return "reserved";
    case 13:
        return "document";
    case 14:
        return "pack";
    case 15:
        return "load";
    default:
        return "unknown";
    }
}

} // namespace ulvo::runtime::zorn
