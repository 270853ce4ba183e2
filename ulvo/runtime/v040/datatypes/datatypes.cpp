/*
 * Instantiates the shared descriptor templates for Rules, which the header declares extern.
 */
#include "ulvo/runtime/v040/datatypes/datatypes.h"

#include "ulvo/runtime/common/descriptors_impl.h"

ULVO_DESCRIPTOR_TEMPLATES(, ulvo::runtime::v040::datatypes::Rules);
