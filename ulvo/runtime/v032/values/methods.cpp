// The built-in method tables of the 0.3.2 values: the primitives through the shared rows and
// bodies, the context kinds here.

#include "ulvo/runtime/v032/values/methods.h"

#include "support/fatal.h"
#include "ulvo/runtime/common/builtin_methods.h"
#include "ulvo/runtime/common/builtin_values.h"
#include "ulvo/runtime/common/u256_bigint.h"
#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/v032/values/list.h"

namespace ulvo::runtime::v032::values {

namespace {

// The shared bodies name the 32-byte primitive an identifier; here it is the address.
enum class SharedPrimitive : int64_t {
    // Casts both ways (SharedOps::primitive, BuiltinBodies, BuiltinMethods) carry only the number
    // across, so each one here must equal that of its counterpart in Primitive. Identifier, 4, has
    // to be the number of Address, or a table would be built for the wrong kind.
    Null = 0,
    Bool = 1,
    Bytes = 2,
    String = 3,
    Identifier = 4,
    U64 = 5,
    I64 = 6,
    U256 = 7,
};

struct SharedOps {
    static const DatatypePtr& primitive(SharedPrimitive p) {
        return datatypes::primitive(static_cast<Primitive>(p));
    }
    static datatypes::TypeFieldsPtr NewFields(std::vector<datatypes::TypeField> f) {
        return datatypes::NewFields(std::move(f));
    }
};

// The caller validated the types of the receiver and the inputs; a storage form is read
// through its memory value.
struct Values : builtins::PlainValues<values::Value, values::RegisterSet, MethodSelf, TextView> {
    // The instance calls the bodies as they are too.
    static constexpr bool direct_bodies = true;
    using Self = MethodSelf;
    using Register = values::Value;
    using RegisterPtr = values::Value;
    using RegisterSet = values::RegisterSet;
    using Exception = runtime::Exception;
    using ValueResult = tl::expected<values::Value, runtime::Exception>;
    using Method = values::Method;
    using MethodTable = values::MethodTable;
    using MethodRunner = values::MethodRunner;
    using MemoryBytes = TextView;
    using MemoryString = TextView;
    using Primitive = SharedPrimitive;
    using DatatypePtr = datatypes::DatatypePtr;
    using TypeField = datatypes::TypeField;
    using TypeFields = datatypes::TypeFields;
    using VarrayType = datatypes::VarrayType;
    using Ops = SharedOps;

    static constexpr std::string_view id_too_long = "data too long for address";

    static RegisterPtr make_string(std::string v) { return NewString(v); }
    static RegisterPtr make_bytes(Buffer v) { return NewBytes(std::move(v)); }
    static RegisterPtr make_identifier(const Bytes32& v) { return values::Value::Address(v); }
    // The result is a reference, not a copy, so it is good only while the value it was read from
    // lives.
    static const Bytes32& id_of(const Register& r) { return memory_of(r).as_address(); }
    static RegisterPtr id_hex(const Bytes32& id) { return Hex(values::Value::Address(id)); }
    static Result<RegisterPtr> new_varray(const DatatypePtr& elem, std::vector<RegisterPtr> v) {
        // The list builder takes optionals because a list element may be absent; here each item
        // moved in is present, so the new varray has no gaps.
        std::vector<std::optional<values::Value>> items(std::make_move_iterator(v.begin()),
                                                        std::make_move_iterator(v.end()));
        return NewMemoryVarrayFromValues(elem, std::move(items));
    }

