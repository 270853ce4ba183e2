// Registers and value shaping: pointers, meters, copies, forms, makes and list shaping.

#include <array>

#include "ulvo/runtime/v071/interp/handlers/quick.h"

namespace ulvo::runtime::v071 {

namespace {

using namespace handler_support;

// The longest variable array VMAKE makes; its elements are allocated before any charge.
constexpr uint64_t kMaxVarrayLength = uint64_t{1} << 20;

// --- registers and value shaping ---------------------------------------------------------

// Pointer v into register r.
[[gnu::noinline]] void put_shared_pointer(Callscope& s, uint8_t r, uint64_t v) {
    direct::put_pointer<Pointer>(s, r, v);
}

// While words are on, the pointer becomes a word in the register itself. Otherwise the out-of-line
// function above makes the shared form, so the code inlined into each caller stays small.
[[gnu::always_inline]] inline void put_pointer(Callscope& s, uint8_t r, uint64_t v) {
    if (words_on(s)) [[likely]] {
        s.memory.set_word(r, Word::Ptr, v);
    } else {
        put_shared_pointer(s, r, v);
    }
}

// The pointer is the constant 0, so the one operand is the destination register.
Continuation opLDPTR0(Callscope& s, Args a) {
    put_pointer(s, a[0], 0);
    return ok(s, op::LDPTR0, a);
}

// Kept out of line and marked cold, so that building the exception adds nothing to the path of a
// pointer that decodes.
[[gnu::noinline, gnu::cold]] Continuation pointer_overflow(Callscope& s) {
    return raise(
        s, 0,
        s.machine.trace(new_exception(kind::ArithmeticOverflow, "pointer value exceeds 8 bytes")));
}

// The first operand byte is the destination register and the rest are the pointer's bytes. Nothing
// is written until they have decoded, so a pointer that is too long leaves the register as it was.
[[gnu::noinline]] Continuation opLDPTRX(Callscope& s, Args a) {
    auto ptr = ptrdecode(a.subspan(1));
    if (!ptr) [[unlikely]] {
        return pointer_overflow(s);
    }
    put_pointer(s, a[0], *ptr);
    // The price is that of the opcode for this many pointer bytes, which relies on the LDPTR
    // opcodes following LDPTR0 in order of length. With one register and two pointer bytes,
    // a.size() is 3 and the opcode priced is LDPTR0 + 2.
    const uint8_t as = static_cast<uint8_t>(op::LDPTR0 - 1 + a.size());
    return Continuation::ok(kEffort.base(as));
}

// The usual LDPTR1, of one pointer byte, costed as the LDPTR of that many bytes is.
Continuation opLDPTR1(Callscope& s, Args a) {
    // A quick path that gives nothing has changed nothing, so the full handler can start again
    // from the same operands. With two operand bytes it prices LDPTR0 + 1.
    if (const auto c = quick::ldptr1(s, a)) [[likely]] {
        return *c;
    }
    return opLDPTRX(s, a);
}

// This reads the limit the meter was set up with, while EFFAVL below reads what is left of it.
// VOLCAP and VOLAVL form the same pair for volume.
Continuation opEFFCAP(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().meter().limits().Effort()));
    return ok(s, op::EFFCAP, a);
}

// The figure is taken before the handler returns its own cost, so a charge made from that return
// is not yet taken off it.
Continuation opEFFAVL(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().meter().EffortAvailable()));
    return ok(s, op::EFFAVL, a);
}

Continuation opVOLCAP(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().meter().limits().Volume()));
    return ok(s, op::VOLCAP, a);
}

Continuation opVOLAVL(Callscope& s, Args a) {
    s.set(a[0], make_u64(s.machine.runtime().meter().VolumeAvailable()));
    return ok(s, op::VOLAVL, a);
}

Continuation opISNULL(Callscope& s, Args a) {
    s.set(a[0], make_bool(IsNull(s.reg(a[1]).get())));
    return ok(s, op::ISNULL, a);
}

