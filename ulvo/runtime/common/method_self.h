#pragma once

// The receiver and the record of a built-in method, for the generations whose receiver record
// holds its `Value` in `source` and replaces it through `Update`.

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/exception.h"

namespace ulvo::runtime::builtins {

// The receiver of a method call in the generations before assets: its value, and whether the
// method may replace it. `Raised` is how the generation hands back an exception, empty on
// success; `TypeOf` gives a value's descriptor.
template <class Value, class Raised, auto TypeOf> struct ReceiverOf {
    bool mutable_ = false;
    Value source;

    const Value& Fetch() const { return source; }
    // NonMutableMethod when the method may not replace it; TypeError for another type.
    Raised Update(const Value& v) {
        if (!mutable_) {
            return raise(new_exception(kind::NonMutableMethod, "cannot mutate method self"));
        }
        if (!TypeOf(source)->Equals(*TypeOf(v))) {
            return raise(
                new_exception(kind::TypeError, "method self update with incompatible type"));
        }
        source = v;
        return Raised();
    }

    static Raised raise(Untraced e) {
        if constexpr (std::is_same_v<Raised, Exception>) {
            return share(std::move(e));
        } else {
            return Raised(std::move(e));
        }
    }
};

// `*source` is the receiver's memory value (`memory_of` is found in the namespace of `Value`),
// `text` views it when it is a string or byte string, and `Update` replaces it.
template <class Self, class Value, class TextView> struct MethodSelfOf {
    struct Source {
        const Value* held;
        const Value& operator*() const { return memory_of(*held); }
    };
    explicit MethodSelfOf(Self& s) : self(s), source{&s.source}, text(s.source) {}
    // A receiver read where it stands, for a method that may not replace it: `s` is not
    // mutable, so its Update refuses before it reads a value.
    MethodSelfOf(Self& s, const Value& held) : self(s), source{&held}, text(held) {}

    Self& self;
    Source source;
    TextView text;

    Exception Update(const Value* v) { return raised(self.Update(v ? *v : Value())); }
    Exception Update(const Source& s) { return Update(s.held); }

private:
    static Exception raised(Exception e) { return e; }
    static Exception raised(std::optional<Untraced> r) {
        return r ? share(std::move(*r)) : nullptr;
    }
};

// The one result of a built-in method's body, or none: a bool, u64 or i64 as its word, else
// its register (`Reg`), for the caller to put where the result goes.
template <class Reg> struct SingleResult {
    enum class Form : uint8_t { None, Bool, U64, I64, Register };
    template <class X>
    static constexpr Form form_of = std::is_same_v<X, bool>      ? Form::Bool
                                    : std::is_same_v<X, int64_t> ? Form::I64
                                                                 : Form::U64;
    Form form = Form::None;
    uint64_t word = 0;
    Reg reg{};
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
