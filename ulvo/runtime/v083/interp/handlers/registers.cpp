// Registers and value shaping: pointers, copies, forms, makes, list shaping and encoding.

#include "ulvo/runtime/v083/interp/handlers/quick.h"

namespace ulvo::runtime::v083 {

namespace {

using namespace handler_support;

// --- registers ---------------------------------------------------------------------------

Continuation opISNULL(Callscope& s, Args a) {
    // A word held in place settles the question at once: a u64 word of 0 gives false, since zero
    // is a value and not a null. The register is fetched from memory and tested with IsNull only
    // where no word is there.
    const bool null = s.word(a[1]) == nullptr && IsNull(s.memory.get(a[1]).get());
    direct::put<MemoryBool>(s, a[0], null);
    return done(s, op::ISNULL, a);
}

Continuation opZERO(Callscope& s, Args a) {
    // The destination is also the operand: its own type decides which zero is made. The zero is
    // built before the set, so a type that cannot be zeroed leaves the register as it was.
    const DatatypePtr& t = s.reg(a[0])->Type();
    auto z = NewExplicitZeroRegister(t);
    if (!z) {
        return s.fail(0, builtin_exceptionf(Builtin::ValueError, "cannot zero %v: %v", t->String(),
                                            z.error().message()));
    }
    s.set(a[0], std::move(*z));
    return done(s, op::ZERO, a);
}

Continuation opCLEAR(Callscope& s, Args a) {
    // Puts an empty pointer in the register, so the old value's type goes with it; ZERO keeps the
    // type and replaces the value alone.
    s.set(a[0], nullptr);
    return done(s, op::CLEAR, a);
}

Continuation opSAME(Callscope& s, Args a) {
    // Compares the two types and not the values: two u64 registers holding 1 and 2 give true.
    const bool same = s.reg(a[1])->Type()->Equals(*s.reg(a[2])->Type());
    s.set(a[0], MemoryBool::make(same));
    return done(s, op::SAME, a);
}

// What an opcode priced by its operand adds to its base for a memory u256 there, as its
// register's size record prices it: a u256 held in place is read without its register made.
uint64_t u256_add_on(uint8_t code) {
    static constexpr datatypes::ValueSize kSize{datatypes::Kind::Primitive, 32, Primitive::U256,
                                                true};
    // InstructionEffort counts the base in, while Continuation::done takes just the part above it.
    // Without the subtraction the base would be charged twice.
    return InstructionEffort(code, std::span(&kSize, 1)) - kPricedBase[code].base;
}

// The way out of opCOPY when quick::copy gives none. It tries a memory u256 first, then a word,
// then the general Memorable copy, so each step takes the values that the one before could not.
[[gnu::noinline]] Continuation copy_rest(Callscope& s, Args a) {
    // A memory u256, in place or in its register, read without the look for a word first and
    // copied in place.
    if (const U256* v = memory_u256(s.memory, a[1]); v != nullptr && s.direct_on) [[likely]] {
        // The price comes from the fixed size record above, so this path returns its own add-on
        // and does not go through done, which is handed the operands.
        put_memory_u256(s.memory, a[0], *v);
        return Continuation::done(u256_add_on(op::COPY));
    }
    // A memory bool, u64 or i64 (a pointer is not memorable), copied as a word.
    if (const auto w = word_of(s, a[1]); w && w->kind != Primitive::Ptr) {
        s.memory.set_word(a[0], w->kind, w->value);
        return done(s, op::COPY, a);
    }
    Register& v = *s.reg(a[1]);
    // Pointers come this far because both word paths exclude them, and they are refused here: a
    // pointer in register 3 fails with "does not implement memorable: $3".
    Memorable* m = v.as_memorable();
    if (m == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::NotImplemented, "does not implement %v: $%v",
                                            "memorable", a[1]));
    }
    s.set(a[0], m->Copy());
    return done(s, op::COPY, a);
}

Continuation opCOPY(Callscope& s, Args a) {
    if (const quick::Quick c = quick::copy(s, a)) [[likely]] {
        return *c;
    }
    return copy_rest(s, a);
}

Continuation opSWAP(Callscope& s, Args a) {
    // Both pointers are copied out before either register is written. With A in $1 and B in $2, x
    // is A and y is B, so the sets leave B in $1 and A in $2; read later, the first value would
    // already be gone. Naming one register twice puts the same value back.
    RegisterPtr x = s.reg(a[0]);
    RegisterPtr y = s.reg(a[1]);
    s.set(a[0], std::move(y));
    s.set(a[1], std::move(x));
    return done(s, op::SWAP, a);
}