// Register a[0] is both input and output: the type of the value it holds decides which zero
// replaces that value. Where the type has no zero, the raise comes before the write and the old
// value stays.
Continuation opZERO(Callscope& s, Args a) {
    auto z = NewMemoryRegister(s.reg(a[0])->Type());
    if (!z) {
        return raise(s, 0,
                     s.machine.trace(new_exceptionf(kind::TypeError, "%v has no zero value",
                                                    s.reg(a[0])->Type()->String())));
    }
    s.set(a[0], std::move(*z));
    return ok(s, op::ZERO, a);
}

Continuation opCLEAR(Callscope& s, Args a) {
    s.memory.unset(a[0]);
    return ok(s, op::CLEAR, a);
}

// Types are compared, not values: two u64 registers holding 1 and 2 give true. Equal type pointers
// settle it at once, and distinct type objects are then compared by Equals.
Continuation opSAME(Callscope& s, Args a) {
    const auto& x = s.reg(a[1])->Type();
    const auto& y = s.reg(a[2])->Type();
    s.set(a[0], make_bool(x == y || x->Equals(*y)));
    return ok(s, op::SAME, a);
}

// A copy of a memory value of class D into a register that alone holds another of the class,
// written over it in place; false, with nothing done, otherwise.
template <class D> bool copy_over(Callscope& s, uint8_t dst, const Register& v) {
    // A use count of 1 means no other holder can see the overwrite. Both values must be exactly of
    // class D for the casts below to hold, and a copy of a register onto itself is turned away, as
    // source and target would be one object.
    const RegisterPtr* into = s.memory.held_register(dst);
    if (!is_exactly<D>(v) || into == nullptr || !*into || into->use_count() != 1 ||
        !is_exactly<D>(**into) || into->get() == &v) {
        return false;
    }
    static_cast<D&>(**into).copy_from(static_cast<const D&>(v));
    return true;
}

// This is the general copy, and also the plain COPY handler, so it tests words_on itself before it
// reuses a destination in place.
Continuation copy_shared(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapMemorable)) {
        return raise(s, 0, s.machine.trace(not_implemented("memorable", a[1])));
    }
    // At most one of the two attempts writes, since each needs the source to be exactly of its own
    // class. When both decline, nothing has changed and a fresh copy is made below.
    if (words_on(s) &&
        (copy_over<MemoryString>(s, a[0], *v) || copy_over<MemoryU256>(s, a[0], *v))) {
        return ok(s, op::COPY, a);
    }
    s.set(a[0], v->Copy());
    return ok(s, op::COPY, a);
}

// The effort of an opcode priced by its operand for a memory u256 there, as its shared value's
// size record prices it: a u256 held in place is read without a shared value made.
uint64_t u256_effort(uint8_t code) {
    return InstructionEffortOf(code, {Kind::Primitive, 32, Primitive::U256, true});
}

// The attempts run from cheapest to most general: a bool, u64 or i64 word, then a memory u256,
// then any shared value. A pointer word is passed over by the first, so the memorable check in
// copy_shared decides on it.
[[gnu::noinline]] Continuation copy_rest(Callscope& s, Args a) {
    if (const auto c = quick::copy_any(s, a)) [[likely]] {
        return *c;
    }
    // A memory u256, in place or shared, copied in place.
    if (const U256* v = memory_u256(s.memory, a[1]); v != nullptr && words_on(s)) {
        put_memory_u256(s.memory, a[0], *v);
        return Continuation::ok(u256_effort(op::COPY));
    }
    return copy_shared(s, a);
}

// The quick path declines a pointer, a value held in shared form, or a destination that cannot
// take a word inline. copy_rest then reads the source afresh.
Continuation opCOPY(Callscope& s, Args a) {
    if (const auto c = quick::copy(s, a)) [[likely]] {
        return *c;
    }
    return copy_rest(s, a);
}

