// Constants, pointers, and whole-register moves, tests and conversions.

#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/common/register_handlers.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

// CONST of a constant not yet cached or not held in place.
[[gnu::noinline]] Continuation const_decoded(CallScope& s, std::span<const uint8_t> a) {
    // opCONST also comes here when the register holds no pointer, and this read is what raises for
    // it.
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return s.raise(0, std::move(ptr.error()));
    }
    // LookupConstant decodes on a miss and keeps the result in the instance's cache. If the
    // constant is held in place, the next CONST of the same pointer is served by opCONST alone.
    auto c = s.rt->LookupConstant(*ptr);
    if (!c) {
        return s.raise(0, NewExceptionf(Err::ReferenceNotFound, "constant %#x not found: %v", *ptr,
                                        c.error().message()));
    }
    // A constant can decode as an element and still give no register value. That raises a
    // ValueError, apart from the ReferenceNotFound above.
    auto v = (*c)->IntoRegister();
    if (!v) {
        return s.raise(0, NewException(Err::ValueError, v.error().message()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The quick path needs three things: a pointer in a[1], the constant in the cache and its value
// held in place. If one is missing, const_decoded does the work from the start.
Continuation opCONST(CallScope& s, std::span<const uint8_t> a) {
    const Value& p = s.reg(a[1]);
    if (p.form() == values::Form::Pointer) [[likely]] {
        if (const Constant* c = s.rt->Cached<Constant>(p.as_u64()); c != nullptr && c->Held) {
            runtime::put_in_place(s.memory, a[0], *c->Held);
            return Continuation::done();
        }
    }
    return const_decoded(s, a);
}

// All operand bytes count toward the cost, the register's included.
[[gnu::noinline]] Continuation pointer_overflow(CallScope& s) {
    return s.raise(0, NewException(Err::ArithmeticOverflow, "pointer value exceeds 8 bytes"));
}

// A pointer of more than one byte.
[[gnu::noinline]] Continuation ldptr_wide(CallScope& s, std::span<const uint8_t> a) {
    // The first byte is the target register and the rest is the pointer, so decoding starts at
    // byte 1.
    auto p = runtime::ptrdecode(a.subspan(1));
    if (!p) [[unlikely]] {
        return pointer_overflow(s);
    }
    runtime::put_word<Value>(s.memory, a[0], values::Form::Pointer, *p);
    // The cost is given outright instead of being left to the table, because it grows with the
    // operand. A pointer of three bytes has a.size() 4, the register's byte included.
    return Continuation::ok(pointer_load_cost(a.size()));
}

// Two operand bytes mean the register and a pointer of one byte, which needs no decoding: {5, 32}
// puts pointer 32 in register 5 at the cost for two bytes.
Continuation opLDPTR(CallScope& s, std::span<const uint8_t> a) {
    // Most pointers a routine loads are jump targets of one byte.
    if (a.size() == 2) [[likely]] {
        runtime::put_word<Value>(s.memory, a[0], values::Form::Pointer, a[1]);
        return Continuation::ok(pointer_load_cost(2));
    }
    return ldptr_wide(s, a);
}

// What the shared register handlers read of this runtime. RegisterOps builds the moves, tests and
// conversions on it, and ULVO_REGISTER_HANDLERS binds them below.
struct RegisterReads {
    using Scope = CallScope;
    using Value = values::Value;
    static constexpr auto memorable = values::Memorable;
    static const Value& reg(const CallScope& s, uint8_t r) { return s.reg(r); }
    // A register made from the type with no data, so the type of the old value decides which zero
    // comes out.
    static Result<Value> zero_of(const Value& v) {
        return values::NewMemoryRegister(values::Type(v), std::nullopt);
    }
    static auto value_error(std::string m) { return NewException(Err::ValueError, std::move(m)); }
    static Value type_name(const Value& v) { return values::NewString(values::Type(v)->String()); }
};
using Registers = handlers::RegisterOps<RegisterReads>;

// Only a value with memory contents has bytes to give. They are collected before a[0] is written,
// so a[0] and a[1] may be one register.
Continuation opSERIAL(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.reg(a[1]);
    if (!v.has(values::Memorable)) {
        return s.lacks("memorable", a[1]);
    }
    s.memory.Set(a[0], values::NewBytes(values::Data(v)));
    return Continuation::done();
}

// Register a[0] is both pattern and target: the type of the value already in it decides how the
// bytes in a[1] are read. A routine must therefore put a value of the wanted type there first, and
// a null, which names no such type, is refused.
Continuation opDESERIAL(CallScope& s, std::span<const uint8_t> a) {
    const Value& pattern = s.reg(a[0]);
    const Value& src = s.reg(a[1]);
    if (!datatypes::is_primitive(*values::Type(src), datatypes::Primitive::Bytes)) {
        return s.not_a("bytes", a[1]);
    }
    if (values::IsNull(&pattern)) {
        return s.raise(0, NewExceptionf(Err::ValueError, "$%v is null", a[0]));
    }
    // `pattern` refers into register a[0], so its type has to be read before the Set below
    // replaces the value. Bytes that do not fit the type raise a TypeError and leave the pattern
    // in place.
    auto v =
        values::NewMemoryRegister(values::Type(pattern), values::bytes_of(values::memory_of(src)));
    if (!v) {
        return s.raise(
            0, NewExceptionf(Err::TypeError, "register value not created %v", v.error().message()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opCONST, v032::opCONST)
ULVO_REGISTER_HANDLERS(Registers, opTYPEOF)
ULVO_OP_HANDLER(opSERIAL, v032::opSERIAL)
ULVO_OP_HANDLER(opDESERIAL, v032::opDESERIAL)
ULVO_OP_HANDLER(opLDPTR, v032::opLDPTR)

} // namespace ulvo::runtime::v032
