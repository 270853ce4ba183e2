/*
 * Runs fixed arrays and varrays on one ListRecord: the value's form picks the error wording, and
 * the type's kind tells where the element type is found. Bytes come in through decodeIndexed and
 * go out through ListData. Writes check the value first and call memory last, so a refused write
 * leaves the list as it was. An entry may be absent, and ListGet then makes a default without
 * storing it. ListAppend, ListGrow and ListShrink do not look at the form, so the caller must hand
 * them varrays.
 */
#include "ulvo/runtime/v032/values/list.h"

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/format.h"
#include "ulvo/runtime/common/reserve.h"
#include "ulvo/runtime/zorn/older.h"

namespace ulvo::runtime::v032::values {

using exception::Builtin;
using exception::NewException;
using exception::NewExceptionf;

namespace {

bool is_array(const Value& v) {
    return v.form() == Form::MemoryArray;
}

ListRecord& rec(const Value& v) {
    return v.ref<ListRecord>();
}

Value make(Form f, DatatypePtr type, std::vector<std::optional<Value>> items) {
    return Value::Ref(f, std::make_shared<ListRecord>(std::move(type), std::move(items)));
}

Untraced bounds(const Value& v) {
    return NewException(Builtin::AccessError, is_array(v) ? "invalid array index: out of bounds"
                                                          : "invalid varray index: out of bounds");
}

} // namespace

const DatatypePtr& ElementType(const Value& list) {
    const auto& t = *rec(list).type;
    // A kind other than Array is taken to be a varray with no further check, so the value must be
    // one of the two list forms.
    if (t.kind() == datatypes::Kind::Array) {
        return static_cast<const datatypes::ArrayType&>(t).elem();
    }
    return static_cast<const datatypes::VarrayType&>(t).elem();
}

Result<std::vector<std::optional<Value>>> decodeIndexed(std::span<const uint8_t> data,
                                                        const DatatypePtr& elem) {
    std::vector<std::optional<Value>> out;
    auto d = zorn::older::NewDezornizer(data);
    if (!d) {
        return pass(d.error());
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        // A null stands for an empty list and is not an error. NewMemoryArray still compares the
        // count, so a null passes for an array of size 0 and fails for one of size 3.
        if (pack.error().is(zorn::ErrorKind::NullPack)) {
            return out;
        }
        return pass(pack.error());
    }
    while (!pack->Done()) {
        auto raw = pack->DezornizeAny();
        if (!raw) {
            return pass(raw.error());
        }
        // Each item gets a present value, so a null written by ListData for an absent entry goes
        // to NewMemoryRegister like other bytes and does not come back as absent.
        auto v = NewMemoryRegister(elem, raw->bytes());
        if (!v) {
            return tl::unexpected(v.error());
        }
        out.push_back(std::move(*v));
    }
    return out;
}

Result<Value> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                             std::optional<std::span<const uint8_t>> data) {
    auto type = std::make_shared<const datatypes::ArrayType>(elem, size);
    if (!data) {
        // The size comes from a decoded descriptor; one that memory cannot hold is refused
        // rather than ending the process.
        std::vector<std::optional<Value>> entries;
        if (!common::try_reserve_counted(entries, size)) {
            return tl::unexpected(plain_error(format("array of size %v is too large", size)));
        }
        // The room is reserved already, so this only fills in absent entries and has no allocation
        // left that could fail.
        entries.resize(size);
        return make(Form::MemoryArray, std::move(type), std::move(entries));
    }
    auto items = decodeIndexed(*data, elem);
    if (!items) {
        return tl::unexpected(items.error());
    }
    if (items->size() != size) {
        return tl::unexpected(
            plain_error(format("incorrect number of values in wire for array of size %v", size)));
    }
    return make(Form::MemoryArray, std::move(type), std::move(*items));
}

Result<Value> NewMemoryVarray(const DatatypePtr& elem,
                              std::optional<std::span<const uint8_t>> data) {
    return NewMemoryVarrayOfType(std::make_shared<const datatypes::VarrayType>(elem), data);
}

Result<Value> NewMemoryVarrayOfType(std::shared_ptr<const datatypes::VarrayType> type,
                                    std::optional<std::span<const uint8_t>> data) {
    const DatatypePtr& elem = type->elem();
    if (!data) {
        return make(Form::MemoryVarray, std::move(type), {});
    }
    // elem refers into the type, so type is moved into the new record only after this last use of
    // it.
    auto items = decodeIndexed(*data, elem);
    if (!items) {
        return tl::unexpected(items.error());
    }
    return make(Form::MemoryVarray, std::move(type), std::move(*items));
}

Result<Value> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                        std::vector<std::optional<Value>> items) {
    for (const auto& v : items) {
        // An absent entry has no type to compare and passes; ListSlice relies on this to keep
        // gaps.
        if (v && !Type(*v)->Equals(*elem)) {
            return tl::unexpected(plain_error(
                format("incorrect value type for varray with element %v", elem->String())));
        }
    }
    return make(Form::MemoryVarray, std::make_shared<const datatypes::VarrayType>(elem),
                std::move(items));
}

uint64_t ListSize(const Value& list) {
    return rec(list).values.size();
}

