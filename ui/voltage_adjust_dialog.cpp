// Voltage adjustment (dialog 145): the supply voltage measured at the
// heater, so that the control unit can correct its own measurement.
#include "core/app.h"
#include "core/devices.h"
#include "core/settings.h"
#include "dialogs/device_dialogs.h"
#include "string_ids.h"
#include "ui/adjust_dialog.h"
#include "ui/device_dialogs.h"
#include "ui/ui.h"

namespace {

void HandOnVoltage(DWORD dwMillivolts)
{
    const DeviceEntry* pEntry = GetDeviceEntry(Program.iCurDevice);
    if (pEntry && pEntry->pfnSetSupplyVoltage) pEntry->pfnSetSupplyVoltage(dwMillivolts);
}

}  // namespace

int VoltageAdjustDialog(HWND hwndOwner)
{
    const AdjustDialogKind kind = {IDD_VOLTAGE_ADJUST, IDC_ADJUST_VOLTAGE, &Settings.LastInput.iAdjVoltage,
                                   kAdjVoltageMinMv, kAdjVoltageMaxMv, IDS_VOLTAGE_RANGE, HandOnVoltage};
    return RunAdjustDialog(hwndOwner, &kind);
}