// Both handles are taken before either register is written, as the first write would otherwise
// lose the value that the second needs. The values change places without being copied, and
// swapping a register with itself leaves it as it was.
Continuation opSWAP(Callscope& s, Args a) {
    RegisterPtr x = s.reg(a[0]);
    RegisterPtr y = s.reg(a[1]);
    s.set(a[0], std::move(y));
    s.set(a[1], std::move(x));
    return ok(s, op::SWAP, a);
}

Continuation opTYPE(Callscope& s, Args a) {
    s.set(a[0], make_string(s.reg(a[1])->Type()->String()));
    return ok(s, op::TYPE, a);
}

// Two failures are kept apart: a register that holds no pointer returns the error of getAsPointer,
// and a pointer with no typedef behind it gives ReferenceNotFound naming the address.
tl::expected<DatatypePtr, Traced> typedef_at(Callscope& s, uint8_t r) {
    auto ptr = s.getAsPointer(r);
    if (!ptr) {
        return tl::unexpected(std::move(ptr.error()));
    }
    auto t = s.machine.lookupTypedef(*ptr);
    if (!t) {
        return tl::unexpected(s.machine.trace(new_exceptionf(
            kind::ReferenceNotFound, "typedef %#x not found: %v", *ptr, t.error().message())));
    }
    return *t;
}

// FORM and PFORM share this and differ in where the type comes from and in the opcode priced. The
// value is finished before a[0] is written, so a[0] may be the same register as the bytes in a[2].
Continuation form_from(Callscope& s, Args a, uint8_t code, const DatatypePtr& type) {
    const RegisterPtr& src = s.reg(a[2]);
    // The cast to MemoryBytes below is unchecked and rests on this test.
    if (primitive_of(*src) != Primitive::Bytes) {
        return raise(s, 0, s.machine.trace(not_a("bytes", a[2])));
    }
    auto v = NewMemoryRegister(type, static_cast<const MemoryBytes&>(*src).Value());
    if (!v) {
        return raise(s, 0,
                     s.machine.trace(new_exceptionf(
                         kind::TypeError, "register value not created: %v", v.error().message())));
    }
    s.set(a[0], std::move(*v));
    return ok(s, code, a);
}