ValueResult ListGet(const Value& list, uint64_t index) {
    const auto& items = rec(list).values;
    // An index equal to the size is already out of bounds: a list of 3 takes 0 to 2. An empty list
    // refuses every index.
    if (index >= items.size()) {
        return raise(bounds(list));
    }
    if (auto e = items[index]) {
        return std::move(*e);
    }
    // The default is not put into the list. Two reads of the same absent entry give two separate
    // values, and a change to one reaches the list only through ListSet.
    auto fresh = NewMemoryRegister(ElementType(list), std::nullopt);
    if (!fresh) {
        return raise(NewException(Builtin::ValueError, fresh.error().message()));
    }
    return std::move(*fresh);
}

Raised ListSet(const Value& list, uint64_t index, const Value& v) {
    auto& items = rec(list).values;
    if (index >= items.size()) {
        return bounds(list);
    }
    const DatatypePtr& elem = ElementType(list);
    if (!Type(v)->Equals(*elem)) {
        return NewExceptionf(Builtin::TypeError,
                             is_array(list) ? "invalid array element: not a %v"
                                            : "invalid varray element: not a %v",
                             elem->String());
    }
    if (!v.has(Memorable)) {
        return NewException(Builtin::NotImplemented,
                            is_array(list) ? "invalid array element: not a memorable"
                                           : "invalid varray element: must be memorable");
    }
    // The length stays the same here, so memory is only asked whether it is full; ListAppend and
    // ListGrow take an entry instead.
    if (call_memory().Full()) {
        return call_memory_exhausted();
    }
    items.set(index, v);
    return std::nullopt;
}

Raised ListAppend(const Value& list, const Value& v) {
    // A bool, u64 or i64 of the element type is memorable: only other values need the checks.
    if (!rec(list).values.element_form(v.form())) {
        const DatatypePtr& elem = ElementType(list);
        if (!Type(v)->Equals(*elem)) {
            return NewExceptionf(Builtin::TypeError, "invalid varray element: not a %v",
                                 elem->String());
        }
        if (!v.has(Memorable)) {
            return NewException(Builtin::NotImplemented,
                                "invalid varray element: must be memorable");
        }
    }
    // Taken after the checks and before the push: a rejected value costs no entry, and a refusal
    // leaves the length unchanged.
    if (!call_memory().TakeEntries(1)) {
        return call_memory_exhausted();
    }
    rec(list).values.push_back(v);
    return std::nullopt;
}

Raised ListGrow(const Value& list) {
    if (!call_memory().TakeEntries(1)) {
        return call_memory_exhausted();
    }
    // No element is made now. The new entry reads as a default through ListGet until ListSet fills
    // it.
    rec(list).values.push_absent();
    return std::nullopt;
}

Raised ListShrink(const Value& list) {
    auto& items = rec(list).values;
    // Popping from an empty list would be invalid, so it raises instead. Nothing is handed back to
    // call memory here.
    if (items.empty()) {
        return NewException(Builtin::ValueError, "varray is empty");
    }
    items.pop_back();
    return std::nullopt;
}

ValueResult ListSlice(const Value& list, uint64_t start, uint64_t end) {
    const auto& items = rec(list).values;
    // Past this test start <= end <= size holds. For a list of 4, (1, 3) gives entries 1 and 2,
    // (4, 4) gives an empty varray, and (2, 5) and (3, 2) raise.
    if (end > items.size() || start > end) {
        return raise(
            NewException(Builtin::ValueError, "invalid array index for slice: out of range"));
    }
    // The result is a varray even when the source is an array, and absent entries stay absent.
    auto v = NewMemoryVarrayFromValues(ElementType(list), items.slice(start, end));
    if (!v) {
        return raise(NewException(Builtin::ValueError, v.error().message()));
    }
    return std::move(*v);
}

ValueResult ListMerge(const Value& list, const Value& other) {
    if (other.form() != Form::MemoryVarray) {
        return raise(
            NewException(Builtin::NotImplemented, "invalid merge value: must be memorable varray"));
    }
    // The result holds the entries of both lists, so both sizes are taken before anything is
    // copied: 3 and 2 take 5.
    if (!call_memory().TakeEntries(rec(list).values.size() + rec(other).values.size())) {
        return raise(call_memory_exhausted());
    }
    // Elements of the first list are copied, while those of the other are appended as they are,
    // without Copy.
    Value out = ListCopy(list);
    rec(out).values.append(rec(other).values);
    return out;
}

Value ListCopy(const Value& list) {
    const auto& src = rec(list);
    std::vector<std::optional<Value>> items;
    items.reserve(src.values.size());
    for (const auto& v : src.values) {
        // Absent entries stay absent, so the copy makes no defaults and ListData writes the same
        // nulls for it.
        items.push_back(v ? std::optional<Value>(Copy(*v)) : std::nullopt);
    }
    return make(list.form(), src.type->Copy(), std::move(items));
}

Buffer ListData(const Value& list) {
    zorn::Zornizer z;
    for (const auto& v : rec(list).values) {
        if (v) {
            (void)z.ZornizeAny(zorn::Any(Data(*v)));
        } else {
            // A null keeps the position of an absent entry. Leaving it out would shift later
            // elements and make the count wrong when an array is decoded.
            z.ZornizeNull();
        }
    }
    return z.Packed();
}

} // namespace ulvo::runtime::v032::values
