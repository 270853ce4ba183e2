#pragma once

// A handler of a generation's opcode table, declared in its `ops` against its `CallScope`, that
// runs the function given after its name (or a template's instance) on its operands.

#include <cstdint>
#include <span>

#include "ulvo/runtime/common/loop.h"

#define ULVO_OP_HANDLER(name, ...)                                                                 \
    Continuation ops::name(CallScope& s, std::span<const uint8_t> a) {                             \
        return __VA_ARGS__(s, a);                                                                  \
    }

// A handler named in a generation's namespace `ns`, declared there as a constant pointer of
// its table's handler type: the function given after its name (or a template's instance),
// which the table then holds itself.
#define ULVO_HANDLER_AS(ns, name, ...) const ns::Handler ns::name = __VA_ARGS__;
