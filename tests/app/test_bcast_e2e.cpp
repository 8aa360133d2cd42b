// KDS.exe listening to a simulated broadcast heater, seen from outside:
// with "AutoStart" on it starts the diagnosis of the last device by itself
// (Kobran on a COM port, the simulator host on a pseudo-terminal; Dravik
// through bin/standin/KDS.exe, where the adapter stand-in's neutral UART
// carries the heater), decodes the blocks, and when the heater falls
// silent ends the diagnosis, which flushes the protocol file with the
// blocks in it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"

namespace {

const int kSimPort = TestComPort(1);
const DWORD kBoundMs = 60000;                    // a bound against a hung run, not a timing check
const wchar_t kProtocolFileName[] = L"bcast-e2e.log";
const size_t kBlocksSent = 4;                    // the models' gap-after=4

struct Heater {
    const char* name;
    const wchar_t* pszRecord;    // "LastDevice"
    const char* pszModel;        // four blocks, then silence: the link ends the diagnosis
    const char* pszBlockStart;   // a block's first bytes as the protocol writes them
    bool fAdapter;
};

const Heater kHeaters[] = {
    {"KobranOnCom", L"16", "kobran faults=01 gap-after=4 gap-ms=5000", "Rx: 55 A7 02 01 02 03 2A 4B 4F 42 00 01 01 03 ", false},
    {"DravikOnAdapter", L"6", "dravik gap-after=4 gap-ms=5000", "Rx: 55 4A 04 01 02 03 2A 44 52 56 00 00 03 ", true},
};

class KdsBroadcastEndToEnd : public ::testing::TestWithParam<Heater> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsBroadcastEndToEnd, AutoStartDecodesTheBlocksAndFilesThem)
{
    const Heater& h = GetParam();
    const HeaterRunSetup setup = {h.pszModel, h.fAdapter, kSimPort, h.pszRecord, kProtocolFileName, {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const RunWindows ui(*heater.run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;
    const std::wstring& protocolFile = heater.protocolFile;
    // The end of the diagnosis flushes the protocol to its file.
    std::string protocol;
    ASSERT_TRUE(ui.WaitUntil(
        "the end of the diagnosis in the protocol file",
        [&] { return (protocol = ReadSharedFile(protocolFile)).find("Diagnosis finished") != std::string::npos; },
        kBoundMs));
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    if (heater.sim) heater.sim->Stop();
    // The heater broadcasts from the moment its line is up; a listener whose
    // line opens later (a busy machine starts KDS.exe slowly) joins the first
    // block mid-way, as it would on a vehicle, and files that one's bytes
    // without a block. Every block after it is whole.
    const size_t cBlocks = CountOf(protocol, h.pszBlockStart);
    EXPECT_GE(cBlocks, kBlocksSent - 1) << protocol;
    EXPECT_LE(cBlocks, kBlocksSent) << protocol;
    EXPECT_NE(std::string::npos, protocol.find("Timeout!")) << protocol;
    EXPECT_EQ(std::string::npos, protocol.find("Communication to device")) << "no 21021 after blocks";
}

INSTANTIATE_TEST_SUITE_P(Heaters, KdsBroadcastEndToEnd, ::testing::ValuesIn(kHeaters),
                         [](const ::testing::TestParamInfo<Heater>& info) { return std::string(info.param.name); });

}  // namespace