Continuation opFORM(Callscope& s, Args a) {
    auto t = typedef_at(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    return form_from(s, a, op::FORM, *t);
}

tl::expected<DatatypePtr, Traced> declarable(Callscope& s, uint8_t prim) {
    // The range is checked before the number is cast to a Primitive: 1 to 7 pass, while 0 and 8
    // raise a TypeError that shows the number.
    if (prim == 0 || prim > 7) {
        return tl::unexpected(s.machine.trace(
            new_exceptionf(kind::TypeError, "non-declarable primitive type: %#x", prim)));
    }
    return primitive_type(static_cast<Primitive>(prim));
}

Continuation opPFORM(Callscope& s, Args a) {
    auto t = declarable(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    return form_from(s, a, op::PFORM, *t);
}

// Used by MAKE and by PMAKE for the types that have no word form. A failed make raises before a[0]
// is touched.
Continuation make_zero(Callscope& s, Args a, uint8_t code, const DatatypePtr& type) {
    auto v = NewMemoryRegister(type);
    if (!v) {
        return raise(s, 0,
                     s.machine.trace(
                         new_exceptionf(kind::TypeError, "%v has no zero value", type->String())));
    }
    s.set(a[0], std::move(*v));
    return ok(s, code, a);
}

Continuation opMAKE(Callscope& s, Args a) {
    auto t = typedef_at(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    return make_zero(s, a, op::MAKE, *t);
}

// Here a[1] is the primitive's number itself, whereas in MAKE it names a register that holds a
// pointer to a typedef.
Continuation opPMAKE(Callscope& s, Args a) {
    if (const quick::Quick c = quick::pmake(s, a)) [[likely]] {
        return *c;
    }
    // The zero of a bool, u64 or i64 is its word.
    const auto p = static_cast<Primitive>(a[1]);
    // This second test catches what the quick path declined because the register could not take a
    // word inline. With words off, or for another primitive, k or words_on fails and the zero is
    // made as a shared value below.
    if (const Word k = p == Primitive::Bool  ? Word::Bool
                       : p == Primitive::U64 ? Word::U64
                       : p == Primitive::I64 ? Word::I64
                                             : Word::None;
        k != Word::None && words_on(s)) [[likely]] {
        s.memory.set_word(a[0], k, 0);
        return ok(s, op::PMAKE, a);
    }
    auto t = declarable(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    return make_zero(s, a, op::PMAKE, *t);
}

// A constant text: a copy of its value decoded once, over a register that alone holds one
// where it can.
[[gnu::noinline]] Continuation lmake_text(Callscope& s, Args a, const Register& text) {
    // The decoded text serves every later load of the same literal, so the register must get its
    // own copy. Handing out the text itself would let a change to the register alter the constant.
    if (!copy_over<MemoryString>(s, a[0], text)) {
        s.set(a[0], text.Copy());
    }
    return ok(s, op::LMAKE, a);
}

// Also the plain LMAKE handler, so each shortcut below tests words_on. With words off they are all
// skipped and the literal goes through IntoRegister.
[[gnu::noinline]] Continuation lmake_rest(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    auto lit = s.machine.lookupLiteral(*ptr);
    if (!lit) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::ReferenceNotFound, "literal %#x not found: %v",
                                           *ptr, lit.error().message())));
    }
    uint64_t w = 0;
    // A literal without a decoded value, or whose value is of no word class, gives None here and
    // falls to the cases below.
    if (const Word k = words_on(s) && (*lit)->Decoded
                           ? RegisterWords::read_shared(*(*lit)->Decoded, w)
                           : Word::None;
        k != Word::None) [[likely]] {
        s.memory.set_word(a[0], k, w);
        return ok(s, op::LMAKE, a);
    }
    // A constant u256, in place.
    if (const Register* d = (*lit)->Decoded.get();
        words_on(s) && d != nullptr && is_exactly<MemoryU256>(*d)) {
        put_memory_u256(s.memory, a[0], static_cast<const MemoryU256&>(*d).Value());
        return ok(s, op::LMAKE, a);
    }
    if (const Register* t = words_on(s) ? s.machine.literalText(*ptr) : nullptr) {
        return lmake_text(s, a, *t);
    }
    // The general way, where a literal that cannot become a register raises a ValueError.
    auto v = (*lit)->IntoRegister();
    if (!v) {
        return raise(s, 0, s.machine.trace(new_exception(kind::ValueError, v.error().message())));
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::LMAKE, a);
}

// LMAKE of a literal found before makes its word.
Continuation opLMAKE(Callscope& s, Args a) {
    if (const auto c = quick::lmake(s, a)) [[likely]] {
        return *c;
    }
    return lmake_rest(s, a);
}

Continuation opVMAKE(Callscope& s, Args a) {
    // The address is read here for the error text of the kind check; typedef_at reads the same
    // register again for the lookup.
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    auto t = typedef_at(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    // The cast to VarrayType below is unchecked and depends on this test.
    if ((*t)->kind() != Kind::Varray) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::TypeError, "typedef %#x is not a varray", *ptr)));
    }
    const RegisterPtr& len = s.reg(a[2]);
    if (primitive_of(*len) != Primitive::U64) {
        return raise(s, 0, s.machine.trace(not_a("u64", a[2])));
    }
    const uint64_t n = static_cast<const MemoryU64&>(*len).Value();
    // The bound must be tested before the vector of n handles is built, since n comes straight
    // from a register. A length of 1048576 passes and 1048577 raises.
    if (n > kMaxVarrayLength) {
        return raise(s, 0,
                     s.machine.trace(new_exceptionf(kind::ValueError, "varray length %v exceeds %v",
                                                    n, kMaxVarrayLength)));
    }
    // The element type is a reference into the typedef, which t keeps alive to the end of the
    // handler. The vector passed on holds n null handles.
    const auto& elem = static_cast<const datatypes::VarrayType&>(**t).elem();
    auto v = NewMemoryVarrayFromValues(elem, std::vector<RegisterPtr>(n));
    if (!v) {
        return raise(s, 0, s.machine.trace(new_exception(kind::ValueError, v.error().message())));
    }
    s.set(a[0], std::move(*v));
    return ok(s, op::VMAKE, a);
}

