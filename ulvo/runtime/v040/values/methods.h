#pragma once

// The built-in method records of the primitive kinds: one 256-slot table per kind, indexed by
// method code, made afresh on every request.

#include <array>
#include <memory>
#include <string>

#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/v040/values/text.h"
#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040::values {

// A string or byte string receiver or input, with the operations the bodies call on it.
class TextView {
public:
    explicit TextView(const values::Value& v) : v_(&v) {}

    ValueResult Merge(const values::Value& other) const { return values::Merge(*v_, other); }
    bool Lt(const TextView& o) const { return TextCompare(*v_, *o.v_) < 0; }
    bool Gt(const TextView& o) const { return TextCompare(*v_, *o.v_) > 0; }
    ValueResult GetIdx(uint64_t i) const { return values::GetIdx(*v_, i); }
    Exception SetIdx(uint64_t i, const values::Value* e) const {
        return values::SetIdx(*v_, i, e ? *e : values::Value());
    }
    ValueResult Slice(uint64_t from, uint64_t to) const { return values::Slice(*v_, from, to); }
    std::span<const uint8_t> Value() const { return TextBytes(*v_); }

private:
    const values::Value* v_;
};

using Method =
    builtins::MethodOf<Self, Value, TextView, RegisterSet, DatatypePtr, datatypes::TypeFieldsPtr>;
using MethodSelf = Method::Receiver;
using MethodOutput = Method::Output;
using MethodRunner = decltype(Method::Runner);
using MethodTable = std::array<std::shared_ptr<const Method>, 256>;

// Empty for a kind without built-in methods.
MethodTable BuiltinMethods(Primitive p);

// A built-in method's body as it is: its one result (or none), with no set made for it.
using MethodResult = tl::expected<builtins::SingleResult<Value>, Exception>;
using MethodBody = MethodResult (*)(MethodSelf&, RegisterSet&);
using MethodBodies = std::array<MethodBody, 256>;
// The bodies of a kind's built-in methods by code, as BuiltinMethods gives their methods; null
// where it gives none.
MethodBodies BuiltinBodies(Primitive p);

} // namespace ulvo::runtime::v040::values
