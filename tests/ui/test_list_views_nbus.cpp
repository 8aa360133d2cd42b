// The list views against the live heater: the real N-Bus module over COM
// against the simulator's heater, with all five views open as MDI children
// of a test frame.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <cwchar>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_rows.h"
#include "tests/support/frame_stub.h"
#include "tests/support/list_view_probe.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/scoped_module.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"
#include "ui/ui.h"

namespace {

const int kSimPort = TestComPort(0);
const DWORD kInitBoundMs = 60000;   // a bound against a hung run, not a timing check
const DWORD kLongCycleMs = 30000;
const UINT kIdsNoFault = 10512;
const int kNameChars = 256;

// What the simulator's heater serves at each start (sim/lib/nbus_pages.cpp):
// its version byte; up to 3.9 its name on page 51 0B and, on page 50 05,
// 20 degrees C while it does not heat and a supply voltage rippling in
// 0.1 V steps around 12.5 V. Below version 4.0 the unit has no status
// identifiers; from 4.0 on it has, and its name and measured values come
// as identifiers instead of those pages. The restart is made with a unit
// of the newer kind.
struct HeaterRun {
    const char* pszModel;
    const wchar_t* pszVersion;      // as the device information shows it
    DWORD dwVersionRow;             // the row that shows it: from 4.0 the identifier row takes over
    const wchar_t* pszName;         // of page 51 0B; null: not on that page
    bool fMeasuredPage;             // temperature and voltage from 50 05
    bool fStatusIdentifiers;
};
const HeaterRun kRuns[] = {
    {"nbus version=0x33", L"3.3", NROW_VERSION, L"NB33-HTR", true, false},
    {"nbus version=0x41", L"4.1", NROW_ID_NBUS_VERSION, nullptr, false, true},
};
const wchar_t kAmbientTemperature[] = L"20";
const double kSimVoltageLow = 12.3;
const double kSimVoltageHigh = 12.7;

// A parameter's name as the lists show it (before the line break).
std::wstring ParName(DWORD dwIndex)
{
    wchar_t sz[kNameChars] = {};
    GetParName(dwIndex, sz, kNameChars, FALSE);
    return sz;
}

// The value cell of the row whose item value is lParam (the parameter
// index in the device information); empty when there is no such row.
std::wstring ValueByItem(HWND hwndList, LPARAM lParam)
{
    LVFINDINFOW fi = {};
    fi.flags = LVFI_PARAM;
    fi.lParam = lParam;
    const int iItem = static_cast<int>(SendMessageW(hwndList, LVM_FINDITEMW, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(&fi)));
    return iItem < 0 ? std::wstring() : ListCell(hwndList, iItem, 1);
}

// The value cell of the row named name (the parameter list's item values
// are row positions); empty when there is no such row.
std::wstring ValueByName(HWND hwndList, const std::wstring& name)
{
    for (int r = 0; r < ListItemCount(hwndList); r++)
        if (ListCell(hwndList, r, 0) == name) return ListCell(hwndList, r, 1);
    return std::wstring();
}

// A value text of the lists ("12,5") as a number; NaN when it is none.
double ValueNumber(std::wstring text)
{
    for (wchar_t& wc : text)
        if (wc == L',') wc = L'.';
    wchar_t* pEnd = nullptr;
    const double d = wcstod(text.c_str(), &pEnd);
    return text.empty() || *pEnd ? std::nan("") : d;
}

// The names of the available selectable status identifiers, in index order:
// what the identifier view must list.
std::vector<std::wstring> SelectableIdentifierNames()
{
    std::vector<std::wstring> names;
    for (DWORD i = 0; i < GetParBaseCount(); i++)
        if (fParHasFlags(i, PARF_SELECTED) && GetParAvail(i)) names.push_back(ParName(i));
    return names;
}

TEST(ListViewsNBus, ViewsShowTheLiveHeaterAndEmptyOnStop)
{
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    const ScopedProgramFields fields;
    // Every section besides: the views keep their placements there as they close.
    const SettingsBlock saved = Settings;
    const HWND hSavedClient = Program.hwndMDIClient;
    {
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
        HWND hwndInfo = FindTestList(L"KDSInfoViewClass");
        HWND hwndPar = FindTestList(L"KDSParListClass");
        HWND hwndWork = FindTestList(L"KDSWorkViewClass");
        HWND hwndError = FindTestList(L"KDSErrorViewClass");
        HWND hwndIdent = FindTestList(L"KDSIdentifierViewClass");
        for (const HeaterRun& run : kRuns) {
            SCOPED_TRACE(run.pszModel);
            SimSession sim(kSimPort, SimModel{run.pszModel});
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            StartNBus();
            ASSERT_TRUE(PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kInitBoundMs));
            const std::wstring temperatureName = ParName(NROW_TEMPERATURE);
            const std::wstring voltageName = ParName(NROW_SUPPLY_VOLTAGE);
            // Values arrive with the first answers after the ready mark; the
            // page may be filled from the ready mark before them, showing 0
            // until the first status answer is in.
            auto fFilled = [&] {
                return ValueByItem(hwndInfo, run.dwVersionRow) == run.pszVersion &&
                       (!run.pszName || ValueByItem(hwndInfo, NROW_DEVICE_NAME) == run.pszName) &&
                       (!run.fMeasuredPage || (ValueByName(hwndPar, temperatureName) == kAmbientTemperature &&
                                               ValueNumber(ValueByName(hwndPar, voltageName)) >= kSimVoltageLow));
            };
            PumpMessagesUntil(fFilled, kInitBoundMs);
            EXPECT_EQ(run.pszVersion, ValueByItem(hwndInfo, run.dwVersionRow));
            if (run.pszName) {
                EXPECT_EQ(run.pszName, ValueByItem(hwndInfo, NROW_DEVICE_NAME));
            }
            if (run.fMeasuredPage) {
                EXPECT_EQ(kAmbientTemperature, ValueByName(hwndPar, temperatureName));
                const double dVolts = ValueNumber(ValueByName(hwndPar, voltageName));
                EXPECT_GE(dVolts, kSimVoltageLow);
                EXPECT_LE(dVolts, kSimVoltageHigh);
            }
            EXPECT_GE(ListItemCount(hwndWork), 1);
            ASSERT_EQ(1, ListItemCount(hwndError));
            EXPECT_EQ(ResourceText(kIdsNoFault), ListCell(hwndError, 0, 0));
            EXPECT_EQ(1, IsErrorViewOpen());
            // The identifier view lists the selectable identifiers the base
            // offers; below 4.0 there are none. A withdrawn identifier
            // leaves the list at its next refill tick.
            PumpMessagesUntil([&] { return ListColumn(hwndIdent, 0) == SelectableIdentifierNames(); }, kInitBoundMs);
            const std::vector<std::wstring> identifiers = SelectableIdentifierNames();
            EXPECT_EQ(run.fStatusIdentifiers, !identifiers.empty());
            EXPECT_EQ(identifiers, ListColumn(hwndIdent, 0));
            StopNBus();
            sim.Stop();
            for (HWND h : {hwndInfo, hwndPar, hwndWork, hwndError, hwndIdent}) EXPECT_EQ(0, ListItemCount(h));
        }
        CloseWorkView();
        CloseInfoView();
        CloseParList();
        CloseErrorView();
        CloseIdentifierView();
        PumpTestMessages();
        ExitNBus();
        ExitParBase();
    }
    Settings = saved;
    Program.hwndMDIClient = hSavedClient;
}

}  // namespace
