/*
 * Implements the runtime's compound values, namely arrays, varrays, classes and mappings, in a
 * memory form that holds its elements directly and a storage form bound to a base key in a slot. A
 * storage form loads its children on demand into a cache, where each is marked as read, written or
 * deleted, and Store later brings those marks to the slot. Gather turns a storage value into a
 * memory one through its children, and Disperse files a memory value's elements into a storage
 * value of the same type. Some effects do not wait for Store: constructors write a missing count
 * to a mutable slot, Sweep deletes the base key, and shrinking a storage varray sweeps its last
 * element at once. After a successful Sweep the swept mark turns Store and further Sweep calls
 * into no-ops and makes setters fail. Growth and copies of memory values are charged to the call
 * memory.
 */
#include "ulvo/runtime/v083/container.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "support/fatal.h"
#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/map_key_order.h"
#include "ulvo/runtime/common/reserve.h"
#include "ulvo/runtime/common/storage_key.h"
#include "ulvo/runtime/v083/primitive.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v083 {

namespace dt = datatypes;

namespace {

using Bytes = std::optional<std::span<const uint8_t>>;

Exception exc(Builtin kind, std::string text) {
    return NewException(kind, std::move(text));
}

// Upcasts to the base pointer inside a Result. That Result also converts to a LoadResult, which
// the storage constructors rely on when they return it.
template <class T> Result<RegisterPtr> made(std::shared_ptr<T> v) {
    return RegisterPtr(std::move(v));
}

// Matches an element whose whole encoding is the single byte 0x00. An empty span does not match,
// and neither does a longer encoding that begins with 0x00.
bool is_null_element(std::span<const uint8_t> any) {
    return any.size() == 1 && any[0] == 0x00;
}

// An absent slot is written as Null and not as its type's zero value. Each slot still gives one
// element, so positions in the pack stay those of the slots.
void write_element(zorn::Zornizer& z, const Register* v) {
    if (v == nullptr) {
        z.ZornizeNull();
        return;
    }
    // Every element a memory container holds is memorable, so it has an encoding.
    (void)z.ZornizeAny(zorn::Any(v->as_encodable()->Encode()));
}

// A pack of elements; Null elements stay absent.
Result<std::vector<RegisterPtr>> decodeIndexed(std::span<const uint8_t> bytes,
                                               const DatatypePtr& elem) {
    std::vector<RegisterPtr> out;
    auto d = zorn::NewDezornizer(bytes);
    if (!d) {
        return pass(d.error());
    }
    // A Null in place of the pack gives an empty list. The caller judges whether that is allowed:
    // a varray comes out empty, while an array accepts it for size 0 alone because of its count
    // check.
    if (d->IsNull()) {
        return out;
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return pass(pack.error());
    }
    while (!pack->Done()) {
        auto any = pack->DezornizeAny();
        if (!any) {
            return pass(any.error());
        }
        // The absent element still takes its place, so later ones keep their index: a pack of 5,
        // Null, 7 gives three slots, the second of them empty.
        if (is_null_element(any->bytes())) {
            out.emplace_back();
            continue;
        }
        auto v = NewMemoryRegister(elem, any->bytes());
        if (!v) {
            return pass(v.error());
        }
        out.push_back(std::move(*v));
    }
    return out;
}

// Counts are stored in the encoding of a u64 register, which is the form decode_count reads back.
Buffer encode_u64(uint64_t n) {
    return MemoryU64(n).Encode();
}

// Both ways to fail give the same text, and the decoder's own error is dropped. An empty or
// malformed count is therefore an error and does not turn into 0.
Result<uint64_t> decode_count(std::span<const uint8_t> bytes) {
    auto d = zorn::NewDezornizer(bytes);
    if (!d) {
        return tl::unexpected(plain_error("data does not decode to a uint64"));
    }
    auto v = d->DezornizeUint64();
    if (!v) {
        return tl::unexpected(plain_error("data does not decode to a uint64"));
    }
    return *v;
}

// Whether a value is stored under the key; a read that finds nothing stored answers false.
tl::expected<bool, Exception> stored_at(Slot* slot, const U256& key) {
    auto has = slot->has(key);
    if (!has && IsNothingStored(has.error())) {
        return false;
    }
    // An error other than the nothing-stored one is passed on as it is, so that a failed access
    // cannot be taken for a missing key.
    return has;
}

// The count stored at a container's base key, or nothing when none is stored. A failed
// storage access is its exception: going on with 0 would let the next store overwrite the count.
LoadResult<std::optional<uint64_t>> read_count(Slot* slot, const U256& base) {
    // Presence is asked before the read because no count and a count of 0 mean different things to
    // the constructors: they write an initial count for the former and take the latter as given.
    auto has = stored_at(slot, base);
    if (!has) {
        return tl::unexpected(LoadError(std::move(has.error())));
    }
    if (!*has) {
        return std::optional<uint64_t>();
    }
    auto bytes = slot->get(base, 0);
    if (!bytes) {
        return tl::unexpected(LoadError(std::move(bytes.error())));
    }
    auto n = decode_count(*bytes);
    if (!n) {
        return tl::unexpected(LoadError(std::move(n.error())));
    }
    return std::optional<uint64_t>(*n);
}

// Brings one cached child to storage as its mark demands: a written one is stored without asking
// whether it is dirty, a read one if it is dirty, and a deleted one is swept. A child that is
// absent or not storable counts as done and gives no exception.
Exception store_entry(const Cached& c) {
    Storable* s = c.item ? c.item->as_storable() : nullptr;
    if (s == nullptr) {
        return {};
    }
    switch (c.kind) {
    case Op::Write:
        return s->Store();
    case Op::Read:
        // A child filed as a read may have been changed through its own methods after it was
        // handed out. Dirty catches that, and an untouched child costs no write.
        return s->Dirty() ? s->Store() : Exception();
    case Op::Delete:
        return s->Sweep();
    }
    return {};
}

// The key's form in the map-key order, its encoding breaking ties.
MapKeyForm key_form(const Register& key, std::span<const uint8_t> enc) {
    // The accessors are tried in turn and the first that answers picks the form, so numbers
    // compare as numbers and not as encoded bytes.
    if (const auto* b = key.as_bool()) {
        return MapKeyForm::of_bool(b->Value(), enc);
    }
    if (const auto* u = key.as_u64()) {
        return MapKeyForm::of_u64(u->Value(), enc);
    }
    if (const auto* i = key.as_i64()) {
        return MapKeyForm::of_i64(i->Value(), enc);
    }
    if (const auto* w = key.as_u256()) {
        return MapKeyForm::of_u256(w->Value(), enc);
    }
    if (const auto* t = key.as_string()) {
        return MapKeyForm::of_bytes(t->Value(), enc);
    }
    if (const auto* y = key.as_bytes()) {
        return MapKeyForm::of_bytes(y->Value(), enc);
    }
    if (const auto* d = key.as_identifier()) {
        return MapKeyForm::of_bytes(std::span<const uint8_t>(d->Value()), enc);
    }
    // Keys with none of the forms above all get the same empty content, which leaves their order
    // to the encoding alone.
    return MapKeyForm::of_bytes(std::string_view(), enc);
}

int64_t cached_size(const Cached& c) {
    return c.item ? c.item->value_size().size : 0;
}

// --- element slots ---------------------------------------------------------------------

// The slots of a memory array, varray or class; an absent slot stands for its type's zero
// value.
using Slots = std::vector<RegisterPtr>;

int64_t slots_size(const Slots& slots,
                   const std::function<const dt::Datatype&(std::size_t)>& type) {
    // A present slot counts with its own current size and an absent one with the fixed size of its
    // type, or 0 if the type has none. With a fixed size of 8, three absent slots give 24. The
    // type is asked for by index because the fields of a class differ in type.
    int64_t size = 0;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        size += slots[i] ? slots[i]->value_size().size : datatypeFixedSize(type(i)).value_or(0);
    }
    return size;
}

Buffer encode_slots(const Slots& slots) {
    zorn::Zornizer z;
    for (const auto& v : slots) {
        write_element(z, v.get());
    }
    return z.Packed();
}

Slots copy_slots(const Slots& slots) {
    // Charged before the room is reserved. Copy returns a bare pointer and cannot report a
    // refusal, so the charge goes through Force here, where Append and Merge use TakeEntries and
    // check its answer.
    call_memory().Force(slots.size() * kEntryBytes);
    Slots out;
    out.reserve(slots.size());
    for (const auto& v : slots) {
        // Each value is copied in turn, so the copy shares no element with the original, and an
        // absent slot stays absent instead of becoming a zero value.
        out.push_back(v ? v->as_memorable()->Copy() : nullptr);
    }
    return out;
}

// An absent slot becomes an empty Plain, which keeps the index of the elements after it.
Plain norm_slots(const Slots& slots) {
    PlainList out;
    out.reserve(slots.size());
    for (const auto& v : slots) {
        out.push_back(v ? v->as_memorable()->Norm() : Plain{});
    }
    return {std::move(out)};
}

// A varray sharing the slots from start up to stop.
ValueResult slice_slots(const Slots& slots, const DatatypePtr& elem, uint64_t start,
                        uint64_t stop) {
    // The stop index is exclusive and may equal the size. With 4 slots, (1, 3) takes slots 1 and
    // 2, (4, 4) gives an empty varray, and both (3, 5) and (3, 2) raise. The iterators below are
    // valid only because this test comes first.
    if (stop > slots.size() || start > stop) {
        return raise(exc(Builtin::ValueError, "invalid array index for slice: out of range"));
    }
    // The pointers are copied and not the values. A change made inside an element shows through
    // both containers, while replacing a slot in one leaves the other alone.
    auto v =
        NewMemoryVarrayFromValues(elem, Slots(slots.begin() + static_cast<std::ptrdiff_t>(start),
                                              slots.begin() + static_cast<std::ptrdiff_t>(stop)));
    if (!v) {
        return raise(exc(Builtin::ValueError, v.error().message()));
    }
    return std::move(*v);
}

// The slot's value itself, or a new zero value that is not filed.
ValueResult slot_value(const RegisterPtr& slot, const DatatypePtr& type) {
    if (slot) {
        return slot;
    }
    // Since this value is not filed, a change made to it in place does not reach the container. It
    // has to be set back through the container's own setter.
    auto z = NewMemoryRegister(type);
    if (!z) {
        return raise(exc(Builtin::ValueError, z.error().message()));
    }
    return std::move(*z);
}

