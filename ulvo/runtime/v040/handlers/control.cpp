#include "ulvo/runtime/v040/machine.h"

namespace ulvo::runtime::v040 {

namespace {

Continuation opTERM(CallScope&, std::span<const uint8_t>) {
    return Continuation::term();
}

Continuation opDEST(CallScope&, std::span<const uint8_t>) {
    return Continuation::ok(1);
}

} // namespace

void AddControlHandlers(HandlerTable& t) {
    t[0x00] = opTERM;
    t[0x01] = opDEST;
}

} // namespace ulvo::runtime::v040
