// A device module as its tests run it: the program's fields a module reads
// (the frame, the line, the automatic start, the cycle time, the selected
// record) set for the test and every one put back after, with the
// parameter base and the module initialised in between. Header only, so
// every test program can use it; each module's fixture is this with the
// module's own slots.
//
//   ScopedModule module({InitOrvik, StopOrvik, ExitOrvik}, ModuleLine::Com(hwnd, kSimPort));
#pragma once
#include <windows.h>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/settings.h"

// The program's fields a module reads, saved while it lives and put back
// at its end, whatever the test changed meanwhile.
class ScopedProgramFields {
public:
    ScopedProgramFields()
        : savedSetting_(Settings.Setting), savedInstance_(hResInstance), savedFrame_(hwndFrame),
          savedUsb_(fUsbAdapter), savedUsbIndex_(iUsbAdapter), savedCycle_(dwCycleTime), savedDevice_(iCurDevice)
    {
    }
    ~ScopedProgramFields()
    {
        Settings.Setting = savedSetting_;
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
        fUsbAdapter = savedUsb_;
        iUsbAdapter = savedUsbIndex_;
        dwCycleTime = savedCycle_;
        iCurDevice = savedDevice_;
    }
    ScopedProgramFields(const ScopedProgramFields&) = delete;
    ScopedProgramFields& operator=(const ScopedProgramFields&) = delete;

private:
    const SettingSection savedSetting_;
    const HINSTANCE savedInstance_;
    const HWND savedFrame_;
    const BOOL savedUsb_;
    const DWORD savedUsbIndex_;
    const DWORD savedCycle_;
    const DWORD savedDevice_;
};

// Where a module under test finds its line and frame.
struct ModuleLine {
    HWND hwndFrame = nullptr;     // where the module posts its requests (a frame stub)
    BOOL fUsb = FALSE;            // the adapter instead of a COM port
    DWORD iLine = 0;              // the COM port's number, or the adapter's index
    int iAutoStart = 0;
    DWORD dwCycleMs = kCycleTimeDefaultMs;   // the cycle time of the SLOW entries
    DWORD iDevice = NO_DEVICE;    // the selected record; NO_DEVICE: left as it is

    static ModuleLine Com(HWND hwnd, DWORD dwPort)
    {
        ModuleLine line;
        line.hwndFrame = hwnd;
        line.iLine = dwPort;
        return line;
    }
    static ModuleLine Usb(HWND hwnd, DWORD dwIndex)
    {
        ModuleLine line;
        line.hwndFrame = hwnd;
        line.fUsb = TRUE;
        line.iLine = dwIndex;
        return line;
    }
};

// Sets the program's fields as line says (ScopedProgramFields puts them back).
inline void ApplyModuleLine(const ModuleLine& line)
{
    hwndFrame = line.hwndFrame;
    fUsbAdapter = line.fUsb;
    if (line.fUsb)
        iUsbAdapter = line.iLine;
    else
        Settings.Setting.iComPort = static_cast<int>(line.iLine);
    Settings.Setting.iAutoStart = line.iAutoStart;
    dwCycleTime = line.dwCycleMs;
    if (line.iDevice != NO_DEVICE) iCurDevice = line.iDevice;
}

// The slots a test drives around its module's run.
struct ModuleSlots {
    void (*pfnInit)();
    void (*pfnStop)();
    void (*pfnExit)();
};

// While it lives: the fields as line says, the parameter base and the
// module initialised; at its end the module is stopped and ended, the base
// freed and every field put back.
class ScopedModule {
public:
    ScopedModule(const ModuleSlots& slots, const ModuleLine& line) : slots_(slots)
    {
        ApplyModuleLine(line);
        InitParBase();
        slots_.pfnInit();
    }
    ~ScopedModule()
    {
        slots_.pfnStop();
        slots_.pfnExit();
        ExitParBase();
    }
    ScopedModule(const ScopedModule&) = delete;
    ScopedModule& operator=(const ScopedModule&) = delete;

private:
    const ScopedProgramFields fields_;   // first in, last out: put back after the module has ended
    const ModuleSlots slots_;
};