Continuation opEVMAKE(Callscope& s, Args a) {
    auto ptr = s.getAsPointer(a[1]);
    if (!ptr) {
        return raise(s, 0, std::move(ptr.error()));
    }
    auto t = typedef_at(s, a[1]);
    if (!t) {
        return raise(s, 0, std::move(t.error()));
    }
    // This test is what makes the static_pointer_cast to EventType below valid.
    if ((*t)->kind() != Kind::Event) {
        return raise(
            s, 0,
            s.machine.trace(new_exceptionf(kind::TypeError, "typedef %#x is not an event", *ptr)));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return raise(s, 0, std::move(args.error()));
    }
    std::unordered_map<uint8_t, RegisterPtr> values;
    RegisterSet set = from_callargs(s.machine, *args);
    // The counter is wider than a slot number on purpose: a uint8_t would wrap from 255 to 0 and
    // the loop would never end. Empty slots are skipped, so the map holds the filled ones alone.
    for (unsigned slot = 0; slot < 256; ++slot) {
        if (const RegisterPtr& v = set.get(static_cast<uint8_t>(slot))) {
            // One value that cannot be hashed fails the whole instruction, and the error names its
            // slot. Nothing has been written to a register by then.
            if (!v->can(CapHashable)) {
                return raise(s, 0, s.machine.trace(not_implemented("hashable", slot)));
            }
            values.emplace(static_cast<uint8_t>(slot), v);
        }
    }
    auto event = std::static_pointer_cast<const datatypes::EventType>(*t);
    // The event's own error is dropped here in favour of one fixed message.
    auto m = newEventMessage(event, values);
    if (!m) {
        return raise(s, 0,
                     s.machine.trace(new_exception(kind::ValueError, "invalid values for event")));
    }
    s.set(a[0], std::move(*m));
    return ok(s, op::EVMAKE, a);
}

// The size is computed before a[0] is written, so the result may replace the very value that was
// measured.
Continuation opSIZE(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapSizeable)) {
        return raise(s, 0, s.machine.trace(not_implemented("sizeable", a[1])));
    }
    if (words_on(s)) [[likely]] {
        s.memory.set_word(a[0], Word::U64, v->Size());
    } else {
        s.set(a[0], make_u64(v->Size()));
    }
    return ok(s, op::SIZE, a);
}

// GROW and SHRINK differ in the member function called and in the opcode priced. The change is
// made on the shared value itself, so whoever else holds that value sees it too.
template <Exception (Register::*Change)()>
Continuation stretch(Callscope& s, Args a, uint8_t code) {
    RegisterPtr v = s.reg(a[0]);
    if (!v->can(CapStretchable)) {
        return raise(s, 0, s.machine.trace(not_implemented("stretchable", a[0])));
    }
    if (Exception e = ((*v).*Change)()) {
        return raise(s, 0, e);
    }
    s.set(a[0], std::move(v));
    return ok(s, code, a);
}

Continuation opGROW(Callscope& s, Args a) {
    return stretch<&Register::Grow>(s, a, op::GROW);
}

Continuation opSHRINK(Callscope& s, Args a) {
    return stretch<&Register::Shrink>(s, a, op::SHRINK);
}

