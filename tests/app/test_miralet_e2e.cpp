// KDS.exe diagnosing a simulated Miralet heater, seen from outside: with
// "AutoStart" on it starts device record 3 only once the user has answered
// the parking-heating reminder with OK, then polls the unit over a COM port
// (the simulator host on a pseudo-terminal) or the USB adapter's K-Line
// firmware (KDS.exe in bin/standin/, where the adapter stand-in runs the
// simulator's Miralet on its line). Through the Dataset menu the user reads
// the unit's cells 1..255 into the editor in raw block mode, types one cell
// and programs it: exactly that cell goes to the unit, and a fresh read
// shows the unit's cells changed in that cell alone.
//
// The dialogs and the editor are driven through their windows from this
// process, as a user's clicks and keys would reach them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "resources/dialogs/dataset.h"
#include "resources/resource.h"
#include "tests/app/app_process.h"
#include "tests/app/app_windows.h"
#include "tests/app/eol_dataset_files.h"
#include "tests/app/heater_run.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const int kSimPort = TestComPort(1);
const char kHeaterModel[] = "miralet";
const wchar_t kProtocolFileName[] = L"miralet-e2e.log";
const DWORD kBoundMs = 120000;                   // a bound against a hung run, not a timing check
const DWORD kRepostMs = 1000;                    // a menu command again while the last job still ends

// The reminder that gates every start outside the automatic search.
const wchar_t kReminderCaption[] = L"Attention!";
const wchar_t kReminderText[] = L"If you want to read some data please start parking heating (menu control)";

// The fault memory (A1) is the third entry of the message table and the
// only one of its slow part: the entry coming round twice shows the poll
// goes on.
const char kFaultMemoryTrace[] = "SS_RUN2 exec iSlow: 2\r\n";
const size_t kPollTurns = 2;
const char kFaultMemoryNote[] = "miralet request A1";
const char kFaultMemoryTx[] = "Tx: 81 51 F1 A1 64 ";

// The unit's data set: cells 1..255; the simulator's image holds
// (13 i + 7) mod 256 in cell i, so a cell read from the wrong address shows.
const size_t kFirstCell = 1;
const size_t kCellEnd = 256;
BYTE ImageCell(size_t i) { return static_cast<BYTE>((13 * i + 7) % 256); }

// The editor's caret starts on the first cell, which gets A5 typed.
const size_t kTypedCell = kFirstCell;
const BYTE kTypedValue = 0xA5;
const char kTypedWriteNote[] = "block write 01 A5";
const char kAnyWriteNote[] = "block write ";
const char kTypedWriteTx[] = "Tx: 04 01 A5 ";
const char kAnyWriteTx[] = "Tx: 04 ";

// Windows of the program, by class and caption.
const wchar_t kEditorTitle[] = L"EOL data set";
const wchar_t kHexDataClass[] = L"KDSHexEditDataClass";

std::wstring RunFile(const wchar_t* pszName) { return KdsRun::RunFolder() + L"\\" + pszName; }

// The cells kFirstCell..kCellEnd-1 of the unit's image, cell a set to bValue
// (a = kCellEnd: none set).
std::vector<BYTE> ImageWith(size_t a, BYTE bValue)
{
    std::vector<BYTE> cells;
    for (size_t i = kFirstCell; i < kCellEnd; i++) cells.push_back(i == a ? bValue : ImageCell(i));
    return cells;
}
std::vector<BYTE> Image() { return ImageWith(kCellEnd, 0); }  // the image as the unit starts

// The unit's range as the address dialog must offer it: start 1 (hex), 256
// cells (decimal).
const DatasetAddressField kUnitsRange[] = {{IDC_DATASET_START, L"1"}, {IDC_DATASET_SIZE, L"256"}};

::testing::AssertionResult StartReadJob(const RunWindows& ui, HWND hwndFrame, UINT idCommand)
{
    return StartDatasetReadJob(ui, hwndFrame, idCommand, kUnitsRange, kBoundMs, kRepostMs);
}

size_t NotesStartingWith(const SimSession& sim, const std::string& text)
{
    size_t n = 0;
    for (const std::string& note : sim.Notes()) n += note.compare(0, text.size(), text) == 0;
    return n;
}

size_t LinesStartingWith(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines) n += line.compare(0, text.size(), text) == 0;
    return n;
}

struct HeaterLink {
    const char* name;
    bool fAdapter;
};
const HeaterLink kLinks[] = {{"ComPort", false}, {"UsbAdapter", true}};

