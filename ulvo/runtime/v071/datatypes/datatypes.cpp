/*
 * Instantiates the descriptor templates that the header declares extern, so including units need
 * not.
 */
#include "ulvo/runtime/v071/datatypes/datatypes.h"

#include "ulvo/runtime/common/descriptors_impl.h"

ULVO_DESCRIPTOR_TEMPLATES(, ulvo::runtime::v071::datatypes::Rules);
ULVO_DESCRIPTOR_TEMPLATES_EXTERN_ASSET(, ulvo::runtime::v071::datatypes::Rules);
