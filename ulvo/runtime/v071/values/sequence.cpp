// Arrays and variable arrays, in memory and in storage.

#include <utility>

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/exact_class.h"
#include "ulvo/runtime/common/reserve.h"
#include "ulvo/runtime/v071/values/collection.h"
#include "ulvo/runtime/v071/values/decode.h"
#include "ulvo/runtime/v071/values/primitive.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v071 {

namespace dt = datatypes;

namespace {

template <bool Variable> constexpr std::string_view noun = Variable ? "varray" : "array";

template <bool Variable> constexpr uint32_t memory_caps() {
    uint32_t caps = CapsMemory | CapDispersable | CapIndexable | CapSizeable | CapSliceable;
    if (Variable) {
        caps |= CapAppendable | CapStretchable | CapMergeable;
    }
    return caps;
}

template <bool Variable> constexpr uint32_t storage_caps() {
    uint32_t caps = CapsStorage | CapIndexable | CapSizeable;
    if (Variable) {
        caps |= CapAppendable | CapStretchable;
    }
    return caps;
}

template <bool Variable> Exception index_error() {
    if constexpr (Variable) {
        return share(out_of_bounds("invalid varray index"));
    } else {
        return share(out_of_bounds("invalid array index"));
    }
}

template <bool Variable> Exception element_type_error(const DatatypePtr& elem) {
    return NewExceptionf(Builtin::TypeError, "invalid %v element: not a %v", noun<Variable>,
                         elem->String());
}

template <bool Variable> Exception not_memorable() {
    if constexpr (Variable) {
        return NewException(Builtin::NotImplemented, "invalid varray element: must be memorable");
    } else {
        return NewException(Builtin::NotImplemented, "invalid array element: not a memorable");
    }
}

int64_t fixed_or_zero(const DatatypePtr& t) {
    auto [size, fixed] = datatypeFixedSize(t.get());
    return fixed ? size : -1;
}

} // namespace

// --- memory ----------------------------------------------------------------------------

namespace {

// f of the memory value of an unboxed word, made in place.
template <class F> decltype(auto) with_word(Primitive kind, uint64_t w, F&& f) {
    return common::with_word_value<MemoryBool, MemoryU64, MemoryI64>(kind, w, f);
}

// The word of a value that goes into an unboxed varray of the kind: only a memory value of the
// kind has one, a storage value is held as itself.
std::optional<uint64_t> word_of(Primitive kind, const Register& v) {
    switch (kind) {
    case Primitive::Bool:
        if (is_exactly<MemoryBool>(v)) {
            return uint64_t{static_cast<const MemoryBool&>(v).Value()};
        }
        break;
    case Primitive::I64:
        if (is_exactly<MemoryI64>(v)) {
            return static_cast<uint64_t>(static_cast<const MemoryI64&>(v).Value());
        }
        break;
    default:
        if (is_exactly<MemoryU64>(v)) {
            return static_cast<const MemoryU64&>(v).Value();
        }
    }
    return std::nullopt;
}

} // namespace

RegisterPtr WordValues::box(Primitive kind, uint64_t w) {
    return with_word(kind, w, [](const Register& v) { return v.Copy(); });
}

template <bool Variable>
MemorySequence<Variable>::MemorySequence(std::shared_ptr<const Descriptor> type,
                                         std::vector<RegisterPtr> values)
    : Register(memory_caps<Variable>()), type_(type),
      slots_(Variable ? common::word_kind(dt::primitive_of(*type->elem())) : std::nullopt,
             std::move(values)) {}

template <bool Variable>
MemorySequence<Variable>::MemorySequence(std::shared_ptr<const Descriptor> type, Entries slots)
    : Register(memory_caps<Variable>()), type_(std::move(type)), slots_(std::move(slots)) {}

template <bool Variable> ValueSize MemorySequence<Variable>::value_size() const {
    const Kind kind = Variable ? Kind::Varray : Kind::Array;
    if (slots_.packed()) {
        const int64_t each =
            with_word(slots_.kind(), 0, [](const Register& v) { return v.value_size().size; });
        return {kind, static_cast<int64_t>(slots_.size()) * each, Primitive::Null, false};
    }
    int64_t fixed = fixed_or_zero(elem());
    int64_t size = 0;
    for (const auto& v : slots_.held()) {
        if (v) {
            size += v->value_size().size;
        } else if (fixed >= 0) {
            size += fixed;
        }
    }
    return {kind, size, Primitive::Null, false};
}

