// The CO2 adjustment worker (BigJobThread): polls the CO2 request of the
// menu commands, drives the selected device through its CO2 slots, asks the
// frame for the adjustment dialog, the please-wait notice and its boxes, and
// hands each value the user sets on to the device. Its state is shared with
// the frame and the dialog as the comments say.
#pragma once
#include <windows.h>

#include "core/device_types.h"

// Values of iCO2Request (ui/ui.h).
const int kCO2RequestNone = 0;
const int kCO2RequestAdjust = 1;
const int kCO2RequestCold = 2;

// What the worker leans on besides the device slots and the frame. The
// program runs with DefaultCO2WorkerEnvironment (Sleep, the N-Bus module's
// device-name answer); tests shorten the pauses and choose the procedure.
struct CO2WorkerEnvironment {
    void (*pfnPause)(DWORD dwMs);       // the 50 ms polls and the 500 ms waits
    BOOL (*pfnIsAutoStartVariant)();    // the unit needs the procedure with automatic heater start
};
extern CO2WorkerEnvironment CO2WorkerEnv;
CO2WorkerEnvironment DefaultCO2WorkerEnvironment();

// Values, range and flags of the running adjustment, shared by the worker,
// the frame (WM_CO2_DIALOG carries its address) and the dialog.
extern CO2AdjustData CO2Data;

// One pass of the worker's loop: runs the procedure the request asks for
// (nothing for none). The worker thread; tests call it on their own thread.
void RunCO2Request();

// The adjustment dialog (147 or 148 by pData->fNormal) while it exists;
// null otherwise. Close sends it Cancel. User-interface thread.
HWND GetCO2DialogWindow();
void CloseCO2Dialog();
BOOL IsCO2DialogOpen();
