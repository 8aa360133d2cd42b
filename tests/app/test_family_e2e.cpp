// KDS.exe with the other members of the N-Bus family, seen from outside:
// with "AutoStart" on it diagnoses a simulated Quillon heater (device record
// 2) over a COM port or the USB adapter stand-in, identifies it and polls its
// values; and as the bus monitor (record 23) it files the traffic other
// members put on the line. Closed by the user, it stops cleanly and leaves
// the telegrams in the protocol file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const int kSimPort = TestComPort(2);
const DWORD kPollBoundMs = 90000;                // a bound against a hung run, not a timing check

// A telegram [address][L][payload][XOR].
std::vector<BYTE> Telegram(BYTE bAddress, const std::vector<BYTE>& payload)
{
    std::vector<BYTE> t = {bAddress, static_cast<BYTE>(payload.size() + 1)};
    for (BYTE b : payload) t.push_back(b);
    BYTE bXor = 0;
    for (BYTE b : t) bXor ^= b;
    t.push_back(bXor);
    return t;
}

// ---- the Quillon ----------------------------------------------------------------------

const char kQuillonModel[] = "nbus version=0x33 family=quillon";
// The Quillon's FAST part runs one entry a cycle; the second FAST entry of
// its table at 3.3 (50 03, entry 30) coming round twice shows the poll goes on.
const char kQuillonSecondFastTrace[] = "SS_RUN3 exec iFast: 30\r\n";
const size_t kFastTurns = 2;

// 51 0A gives the version, 51 0B the name (its first bytes "QLX"), 50 02 the
// first FAST page; answers from address 4F with the command's top bit set.
const char kTxVersion[] = "Tx: F4 03 51 0A AC ";
const char kRxVersion[] = "Rx: 4F 04 D1 0A 33 ";
const char kTxName[] = "Tx: F4 03 51 0B AD ";
const char kRxName[] = "Rx: 4F ";
const char kNameBytes[] = " D1 0B 51 4C 58 ";
const char kTxValues[] = "Tx: F4 03 50 02 A5 ";

struct HeaterLink {
    const char* name;
    bool fAdapter;
};
const HeaterLink kLinks[] = {{"ComPort", false}, {"UsbAdapter", true}};

class KdsQuillonEndToEnd : public ::testing::TestWithParam<HeaterLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsQuillonEndToEnd, AutoStartIdentifiesAndPollsTheQuillonAndFilesTheTelegrams)
{
    const HeaterLink& link = GetParam();
    const HeaterRunSetup setup = {kQuillonModel, link.fAdapter, kSimPort, L"2", L"quillon-e2e.log", {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const RunWindows ui(run, heater.sim.get());
    const HWND hwndFrame = heater.hwndFrame;
    ASSERT_TRUE(ui.WaitForLog(
        "the poll's second turn",
        [](const std::string& log) { return CountOf(log, kQuillonSecondFastTrace) >= kFastTurns; }, kPollBoundMs));
    const std::wstring title = WindowText(hwndFrame);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    if (heater.sim) heater.sim->Stop();

    const std::string log = run.Log();
    EXPECT_NE(std::wstring::npos, title.find(L"[Quillon]")) << Narrow(title);
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "ExitZunder() -1-", "ExitZunder() -5-", "WinMain() -8-"});

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    std::vector<std::string> expected = {"Diagnosis started"};
    if (!link.fAdapter) expected.push_back("Wakeup...");
    const std::vector<std::string> telegrams = {kTxVersion, kRxVersion, kTxName, kRxName,
                                                kTxValues,  kRxName,    kTxValues, "Diagnosis finished"};
    expected.insert(expected.end(), telegrams.begin(), telegrams.end());
    ExpectLinesInOrder(lines, expected, protocol);
    EXPECT_NE(std::string::npos, protocol.find(kNameBytes)) << "the Quillon's name\n" << protocol;
    EXPECT_EQ(0u, CountOf(protocol, "Timeout!")) << protocol;
}

INSTANTIATE_TEST_SUITE_P(Links, KdsQuillonEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<HeaterLink>& info) { return std::string(info.param.name); });

// ---- the bus monitor --------------------------------------------------------------------

