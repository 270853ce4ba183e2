#include "ulvo/engine/bodies.h"

namespace ulvo::engine {

using protocol::field;
using protocol::with_default;

ULVO_PROTOCOL_DEFINE(RegisterUser, field<&RegisterUser::username>("username"),
                     field<&RegisterUser::address>("address"))
ULVO_PROTOCOL_DEFINE(Fuel, field<&Fuel::fuel>("fuel"))
ULVO_PROTOCOL_DEFINE(Username, field<&Username::username>("username"))
ULVO_PROTOCOL_DEFINE(StorageMutateQuery, field<&StorageMutateQuery::logic>("logic"),
                     field<&StorageMutateQuery::participant>("participant"))
ULVO_PROTOCOL_DEFINE(CallerConstraintBody, field<&CallerConstraintBody::kind>("kind"),
                     with_default<&CallerConstraintBody::set>("set"))
ULVO_PROTOCOL_DEFINE(GrantStorageMutateBody, field<&GrantStorageMutateBody::logic>("logic"),
                     field<&GrantStorageMutateBody::participant>("participant"),
                     field<&GrantStorageMutateBody::caller>("caller"),
                     field<&GrantStorageMutateBody::origin>("origin"))

} // namespace ulvo::engine
