// Constants, pointers, and whole-register moves, tests and conversions.

#include "ulvo/runtime/common/instruction.h"
#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::v032 {

using Err = exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

Continuation opCONST(CallScope& s, std::span<const uint8_t> a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return s.raise(0, std::move(ptr.error()));
    }
    auto c = s.rt->LookupConstant(*ptr);
    if (!c) {
        return s.raise(0, NewExceptionf(Err::ReferenceNotFound, "constant %#x not found: %v", *ptr,
                                        c.error().message()));
    }
    auto v = (*c)->IntoRegister();
    if (!v) {
        return s.raise(0, NewException(Err::ValueError, v.error().message()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::ok(20);
}

// All operand bytes count toward the cost, the register's included.
Continuation opLDPTR(CallScope& s, std::span<const uint8_t> a) {
    auto p = runtime::ptrdecode(a.subspan(1));
    if (!p) {
        return s.raise(0, NewException(Err::ArithmeticOverflow, "pointer value exceeds 8 bytes"));
    }
    s.memory.Set(a[0], Value::Pointer(*p));
    return Continuation::ok(2 * a.size() + 6);
}

Continuation opISNULL(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], Value::Bool(values::IsNull(s.memory.Find(a[1]))));
    return Continuation::ok(5);
}

// A value without a zero value (ptr, cargs, a context value, an event) is refused and the
// register kept.
Continuation opZERO(CallScope& s, std::span<const uint8_t> a) {
    auto z = values::NewMemoryRegister(values::Type(s.reg(a[0])), std::nullopt);
    if (!z) {
        return s.raise(0, NewException(Err::ValueError, z.error().message()));
    }
    s.memory.Set(a[0], std::move(*z));
    return Continuation::ok(5);
}

Continuation opCLEAR(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Unset(a[0]);
    return Continuation::ok(5);
}

Continuation opSAME(CallScope& s, std::span<const uint8_t> a) {
    const bool same = values::Type(s.reg(a[1]))->Equals(*values::Type(s.reg(a[2])));
    s.memory.Set(a[0], Value::Bool(same));
    return Continuation::ok(5);
}

Continuation opCOPY(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.reg(a[1]);
    if (!v.has(values::Memorable)) {
        return s.lacks("memorable", a[1]);
    }
    s.memory.Set(a[0], values::Copy(v));
    return Continuation::ok(5);
}

Continuation opSWAP(CallScope& s, std::span<const uint8_t> a) {
    Value x = s.reg(a[0]);
    Value y = s.reg(a[1]);
    s.memory.Set(a[0], std::move(y));
    s.memory.Set(a[1], std::move(x));
    return Continuation::ok(5);
}

Continuation opTYPEOF(CallScope& s, std::span<const uint8_t> a) {
    s.memory.Set(a[0], values::NewString(values::Type(s.reg(a[1]))->String()));
    return Continuation::ok(20);
}

Continuation opSERIAL(CallScope& s, std::span<const uint8_t> a) {
    const Value& v = s.reg(a[1]);
    if (!v.has(values::Memorable)) {
        return s.lacks("memorable", a[1]);
    }
    s.memory.Set(a[0], values::NewBytes(values::Data(v)));
    return Continuation::ok(20);
}

Continuation opDESERIAL(CallScope& s, std::span<const uint8_t> a) {
    const Value& pattern = s.reg(a[0]);
    const Value& src = s.reg(a[1]);
    if (!datatypes::is_primitive(*values::Type(src), datatypes::Primitive::Bytes)) {
        return s.not_a("bytes", a[1]);
    }
    if (values::IsNull(&pattern)) {
        return s.raise(0, NewExceptionf(Err::ValueError, "$%v is null", a[0]));
    }
    auto v =
        values::NewMemoryRegister(values::Type(pattern), values::bytes_of(values::memory_of(src)));
    if (!v) {
        return s.raise(
            0, NewExceptionf(Err::TypeError, "register value not created %v", v.error().message()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::ok(20);
}

} // namespace

void AddRegisterHandlers(InstructionSet& t) {
    t[16] = opCONST;
    for (uint8_t op = 17; op <= 24; ++op) {
        t[op] = opLDPTR;
    }
    t[32] = opISNULL;
    t[33] = opZERO;
    t[34] = opCLEAR;
    t[35] = opSAME;
    t[36] = opCOPY;
    t[37] = opSWAP;
    t[38] = opTYPEOF;
    t[39] = opSERIAL;
    t[40] = opDESERIAL;
}

} // namespace ulvo::runtime::v032
