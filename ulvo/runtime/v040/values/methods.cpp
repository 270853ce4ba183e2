// The built-in method tables of the 0.4.0 primitive values: the shared rows and bodies, read
// through this generation's values.

#include "ulvo/runtime/v040/values/methods.h"

#include "ulvo/runtime/common/builtin_methods.h"
#include "ulvo/runtime/common/builtin_values.h"
#include "ulvo/runtime/v040/values/list.h"
#include "ulvo/runtime/v040/values/number.h"

namespace ulvo::runtime::v040::values {

namespace {

// The caller validated the types of the receiver and the inputs; a storage form is read
// through its memory value.
struct Values : builtins::PlainValues<values::Value, values::RegisterSet, MethodSelf, TextView> {
    // The machine calls the bodies as they are too.
    static constexpr bool direct_bodies = true;
    using Self = MethodSelf;
    using Register = values::Value;
    using RegisterPtr = values::Value;
    using RegisterSet = values::RegisterSet;
    using Exception = values::Exception;
    using ValueResult = values::ValueResult;
    using Method = values::Method;
    using MethodTable = values::MethodTable;
    using MethodRunner = values::MethodRunner;
    using MemoryBytes = TextView;
    using MemoryString = TextView;
    using Primitive = datatypes::Primitive;
    using DatatypePtr = datatypes::DatatypePtr;
    using TypeField = datatypes::TypeField;
    using TypeFields = datatypes::TypeFields;
    using VarrayType = datatypes::VarrayType;
    using Ops = datatypes::Ops;

    static RegisterPtr make_string(std::string v) { return NewString(std::move(v)); }
    static RegisterPtr make_bytes(Buffer v) { return NewBytes(std::move(v)); }
    static RegisterPtr make_identifier(const Bytes32& v) { return values::Value::Identifier(v); }
    static const Bytes32& id_of(const Register& r) { return memory_of(r).as_identifier(); }
    static RegisterPtr id_hex(const Bytes32& id) { return Hex(values::Value::Identifier(id)); }
    static Result<RegisterPtr> new_varray(const DatatypePtr& elem, std::vector<RegisterPtr> v) {
        return NewMemoryVarrayFromValues(
            elem, {std::make_move_iterator(v.begin()), std::make_move_iterator(v.end())});
    }

    static DatatypePtr log_event() { return events::Log(); }
    static RegisterPtr log_message(std::string_view text) {
        return NewEventValue(events::NewLogMessage(text));
    }
    template <class N> static ValueResult add(const N& a, const N& b) {
        return number_detail::lift(checked_add(a, b));
    }
    // The negation wraps, so the smallest i64 comes back as it is.
    static ValueResult i64_abs(int64_t v) {
        return values::Value::I64(
            v < 0 ? static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(v)) : v);
    }
    static ValueResult u64_to_i64(const Register& r) { return Convert(r); }
    static ValueResult i64_to_u64(const Register& r) { return Convert(r); }
};

} // namespace

MethodTable BuiltinMethods(Primitive p) {
    return builtins::Tables<Values>::table(p);
}

MethodBodies BuiltinBodies(Primitive p) {
    return builtins::Tables<Values>::direct(p);
}

} // namespace ulvo::runtime::v040::values