Continuation opTYPE(Callscope& s, Args a) {
    // The type's text is made before the set runs, so the destination may be the register whose
    // type is asked for.
    s.set(a[0], MemoryString::make(s.reg(a[1])->Type()->String()));
    return done(s, op::TYPE, a);
}

Continuation opPMAKE(Callscope& s, Args a) {
    if (const quick::Quick c = quick::pmake(s, a)) [[likely]] {
        return *c;
    }
    // Here a[1] is the type code itself and not a register number. The quick path casts it
    // unchecked but takes just three kinds, so a code out of range arrives here: 0 and 8 fail, 1
    // to 7 go on.
    const uint8_t code = a[1];
    if (code < 1 || code > 7) {
        return s.fail(
            0, builtin_exceptionf(Builtin::TypeError, "non-declarable primitive type: %#x", code));
    }
    // The zero of a bool, u64 or i64, as a word.
    if (const auto kind = static_cast<Primitive>(code);
        (kind == Primitive::Bool || kind == Primitive::U64 || kind == Primitive::I64) &&
        s.direct_on) [[likely]] {
        // The quick path tests the same kinds and the same flag, so this is reached only when
        // set_word_inline declined the destination. The full set_word does the store instead.
        s.memory.set_word(a[0], kind, 0);
        return done(s, op::PMAKE, a);
    }
    // Takes the other declarable types, and bool, u64 and i64 as well when direct_on is off.
    auto v = NewMemoryRegister(datatypes::primitive(static_cast<Primitive>(code)));
    if (!v) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "register value not created: %v",
                                            v.error().message()));
    }
    s.set(a[0], std::move(*v));
    return done(s, op::PMAKE, a);
}

// The longest varray VMAKE makes: its effort does not grow with the length, so the length
// is bounded before anything is allocated.
constexpr uint64_t kMaxVarrayLength = uint64_t{1} << 20;

// The type definition that the pointer in register r names.
struct Typedef {
    // Kept beside the type so that VMAKE and EVMAKE can name the pointer when the type turns out
    // to be of the wrong kind.
    uint64_t ptr = 0;
    DatatypePtr type;
};
// The result reads the other way round from most: nullopt means success, with out filled in. A
// continuation is a failure already built, which the caller returns as it is; out is then
// untouched.
std::optional<Continuation> typedef_at(Callscope& s, uint8_t r, Typedef& out) {
    auto p = s.getAsPointer(r);
    if (!p) {
        return s.fail(0, std::move(p.error()));
    }
    auto t = s.machine.lookupTypedef(*p);
    if (!t) {
        return s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound, "typedef %#x not found: %v",
                                            *p, t.error().message()));
    }
    out = Typedef{*p, std::move(*t)};
    return std::nullopt;
}

// dst = a value of the type decoded from the bytes in a[2].
Continuation form(Callscope& s, Args a, uint8_t code, const DatatypePtr& type) {
    const RegisterPtr& data = s.reg(a[2]);
    if (!datatypes::is_primitive(*data->Type(), Primitive::Bytes)) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "bytes", a[2]));
    }
    // Detach can fail with an exception of its own, which is passed on unchanged. The pointer it
    // gives stays in plain until the end of the function, because the bytes are read through it
    // below.
    auto plain = Detach(data);
    if (!plain) {
        return s.fail(0, *plain.error());
    }
    // The factory receives a span, which owns nothing, so plain has to outlive the call. A
    // detached value without a bytes view decodes from an empty span, and the factory decides
    // whether the type accepts that.
    const BytesValue* bytes = (*plain)->as_bytes();
    auto v =
        NewMemoryRegister(type, bytes != nullptr ? bytes->Value() : std::span<const uint8_t>());
    if (!v) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "register value not created: %v",
                                            v.error().message()));
    }
    s.set(a[0], std::move(*v));
    return done(s, code, a);
}

Continuation opFORM(Callscope& s, Args a) {
    // The type is resolved before the data register is looked at, so when both operands are bad
    // the exception is the one about the typedef.
    Typedef t;
    if (auto f = typedef_at(s, a[1], t)) {
        return *f;
    }
    return form(s, a, op::FORM, t.type);
}

Continuation opPFORM(Callscope& s, Args a) {
    // Unlike FORM, the type is a code in the instruction and not a pointer in a register. The
    // range is checked before the cast, so that form receives a declared primitive.
    const uint8_t code = a[1];
    if (code < 1 || code > 7) {
        return s.fail(
            0, builtin_exceptionf(Builtin::TypeError, "non-declarable primitive type: %#x", code));
    }
    return form(s, a, op::PFORM, datatypes::primitive(static_cast<Primitive>(code)));
}

