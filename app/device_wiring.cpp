// The device functions' environment as the program runs: the table of
// records, the adapter probes of the start-up, the automatic-search dialog
// of the user interface, the pause between probes and the data-set backup.
// The shell wires it here, so that the diagnosis control below the views
// knows none of them.
#include "core/devices.h"

#include "app/startup.h"
#include "core/app.h"
#include "core/frame.h"
#include "nusblib/NUSBLib.h"
#include "ui/ui.h"
#include "ui/workers.h"

namespace {

BOOL AdapterPresentAt(DWORD iIndex)
{
    DWORD dwSerial = 0;
    return _NUSB_Present(iIndex, nullptr, &dwSerial, nullptr, nullptr) != 0;
}

// The search dialog lives on the user-interface thread; the search thread
// asks the frame to open it and waits until it has.
void OpenSearchDialogThroughFrame()
{
    if (Program.hwndFrame) SendMessageW(Program.hwndFrame, WM_AUTOSEARCH_DIALOG, 0, 0);
}

void PauseBetweenProbes(DWORD dwMs) { Sleep(dwMs); }

constexpr DeviceEnvironment kProgramEnvironment = {
    DeviceTable,
    ProbeUsbAdapter,
    AdapterPresentAt,
    OpenSearchDialogThroughFrame,
    UpdateAutoSearchDialog,
    CloseAutoSearchDialog,
    IsAutoSearchDialogOpen,
    PauseBetweenProbes,
    FreeDatasetBackup,
};
}  // namespace

// Address constants only, constant-initialised, so the environment is in place before any code of
// the program runs.
DeviceEnvironment DeviceEnv = kProgramEnvironment;

DeviceEnvironment DefaultDeviceEnvironment() { return kProgramEnvironment; }
