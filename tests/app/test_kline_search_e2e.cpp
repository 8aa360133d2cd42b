// KDS.exe's automatic search with one of the seven-byte K-Line units on a
// COM port (the simulator host on a pseudo-terminal), seen from outside:
// the user asks for the search in the device selection and confirms it;
// the search probes the records in the order of their codes and takes the
// first that claims the unit. The Dravik S (code 80) comes before the
// Orvik (90) and the Taskel (100) and knows its unit by the answer to
// 22 1E 04: it claims its own unit and the Taskel, which answers that
// request too; the Orvik refuses it, so the Orvik's own probe finds it.
// The Miralfi (60) knows its unit by the key bytes E9 8F at address 0x51;
// the Miralpe (70) by D0 8F at 0x01, which the Miralfi and the Miralet
// before it never hear.
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "resources/dialogs/device_select.h"
#include "resources/resource.h"
#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);
// The search probes every record before the unit's (a probe takes up to
// about 15 s): a bound against a hung run, not a timing check.
const DWORD kSearchBoundMs = 400000;
const DWORD kPollBoundMs = 90000;
const wchar_t kMonitorRecord[] = L"23";    // never probed: its code is above 999
const wchar_t kAskSearch[] = L"The automatic search tries every device type";

struct SearchCase {
    const char* pszName;
    const char* pszModel;
    const wchar_t* pszFound;       // the record's name in the frame title
    // Null where the found record cannot diagnose the unit it took: the
    // verdict is all there is to see.
    const char* pszSecondFastTrace;
    const char* pszExitTrace;
};

void PrintTo(const SearchCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

class KdsKLineSearchEndToEnd : public ::testing::TestWithParam<SearchCase> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsKLineSearchEndToEnd, SearchTakesTheFirstRecordThatClaimsTheUnitAndPollsIt)
{
    const SearchCase& c = GetParam();
    const HeaterRunSetup setup = {c.pszModel, false, kSimPort, kMonitorRecord, L"",
                                  {{L"Setting", L"AutoStart", L"0"}}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const RunWindows ui(*heater.run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;

    PostMessageW(hwndFrame, WM_COMMAND, IDM_DIAG_DEVICE, 0);
    HWND hSelect = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Captioned(L"Device selection"), &hSelect));
    ui.Click(hSelect, IDC_DEVICE_SEARCH);
    HWND hAsk = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::BoxStartingWith(kAskSearch), &hAsk));
    ui.Click(hAsk, IDOK);

    const std::wstring found = std::wstring(L"[") + c.pszFound + L"]";
    ASSERT_TRUE(ui.WaitUntil(
        "the search to take the unit", [&] { return WindowText(hwndFrame).find(found) != std::wstring::npos; },
        kSearchBoundMs));
    if (!c.pszSecondFastTrace) return;
    const std::string trace = c.pszSecondFastTrace;
    ASSERT_TRUE(ui.WaitForLog(
        "the found record's poll", [&](const std::string& log) { return CountOf(log, trace) >= 2; }, kPollBoundMs));
    EXPECT_EQ(DialogsUp(heater.run->ProcessId()), "none");
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    heater.sim->Stop();
    ExpectInOrder(heater.run->Log(), {c.pszExitTrace, "WinMain() -8-"});
}

INSTANTIATE_TEST_SUITE_P(
    Units, KdsKLineSearchEndToEnd,
    ::testing::Values(
        SearchCase{"DravikS", "draviks", L"Dravik S", "SS_RUN3 exec iFast: 8\r\n", "ExitDravikS() -5-"},
        SearchCase{"TaskelAnswersTheDravikSProbe", "taskel", L"Dravik S", "SS_RUN3 exec iFast: 8\r\n",
                   "ExitDravikS() -5-"},
        SearchCase{"Orvik", "orvik", L"Orvik", "SS_RUN3 exec iFast: 7\r\n", "ExitOrvik() -5-"},
        SearchCase{"Miralbe", "miralbe faults=0", L"Miralbe", "SS_RUN3 exec iFast: 5\r\n", "ExitMiralbe() -5-"},
        // Solvik B (code 0x6E) is probed before Solvik A (0x6F), each at its
        // own address: a unit at 0x9C is found by the second only.
        SearchCase{"SolvikA", "solvik address=0x9C", L"Solvik A", "SS_RUN3 exec iFast: 10\r\n", "ExitSolvik() -5-"},
        SearchCase{"SolvikB", "solvik", L"Solvik B", "SS_RUN3 exec iFast: 10\r\n", "ExitSolvik() -5-"},
        SearchCase{"Miralfi", "miralfi", L"Miralfi", "SS_RUN3 exec iFast: 17\r\n", "ExitMiralfi() -5-"},
        SearchCase{"Miralpe", "miralpe", L"Miralpe", "SS_RUN3 exec iFast: 3\r\n", "ExitMiralpe() -5-"},
        // The Miralfi (code 60) claims a Miralro by its key bytes before the
        // Miralro's own probe (code 155) is asked; the Miralfi then refuses
        // the Miralro's identification (its length), so no poll follows.
        SearchCase{"MiralroTakenForMiralfi", "miralro faults=0", L"Miralfi", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.pszName); });

}  // namespace
