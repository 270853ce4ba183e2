#pragma once

// The engine's fixed native routines, built once per runtime: every primitive kind's built-in
// method table, and the digest and signature callables that logics call by number.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ulvo/runtime/common/field_forms.h"
#include "ulvo/runtime/common/quick_special.h"
#include "ulvo/runtime/v040/callable.h"
#include "ulvo/runtime/v040/values/methods.h"

namespace ulvo::runtime::v040 {

class Machine;

using BuiltinRunner =
    tl::expected<values::RegisterSet, exception::Exception> (*)(Machine&, values::RegisterSet&);

struct BuiltinCallable {
    CallFields Fields;
    std::string Name;
    uint64_t Cost = 0;
    uint64_t Point = 0;
    BuiltinRunner runner = nullptr;
};

using FieldForms = runtime::FieldForms<values::Form, values::Form::MemoryIdentifier>;

// A built-in method as a call runs it: the record, the text of its frame's scope (its type's)
// and the quick checks of its inputs and outputs.
struct BuiltinMethod {
    const values::Method* method = nullptr;
    std::string scope;
    FieldForms inputs;
    FieldForms outputs;
};

struct StandardLibrary {
    // By primitive number (null to u256).
    std::array<values::MethodTable, 8> methods;
    // Every method of `methods`, and where each primitive's codes find theirs: 0 for none,
    // else its place plus one.
    std::vector<BuiltinMethod> bound;
    std::array<std::array<uint16_t, 256>, 8> bound_at{};
    // The costs of the quick special methods, read from `methods`.
    quick::Costs quick;
    std::vector<BuiltinCallable> callables;

    // Null when the primitive has no method of that code. Inline: comparisons look up their
    // method on every run.
    const values::Method* method(datatypes::Primitive p, uint8_t code) const {
        const BuiltinMethod* b = builtin(p, code);
        return b != nullptr ? b->method : nullptr;
    }
    const BuiltinMethod* builtin(datatypes::Primitive p, uint8_t code) const {
        const auto i = static_cast<int64_t>(p);
        if (i < 0 || i >= static_cast<int64_t>(methods.size())) {
            return nullptr;
        }
        const uint16_t at = bound_at[static_cast<std::size_t>(i)][code];
        return at != 0 ? &bound[at - 1] : nullptr;
    }
    const BuiltinCallable* callable(uint64_t ptr) const {
        return ptr < callables.size() ? &callables[ptr] : nullptr;
    }
};

StandardLibrary NewStandardLibrary();

} // namespace ulvo::runtime::v040
