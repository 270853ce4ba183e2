#pragma once

// The operations of the collection values, chosen by form: size, slicing, merging and
// stretching, and element access by index (texts, lists), by field number (call arguments)
// and by key (mappings). The caller has checked the
// capability; failures are the values' own exceptions.

#include <utility>

#include "ulvo/runtime/v040/values/value.h"

namespace ulvo::runtime::v040::values {

uint64_t SizeOf(const Value& v);
ValueResult SliceOf(const Value& v, uint64_t start, uint64_t stop);
ValueResult MergeOf(const Value& v, const Value& other);
Exception Append(const Value& v, const Value& element);
Exception Grow(const Value& v);
Exception Shrink(const Value& v);

ValueResult GetIdx(const Value& v, const Value& index);
Exception SetIdx(const Value& v, const Value& index, const Value& element);

ValueResult GetFld(const Value& v, uint8_t field);
Exception SetFld(const Value& v, uint8_t field, const Value& element);

tl::expected<bool, Exception> HasKey(const Value& v, const Value& key);
tl::expected<std::pair<bool, Value>, Exception> GenKey(const Value& v, const Value& key);
ValueResult GetKey(const Value& v, const Value& key);
Exception SetKey(const Value& v, const Value& key, const Value& element);
Exception DelKey(const Value& v, const Value& key);

} // namespace ulvo::runtime::v040::values