template <bool Variable> RegisterPtr MemorySequence<Variable>::Copy() const {
    call_memory().Force(slots_.size() * kEntryBytes);
    auto type = std::static_pointer_cast<const Descriptor>(type_->Copy());
    if (slots_.packed()) {
        return RegisterPtr(new MemorySequence(std::move(type), slots_));
    }
    std::vector<RegisterPtr> values;
    values.reserve(slots_.size());
    for (const auto& v : slots_.held()) {
        values.push_back(v ? v->Copy() : nullptr);
    }
    return std::make_shared<MemorySequence>(std::move(type), std::move(values));
}

template <bool Variable> Buffer MemorySequence<Variable>::Encode() const {
    zorn::Zornizer items;
    if (slots_.packed()) {
        for (uint64_t w : slots_.words()) {
            (void)items.ZornizeAny(zorn::Any(
                with_word(slots_.kind(), w, [](const Register& v) { return v.Encode(); })));
        }
    }
    for (const auto& v : slots_.held()) {
        if (v) {
            // A value's own encoding is always one well-formed element.
            (void)items.ZornizeAny(zorn::Any(v->Encode()));
        } else {
            items.ZornizeNull();
        }
    }
    zorn::Zornizer z;
    z.ZornizePacked(&items);
    return z.Bytes();
}

template <bool Variable> Plain MemorySequence<Variable>::Norm() const {
    PlainList out;
    out.reserve(slots_.size());
    if (slots_.packed()) {
        for (uint64_t w : slots_.words()) {
            out.push_back(with_word(slots_.kind(), w, [](const Register& v) { return v.Norm(); }));
        }
    }
    for (const auto& v : slots_.held()) {
        out.push_back(v ? v->Norm() : Plain{});
    }
    return {std::move(out)};
}

template <bool Variable> ValueResult MemorySequence<Variable>::GetIdx(uint64_t index) {
    if (index >= slots_.size()) {
        return raise(index_error<Variable>());
    }
    if (RegisterPtr v = slots_.at(index)) {
        return v;
    }
    // An entry never set reads as a new empty value, which stays outside the collection.
    auto zero = NewMemoryRegister(elem());
    if (!zero) {
        return raise(NewException(Builtin::ValueError, zero.error().message()));
    }
    return std::move(*zero);
}

template <bool Variable>
Exception MemorySequence<Variable>::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (index >= slots_.size()) {
        return index_error<Variable>();
    }
    if (call_memory().Full()) {
        return ExceptCallMemoryExhausted;
    }
    if (!value || !value->Type()->Equals(*elem())) {
        return element_type_error<Variable>(elem());
    }
    if (!value->can(CapMemorable)) {
        return not_memorable<Variable>();
    }
    if (auto w = slots_.packed() ? word_of(slots_.kind(), *value) : std::nullopt) {
        slots_.set(index, *w);
    } else {
        slots_.set(index, value);
    }
    return {};
}

template <bool Variable>
ValueResult MemorySequence<Variable>::Slice(uint64_t start, uint64_t stop) const {
    if (stop > slots_.size() || start > stop) {
        return raise(
            NewException(Builtin::ValueError, "invalid array index for slice: out of range"));
    }
    if constexpr (Variable) {
        if (slots_.packed()) {
            return RegisterPtr(new MemorySequence(std::make_shared<const dt::VarrayType>(elem()),
                                                  slots_.slice(start, stop)));
        }
    }
    const auto& values = slots_.held();
    std::vector<RegisterPtr> part(values.begin() + static_cast<std::ptrdiff_t>(start),
                                  values.begin() + static_cast<std::ptrdiff_t>(stop));
    auto v = NewMemoryVarrayFromValues(elem(), std::move(part));
    if (!v) {
        return raise(NewException(Builtin::ValueError, v.error().message()));
    }
    return std::move(*v);
}

template <bool Variable> Exception MemorySequence<Variable>::Append(const RegisterPtr& value) {
    if (!value || !value->Type()->Equals(*elem())) {
        return element_type_error<Variable>(elem());
    }
    if (!value->can(CapMemorable)) {
        return not_memorable<Variable>();
    }
    if (!call_memory().TakeEntries(1)) {
        return ExceptCallMemoryExhausted;
    }
    if (auto w = slots_.packed() ? word_of(slots_.kind(), *value) : std::nullopt) {
        slots_.push(*w);
    } else {
        slots_.push(value);
    }
    return {};
}

