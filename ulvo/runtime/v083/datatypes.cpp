/*
 * Instantiates the descriptor templates for `Rules` once, matching the header's extern
 * declarations.
 */
#include "ulvo/runtime/v083/datatypes.h"

#include "ulvo/runtime/common/descriptors_impl.h"

ULVO_DESCRIPTOR_TEMPLATES(, ulvo::runtime::v083::datatypes::Rules);
ULVO_DESCRIPTOR_TEMPLATES_EXTERN_ASSET(, ulvo::runtime::v083::datatypes::Rules);
