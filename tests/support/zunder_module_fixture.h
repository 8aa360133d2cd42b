// The Quillon module as its tests run it: the program's fields it reads set
// for the test and put back after (its telegrams shown in the protocol),
// with the parameter base and the module initialised in between
// (ScopedModule with the Quillon's slots). Header only.
#pragma once
#include <windows.h>

#include "core/nbus_shared.h"
#include "devices/nbus/zunder_module.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/scoped_module.h"

struct ZunderModuleSetup {
    HWND hwndFrame;
    BOOL fUsb;
    DWORD iLine;        // COM port number or adapter index
    DWORD dwCycleMs;    // the program's cycle time (the Quillon keeps its own)
};

class ScopedZunderModule {
public:
    explicit ScopedZunderModule(const ZunderModuleSetup& setup)
        : telegramLines_(), module_({InitZunder, StopZunder, ExitZunder}, LineOf(setup))
    {
    }
    ScopedZunderModule(const ScopedZunderModule&) = delete;
    ScopedZunderModule& operator=(const ScopedZunderModule&) = delete;

    static const DWORD kZunderDeviceRecord = 2;

private:
    static ModuleLine LineOf(const ZunderModuleSetup& setup)
    {
        ModuleLine line = setup.fUsb ? ModuleLine::Usb(setup.hwndFrame, setup.iLine)
                                     : ModuleLine::Com(setup.hwndFrame, setup.iLine);
        line.dwCycleMs = setup.dwCycleMs;
        line.iDevice = kZunderDeviceRecord;
        return line;
    }
    const ScopedTelegramLines telegramLines_;   // first in, last out: put back after the module has ended
    ScopedModule module_;
};
