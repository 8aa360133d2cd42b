// KDS.exe diagnosing a simulated N-Bus heater, seen from outside: with
// "AutoStart" on it starts the diagnosis of device record 0 by itself,
// connects over a COM port (the simulator host on a pseudo-terminal) or over
// the USB adapter (KDS.exe in bin/standin/, where the adapter stand-in runs
// the simulator's heater on its line), identifies the unit and polls it
// cyclically; closed by the user, it stops cleanly and leaves the telegrams
// in the protocol file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/heater_run.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const int kSimPort = TestComPort(0);
const char kHeaterModel[] = "nbus version=0x33";
const wchar_t kProtocolFileName[] = L"nbus-e2e.log";
const DWORD kPollBoundMs = 60000;                // a bound against a hung run, not a timing check
// The FAST walk's second entry begins only once the first (50 02) has been
// answered; its second turn shows the poll has come round.
const size_t kFastWalkTurns = 2;
const char kFastSecondEntryTrace[] = "SS_RUN3 exec iFast: 1\r\n";
const char kAdapterTraceText[] = "USB versions: DLL ";
const wchar_t kAdapterTitleText[] = L"USB-Adapter 0";

// The telegrams as the protocol writes them: every byte "%02X ", so a line
// ends with a blank. 51 0A asks for the N-Bus version, 50 02 is the first
// entry of the FAST walk; the answers come from address 4F with the command
// byte's top bit set and, for 51 0A, the version.
const char kTxVersionRequest[] = "Tx: F4 03 51 0A AC ";
const char kTxFastRequest[] = "Tx: F4 03 50 02 A5 ";
const char kRxPrefix[] = "Rx: 4F ";
const char kVersionAnswerBytes[] = " D1 0A 33 ";
const char kFastAnswerBytes[] = " D0 02 ";

// How KDS reaches the heater.
struct HeaterLink {
    const char* name;
    bool fAdapter;                   // the USB adapter stand-in; else the COM port
};

const HeaterLink kLinks[] = {
    {"ComPort", false},
    {"UsbAdapter", true},
};

// One expected protocol line: it begins with prefix and holds part.
struct LineMatch {
    std::string prefix;
    std::string part;
};

bool Matches(const std::string& line, const LineMatch& m)
{
    return line.compare(0, m.prefix.size(), m.prefix) == 0 && line.find(m.part) != std::string::npos;
}

// Each expected line must come after the one matched before it.
void ExpectLinesInOrder(const std::vector<std::string>& lines, const std::vector<LineMatch>& expected,
                        const std::string& whole)
{
    size_t i = 0;
    for (const LineMatch& m : expected) {
        while (i < lines.size() && !Matches(lines[i], m)) i++;
        ASSERT_LT(i, lines.size()) << "missing or out of order: \"" << m.prefix << "...\" with \"" << m.part
                                   << "\"\nin:\n" << whole;
        i++;
    }
}

// The tester's telegrams as the protocol's Tx lines give them.
std::vector<std::string> TxLines(const std::vector<std::string>& lines)
{
    std::vector<std::string> tx;
    for (const std::string& line : lines)
        if (line.compare(0, 4, "Tx: ") == 0) tx.push_back(line.substr(4));
    return tx;
}

// The tester's telegrams (F4 L payload XOR) the simulator heard, as "%02X " text.
std::vector<std::string> HeardTelegrams(const SimSession& sim)
{
    std::vector<std::string> heard;
    std::vector<uint8_t> pending;
    for (uint8_t b : sim.Bytes("tester")) {
        pending.push_back(b);
        if (pending.size() >= 2 && pending.size() == static_cast<size_t>(pending[1]) + 2) {
            heard.push_back(HexBytes(pending));
            pending.clear();
        }
    }
    return heard;
}

// The MDI views by their settings section and window class.
struct ViewSetting {
    const wchar_t* pszSection;
    const wchar_t* pszClass;
};
const ViewSetting kViews[] = {
    {L"ParView", L"KDSParListClass"},     {L"Overview", L"KDSOverviewClass"},
    {L"InfoView", L"KDSInfoViewClass"},   {L"WorkView", L"KDSWorkViewClass"},
    {L"ErrorView", L"KDSErrorViewClass"}, {L"TrendView", L"KDSTrendViewClass"},
    {L"ProtView", L"KDSProtViewClass"},   {L"IdentifierView", L"KDSIdentifierViewClass"},
};

// The settings a run leaves (AutoStart, the protocol file) must not reach
// the next test program that loads the program's settings.
class KdsNBusEndToEnd : public ::testing::TestWithParam<HeaterLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsNBusEndToEnd, AutoStartIdentifiesAndPollsTheHeaterAndFilesTheTelegrams)
{
    const HeaterLink& link = GetParam();
    HeaterRunSetup setup = {kHeaterModel, link.fAdapter, kSimPort, L"0", kProtocolFileName, {}};
    // Every view was open at the last exit: they reopen at start.
    for (const ViewSetting& view : kViews) setup.settings.push_back({view.pszSection, L"Open", L"1"});
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const HWND hwndFrame = heater.hwndFrame;
    SimSession* const sim = heater.sim.get();
    const RunWindows ui(run, sim);
    // The protocol file is written in blocks of about 16000 characters, so
    // it is read after the close; the trace shows the poll as it runs.
    ASSERT_TRUE(ui.WaitForLog(
        "the poll's second turn",
        [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns; }, kPollBoundMs));
    const std::wstring title = WindowText(hwndFrame);
    HWND hwndClient = FindWindowExW(hwndFrame, nullptr, L"MDICLIENT", nullptr);
    ASSERT_NE(nullptr, hwndClient);
    for (const ViewSetting& view : kViews)
        EXPECT_NE(nullptr, FindWindowExW(hwndClient, nullptr, view.pszClass, nullptr)) << Narrow(view.pszClass);
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    if (sim) sim->Stop();

