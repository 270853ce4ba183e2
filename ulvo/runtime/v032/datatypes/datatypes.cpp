/*
 * Instantiates the descriptor templates for this generation's `Rules`, which the header declares
 * extern, and builds the built-in log event's descriptor on the first call, sharing it afterwards.
 */
#include "ulvo/runtime/v032/datatypes/datatypes.h"

#include "ulvo/runtime/common/descriptors_impl.h"

ULVO_DESCRIPTOR_TEMPLATES(, ulvo::runtime::v032::datatypes::Rules);
ULVO_DESCRIPTOR_TEMPLATES_BUILTIN(, ulvo::runtime::v032::datatypes::Rules);

namespace ulvo::runtime::v032::datatypes {

const std::shared_ptr<const EventType>& LogEvent() {
    static const std::shared_ptr<const EventType> log = std::make_shared<const EventType>(
        "builtin.Log", 1, NewFields({TypeField{"value", primitive(Primitive::String)}}));
    return log;
}

} // namespace ulvo::runtime::v032::datatypes
