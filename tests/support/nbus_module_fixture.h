// The N-Bus module as its tests run it: the program's fields the module
// reads, set for the test and put back after, with the parameter base and
// the module initialised in between (ScopedModule with DeviceNBus's
// slots). Header only, so every test program can use it.
#pragma once
#include <windows.h>

#include "devices/nbus/nbus_module.h"
#include "tests/support/scoped_module.h"

struct NBusModuleSetup {
    HWND hwndFrame;     // where the module posts its requests (a frame stub)
    BOOL fUsb;          // the adapter instead of a COM port
    DWORD iLine;        // the COM port's number, or the adapter's index
    int iAutoStart;
    DWORD dwCycleMs;    // the cycle time of the SLOW entries
};

// While it lives: the frame, the line, the automatic start and the cycle
// time as setup says, device record 0, and the parameter base and the
// module initialised. At its end the module is stopped and ended, the base
// freed, every field put back.
class ScopedNBusModule {
public:
    explicit ScopedNBusModule(const NBusModuleSetup& setup) : module_({InitNBus, StopNBus, ExitNBus}, LineOf(setup)) {}

private:
    static const DWORD kNBusDeviceRecord = 0;
    static ModuleLine LineOf(const NBusModuleSetup& setup)
    {
        ModuleLine line = setup.fUsb ? ModuleLine::Usb(setup.hwndFrame, setup.iLine)
                                     : ModuleLine::Com(setup.hwndFrame, setup.iLine);
        line.iAutoStart = setup.iAutoStart;
        line.dwCycleMs = setup.dwCycleMs;
        line.iDevice = kNBusDeviceRecord;
        return line;
    }
    ScopedModule module_;
};
