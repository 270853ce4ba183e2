#pragma once

#include "compiler/velkbrax/formats.h"

namespace velk::cli {

using velkbrax::BinFormat;
using velkbrax::ManifestFormat;

} // namespace velk::cli
