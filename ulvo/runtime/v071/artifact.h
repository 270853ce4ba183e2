#pragma once

// Artifacts of form 060 as this engine reads them: the shared artifact record, and the state
// definitions, routine access levels and asset definitions its elements hold.

#include <cstdint>
#include <span>
#include <variant>

#include <tl/expected.hpp>

#include "ulvo/runtime/common/action.h"
#include "ulvo/runtime/common/artifact.h"
#include "ulvo/runtime/v071/datatypes/datatypes.h"
#include "ulvo/runtime/zorn/describe.h"

namespace ulvo::runtime::v071 {

using namespace runtime::artifact_names;

// The state kind a slot lookup names: the logic's state or an actor's.
enum class StateKind : int64_t { Logic = 0, Actor = 1 };

using StateDef = runtime::StateDefOf<datatypes::TypeFields>;

// A routine's access levels (0 write, 1 read, 2 none).
using runtime::DynamicAccess;

// The element kinds.
namespace element {
inline constexpr int64_t Typedef = 1, Class = 2, Event = 3, Literal = 4, Callable = 5, Method = 6,
                         State = 7, Interface = 8, Asset = 9;
}

using DecodedElement = std::variant<datatypes::DatatypePtr, StateDef, AssetDef>;

// Type descriptors (kinds 1 to 3 and 9) and state definitions (7); routines, literals and
// interfaces belong to the machine and fail here with "unsupported element kind %v".
tl::expected<DecodedElement, Error> DecodeElement(const ArtifactElement& e);
// The element the directory's asset entry names.
tl::expected<AssetDef, Error> DecodeAssetDef(std::span<const uint8_t> data);

} // namespace ulvo::runtime::v071