class KdsMiraletEndToEnd : public ::testing::TestWithParam<HeaterLink> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsMiraletEndToEnd, StartsOnOkPollsReadsTheDataSetIntoTheEditorAndProgramsOneCell)
{
    const HeaterLink& link = GetParam();
    const std::wstring readFile = RunFile(L"miralet-read.eol");
    const std::wstring rereadFile = RunFile(L"miralet-reread.eol");
    for (const std::wstring& path : {readFile, rereadFile}) DeleteFileW(path.c_str());
    // Without the automatic backup the program reads nothing but what the
    // user asks for.
    const HeaterRunSetup setup = {kHeaterModel, link.fAdapter, kSimPort, L"3", kProtocolFileName,
                                  {{L"Setting", L"EOLBackup", L"0"}}};
    HeaterRun heater;
    ASSERT_NO_FATAL_FAILURE(StartHeaterRun(setup, &heater));
    KdsRun& run = *heater.run;
    const SimSession* pSim = heater.sim.get();
    const RunWindows ui(run, pSim);
    const HWND hwndFrame = heater.hwndFrame;

    // The reminder comes before anything reaches the unit.
    HWND hBox = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(DialogWanted::BoxSaying(kReminderText), &hBox, kBoundMs));
    EXPECT_EQ(std::wstring(kReminderCaption), WindowText(hBox));
    if (pSim) {
        EXPECT_EQ(0u, NotesStartingWith(*pSim, "miralet request")) << ui.Evidence();
    }
    ui.Click(hBox, IDOK);
    ASSERT_TRUE(ui.WaitUntilGone(hBox, "reminder box", kBoundMs));

    ASSERT_TRUE(ui.WaitForLog(
        "the fault memory polled twice",
        [](const std::string& log) { return CountOf(log, kFaultMemoryTrace) >= kPollTurns; }, kBoundMs));
    if (pSim) {
        EXPECT_TRUE(ui.WaitUntil("the unit asked for its fault memory twice",
                                 [&] { return NotesStartingWith(*pSim, kFaultMemoryNote) >= kPollTurns; }));
    }

    // Device to editor: the editor's own save shows the cells as read.
    ASSERT_TRUE(StartReadJob(ui, hwndFrame, IDM_DATASET_DEVICE_TO_EDITOR));
    HWND hEditor = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(Taking(kEditorTitle), &hEditor, kBoundMs));
    PostMessageW(hEditor, WM_COMMAND, MAKEWPARAM(IDC_SAVE_TO_FILE, BN_CLICKED), 0);
    ASSERT_TRUE(AcceptFileDialog(ui, readFile, kBoundMs));
    EXPECT_TRUE(EolFileHolds(ui, readFile, Image(), kFirstCell, kBoundMs));
    ASSERT_TRUE(ui.WaitForDialog(Taking(kEditorTitle), &hEditor, kBoundMs)) << "the editor stays open after saving";

    // A5 typed on the first cell, then "Program".
    HWND hwndData = FindWindowExW(GetDlgItem(hEditor, IDC_HEX_EDIT), nullptr, kHexDataClass, nullptr);
    ASSERT_NE(nullptr, hwndData);
    for (const WPARAM key : {WPARAM('A'), WPARAM('5')}) {
        PostMessageW(hwndData, WM_KEYDOWN, key, 1);
        PostMessageW(hwndData, WM_KEYUP, key, 0xC0000001);
    }
    PostMessageW(hEditor, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(ui.WaitUntilGone(hEditor, "editor", kBoundMs));
    if (pSim) {
        EXPECT_TRUE(ui.WaitForSimLog("note", kTypedWriteNote, kBoundMs));
    }

    // Device to file: the unit itself now holds A5 in that cell, and only
    // there.
    ASSERT_TRUE(StartReadJob(ui, hwndFrame, IDM_DATASET_DEVICE_TO_FILE));
    ASSERT_TRUE(AcceptFileDialog(ui, rereadFile, kBoundMs));
    EXPECT_TRUE(EolFileHolds(ui, rereadFile, ImageWith(kTypedCell, kTypedValue), kFirstCell, kBoundMs));

    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame)) << DialogsUp(run.ProcessId());
    if (heater.sim) heater.sim->Stop();

    // The protocol is whole once the program has ended.
    const std::string protocol = ReadSharedFile(heater.protocolFile);
    const std::vector<std::string> lines = Lines(protocol);
    EXPECT_GE(LinesStartingWith(lines, kFaultMemoryTx), kPollTurns) << protocol;
    EXPECT_EQ(1u, LinesStartingWith(lines, kAnyWriteTx)) << protocol;
    EXPECT_EQ(1u, LinesStartingWith(lines, kTypedWriteTx)) << protocol;
    if (pSim) {
        EXPECT_EQ(1u, NotesStartingWith(*pSim, kAnyWriteNote)) << ui.Evidence();
        EXPECT_EQ(1u, NotesStartingWith(*pSim, kTypedWriteNote)) << ui.Evidence();
    }
}

// Named so that the cases sit with the module's own under the filter "Miralet*".
INSTANTIATE_TEST_SUITE_P(Miralet, KdsMiraletEndToEnd, ::testing::ValuesIn(kLinks),
                         [](const ::testing::TestParamInfo<HeaterLink>& info) { return std::string(info.param.name); });

}  // namespace
