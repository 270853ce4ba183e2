#pragma once

// The artifact record (shared with the other generation that runs artifact version 3) and
// the decoding of its type, state and asset elements; routines, methods and literals belong
// to the interpreter.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/artifact.h"
#include "ulvo/runtime/common/disk.h"
#include "ulvo/runtime/v083/datatypes.h"
#include "ulvo/runtime/zorn/describe.h"
#include "ulvo/runtime/zorn/dezornizer.h"

namespace ulvo::runtime::v083 {

using namespace runtime::artifact_names;
using StateDef = runtime::StateDefOf<datatypes::TypeFields>;

using DecodedElement = std::variant<datatypes::DatatypePtr, StateDef, AssetDef>;

// Type descriptors (kinds 1 to 3), state (7) and asset (9) definitions; other kinds fail
// with "unsupported element kind %v".
tl::expected<DecodedElement, Error> DecodeElement(const ArtifactElement& e);

} // namespace ulvo::runtime::v083
