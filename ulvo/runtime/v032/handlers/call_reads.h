#pragma once

// The shared call-argument handlers as this engine's call scope and records meet them.

#include "ulvo/runtime/common/call_handlers.h"
#include "ulvo/runtime/v032/instance.h"

namespace ulvo::runtime::v032 {

struct CallReads {
    using Scope = CallScope;
    using Value = values::Value;
    using Set = RegisterSet;
    using Record = values::CallargsRecord;
    static constexpr values::Form callargs = values::Form::Callargs;
    static constexpr uint32_t output_cap = values::Memorable;
    static constexpr const char* output_word = "memorable";
    static Value make(CallScope& s) { return s.rt->NewCallargs(); }
    static void recycle(CallScope& s, Set& set) { s.rt->Recycle(set); }
};
using Calls = handlers::CallOps<CallReads>;

} // namespace ulvo::runtime::v032