// A value of the slot's type, detached, that memory containers may keep.
Exception admit_value(const DatatypePtr& type, const RegisterPtr& value, const char* not_a,
                      const char* not_memorable, RegisterPtr& out) {
    // Comparing the pointers first spares the structural comparison when both sides share one type
    // object.
    if (type != value->Type() && !type->Equals(*value->Type())) {
        return exc(Builtin::TypeError, not_a + type->String());
    }
    auto d = Detach(value);
    if (!d) {
        return d.error();
    }
    // The test is made on the detached form because that is the one the container will keep. Copy
    // and Norm call as_memorable() on it without looking for null.
    if ((*d)->as_memorable() == nullptr) {
        return exc(Builtin::NotImplemented, not_memorable);
    }
    // Assigned only after all checks have passed. Callers pass the live slot as `out`, so a
    // refused value leaves the old element in place.
    out = std::move(*d);
    return {};
}

// Disperses each present slot into the target's child at the same index; absent slots leave
// the stored child as it is.
template <class S>
Exception disperse_slots(const Slots& slots, S& target, const char* non_dispersable) {
    for (uint64_t i = 0; i < slots.size(); ++i) {
        if (!slots[i]) {
            continue;
        }
        // The loop stops at the first failure, and the children filed before it stay filed in the
        // target.
        const Dispersable* d = slots[i]->as_dispersable();
        if (d == nullptr) {
            return exc(Builtin::StorageError, non_dispersable + std::to_string(i));
        }
        auto child = target.child(i);
        if (!child) {
            return child.error();
        }
        if (auto e = d->Disperse(**child)) {
            return e;
        }
        // Filed as written once the value has been dispersed into it, so that Store does not rely
        // on the child reporting itself dirty.
        target.file_write(i, std::move(*child));
    }
    return {};
}

// --- storage children --------------------------------------------------------------------

// The cached child at `index`, or one made at its key and cached as a read.
template <class Cache, class Key>
ValueResult cached_child(Cache& cache, Key index, const DatatypePtr& type, Slot* slot,
                         const U256& key) {
    // Repeated access gives back the same register, so changes made through it are seen by later
    // reads and by Store.
    if (auto it = cache.find(index); it != cache.end()) {
        return it->second.item;
    }
    // Elements of arrays and varrays and fields of classes pass false as the entry flag; the
    // children of a mapping pass true.
    auto child = NewStorageRegister(type, slot, key, false);
    if (!child) {
        // The load error is recast as a ValueError here, where a mapping's children recast it as a
        // StorageError.
        return raise(child.error().as(Builtin::ValueError));
    }
    cache.emplace(index, Cached{Op::Read, *child});
    return std::move(*child);
}

// Every child gathered into memory slots.
template <class Get>
tl::expected<Slots, Exception> gather_children(uint64_t count, Get get, const char* text) {
    Slots values;
    for (uint64_t i = 0; i < count; ++i) {
        auto child = get(i);
        if (!child) {
            return pass(child.error());
        }
        // One child that cannot be gathered fails the whole call. The values gathered up to then
        // are dropped with the local list.
        Gatherable* g = (*child)->as_gatherable();
        if (g == nullptr) {
            return pass(exc(Builtin::StorageError, text));
        }
        auto m = g->Gather();
        if (!m) {
            return pass(m.error());
        }
        values.push_back(std::move(*m));
    }
    return values;
}

// The points in which the users of sweep_children differ when a child refuses: for an unsweepable
// child, arrays and classes report a TypeError and varrays a RuntimeFailure.
struct SweepTexts {
    Builtin non_storable_kind;
    const char* non_storable;
    Builtin unsweepable_kind;
};

// Checks that every child may be swept, then sweeps them all; nothing is swept when a check
// fails. Then deletes the base key.
template <class Get, class Swept>
Exception sweep_children(uint64_t count, Get get, const SweepTexts& t, const Domain& d,
                         Swept on_swept) {
    // Holds the registers that passed the checks, so that the second loop sweeps those same ones
    // without asking `get` again.
    Slots children;
    for (uint64_t i = 0; i < count; ++i) {
        auto child = get(i);
        if (!child) {
            return child.error();
        }
        if ((*child)->as_storable() == nullptr) {
            return exc(t.non_storable_kind, t.non_storable);
        }
        auto ok = sweepable(**child);
        if (!ok) {
            return ok.error();
        }
        if (!*ok) {
            return exc(t.unsweepable_kind, "unable to sweep inner value");
        }
        children.push_back(std::move(*child));
    }
    for (uint64_t i = 0; i < children.size(); ++i) {
        // An error here returns with the earlier children swept and the base key still stored. The
        // caller then leaves its swept mark unset, so the sweep can be called again.
        if (auto e = children[i]->as_storable()->Sweep()) {
            return e;
        }
        // Runs right after each successful sweep, so a caller that marks its cache here has
        // correct marks even if a later child fails.
        on_swept(i, children[i]);
    }
    // The base key goes last: while a child still fails to sweep, the container's count remains in
    // storage.
    if (auto e = d.slot->del(d.base, 0)) {
        return exc(Builtin::StorageError, "failed to sweep base key: " + e->error);
    }
    return {};
}

} // namespace

// --- memory arrays ---------------------------------------------------------------------

MemoryArray::MemoryArray(std::shared_ptr<const dt::ArrayType> type, std::vector<RegisterPtr> values)
    : type_(std::move(type)), dtype_(type_), values_(std::move(values)) {}

// Asks for the room through try_reserve_counted, so a size that cannot be had becomes an ordinary
// error. It has to run before the slots are resized to that size.
Result<void> reserve_elements(std::vector<RegisterPtr>& slots, uint64_t size) {
    if (!common::try_reserve_counted(slots, size)) {
        return pass(plain_error("array of size " + std::to_string(size) + " is too large"));
    }
    return {};
}

Result<RegisterPtr> NewMemoryArray(const DatatypePtr& elem, uint64_t size, const Bytes& bytes) {
    auto type = std::make_shared<const dt::ArrayType>(elem, size);
    // With nothing to decode, all slots are absent and read as zero values, so no register is made
    // for any element yet.
    if (isNull(bytes)) {
        std::vector<RegisterPtr> slots;
        if (auto r = reserve_elements(slots, size); !r) {
            return pass(r.error());
        }
        slots.resize(size);
        return made(std::make_shared<MemoryArray>(std::move(type), std::move(slots)));
    }
    auto list = decodeIndexed(*bytes, elem);
    if (!list) {
        return pass(list.error());
    }
    // Null elements count too, since decodeIndexed keeps a slot for each. For size 3, the pack 5,
    // Null, 7 passes and the pack 5, 7 fails.
    if (list->size() != size) {
        return tl::unexpected(plain_error("incorrect number of values in wire for array of size " +
                                          std::to_string(size)));
    }
    return made(std::make_shared<MemoryArray>(std::move(type), std::move(*list)));
}

// Null pointers are accepted as absent slots, while a present value must have the element type.
// Values are neither detached nor tested for being memorable here, so the caller must pass ones a
// memory container may hold: Copy and Norm rely on that without a check.
Result<RegisterPtr> NewMemoryArrayFromValues(const DatatypePtr& elem, uint64_t size,
                                             std::vector<RegisterPtr> values) {
    if (values.size() != size) {
        return tl::unexpected(
            plain_error("incorrect number of values for array of size " + std::to_string(size)));
    }
    for (const auto& v : values) {
        if (v && !v->Type()->Equals(*elem)) {
            return tl::unexpected(
                plain_error("incorrect value type for array with element " + elem->String()));
        }
    }
    return made(std::make_shared<MemoryArray>(std::make_shared<const dt::ArrayType>(elem, size),
                                              std::move(values)));
}

ValueSize MemoryArray::value_size() const {
    return {dt::Kind::Array,
            slots_size(values_, [&](std::size_t) -> const dt::Datatype& { return *type_->elem(); }),
            Primitive::Null, false};
}

Buffer MemoryArray::Encode() const {
    return encode_slots(values_);
}

RegisterPtr MemoryArray::Copy() const {
    return std::make_shared<MemoryArray>(
        std::static_pointer_cast<const dt::ArrayType>(type_->Copy()), copy_slots(values_));
}

Plain MemoryArray::Norm() const {
    return norm_slots(values_);
}

ValueResult MemoryArray::Slice(uint64_t start, uint64_t stop) const {
    return slice_slots(values_, type_->elem(), start, stop);
}

ValueResult MemoryArray::GetIdx(uint64_t index) {
    if (index >= values_.size()) {
        return raise(exc(Builtin::AccessError, "invalid array index: out of bounds"));
    }
    return slot_value(values_[index], type_->elem());
}

Exception MemoryArray::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (index >= values_.size()) {
        return exc(Builtin::AccessError, "invalid array index: out of bounds");
    }
    // Replacing a slot adds no entry, so nothing is charged. The set is refused only when the call
    // memory is full already.
    if (call_memory().Full()) {
        return ExceptCallMemoryExhausted;
    }
    return admit_value(type_->elem(), value, "invalid array element: not a ",
                       "invalid array element: not a memorable", values_[index]);
}

Exception MemoryArray::Disperse(Register& target) const {
    // The class, the type and the swept mark are checked in this order before anything is filed,
    // so a mismatch leaves the target untouched.
    auto* s = dynamic_cast<StorageArray*>(&target);
    if (s == nullptr) {
        return exc(Builtin::ValueError, "storable is not a storage array");
    }
    if (!type_->Equals(*s->Type())) {
        return exc(Builtin::TypeError, "storable array must be the same type");
    }
    if (s->Swept()) {
        return ExceptStorableSwept;
    }
    return disperse_slots(values_, *s, "array has non-dispersable value at ");
}

// --- storage arrays --------------------------------------------------------------------

LoadResult<RegisterPtr> NewStorageArray(const DatatypePtr& elem, uint64_t size, Slot* slot,
                                        const U256& base, bool entry) {
    auto count = read_count(slot, base);
    if (!count) {
        return tl::unexpected(std::move(count.error()));
    }
    if (*count) {
        // The type fixes the size, so a stored count of 3 under a type of size 4 is an error and
        // is not used to resize anything.
        if (**count != size) {
            return tl::unexpected(plain_error("array size does not match type"));
        }
    } else if (slot->IsMutable()) {
        // The first use of the base key records the size at once, without waiting for Store. On an
        // immutable slot nothing is written and the array is still made.
        if (auto e = slot->set(base, encode_u64(size), 0)) {
            return tl::unexpected(plain_error("failed to write array size: " + e->error));
        }
    }
    return made(std::make_shared<StorageArray>(Domain{slot, base, entry},
                                               std::make_shared<const dt::ArrayType>(elem, size)));
}

// Loads nothing from storage. Cached children count with their current size and the rest with the
// fixed size of the element type: with size 10, two cached children and a fixed size of 8, the
// other eight add 64. Without a fixed size, uncached elements add nothing.
ValueSize StorageArray::value_size() const {
    int64_t size = 0;
    for (const auto& [i, c] : cache_) {
        size += cached_size(c);
    }
    if (auto fixed = datatypeFixedSize(*type_->elem())) {
        if (type_->size() > cache_.size()) {
            size += *fixed * static_cast<int64_t>(type_->size() - cache_.size());
        }
    }
    return {dt::Kind::Array, size, Primitive::Null, false};
}

