#pragma once

// Display text of zorn values whose type is not known: the first reading that fits.

#include <string>

#include "zorn/bytes.h"

namespace ulvo::execute {

// Never fails: bytes that fit no reading show as "[--invalid wire-- 0x..]".
std::string try_dezornize(zorn::ByteView bytes);

} // namespace ulvo::execute
