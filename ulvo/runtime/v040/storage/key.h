#pragma once

// Storage keys and the kinds of storage operation, as the 0.4.0 storage package names them.

#include "ulvo/runtime/common/meter.h"
#include "ulvo/runtime/common/storage_key.h"

namespace ulvo::runtime::v040::storage {

using runtime::ArrayIndex;
using runtime::ClassField;
using runtime::KeyStep;
using runtime::MapKey;
using runtime::NewKey;
using runtime::Op;
using runtime::op_text;
using runtime::StorageKey;

} // namespace ulvo::runtime::v040::storage
