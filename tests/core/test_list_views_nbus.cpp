// The list views against the live heater: the real N-Bus module over COM
// against the simulator's heater, with all five views open as MDI children
// of a test frame.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "core/app.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "ui/ui.h"
#include "tests/support/frame_stub.h"
#include "tests/support/list_view_probe.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/sim_session.h"

namespace {

// Runs one N-Bus session twice against a simulated heater and checks what the list windows hold
// while it is live and after it stops. The parameter base and module are set up once and the views
// opened once; only the simulator session and the start/stop pair repeat. The program's globals
// are shared state, so the test saves them first and puts them back last. Waiting is done by
// pumping messages on the test's own thread.
const int kSimPort = 4;             // kds_core_tests keeps to COM1..COM4
const DWORD kInitBoundMs = 60000;   // a bound against a hung run, not a timing check
const DWORD kLongCycleMs = 30000;
const UINT kIdsNoFault = 10512;

std::wstring Str(UINT id)
{
    // Zero-filled, so an id without a string gives an empty result; longer texts are cut to 255
    // characters.
    wchar_t sz[256] = {};
    LoadStringW(GetModuleHandleW(nullptr), id, sz, 256);
    return sz;
}

// Rows of the list whose value cell is not empty.
int FilledValues(HWND hwndList)
{
    int c = 0;
    // Column 1 holds the value; each non-empty cell adds one.
    for (int r = 0; r < ListItemCount(hwndList); r++) c += !ListCell(hwndList, r, 1).empty();
    return c;
}

TEST(ListViewsNBus, ViewsShowTheLiveHeaterAndEmptyOnStop)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // Copied before the frame exists, so what is restored at the end is the state from before the
    // test.
    const SettingsBlock saved = Settings;
    const HINSTANCE hSavedInst = hResInstance;
    const HWND hSavedFrame = hwndFrame;
    const HWND hSavedClient = Program.hwndMDIClient;
    const BOOL fSavedUsb = fUsbAdapter;
    const DWORD dwSavedCycle = dwCycleTime;
    const DWORD dwSavedDevice = iCurDevice;
    {
        // The inner block makes the frame and the message box script go away before the globals
        // are restored below.
        MdiTestFrame frame;
        ASSERT_TRUE(frame.Ok());
        ScopedMsgBoxScript boxes;
        const HINSTANCE hInst = GetModuleHandleW(nullptr);
        RegisterWorkViewClass(hInst);
        RegisterInfoViewClass(hInst);
        RegisterParListClass(hInst);
        RegisterErrorViewClass(hInst);
        RegisterIdentifierViewClass(hInst);
        fUsbAdapter = FALSE;
        Settings.Setting.iComPort = kSimPort;
        Settings.Setting.iAutoStart = 0;
        dwCycleTime = kLongCycleMs;
        iCurDevice = 0;  // the N-Bus record
        InitParBase();
        InitNBus();
        OpenWorkView();
        OpenInfoView();
        OpenParList();
        OpenErrorView();
        OpenIdentifierView();
        PumpTestMessages();
        // Looked up once and used in both runs, so the list windows have to survive a stop and
        // restart.
        HWND hwndInfo = FindTestList(L"KDSInfoViewClass");
        HWND hwndPar = FindTestList(L"KDSParListClass");
        HWND hwndWork = FindTestList(L"KDSWorkViewClass");
        HWND hwndError = FindTestList(L"KDSErrorViewClass");
        HWND hwndIdent = FindTestList(L"KDSIdentifierViewClass");
        for (int iRun = 0; iRun < 2; iRun++) {
            SCOPED_TRACE(iRun ? "restart" : "first start");
            SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            StartNBus();
            ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kInitBoundMs));
            // Values arrive with the first answers after the ready mark.
            PumpMessagesUntil([&] { return FilledValues(hwndInfo) >= 2 && FilledValues(hwndPar) >= 4; }, kInitBoundMs);
            // The wait above drops its result; if it ran out, the counts here report it.
            EXPECT_GE(FilledValues(hwndInfo), 2) << "version and device name";
            EXPECT_GE(FilledValues(hwndPar), 4);
            EXPECT_GE(ListItemCount(hwndWork), 1);
            // Asserted because the next check reads row 0.
            ASSERT_EQ(1, ListItemCount(hwndError));
            EXPECT_EQ(Str(kIdsNoFault), ListCell(hwndError, 0, 0));
            EXPECT_EQ(1, IsErrorViewOpen());
            // The module stops while the simulator is still there to answer.
            StopNBus();
            sim.Stop();
            // The identifier list is checked only here, for being empty.
            for (HWND h : {hwndInfo, hwndPar, hwndWork, hwndError, hwndIdent}) EXPECT_EQ(0, ListItemCount(h));
        }
        CloseWorkView();
        CloseInfoView();
        CloseParList();
        CloseErrorView();
        CloseIdentifierView();
        // Handles messages left over from closing before the module and parameter base are shut
        // down.
        PumpTestMessages();
        ExitNBus();
        ExitParBase();
    }
    Settings = saved;
    hResInstance = hSavedInst;
    hwndFrame = hSavedFrame;
    Program.hwndMDIClient = hSavedClient;
    fUsbAdapter = fSavedUsb;
    dwCycleTime = dwSavedCycle;
    iCurDevice = dwSavedDevice;
}

}  // namespace
