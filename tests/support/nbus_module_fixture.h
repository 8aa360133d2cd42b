// The N-Bus module as its tests run it: the program's fields the module
// reads, set for the test and put back after, with the parameter base and
// the module initialised in between. Header only, so every test program
// can use it.
#pragma once
#include <windows.h>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"

struct NBusModuleSetup {
    HWND hwndFrame;     // where the module posts its requests (a frame stub)
    BOOL fUsb;          // the adapter instead of a COM port
    DWORD iLine;        // the COM port's number, or the adapter's index
    int iAutoStart;
    DWORD dwCycleMs;    // the cycle time of the SLOW entries
};

// While it lives: the program's strings from the test program, the frame,
// the line, the automatic start and the cycle time as setup says, device
// record 0, and the parameter base and the module initialised. At its end
// the module is stopped and ended, the base freed, every field put back.
class ScopedNBusModule {
public:
    explicit ScopedNBusModule(const NBusModuleSetup& setup)
        : savedSetting_(Settings.Setting), savedInstance_(hResInstance), savedFrame_(hwndFrame),
          savedUsb_(fUsbAdapter), savedUsbIndex_(iUsbAdapter), savedCycle_(dwCycleTime), savedDevice_(iCurDevice)
    {
        hResInstance = GetModuleHandleW(nullptr);
        hwndFrame = setup.hwndFrame;
        fUsbAdapter = setup.fUsb;
        if (setup.fUsb)
            iUsbAdapter = setup.iLine;
        else
            Settings.Setting.iComPort = static_cast<int>(setup.iLine);
        Settings.Setting.iAutoStart = setup.iAutoStart;
        dwCycleTime = setup.dwCycleMs;
        iCurDevice = 0;   // the N-Bus record
        InitParBase();
        InitNBus();
    }
    ~ScopedNBusModule()
    {
        StopNBus();
        ExitNBus();
        ExitParBase();
        Settings.Setting = savedSetting_;
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
        fUsbAdapter = savedUsb_;
        iUsbAdapter = savedUsbIndex_;
        dwCycleTime = savedCycle_;
        iCurDevice = savedDevice_;
    }
    ScopedNBusModule(const ScopedNBusModule&) = delete;
    ScopedNBusModule& operator=(const ScopedNBusModule&) = delete;

private:
    SettingSection savedSetting_;
    HINSTANCE savedInstance_;
    HWND savedFrame_;
    BOOL savedUsb_;
    DWORD savedUsbIndex_;
    DWORD savedCycle_;
    DWORD savedDevice_;
};
