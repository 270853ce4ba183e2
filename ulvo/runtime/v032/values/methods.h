#pragma once

// Built-in method records: one 256-slot table per primitive kind and per context kind,
// indexed by method code.

#include <array>
#include <memory>
#include <string>

#include "ulvo/runtime/common/exception.h"
#include "ulvo/runtime/common/method_self.h"
#include "ulvo/runtime/v032/values/text.h"
#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

using runtime::Exception;

// A string or byte string receiver or input, with the operations the method bodies call.
class TextView {
public:
    using Result = tl::expected<values::Value, Exception>;

    explicit TextView(const values::Value& v) : v_(&v) {}

    Result Merge(const values::Value& other) const { return shared(values::Merge(*v_, other)); }
    bool Lt(const TextView& o) const { return TextCompare(*v_, *o.v_) < 0; }
    bool Gt(const TextView& o) const { return TextCompare(*v_, *o.v_) > 0; }
    Result GetIdx(uint64_t i) const { return shared(values::GetIdx(*v_, i)); }
    Exception SetIdx(uint64_t i, const values::Value* e) const {
        auto r = values::SetIdx(*v_, i, e ? *e : values::Value());
        return r ? share(std::move(*r)) : nullptr;
    }
    Result Slice(uint64_t from, uint64_t to) const { return shared(values::Slice(*v_, from, to)); }
    std::span<const uint8_t> Value() const { return TextBytes(*v_); }

    static Result shared(ValueResult r) {
        if (!r) {
            return tl::unexpected(share(std::move(r.error())));
        }
        return std::move(*r);
    }

private:
    const values::Value* v_;
};

using MethodRecord =
    builtins::MethodOf<Self, Value, TextView, RegisterSet, DatatypePtr, datatypes::TypeFieldsPtr>;
using MethodSelf = MethodRecord::Receiver;
using MethodOutput = MethodRecord::Output;
using MethodRunner = decltype(MethodRecord::Runner);

// This generation's callers take the exception untraced and unshared.
struct Method : MethodRecord {
    tl::expected<RegisterSet, Untraced> Run(Self& self, RegisterSet& inputs) const {
        auto out = MethodRecord::Run(self, inputs);
        if (!out) {
            return tl::unexpected(*out.error());
        }
        return std::move(*out);
    }
};
using MethodTable = std::array<std::shared_ptr<const Method>, 256>;

// Empty for a kind without built-in methods.
MethodTable BuiltinMethods(Primitive p);

// A primitive's built-in method's body as it is: its one result (or none), with no set made
// for it.
using MethodResult = tl::expected<builtins::SingleResult<Value>, Exception>;
using MethodBody = MethodResult (*)(MethodSelf&, RegisterSet&);
using MethodBodies = std::array<MethodBody, 256>;
// The bodies of a primitive's built-in methods by code, as BuiltinMethods gives their methods;
// null where it gives none.
MethodBodies BuiltinBodies(Primitive p);
// The tables of the environment, interaction and participant values.
MethodTable EnvironmentMethods();
MethodTable InteractionMethods();
MethodTable ParticipantMethods();

} // namespace ulvo::runtime::v032::values