ValueResult StorageArray::GetIdx(uint64_t index) {
    if (index >= type_->size()) {
        return raise(exc(Builtin::AccessError, "invalid array index: out of bounds"));
    }
    return cached_child(cache_, index, type_->elem(), domain_.slot, keys_.at(domain_.base, index));
}

Exception StorageArray::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (swept_) {
        return ExceptStorableSwept;
    }
    if (index >= type_->size()) {
        return exc(Builtin::AccessError, "invalid array index: out of bounds");
    }
    if (!type_->elem()->Equals(*value->Type())) {
        return exc(Builtin::TypeError, "invalid array element: not a " + type_->elem()->String());
    }
    // Gives the value's storage form, bound to the key of this index. If it fails, the cache keeps
    // the child it had.
    auto fit = FitIntoStorable(value, Domain{domain_.slot, keys_.at(domain_.base, index), false});
    if (!fit) {
        return fit.error();
    }
    // Replaces whatever child was cached. A register handed out earlier for this index is then no
    // longer the one Store looks at.
    cache_[index] = Cached{Op::Write, std::move(*fit)};
    return {};
}

// Reads through GetIdx, so changes not yet stored are part of the result, and all elements reached
// are cached afterwards.
ValueResult StorageArray::Gather() {
    auto values = gather_children(
        type_->size(), [this](uint64_t i) { return GetIdx(i); }, "array has non-gatherable value");
    if (!values) {
        return raise(values.error());
    }
    return RegisterPtr(std::make_shared<MemoryArray>(type_, std::move(*values)));
}

Exception StorageArray::Store() {
    if (swept_) {
        return {};
    }
    for (const auto& [i, c] : cache_) {
        // Sweep sets this mark on children it has already swept. They are still in the cache with
        // swept_ unset if a later child failed, and there is nothing left to store for them.
        if (c.kind == Op::Delete) {
            continue;
        }
        if (auto e = store_entry(c)) {
            return e;
        }
    }
    return {};
}

Exception StorageArray::Sweep() {
    if (swept_) {
        return {};
    }
    auto e = sweep_children(
        type_->size(), [this](uint64_t i) { return GetIdx(i); },
        {Builtin::StorageError, "array has non-storable value", Builtin::TypeError}, domain_,
        [this](uint64_t i, const RegisterPtr& c) {
            // Replaces the entry that GetIdx made while the children were being checked, so Store
            // can tell the swept children from the others.
            cache_[i] = Cached{Op::Delete, c};
        });
    if (e) {
        return e;
    }
    // Set after everything has succeeded, so a failed sweep can be repeated, while a repeated
    // successful one does nothing.
    swept_ = true;
    return {};
}

// --- memory varrays --------------------------------------------------------------------

Result<RegisterPtr> NewMemoryVarray(const DatatypePtr& elem, const Bytes& bytes) {
    return NewMemoryVarrayOfType(std::make_shared<const dt::VarrayType>(elem), bytes);
}

Result<RegisterPtr> NewMemoryVarrayOfType(std::shared_ptr<const dt::VarrayType> type,
                                          const Bytes& bytes) {
    // Refers into the type object. The pointer to that object is moved on only after the last use
    // of the reference.
    const DatatypePtr& elem = type->elem();
    if (isNull(bytes)) {
        // Nothing to decode means a varray of length 0, unlike an array, whose type demands a
        // number of slots.
        return made(std::make_shared<MemoryVarray>(std::move(type), std::vector<RegisterPtr>{}));
    }
    auto list = decodeIndexed(*bytes, elem);
    if (!list) {
        return pass(list.error());
    }
    return made(std::make_shared<MemoryVarray>(std::move(type), std::move(*list)));
}

// Any length is accepted, and null pointers stand for absent elements. As with arrays, the caller
// must pass values that a memory container may keep.
Result<RegisterPtr> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                              std::vector<RegisterPtr> values) {
    for (const auto& v : values) {
        if (v && !v->Type()->Equals(*elem)) {
            return tl::unexpected(
                plain_error("incorrect value type for varray with element " + elem->String()));
        }
    }
    return made(std::make_shared<MemoryVarray>(std::make_shared<const dt::VarrayType>(elem),
                                               std::move(values)));
}

namespace {

// f of the memory value of an unboxed word, made in place.
template <class F> decltype(auto) with_word(Primitive kind, uint64_t w, F&& f) {
    return common::with_word_value<MemoryBool, MemoryU64, MemoryI64>(kind, w, f);
}

} // namespace

// Gives the 64-bit word under which packed slots would hold the value, or nothing if the slots are
// not packed or the value is of another kind. Callers then file the register itself. An i64 keeps
// its bits: -1 becomes 0xFFFFFFFFFFFFFFFF, and the cast back gives -1 again.
std::optional<uint64_t> MemoryVarray::word_of(const Register& v) const {
    if (!slots_.packed()) {
        return std::nullopt;
    }
    switch (slots_.kind()) {
    case Primitive::Bool:
        if (const BoolValue* b = v.as_bool()) {
            return uint64_t{b->Value()};
        }
        break;
    case Primitive::I64:
        if (const I64Value* n = v.as_i64()) {
            return static_cast<uint64_t>(n->Value());
        }
        break;
    default:
        if (const U64Value* n = v.as_u64()) {
            return n->Value();
        }
    }
    return std::nullopt;
}

ValueSize MemoryVarray::value_size() const {
    if (slots_.packed()) {
        // Packed values share one kind and so one size, which is measured once on a word of 0 and
        // multiplied by the count. Five values of size 8 give 40.
        const int64_t each =
            with_word(slots_.kind(), 0, [](const Register& v) { return v.value_size().size; });
        return {dt::Kind::Varray, static_cast<int64_t>(slots_.size()) * each, Primitive::Null,
                false};
    }
    return {dt::Kind::Varray,
            slots_size(slots_.held(),
                       [&](std::size_t) -> const dt::Datatype& { return *type_->elem(); }),
            Primitive::Null, false};
}

Buffer MemoryVarray::Encode() const {
    // Each word is encoded as the register it stands for, so the result does not depend on whether
    // the same values are held packed or boxed.
    if (slots_.packed()) {
        zorn::Zornizer z;
        for (uint64_t w : slots_.words()) {
            (void)z.ZornizeAny(zorn::Any(
                with_word(slots_.kind(), w, [](const Encodable& v) { return v.Encode(); })));
        }
        return z.Packed();
    }
    return encode_slots(slots_.held());
}

RegisterPtr MemoryVarray::Copy() const {
    auto type = std::static_pointer_cast<const dt::VarrayType>(type_->Copy());
    if (slots_.packed()) {
        // Packed elements are charged as bare words of eight bytes and not as entries of
        // kEntryBytes each: 100 words cost 800.
        call_memory().Force(slots_.size() * sizeof(uint64_t));
        return RegisterPtr(new MemoryVarray(std::move(type), slots_));
    }
    return std::make_shared<MemoryVarray>(std::move(type), copy_slots(slots_.held()));
}

Plain MemoryVarray::Norm() const {
    if (slots_.packed()) {
        PlainList out;
        out.reserve(slots_.size());
        for (uint64_t w : slots_.words()) {
            out.push_back(with_word(slots_.kind(), w, [](const Memorable& v) { return v.Norm(); }));
        }
        return {std::move(out)};
    }
    return norm_slots(slots_.held());
}

