// The Fernlink module as its tests run it: the program's fields it reads set
// for the test (frame, line, the dialogs' parent, the running record, its
// telegrams shown in the protocol) and put back after, the parameter base
// and the module initialised in between (ScopedModule with its slots); a
// frame that stops the diagnosis on WM_STOP_DIAGNOSIS as the real frame
// does; and a wait inside a dialog step. Header only.
#pragma once
#include <windows.h>

#include <functional>
#include <memory>

#include "core/app.h"
#include "core/devices.h"
#include "core/uiwait.h"
#include "devices/nbus/fernlink_module.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/scoped_module.h"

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
        : savedToolbar_(Program.hwndToolbar), savedRun_(Program.iRunDevice), module_(Made(setup))
    {
    }
    ~ScopedFernlinkModule()
    {
        module_.reset();
        Program.hwndToolbar = savedToolbar_;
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
    static ModuleLine LineOf(const FernlinkSetup& setup)
    {
        ModuleLine line = setup.fUsb ? ModuleLine::Usb(setup.hwndFrame, setup.iLine)
                                     : ModuleLine::Com(setup.hwndFrame, setup.iLine);
        line.iDevice = kFernlinkRecord;
        return line;
    }
    // The dialogs' parent and the running record, set before the module's
    // init (its dialogs and slots read them).
    static std::unique_ptr<ScopedModule> Made(const FernlinkSetup& setup)
    {
        Program.hwndToolbar = setup.hwndParent;
        Program.iRunDevice = kFernlinkRecord;
        return std::unique_ptr<ScopedModule>(
            new ScopedModule({InitFernlink, StopFernlink, ExitFernlink}, LineOf(setup)));
    }

    // First in, last out: put back after the module has ended.
    const ScopedTelegramLines telegramLines_;
    const HWND savedToolbar_;
    const DWORD savedRun_;
    std::unique_ptr<ScopedModule> module_;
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
