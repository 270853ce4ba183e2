#pragma once

// The receiver and the record of a built-in method, for the generations whose receiver record
// holds its `Value` in `source` and replaces it through `Update`.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/exception.h"

namespace ulvo::runtime::builtins {

// `*source` is the receiver's memory value (`memory_of` is found in the namespace of `Value`),
// `text` views it when it is a string or byte string, and `Update` replaces it.
template <class Self, class Value, class TextView> struct MethodSelfOf {
    struct Source {
        const Self* self;
        const Value& operator*() const { return memory_of(self->source); }
    };
    explicit MethodSelfOf(Self& s) : self(s), source{&s}, text(s.source) {}

    Self& self;
    Source source;
    TextView text;

    Exception Update(const Value* v) { return raised(self.Update(v ? *v : Value())); }
    Exception Update(const Source&) { return Update(&self.source); }

private:
    static Exception raised(Exception e) { return e; }
    static Exception raised(std::optional<Untraced> r) {
        return r ? share(std::move(*r)) : nullptr;
    }
};

// A built-in method's record: its name, receiver type, code, cost, mutability, call fields and
// the body that `Runner` points to.
template <class RunnerFn, class DatatypePtr, class TypeFieldsPtr> struct MethodRecordOf {
    std::string Name;
    DatatypePtr Type;
    uint8_t Code = 0;
    uint64_t Cost = 0;
    bool Mutable = false;
    TypeFieldsPtr Inputs;
    TypeFieldsPtr Outputs;
    RunnerFn Runner = nullptr;
};

// A built-in method record of a primitive or context kind; `Run` calls the body on the receiver.
template <class Self, class Value, class TextView, class RegisterSet, class DatatypePtr,
          class TypeFieldsPtr>
struct MethodOf : MethodRecordOf<tl::expected<RegisterSet, Exception> (*)(
                                     MethodSelfOf<Self, Value, TextView>&, RegisterSet&),
                                 DatatypePtr, TypeFieldsPtr> {
    using Receiver = MethodSelfOf<Self, Value, TextView>;
    using Output = tl::expected<RegisterSet, Exception>;

    Output Run(Self& self, RegisterSet& inputs) const {
        Receiver s(self);
        return this->Runner(s, inputs);
    }
};

} // namespace ulvo::runtime::builtins
