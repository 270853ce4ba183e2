#pragma once

// Calls that the generations with call scopes make alike: a callable between the checks of
// its inputs and outputs, and a method of a register's value through its method code, with
// the scope's access levels set to none while the method runs.
//
// The machine `M` provides `trace(Untraced)`, `invoke(callable, inputs)`, `invoke(method,
// self, inputs)` for both method kinds and `typeMethod(type, code)`, a MethodCache's find; the
// scope provides `machine`, `access`, `reg(r)` and `set(r, value)`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/action.h"
#include "ulvo/runtime/common/exception.h"

namespace ulvo::runtime {

template <class M, class C, class RegisterSet>
tl::expected<RegisterSet, Traced> checked_call(M& m, const C& c, RegisterSet& inputs) {
    using Out = tl::expected<RegisterSet, Traced>;
    // One result, returned on every path, is built in the caller's place.
    auto in = inputs.Validate(*c.Fields.Inputs, false);
    Out out = in ? m.invoke(c, inputs) : Out(tl::unexpected(m.trace(invalid_inputs(in.error()))));
    if (out) {
        if (auto v = out->Validate(*c.Fields.Outputs, true); !v) {
            out = tl::unexpected(m.trace(invalid_outputs(v.error())));
        }
    }
    return out;
}

// The methods of receiver types found last, by type and code: a method call in a loop asks for
// the same one turn after turn. An entry holds its type, so that the address names no other
// while the entry stands; `clear()` where the methods a type names may change. Only found
// methods are kept.
template <class Ref, class TypePtr> class MethodCache {
public:
    template <class Find> Ref find(const TypePtr& type, uint8_t code, Find&& lookup) {
        Entry& e = entries_[slot(type.get(), code)];
        if (e.type.get() == type.get() && e.code == code && e.type) [[likely]] {
            return e.ref;
        }
        Ref found = lookup(*type, code);
        if (found) {
            e = Entry{type, code, found};
        }
        return found;
    }
    void clear() { entries_ = {}; }

private:
    struct Entry {
        TypePtr type;
        uint8_t code = 0;
        Ref ref;
    };
    static constexpr std::size_t kEntries = 8;
    static std::size_t slot(const void* type, uint8_t code) {
        return (reinterpret_cast<std::uintptr_t>(type) / 16 + code) % kEntries;
    }
    std::array<Entry, kEntries> entries_;
};

// The scope as a method call sees it: a receiver held as a word other than a pointer is read
// through the machine's register for words of its kind (`machine.receiver(Words::index(kind))`),
// which `Words::fill(register, kind, word)` fills in place while nothing else holds it or makes
// anew; the word stays in its slot.
template <class Scope, class Words> struct ReceiverScope {
    Scope& scope;
    decltype(Scope::machine) machine;
    decltype(Scope::access) access;

    explicit ReceiverScope(Scope& s) : scope(s), machine(s.machine), access(s.access) {}

    const auto& reg(uint8_t r) {
        const auto* w = scope.memory.word(r);
        if (w == nullptr || w->kind == Words::kPointer) {
            return scope.reg(r);
        }
        auto& spare = machine.receiver(Words::index(w->kind));
        Words::fill(spare, w->kind, w->value);
        return spare;
    }
    template <class Ptr> void set(uint8_t r, Ptr v) { scope.set(r, std::move(v)); }
};

// A failed method leaves the receiver register and the access levels as they were; a
// successful one writes its receiver back, which a mutable method may have replaced.
template <class Self, class Scope, class RegisterSet, class CodeName>
tl::expected<RegisterSet, Traced> call_method(Scope& s, uint8_t r, uint8_t code,
                                              RegisterSet& inputs, CodeName&& code_name) {
    const auto& recv = s.reg(r);
    auto m = s.machine.typeMethod(recv->Type(), code);
    if (!m) {
        return tl::unexpected(
            s.machine.trace(new_exceptionf(kind::NotImplemented, "%v does not implement %v",
                                           recv->Type()->String(), code_name(code))));
    }
    Self self{m.mutable_(), recv};
    if (auto v = inputs.Validate(m.inputs(), false); !v) {
        return tl::unexpected(s.machine.trace(invalid_inputs(v.error())));
    }
    // A built-in sees its receiver and inputs alone, never the access levels.
    std::optional<DynamicAccess> saved;
    if (s.access != nullptr && m.builtin == nullptr) {
        saved = *s.access;
        *s.access = DynamicAccess{2, 2, 2, 2};
    }
    auto out = m.builtin != nullptr ? s.machine.invoke(*m.builtin, self, inputs)
                                    : s.machine.invoke(*m.defined, self, inputs);
    if (saved) {
        *s.access = *saved;
    }
    if (!out) {
        return out;
    }
    if (auto v = out->Validate(m.outputs(), true); !v) {
        return tl::unexpected(s.machine.trace(invalid_outputs(v.error())));
    }
    // A method that may not change its receiver leaves the register as it is.
    if (self.mutable_) {
        s.set(r, std::move(self.source));
    }
    return out;
}

} // namespace ulvo::runtime