Continuation opMAKE(Callscope& s, Args a) {
    Typedef t;
    if (auto f = typedef_at(s, a[1], t)) {
        return *f;
    }
    // The same factory as in form, called without bytes: nothing is decoded and the type alone
    // determines the value.
    auto v = NewMemoryRegister(t.type);
    if (!v) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "register value not created: %v",
                                            v.error().message()));
    }
    s.set(a[0], std::move(*v));
    return done(s, op::MAKE, a);
}

// The constant that the pointer in register r names, or the exception of its lookup.
tl::expected<const Literal*, Continuation> literal_at(Callscope& s, uint8_t r) {
    // The short way either finds the constant the machine remembers or gives way without an error.
    // A register that holds no pointer, or a pointer to some other constant, goes on to
    // getAsPointer and lookupLiteral, which supply the exceptions. The caller gets a borrowed
    // pointer and must not free it.
    const Word* w = s.word(r);
    if (w != nullptr && w->kind == Primitive::Ptr && s.direct_on) [[likely]] {
        if (const Literal* l = s.machine.lastLiteral(w->value)) [[likely]] {
            return l;
        }
    }
    auto p = s.getAsPointer(r);
    if (!p) {
        return tl::unexpected(s.fail(0, std::move(p.error())));
    }
    auto l = s.machine.lookupLiteral(*p);
    if (!l) {
        return tl::unexpected(
            s.fail(0, builtin_exceptionf(Builtin::ReferenceNotFound, "literal %#v not found: %v",
                                         *p, l.error().message())));
    }
    return *l;
}

// Serves as the LMAKE handler in its own right and as the fallback of opLMAKE. It therefore
// handles every constant from the start, u64 included, and must not count on the quick path having
// run.
[[gnu::noinline]] Continuation lmake_rest(Callscope& s, Args a) {
    auto l = literal_at(s, a[1]);
    if (!l) {
        return l.error();
    }
    // A constant bool, u64 or i64, decoded once, as a word.
    if (const RegisterPtr& d = (*l)->Decoded; d && s.direct_on) {
        // The exact type test is what makes each downcast below valid. The qualified call to Value
        // names the class's own function, so it is not dispatched virtually.
        if (is_exactly<MemoryU64>(*d)) {
            direct::put<MemoryU64>(s, a[0], static_cast<const MemoryU64&>(*d).MemoryU64::Value());
            return done(s, op::LMAKE, a);
        }
        if (is_exactly<MemoryBool>(*d)) {
            direct::put<MemoryBool>(s, a[0],
                                    static_cast<const MemoryBool&>(*d).MemoryBool::Value());
            return done(s, op::LMAKE, a);
        }
        if (is_exactly<MemoryI64>(*d)) {
            direct::put<MemoryI64>(s, a[0], static_cast<const MemoryI64&>(*d).MemoryI64::Value());
            return done(s, op::LMAKE, a);
        }
        if (is_exactly<MemoryU256>(*d)) {
            put_memory_u256(s.memory, a[0], static_cast<const MemoryU256&>(*d).MemoryU256::Value());
            return done(s, op::LMAKE, a);
        }
    }
    // Reached by constants of other types, by those with nothing in Decoded, and by all of them
    // when direct_on is off. A failure here is a ValueError, whereas a constant that is not found
    // is a ReferenceNotFound.
    auto v = (*l)->IntoRegister();
    if (!v) {
        return s.fail(0, new_exception(builtin_name(Builtin::ValueError), v.error().message()));
    }
    s.set(a[0], std::move(*v));
    return done(s, op::LMAKE, a);
}

Continuation opLMAKE(Callscope& s, Args a) {
    // Succeeds when the constant is the one the machine remembers, is already decoded and is a
    // u64, i64 or bool. The first use of a constant may well miss, and lmake_rest then does the
    // whole lookup.
    if (const quick::Quick c = quick::lmake_word(s, a)) [[likely]] {
        return *c;
    }
    return lmake_rest(s, a);
}