    const std::string log = run.Log();
    EXPECT_NE(std::wstring::npos, title.find(L"[N-Bus]")) << Narrow(title);
    EXPECT_EQ(link.fAdapter, title.find(kAdapterTitleText) != std::wstring::npos) << Narrow(title);
    EXPECT_EQ(link.fAdapter, log.find(kAdapterTraceText) != std::string::npos) << log;
    ExpectInOrder(log, {"FrameWndProc() WM_CLOSE -1-", "FrameWndProc() WM_DESTROY -1-", "ExitNBus() -5-",
                        "WinMain() -8-"});
    // Three parameter views give their headers the sort arrows; the
    // identifier view traces its creation; every view is still open at exit.
    EXPECT_EQ(3u, CountOf(log, "InitListViewHeaderImageLists()")) << log;
    EXPECT_EQ(1u, CountOf(log, "IdentifierViewWndProc - WM_CREATE")) << log;
    for (const ViewSetting& view : kViews)
        EXPECT_EQ(L"1", GetSetting(view.pszSection, L"Open")) << Narrow(view.pszSection);

    const std::string protocol = ReadSharedFile(heater.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    EXPECT_EQ(std::string::npos, protocol.find("\r\r\n")) << "each line ends once";
    std::vector<LineMatch> expected = {{"Diagnosis started", ""}, {"N-Bus", ""}};
    if (!link.fAdapter) expected.push_back({"Wakeup...", ""});
    const std::vector<LineMatch> telegrams = {
        {kTxVersionRequest, ""}, {kRxPrefix, kVersionAnswerBytes},   // identification
        {kTxFastRequest, ""},    {kRxPrefix, kFastAnswerBytes},      // first FAST pass
        {kTxFastRequest, ""},    {kRxPrefix, kFastAnswerBytes},      // the next one
        {"Diagnosis finished", ""},
    };
    expected.insert(expected.end(), telegrams.begin(), telegrams.end());
    ExpectLinesInOrder(lines, expected, protocol);
    // The stop's flush leaves nothing for the close, so no separator follows.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ("Diagnosis finished", lines.back());
    const std::vector<std::string> tx = TxLines(lines);
    ASSERT_FALSE(tx.empty());
    EXPECT_EQ(kTxVersionRequest + 4, tx.front());

    if (!sim) return;
    // What the program filed as sent is what reached the heater, in order.
    const std::vector<std::string> heard = HeardTelegrams(*sim);
    ASSERT_GE(heard.size(), tx.size());
    EXPECT_EQ(tx, std::vector<std::string>(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(tx.size())));
    std::vector<std::string> notes = sim->Notes();
    std::string noteText;
    for (const std::string& note : notes) noteText += note + "\n";
    ExpectInOrder(noteText, {"request 51 0A\n", "request 50 02\n", "request 50 02\n"});
}

INSTANTIATE_TEST_SUITE_P(Links, KdsNBusEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<HeaterLink>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// F3 typed while "KDS Initialisation..." is up (no heater answers) stops
// the connecting diagnosis at once: the dialog goes, and the module neither
// wakes the line again nor gives up with its own message a minute later.
// The progress dialog used to take the key; the connect ran on for about
// 67 s.
TEST(KdsNBusStopWhileConnecting, F3EndsTheConnectAtOnce)
{
    const wchar_t kStopFileName[] = L"nbus-stop-e2e.log";
    const HeaterRunSetup setup = {"nbus version=0x33 fault=silence", false, kSimPort, L"0", kStopFileName, {}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    const RunWindows ui(*heater.run, heater.sim.get());
    HWND hDlg = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::Captioned(L"KDS Initialisation..."), &hDlg));
    // The first request of the connect is on its way: the module is inside it.
    ASSERT_TRUE(ui.WaitForLog("the connect's first request", [](const std::string& log) {
        return log.find("fTxMsgAndWaitForAnswer() SetEvent(hevTxRequest)") != std::string::npos;
    }));
    // The key as the keyboard brings it: to the window with the focus.
    GUITHREADINFO gti = {};
    gti.cbSize = sizeof gti;
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(heater.hwndFrame, nullptr), &gti));
    const HWND hwndKey = gti.hwndFocus ? gti.hwndFocus : hDlg;
    PostMessageW(hwndKey, WM_KEYDOWN, VK_F3, 0);
    PostMessageW(hwndKey, WM_KEYUP, VK_F3, 0);
    ASSERT_TRUE(ui.WaitUntilGone(hDlg, "the initialisation progress"));
    EXPECT_TRUE(ui.ClosesCleanly(heater.hwndFrame));
    heater.sim->Stop();
    const std::string protocol = ReadSharedFile(heater.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    ExpectLinesInOrder(lines, std::vector<LineMatch>{{"Diagnosis started", ""}, {"Wakeup...", ""}, {"Diagnosis finished", ""}},
                       protocol);
    EXPECT_EQ(1u, CountOf(protocol, "Wakeup...")) << protocol;
    EXPECT_EQ(std::string::npos, protocol.find("Communication to device couldn't be established!")) << protocol;
    DeleteSettings();
}

}  // namespace
