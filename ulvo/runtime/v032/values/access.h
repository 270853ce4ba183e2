#pragma once

// Element, field and key access of every kind that offers it, chosen by the value's form.

#include <cstdint>
#include <utility>

#include "ulvo/runtime/v032/values/value.h"

namespace ulvo::runtime::v032::values {

// Indexable.
ValueResult IndexGet(const Value& c, uint64_t index);
Raised IndexSet(const Value& c, uint64_t index, const Value& v);
// Fieldable.
ValueResult FieldGet(const Value& c, uint8_t slot);
Raised FieldSet(const Value& c, uint8_t slot, const Value& v);
// Keyable: whether the key is there; the flag of Gen and the value it gives.
tl::expected<bool, Untraced> KeyHas(const Value& c, const Value& key);
tl::expected<std::pair<bool, Value>, Untraced> KeyGen(const Value& c, const Value& key);
Raised KeySet(const Value& c, const Value& key, const Value& v);
ValueResult KeyGet(const Value& c, const Value& key);
Raised KeyDel(const Value& c, const Value& key);
// Sizeable.
uint64_t SizeOf(const Value& c);

} // namespace ulvo::runtime::v032::values

namespace ulvo::runtime::v032::values {

// Stretchable, Appendable, Sliceable, Mergeable.
Raised GrowOf(const Value& c);
Raised ShrinkOf(const Value& c);
Raised AppendTo(const Value& c, const Value& v);
ValueResult SliceOf(const Value& c, uint64_t start, uint64_t end);
ValueResult MergeOf(const Value& a, const Value& b);
// Dispersable into a Storable target; Gatherable; Sweepable.
Raised DisperseInto(const Value& v, const Value& target);
ValueResult GatherOf(const Value& v);
Raised SweepOf(const Value& v);

} // namespace ulvo::runtime::v032::values
