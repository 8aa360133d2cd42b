// A PWM unit as its tests run it: the program's fields the module reads set
// for the test (frame, line, the dialogs' parent, the running record) and
// put back after, the parameter base and the unit initialised in between,
// its message boxes answered and recorded, a stand-in for its progress
// dialog, and a wait for the unit's threads inside a dialog step. Header
// only.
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
#include "tests/support/scoped_module.h"

// What the unit's threads record for a test, read whole by the test. Any
// thread.
template <typename T>
class PwmRecordList {
public:
    PwmRecordList() { InitializeCriticalSection(&cs_); }
    ~PwmRecordList() { DeleteCriticalSection(&cs_); }
    PwmRecordList(const PwmRecordList&) = delete;
    PwmRecordList& operator=(const PwmRecordList&) = delete;
    void Add(const T& item)
    {
        EnterCriticalSection(&cs_);
        items_.push_back(item);
        LeaveCriticalSection(&cs_);
    }
    void Clear()
    {
        EnterCriticalSection(&cs_);
        items_.clear();
        LeaveCriticalSection(&cs_);
    }
    std::vector<T> All()
    {
        EnterCriticalSection(&cs_);
        std::vector<T> v = items_;
        LeaveCriticalSection(&cs_);
        return v;
    }

private:
    CRITICAL_SECTION cs_;
    std::vector<T> items_;
};

// The boxes the unit showed (text ids), answered OK.
struct PwmBoxes : PwmRecordList<UINT> {
    std::vector<UINT> Ids() { return All(); }
};
inline PwmBoxes& PwmTestBoxes()
{
    static PwmBoxes boxes;
    return boxes;
}
inline int PwmRecordBox(UINT idText, const wchar_t*, UINT)
{
    PwmTestBoxes().Add(idText);
    return IDOK;
}

struct PwmUnitSetup {
    DWORD iRecord;      // 20 Pexor, 21 Pemrik
    HWND hwndFrame;
    HWND hwndParent;    // the dialogs' parent (a dialog script's owner)
    BOOL fUsb;
    DWORD iLine;        // COM port number or adapter index
};

// A stand-in for the progress dialog while the unit measures, where its
// 7.6 s are not a case's subject: it holds the calling thread for 2000 ms,
// still past the 1300 ms a request's answer is waited for.
const DWORD kPwmQuickMeasureMs = 2000;
inline void PwmQuickMeasureProgress(HWND) { Sleep(kPwmQuickMeasureMs); }

// While it lives: the program's fields as setup says (the record selected
// and running, the dialogs' parent as the toolbar), the boxes recorded, the
// parameter base and the unit initialised; at its end the unit is stopped
// and ended, its test hooks taken out, the base freed and every field put
// back.
class ScopedPwmUnit {
public:
    explicit ScopedPwmUnit(const PwmUnitSetup& setup)
        : setup_(setup), unit_(setup.iRecord == 20 ? Pexor : Pemrik), savedToolbar_(Program.hwndToolbar),
          savedRun_(Program.iRunDevice)
    {
        ModuleLine line = setup.fUsb ? ModuleLine::Usb(setup.hwndFrame, setup.iLine)
                                     : ModuleLine::Com(setup.hwndFrame, setup.iLine);
        line.iDevice = setup.iRecord;
        ApplyModuleLine(line);
        Program.hwndToolbar = setup.hwndParent;
        Program.iRunDevice = setup.iRecord;
        PwmTestBoxes().Clear();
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
        unit_.pfnMeasureProgress = nullptr;
        unit_.dwAnswerWaitMs = 0;
        ExitParBase();
        Program.hwndToolbar = savedToolbar_;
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
    const ScopedProgramFields fields_;   // first in, last out: put back after the unit has ended
    PwmUnitSetup setup_;
    PwmUnit& unit_;
    const HWND savedToolbar_;
    const DWORD savedRun_;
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