template <bool Variable> Exception MemorySequence<Variable>::Grow() {
    if (!call_memory().TakeEntries(1)) {
        return ExceptCallMemoryExhausted;
    }
    slots_.push_absent();
    return {};
}

template <bool Variable> Exception MemorySequence<Variable>::Shrink() {
    if (slots_.size() == 0) {
        return NewException(Builtin::ValueError, "varray is empty");
    }
    slots_.pop_back();
    return {};
}

template <bool Variable> ValueResult MemorySequence<Variable>::Merge(const Register& other) const {
    const auto* o = dynamic_cast<const MemorySequence<true>*>(&other);
    if (o == nullptr) {
        return raise(
            NewException(Builtin::NotImplemented, "invalid merge value: must be memorable varray"));
    }
    if (!call_memory().TakeEntries(slots_.size() + o->slots_.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    auto copy = std::static_pointer_cast<MemorySequence>(Copy());
    copy->slots_.append(o->slots_);
    return RegisterPtr(std::move(copy));
}

template <bool Variable> Exception MemorySequence<Variable>::Disperse(Register& target) const {
    auto* t = dynamic_cast<StorageSequence<Variable>*>(&target);
    if (t == nullptr) {
        return NewExceptionf(Builtin::ValueError, "storable is not a storage %v", noun<Variable>);
    }
    if (!t->Type()->Equals(*type_)) {
        return NewExceptionf(Builtin::TypeError, "storable %v must be the same type",
                             noun<Variable>);
    }
    if constexpr (Variable) {
        t->reach(slots_.size());
    }
    const std::vector<RegisterPtr> boxes = slots_.packed() ? slots_.boxed() : Entries::Slots{};
    const std::vector<RegisterPtr>& values = slots_.packed() ? boxes : slots_.held();
    for (uint64_t i = 0; i < values.size(); ++i) {
        const RegisterPtr& v = values[i];
        if (!v) {
            continue;
        }
        if (!v->can(CapDispersable)) {
            return NewExceptionf(Builtin::StorageError, "%v has non-dispersable value at %v",
                                 noun<Variable>, i);
        }
        auto elem = t->GetIdx(i);
        if (!elem) {
            return std::move(elem.error());
        }
        if (auto e = v->Disperse(**elem)) {
            return e;
        }
        t->mark_written(i, std::move(*elem));
    }
    return {};
}

// --- storage ---------------------------------------------------------------------------

template <bool Variable>
StorageSequence<Variable>::StorageSequence(std::shared_ptr<const Descriptor> type, const Domain& d,
                                           uint64_t size)
    : Register(storage_caps<Variable>()), type_(std::move(type)), domain_(d), size_(size) {}

template <bool Variable> ValueSize StorageSequence<Variable>::value_size() const {
    const Kind kind = Variable ? Kind::Varray : Kind::Array;
    if (delta_ < 0 && static_cast<uint64_t>(-delta_) > size_) {
        return {kind, 0, Primitive::Null, false};
    }
    int64_t size = 0;
    for (const auto& [index, c] : cache_) {
        size += c.item->value_size().size;
    }
    int64_t fixed = fixed_or_zero(elem());
    uint64_t length = Size();
    if (fixed >= 0 && length > cache_.size()) {
        size += fixed * static_cast<int64_t>(length - cache_.size());
    }
    return {kind, size, Primitive::Null, false};
}

template <bool Variable> ValueResult StorageSequence<Variable>::GetIdx(uint64_t index) {
    if (index >= Size()) {
        return raise(index_error<Variable>());
    }
    if (auto it = cache_.find(index); it != cache_.end()) {
        return it->second.item;
    }
    auto v = NewStorageRegister(elem(), domain_.slot, key_of(index));
    if (!v) {
        return raise(NewException(Builtin::ValueError, v.error().message()));
    }
    cache_.emplace(index, Cached{Op::Read, *v});
    return std::move(*v);
}

template <bool Variable>
Exception StorageSequence<Variable>::SetIdx(uint64_t index, const RegisterPtr& value) {
    if (index >= Size()) {
        return index_error<Variable>();
    }
    if (!value || !value->Type()->Equals(*elem())) {
        return element_type_error<Variable>(elem());
    }
    auto fitted = FitIntoStorable(value, Domain{domain_.slot, key_of(index)});
    if (!fitted) {
        return std::move(fitted.error());
    }
    mark_written(index, std::move(*fitted));
    return {};
}

template <bool Variable> Exception StorageSequence<Variable>::Append(const RegisterPtr& value) {
    if (!value || !value->Type()->Equals(*elem())) {
        return element_type_error<Variable>(elem());
    }
    if (!value->can(CapRecordable)) {
        return NewException(Builtin::ValueError, "invalid varray element: not recordable");
    }
    uint64_t n = Size();
    auto rec = value->Record(Domain{domain_.slot, key_of(n)});
    if (!rec) {
        return NewException(Builtin::ValueError, "value record failed!");
    }
    mark_written(n, std::move(*rec));
    ++delta_;
    return {};
}

template <bool Variable> Exception StorageSequence<Variable>::Grow() {
    uint64_t n = Size();
    auto v = NewStorageRegister(elem(), domain_.slot, key_of(n));
    if (!v) {
        return NewException(Builtin::ValueError, v.error().message());
    }
    mark_written(n, std::move(*v));
    ++delta_;
    return {};
}

template <bool Variable> Exception StorageSequence<Variable>::Shrink() {
    uint64_t n = Size();
    if (n == 0) {
        return NewException(Builtin::ValueError, "varray is empty");
    }
    auto last = GetIdx(n - 1);
    if (!last) {
        return std::move(last.error());
    }
    if ((*last)->Sweep()) {
        return NewException(Builtin::ValueError, "varray element is not sweepable");
    }
    cache_.insert_or_assign(n - 1, Cached{Op::Delete, std::move(*last)});
    --delta_;
    return {};
}

template <bool Variable> ValueResult StorageSequence<Variable>::Gather() {
    uint64_t n = Size();
    std::vector<RegisterPtr> values;
    values.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        auto v = GetIdx(i);
        if (!v) {
            return v;
        }
        if (!(*v)->can(CapGatherable)) {
            return raise(NewExceptionf(Builtin::StorageError, "%v has non-gatherable value",
                                       noun<Variable>));
        }
        auto m = (*v)->Gather();
        if (!m) {
            return m;
        }
        values.push_back(std::move(*m));
    }
    return RegisterPtr(std::make_shared<MemorySequence<Variable>>(
        std::static_pointer_cast<const Descriptor>(type_), std::move(values)));
}

template <bool Variable> Exception StorageSequence<Variable>::Store() {
    if constexpr (Variable) {
        if (delta_ != 0) {
            if (auto e = domain_.slot->set(domain_.base, encode_u64(Size()))) {
                return NewExceptionf(Builtin::StorageError,
                                     "failed to store updated varray size: %v", e->error);
            }
        }
    }
    for (auto& [index, c] : cache_) {
        Exception e;
        if (c.kind == Op::Write) {
            e = c.item->Store();
        } else if (Variable && c.kind == Op::Delete) {
            e = c.item->Sweep();
        }
        if (e) {
            return e;
        }
    }
    return {};
}

template <bool Variable> Exception StorageSequence<Variable>::Sweep() {
    uint64_t n = Size();
    std::vector<RegisterPtr> elems;
    elems.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
        auto v = GetIdx(i);
        if (!v) {
            return std::move(v.error());
        }
        if (!(*v)->can(CapStorable)) {
            return Variable ? NewException(Builtin::ValueError, "varray has non-storable value")
                            : NewException(Builtin::StorageError, "array has non-storable value");
        }
        if ((*v)->holds_entries()) {
            return NewException(Variable ? Builtin::RuntimeFailure : Builtin::TypeError,
                                "unable to sweep inner value");
        }
        elems.push_back(std::move(*v));
    }
    for (uint64_t i = 0; i < n; ++i) {
        (void)elems[i]->Sweep();
        if constexpr (!Variable) {
            cache_.insert_or_assign(i, Cached{Op::Delete, elems[i]});
        }
    }
    if (auto e = domain_.slot->del(domain_.base)) {
        return NewExceptionf(Builtin::StorageError, "failed to sweep base key: %v", e->error);
    }
    return {};
}

