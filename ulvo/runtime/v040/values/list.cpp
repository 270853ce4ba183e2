/*
 * Implements the memory forms of fixed-size arrays and growable varrays, which share one record: a
 * type descriptor and a sequence of entries that may be absent. An absent entry reads as a fresh
 * default of the element type, so a large array costs no element values up front. The constructors
 * either start from absent entries or decode a packed sequence, with a depth passed down to bound
 * the nesting. Operations that change a list run their checks and ask call memory before touching
 * the entries, so a refusal leaves the list as it was.
 */
#include "ulvo/runtime/v040/values/list.h"

#include "ulvo/runtime/common/call_memory.h"
#include "ulvo/runtime/common/reserve.h"

namespace ulvo::runtime::v040::values {

using exception::Builtin;
using exception::NewException;

namespace {

const char* word(const ListRecord& l) {
    return l.is_array() ? "array" : "varray";
}

// A const Value still gives a writable record: the const covers the handle, not the list it refers
// to, which is how the functions below change a list passed by const reference.
ListRecord& record(const Value& v) {
    return v.ref<ListRecord>();
}

// Entries come out in wire order, and the first bad element fails the whole decode. Null data
// gives no entries, which is also what an empty pack gives.
Result<std::vector<std::optional<Value>>> decode_indexed(std::span<const uint8_t> data,
                                                         const DatatypePtr& elem, int depth) {
    std::vector<std::optional<Value>> out;
    auto pack = OpenPack(data, depth);
    if (!pack) {
        return tl::unexpected(std::move(pack.error()));
    }
    if (!*pack) {
        return out;
    }
    while (!(*pack)->Done()) {
        auto any = (*pack)->DezornizeAny();
        if (!any) {
            return tl::unexpected(Error(any.error().message()));
        }
        // Elements are decoded one level deeper than the list, so a list inside a list inside a
        // list reaches CheckNesting with depths 0, 1 and 2.
        auto v = NewMemoryElement(elem, any->bytes(), depth + 1);
        if (!v) {
            return tl::unexpected(std::move(v.error()));
        }
        out.emplace_back(std::move(*v));
    }
    return out;
}

Value make(Form f, DatatypePtr type, std::vector<std::optional<Value>> entries) {
    return Value::Ref(f, std::make_shared<ListRecord>(std::move(type), std::move(entries)));
}

Exception out_of_bounds(const ListRecord& l) {
    return exception::OutOfBounds(std::string("invalid ") + word(l) + " index");
}

// The type and memorable checks of a value going into a memory list.
Exception check_element(const ListRecord& l, const Value& v) {
    // A bool, u64 or i64 of the element type is memorable.
    if (l.entries.element_form(v.form())) {
        return nullptr;
    }
    // The type is compared before the memorable test, so a value that fails both is reported as a
    // type error.
    if (!l.elem()->Equals(*Type(v))) {
        return exception::NewExceptionf(Builtin::TypeError, "invalid %v element: not a %v", word(l),
                                        l.elem()->String());
    }
    if (!v.has(Memorable)) {
        return NewException(Builtin::NotImplemented,
                            l.is_array() ? "invalid array element: not a memorable"
                                         : "invalid varray element: must be memorable");
    }
    return nullptr;
}

} // namespace

// Depth counts from 0 at the outermost value, so 9999 is still accepted and 10000 is refused.
// Decoding calls itself for nested values, and this is what ends that recursion on deeply nested
// data.
Result<void> CheckNesting(int depth) {
    constexpr int max_depth = 10000;
    if (depth >= max_depth) {
        return tl::unexpected(Error(std::string("maximum nesting depth exceeded")));
    }
    return {};
}

// There are three outcomes to tell apart: an error, an empty optional for null data, and an opened
// pack. The caller decides what null means.
Result<std::optional<zorn::Dezornizer>> OpenPack(std::span<const uint8_t> data, int depth) {
    if (auto ok = CheckNesting(depth); !ok) {
        return tl::unexpected(std::move(ok.error()));
    }
    auto d = zorn::NewDezornizer(data);
    if (!d) {
        return tl::unexpected(Error(d.error().message()));
    }
    if (d->IsNull()) {
        return std::nullopt;
    }
    auto pack = d->DezornizePacked();
    if (!pack) {
        return tl::unexpected(Error(pack.error().message()));
    }
    return std::move(*pack);
}

// The entries are set up from the member type, not from the parameter t, which has been moved from
// by then. This needs type to be declared ahead of entries in the record, as members are
// initialised in declaration order.
ListRecord::ListRecord(DatatypePtr t, std::vector<std::optional<Value>> e)
    : type(std::move(t)), entries(common::word_form<Form>(*type), std::move(e)) {}

// The casts are unchecked, so is_array must agree with the descriptor the record was built with.
const DatatypePtr& ListRecord::elem() const {
    if (is_array()) {
        return static_cast<const datatypes::ArrayType&>(*type).elem();
    }
    return static_cast<const datatypes::VarrayType&>(*type).elem();
}

Result<Value> NewMemoryArray(const DatatypePtr& elem, uint64_t size,
                             std::optional<std::span<const uint8_t>> data, int depth) {
    auto type = std::make_shared<const datatypes::ArrayType>(elem, size);
    if (!data) {
        // The size comes from a decoded descriptor; one that memory cannot hold is refused
        // rather than ending the process.
        std::vector<std::optional<Value>> entries;
        if (!common::try_reserve_counted(entries, size)) {
            return tl::unexpected(Error::format("array of size %v is too large", size));
        }
        // All entries start absent; no default element is built until one is read.
        entries.resize(size);
        return make(Form::MemoryArray, std::move(type), std::move(entries));
    }
    auto entries = decode_indexed(*data, elem, depth);
    if (!entries) {
        return tl::unexpected(std::move(entries.error()));
    }
    // The wire must hold exactly size values: two values for an array of size 3 are refused, not
    // padded. Null data decodes to no entries, so it fits only an array of size 0.
    if (entries->size() != size) {
        return tl::unexpected(
            Error::format("incorrect number of values in wire for array of size %v", size));
    }
    return make(Form::MemoryArray, std::move(type), std::move(*entries));
}

Result<Value> NewMemoryVarray(const DatatypePtr& elem, std::optional<std::span<const uint8_t>> data,
                              int depth) {
    return NewMemoryVarrayOfType(std::make_shared<const datatypes::VarrayType>(elem), data, depth);
}

Result<Value> NewMemoryVarrayOfType(std::shared_ptr<const datatypes::VarrayType> type,
                                    std::optional<std::span<const uint8_t>> data, int depth) {
    // elem is a reference into the descriptor that type keeps alive, so type is moved away only
    // after decoding has finished with elem.
    const DatatypePtr& elem = type->elem();
    if (!data) {
        return make(Form::MemoryVarray, std::move(type), {});
    }
    auto entries = decode_indexed(*data, elem, depth);
    if (!entries) {
        return tl::unexpected(std::move(entries.error()));
    }
    return make(Form::MemoryVarray, std::move(type), std::move(*entries));
}

Result<Value> NewMemoryVarrayFromValues(const DatatypePtr& elem,
                                        std::vector<std::optional<Value>> entries) {
    for (const auto& e : entries) {
        // Absent entries pass, as they carry no type of their own and read as defaults of elem.
        if (e && !Type(*e)->Equals(*elem)) {
            return tl::unexpected(
                Error::format("incorrect value type for varray with element %v", elem->String()));
        }
    }
    return make(Form::MemoryVarray, std::make_shared<const datatypes::VarrayType>(elem),
                std::move(entries));
}

uint64_t ListSize(const Value& list) {
    return record(list).entries.size();
}

ValueResult ListGetIdx(const Value& list, uint64_t index) {
    const ListRecord& l = record(list);
    if (index >= l.entries.size()) {
        return raise(out_of_bounds(l));
    }
    // e is a local copy of the entry, so moving out of it leaves the list intact.
    if (auto e = l.entries[index]) {
        return std::move(*e);
    }
    // Not kept: each read of an absent entry gives another fresh default.
    auto def = NewMemoryRegister(l.elem(), std::nullopt);
    if (!def) {
        return raise(NewException(Builtin::ValueError, def.error().message()));
    }
    return std::move(*def);
}

Exception ListSetIdx(const Value& list, uint64_t index, const Value& v) {
    ListRecord& l = record(list);
    if (index >= l.entries.size()) {
        return out_of_bounds(l);
    }
    if (Exception e = check_element(l, v)) {
        return e;
    }
    // Replacing an entry adds none, so this only asks whether call memory is full, whereas
    // ListAppend and ListGrow take an entry from it.
    if (call_memory().Full()) {
        return ExceptCallMemoryExhausted;
    }
    l.entries.set(index, v);
    return nullptr;
}

// The range is half open and the result is a varray even when the source is an array. On five
// entries, 1 to 4 gives the entries at 1, 2 and 3, and 5 to 5 gives an empty varray.
ValueResult ListSlice(const Value& list, uint64_t start, uint64_t stop) {
    const ListRecord& l = record(list);
    // The two tests together also keep start within the list, since start is at most stop and stop
    // is at most the size.
    if (stop > l.entries.size() || start > stop) {
        return raise(
            NewException(Builtin::ValueError, "invalid array index for slice: out of range"));
    }
    auto v = NewMemoryVarrayFromValues(l.elem(), l.entries.slice(start, stop));
    if (!v) {
        return raise(NewException(Builtin::ValueError, v.error().message()));
    }
    return std::move(*v);
}

Exception ListAppend(const Value& list, const Value& v) {
    ListRecord& l = record(list);
    // The element is checked first, so one of the wrong type takes nothing from call memory.
    if (Exception e = check_element(l, v)) {
        return e;
    }
    if (!call_memory().TakeEntries(1)) {
        return ExceptCallMemoryExhausted;
    }
    l.entries.push_back(v);
    return nullptr;
}

Exception ListGrow(const Value& list) {
    if (!call_memory().TakeEntries(1)) {
        return ExceptCallMemoryExhausted;
    }
    // The new entry is absent, so the size goes up by one while the element reads as a default
    // until it is set.
    record(list).entries.push_absent();
    return nullptr;
}

Exception ListShrink(const Value& list) {
    ListRecord& l = record(list);
    // pop_back needs an entry to remove, so an empty varray is turned away with an exception
    // first.
    if (l.entries.empty()) {
        return NewException(Builtin::ValueError, "varray is empty");
    }
    l.entries.pop_back();
    return nullptr;
}

ValueResult ListMerge(const Value& list, const Value& other) {
    if (other.form() != Form::MemoryVarray) {
        return raise(
            NewException(Builtin::NotImplemented, "invalid merge value: must be memorable varray"));
    }
    // The merged list holds the entries of both operands, so the sum is taken before any copying:
    // lists of 3 and 4 entries take 7.
    if (!call_memory().TakeEntries(record(list).entries.size() + record(other).entries.size())) {
        return raise(ExceptCallMemoryExhausted);
    }
    Value out = CopyList(Form::MemoryVarray, record(list));
    record(out).entries.append(record(other).entries);
    return out;
}

// An absent entry is written as a null so that later entries keep their positions. An array of
// three with the middle one absent still writes three items; leaving it out would give a count
// that NewMemoryArray refuses.
Buffer EncodeList(const ListRecord& l) {
    zorn::Zornizer z;
    for (const auto& e : l.entries) {
        if (e) {
            (void)z.ZornizeAny(zorn::Any(Encode(*e)));
        } else {
            z.ZornizeNull();
        }
    }
    return z.Packed();
}

// Held values are copied one by one and absent entries stay absent, so copying builds no defaults.
// The form f must suit the descriptor, which is copied from l.
Value CopyList(Form f, const ListRecord& l) {
    std::vector<std::optional<Value>> entries;
    entries.reserve(l.entries.size());
    for (const auto& e : l.entries) {
        entries.push_back(e ? std::optional<Value>(Copy(*e)) : std::nullopt);
    }
    return make(f, l.type->Copy(), std::move(entries));
}

} // namespace ulvo::runtime::v040::values
