/*
 * Gives the engine one entry point per operation on a value, whatever its kind and whether it
 * lives in memory or storage. Each function picks the implementation from the value's form or a
 * kind test and passes the arguments and the result through unchanged. Ordinary failures come back
 * as raised exceptions from the implementation, while a kind that a function explicitly rejects
 * ends in a fatal error.
 */
#include "ulvo/runtime/v032/values/access.h"

#include "support/fatal.h"
#include "ulvo/runtime/v032/values/class.h"
#include "ulvo/runtime/v032/values/context.h"
#include "ulvo/runtime/v032/values/list.h"
#include "ulvo/runtime/v032/values/mapping.h"
#include "ulvo/runtime/v032/values/storage.h"
#include "ulvo/runtime/v032/values/text.h"

namespace ulvo::runtime::v032::values {

namespace {

// Being noreturn, it lets the callers end a branch here without returning a value.
[[noreturn]] void no_kind(const char* what) {
    velk::support::fatal(std::string("value kind without ") + what);
}

} // namespace

// Index bounds are not checked here; the chosen function receives the index as given.
ValueResult IndexGet(const Value& c, uint64_t index) {
    if (IsText(c)) {
        return GetIdx(c, index);
    }
    if (IsList(c)) {
        return ListGet(c, index);
    }
    if (IsStorageList(c)) {
        return StorageListGet(c, index);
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
    if (IsStorageList(c)) {
        return StorageListSet(c, index, v);
    }
    no_kind("indexing");
}

ValueResult FieldGet(const Value& c, uint8_t slot) {
    switch (c.form()) {
    case Form::MemoryClass:
        return ClassGet(c, slot);
    case Form::StorageClass:
        return StorageClassGet(c, slot);
    // Call arguments are read straight from their record, by slot: slot 2 gives args.Get(2).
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
    case Form::StorageClass:
        return StorageClassSet(c, slot, v);
    case Form::Callargs:
        c.ref<CallargsRecord>().args.Set(slot, v);
        // Setting a call argument reports no exception, whatever the slot.
        return std::nullopt;
    case Form::Participant:
        // Takes neither the slot nor the value, so the outcome cannot depend on them.
        return ParticipantSet();
    default:
        no_kind("fields");
    }
}

// Mappings are the only keyed collections.
tl::expected<bool, Untraced> KeyHas(const Value& c, const Value& key) {
    // Only the storage form is tested. Any other value goes to the memory function, so callers
    // must pass a mapping; the same holds for the four functions below.
    return c.form() == Form::StorageMapping ? StorageMapHas(c, key) : MapHas(c, key);
}
tl::expected<std::pair<bool, Value>, Untraced> KeyGen(const Value& c, const Value& key) {
    return c.form() == Form::StorageMapping ? StorageMapGen(c, key) : MapGen(c, key);
}
Raised KeySet(const Value& c, const Value& key, const Value& v) {
    return c.form() == Form::StorageMapping ? StorageMapSet(c, key, v) : MapSet(c, key, v);
}
ValueResult KeyGet(const Value& c, const Value& key) {
    return c.form() == Form::StorageMapping ? StorageMapGet(c, key) : MapGet(c, key);
}
Raised KeyDel(const Value& c, const Value& key) {
    return c.form() == Form::StorageMapping ? StorageMapDel(c, key) : MapDel(c, key);
}

uint64_t SizeOf(const Value& c) {
    if (IsText(c)) {
        return TextBytes(c).size();
    }
    if (IsList(c)) {
        return ListSize(c);
    }
    if (IsStorageList(c)) {
        // Storage lists and storage mappings take their size from their own records, not from the
        // functions used for the memory kinds.
        return c.ref<StorageListRecord>().length();
    }
    switch (c.form()) {
    case Form::MemoryMapping:
        return MapSize(c);
    case Form::StorageMapping:
        return c.ref<StorageMappingRecord>().count();
    case Form::MemoryClass:
    case Form::StorageClass:
        return ClassFieldCount(c);
    case Form::Callargs:
        return c.ref<CallargsRecord>().args.Size();
    case Form::Participant:
        // A participant has a fixed size of 1.
        return 1;
    default:
        no_kind("a size");
    }
}

} // namespace ulvo::runtime::v032::values

namespace ulvo::runtime::v032::values {

// Anything that is not a storage list is treated as a memory list, without a fatal branch;
// ShrinkOf and AppendTo choose in the same way.
Raised GrowOf(const Value& c) {
    return IsStorageList(c) ? StorageListGrow(c) : ListGrow(c);
}

Raised ShrinkOf(const Value& c) {
    return IsStorageList(c) ? StorageListShrink(c) : ListShrink(c);
}

Raised AppendTo(const Value& c, const Value& v) {
    return IsStorageList(c) ? StorageListAppend(c, v) : ListAppend(c, v);
}

ValueResult SliceOf(const Value& c, uint64_t start, uint64_t end) {
    if (IsText(c)) {
        return Slice(c, start, end);
    }
    // Storage lists have no branch of their own here: whatever is not text goes to ListSlice.
    return ListSlice(c, start, end);
}

// The first operand alone picks the merge; the kind of b is left to the chosen function.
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
    // Tested before the form, so a recordable value is written as a primitive and never reaches
    // the switch. The source v, not the target, decides the path, and only memory collections and
    // classes are accepted there.
    if (v.has(Recordable)) {
        return DispersePrimitive(v, target);
    }
    switch (v.form()) {
    case Form::MemoryArray:
    case Form::MemoryVarray:
        return StorageListDisperse(v, target);
    case Form::MemoryMapping:
        return StorageMapDisperse(v, target);
    case Form::MemoryClass:
        return StorageClassDisperse(v, target);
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
