// One factory for the simulator's device models, by their settings text
// ("orvik fault=late", "nbus version=0x33"): the first word names the model,
// the rest are its settings. The pty host's --model, the adapter stand-in's
// NusbStandin_AttachModel and NUSB_SIM_MODEL all come here.
#pragma once
#include <memory>
#include <string>

#include "lib/device_model.h"
#include "lib/line_config.h"

namespace sim {

// The model for text with its line, or null with a reason in error (an
// unknown model, or settings the model refuses).
std::unique_ptr<DeviceModel> MakeDeviceModel(const std::string& text, LineConfig& line, std::string& error);

}  // namespace sim