ValueResult MemoryVarray::Merge(Register& other) const {
    auto* o = dynamic_cast<MemoryVarray*>(&other);
    if (o == nullptr) {
        return raise(exc(Builtin::NotImplemented, "invalid merge value: must be memorable varray"));
    }
    // Room for both sides is taken before any copying, so a refused merge builds nothing. The Copy
    // below makes its own charge on top.
    if (!call_memory().TakeEntries(Size() + o->Size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    // The merge happens in the copy, so this varray keeps its length and its elements.
    auto copy = std::static_pointer_cast<MemoryVarray>(Copy());
    copy->slots_.append(o->slots_);
    return RegisterPtr(std::move(copy));
}

ValueResult MemoryVarray::Slice(uint64_t start, uint64_t stop) const {
    if (slots_.packed()) {
        // The same limits and the same error as in slice_slots, which is not reached on this path.
        if (stop > slots_.size() || start > stop) {
            return raise(exc(Builtin::ValueError, "invalid array index for slice: out of range"));
        }
        return RegisterPtr(new MemoryVarray(std::make_shared<const dt::VarrayType>(type_->elem()),
                                            slots_.slice(start, stop)));
    }
    return slice_slots(slots_.held(), type_->elem(), start, stop);
}

// Growing boxes the packed values: each becomes an entry of its own.
Exception MemoryVarray::Grow() {
    // Five packed values cost 6 entries, one for each value boxed and one for the new element.
    // Slots that are already boxed cost 1.
    if (!call_memory().TakeEntries(slots_.packed() ? Size() + 1 : 1)) {
        return ExceptCallMemoryExhausted;
    }
    // The new element is absent, so it reads as the element type's zero value without a register
    // being made for it.
    slots_.push_absent();
    return {};
}

Exception MemoryVarray::Shrink() {
    if (Size() == 0) {
        return exc(Builtin::ValueError, "varray is empty");
    }
    slots_.pop_back();
    return {};
}

ValueResult MemoryVarray::GetIdx(uint64_t index) {
    if (index >= Size()) {
        return raise(exc(Builtin::AccessError, "invalid varray index: out of bounds"));
    }
    if (slots_.packed()) {
        return slots_.at(index);
    }
    return slot_value(slots_.held()[index], type_->elem());
}

Exception MemoryVarray::admit(const RegisterPtr& value, RegisterPtr& out) const {
    return admit_value(type_->elem(), value, "invalid varray element: not a ",
                       "invalid varray element: must be memorable", out);
}

Exception MemoryVarray::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (index >= Size()) {
        return exc(Builtin::AccessError, "invalid varray index: out of bounds");
    }
    if (call_memory().Full()) {
        return ExceptCallMemoryExhausted;
    }
    // Admitted into a local and not straight into a slot as arrays do, because packed slots hold
    // words and offer no pointer to fill.
    RegisterPtr v;
    if (auto e = admit(value, v)) {
        return e;
    }
    // A value of the packed kind replaces a word in place and the varray stays packed. Otherwise
    // the register itself is handed to the slots.
    if (auto w = word_of(*v)) {
        slots_.set(index, *w);
    } else {
        slots_.set(index, std::move(v));
    }
    return {};
}

Exception MemoryVarray::Append(const RegisterPtr& value) {
    if (!call_memory().TakeEntries(1)) {
        return ExceptCallMemoryExhausted;
    }
    // A memory u64 has the element type of a u64 varray and is its own detached form.
    if (slots_.packed() && slots_.kind() == Primitive::U64 && is_exactly<MemoryU64>(*value)) {
        // The qualified call names the function directly instead of going through virtual
        // dispatch. The exact-class test above is what makes both the cast and this call right.
        slots_.push(static_cast<const MemoryU64&>(*value).MemoryU64::Value());
        return {};
    }
    RegisterPtr v;
    if (auto e = admit(value, v)) {
        return e;
    }
    if (auto w = word_of(*v)) {
        slots_.push(*w);
    } else {
        slots_.push(std::move(v));
    }
    return {};
}

// Appends a word without making a register where TryAppendWord can take it. When it declines, the
// state of the slots tells why: if they are not packed, or packed with another kind, the word is
// boxed and Append does its usual checks and charge. If the kind does match, what is left is a
// lack of call memory.
Exception MemoryVarray::AppendWord(Primitive kind, uint64_t w) {
    if (TryAppendWord(kind, w)) {
        return {};
    }
    if (!slots_.packed() || slots_.kind() != kind) {
        return Append(RegisterWords::box(kind, w));
    }
    return ExceptCallMemoryExhausted;
}

Exception MemoryVarray::Disperse(Register& target) const {
    auto* s = dynamic_cast<StorageVarray*>(&target);
    if (s == nullptr) {
        return exc(Builtin::ValueError, "storable is not a storage varray");
    }
    if (!type_->Equals(*s->Type())) {
        return exc(Builtin::TypeError, "storable varray must be the same type");
    }
    if (s->Swept()) {
        return ExceptStorableSwept;
    }
    // A shorter target is lengthened before its children are asked for. A longer one keeps its
    // length: three values dispersed into five elements leave the last two as they are.
    if (Size() > s->length()) {
        s->stretch_to(Size());
    }
    constexpr const char* kNonDispersable = "varray has non-dispersable value at ";
    // Dispersing works on registers, so packed words are boxed for this call. Boxed slots are
    // passed as they are.
    return slots_.packed() ? disperse_slots(slots_.boxed(), *s, kNonDispersable)
                           : disperse_slots(slots_.held(), *s, kNonDispersable);
}

// --- storage varrays -------------------------------------------------------------------

LoadResult<RegisterPtr> NewStorageVarray(const DatatypePtr& elem, Slot* slot, const U256& base,
                                         bool entry) {
    auto count = read_count(slot, base);
    if (!count) {
        return tl::unexpected(std::move(count.error()));
    }
    // A mutable slot gets an explicit 0 when no count is stored. An immutable one is left as it
    // is, and the varray still starts with length 0.
    if (!*count && slot->IsMutable()) {
        if (auto e = slot->set(base, encode_u64(0), 0)) {
            return tl::unexpected(plain_error("failed to write varray size: " + e->error));
        }
    }
    return made(std::make_shared<StorageVarray>(Domain{slot, base, entry}, count->value_or(0),
                                                std::make_shared<const dt::VarrayType>(elem)));
}

ValueSize StorageVarray::value_size() const {
    // The loaded length plus the net growth since then: a loaded length of 4 after one Shrink
    // gives 3. The sum is signed so that a negative one can be caught.
    auto n = static_cast<int64_t>(size_) + delta_;
    if (n < 0) {
        return {dt::Kind::Varray, 0, Primitive::Null, false};
    }
    int64_t size = 0;
    for (const auto& [i, c] : cache_) {
        size += cached_size(c);
    }
    if (auto fixed = datatypeFixedSize(*type_->elem())) {
        // Can be below zero, because the cache still holds elements removed by Shrink. With 4
        // elements all cached and one Shrink, n is 3 and the cache has 4, so rest is -1 and
        // nothing is added.
        auto rest = n - static_cast<int64_t>(cache_.size());
        if (rest > 0) {
            size += *fixed * rest;
        }
    }
    return {dt::Kind::Varray, size, Primitive::Null, false};
}

ValueResult StorageVarray::GetIdx(uint64_t index) {
    if (index >= length()) {
        return raise(exc(Builtin::AccessError, "invalid varray index: out of bounds"));
    }
    return cached_child(cache_, index, type_->elem(), domain_.slot, keys_.at(domain_.base, index));
}

Exception StorageVarray::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (swept_) {
        return ExceptStorableSwept;
    }
    if (index >= length()) {
        return exc(Builtin::AccessError, "invalid varray index: out of bounds");
    }
    if (!type_->elem()->Equals(*value->Type())) {
        return exc(Builtin::TypeError, "invalid varray element: not a " + type_->elem()->String());
    }
    // Checked and fitted before the cache is touched, so a value that does not fit leaves the old
    // element filed.
    auto fit = FitIntoStorable(value, Domain{domain_.slot, keys_.at(domain_.base, index), false});
    if (!fit) {
        return fit.error();
    }
    cache_[index] = Cached{Op::Write, std::move(*fit)};
    return {};
}

Exception StorageVarray::Append(const RegisterPtr& value) {
    // Checked before anything is derived from the length, so a swept varray gets no new cache
    // entries that Store would then pass over.
    if (swept_) {
        return ExceptStorableSwept;
    }
    if (!type_->elem()->Equals(*value->Type())) {
        return exc(Builtin::TypeError, "invalid varray element: not a " + type_->elem()->String());
    }
    const Recordable* r = value->as_recordable();
    if (r == nullptr) {
        return exc(Builtin::ValueError, "invalid varray element: not recordable");
    }
    // The length before the append is the index of the new element: with 3 elements the value is
    // recorded at the key of index 3.
    uint64_t n = length();
    auto rec = r->Record(Domain{domain_.slot, keys_.at(domain_.base, n), false});
    if (!rec) {
        // The error of Record itself is not passed on; callers see this fixed text.
        return exc(Builtin::ValueError, "value record failed!");
    }
    // Assigned and not emplaced, because an earlier Shrink can have left an entry marked deleted
    // at this index, which has to give way.
    cache_[n] = Cached{Op::Write, std::move(*rec)};
    // Raised after the element is filed, so a failed append leaves the length as it was.
    ++delta_;
    return {};
}

Exception StorageVarray::Grow() {
    if (swept_) {
        return ExceptStorableSwept;
    }
    uint64_t n = length();
    // The new last element is whatever NewStorageRegister makes at its key, with no value given by
    // the caller.
    auto child = NewStorageRegister(type_->elem(), domain_.slot, keys_.at(domain_.base, n), false);
    if (!child) {
        return child.error().as(Builtin::ValueError);
    }
    // Marked as written although nobody has set it, so that Store writes the new element even if
    // it is not touched again. As in Append, it replaces an entry that Shrink may have left here.
    cache_[n] = Cached{Op::Write, std::move(*child)};
    ++delta_;
    return {};
}

Exception StorageVarray::Shrink() {
    if (swept_) {
        return ExceptStorableSwept;
    }
    uint64_t n = length();
    if (n == 0) {
        return exc(Builtin::ValueError, "varray is empty");
    }
    // Loads the last element if it is not cached yet, because its register is needed to sweep
    // whatever lies under its key.
    auto last = GetIdx(n - 1);
    if (!last) {
        return last.error();
    }
    Storable* s = (*last)->as_storable();
    // Sweep returns an exception, so a true result means failure. The element is swept now and not
    // at Store, and its own error is replaced by this text.
    if (s == nullptr || s->Sweep()) {
        return exc(Builtin::ValueError, "varray element is not sweepable");
    }
    // The entry stays in the cache, marked as deleted, until an Append or Grow takes this index
    // again. The length is lowered only after the sweep has succeeded.
    cache_[n - 1] = Cached{Op::Delete, std::move(*last)};
    --delta_;
    return {};
}

ValueResult StorageVarray::Gather() {
    // Takes the length with pending growth included, so elements appended but not yet stored are
    // gathered too.
    auto values = gather_children(
        length(), [this](uint64_t i) { return GetIdx(i); }, "varray has non-gatherable value");
    if (!values) {
        return raise(values.error());
    }
    return RegisterPtr(std::make_shared<MemoryVarray>(type_, std::move(*values)));
}

Exception StorageVarray::Store() {
    if (swept_) {
        return {};
    }
    // The count is written only when the length has changed. One Append and one Shrink bring
    // delta_ back to 0, and the count in storage is left alone.
    if (delta_ != 0) {
        if (auto e = domain_.slot->set(domain_.base, encode_u64(length()), 0)) {
            return exc(Builtin::StorageError, "failed to store updated varray size: " + e->error);
        }
    }
    for (const auto& [i, c] : cache_) {
        if (auto e = store_entry(c)) {
            return e;
        }
    }
    return {};
}

Exception StorageVarray::Sweep() {
    if (swept_) {
        return {};
    }
    auto e = sweep_children(
        length(), [this](uint64_t i) { return GetIdx(i); },
        {Builtin::ValueError, "varray has non-storable value", Builtin::RuntimeFailure}, domain_,
        [](uint64_t, const RegisterPtr&) {});
    if (e) {
        return e;
    }
    // With both at 0 the varray has no valid index left. GetIdx does not look at swept_, so this
    // is what makes it refuse a swept varray.
    size_ = 0;
    delta_ = 0;
    swept_ = true;
    return {};
}

// --- memory classes --------------------------------------------------------------------

namespace {

// Builds the form in which error texts name a field: a field x of type T gives &{x T}.
std::string field_text(const dt::TypeField& f) {
    return "&{" + f.Name + " " + f.Type->String() + "}";
}

} // namespace

Result<RegisterPtr> NewMemoryClass(std::shared_ptr<const dt::ClassType> type, const Bytes& bytes) {
    // Every slot starts absent, so a field that the data does not name reads as its type's zero
    // value later.
    std::vector<RegisterPtr> values(type->field_count());
    if (bytes) {
        auto d = zorn::NewDezornizer(*bytes);
        if (!d) {
            return pass(d.error());
        }
        auto doc = d->DezornizeDocument();
        if (!doc) {
            return pass(doc.error());
        }
        // Decoding can succeed with no document at all, which leaves every field absent just as
        // missing bytes do.
        if (*doc) {
            for (const auto& [name, raw] : (*doc)->entries()) {
                // A class may have no field list at all, and then each name in the data is an
                // unknown field.
                auto slot = type->fields() ? type->fields()->slot_of(name) : std::nullopt;
                if (!slot) {
                    return tl::unexpected(
                        plain_error("invalid data for field '" + name + "': no such field"));
                }
                // A field given as Null ends up the same as one left out.
                if (is_null_element(raw.bytes())) {
                    continue;
                }
                auto v = NewMemoryRegister(type->fields()->at(*slot)->Type, raw.bytes());
                if (!v) {
                    return pass(v.error());
                }
                // Filed by the slot that belongs to the name, so the order of fields in the data
                // does not matter.
                values[*slot] = std::move(*v);
            }
        }
    }
    return made(std::make_shared<MemoryClass>(std::move(type), std::move(values)));
}

