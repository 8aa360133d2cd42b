// The Fernlink module as its tests run it: the program's fields it reads set
// for the test (strings, frame, line, the dialogs' parent, the running
// record) and put back after, the parameter base and the module initialised
// in between; a frame that stops the diagnosis on WM_STOP_DIAGNOSIS as the
// real frame does; and what the device dialog's status line was told.
// Header only.
#pragma once
#include <windows.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/uiwait.h"
#include "devices/nbus/fernlink_module.h"
#include "tests/support/frame_stub.h"

const DWORD kFernlinkRecord = 22;

struct FernlinkSetup {
    HWND hwndFrame;
    HWND hwndParent;    // the dialogs' parent (a dialog script's owner)
    BOOL fUsb;
    DWORD iLine;        // COM port number or adapter index
};

class ScopedFernlinkModule {
public:
    explicit ScopedFernlinkModule(const FernlinkSetup& setup)
        : savedSetting_(Settings.Setting), savedProtView_(Settings.ProtView), savedInstance_(hResInstance),
          savedFrame_(hwndFrame), savedToolbar_(Program.hwndToolbar), savedUsb_(fUsbAdapter),
          savedUsbIndex_(iUsbAdapter), savedCur_(iCurDevice), savedRun_(Program.iRunDevice)
    {
        hResInstance = GetModuleHandleW(nullptr);
        hwndFrame = setup.hwndFrame;
        Program.hwndToolbar = setup.hwndParent;
        fUsbAdapter = setup.fUsb;
        if (setup.fUsb)
            iUsbAdapter = setup.iLine;
        else
            Settings.Setting.iComPort = static_cast<int>(setup.iLine);
        Settings.Setting.iAutoStart = 0;
        Settings.ProtView.iRxTx = 1;
        iCurDevice = kFernlinkRecord;
        Program.iRunDevice = kFernlinkRecord;
        InitParBase();
        InitFernlink();
    }
    ~ScopedFernlinkModule()
    {
        StopFernlink();
        ExitFernlink();
        ExitParBase();
        Settings.Setting = savedSetting_;
        Settings.ProtView = savedProtView_;
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
        Program.hwndToolbar = savedToolbar_;
        fUsbAdapter = savedUsb_;
        iUsbAdapter = savedUsbIndex_;
        iCurDevice = savedCur_;
        Program.iRunDevice = savedRun_;
    }
    ScopedFernlinkModule(const ScopedFernlinkModule&) = delete;
    ScopedFernlinkModule& operator=(const ScopedFernlinkModule&) = delete;

    // Runs the record's start (its dialogs, driven by a script) as the
    // running record, as StartDiagnosis would.
    void Start()
    {
        Program.iRunDevice = kFernlinkRecord;
        StartFernlink();
    }

private:
    SettingSection savedSetting_;
    ProtViewSection savedProtView_;
    HINSTANCE savedInstance_;
    HWND savedFrame_;
    HWND savedToolbar_;
    BOOL savedUsb_;
    DWORD savedUsbIndex_;
    DWORD savedCur_;
    DWORD savedRun_;
};

// A FrameStub whose WM_STOP_DIAGNOSIS stops the running diagnosis, as the
// program's frame does (the module's own stop requests end its dialog).
class StoppingFrame {
public:
    StoppingFrame()
    {
        pOldProc_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(stub_.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StoppingFrame::Proc)));
        pCurrent = this;
    }
    ~StoppingFrame()
    {
        SetWindowLongPtrW(stub_.Window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(pOldProc_));
        pCurrent = nullptr;
    }
    StoppingFrame(const StoppingFrame&) = delete;
    StoppingFrame& operator=(const StoppingFrame&) = delete;

    HWND Window() const { return stub_.Window(); }
    int StopRequests() const { return stub_.StopRequests(); }

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        const LRESULT lResult = CallWindowProcW(pCurrent->pOldProc_, hwnd, uMsg, wParam, lParam);
        if (uMsg == WM_STOP_DIAGNOSIS) StopDiagnosis();
        return lResult;
    }
    static inline StoppingFrame* pCurrent = nullptr;
    FrameStub stub_;
    WNDPROC pOldProc_ = nullptr;
};

// Inside a dialog step: handles what the module's threads send to the
// dialog until done() holds; false after dwBoundMs (a bound against a hung
// run, not a timing check).
inline bool FernlinkWaitInStep(const std::function<bool()>& done, DWORD dwBoundMs)
{
    const DWORD kPollMs = 10;
    // Wall time: done() may read a long simulator log, so a count of polls
    // would stretch the bound far beyond dwBoundMs.
    const DWORD dwStart = GetTickCount();
    while (GetTickCount() - dwStart < dwBoundMs) {
        PumpSentMessages();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (done()) return true;
        Sleep(kPollMs);
    }
    PumpSentMessages();
    return done();
}
