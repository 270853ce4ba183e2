#pragma once

// What a machine keeps between the calls it runs, so that a call makes no allocation of its
// own: the room of register sets (a routine's memory, its outputs, a call's inputs, a built-in
// method's results), lent when the set is made and given back when it is done with, in the pool
// the thread keeps for the machines running on it, and the call argument tables of each
// call depth, held here as well as by the register a table is in and handed out again at that
// depth once no register holds it.
//
// `Slots` is the generation's `common::WordSlots`; `Table` its call argument table, with
// `Clear()`, `held()` and `Hold()`, and `Ptr` the shared pointer its registers are.

#include <cstddef>
#include <memory>
#include <vector>

#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/register_pool.h"

namespace ulvo::runtime::common {

template <class Slots, class Table, class Ptr> class CallRoom {
public:
    static RegisterPool<typename Slots::Entry>& registers() {
        return thread_registers<typename Slots::Entry>();
    }
    // The set emptied and its room kept.
    static void recycle(Slots& set) { set.give_to(registers()); }
    // A routine's memory at `depth` done with: its room kept, and the argument tables of the
    // depth that no register holds any more emptied, so that they keep nothing alive.
    void end_routine(Slots& memory, std::size_t depth) {
        recycle(memory);
        if (depth < tables_.size()) {
            for (Ptr& t : tables_[depth]) {
                if (t.use_count() == 1) {
                    static_cast<Table&>(*t).Clear();
                }
            }
        }
    }
    // An empty table for a register at `depth`: one of the depth's that no register holds, or
    // a new one the depth then holds too.
    [[gnu::always_inline]] Ptr take_args(std::size_t depth) {
        if (depth < tables_.size()) [[likely]] {
            for (const Ptr& t : tables_[depth]) {
                if (t.use_count() == 1) {
                    static_cast<Table&>(*t).Clear();
                    return t;
                }
            }
        }
        return new_args(depth);
    }
    // The table a register holds, when nothing but the register (and the depth that made it)
    // holds it: it may then change in place, as nothing else can tell.
    static Table* sole_args(const Ptr* r) {
        if (r != nullptr && *r && is_exactly<Table>(**r)) {
            auto& t = static_cast<Table&>(**r);
            if (r->use_count() == (t.held() ? 2 : 1)) {
                return &t;
            }
        }
        return nullptr;
    }

private:
    [[gnu::noinline]] Ptr new_args(std::size_t depth) {
        if (depth >= tables_.size()) {
            tables_.resize(depth + 1);
        }
        auto t = std::make_shared<Table>();
        t->Hold();
        tables_[depth].push_back(t);
        return t;
    }

    std::vector<std::vector<Ptr>> tables_;
};

} // namespace ulvo::runtime::common
