#pragma once

// The 0.7.1 meter is the shared effort and volume meter: limits, state, all-or-nothing state
// operations and the storage charges.

#include "ulvo/runtime/common/meter.h"

namespace ulvo::runtime::v071 {

using runtime::EffortSpend;
using runtime::LimitOption;
using runtime::Limits;
using runtime::Meter;
using runtime::MeterOp;
using runtime::MeterState;
using runtime::NewMeter;
using runtime::SetEffortLimit;
using runtime::SetVolumeLimit;
using runtime::VolumeOccupy;
using runtime::VolumeRelease;

} // namespace ulvo::runtime::v071
