// A PWM unit as its tests run it: the program's fields the module reads set
// for the test (strings, frame, line, the dialogs' parent, the running
// record) and put back after, the parameter base and the unit initialised in
// between, its message boxes answered and recorded, and a wait for the
// unit's threads inside a dialog step. Header only.
#pragma once
#include <windows.h>

#include <functional>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/uiwait.h"
#include "devices/special/pwm_unit.h"

// The boxes the unit showed (text ids), answered OK. Any thread.
struct PwmBoxes {
    CRITICAL_SECTION cs;
    std::vector<UINT> ids;
    PwmBoxes() { InitializeCriticalSection(&cs); }
    ~PwmBoxes() { DeleteCriticalSection(&cs); }
    std::vector<UINT> Ids()
    {
        EnterCriticalSection(&cs);
        std::vector<UINT> v = ids;
        LeaveCriticalSection(&cs);
        return v;
    }
};
inline PwmBoxes& PwmTestBoxes()
{
    static PwmBoxes boxes;
    return boxes;
}
inline int PwmRecordBox(UINT idText, UINT)
{
    PwmBoxes& b = PwmTestBoxes();
    EnterCriticalSection(&b.cs);
    b.ids.push_back(idText);
    LeaveCriticalSection(&b.cs);
    return IDOK;
}

struct PwmUnitSetup {
    DWORD iRecord;      // 20 Pexor, 21 Pemrik
    HWND hwndFrame;
    HWND hwndParent;    // the dialogs' parent (a dialog script's owner)
    BOOL fUsb;
    DWORD iLine;        // COM port number or adapter index
};

class ScopedPwmUnit {
public:
    explicit ScopedPwmUnit(const PwmUnitSetup& setup)
        : setup_(setup), unit_(setup.iRecord == 20 ? Pexor : Pemrik), savedSetting_(Settings.Setting),
          savedInstance_(hResInstance), savedFrame_(hwndFrame), savedToolbar_(Program.hwndToolbar),
          savedUsb_(fUsbAdapter), savedUsbIndex_(iUsbAdapter), savedCur_(iCurDevice), savedRun_(Program.iRunDevice)
    {
        hResInstance = GetModuleHandleW(nullptr);
        hwndFrame = setup.hwndFrame;
        Program.hwndToolbar = setup.hwndParent;
        fUsbAdapter = setup.fUsb;
        if (setup.fUsb)
            iUsbAdapter = setup.iLine;
        else
            Settings.Setting.iComPort = static_cast<int>(setup.iLine);
        iCurDevice = setup.iRecord;
        Program.iRunDevice = setup.iRecord;
        {
            PwmBoxes& b = PwmTestBoxes();
            EnterCriticalSection(&b.cs);
            b.ids.clear();
            LeaveCriticalSection(&b.cs);
        }
        unit_.pfnBox = PwmRecordBox;
        InitParBase();
        DeviceTable[setup.iRecord].pfnInit();
    }
    ~ScopedPwmUnit()
    {
        DeviceTable[setup_.iRecord].pfnStop();
        DeviceTable[setup_.iRecord].pfnExit();
        unit_.pfnBox = nullptr;
        unit_.pfnSleep = nullptr;
        ExitParBase();
        Settings.Setting = savedSetting_;
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
        Program.hwndToolbar = savedToolbar_;
        fUsbAdapter = savedUsb_;
        iUsbAdapter = savedUsbIndex_;
        iCurDevice = savedCur_;
        Program.iRunDevice = savedRun_;
    }
    ScopedPwmUnit(const ScopedPwmUnit&) = delete;
    ScopedPwmUnit& operator=(const ScopedPwmUnit&) = delete;

    PwmUnit& Unit() { return unit_; }
    // Runs the record's start (its dialog, driven by a script). The record
    // is the running one again for this start.
    void Start()
    {
        Program.iRunDevice = setup_.iRecord;
        DeviceTable[setup_.iRecord].pfnStart();
    }

private:
    PwmUnitSetup setup_;
    PwmUnit& unit_;
    SettingSection savedSetting_;
    HINSTANCE savedInstance_;
    HWND savedFrame_;
    HWND savedToolbar_;
    BOOL savedUsb_;
    DWORD savedUsbIndex_;
    DWORD savedCur_;
    DWORD savedRun_;
};

// Inside a dialog step: handles what the unit's threads send to the dialog
// until done() holds; false after dwBoundMs.
inline bool PwmWaitInStep(const std::function<bool()>& done, DWORD dwBoundMs)
{
    const DWORD kPollMs = 10;
    for (DWORD t = 0; t < dwBoundMs; t += kPollMs) {
        PumpSentMessages();
        if (done()) return true;
        Sleep(kPollMs);
    }
    PumpSentMessages();
    return done();
}