Continuation opVMAKE(Callscope& s, Args a) {
    Typedef t;
    if (auto f = typedef_at(s, a[1], t)) {
        return *f;
    }
    // This test is also what allows the unchecked cast to VarrayType further down, so it has to
    // stay ahead of it.
    if (t.type->kind() != datatypes::Kind::Varray) {
        return s.fail(0,
                      builtin_exceptionf(Builtin::TypeError, "typedef %#x is not a varray", t.ptr));
    }
    const U64Value* n = s.reg(a[2])->as_u64();
    if (n == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[2]));
    }
    // The limit itself is allowed: 1048576 entries pass and 1048577 fail. Zero passes too and
    // makes an empty varray.
    if (n->Value() > kMaxVarrayLength) {
        return s.fail(0, builtin_exceptionf(Builtin::ValueError,
                                            "varray length %v exceeds the limit of %v", n->Value(),
                                            kMaxVarrayLength));
    }
    auto type = std::static_pointer_cast<const datatypes::VarrayType>(t.type);
    // The vector starts with empty pointers and not with zeros of the element type: a length of 3
    // hands over three null entries. The length is read before the set replaces a register, so
    // a[0] may be the register that held it.
    s.set(a[0],
          std::make_shared<MemoryVarray>(
              std::move(type), std::vector<RegisterPtr>(static_cast<std::size_t>(n->Value()))));
    return done(s, op::VMAKE, a);
}

Continuation opEVMAKE(Callscope& s, Args a) {
    Typedef t;
    if (auto f = typedef_at(s, a[1], t)) {
        return *f;
    }
    if (t.type->kind() != datatypes::Kind::Event) {
        return s.fail(0,
                      builtin_exceptionf(Builtin::TypeError, "typedef %#x is not an event", t.ptr));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return s.fail(0, std::move(args.error()));
    }
    std::unordered_map<uint8_t, RegisterPtr> values;
    const std::size_t n = (*args)->Size();
    std::size_t found = 0;
    // The counter is wider than the slot number because a uint8_t would wrap from 255 to 0 and
    // never reach 256. The scan ends once as many values are found as Size reports: with values in
    // slots 0 and 5 it stops after slot 5.
    for (unsigned i = 0; i < 256 && found < n; ++i) {
        auto v = (*args)->GetFld(static_cast<uint8_t>(i));
        // An unreadable, empty or null slot counts as not given. It does not raise found, so the
        // scan goes on past the gap.
        if (!v || !*v || IsNull(v->get())) {
            continue;
        }
        ++found;
        // Checked per value so that the exception can name it; the number after the dollar sign is
        // here the slot in the arguments and not a register.
        if ((*v)->as_hashable() == nullptr) {
            return s.fail(0, builtin_exceptionf(Builtin::NotImplemented,
                                                "does not implement %v: $%v", "hashable", i));
        }
        values.emplace(static_cast<uint8_t>(i), std::move(*v));
    }
    // The kind test above makes this unchecked cast valid.
    auto event = std::static_pointer_cast<const datatypes::EventType>(t.type);
    auto m = newEventMessage(event, values);
    if (!m) {
        return s.fail(0, builtin_exceptionf(Builtin::ValueError, "invalid values for event"));
    }
    s.set(a[0], NewEventValue(std::move(*m)));
    return done(s, op::EVMAKE, a);
}

// --- collection shaping and encoding -----------------------------------------------------

Continuation opSIZE(Callscope& s, Args a) {
    Sizeable* z = s.reg(a[1])->as_sizeable();
    if (z == nullptr) {
        return missing(s, "sizeable", a[1]);
    }
    // The size is taken before the destination is written, so a register may be replaced by its
    // own size.
    direct::put<MemoryU64>(s, a[0], z->Size());
    return done(s, op::SIZE, a);
}

template <uint8_t Code> Continuation stretch(Callscope& s, Args a) {
    // Held by value, so the object stays alive while it is changed and put back. GROW and SHRINK
    // share all but the one call chosen by Code.
    RegisterPtr r = s.reg(a[0]);
    Stretchable* z = r->as_stretchable();
    if (z == nullptr) {
        return missing(s, "stretchable", a[0]);
    }
    if (Exception e = Code == op::GROW ? z->Grow() : z->Shrink()) {
        return s.fail(0, *e);
    }
    s.set(a[0], std::move(r));
    return done(s, Code, a);
}

Continuation opSLICE(Callscope& s, Args a) {
    Sliceable* z = s.reg(a[1])->as_sliceable();
    if (z == nullptr) {
        return missing(s, "sliceable", a[1]);
    }
    const U64Value* start = s.reg(a[2])->as_u64();
    if (start == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[2]));
    }
    const U64Value* end = s.reg(a[3])->as_u64();
    if (end == nullptr) {
        return s.fail(0, builtin_exceptionf(Builtin::TypeError, "not a %v: $%v", "u64", a[3]));
    }
    // The bounds go through as given: a start beyond the end or an end beyond the length is for
    // Slice to judge, and its exception is passed on. The result is complete before the set, so
    // a[0] may repeat an operand.
    auto v = z->Slice(start->Value(), end->Value());
    if (!v) {
        return s.fail(0, *v.error());
    }
    s.set(a[0], std::move(*v));
    return done(s, op::SLICE, a);
}

