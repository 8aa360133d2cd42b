// KDS.exe diagnosing a simulated Miral water heater without a start box
// (the Miralfi, the Miralpe), seen from outside: "AutoStart" starts the
// device record, the schedule reaches its cyclic poll (the slow entry comes
// round twice), and through the Dataset menu the user reads the unit's
// cells 1..255 to a file in raw block mode; the file holds the unit's
// image. Over a COM port (the simulator host on a pseudo-terminal) or the
// adapter stand-in (bin/standin/KDS.exe). Header only.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

#include "resources/resource.h"
#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/eol_dataset_files.h"
#include "tests/app/heater_run.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

struct MiralEndToEndCase {
    const char* pszName;
    const char* pszModel;          // the simulator's model text
    bool fAdapter;
    const wchar_t* pszRecord;      // the device record
    const char* pszSlowTrace;      // the schedule's trace of its slow entry
    const char* pszSlowNote;       // the unit's note of that request
    const char* pszSlowTx;         // its protocol line
    const wchar_t* pszFile;        // the data set read, in the run folder
};

inline void PrintTo(const MiralEndToEndCase& c, std::ostream* pOut)
{
    *pOut << c.pszName;
}

inline void RunMiralEndToEnd(const MiralEndToEndCase& c)
{
    const DWORD kBoundMs = 120000;   // a bound against a hung run, not a timing check
    const DWORD kRepostMs = 1000;    // a menu command again while the last job still ends
    const size_t kPollTurns = 2;
    const size_t kFirstCell = 1, kCellEnd = 256;
    const std::wstring file = KdsRun::RunFolder() + L"\\" + c.pszFile;
    DeleteFileW(file.c_str());
    const std::wstring protocolName = std::wstring(c.pszFile) + L".log";
    const HeaterRunSetup setup = {c.pszModel, c.fAdapter, TestComPort(1), c.pszRecord, protocolName,
                                  {{L"Setting", L"EOLBackup", L"0"}}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const RunWindows ui(*heater.run, heater.sim.get());
    const std::string slowTrace = c.pszSlowTrace;
    ASSERT_TRUE(ui.WaitForLog(
        "the slow entry polled twice", [&](const std::string& log) { return CountOf(log, slowTrace) >= kPollTurns; },
        kBoundMs));
    if (heater.sim) {
        EXPECT_TRUE(ui.WaitForSimLog("note", c.pszSlowNote, kBoundMs));
    }
    ASSERT_TRUE(StartRangeReadJob(ui, heater.hwndFrame, IDM_DATASET_DEVICE_TO_FILE, kMiralUnitRange, kBoundMs, kRepostMs));
    ASSERT_TRUE(AcceptFileDialog(ui, file, kBoundMs));
    std::vector<BYTE> image;
    for (size_t i = kFirstCell; i < kCellEnd; i++) image.push_back(static_cast<BYTE>((13 * i + 7) % 256));
    EXPECT_TRUE(EolFileHolds(ui, file, image, kFirstCell, kBoundMs));
    EXPECT_TRUE(ui.ClosesCleanly(heater.hwndFrame)) << DialogsUp(heater.run->ProcessId());
    if (heater.sim) heater.sim->Stop();
    const std::string protocol = ReadSharedFile(heater.protocolFile);
    EXPECT_NE(protocol.find(c.pszSlowTx), std::string::npos) << protocol;
}
