// The built-in method tables of the primitive values: the shared rows and bodies, read through
// this generation's values.

#include "ulvo/runtime/v083/method.h"

#include <type_traits>

#include "ulvo/runtime/common/builtin_methods.h"
#include "ulvo/runtime/common/register_pool.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/event_value.h"
#include "ulvo/runtime/v083/primitive.h"

namespace ulvo::runtime::v083 {

namespace {

// The policy that binds the shared method tables to this generation: the aliases name its types,
// the make functions build its values and the accessors read them. The shared code is instantiated
// with this struct, so renaming a member here breaks that instantiation.
struct Values {
    // The machine calls the bodies as they are.
    static constexpr bool direct_bodies = true;
    using Self = v083::Self;
    using Register = v083::Register;
    using RegisterPtr = v083::RegisterPtr;
    using RegisterSet = v083::RegisterSet;
    using Exception = v083::Exception;
    using ValueResult = v083::ValueResult;
    using Method = v083::Method;
    using MethodTable = v083::MethodTable;
    using MethodRunner = v083::MethodRunner;
    using MemoryBytes = v083::MemoryBytes;
    using MemoryString = v083::MemoryString;
    using Primitive = datatypes::Primitive;
    using DatatypePtr = datatypes::DatatypePtr;
    using TypeField = datatypes::TypeField;
    using TypeFields = datatypes::TypeFields;
    using VarrayType = datatypes::VarrayType;
    using Ops = datatypes::Ops;

    // A result over room the thread keeps, which the caller gives back there.
    static RegisterSet one(RegisterPtr v) {
        // The lent room is attached before the entry is set, so the single result at index 0 is
        // written into it.
        RegisterSet out;
        out.lend_from(thread_registers<RegisterSet::Entry>());
        out.set(0, std::move(v));
        return out;
    }
    // Maps a C++ word type to its primitive kind. Only an exact match counts: bool gives Bool,
    // int64_t gives I64, and every other type, int included, falls through to U64.
    template <class X>
    static constexpr Primitive word_kind = std::is_same_v<X, bool>      ? Primitive::Bool
                                           : std::is_same_v<X, int64_t> ? Primitive::I64
                                                                        : Primitive::U64;
    // The make functions are the one place where plain C++ results become register values. Strings
    // and buffers are taken by value and moved on, so a caller that passes a temporary pays for no
    // extra copy.
    static RegisterPtr make_bool(bool v) { return MemoryBool::make(v); }
    static RegisterPtr make_string(std::string v) { return MemoryString::make(std::move(v)); }
    static RegisterPtr make_bytes(Buffer v) { return MemoryBytes::make(std::move(v)); }
    static RegisterPtr make_identifier(const Bytes32& v) { return MemoryIdentifier::make(v); }
    static RegisterPtr make_u64(uint64_t v) { return MemoryU64::make(v); }
    static RegisterPtr make_i64(int64_t v) { return MemoryI64::make(v); }
    static RegisterPtr make_u256(const U256& v) { return MemoryU256::make(v); }

    // These accessors dereference the as_ result without a test, so the register must already be
    // of the matching kind. The span, string view and reference results point into the register
    // and must not outlive it.
    static bool bool_of(const Register& r) { return r.as_bool()->Value(); }
    static std::span<const uint8_t> bytes_of(const Register& r) { return r.as_bytes()->Value(); }
    static const Bytes32& id_of(const Register& r) { return r.as_identifier()->Value(); }
    static uint64_t u64_of(const Register& r) { return r.as_u64()->Value(); }
    static int64_t i64_of(const Register& r) { return r.as_i64()->Value(); }
    static const U256& u256_of(const Register& r) { return r.as_u256()->Value(); }
    static std::string_view str_of(const Register& r) { return r.as_string()->Value(); }
    // A storage receiver embeds its memory form.
    static MemoryBytes& bytes_self(Self& s) { return dynamic_cast<MemoryBytes&>(*s.source); }
    // A cast to a reference cannot yield null: a receiver without a MemoryString part raises
    // std::bad_cast. The result is mutable, so changes reach the receiver itself and not a copy.
    static MemoryString& string_self(Self& s) { return dynamic_cast<MemoryString&>(*s.source); }
    static const auto& bytes_in(const Register& r) { return *r.as_bytes(); }
    static const auto& string_in(const Register& r) { return *r.as_string(); }
    // Wraps the raw identifier in a temporary value, so the hex text comes from the same Hex
    // method that identifier values use.
    static RegisterPtr id_hex(const Bytes32& id) { return MemoryIdentifier(id).Hex(); }
    static Result<RegisterPtr> new_varray(const DatatypePtr& elem, std::vector<RegisterPtr> v) {
        return NewMemoryVarrayFromValues(elem, std::move(v));
    }

    static DatatypePtr log_event() { return LogEvent(); }
    static RegisterPtr log_message(std::string_view text) {
        return NewEventValue(NewLogMessage(text));
    }
    template <class N> static ValueResult add(const N& a, const N& b) { return arith::Add(a, b); }
    // The smallest i64 has no positive counterpart and stays as it is.
    static ValueResult i64_abs(int64_t v) { return MemoryI64::make(wrapping_abs(v)); }
};

using Builtins = builtins::Tables<Values>;

} // namespace

// Returns a reference into a static array, which therefore stays valid for later callers.
const MethodBodies& BuiltinBodies(Primitive p) {
    // Built on the first call by the lambda; the language guarantees that this happens once even
    // when several threads arrive together. Later calls only read.
    static const auto bodies = [] {
        std::array<MethodBodies, 8> t{};
        // Starts at 1 so that entry 0 keeps its empty, value-initialised bodies as the fallback.
        for (std::size_t i = 1; i < t.size(); ++i) {
            t[i] = Builtins::direct(static_cast<Primitive>(i));
        }
        return t;
    }();
    // A kind outside the table gets the empty entry: 7 selects bodies[7], while 8 or more selects
    // bodies[0]. A negative value would become a huge size_t and land there too.
    const auto i = static_cast<std::size_t>(p);
    return bodies[i < bodies.size() ? i : 0];
}

// Each specialisation from here on ties one primitive kind to its own table. Full specialisations
// are ordinary functions, not inline ones, so they must be defined in exactly one source file. The
// template argument and the kind passed to table have to agree, because the compiler does not
// check one against the other.
template <> MethodTable PrimitiveBase<Primitive::Bool>::BuiltinMethods() const {
    return Builtins::table(Primitive::Bool);
}
template <> MethodTable PrimitiveBase<Primitive::Bytes>::BuiltinMethods() const {
    return Builtins::table(Primitive::Bytes);
}
template <> MethodTable PrimitiveBase<Primitive::Identifier>::BuiltinMethods() const {
    return Builtins::table(Primitive::Identifier);
}
template <> MethodTable PrimitiveBase<Primitive::U64>::BuiltinMethods() const {
    return Builtins::table(Primitive::U64);
}
template <> MethodTable PrimitiveBase<Primitive::I64>::BuiltinMethods() const {
    return Builtins::table(Primitive::I64);
}
template <> MethodTable PrimitiveBase<Primitive::U256>::BuiltinMethods() const {
    return Builtins::table(Primitive::U256);
}
template <> MethodTable PrimitiveBase<Primitive::String>::BuiltinMethods() const {
    return Builtins::table(Primitive::String);
}

} // namespace ulvo::runtime::v083
