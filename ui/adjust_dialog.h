// The twin adjustment dialogs (supply voltage, glow-plug resistance): one
// procedure, a record per dialog. User-interface thread.
#pragma once
#include <windows.h>

#include "core/devices.h"

struct AdjustDialogKind {
    UINT idTemplate;              // also the help answer
    int idField;
    int* piSetting;               // "LastInput" value in 1/1000 of the unit
    DWORD dwMin;                  // accepted range, 1/1000 of the unit
    DWORD dwMax;
    UINT idRangeText;             // the error box's text
    void (*DeviceEntry::*pSlot)(DWORD dwValue);  // the selected device's slot the value goes to
};

// Runs the dialog modally: 1 when a value was accepted, stored and handed
// on, 0 on Cancel.
int RunAdjustDialog(HWND hwndOwner, const AdjustDialogKind* pKind);
