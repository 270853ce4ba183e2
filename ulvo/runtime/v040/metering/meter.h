#pragma once

// The 0.4.0 engine's meter: the shared effort and volume meter, as this engine names it.

#include "ulvo/runtime/common/meter.h"

namespace ulvo::runtime::v040::metering {

using runtime::EffortSpend;
using runtime::Limits;
using runtime::Meter;
using runtime::NewMeter;
using runtime::SetEffortLimit;
using runtime::VolumeOccupy;
using runtime::VolumeRelease;
using Rule = runtime::MeterOp;
using State = runtime::MeterState;

} // namespace ulvo::runtime::v040::metering
