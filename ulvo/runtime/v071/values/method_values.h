/*
 * Supplies the shared method-body templates with what they need to work on this engine's
 * registers: plain values are read out of a register, worked on, and wrapped in a new one. Readers
 * cast without a check, so control must reach them after the types were validated. A read by
 * reference, span or view points into the register and lives no longer than what it points at,
 * while a maker's result is a register of its own. Failures travel back as the unexpected side of
 * a ValueResult.
 */
#pragma once

// The values adapter the shared built-in method bodies read the 0.7.1 primitive values
// through. Only the method sources include it: each has the adapter as its own.

#include <limits>
#include <type_traits>

#include "ulvo/runtime/common/builtin_methods.h"
#include "ulvo/runtime/common/register_pool.h"
#include "ulvo/runtime/v071/events/message.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/primitive.h"
#include "ulvo/runtime/v071/values/register_file.h"

namespace ulvo::runtime::v071 {

namespace {

// The caller validated the types of the receiver and the inputs, and a storage form is its
// memory form.
struct Values {
    using Self = v071::Self;
    using Register = v071::Register;
    using RegisterPtr = v071::RegisterPtr;
    using RegisterSet = v071::RegisterSet;
    using Exception = v071::Exception;
    using ValueResult = v071::ValueResult;
    using Method = v071::Method;
    using MethodTable = v071::MethodTable;
    using MethodRunner = v071::MethodRunner;
    using MemoryBytes = v071::MemoryBytes;
    using MemoryString = v071::MemoryString;
    using Primitive = datatypes::Primitive;
    using DatatypePtr = datatypes::DatatypePtr;
    using TypeField = datatypes::TypeField;
    using TypeFields = datatypes::TypeFields;
    using VarrayType = datatypes::VarrayType;
    using Ops = datatypes::Ops;

    // A result's registers over room the thread keeps.
    static RegisterSet one(RegisterPtr v) {
        RegisterSet out;
        // The room is lent while the set is still empty, so that the value set next goes into it.
        out.lend_from(thread_registers<RegisterSet::Entry>());
        out.set(0, std::move(v));
        return out;
    }
    // Every type other than bool and int64_t falls to U64, a string or U256 too, with no compile
    // error, so ask only for bool, int64_t and uint64_t.
    template <class X>
    static constexpr Word word_kind = std::is_same_v<X, bool>      ? Word::Bool
                                      : std::is_same_v<X, int64_t> ? Word::I64
                                                                   : Word::U64;
    static RegisterPtr make_bool(bool v) { return v071::make_bool(v); }
    static RegisterPtr make_string(std::string v) { return v071::make_string(std::move(v)); }
    static RegisterPtr make_bytes(const Buffer& v) { return v071::make_bytes(v); }
    static RegisterPtr make_identifier(const Bytes32& v) {
        return std::make_shared<MemoryIdentifier>(v);
    }
    static RegisterPtr make_u64(uint64_t v) { return MemoryU64::make(v); }
    static RegisterPtr make_i64(int64_t v) { return MemoryI64::make(v); }
    static RegisterPtr make_u256(const U256& v) { return MemoryU256::make(v); }

    // The cast also holds for a storage form, because Stored<M> derives from M.
    static bool bool_of(const Register& r) { return static_cast<const MemoryBool&>(r).Value(); }
    static std::span<const uint8_t> bytes_of(const Register& r) { return bytes_in(r).Value(); }
    static const Bytes32& id_of(const Register& r) {
        return static_cast<const MemoryIdentifier&>(r).Value();
    }
    static uint64_t u64_of(const Register& r) { return static_cast<const MemoryU64&>(r).Value(); }
    static int64_t i64_of(const Register& r) { return static_cast<const MemoryI64&>(r).Value(); }
    static const U256& u256_of(const Register& r) {
        return static_cast<const MemoryU256&>(r).Value();
    }
    static std::string_view str_of(const Register& r) { return string_in(r).Value(); }
    // Self::Update can put another register in source, so a reference taken here must be fetched
    // again after an update.
    static MemoryBytes& bytes_self(Self& s) { return static_cast<MemoryBytes&>(*s.source); }
    static MemoryString& string_self(Self& s) { return static_cast<MemoryString&>(*s.source); }
    static const MemoryBytes& bytes_in(const Register& r) {
        return static_cast<const MemoryBytes&>(r);
    }
    static const MemoryString& string_in(const Register& r) {
        return static_cast<const MemoryString&>(r);
    }
    // The identifier register is a temporary; the hex text is a separate string register and
    // outlives it.
    static RegisterPtr id_hex(const Bytes32& id) { return MemoryIdentifier(id).Hex(); }
    static Result<RegisterPtr> new_varray(const DatatypePtr& elem, std::vector<RegisterPtr> v) {
        return NewMemoryVarrayFromValues(elem, std::move(v));
    }

    static DatatypePtr log_event() { return Log(); }
    static RegisterPtr log_message(std::string_view text) {
        return RegisterPtr(NewLogMessage(text));
    }
    template <class N> static ValueResult add(const N& a, const N& b) {
        auto r = checked_add(a, b);
        if (!r) {
            // The error is moved out of the failed result and shared, the form in which
            // ValueResult carries an exception.
            return tl::unexpected(share(std::move(r.error())));
        }
        return MemoryInt<N>::make(*r);
    }
    // The smallest i64 has no positive counterpart: an overflow, not a wrap.
    static ValueResult i64_abs(int64_t v) {
        if (v == std::numeric_limits<int64_t>::min()) {
            return tl::unexpected(NewException(Builtin::ArithmeticOverflow, "abs overflow"));
        }
        // The negation cannot overflow here: -5 gives 5, and -9223372036854775807 gives
        // 9223372036854775807, the largest i64.
        return MemoryI64::make(v < 0 ? -v : v);
    }
};

} // namespace

} // namespace ulvo::runtime::v071