// Stricter than decoding: each field needs a present value of its exact type, and nothing is left
// to read as a zero value. The loop goes over the type's fields, so for a class of two fields a
// map with keys 0, 1 and 5 is accepted and key 5 is not looked at.
Result<RegisterPtr> NewMemoryClassFromValues(std::shared_ptr<const dt::ClassType> type,
                                             const std::map<uint8_t, RegisterPtr>& values) {
    std::vector<RegisterPtr> slots(type->field_count());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto& f = *type->fields()->at(i);
        auto it = values.find(static_cast<uint8_t>(i));
        if (it == values.end() || !it->second) {
            return tl::unexpected(plain_error("missing field value for class: " + field_text(f)));
        }
        if (!it->second->Type()->Equals(*f.Type)) {
            return tl::unexpected(
                plain_error("incorrect field value for class: not a " + f.Type->String()));
        }
        slots[i] = it->second;
    }
    return made(std::make_shared<MemoryClass>(std::move(type), std::move(slots)));
}

ValueSize MemoryClass::value_size() const {
    auto field = [&](std::size_t i) -> const dt::Datatype& {
        return *type_->fields()->at(i)->Type;
    };
    return {dt::Kind::Class, slots_size(values_, field), Primitive::Null, false};
}

Buffer MemoryClass::Encode() const {
    zorn::Document doc;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        // Absent fields are left out instead of being written as Null. NewMemoryClass matches
        // fields by name, so decoding makes them absent again.
        if (values_[i]) {
            doc.SetRaw(type_->fields()->at(i)->Name,
                       zorn::Raw(values_[i]->as_encodable()->Encode()));
        }
    }
    return doc.Bytes();
}

RegisterPtr MemoryClass::Copy() const {
    return std::make_shared<MemoryClass>(
        std::static_pointer_cast<const dt::ClassType>(type_->Copy()), copy_slots(values_));
}

Plain MemoryClass::Norm() const {
    // Absent fields are missing from the result, unlike in arrays and varrays, where an empty
    // Plain has to hold the index.
    PlainFields out;
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (values_[i]) {
            out.emplace(type_->fields()->at(i)->Name, values_[i]->as_memorable()->Norm());
        }
    }
    return {std::move(out)};
}

ValueResult MemoryClass::GetFld(uint8_t slot) {
    if (slot >= values_.size()) {
        // The error names the slot number because there is no field from which a name could be
        // taken.
        return raise(exc(Builtin::AccessError, "invalid class field: &" + std::to_string(slot)));
    }
    return slot_value(values_[slot], type_->fields()->at(slot)->Type);
}

Exception MemoryClass::SetFld(uint8_t slot, const RegisterPtr& value) {
    if (slot >= values_.size()) {
        return exc(Builtin::AccessError, "invalid class field: &" + std::to_string(slot));
    }
    if (call_memory().Full()) {
        return ExceptCallMemoryExhausted;
    }
    // Writes straight into the slot, which admit_value changes only once the value has passed all
    // its checks.
    return admit_value(type_->fields()->at(slot)->Type, value, "invalid field value: not a ",
                       "invalid field value: must be memorable", values_[slot]);
}

// A shortcut for SetFld that changes the held register itself instead of making a new one. The
// range test must come first, since it guards the access to the slot. False means the word was not
// taken and does not say why; SetFld is the path that reports a bad slot, full memory or a wrong
// type as an exception.
bool MemoryClass::SetWord(uint8_t slot, Primitive kind, uint64_t w) {
    // A field holds a value of its own type, so a register of the word's kind is of it too.
    return slot < values_.size() && !call_memory().Full() &&
           set_word_in_place(values_[slot], kind, w);
}

Exception MemoryClass::Disperse(Register& target) const {
    auto* s = dynamic_cast<StorageClass*>(&target);
    if (s == nullptr) {
        return exc(Builtin::ValueError, "storable is not a storage class");
    }
    if (!type_->Equals(*s->Type())) {
        return exc(Builtin::TypeError, "storable class must be the same type");
    }
    if (s->Swept()) {
        return ExceptStorableSwept;
    }
    // Fields that are absent here keep the value they have in storage; they are not reset to zero.
    return disperse_slots(values_, *s, "class has non-dispersable value at ");
}

// --- storage classes -------------------------------------------------------------------

LoadResult<RegisterPtr> NewStorageClass(std::shared_ptr<const dt::ClassType> type, Slot* slot,
                                        const U256& base, bool entry) {
    // Only the presence of the base key matters here. Unlike for an array, the stored count is not
    // read.
    auto has = stored_at(slot, base);
    if (!has) {
        return tl::unexpected(LoadError(std::move(has.error())));
    }
    if (!*has && slot->IsMutable()) {
        if (auto e = slot->set(base, encode_u64(type->field_count()), 0)) {
            return tl::unexpected(plain_error("failed to store class size: " + e->error));
        }
    }
    return made(std::make_shared<StorageClass>(Domain{slot, base, entry}, std::move(type)));
}

// No field is loaded for this. Cached fields count with their current size, and the others with
// the fixed size of their type, or 0 where it has none.
ValueSize StorageClass::value_size() const {
    int64_t size = 0;
    for (std::size_t i = 0; i < type_->field_count(); ++i) {
        if (auto it = cache_.find(static_cast<uint8_t>(i)); it != cache_.end()) {
            size += cached_size(it->second);
        } else {
            size += datatypeFixedSize(*type_->fields()->at(i)->Type).value_or(0);
        }
    }
    return {dt::Kind::Class, size, Primitive::Null, false};
}

// Does no range check, so the slot must be below the field count. GetFld makes that check before
// it comes here.
ValueResult StorageClass::get(uint8_t slot) {
    return cached_child(cache_, slot, type_->fields()->at(slot)->Type, domain_.slot,
                        keys_.at(domain_.base, slot));
}

ValueResult StorageClass::GetFld(uint8_t slot) {
    if (slot >= type_->field_count()) {
        return raise(exc(Builtin::AccessError, "invalid class field: &" + std::to_string(slot)));
    }
    return get(slot);
}

Exception StorageClass::SetFld(uint8_t slot, const RegisterPtr& value) {
    if (swept_) {
        return ExceptStorableSwept;
    }
    if (slot >= type_->field_count()) {
        return exc(Builtin::AccessError, "invalid field slot: &" + std::to_string(slot));
    }
    const auto& ft = type_->fields()->at(slot)->Type;
    if (!ft->Equals(*value->Type())) {
        return exc(Builtin::TypeError, "invalid field value: not a " + ft->String());
    }
    // Binds the value to the key of this field. A failure returns before the cache is changed.
    auto fit = FitIntoStorable(value, Domain{domain_.slot, keys_.at(domain_.base, slot), false});
    if (!fit) {
        return fit.error();
    }
    cache_[slot] = Cached{Op::Write, std::move(*fit)};
    return {};
}

ValueResult StorageClass::Gather() {
    // Goes through GetFld, so the gathered class includes field values that have been set but not
    // stored.
    auto values = gather_children(
        type_->field_count(), [this](uint64_t i) { return GetFld(static_cast<uint8_t>(i)); },
        "class has non-gatherable value");
    if (!values) {
        return raise(values.error());
    }
    return RegisterPtr(std::make_shared<MemoryClass>(type_, std::move(*values)));
}

Exception StorageClass::Store() {
    if (swept_) {
        return {};
    }
    for (const auto& [slot, c] : cache_) {
        if (c.kind == Op::Delete) {
            // SetFld files fields as written, cached_child files them as read, and Sweep leaves
            // the marks alone. A delete mark would therefore mean a broken cache, which is treated
            // as fatal and not as an exception for the caller.
            velk::support::fatal("classes cannot be deleted");
        }
        if (auto e = store_entry(c)) {
            return e;
        }
    }
    return {};
}

Exception StorageClass::Sweep() {
    if (swept_) {
        return {};
    }
    auto e = sweep_children(
        type_->field_count(), [this](uint64_t i) { return GetFld(static_cast<uint8_t>(i)); },
        {Builtin::StorageError, "class has non-storable value", Builtin::TypeError}, domain_,
        [](uint64_t, const RegisterPtr&) {});
    if (e) {
        return e;
    }
    swept_ = true;
    return {};
}

// --- memory mappings -------------------------------------------------------------------

Result<RegisterPtr> NewMemoryMapping(Primitive key, const DatatypePtr& val, const Bytes& bytes) {
    auto type = std::make_shared<const dt::MappingType>(key, val);
    MemoryMapping::Entries entries;
    // The optional may be empty or hold an encoding that counts as null. Both give an empty
    // mapping.
    if (bytes && !isNull(bytes)) {
        auto d = zorn::NewDezornizer(*bytes);
        if (!d) {
            return pass(d.error());
        }
        auto pack = d->DezornizePacked();
        if (!pack) {
            return pass(pack.error());
        }
        const DatatypePtr& kt = dt::primitive(key);
        // Keys and values alternate in the pack, so each round takes two elements. A pack that
        // ends after a key fails on the missing value.
        while (!pack->Done()) {
            RegisterPtr pair[2];
            for (int i = 0; i < 2; ++i) {
                auto any = pack->DezornizeAny();
                if (!any) {
                    return pass(any.error());
                }
                // A value is handed to its register as it stands; there is no test for Null that
                // would leave it absent, as there is for array elements.
                auto v = NewMemoryRegister(i == 0 ? kt : val, any->bytes());
                if (!v) {
                    return pass(v.error());
                }
                pair[i] = std::move(*v);
            }
            if (pair[0]->as_hashable() == nullptr) {
                return tl::unexpected(plain_error("key is not hashable"));
            }
            // The content the entry is found by is taken from the key register here, because the
            // register is moved into the entry two statements later.
            const KeyRef held(*pair[0]);
            KeyContent k(held.bytes());
            // Uses put because a pack can name the same key twice. The add used elsewhere in the
            // mapping is for keys known to be new.
            entries.put(std::move(k), MemoryMapping::Entry{std::move(pair[0]), std::move(pair[1])});
        }
    }
    return made(std::make_shared<MemoryMapping>(std::move(type), std::move(entries)));
}

namespace {

using Held = MemoryMapping::Held;

// Its charged size, which is its register's.
int64_t size_of(const Held& v) {
    return v.is_word() ? RegisterWords::size(v.kind()).size : v->value_size().size;
}

// The kind decides how the bits of a word are read: 0xFFFFFFFFFFFFFFFF is -1 as an i64 and
// 18446744073709551615 as a u64. An empty value gives an empty Plain.
Plain plain_of(const Held& v) {
    if (!v.is_word()) {
        return v ? v->as_memorable()->Norm() : Plain{};
    }
    switch (v.kind()) {
    case Primitive::Bool:
        return {v.word() != 0};
    case Primitive::I64:
        return {static_cast<int64_t>(v.word())};
    default:
        return {v.word()};
    }
}

// The word of a bool, u64 or i64 value type's zero, which a new entry holds in place.
std::optional<Primitive> word_type(const DatatypePtr& type) {
    return common::word_kind(dt::primitive_of(*type));
}

} // namespace