// Other members' telegrams, one every kTrafficGapMs for long enough that the
// program has opened its port well before the last (the run checks it); a
// spoilt one near the end and a marker last.
const DWORD kTrafficTelegrams = 50;
const DWORD kTrafficGapMs = 500;
const BYTE kMemberAddress = 0x24;     // member 2 to the heater
const BYTE kSpoiltCounter = 0xEE;

std::vector<BYTE> Traffic(DWORD i)
{
    return Telegram(kMemberAddress, {0x10, static_cast<BYTE>(i)});
}

std::vector<BYTE> Marker()
{
    return Telegram(kMemberAddress, {0x2A, 0xAA, 0x55});
}

std::string TrafficScenario()
{
    std::string s = "line baud=2400 format=8E1\n";
    const std::string delay = "delay=" + std::to_string(kTrafficGapMs);
    for (DWORD i = 0; i < kTrafficTelegrams; i++) s += "-> " + HexBytes(Traffic(i)) + delay + " ; member traffic\n";
    std::vector<BYTE> spoilt = Traffic(kSpoiltCounter);
    spoilt.back() ^= 0xFF;
    s += "-> " + HexBytes(spoilt) + delay + " ; its checksum spoilt\n";
    s += "-> " + HexBytes(Marker()) + delay + " ; the last one\n";
    return s;
}

class KdsMonitorEndToEnd : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_F(KdsMonitorEndToEnd, AutoStartFilesTheTrafficOfTheLine)
{
    const HeaterRunSetup setup = {"", false, kSimPort, L"23", L"monitor-e2e.log", {}};
    HeaterRun monitor;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRunOnScenario(setup, TrafficScenario(), &monitor));
    SimSession& sim = *monitor.sim;
    const RunWindows ui(*monitor.run, &sim);
    const HWND hwndFrame = monitor.hwndFrame;
    ASSERT_TRUE(ui.WaitForSimLog("baud", "2400", kPollBoundMs)) << "the monitor never opened its port";
    ASSERT_TRUE(ui.WaitForSimLog("note", "done", kPollBoundMs)) << "the scenario played to its end";
    const std::wstring title = WindowText(hwndFrame);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    sim.Stop();

    // The port was open before the last telegrams went out (else the run
    // proves nothing: the machine was too slow for the traffic's span).
    double dOpenedMs = -1;
    double dLastSentMs = -1;
    for (const SimLogEntry& e : sim.Entries()) {
        if (e.kind == "baud" && dOpenedMs < 0) dOpenedMs = e.dTimeMs;
        if (e.kind == "device") dLastSentMs = e.dTimeMs;
    }
    ASSERT_GE(dOpenedMs, 0.0) << sim.LogText();
    ASSERT_LT(dOpenedMs + 2 * kTrafficGapMs, dLastSentMs) << "the program opened its port after the traffic";

    EXPECT_NE(std::wstring::npos, title.find(L"[N-Bus Monitor]")) << Narrow(title);
    const std::string protocol = ReadSharedFile(monitor.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    ExpectLinesInOrder(lines, {"Diagnosis started", "Rx: " + HexBytes(Traffic(kTrafficTelegrams - 1)),
                               "Rx: " + HexBytes(Marker()), "Diagnosis finished"},
                       protocol);
    // Every member telegram filed is one the line carried, each once, in order.
    int iLast = -1;
    for (const std::string& line : lines) {
        unsigned a[5] = {};
        if (sscanf(line.c_str(), "Rx: %x %x %x %x %x", &a[0], &a[1], &a[2], &a[3], &a[4]) != 5) continue;
        if (a[0] != kMemberAddress || a[2] != 0x10 || a[3] == kSpoiltCounter) continue;
        EXPECT_EQ(HexBytes(Traffic(a[3])), line.substr(4)) << line;
        EXPECT_GT(static_cast<int>(a[3]), iLast) << line;
        iLast = static_cast<int>(a[3]);
    }
    EXPECT_EQ(static_cast<int>(kTrafficTelegrams - 1), iLast);
    EXPECT_EQ(0u, CountOf(protocol, "Rx: " + HexBytes(Traffic(kSpoiltCounter)))) << "the spoilt telegram is no good one";
}

}  // namespace
