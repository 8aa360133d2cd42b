// KDS.exe started with "AutoStart" on a simulated heater, for the end-to-end
// tests of kds_app_tests: the heater on a COM port (the simulator host on a
// pseudo-terminal) or behind the adapter stand-in (bin/standin/KDS.exe with
// the model in NUSB_SIM_MODEL), fresh settings naming the port and the
// device record, the protocol optionally filed, the program started and its
// frame up.
//
// One thread (the test's) uses these. The waits are bounds against a hung
// run, never timing checks.
#pragma once
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_text.h"

// One setting written before the start, besides those of the run.
struct KdsSetting {
    const wchar_t* pszSection;
    const wchar_t* pszKey;
    std::wstring value;
};

// What a run starts with.
struct HeaterRunSetup {
    std::string model;                   // the simulator's model text, e.g. "orvik faults=1"
    bool fAdapter = false;               // the adapter stand-in; else the simulator host on COM<iSimPort>
    int iSimPort = 0;                    // one of the program's ports (TestComPort)
    const wchar_t* pszRecord = L"0";     // "LastDevice": the device record the program starts
    // In the run folder; removed first. Empty: the protocol is not filed
    // (nor are telegrams logged in it).
    std::wstring protocolFileName;
    std::vector<KdsSetting> settings;    // further settings, written last
};

// The run. Destroyed, it ends a program still running before it stops the
// simulator.
struct HeaterRun {
    std::unique_ptr<SimSession> sim;     // null over the adapter
    std::unique_ptr<KdsRun> run;
    HWND hwndFrame = nullptr;
    std::wstring protocolFile;           // the whole path; empty when not filed
};

// Starts the heater, writes the settings (the whole key deleted first) and
// starts the program, then waits for its frame. A step that fails fails the
// test fatally: call it under ASSERT_NO_FATAL_FAILURE.
void StartHeaterRun(const HeaterRunSetup& setup, HeaterRun* pRun);
// The same with the simulator host playing a scenario (sim/lib/scenario.h)
// on COM<setup.iSimPort> in place of setup.model: a line whose other members
// talk by a script, not a heater that answers.
void StartHeaterRunOnScenario(const HeaterRunSetup& setup, const std::string& scenario, HeaterRun* pRun);

// Each expected line must begin with its text and come after the one before.
void ExpectLinesInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& expected,
                        const std::string& whole);

// A K-Line heater polled after AutoStart: the run (its setup, with the
// protocol filed), the trace line of a fast entry that must come round
// kTurns times, the record's name in the frame title, the module's word
// (ExitWord() -1- .. -5- in the log) and the telegrams the protocol file
// must hold in order after "Diagnosis started" (and "Wakeup..." on a COM
// port), before "Diagnosis finished".
struct PolledHeaterCase {
    HeaterRunSetup setup;
    const char* pszFastTrace;
    size_t cTurns;
    const wchar_t* pszTitle;
    const char* pszExitWord;
    std::vector<std::string> telegrams;
};
// Starts the run, waits for the poll's turns, closes the program as the
// user does and checks the title, the exit trace and the protocol file (no
// "Timeout!" in it). Call it under ASSERT_NO_FATAL_FAILURE.
void ExpectPolledAndFiledInOrder(const PolledHeaterCase& c);