// The key must be of the mapping's own key primitive and hashable. Lookups and setters call this
// first, so the code behind them takes the key's type for granted.
bool MemoryMapping::check_key(const KeyRef& key) const {
    auto p = key.primitive();
    return p && *p == type_->key() && key.hashable();
}

ValueSize MemoryMapping::value_size() const {
    auto fixed = datatypeFixedSize(*type_->val());
    int64_t size = 0;
    entries_.each([&](const Entries::Item& it) {
        const Entry& e = it.entry;
        size += size_of(e.key);
        // A value that is not there counts with the fixed size of the value type, or 0 if that has
        // none, as absent slots do elsewhere.
        size += e.value ? size_of(e.value) : fixed.value_or(0);
    });
    return {dt::Kind::Mapping, size, Primitive::Null, false};
}

Buffer MemoryMapping::Encode() const {
    // Keeps each key's encoding next to its entry, so it is made once and serves both the sorting
    // and the writing. The pointers stay valid because nothing is added or erased while they are
    // in use.
    struct Item {
        const Entry* entry;
        Buffer key;
    };
    std::vector<Item> order;
    order.reserve(entries_.size());
    entries_.each([&](const Entries::Item& it) {
        order.push_back({&it.entry, it.entry.key->as_encodable()->Encode()});
    });
    // The entries lie in an order that depends on past inserts and erases, since an erase moves
    // the last one into the hole. Sorting makes the encoding depend on the contents alone.
    sort_by_map_key(order.begin(), order.end(),
                    [](const Item& i) { return key_form(*i.entry->key.get(), i.key); });
    zorn::Zornizer z;
    for (const Item& i : order) {
        (void)z.ZornizeAny(zorn::Any(i.key));
        write_element(z, i.entry->value ? i.entry->value.get().get() : nullptr);
    }
    return z.Packed();
}

RegisterPtr MemoryMapping::Copy() const {
    call_memory().Force(entries_.size() * kEntryBytes);
    Entries copy;
    entries_.each([&](const Entries::Item& it) {
        const Entry& e = it.entry;
        auto copy_of = [](const Register& r) { return r.as_memorable()->Copy(); };
        // The content, hash and digest of each key go along with the copied registers, so the copy
        // does not have to work them out again. Keys are unique already, which allows add.
        copy.add(it.key, it.hash, Entry{e.key.copied(copy_of), e.value.copied(copy_of)}, it.digest);
    });
    return std::make_shared<MemoryMapping>(
        std::make_shared<const dt::MappingType>(type_->key(), type_->val()->Copy()),
        std::move(copy));
}

Plain MemoryMapping::Norm() const {
    PlainEntries out;
    out.reserve(entries_.size());
    // Follows the order in which the entries lie and not the sorted order that Encode uses.
    entries_.each([&](const Entries::Item& it) {
        const Entry& e = it.entry;
        out.emplace_back(plain_of(e.key), plain_of(e.value));
    });
    return {std::move(out)};
}

