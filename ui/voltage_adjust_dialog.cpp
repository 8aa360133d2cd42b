// Voltage adjustment (dialog 145): the supply voltage measured at the
// heater, so that the control unit can correct its own measurement.
#include "core/devices.h"
#include "core/settings.h"
#include "dialogs/device_dialogs.h"
#include "string_ids.h"
#include "ui/adjust_dialog.h"
#include "ui/device_dialogs.h"
#include "ui/ui.h"

int VoltageAdjustDialog(HWND hwndOwner)
{
    const AdjustDialogKind kind = {IDD_VOLTAGE_ADJUST, IDC_ADJUST_VOLTAGE, &Settings.LastInput.iAdjVoltage,
                                   kAdjVoltageMinMv, kAdjVoltageMaxMv, IDS_VOLTAGE_RANGE,
                                   &DeviceEntry::pfnSetSupplyVoltage};
    return RunAdjustDialog(hwndOwner, &kind);
}
