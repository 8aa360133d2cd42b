/*
 * Brings up a simulated heater with the program on it, and checks what a polled run leaves behind.
 * Both start functions share one routine with a fixed order: old protocol file removed, simulator
 * ready, settings written, program started, frame awaited. It fills the caller's HeaterRun step by
 * step, so a fatal failure leaves in it only what was reached. The poll check waits on the trace,
 * closes the program and only then reads the trace and the protocol file.
 */
#include "tests/app/heater_run.h"

#include <gtest/gtest.h>

#include "tests/app/app_windows.h"
#include "tests/support/test_text.h"

namespace {

// pScenario: the host's scenario; null: the model that setup.model names.
void StartRun(const HeaterRunSetup& setup, const std::string* pScenario, HeaterRun* pRun)
{
    if (!setup.protocolFileName.empty()) {
        pRun->protocolFile = KdsRun::RunFolder() + L"\\" + setup.protocolFileName;
        // Lines left by an earlier run could otherwise pass for this run's. The result is ignored
        // because there may be no such file.
        DeleteFileW(pRun->protocolFile.c_str());
    }
    KdsRunOptions options;
    if (setup.fAdapter) {
        options.programSubfolder = L"standin";
        // Widened char by char, which suits ASCII model text only.
        options.environment.push_back({L"NUSB_SIM_MODEL", std::wstring(setup.model.begin(), setup.model.end())});
    } else {
        pRun->sim.reset(pScenario ? new SimSession(setup.iSimPort, *pScenario)
                                  : new SimSession(setup.iSimPort, SimModel{setup.model}));
        ASSERT_TRUE(pRun->sim->Ready()) << pRun->sim->Error();
    }

    DeleteSettings();
    // Over the adapter no COM port is chosen: a start that fell back to the
    // port would stop at once.
    SetSetting(L"Setting", L"COM Port", setup.fAdapter ? L"0" : std::to_wstring(setup.iSimPort).c_str());
    SetSetting(L"Setting", L"LastDevice", setup.pszRecord);
    SetSetting(L"Setting", L"AutoStart", L"1");
    if (!pRun->protocolFile.empty()) {
        SetSetting(L"ProtView", L"RxTx", L"1");
        SetSetting(L"ProtView", L"Log", L"1");
        SetSetting(L"ProtView", L"File", pRun->protocolFile.c_str());
    }
    for (const KdsSetting& setting : setup.settings) SetSetting(setting.pszSection, setting.pszKey, setting.value.c_str());

    pRun->run.reset(new KdsRun(options));
    ASSERT_TRUE(pRun->run->Started());
    ASSERT_TRUE(RunWindows(*pRun->run, pRun->sim.get()).WaitForFrame(&pRun->hwndFrame));
}

}  // namespace

void StartHeaterRun(const HeaterRunSetup& setup, HeaterRun* pRun)
{
    StartRun(setup, nullptr, pRun);
}

void StartHeaterRunOnScenario(const HeaterRunSetup& setup, const std::string& scenario, HeaterRun* pRun)
{
    StartRun(setup, &scenario, pRun);
}

void ExpectLinesInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected,
                        const std::string& whole)
{
    // The index never goes back and steps past each match, so one line cannot serve two expected
    // entries: for A, A the lines A, B, A match at 0 and 2, while A, B fails. Unexpected lines in
    // between are skipped.
    size_t i = 0;
    for (const std::string& e : expected) {
        while (i < lines.size() && lines[i].compare(0, e.size(), e) != 0) i++;
        ASSERT_LT(i, lines.size()) << "missing or out of order: \"" << e << "\"\nin:\n" << whole;
        i++;
    }
}

void ExpectPolledAndFiledInOrder(const PolledHeaterCase& c)
{
    const DWORD kPollBoundMs = 90000;    // a bound against a hung run, not a timing check
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(c.setup, &heater));
    KdsRun& run = *heater.run;
    const RunWindows ui(run, heater.sim.get());
    const std::string trace = c.pszFastTrace;
    ASSERT_TRUE(ui.WaitForLog(
        "the poll's turns", [&](const std::string& log) { return CountOf(log, trace) >= c.cTurns; }, kPollBoundMs));
    // Read before the close, while the frame still exists.
    const std::wstring title = WindowText(heater.hwndFrame);
    EXPECT_TRUE(ui.ClosesCleanly(heater.hwndFrame));
    // Stopped after the close, so that a silent heater cannot put a timeout into the protocol.
    if (heater.sim) heater.sim->Stop();

    // With "Brondel" as the word, the trace must show "ExitBrondel() -1-" and later "ExitBrondel()
    // -5-".
    const std::string exitWord = std::string("Exit") + c.pszExitWord + "()";
    EXPECT_NE(std::wstring::npos, title.find(std::wstring(L"[") + c.pszTitle + L"]"))
        << std::string(title.begin(), title.end());
    ExpectInOrder(run.Log(), {"FrameWndProc() WM_CLOSE -1-", exitWord + " -1-", exitWord + " -5-", "WinMain() -8-"});
    const std::string protocol = ReadSharedFile(heater.protocolFile);
    std::vector<std::string> expected = {"Diagnosis started"};
    if (!c.setup.fAdapter) expected.push_back("Wakeup...");
    expected.insert(expected.end(), c.telegrams.begin(), c.telegrams.end());
    expected.push_back("Diagnosis finished");
    ExpectLinesInOrder(Lines(protocol), expected, protocol);
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
}
