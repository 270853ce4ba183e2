#pragma once

// The identifier types live with the type model.
#include "ulvo/types/ids.h"
