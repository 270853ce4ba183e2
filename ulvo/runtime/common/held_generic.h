#pragma once

// The generic handlers of the opcodes whose handlers take a held path first (held_number.h,
// flat_list_quick.h): each runs its handler's generic path alone. A generation's generic table
// holds them in the quick ones' slots, so that tests can hold both paths side by side and no
// handler asks whether the held paths run.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <utility>

#include "ulvo/runtime/common/loop.h"

namespace ulvo::runtime::held {

// The table `quick` with the generic handler of each pair in place of the quick one, wherever
// that one sits.
template <class Table, class Handler>
Table generic_table(Table quick, std::initializer_list<std::pair<Handler, Handler>> pairs) {
    for (auto& slot : quick) {
        for (const auto& [q, generic] : pairs) {
            if (slot == q) {
                slot = generic;
            }
        }
    }
    return quick;
}

} // namespace ulvo::runtime::held

// A generic handler, declared in a generation's `generic` against its `CallScope`, that runs
// the function given after its name on its operands.
#define ULVO_GENERIC_HANDLER(name, ...)                                                            \
    Continuation generic::name(CallScope& s, std::span<const uint8_t> a) {                         \
        return __VA_ARGS__(s, a);                                                                  \
    }

// The generic table of a generation, `Table` from its quick table `t`: the handlers of its
// `generic` in the slots of those of its `ops` of the same names.
#define ULVO_GENERIC_TABLE(Table, t)                                                               \
    ::ulvo::runtime::held::generic_table<Table, Table::value_type>(                                \
        t, {{ops::opINCR, generic::opINCR},                                                        \
            {ops::opDECR, generic::opDECR},                                                        \
            {ops::opADD, generic::opADD},                                                          \
            {ops::opSUB, generic::opSUB},                                                          \
            {ops::opMUL, generic::opMUL},                                                          \
            {ops::opDIV, generic::opDIV},                                                          \
            {ops::opMOD, generic::opMOD},                                                          \
            {ops::opGETIDX, generic::opGETIDX},                                                    \
            {ops::opAPPEND, generic::opAPPEND}})
