#pragma once

// A record form written over a value in place: a value about to be replaced whose record no
// other value shares takes the new contents itself, so that a value made again on every turn of
// a loop (a storage form read or recorded anew) makes no new record. For the generations whose
// values name their record by form (`FormValue`). A `Record` here is made as
// `Record(where, held)` and filled again by `fill(where, held)`.

#include <memory>
#include <utility>

#include "ulvo/runtime/common/form_value.h"

namespace ulvo::runtime {

// The record `v` holds, as `Record`, when `holds` says its form holds one of that kind and no
// other value shares it; else null.
template <class Record, class Value> Record* sole_record(const Value& v, bool holds) {
    const auto& o = v.object();
    return holds && o && o.use_count() == 1 ? &v.template ref<Record>() : nullptr;
}

// `into` as a value of form `f` over a `Record` of (where, held): the one it holds, filled
// again, when `holds` says it holds one and it is its alone; else a new one.
template <class Record, class Value, class Form, class Where>
void put_record(Value& into, Form f, bool holds, const Where& where, Value&& held) {
    if (Record* r = sole_record<Record>(into, holds)) {
        r->fill(where, std::move(held));
        if (into.form() != f) {
            into = Value::Ref(f, into.object());
        }
        return;
    }
    into = Value::Ref(f, std::make_shared<Record>(where, std::move(held)));
}

// Before `into` is written as put_record writes it: a value there that holds no record of its
// own trades places with `spare`, which the writer keeps for its next write. A record replaced
// while another value still holds it is then filled again once that value lets it go.
template <class Value> void trade_for_spare(Value& into, Value& spare) {
    const auto& o = into.object();
    if (!o || o.use_count() != 1) {
        std::swap(into, spare);
    }
}

// A value of form `f` over the `Record` of (where, held) that `kept` holds, filled again when
// no other value shares it, else over a new one, which `kept` then holds. A value made anew each
// time the last one is let go (a storage field loaded on every turn) then makes its record once.
template <class Record, class Value, class Form, class Where>
Value kept_record(std::shared_ptr<HeldRecord>& kept, Form f, const Where& where, Value&& held) {
    if (kept && kept.use_count() == 1) {
        static_cast<Record&>(*kept).fill(where, std::move(held));
    } else {
        kept = std::make_shared<Record>(where, std::move(held));
    }
    return Value::Ref(f, kept);
}

} // namespace ulvo::runtime