    static DatatypePtr log_event() { return datatypes::LogEvent(); }
    // The log event's one topic and one field are both the text, so building cannot fail.
    static RegisterPtr log_message(std::string_view text) {
        // The cast is unchecked and relies on the log event's descriptor being an event type.
        const auto& t = static_cast<const datatypes::EventType&>(*datatypes::LogEvent());
        // Slot 0 is the one field, and it is given as a string value.
        auto e = NewEvent(t.Name(), t.topics(), t.fields(), {{0, NewString(text)}});
        if (!e) {
            velk::support::fatal("log event not built");
        }
        return std::move(*e);
    }
    // Works for whichever number type the body passes. A sum that checked_add refuses leaves as a
    // shared exception and not as a wrapped number.
    template <class N> static ValueResult add(const N& a, const N& b) {
        auto r = checked_add(a, b);
        if (!r) {
            return tl::unexpected(share(std::move(r.error())));
        }
        return lift(*r);
    }
    // The negation wraps, so the smallest i64 comes back as it is.
    static ValueResult i64_abs(int64_t v) { return values::Value::I64(wrapping_abs(v)); }
    // The runtime:: prefix on the call inside is needed: without it the name would find this
    // member, which takes a register and not a number. The same holds for i64_to_u64 below.
    static ValueResult u64_to_i64(const Register& r) {
        auto v = runtime::u64_to_i64(u64_of(r));
        if (!v) {
            return tl::unexpected(share(std::move(v.error())));
        }
        return values::Value::I64(*v);
    }
    static ValueResult i64_to_u64(const Register& r) {
        auto v = runtime::i64_to_u64(i64_of(r));
        if (!v) {
            return tl::unexpected(share(std::move(v.error())));
        }
        return values::Value::U64(*v);
    }

private:
    // The overloads choose the register's kind from the C++ type of the sum, so adding two i64
    // numbers gives an i64 register again.
    static values::Value lift(uint64_t v) { return values::Value::U64(v); }
    static values::Value lift(int64_t v) { return values::Value::I64(v); }
    static values::Value lift(const U256& v) { return values::Value::U256(v); }
};

// A context method: no inputs, one output "result", cost 10, not mutable.
struct ContextRow {
    // Also the slot in the method table; a uint8_t cannot reach past its 256 slots.
    uint8_t code;
    const char* name; // null: the method-code name
    // Published as the type of "result", so it must name the kind of value that `run` makes;
    // nothing compares the two.
    Primitive out;
    MethodRunner run;
};

// N is deduced from the row array, so a row added below is picked up without a count to keep in
// step.
template <std::size_t N>
MethodTable context_table(const DatatypePtr& type, const ContextRow (&rows)[N]) {
    // The braces set every slot to null, and a code without a row stays null.
    MethodTable t{};
    for (const ContextRow& r : rows) {
        auto m = std::make_shared<Method>();
        // Must run before anything reads the name: a null pointer cannot be turned into a string,
        // so a null name takes the one belonging to the code.
        m->Name = r.name ? r.name : method_code_string(r.code);
        m->Type = type;
        m->Code = r.code;
        m->Cost = 10;
        m->Mutable = false;
        m->Inputs = datatypes::NewFields({});
        m->Outputs = datatypes::NewFields({{"result", datatypes::primitive(r.out)}});
        m->Runner = r.run;
        // The slot holds a pointer to const, so the record is complete and read-only from here on.
        // Two rows with the same code would leave only the later one.
        t[r.code] = std::move(m);
    }
    return t;
}

MethodOutput one(Value v) {
    return Values::one(std::move(v));
}

// The receiver must have a source that holds an EnvironmentRecord with its driver set; nothing is
// tested here. That is why the env_ runners are entered only in the environment's table.
const drivers::Environment& env(MethodSelf& s) {
    return *(*s.source).ref<EnvironmentRecord>().driver;
}
// The same precondition with an InteractionRecord, for the ixn_ runners.
const drivers::Interaction& ixn(MethodSelf& s) {
    return *(*s.source).ref<InteractionRecord>().driver;
}

MethodOutput env_timestamp(MethodSelf& s, RegisterSet&) {
    return one(Value::U64(env(s).Timestamp()));
}
MethodOutput env_cluster(MethodSelf& s, RegisterSet&) {
    return one(NewString(env(s).ClusterID()));
}
// Serves two rows of the interaction table, code 9 and code 19, so both give the same 32 bytes.
MethodOutput ixn_hash(MethodSelf& s, RegisterSet&) {
    return one(Value::Address(ixn(s).Hash()));
}
MethodOutput ixn_kind(MethodSelf& s, RegisterSet&) {
    return one(NewString(ixn(s).Kind()));
}
MethodOutput ixn_fuel_limit(MethodSelf& s, RegisterSet&) {
    return one(Value::U64(ixn(s).FuelLimit()));
}
// A price beyond 256 bits is refused; a negative one wraps modulo 2^256.
MethodOutput ixn_fuel_price(MethodSelf& s, RegisterSet&) {
    const zorn::BigInt& p = ixn(s).FuelPrice();
    const bool negative = p.sign() < 0;
    // Only the magnitude is converted, and the sign is put back below. The limit of 256 bits
    // therefore holds for the magnitude of a negative price too.
    auto v = from_bigint(negative ? zorn::BigInt(-p) : p);
    if (v && negative) {
        // Unsigned subtraction from zero wraps: a price of -1 has magnitude 1 and becomes 0 - 1,
        // which is 2^256 - 1.
        v = U256() - *v;
    }
    if (!v) {
        return tl::unexpected(share(exception::NewException(exception::Builtin::ArithmeticOverflow,
                                                            "conversion overflow error")));
    }
    return one(Value::U256(*v));
}
MethodOutput participant_addr(MethodSelf& s, RegisterSet&) {
    return one(Value::Address((*s.source).ref<ParticipantRecord>().driver->Address()));
}

// In the three row tables the first number is the method code and thus the slot. Code 9 is the
// address method, and a kind's own named methods start at 16.
constexpr ContextRow environment_rows[] = {
    {16, "Timestamp", Primitive::U64, env_timestamp},
    {17, "ClusterID", Primitive::String, env_cluster},
};
constexpr ContextRow interaction_rows[] = {
    {9, "__addr__", Primitive::Address, ixn_hash},
    {16, "Kind", Primitive::String, ixn_kind},
    {17, "FuelLimit", Primitive::U64, ixn_fuel_limit},
    {18, "FuelPrice", Primitive::U256, ixn_fuel_price},
    {19, "Hash", Primitive::Address, ixn_hash},
};
// The null name makes context_table ask method_code_string for the name of code 9, where the
// interaction's row spells it out.
constexpr ContextRow participant_rows[] = {
    {9, nullptr, Primitive::Address, participant_addr},
};

} // namespace

// The number passes unchanged into SharedPrimitive, so this lookup and BuiltinMethods below depend
// on the two enumerations agreeing.
MethodBodies BuiltinBodies(Primitive p) {
    return builtins::Tables<Values>::direct(static_cast<SharedPrimitive>(p));
}

MethodTable BuiltinMethods(Primitive p) {
    return builtins::Tables<Values>::table(static_cast<SharedPrimitive>(p));
}

// Each call builds a new table with new Method records, so a caller that looks methods up often
// does better to keep the result. The two functions below work alike.
MethodTable EnvironmentMethods() {
    return context_table(EnvironmentType(), environment_rows);
}
MethodTable InteractionMethods() {
    return context_table(InteractionType(), interaction_rows);
}
MethodTable ParticipantMethods() {
    return context_table(ParticipantType(), participant_rows);
}

} // namespace ulvo::runtime::v032::values
