// The Quillon module as its tests run it: the program's fields it reads set
// for the test and put back after, with the parameter base and the module
// initialised in between. Header only.
#pragma once
#include <windows.h>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_shared.h"
#include "devices/nbus/zunder_module.h"

struct ZunderModuleSetup {
    HWND hwndFrame;
    BOOL fUsb;
    DWORD iLine;        // COM port number or adapter index
    DWORD dwCycleMs;    // the program's cycle time (the Quillon keeps its own)
};

class ScopedZunderModule {
public:
    explicit ScopedZunderModule(const ZunderModuleSetup& setup)
        : savedSetting_(Settings.Setting), savedProtView_(Settings.ProtView), savedInstance_(hResInstance),
          savedFrame_(hwndFrame), savedUsb_(fUsbAdapter), savedUsbIndex_(iUsbAdapter), savedCycle_(dwCycleTime),
          savedDevice_(iCurDevice)
    {
        hResInstance = GetModuleHandleW(nullptr);
        hwndFrame = setup.hwndFrame;
        fUsbAdapter = setup.fUsb;
        if (setup.fUsb)
            iUsbAdapter = setup.iLine;
        else
            Settings.Setting.iComPort = static_cast<int>(setup.iLine);
        Settings.Setting.iAutoStart = 0;
        Settings.ProtView.iRxTx = 1;
        dwCycleTime = setup.dwCycleMs;
        iCurDevice = kZunderDeviceRecord;
        InitParBase();
        InitZunder();
    }
    ~ScopedZunderModule()
    {
        StopZunder();
        ExitZunder();
        ExitParBase();
        Settings.Setting = savedSetting_;
        Settings.ProtView = savedProtView_;
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
        fUsbAdapter = savedUsb_;
        iUsbAdapter = savedUsbIndex_;
        dwCycleTime = savedCycle_;
        iCurDevice = savedDevice_;
    }
    ScopedZunderModule(const ScopedZunderModule&) = delete;
    ScopedZunderModule& operator=(const ScopedZunderModule&) = delete;

    static const DWORD kZunderDeviceRecord = 2;

private:
    SettingSection savedSetting_;
    ProtViewSection savedProtView_;
    HINSTANCE savedInstance_;
    HWND savedFrame_;
    BOOL savedUsb_;
    DWORD savedUsbIndex_;
    DWORD savedCycle_;
    DWORD savedDevice_;
};
