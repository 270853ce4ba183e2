// What the 0.8.3 instruction handlers share: the pricing of a completed instruction, the
// number adapter of the direct paths, call arguments as a register set and the failure of a
// missing capability.

#pragma once

#include <limits>
#include <type_traits>

#include "ulvo/runtime/common/number_paths.h"
#include "ulvo/runtime/v083/container.h"
#include "ulvo/runtime/v083/event_value.h"
#include "ulvo/runtime/v083/interp/effort.h"
#include "ulvo/runtime/v083/interp/handlers/handlers.h"
#include "ulvo/runtime/v083/interp/machine.h"
#include "ulvo/runtime/v083/method.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/v083/state/accessor.h"
#include "ulvo/runtime/v083/state/actor.h"
#include "ulvo/runtime/v083/state/runtime.h"

namespace ulvo::runtime::v083::handler_support {

using Args = std::span<const uint8_t>;
namespace op = opcode;

// A success: the loop adds the base, the handler what a priced operand adds to it.
[[gnu::always_inline]] inline Continuation done(Callscope& s, uint8_t code, Args a) {
    if (!priced_opcode(code)) [[likely]] {
        return Continuation::done();
    }
    return Continuation::done(s.effort_add_on(code, a));
}

using Word = decltype(Callscope::memory)::Word;

// What a word of this kind in an opcode's priced operand adds to its base.
[[gnu::always_inline]] inline uint64_t word_add_on(uint8_t code, Primitive kind) {
    return kWordEffort[code][word_index(kind)] - kPricedBase[code].base;
}

// The word of a register of the exact memory bool, u64 or i64 class.
[[gnu::always_inline]] inline std::optional<Word> word_in(const RegisterPtr& p) {
    if (!p) {
        return std::nullopt;
    }
    if (is_exactly<MemoryU64>(*p)) {
        return Word{static_cast<const MemoryU64&>(*p).MemoryU64::Value(), Primitive::U64};
    }
    if (is_exactly<MemoryBool>(*p)) {
        return Word{static_cast<const MemoryBool&>(*p).MemoryBool::Value(), Primitive::Bool};
    }
    if (is_exactly<MemoryI64>(*p)) {
        return Word{static_cast<uint64_t>(static_cast<const MemoryI64&>(*p).MemoryI64::Value()),
                    Primitive::I64};
    }
    return std::nullopt;
}

// The word a storage bool, u64 or i64 not swept holds, which its gather would give as a memory
// register.
[[gnu::always_inline]] inline std::optional<Word> stored_word_in(const Register& r) {
    if (is_exactly<StorageU64>(r)) {
        const auto& v = static_cast<const StorageU64&>(r);
        return v.Swept() ? std::nullopt : std::optional(Word{v.MemoryU64::Value(), Primitive::U64});
    }
    if (is_exactly<StorageBool>(r)) {
        const auto& v = static_cast<const StorageBool&>(r);
        return v.Swept() ? std::nullopt
                         : std::optional(Word{v.MemoryBool::Value(), Primitive::Bool});
    }
    if (is_exactly<StorageI64>(r)) {
        const auto& v = static_cast<const StorageI64&>(r);
        return v.Swept() ? std::nullopt
                         : std::optional(Word{static_cast<uint64_t>(v.MemoryI64::Value()),
                                              Primitive::I64});
    }
    return std::nullopt;
}

// The word of register r: held in place, or read from a register of the exact memory bool,
// u64 or i64 class.
[[gnu::always_inline]] inline std::optional<Word> word_of(const Callscope& s, uint8_t r) {
    if (const Word* w = s.word(r)) [[likely]] {
        return *w;
    }
    return word_in(s.memory.get(r));
}

// The number adapter of the direct paths: memory and storage forms read through their views.
struct Numbers {
    using Bool = MemoryBool;
    using U64 = MemoryU64;
    static constexpr Primitive kU64 = Primitive::U64;
    static constexpr Primitive kI64 = Primitive::I64;
    [[gnu::always_inline]] static std::optional<Word> word(const Callscope& s, uint8_t r) {
        return word_of(s, r);
    }
    // The comparison method of a number kind.
    [[gnu::always_inline]] static const Method* word_method(Machine& m, Primitive kind,
                                                            uint8_t code) {
        if (code >= 4 && code <= 6) [[likely]] {
            return m.wordComparison(kind, code);
        }
        return m.lookupTypeMethod(*datatypes::primitive(kind), code).builtin;
    }
    static uint64_t u64(const Register& r) {
        return static_cast<const MemoryU64&>(r).MemoryU64::Value();
    }
    template <class F> static bool visit(const Register& x, const Register& y, F&& f) {
        // Two memory u64s, the common case, read without a virtual call; their class has
        // one type.
        if (is_exactly<MemoryU64>(x) && is_exactly<MemoryU64>(y)) [[likely]] {
            return f(std::type_identity<MemoryU64>{},
                     static_cast<const MemoryU64&>(x).MemoryU64::Value(),
                     static_cast<const MemoryU64&>(y).MemoryU64::Value());
        }
        if (x.Type() != y.Type()) {
            return false;
        }
        if (const U64Value* p = x.as_u64()) {
            const U64Value* q = y.as_u64();
            return q != nullptr && f(std::type_identity<MemoryU64>{}, p->Value(), q->Value());
        }
        if (const I64Value* p = x.as_i64()) {
            const I64Value* q = y.as_i64();
            return q != nullptr && f(std::type_identity<MemoryI64>{}, p->Value(), q->Value());
        }
        if (const U256Value* p = x.as_u256()) {
            const U256Value* q = y.as_u256();
            return q != nullptr && f(std::type_identity<MemoryU256>{}, p->Value(), q->Value());
        }
        return false;
    }
    // Primitive method tables are the same on every machine: looked up once per type.
    template <class M> static const Method* method(Machine& m, const Register& x, uint8_t code) {
        static const std::array<const Method*, 3> found = {
            m.lookupTypeMethod(*x.Type(), 4).builtin, m.lookupTypeMethod(*x.Type(), 5).builtin,
            m.lookupTypeMethod(*x.Type(), 6).builtin};
        return code >= 4 && code <= 6 ? found[code - 4]
                                      : m.lookupTypeMethod(*x.Type(), code).builtin;
    }
};

// A register set from call arguments, by argument position, in room the machine lends.
inline RegisterSet args_to_set(Machine& m, const Callargs& c) {
    RegisterSet set;
    set.lend_from(m.registers());
    const RegisterSet& args = c.slots();
    for (std::size_t i = 0; i < args.slots(); ++i) {
        const auto slot = static_cast<uint8_t>(i);
        if (const Word* w = args.word(slot)) {
            set.set_word(slot, w->kind, w->value);
        } else if (const RegisterPtr& v = args.get(slot); !IsNull(v.get())) {
            set.set(slot, v);
        }
    }
    return set;
}

inline Continuation missing(Callscope& s, const char* capability, uint8_t r) {
    return s.fail(0, builtin_exceptionf(Builtin::NotImplemented, "does not implement %v: $%v",
                                        capability, r));
}

} // namespace ulvo::runtime::v083::handler_support
