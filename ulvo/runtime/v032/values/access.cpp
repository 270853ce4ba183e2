#include "ulvo/runtime/v032/values/access.h"

#include "support/fatal.h"
#include "ulvo/runtime/v032/values/class.h"
#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/v032/values/list.h"
#include "ulvo/runtime/v032/values/mapping.h"
#include "ulvo/runtime/v032/values/text.h"

namespace ulvo::runtime::v032::values {

namespace {

[[noreturn]] void no_kind(const char* what) {
    velk::support::fatal(std::string("value kind without ") + what);
}

} // namespace

ValueResult IndexGet(const Value& c, uint64_t index) {
    if (IsText(c)) {
        return GetIdx(c, index);
    }
    if (IsList(c)) {
        return ListGet(c, index);
    }
    no_kind("indexing");
}

Raised IndexSet(const Value& c, uint64_t index, const Value& v) {
    if (IsText(c)) {
        return SetIdx(c, index, v);
    }
    if (IsList(c)) {
        return ListSet(c, index, v);
    }
    no_kind("indexing");
}

ValueResult FieldGet(const Value& c, uint8_t slot) {
    switch (c.form()) {
    case Form::MemoryClass:
        return ClassGet(c, slot);
    case Form::Callargs:
        return c.ref<CallargsRecord>().args.Get(slot);
    case Form::Participant:
        return ParticipantGet(c, slot);
    default:
        no_kind("fields");
    }
}

Raised FieldSet(const Value& c, uint8_t slot, const Value& v) {
    switch (c.form()) {
    case Form::MemoryClass:
        return ClassSet(c, slot, v);
    case Form::Callargs:
        c.ref<CallargsRecord>().args.Set(slot, v);
        return std::nullopt;
    case Form::Participant:
        return ParticipantSet();
    default:
        no_kind("fields");
    }
}

// Mappings are the only keyed collections.
tl::expected<bool, Untraced> KeyHas(const Value& c, const Value& key) {
    return MapHas(c, key);
}
tl::expected<std::pair<bool, Value>, Untraced> KeyGen(const Value& c, const Value& key) {
    return MapGen(c, key);
}
Raised KeySet(const Value& c, const Value& key, const Value& v) {
    return MapSet(c, key, v);
}
ValueResult KeyGet(const Value& c, const Value& key) {
    return MapGet(c, key);
}
Raised KeyDel(const Value& c, const Value& key) {
    return MapDel(c, key);
}

uint64_t SizeOf(const Value& c) {
    if (IsText(c)) {
        return TextBytes(c).size();
    }
    if (IsList(c)) {
        return ListSize(c);
    }
    switch (c.form()) {
    case Form::MemoryMapping:
        return MapSize(c);
    case Form::MemoryClass:
        return ClassFieldCount(c);
    case Form::Callargs:
        return c.ref<CallargsRecord>().args.Size();
    case Form::Participant:
        return 1;
    default:
        no_kind("a size");
    }
}

} // namespace ulvo::runtime::v032::values

namespace ulvo::runtime::v032::values {

Raised GrowOf(const Value& c) {
    return ListGrow(c);
}

Raised ShrinkOf(const Value& c) {
    return ListShrink(c);
}

Raised AppendTo(const Value& c, const Value& v) {
    return ListAppend(c, v);
}

ValueResult SliceOf(const Value& c, uint64_t start, uint64_t end) {
    if (IsText(c)) {
        return Slice(c, start, end);
    }
    return ListSlice(c, start, end);
}

ValueResult MergeOf(const Value& a, const Value& b) {
    if (IsText(a)) {
        return Merge(a, b);
    }
    if (a.form() == Form::MemoryMapping) {
        return MapMerge(a, b);
    }
    return ListMerge(a, b);
}

Raised DisperseInto(const Value& v, const Value& target) {
    if (v.has(Recordable)) {
        return DispersePrimitive(v, target);
    }
    // Only primitives have storage forms so far: no other target can match.
    (void)target;
    switch (v.form()) {
    case Form::MemoryArray:
        return exception::NewException(exception::Builtin::ValueError,
                                       "storable is not a storage array");
    case Form::MemoryVarray:
        return exception::NewException(exception::Builtin::ValueError,
                                       "storable is not a storage varray");
    case Form::MemoryMapping:
        return exception::NewException(exception::Builtin::ValueError,
                                       "storable is not a storage map");
    case Form::MemoryClass:
        return exception::NewException(exception::Builtin::ValueError,
                                       "storable is not a storage class");
    default:
        no_kind("dispersal");
    }
}

ValueResult GatherOf(const Value& v) {
    return Gather(v);
}

Raised SweepOf(const Value& v) {
    return Sweep(v);
}

} // namespace ulvo::runtime::v032::values
