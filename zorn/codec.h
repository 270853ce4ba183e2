#pragma once

// The zorn codec: include this header to write and read values (see zorn/traits.h for how a
// type declares its encoding).

#include "zorn/buffer.h"
#include "zorn/containers.h"
#include "zorn/document.h"
#include "zorn/error.h"
#include "zorn/scalar.h"
#include "zorn/traits.h"
#include "zorn/u256.h"
#include "zorn/varint.h"
#include "zorn/wire.h"
#include "zorn/wire_type.h"
#include "zorn/write_buffer.h"
