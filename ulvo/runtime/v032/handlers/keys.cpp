// Entries of keyed collections, and the receiver of the running method.

#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/values/access.h"

namespace ulvo::runtime::v032 {

namespace {

Continuation opGETKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation refused;
    if (!s.keyed(a[1], a[2], refused)) {
        return refused;
    }
    auto v = values::KeyGet(s.reg(a[1]), s.reg(a[2]));
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

Continuation opSETKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation refused;
    if (!s.keyed(a[0], a[1], refused)) {
        return refused;
    }
    // The collection changes in its own record, which the register goes on holding.
    if (auto e = values::KeySet(s.reg(a[0]), s.reg(a[1]), s.reg(a[2]))) {
        return s.raise(0, *e);
    }
    return Continuation::done();
}

Continuation opDELKEY(CallScope& s, std::span<const uint8_t> a) {
    Continuation refused;
    if (!s.keyed(a[0], a[1], refused)) {
        return refused;
    }
    if (auto e = values::KeyDel(s.reg(a[0]), s.reg(a[1]))) {
        return s.raise(0, *e);
    }
    return Continuation::done();
}

Continuation opGETSELF(CallScope& s, std::span<const uint8_t> a) {
    auto self = s.getSelf();
    if (!self) {
        return s.raise(0, std::move(self.error()));
    }
    s.memory.Set(a[0], (*self)->source);
    return Continuation::done();
}

Continuation opSETSELF(CallScope& s, std::span<const uint8_t> a) {
    if (auto e = s.setSelf(s.reg(a[0]))) {
        return s.raise(0, std::move(*e));
    }
    return Continuation::done();
}

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opGETKEY, v032::opGETKEY)
ULVO_OP_HANDLER(opSETKEY, v032::opSETKEY)
ULVO_OP_HANDLER(opDELKEY, v032::opDELKEY)
ULVO_OP_HANDLER(opGETSELF, v032::opGETSELF)
ULVO_OP_HANDLER(opSETSELF, v032::opSETSELF)

} // namespace ulvo::runtime::v032