ValueResult MemoryMapping::Merge(Register& other) const {
    auto* o = dynamic_cast<MemoryMapping*>(&other);
    if (o == nullptr) {
        return raise(exc(Builtin::ValueError, "merge insert must be a memory map"));
    }
    // Charges for the entries of both maps even if they share keys: merging 3 entries with 2 takes
    // 5.
    if (!call_memory().TakeEntries(entries_.size() + o->entries_.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    auto copy = std::static_pointer_cast<MemoryMapping>(Copy());
    // Changes are made in the copy alone, so a mapping can be merged with itself: the entries
    // being walked are not the ones being changed.
    o->entries_.each(
        [&](const Entries::Item& it) { copy->entries_.put(it.key, it.hash, it.entry, it.digest); });
    return RegisterPtr(std::move(copy));
}

Exception MemoryMapping::Disperse(Register& target) const {
    // The type is compared before the class of the target, so a target of another type gives a
    // TypeError whatever kind of register it is.
    if (!type_->Equals(*target.Type())) {
        return exc(Builtin::TypeError, "storage map must have the same type");
    }
    auto* s = dynamic_cast<StorageMapping*>(&target);
    if (s == nullptr) {
        return exc(Builtin::ValueError, "storable is not a storage map");
    }
    if (s->Swept()) {
        return ExceptStorableSwept;
    }
    // An entry's digest is that of the encoding it is found by.
    Exception err;
    entries_.by_digest([](const Entries::Item& it) { return hash_of(it.key.view()); },
                       [&](const Bytes32& digest, const Entries::Item& it) {
                           const Entry& e = it.entry;
                           const Dispersable* d = e.value ? e.value->as_dispersable() : nullptr;
                           if (d == nullptr) {
                               err =
                                   exc(Builtin::StorageError, "mapping has non-dispersable values");
                               // Returning false ends the walk, and err carries the reason out of
                               // the callback. Entries dispersed before this one stay in the
                               // target.
                               return false;
                           }
                           err = s->disperse_entry(digest, *d);
                           return !err;
                       });
    return err;
}

tl::expected<const Held*, Exception> MemoryMapping::Find(const KeyRef& key) const {
    if (!check_key(key)) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    // Asks the entry kept from an earlier lookup before searching the table. The pointer returned
    // here leads into the table, so it must not be used after an entry has been added or deleted.
    if (const auto* last = last_.find(key)) {
        return &last->entry.value;
    }
    const auto* it = entries_.find(KeyContent(key.bytes()));
    if (it == nullptr) {
        return tl::unexpected(ExceptMapKeyDoesNotExist);
    }
    return &it->entry.value;
}

ValueResult MemoryMapping::GetKey(const KeyRef& key) {
    return register_of<ValueResult>(Find(key));
}

// The form in which a new entry holds its key: a word as it is, and anything else as a detached
// register, so that the entry does not hang on to the caller's key.
tl::expected<Held, Exception> MemoryMapping::kept(const KeyRef& key) {
    if (key.is_word()) {
        return Held(key.word_kind(), key.word());
    }
    auto k = key.detached();
    if (!k) {
        return tl::unexpected(std::move(k.error()));
    }
    return Held(std::move(*k));
}

// Finds the key's entry or adds one with a zero value. A found key returns before the charge, so
// call memory is taken only for a new one. The zero value and the kept key are both made before
// the add, so a failure in either leaves no half-made entry behind.
MemoryMapping::Generated MemoryMapping::Generate(const KeyRef& key) {
    if (!check_key(key)) {
        return {nullptr, ExceptMapKeyInvalidType};
    }
    if (const auto* last = last_.find(key)) {
        return {&last->entry.value, nullptr};
    }
    KeyContent content(key.bytes());
    if (auto* it = entries_.find(content)) {
        last_.keep(key, it);
        return {&it->entry.value, nullptr};
    }
    if (!call_memory().TakeEntries(1)) {
        return {nullptr, ExceptCallMemoryExhausted};
    }
    Held zero;
    // For a word type the zero is held as the word 0 in the entry itself, and no register is made.
    if (const auto w = word_type(type_->val())) {
        zero = Held(*w, 0);
    } else {
        auto z = NewMemoryRegister(type_->val());
        if (!z) {
            return {nullptr, exc(Builtin::ValueError, z.error().message())};
        }
        zero = Held(std::move(*z));
    }
    auto k = kept(key);
    if (!k) {
        return {nullptr, k.error()};
    }
    auto& made = entries_.add(std::move(content), Entry{std::move(*k), std::move(zero)});
    // The add may have moved the others; the new one is the last found.
    last_.forget();
    last_.keep(key, &made);
    return {&made.entry.value, nullptr};
}

GenKeyResult MemoryMapping::GenKey(const KeyRef& key) {
    // Generate does not tell whether it added an entry, so the size before and after does: one
    // more entry means that the key was new.
    const std::size_t before = entries_.size();
    const Generated g = Generate(key);
    if (g.error) {
        return {false, nullptr, g.error};
    }
    return {entries_.size() != before, g.value->get(), nullptr};
}

Exception MemoryMapping::SetKey(const KeyRef& key, const RegisterPtr& value) {
    if (!check_key(key)) {
        return ExceptMapKeyInvalidType;
    }
    if (!value->Type()->Equals(*type_->val())) {
        return ExceptMapValInvalidType;
    }
    return put(key, value);
}

Exception MemoryMapping::SetWord(const KeyRef& key, Primitive kind, uint64_t w) {
    if (!check_key(key)) {
        return ExceptMapKeyInvalidType;
    }
    if (!dt::primitive(kind)->Equals(*type_->val())) {
        return ExceptMapValInvalidType;
    }
    // Passed on as a word, so put neither makes nor detaches a register for the value.
    return put(key, Held(kind, w));
}

// Both setters end here, and the key and the value's type must have been checked before. The
// entry, the kept key, the detached value and the memory charge are settled in this order, and
// each may fail. The map is changed after the last of them, so a failed set leaves the old value.
Exception MemoryMapping::put(const KeyRef& key, Held value) {
    auto* at = last_.find(key);
    if (at == nullptr) {
        at = entries_.find(KeyContent(key.bytes()));
        if (at != nullptr) {
            last_.keep(key, at);
        }
    }
    // The key of an entry that is there encodes as the entry's own key, which stays.
    Held k;
    if (at == nullptr) {
        auto d = kept(key);
        if (!d) {
            return d.error();
        }
        k = std::move(*d);
    }
    // A word is a plain value with nothing to detach. A register is detached, so that the map does
    // not share it with the caller's storage.
    if (!value.is_word()) {
        auto v = Detach(value.get());
        if (!v) {
            return v.error();
        }
        if ((*v)->as_memorable() == nullptr) {
            return exc(Builtin::NotImplemented, "map value must be memorable");
        }
        value = Held(std::move(*v));
    }
    // Tells the call memory whether the key is there already, because replacing a value and adding
    // an entry are charged differently.
    if (!call_memory().TakeKey(at != nullptr)) {
        return ExceptCallMemoryExhausted;
    }
    if (at == nullptr) {
        // An add can move the entries, which would leave the remembered one pointing at the wrong
        // place.
        last_.forget();
        // A key set before it is made: its content is made again here.
        entries_.add(KeyContent(key.bytes()), Entry{std::move(k), std::move(value)});
    } else {
        if (k) {
            at->entry.key = std::move(k);
        }
        at->entry.value = std::move(value);
    }
    return {};
}

tl::expected<bool, Exception> MemoryMapping::HasKey(const KeyRef& key) {
    if (!check_key(key)) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    // A remembered entry proves that the key is there, because DelKey forgets it before erasing
    // anything.
    return last_.find(key) != nullptr || entries_.contains(KeyContent(key.bytes()));
}

Exception MemoryMapping::DelKey(const KeyRef& key) {
    if (!check_key(key)) {
        return ExceptMapKeyInvalidType;
    }
    // The erase moves the last entry into the hole.
    last_.forget();
    if (!entries_.erase(KeyContent(key.bytes()))) {
        return ExceptMapKeyDoesNotExist;
    }
    return {};
}

// --- storage mappings ------------------------------------------------------------------

LoadResult<RegisterPtr> NewStorageMapping(Primitive key, const DatatypePtr& val, Slot* slot,
                                          const U256& base, bool entry) {
    auto count = read_count(slot, base);
    if (!count) {
        return tl::unexpected(std::move(count.error()));
    }
    // Without a stored count, a mutable slot gets a 0 at once. An immutable slot stays untouched,
    // and the mapping counts as empty.
    if (!*count && slot->IsMutable()) {
        if (auto e = slot->set(base, encode_u64(0), 0)) {
            return tl::unexpected(plain_error("failed to write mapping size: " + e->error));
        }
    }
    return made(
        std::make_shared<StorageMapping>(Domain{slot, base, entry}, count->value_or(0),
                                         std::make_shared<const dt::MappingType>(key, val)));
}

namespace {

// The storage form of a bool, u64 or i64 word, bound to a domain.
RegisterPtr storage_word(Primitive kind, uint64_t w, const Domain& d) {
    switch (kind) {
    case Primitive::Bool:
        return std::make_shared<StorageBool>(d, MemoryBool(w != 0));
    case Primitive::I64:
        return std::make_shared<StorageI64>(d, MemoryI64(static_cast<int64_t>(w)));
    default:
        return std::make_shared<StorageU64>(d, MemoryU64(w));
    }
}

template <class S, class M> bool rebind_as(Register& r, const M& value, const Domain& d) {
    // The cast below needs the exact class, so a register of another class is turned down and
    // stays unchanged.
    if (!is_exactly<S>(r)) {
        return false;
    }
    static_cast<S&>(r).rebind(d, value);
    return true;
}

// The storage form `storage_word` makes, made of r in place where nothing else holds r and it
// is of the word's class; false, with r as it was, otherwise.
bool rebound(RegisterPtr& r, Primitive kind, uint64_t w, const Domain& d) {
    // With another holder, rebinding would change the value under whoever still has the register.
    if (!r || r.use_count() != 1) {
        return false;
    }
    switch (kind) {
    case Primitive::Bool:
        return rebind_as<StorageBool>(*r, MemoryBool(w != 0), d);
    case Primitive::I64:
        return rebind_as<StorageI64>(*r, MemoryI64(static_cast<int64_t>(w)), d);
    default:
        return rebind_as<StorageU64>(*r, MemoryU64(w), d);
    }
}

} // namespace

// The word kinds of the key and value types are worked out once, with Null standing for a type
// that is not a word, so the word methods can compare kinds without asking the type. These
// initialisers read type_ and not the moved-from parameter, so type_ must be declared before them.
StorageMapping::StorageMapping(const Domain& d, uint64_t size,
                               std::shared_ptr<const dt::MappingType> type)
    : domain_(d), size_(size), type_(std::move(type)), dtype_(type_),
      key_word_(
          common::word_kind(std::optional<Primitive>(type_->key())).value_or(Primitive::Null)),
      value_word_(common::word_kind(dt::primitive_of(*type_->val())).value_or(Primitive::Null)) {}

bool StorageMapping::check_key(const KeyRef& key) const {
    auto p = key.primitive();
    return p && *p == type_->key() && key.hashable();
}

// The record kept for a key holds its digest and a pointer to its cache entry. Callers take it by
// reference, so an entry filed through it is found directly the next time the same key is used.
StorageMapping::Known& StorageMapping::known_of(const KeyRef& key) {
    return known_of_key(digests_, key, [](std::span<const uint8_t> e) { return hash_of(e); });
}

// For mappings whose key type is a word; otherwise key_word_ is Null and the word has no meaning
// as a key. The hash is handed over as a function and not as a finished value, so it need not be
// made for a known key.
StorageMapping::Known& StorageMapping::known_of_word(uint64_t key) {
    return digests_.of_word(static_cast<uint8_t>(key_word_), key,
                            [&] { return hash_of(KeyRef(key_word_, key).bytes().view()); });
}

// Tells where a key stands, asking the cache first because it is newer than storage. On a cache
// hit `entry` is set and `at` is left alone; otherwise `at` is set and `entry` is left alone.
// Callers that need the position of a cached key must take it from the entry.
tl::expected<StorageMapping::Status, Exception> StorageMapping::lookup(const Bytes32& digest,
                                                                       U256& at, Entry*& entry) {
    if (auto it = cache_.find(digest); it != cache_.end()) {
        entry = &it->second;
        // A deleted entry hides what may still lie in storage under the key, since the deletion
        // reaches the slot only at Store or Sweep.
        return entry->kind == Op::Delete ? Status::Condemned : Status::Cached;
    }
    at = MapKey{digest}.ApplyOn(domain_.base);
    auto has = stored_at(domain_.slot, at);
    if (!has) {
        return pass(has.error());
    }
    return *has ? Status::Stored : Status::Missing;
}

// Overwrites a known entry in place or inserts a new one and points `entry` at it. Key records
// hold on to that pointer while other keys are inserted, so cache_ has to keep its elements at
// fixed addresses.
void StorageMapping::put(const Bytes32& digest, Entry*& entry, Entry e) {
    if (entry != nullptr) {
        *entry = std::move(e);
    } else {
        entry = &cache_.insert_or_assign(digest, std::move(e)).first->second;
    }
}

// Gives the entry's value as a register and turns a held word into one on first demand. From then
// on the entry holds that register, so changes made through it are part of what Store writes. The
// reference returned lasts until the entry is set again.
const RegisterPtr& StorageMapping::item(Entry& e) const {
    if (!e.value.is_word()) {
        return e.value.get();
    }
    const Domain d{domain_.slot, e.at, true};
    // Takes the spare out of the entry, so it is either reused as the value or dropped, and is not
    // held twice.
    RegisterPtr r = std::move(e.spare);
    if (!rebound(r, e.value.kind(), e.value.word(), d)) {
        r = storage_word(e.value.kind(), e.value.word(), d);
    }
    e.value = Held(std::move(r));
    return e.value.get();
}

// The entry flag is true here and false for elements of arrays, varrays and classes. Load errors
// are recast as StorageError.
ValueResult StorageMapping::load(const U256& at) {
    auto child = NewStorageRegister(type_->val(), domain_.slot, at, true);
    if (!child) {
        return raise(child.error().as(Builtin::StorageError));
    }
    return std::move(*child);
}

// Sorting by digest makes Store and Sweep touch the slot in the same order however cache_ arranges
// its elements. Iterators are returned because Sweep erases through them.
std::vector<StorageMapping::Cache::iterator> StorageMapping::in_order() {
    std::vector<Cache::iterator> out;
    out.reserve(cache_.size());
    for (auto it = cache_.begin(); it != cache_.end(); ++it) {
        out.push_back(it);
    }
    std::sort(out.begin(), out.end(), [](const Cache::iterator& a, const Cache::iterator& b) {
        return a->first < b->first;
    });
    return out;
}

// Finds or creates the value under a digest and tells whether the key is new. A condemned key is
// refused and not revived.
GenKeyResult StorageMapping::keygen(const Bytes32& digest, Entry*& entry) {
    U256 at;
    auto st = keystat(digest, at, entry);
    if (!st) {
        return {false, nullptr, st.error()};
    }
    if (*st == Status::Condemned) {
        return {false, nullptr, ExceptMapKeyCondemned};
    }
    if (*st == Status::Cached) {
        return {false, item(*entry), nullptr};
    }
    auto child = load(at);
    if (!child) {
        return {false, nullptr, child.error()};
    }
    if (*st == Status::Missing) {
        // A new key counts toward the length at once and is filed as written, so Store writes it
        // even if its value is not touched again. A key found in storage is filed as read and is
        // not counted again.
        ++delta_;
        put(digest, entry, Entry{Op::Write, Held(*child), at, {}});
        return {true, std::move(*child), nullptr};
    }
    put(digest, entry, Entry{Op::Read, Held(*child), at, {}});
    return {false, std::move(*child), nullptr};
}

// Takes a finished digest, so the key is not hashed again. keygen finds or adds the entry, the
// value is dispersed into its register, and the entry is marked as written so that Store does not
// rely on the register being dirty.
Exception StorageMapping::disperse_entry(const Bytes32& digest, const Dispersable& value) {
    Entry* entry = nullptr;
    auto gen = keygen(digest, entry);
    if (gen.error) {
        return gen.error;
    }
    if (Exception e = value.Disperse(*gen.value)) {
        return e;
    }
    // The entry holds the value keygen gave.
    entry->kind = Op::Write;
    return {};
}

ValueSize StorageMapping::value_size() const {
    auto n = static_cast<int64_t>(size_) + delta_;
    if (n < 0) {
        return {dt::Kind::Mapping, 0, Primitive::Null, false};
    }
    // Keys and values of fixed size are counted by the length alone. With 3 entries, a key size of
    // 8 and a value size of 1 this gives 24 and then 27.
    int64_t size = n * datatypeFixedSize(*dt::primitive(type_->key())).value_or(0);
    if (auto fixed = datatypeFixedSize(*type_->val())) {
        size += n * *fixed;
    } else {
        // A value of no fixed size is never a word.
        for (const auto& [digest, e] : cache_) {
            // For values without a fixed size only the cached ones count, since the others would
            // have to be loaded.
            const Register* r = held_register(e);
            size += r ? r->value_size().size : 0;
        }
    }
    return {dt::Kind::Mapping, size, Primitive::Null, false};
}

bool StorageMapping::Dirty() const {
    // A changed length needs the count written, even if no cached entry has been touched.
    if (delta_ != 0 || swept_) {
        return true;
    }
    for (const auto& [digest, e] : cache_) {
        if (e.kind != Op::Read) {
            return true;
        }
        // Only read entries get this far. One of them is dirty if the register handed out for it
        // has been changed since.
        if (Register* r = held_register(e)) {
            if (const Storable* s = r->as_storable(); s && s->Dirty()) {
                return true;
            }
        }
    }
    return false;
}

tl::expected<const StorageMapping::Held*, Exception> StorageMapping::Find(const KeyRef& key) {
    // To readers a swept mapping looks empty: the key does not exist. The setters report the sweep
    // itself instead.
    if (swept_) {
        return tl::unexpected(ExceptMapKeyDoesNotExist);
    }
    if (!check_key(key)) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    return find(known_of(key));
}

ValueResult StorageMapping::GetKey(const KeyRef& key) {
    if (swept_) {
        return raise(ExceptMapKeyDoesNotExist);
    }
    if (!check_key(key)) {
        return raise(ExceptMapKeyInvalidType);
    }
    return get(known_of(key));
}

// Leaves k.entry set whenever it succeeds. A cached value comes back as it is held, so a word
// needs no register; a stored one is loaded and filed as read, which makes the next lookup a cache
// hit.
tl::expected<const StorageMapping::Held*, Exception> StorageMapping::find(Known& k) {
    U256 at;
    auto st = keystat(k.digest, at, k.entry);
    if (!st) {
        return tl::unexpected(st.error());
    }
    switch (*st) {
    case Status::Missing:
        return tl::unexpected(ExceptMapKeyDoesNotExist);
    case Status::Condemned:
        return tl::unexpected(ExceptMapKeyCondemned);
    case Status::Cached:
        return &k.entry->value;
    case Status::Stored:
        break;
    }
    auto child = load(at);
    if (!child) {
        return tl::unexpected(child.error());
    }
    put(k.digest, k.entry, Entry{Op::Read, Held(std::move(*child)), at, {}});
    return &k.entry->value;
}

ValueResult StorageMapping::get(Known& k) {
    auto v = find(k);
    if (!v) {
        return tl::unexpected(v.error());
    }
    // A successful find has set the entry, so it can be followed without a check.
    return item(*k.entry);
}

GenKeyResult StorageMapping::GenKey(const KeyRef& key) {
    if (swept_) {
        return {false, nullptr, ExceptStorableSwept};
    }
    if (!check_key(key)) {
        return {false, nullptr, ExceptMapKeyInvalidType};
    }
    // Held by reference, so the entry that keygen files is remembered for this key.
    Known& k = known_of(key);
    return keygen(k.digest, k.entry);
}

// The common first half of the setters. It refuses a condemned key and gives the key's position in
// `at` in every other case, whether the key was found in the cache or not.
tl::expected<StorageMapping::Status, Exception> StorageMapping::settle(Known& k, U256& at) {
    auto st = keystat(k.digest, at, k.entry);
    if (!st) {
        return st;
    }
    if (*st == Status::Condemned) {
        return tl::unexpected(ExceptMapKeyCondemned);
    }
    if (k.entry != nullptr) {
        // The lookup leaves `at` alone on a cache hit, so the position comes from the entry here.
        at = k.entry->at;
    }
    return st;
}

// The common second half of the setters. The status must be the one settle gave before this call,
// because once the entry is filed the key no longer looks missing and would not be counted.
void StorageMapping::written(Known& k, Status st, const U256& at, Held value) {
    if (Entry* e = k.entry) {
        // In place: a word keeps the spare, or takes the register it replaces as its spare.
        if (!value.is_word()) {
            e->spare.reset();
        } else if (!e->value.is_word()) {
            // The replaced register may still be held by a caller. That is tested later, when the
            // spare is about to be reused.
            e->spare = e->value.get();
        }
        e->kind = Op::Write;
        e->value = std::move(value);
        e->at = at;
    } else {
        put(k.digest, k.entry, Entry{Op::Write, std::move(value), at, {}});
    }
    if (st == Status::Missing) {
        // Overwriting a stored or cached key leaves the length as it is: setting one new key twice
        // counts once.
        ++delta_;
    }
}

Exception StorageMapping::SetKey(const KeyRef& key, const RegisterPtr& value) {
    if (swept_) {
        return ExceptStorableSwept;
    }
    if (!check_key(key)) {
        return ExceptMapKeyInvalidType;
    }
    Known& k = known_of(key);
    if (!value->Type()->Equals(*type_->val())) {
        return ExceptMapValInvalidType;
    }
    U256 at;
    auto st = settle(k, at);
    if (!st) {
        return st.error();
    }
    // Bound to the key's own position with the entry flag set. A failure returns before anything
    // is filed or counted.
    auto fit = FitIntoStorable(value, Domain{domain_.slot, at, true});
    if (!fit) {
        return fit.error();
    }
    written(k, *st, at, Held(std::move(*fit)));
    return {};
}

Exception StorageMapping::SetWord(const KeyRef& key, Primitive kind, uint64_t w) {
    if (swept_) {
        return ExceptStorableSwept;
    }
    if (!check_key(key)) {
        return ExceptMapKeyInvalidType;
    }
    Known& k = known_of(key);
    if (!dt::primitive(kind)->Equals(*type_->val())) {
        return ExceptMapValInvalidType;
    }
    // Filled by settle for stored, missing and cached keys alike, and then filed with the word,
    // because Store needs it to write a word that has no register of its own.
    U256 at;
    auto st = settle(k, at);
    if (!st) {
        return st.error();
    }
    written(k, *st, at, Held(kind, w));
    return {};
}

// There is no check of the key's type here, so the caller must know that the mapping's key is a
// word. The pointer returned leads into the cache entry, so a later set of the same key changes
// what it points to.
tl::expected<const RegisterPtr*, Exception> StorageMapping::GenWordKey(uint64_t key) {
    if (swept_) {
        return tl::unexpected(ExceptStorableSwept);
    }
    Known& k = known_of_word(key);
    // With a usable entry at hand, neither the status lookup nor keygen is needed.
    if (Entry* e = live(k)) [[likely]] {
        return &item(*e);
    }
    GenKeyResult g = keygen(k.digest, k.entry);
    if (g.error) {
        return tl::unexpected(std::move(g.error));
    }
    // The entry holds the value keygen gave.
    return &item(*k.entry);
}

tl::expected<const StorageMapping::Held*, Exception> StorageMapping::FindWordKey(uint64_t key) {
    if (swept_) {
        return tl::unexpected(ExceptMapKeyDoesNotExist);
    }
    Known& k = known_of_word(key);
    if (Entry* e = live(k)) [[likely]] {
        // Returned as held, so reading a word leaves it a word and makes no register.
        return &e->value;
    }
    return find(k);
}

Exception StorageMapping::SetWordKey(uint64_t key, Primitive kind, uint64_t w) {
    if (swept_) {
        return ExceptStorableSwept;
    }
    Known& k = known_of_word(key);
    // value_word_ is Null when the value type is not a word, so a bool, u64 or i64 is refused
    // there as a wrong value type.
    if (kind != value_word_) {
        return ExceptMapValInvalidType;
    }
    if (Entry* e = live(k)) [[likely]] {
        // In place: the register the word replaces becomes the spare.
        if (!e->value.is_word()) {
            e->spare = e->value.get();
        }
        // The position and the length stay as they are, because the entry already belongs to this
        // key and has been counted.
        e->kind = Op::Write;
        e->value = Held(kind, w);
        return {};
    }
    U256 at;
    auto st = settle(k, at);
    if (!st) {
        return st.error();
    }
    written(k, *st, at, Held(kind, w));
    return {};
}

tl::expected<bool, Exception> StorageMapping::HasKey(const KeyRef& key) {
    if (swept_) {
        return false;
    }
    if (!check_key(key)) {
        return tl::unexpected(ExceptMapKeyInvalidType);
    }
    U256 at;
    Known& k = known_of(key);
    auto st = keystat(k.digest, at, k.entry);
    if (!st) {
        return tl::unexpected(st.error());
    }
    // A condemned key does not exist for the caller, even if its value has not been removed from
    // storage yet.
    return *st == Status::Stored || *st == Status::Cached;
}

Exception StorageMapping::DelKey(const KeyRef& key) {
    if (swept_) {
        return ExceptStorableSwept;
    }
    if (!check_key(key)) {
        return ExceptMapKeyInvalidType;
    }
    Known& k = known_of(key);
    // Uses get and not find, because a deleted entry must hold a register: Store and Sweep remove
    // the stored value by calling Sweep on it. A key that is missing or already condemned fails
    // here, so it is not counted down twice.
    auto v = get(k);
    if (!v) {
        return v.error();
    }
    // The position is read from the old entry while the arguments are built, before put overwrites
    // that entry.
    put(k.digest, k.entry, Entry{Op::Delete, Held(std::move(*v)), k.entry->at, {}});
    --delta_;
    return {};
}

Exception StorageMapping::Store() {
    if (swept_) {
        return {};
    }
    // A key added and deleted again leaves delta_ at 0, so the count in storage is not rewritten.
    if (delta_ != 0) {
        if (auto e = domain_.slot->set(domain_.base, encode_u64(length()), 0)) {
            return exc(Builtin::StorageError, "failed to store updated mapping size: " + e->error);
        }
    }
    for (const auto& it : in_order()) {
        const Entry& e = it->second;
        // A word is only ever set, so it is written.
        if (e.value.is_word()) {
            const auto p = static_cast<int64_t>(e.value.kind());
            // Gives the word's stored bytes without making a register for it.
            const KeyBytes b = KeyRef(e.value.kind(), e.value.word()).bytes();
            // The number of the word's kind goes along with the write, where the writes of counts
            // pass 0.
            if (auto x = domain_.slot->set(e.at, b.view(), p)) {
                return UnableToStore(p, x);
            }
        } else if (auto x = store_entry(Cached{e.kind, e.value.get()})) {
            return x;
        }
    }
    return {};
}

Exception StorageMapping::Sweep() {
    if (swept_) {
        return {};
    }
    // Only an empty mapping can go, because it keeps no list of its keys: entries that are stored
    // but not cached could not be found to be swept.
    if (length() != 0) {
        return exc(Builtin::ValueError, "map is not empty");
    }
    // The entries erased below go from what the digests keep, also where a sweep fails partway
    // and the keys are asked for again.
    digests_.forget_entries();
    for (const auto& it : in_order()) {
        // What is left to do in an empty mapping is to remove the deleted keys. It has to happen
        // here, since Store does nothing once swept_ is set.
        if (it->second.kind != Op::Delete) {
            continue;
        }
        // A condemned entry holds its register.
        Register* r = held_register(it->second);
        if (Storable* s = r ? r->as_storable() : nullptr) {
            if (auto e = s->Sweep()) {
                return e;
            }
        }
        // Erased as soon as it is swept, so a second attempt after a failure does not sweep it
        // again. The other iterators in the list must survive the erase, which cache_ has to
        // guarantee.
        cache_.erase(it);
    }
    if (auto e = domain_.slot->del(domain_.base, 0)) {
        return exc(Builtin::StorageError, "failed to sweep base key: " + e->error);
    }
    // The base key is gone, so the mapping now counts as empty, and the swept mark comes last,
    // after each step that can fail.
    size_ = 0;
    delta_ = 0;
    swept_ = true;
    return {};
}

// Asks what Sweep would need, without changing anything: the mapping must be empty and the value
// of each deleted entry must be sweepable.
tl::expected<bool, Exception> StorageMapping::sweepable_entries() {
    if (length() != 0) {
        return false;
    }
    for (const auto& it : in_order()) {
        Register* r = held_register(it->second);
        if (it->second.kind != Op::Delete || r == nullptr) {
            continue;
        }
        auto ok = sweepable(*r);
        // The first refusal or error is returned as it came, so a failed check stays apart from a
        // plain no.
        if (!ok || !*ok) {
            return ok;
        }
    }
    return true;
}

} // namespace ulvo::runtime::v083
