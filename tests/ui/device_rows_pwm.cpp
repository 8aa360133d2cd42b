// The PWM units' parameter rows by device record.
#include "devices/special/pwm_unit.h"
#include "tests/ui/device_rows.h"

std::vector<DeviceRows> PwmDeviceRows() { return {{20, aPexorParDef, kPwmParCount}, {21, aPemrikParDef, kPwmParCount}}; }