template class MemorySequence<false>;
template class MemorySequence<true>;
template class StorageSequence<false>;
template class StorageSequence<true>;

// --- constructors ----------------------------------------------------------------------

Result<std::vector<RegisterPtr>> decodeIndexed(std::span<const uint8_t> bytes,
                                               const DatatypePtr& elem) {
    std::vector<RegisterPtr> out;
    auto r = each_element<1>(bytes, [&](std::array<zorn::Any, 1>& e) -> Result<void> {
        auto v = NewMemoryRegister(elem, e[0].bytes());
        if (!v) {
            return pass(std::move(v.error()));
        }
        out.push_back(std::move(*v));
        return {};
    });
    if (!r) {
        return tl::unexpected(std::move(r.error()));
    }
    return out;
}

Result<RegisterPtr> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                                   const std::optional<std::span<const uint8_t>>& bytes) {
    auto type = std::make_shared<const dt::ArrayType>(elem, size);
    if (!bytes) {
        // One that memory cannot hold is refused rather than ending the process.
        std::vector<RegisterPtr> slots;
        if (!common::try_reserve_counted(slots, size)) {
            return tl::unexpected(Error::format("array of size %v is too large", size));
        }
        slots.resize(size);
        return RegisterPtr(std::make_shared<MemoryArray>(std::move(type), std::move(slots)));
    }
    auto values = decodeIndexed(*bytes, elem);
    if (!values) {
        return tl::unexpected(std::move(values.error()));
    }
    if (values->size() != size) {
        return tl::unexpected(
            Error::format("incorrect number of values in wire for array of size %v", size));
    }
    return RegisterPtr(std::make_shared<MemoryArray>(std::move(type), std::move(*values)));
}

