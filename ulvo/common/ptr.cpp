/*
 * Gives the pointer operand and the storage context their text forms, and guards access to a
 * pointer's resolved number. Each function switches on the kind, which also decides what the
 * stored number or variable id means.
 */
#include "ulvo/common/ptr.h"

#include "support/fatal.h"
#include "support/unicode.h"

namespace ulvo {

// Stops compilation on a pointer that is still symbolic, so its id can't be taken for a resolved
// number.
std::uint64_t Ptr::address() const {
    if (kind_ != Kind::Identifier)
        velk::support::fatal("can't get identifier for pointer " + debug());
    return number_;
}

const std::string& Ptr::routine() const {
    // Static, so that the reference returned for a pointer without text stays valid.
    static const std::string empty;
    return text_ ? *text_ : empty;
}

std::string Ptr::debug() const {
    std::string out;
    switch (kind_) {
    case Kind::Variable:
        return "Variable(" + VariableId(number_).debug() + ")";
    case Kind::Label:
        return "Label(" + LabelId(number_).debug() + ")";
    case Kind::Constant:
        return "Constant(" + std::to_string(number_) + ")";
    case Kind::TypeDef:
        return "TypeDef(" + TypedefId(number_).debug() + ")";
    case Kind::Identifier:
        return "Identifier(" + std::to_string(number_) + ")";
    case Kind::Routine:
        out = "Routine(";
        // Appends the name in debug form to `out`, hence the string built in steps.
        velk::support::append_debug_str(out, routine());
        out += ')';
        return out;
    case Kind::Class:
        return "Class(" + ClassId(number_).debug() + ")";
    case Kind::Event:
        return "Event(" + EventId(number_).debug() + ")";
    case Kind::Interface:
        return "Interface(" + InterfaceId(number_).debug() + ")";
    }
    return out;
}

std::string StorageContext::prefix() const {
    switch (kind_) {
    case Kind::Persistent:
    case Kind::Ephemeral:
        break;
    case Kind::InterfaceLogic:
        // The variable id keeps two interfaces apart: variable 3 gives `_STORAGEVAR#LOGIC#_3_`.
        // The persistent and ephemeral kinds share the bare prefix.
        return "_STORAGEVAR#LOGIC#_" + std::to_string(var_.value) + "_";
    case Kind::InterfaceActor:
        return "_STORAGEVAR#ACTOR#_" + std::to_string(var_.value) + "_";
    }
    return "_STORAGEVAR#";
}

std::string_view StorageContext::to_string() const {
    switch (kind_) {
    case Kind::Persistent:
        return "persistent";
    case Kind::Ephemeral:
        return "ephemeral";
    case Kind::InterfaceLogic:
    case Kind::InterfaceActor:
        break;
    }
    return "extern";
}

std::string StorageContext::debug() const {
    switch (kind_) {
    case Kind::Persistent:
        return "Persistent";
    case Kind::Ephemeral:
        return "Ephemeral";
    case Kind::InterfaceLogic:
        return "InterfaceLogic(" + var_.debug() + ")";
    case Kind::InterfaceActor:
        break;
    }
    return "InterfaceActor(" + var_.debug() + ")";
}

} // namespace ulvo
