#pragma once

// The receiver of a built-in method as the bodies read it, for the generations whose receiver
// record holds its `Value` in `source` and replaces it through `Update`.

#include <optional>
#include <utility>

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

} // namespace ulvo::runtime::builtins