Result<RegisterPtr> NewMemoryVarray(const DatatypePtr& elem,
                                    const std::optional<std::span<const uint8_t>>& bytes) {
    return NewMemoryVarrayOfType(std::make_shared<const dt::VarrayType>(elem), bytes);
}

Result<RegisterPtr> NewMemoryVarrayOfType(std::shared_ptr<const dt::VarrayType> type,
                                          const std::optional<std::span<const uint8_t>>& bytes) {
    const DatatypePtr& elem = type->elem();
    if (!bytes) {
        return RegisterPtr(
            std::make_shared<MemoryVarray>(std::move(type), std::vector<RegisterPtr>{}));
    }
    auto values = decodeIndexed(*bytes, elem);
    if (!values) {
        return tl::unexpected(std::move(values.error()));
    }
    return RegisterPtr(std::make_shared<MemoryVarray>(std::move(type), std::move(*values)));
}

Result<RegisterPtr> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                              std::vector<RegisterPtr> values) {
    for (const auto& v : values) {
        if (v && !v->Type()->Equals(*elem)) {
            return tl::unexpected(
                Error::format("incorrect value type for varray with element %v", elem->String()));
        }
    }
    return RegisterPtr(std::make_shared<MemoryVarray>(std::make_shared<const dt::VarrayType>(elem),
                                                      std::move(values)));
}

Buffer encode_u64(uint64_t v) {
    zorn::Zornizer z;
    z.ZornizeUint(v);
    return z.Bytes();
}

Result<uint64_t> load_length(Slot* slot, const U256& base, uint64_t initial,
                             std::string_view noun_text) {
    auto has = stored_in_slot(slot, base);
    if (!has) {
        return tl::unexpected(Error(has.error()->error));
    }
    if (*has) {
        auto got = read_slot(slot, base);
        if (!got) {
            return tl::unexpected(Error(got.error()->error));
        }
        if (*got) {
            auto d = zorn::NewDezornizer(**got);
            auto n = d ? d->DezornizeUint64() : tl::expected<uint64_t, zorn::Error>(0);
            if (!d || !n) {
                return tl::unexpected(Error("data does not decode to a uint64"));
            }
            return *n;
        }
    }
    if (slot->IsMutable()) {
        if (auto e = slot->set(base, encode_u64(initial))) {
            return tl::unexpected(
                Error::format("failed to write %v size: %v", noun_text, e->error));
        }
    }
    return initial;
}

Result<RegisterPtr> NewStorageArray(const DatatypePtr& elem, uint64_t size, Slot* slot,
                                    const U256& base) {
    auto n = load_length(slot, base, size, "array");
    if (!n) {
        return tl::unexpected(std::move(n.error()));
    }
    if (*n != size) {
        return tl::unexpected(Error("array size does not match type"));
    }
    return RegisterPtr(std::make_shared<StorageArray>(
        std::make_shared<const dt::ArrayType>(elem, size), Domain{slot, base}, size));
}

Result<RegisterPtr> NewStorageVarray(const DatatypePtr& elem, Slot* slot, const U256& base) {
    auto n = load_length(slot, base, 0, "varray");
    if (!n) {
        return tl::unexpected(std::move(n.error()));
    }
    return RegisterPtr(std::make_shared<StorageVarray>(std::make_shared<const dt::VarrayType>(elem),
                                                       Domain{slot, base}, *n));
}

} // namespace ulvo::runtime::v071
