// Glow plug adjustment (dialog 146): the resistance of the glow plug or
// flame sensor measured by the workshop, so that the control unit can
// correct its own measurement.
#include "core/devices.h"
#include "core/settings.h"
#include "dialogs/device_dialogs.h"
#include "string_ids.h"
#include "ui/adjust_dialog.h"
#include "ui/device_dialogs.h"
#include "ui/ui.h"

int GlowPlugAdjustDialog(HWND hwndOwner)
{
    const AdjustDialogKind kind = {IDD_GLOWPLUG_ADJUST, IDC_ADJUST_GLOWPLUG, &Settings.LastInput.iAdjGlowPlug,
                                   kAdjGlowPlugMinMohm, kAdjGlowPlugMaxMohm, IDS_GLOWPLUG_RANGE,
                                   &DeviceEntry::pfnSetGlowPlugResistance};
    return RunAdjustDialog(hwndOwner, &kind);
}