// Both bounds must be exactly u64; an i64 is refused even when it is not negative. Whether the
// range fits the value is left to Slice, whose error is raised as it stands.
Continuation opSLICE(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapSliceable)) {
        return raise(s, 0, s.machine.trace(not_implemented("sliceable", a[1])));
    }
    const RegisterPtr& start = s.reg(a[2]);
    if (primitive_of(*start) != Primitive::U64) {
        return raise(s, 0, s.machine.trace(not_a("u64", a[2])));
    }
    const RegisterPtr& stop = s.reg(a[3]);
    if (primitive_of(*stop) != Primitive::U64) {
        return raise(s, 0, s.machine.trace(not_a("u64", a[3])));
    }
    auto r = v->Slice(static_cast<const MemoryU64&>(*start).Value(),
                      static_cast<const MemoryU64&>(*stop).Value());
    if (!r) {
        return raise(s, 0, r.error());
    }
    s.set(a[0], std::move(*r));
    return ok(s, op::SLICE, a);
}

// The entry goes onto the sequence where it is, and a[0] is not written again, so other holders of
// the same sequence see the new entry.
[[gnu::noinline]] Continuation append_rest(Callscope& s, Args a) {
    const RegisterPtr& seq = s.reg(a[0]);
    if (!seq->can(CapAppendable)) {
        return raise(s, 0, s.machine.trace(not_implemented("appendable", a[0])));
    }
    if (Exception e = seq->Append(s.reg(a[1]))) {
        return raise(s, 0, e);
    }
    return ok(s, op::APPEND, a);
}

[[gnu::noinline, gnu::cold]] Continuation append_refused(Callscope& s) {
    return raise(s, 0, ExceptCallMemoryExhausted);
}

// A word onto a memory varray of words of its kind, its block grown where it must be. The
// sequence stays in its register: an empty one reads as a null, which cannot append.
[[gnu::noinline]] Continuation append_grown(Callscope& s, Args a) {
    // A null here means the value is not held as a word, and a pointer is turned away as well;
    // both go to append_rest.
    if (const auto* w = s.memory.word(a[1]); w != nullptr && w->kind != Word::Ptr) [[likely]] {
        if (const RegisterPtr& seq = s.memory.get(a[0]); seq && is_exactly<MemoryVarray>(*seq))
            [[likely]] {
            using Appended = MemoryVarray::Appended;
            auto& list = static_cast<MemoryVarray&>(*seq);
            const Appended took = list.AppendWord(RegisterWords::primitive_of(w->kind), w->value);
            if (took == Appended::Done) [[likely]] {
                return ok(s, op::APPEND, a);
            }
            // A refusal is final and raises, as the call's memory did not take the entry. Any
            // other outcome falls through to append_rest, which appends from the start, so
            // AppendWord must have added nothing in that case.
            if (took == Appended::Refused) {
                return append_refused(s);
            }
        }
    }
    return append_rest(s, a);
}

// In room, with no call, else as the way above does.
Continuation opAPPEND(Callscope& s, Args a) {
    if (const auto c = quick::append(s, a)) [[likely]] {
        return *c;
    }
    return append_grown(s, a);
}

Continuation opMERGE(Callscope& s, Args a) {
    auto pair = s.getSymmetricValues(a[1], a[2]);
    if (!pair) {
        return raise(s, 0, std::move(pair.error()));
    }
    // The capability is asked of the first value alone, after getSymmetricValues has accepted the
    // two as a pair.
    if (!pair->first->can(CapMergeable)) {
        return raise(s, 0, s.machine.trace(not_implemented("mergeable", a[1])));
    }
    auto r = pair->first->Merge(*pair->second);
    if (!r) {
        return raise(s, 0, r.error());
    }
    s.set(a[0], std::move(*r));
    return ok(s, op::MERGE, a);
}

