// The parameter rows each device record's module builds its base from, for
// the tests that draw every device's views. One file per module family: the
// families' headers name their schedule states alike.
#pragma once
#include <windows.h>

#include <vector>

#include "core/parbase.h"

struct DeviceRows {
    int iDevice;                 // record of the device table
    const ParDefinition* pDefs;
    DWORD nDefs;
};

std::vector<DeviceRows> NBusFamilyDeviceRows();
std::vector<DeviceRows> KLineDeviceRows();
std::vector<DeviceRows> SpecialDeviceRows();
std::vector<DeviceRows> PwmDeviceRows();