[[gnu::noinline]] Continuation append_rest(Callscope& s, Args a) {
    // The list changes in place, in its register: reading the element's register never
    // moves the slots.
    const RegisterPtr& r = s.reg(a[0]);
    // A word onto a memory varray (always appendable), unboxed where the varray holds words of
    // its kind.
    if (const Word* w = s.word(a[1]); w && is_exactly<MemoryVarray>(*r)) [[likely]] {
        // The quick path's TryAppendWord merely declines; AppendWord either finishes the work or
        // says why not with an exception.
        if (Exception e = static_cast<MemoryVarray&>(*r).AppendWord(w->kind, w->value)) {
            return s.fail(0, *e);
        }
        return done(s, op::APPEND, a);
    }
    Appendable* z = r->as_appendable();
    if (z == nullptr) {
        return missing(s, "appendable", a[0]);
    }
    if (Exception e = z->Append(s.reg(a[1]))) {
        return s.fail(0, *e);
    }
    // No set is needed, since the list was changed through the register that already holds it.
    return done(s, op::APPEND, a);
}

Continuation opAPPEND(Callscope& s, Args a) {
    if (const quick::Quick c = quick::append(s, a)) [[likely]] {
        return *c;
    }
    return append_rest(s, a);
}

Continuation opMERGE(Callscope& s, Args a) {
    auto ab = s.getSymmetricValues(a[1], a[2]);
    if (!ab) {
        return s.fail(0, std::move(ab.error()));
    }
    // The first operand alone has to be mergeable; the second is handed to Merge as it is. The
    // pair holds both values until the result is ready.
    Mergeable* z = ab->first->as_mergeable();
    if (z == nullptr) {
        return missing(s, "mergeable", a[1]);
    }
    auto v = z->Merge(*ab->second);
    if (!v) {
        return s.fail(0, *v.error());
    }
    s.set(a[0], std::move(*v));
    return done(s, op::MERGE, a);
}

Continuation opENCODE(Callscope& s, Args a) {
    Encodable* z = s.reg(a[1])->as_encodable();
    if (z == nullptr) {
        return missing(s, "encodable", a[1]);
    }
    s.set(a[0], MemoryBytes::make(z->Encode()));
    return done(s, op::ENCODE, a);
}

Continuation opHASHED(Callscope& s, Args a) {
    Hashable* z = s.reg(a[1])->as_hashable();
    if (z == nullptr) {
        return missing(s, "hashable", a[1]);
    }
    // The hash is stored as an identifier and not as bytes, so it can serve where an instruction
    // expects an identifier.
    s.set(a[0], MemoryIdentifier::make(z->Hash()));
    return done(s, op::HASHED, a);
}

} // namespace

// LMAKE is entered twice: here with lmake_rest, which tries no quick path, and in the quick list
// below with opLMAKE, which does. COPY, PMAKE and APPEND have one entry each, and theirs tries the
// quick path first.
ULVO_083_HANDLER(ISNULL, opISNULL)
ULVO_083_HANDLER(ZERO, opZERO)
ULVO_083_HANDLER(CLEAR, opCLEAR)
ULVO_083_HANDLER(SAME, opSAME)
ULVO_083_HANDLER(COPY, opCOPY)
ULVO_083_HANDLER(SWAP, opSWAP)
ULVO_083_HANDLER(TYPE, opTYPE)
ULVO_083_HANDLER(FORM, opFORM)
ULVO_083_HANDLER(PFORM, opPFORM)
ULVO_083_HANDLER(MAKE, opMAKE)
ULVO_083_HANDLER(PMAKE, opPMAKE)
ULVO_083_HANDLER(LMAKE, lmake_rest)
ULVO_083_HANDLER(VMAKE, opVMAKE)
ULVO_083_HANDLER(EVMAKE, opEVMAKE)
ULVO_083_HANDLER(SIZE, opSIZE)
ULVO_083_HANDLER(GROW, stretch<op::GROW>)
ULVO_083_HANDLER(SHRINK, stretch<op::SHRINK>)
ULVO_083_HANDLER(SLICE, opSLICE)
ULVO_083_HANDLER(APPEND, opAPPEND)
ULVO_083_HANDLER(MERGE, opMERGE)
ULVO_083_HANDLER(ENCODE, opENCODE)
ULVO_083_HANDLER(HASHED, opHASHED)
ULVO_083_QUICK(LMAKE, opLMAKE)

} // namespace ulvo::runtime::v083