Continuation opENCODE(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapEncodable)) {
        return raise(s, 0, s.machine.trace(not_implemented("encodable", a[1])));
    }
    // The bytes are complete before a[0] is written, so a value may be replaced by its own
    // encoding.
    Buffer bytes = v->Encode();
    s.set(a[0], make_bytes(bytes));
    return ok(s, op::ENCODE, a);
}

Continuation opHASHED(Callscope& s, Args a) {
    const RegisterPtr& v = s.reg(a[1]);
    if (!v->can(CapHashable)) {
        return raise(s, 0, s.machine.trace(not_implemented("hashable", a[1])));
    }
    s.set(a[0], std::make_shared<MemoryIdentifier>(v->Hash()));
    return ok(s, op::HASHED, a);
}

} // namespace

// The tables are fixed, so a constant.
constinit const std::array<uint64_t, 5> quick::kCopyWordCost = [] {
    // Indexed by the number of the word kind. Kinds the loop does not visit keep a cost of 0, and
    // the quick copies turn pointers away before they look here.
    std::array<uint64_t, 5> out{};
    for (Word k : {Word::Bool, Word::U64, Word::I64}) {
        const SizedOperand size = sized(RegisterWords::size_of(k));
        // Priced from the same effort table and the same kind of size record as a shared value, so
        // a word costs what its shared form does. constinit makes the build fail if this cannot be
        // computed at compile time.
        out[static_cast<std::size_t>(k)] = kEffort.cost(op::COPY, &size);
    }
    return out;
}();

// COPY, LMAKE and APPEND are entered twice: the plain entry goes straight to the slower path, and
// the quick entry tries the word in place first. A change to what one of them does or costs has to
// be made in the other too. PMAKE needs one entry, since its quick path tests words_on itself.
ULVO_071_HANDLER(LDPTR0, opLDPTR0)
ULVO_071_HANDLER(LDPTRX, opLDPTRX)
ULVO_071_HANDLER(EFFCAP, opEFFCAP)
ULVO_071_HANDLER(EFFAVL, opEFFAVL)
ULVO_071_HANDLER(VOLCAP, opVOLCAP)
ULVO_071_HANDLER(VOLAVL, opVOLAVL)
ULVO_071_HANDLER(ISNULL, opISNULL)
ULVO_071_HANDLER(ZERO, opZERO)
ULVO_071_HANDLER(CLEAR, opCLEAR)
ULVO_071_HANDLER(SAME, opSAME)
ULVO_071_HANDLER(COPY, copy_shared)
ULVO_071_HANDLER(SWAP, opSWAP)
ULVO_071_HANDLER(TYPE, opTYPE)
ULVO_071_HANDLER(FORM, opFORM)
ULVO_071_HANDLER(PFORM, opPFORM)
ULVO_071_HANDLER(MAKE, opMAKE)
ULVO_071_HANDLER(PMAKE, opPMAKE)
ULVO_071_HANDLER(LMAKE, lmake_rest)
ULVO_071_HANDLER(VMAKE, opVMAKE)
ULVO_071_HANDLER(EVMAKE, opEVMAKE)
ULVO_071_HANDLER(SIZE, opSIZE)
ULVO_071_HANDLER(GROW, opGROW)
ULVO_071_HANDLER(SHRINK, opSHRINK)
ULVO_071_HANDLER(SLICE, opSLICE)
ULVO_071_HANDLER(APPEND, append_grown)
ULVO_071_HANDLER(MERGE, opMERGE)
ULVO_071_HANDLER(ENCODE, opENCODE)
ULVO_071_HANDLER(HASHED, opHASHED)
ULVO_071_QUICK(LDPTR1, opLDPTR1)
ULVO_071_QUICK(COPY, opCOPY)
ULVO_071_QUICK(LMAKE, opLMAKE)
ULVO_071_QUICK(APPEND, opAPPEND)

} // namespace ulvo::runtime::v071
