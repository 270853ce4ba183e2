#pragma once

// A handler of a generation's opcode table, declared in its namespace `ns` against its scope
// type, that runs the function given after its name (or a template's instance) on its operands.

#include <cstdint>
#include <span>

#include "ulvo/runtime/common/loop.h"

#define ULVO_HANDLER_IN(Scope, ns, name, ...)                                                      \
    Continuation ns::name(Scope& s, std::span<const uint8_t> a) {                                  \
        return __VA_ARGS__(s, a);                                                                  \
    }

// The same declared in `ops` against `CallScope`.
#define ULVO_OP_HANDLER(name, ...) ULVO_HANDLER_IN(CallScope, ops, name, __VA_ARGS__)
