// Making values, and the collection and storage operations on registers.

#include <limits>

#include "ulvo/runtime/common/flat_list_quick.h"
#include "ulvo/runtime/common/held_generic.h"
#include "ulvo/runtime/common/held_number.h"
#include "ulvo/runtime/v032/handlers/handlers.h"
#include "ulvo/runtime/v032/instance.h"
#include "ulvo/runtime/v032/values/access.h"
#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/v032/values/list.h"

namespace ulvo::runtime::v032 {

using exception::NewException;
using exception::NewExceptionf;
using Err = exception::Builtin;

namespace {

// The longest variable array VMAKE makes, whatever fuel is left.
constexpr uint64_t max_vmake = uint64_t{1} << 24;

// Resolves the pointer in register `r` to a type. `ptr` is set before the lookup, so callers can
// name it in their own later errors; if the register holds no pointer it keeps its old value.
// Errors come back already traced.
tl::expected<datatypes::DatatypePtr, Traced> typedef_at(CallScope& s, uint8_t r, uint64_t& ptr) {
    auto p = s.getAsPointer(r);
    if (!p) {
        return tl::unexpected(std::move(p.error()));
    }
    ptr = *p;
    auto t = s.rt->LookupTypedef(*p);
    if (!t) {
        return tl::unexpected(s.trace(NewExceptionf(
            Err::ReferenceNotFound, "typedef %#x not found: %v", *p, t.error().message())));
    }
    return std::move(*t);
}

Continuation opMAKE(CallScope& s, std::span<const uint8_t> a) {
    uint64_t ptr = 0;
    auto t = typedef_at(s, a[1], ptr);
    if (!t) {
        return s.raise(0, std::move(t.error()));
    }
    auto v = values::NewMemoryRegister(*t, std::nullopt);
    if (!v) {
        // Just the message of the inner error survives: it is raised again as a TypeError of this
        // instruction.
        return s.raise(0, NewException(Err::TypeError, v.error().message()));
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

Continuation opPMAKE(CallScope& s, std::span<const uint8_t> a) {
    // a[1] is the primitive's code itself, not a register number. `put_zero` sees it before the
    // range check, so it must decline codes it cannot make rather than store something.
    if (held::put_zero<Value>(s.memory, a[0], a[1])) [[likely]] {
        return Continuation::done();
    }
    // Codes 1 to 7 pass and are cast to `Primitive` below; 0 and, say, 8 raise "undeclarable
    // primitive type".
    if (a[1] == 0 || a[1] > 7) {
        return s.raise(
            0, NewExceptionf(Err::TypeError, "undeclarable primitive type: %#x", uint64_t{a[1]}));
    }
    auto v = values::NewMemoryRegister(
        datatypes::primitive(static_cast<datatypes::Primitive>(a[1])), std::nullopt);
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The length is paid for before the entries are made: a length the tank cannot pay, or past
// the fixed bound, makes nothing.
Continuation opVMAKE(CallScope& s, std::span<const uint8_t> a) {
    uint64_t ptr = 0;
    auto t = typedef_at(s, a[1], ptr);
    if (!t) {
        return s.raise(0, std::move(t.error()));
    }
    // The kind check is what makes the `static_cast` to `VarrayType` below valid.
    if ((*t)->kind() != datatypes::Kind::Varray) {
        return s.raise(0, NewExceptionf(Err::TypeError, "typedef %#x is not a varray", ptr));
    }
    const Value& len = s.reg(a[2]);
    if (!datatypes::is_primitive(*values::Type(len), datatypes::Primitive::U64)) {
        return s.not_a("u64", a[2]);
    }
    // The test above is on the type, which a stored u64 shares with one in memory; `memory_of`
    // yields the number in both cases.
    const uint64_t n = values::memory_of(len).as_u64();
    // The first comparison keeps `10 + 5 * n` from wrapping and must stay on the left. The largest
    // n it admits is 3689348814741910321; one more would make the sum wrap to 4, which nearly any
    // tank could pay. For n = 3 the tank must hold at least 25.
    const bool payable =
        n <= (std::numeric_limits<uint64_t>::max() - 10) / 5 && 10 + 5 * n <= s.rt->FuelLevel();
    if (!payable) {
        return s.raise(0, ExceptFuelExhausted);
    }
    // Tested after the fuel, so a length that is both too long and too dear reports exhausted
    // fuel. A length of 16777216 is accepted if the tank holds 83886090; 16777217 is refused
    // however full it is.
    if (n > max_vmake) {
        return s.raise(0,
                       NewExceptionf(Err::ValueError, "varray length %v exceeds %v", n, max_vmake));
    }
    // The vector holds n empty optionals: the entries have their count but no given values.
    auto v =
        values::NewMemoryVarrayFromValues(static_cast<const datatypes::VarrayType&>(**t).elem(),
                                          std::vector<std::optional<Value>>(n));
    s.memory.Set(a[0], std::move(*v));
    // Reports the part of the cost that depends on the length, 15 for n = 3.
    return Continuation::done(5 * n);
}

Continuation opEVMAKE(CallScope& s, std::span<const uint8_t> a) {
    uint64_t ptr = 0;
    auto t = typedef_at(s, a[1], ptr);
    if (!t) {
        return s.raise(0, std::move(t.error()));
    }
    if ((*t)->kind() != datatypes::Kind::Event) {
        return s.raise(0, NewExceptionf(Err::TypeError, "typedef %#x is not an event", ptr));
    }
    auto args = s.getAsCallargs(a[2]);
    if (!args) {
        return s.raise(0, std::move(args.error()));
    }
    std::map<uint8_t, Value> table;
    // The counter is `unsigned` because a `uint8_t` would wrap from 255 to 0 and the loop would
    // never end. Gaps are skipped and the table keeps the slot numbers, so arguments in slots 0
    // and 2 stay under keys 0 and 2.
    for (unsigned slot = 0; slot < 256; ++slot) {
        const Value* v = (*args)->Find(static_cast<uint8_t>(slot));
        if (v == nullptr) {
            continue;
        }
        // Every argument present must be hashable, whether it ends up as a topic or as a field.
        if (!v->has(values::Hashable)) {
            return s.lacks("hashable", static_cast<uint8_t>(slot));
        }
        table.emplace(static_cast<uint8_t>(slot), *v);
    }
    const auto& et = static_cast<const datatypes::EventType&>(**t);
    auto e = values::NewEvent(et.Name(), et.topics(), et.fields(), table);
    if (!e) {
        // The constructor's own error is dropped for this fixed text.
        return s.raise(0, NewException(Err::ValueError, "failed to construct event from cargs"));
    }
    s.memory.Set(a[0], std::move(*e));
    return Continuation::done();
}

Continuation opSIZEOF(CallScope& s, std::span<const uint8_t> a) {
    const Value& c = s.reg(a[1]);
    // `SizeOf` returns a bare number with no way to report failure, so the capability has to be
    // checked first.
    if (!c.has(values::Sizeable)) {
        return s.lacks("sizeable", a[1]);
    }
    s.memory.Set(a[0], Value::U64(values::SizeOf(c)));
    return Continuation::done();
}

// Shared body of GROW, SHRINK and SWEEP: the value in a[0] is changed through its own handle and
// put back in the same register. `Cap` is the capability tested and `Name` the word for it in the
// exception, so the two must be given as a pair.
template <values::Raised (*Op)(const Value&), uint32_t Cap, const char* Name>
Continuation in_place(CallScope& s, std::span<const uint8_t> a) {
    const Value c = s.reg(a[0]);
    if (!c.has(Cap)) {
        return s.lacks(Name, a[0]);
    }
    // `Op` returns an engaged value when it fails, the reverse of the `expected` results
    // elsewhere, so entering this branch means an error.
    if (auto e = Op(c)) {
        return s.raise(0, *e);
    }
    s.memory.Set(a[0], c);
    return Continuation::done();
}

bool is_u64(const Value& v) {
    return datatypes::is_primitive(*values::Type(v), datatypes::Primitive::U64);
}

// Checks the collection, then the two bounds in register order, so the first wrong operand names
// the exception. Whether the bounds fit the collection is left to `SliceOf`, whose error is raised
// unchanged.
Continuation opSLICE(CallScope& s, std::span<const uint8_t> a) {
    const Value& c = s.reg(a[1]);
    if (!c.has(values::Sliceable)) {
        return s.lacks("sliceable", a[1]);
    }
    if (!is_u64(s.reg(a[2]))) {
        return s.not_a("u64", a[2]);
    }
    if (!is_u64(s.reg(a[3]))) {
        return s.not_a("u64", a[3]);
    }
    auto v = values::SliceOf(c, values::memory_of(s.reg(a[2])).as_u64(),
                             values::memory_of(s.reg(a[3])).as_u64());
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// The list changes in its shared record: the register keeps holding it.
[[gnu::noinline]] Continuation append_rest(CallScope& s, std::span<const uint8_t> a) {
    const Value& c = s.reg(a[0]);
    if (!c.has(values::Appendable)) {
        return s.lacks("appendable", a[0]);
    }
    if (auto e = values::AppendTo(c, s.reg(a[1]))) {
        return s.raise(0, *e);
    }
    return Continuation::done();
}

Continuation opAPPEND(CallScope& s, std::span<const uint8_t> a) {
    // When the quick path declines it must not have touched the list, because `append_rest` then
    // performs the whole append and the element would otherwise go in twice.
    if (quick_list::append(s.reg(a[0]), s.reg(a[1]), values::ListEntries)) [[likely]] {
        return Continuation::done();
    }
    return append_rest(s, a);
}

Continuation opMERGE(CallScope& s, std::span<const uint8_t> a) {
    if (auto e = s.getSymmetricValues(a[1], a[2])) {
        return s.raise(0, std::move(*e));
    }
    // Each side is tested on its own so that the exception names the register that falls short.
    if (!s.reg(a[1]).has(values::Mergeable)) {
        return s.lacks("mergeable", a[1]);
    }
    if (!s.reg(a[2]).has(values::Mergeable)) {
        return s.lacks("mergeable", a[2]);
    }
    auto v = values::MergeOf(s.reg(a[1]), s.reg(a[2]));
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// A memory primitive into the storage form of its own primitive: the types are the same and
// the value is written into the storage record in place.
bool disperse_primitive(CallScope& s, std::span<const uint8_t> a) {
    const Value& target = s.reg(a[0]);
    const Value& v = s.reg(a[1]);
    // The range test relies on the memory primitives standing together in `Form`, from
    // `MemoryBool` to `MemoryU256`; a form inserted between them would be taken for a primitive.
    // It also shields `storage_form`, which is reached just for forms inside the range.
    if (v.form() < values::Form::MemoryBool || v.form() > values::Form::MemoryU256 ||
        target.form() != values::storage_form(v.form())) {
        return false;
    }
    // Writing through the record changes the value for every holder of it, so a[0] needs no new
    // handle.
    target.ref<values::StorageRecord>().held = values::OwnText(v);
    return true;
}

// The direction is a[1] into a[0]: the destination register already holds the storage value to
// write to, and is not simply replaced. What the primitive path declines is checked in full:
// symmetry, then a storable target, then a dispersable source.
Continuation opDISPERSE(CallScope& s, std::span<const uint8_t> a) {
    if (disperse_primitive(s, a)) [[likely]] {
        return Continuation::done();
    }
    if (auto e = s.getSymmetricValues(a[0], a[1])) {
        return s.raise(0, std::move(*e));
    }
    const Value target = s.reg(a[0]);
    if (!target.has(values::Storable)) {
        return s.lacks("storable", a[0]);
    }
    const Value& v = s.reg(a[1]);
    if (!v.has(values::Dispersable)) {
        return s.lacks("dispersable", a[1]);
    }
    if (auto e = values::DisperseInto(v, target)) {
        return s.raise(0, *e);
    }
    s.memory.Set(a[0], target);
    return Continuation::done();
}

// Three cases, tried in order: a stored primitive hands over the value it holds, a value that is
// not gatherable may still be copied, and the rest is read by `GatherOf`, which can fail.
Continuation opGATHER(CallScope& s, std::span<const uint8_t> a) {
    const Value& c = s.reg(a[1]);
    if (values::is_storage_primitive(c.form())) [[likely]] {
        // A stored primitive gathers as the memory value it holds.
        const Value& held = c.ref<values::StorageRecord>().held;
        // The plain store is for held values with no object behind them. If there is one, or
        // `SetPlain` declines, the general store below is used.
        if (!held.object() && s.memory.SetPlain(a[0], held)) {
            return Continuation::done();
        }
        s.memory.Set(a[0], values::OwnText(held));
        return Continuation::done();
    }
    if (!c.has(values::Gatherable)) {
        // A memory primitive gathers as its copy (a `?` kept in a variable compiles to this).
        if (!c.has(values::Memorable | values::Recordable)) {
            return s.lacks("gatherable", a[1]);
        }
        // A copy, not the same handle, so that a later change through one register does not show
        // in the other.
        s.memory.Set(a[0], values::Copy(c));
        return Continuation::done();
    }
    auto v = values::GatherOf(c);
    if (!v) {
        return s.raise(0, v.error());
    }
    s.memory.Set(a[0], std::move(*v));
    return Continuation::done();
}

// `stretchable` serves both GROW and SHRINK, which test the same capability.
constexpr char stretchable[] = "stretchable";
constexpr char sweepable[] = "sweepable";

} // namespace

// The family's handlers, by the names the opcode table gives them.
ULVO_OP_HANDLER(opMAKE, v032::opMAKE)
ULVO_OP_HANDLER(opPMAKE, v032::opPMAKE)
ULVO_OP_HANDLER(opVMAKE, v032::opVMAKE)
ULVO_OP_HANDLER(opEVMAKE, v032::opEVMAKE)
ULVO_OP_HANDLER(opSIZEOF, v032::opSIZEOF)
ULVO_OP_HANDLER(opGROW, in_place<values::GrowOf, values::Stretchable, stretchable>)
ULVO_OP_HANDLER(opSHRINK, in_place<values::ShrinkOf, values::Stretchable, stretchable>)
ULVO_OP_HANDLER(opSLICE, v032::opSLICE)
ULVO_OP_HANDLER(opAPPEND, v032::opAPPEND)
ULVO_OP_HANDLER(opMERGE, v032::opMERGE)
ULVO_OP_HANDLER(opDISPERSE, v032::opDISPERSE)
ULVO_OP_HANDLER(opGATHER, v032::opGATHER)
ULVO_OP_HANDLER(opSWEEP, in_place<values::SweepOf, values::Sweepable, sweepable>)
ULVO_GENERIC_HANDLER(opAPPEND, append_rest)

} // namespace ulvo::runtime::v032
