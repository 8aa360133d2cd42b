// KDS.exe's Dataset menu with a simulated N-Bus heater, as the user works
// it, over a COM port and through the adapter stand-in at both speeds: the
// unit's data set read into an .eol file through the save dialog, that file
// opened into the hex editor through the open dialog, one cell typed (the
// checksum follows at once, as the editor's own "save into file" shows),
// programmed with the automatic backup on; the unit's image (the
// simulator's image file) then differs from the start in exactly that cell
// and its checksum, and the backup holds the data set as it was. A unit that
// refuses the write shows its text and keeps its image.
//
// The file dialogs and the editor are driven through their windows from
// this process, as a user's clicks and keys would reach them.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <sstream>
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

const int kSimPort = TestComPort(2);
const DWORD kBoundMs = 120000;                   // a bound against a hung run, not a timing check
const DWORD kRepostMs = 1000;                    // a menu command again while the last job still runs
const char kFastSecondEntryTrace[] = "SS_RUN3 exec iFast: 1\r\n";
const size_t kFastWalkTurns = 2;

// The simulated unit: 512 cells, cells 0..509 summed into cell 510.
const size_t kCells = 512;
const size_t kAreaTo = kCells - 3;
const size_t kChecksumCell = kCells - 2;
const wchar_t kImageName[] = L"image.bin";
const char kImageKnob[] = " eeprom-file=$SESSION/image.bin";
const char kImageFileKnob[] = " eeprom-file=";

// Windows of the program, by class and caption.
const wchar_t kEditorTitle[] = L"EOL data set";
const wchar_t kHexDataClass[] = L"KDSHexEditDataClass";

// The cell the editor's caret starts on (wFirst) gets A5 typed.
const BYTE kTypedValue = 0xA5;
const size_t kTypedCell = 0;

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::wstring RunFile(const wchar_t* pszName) { return KdsRun::RunFolder() + L"\\" + pszName; }

std::vector<BYTE> ReadImage(const std::wstring& path)
{
    const std::string bytes = ReadSharedFile(path);
    return std::vector<BYTE>(bytes.begin(), bytes.end());
}

void WriteEolFile(const std::wstring& path, const std::vector<BYTE>& cells)
{
    std::string text = ";" + std::string(73, '*') + "\r\n; test\r\n;" + std::string(73, '*') + "\r\n";
    for (size_t a = 0; a < cells.size(); a++) {
        char sz[32];
        snprintf(sz, sizeof sz, "%04X\t%02X\t%u\r\n", static_cast<unsigned>(a), cells[a], cells[a]);
        text += sz;
    }
    text += ";" + std::string(73, '*') + "\r\n";
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    DWORD cb = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &cb, nullptr);
    CloseHandle(h);
}

// The image with cell a set to bValue and the checksum recomputed.
std::vector<BYTE> WithCell(std::vector<BYTE> image, size_t a, BYTE bValue)
{
    image[a] = bValue;
    BYTE bSum = 0;
    for (size_t i = 0; i <= kAreaTo; i++) bSum = static_cast<BYTE>(bSum + image[i]);
    image[kChecksumCell] = bSum;
    return image;
}

// Starts a Dataset job and waits for its file dialog. The command is
// repeated while the dialog is not up: a command that comes while the last
// job still ends is ignored, and one that comes while the new job runs is
// ignored too, so no second job starts.
::testing::AssertionResult StartJobWithFileDialog(const RunWindows& ui, HWND hwndFrame, UINT idCommand,
                                                  const std::wstring& path)
{
    const DWORD dwPid = ProcessOf(hwndFrame);
    for (DWORD t = 0; t < kBoundMs; t += kRepostMs) {
        PostMessageW(hwndFrame, WM_COMMAND, idCommand, 0);
        for (DWORD w = 0; w < kRepostMs; w += KdsRun::kPollMs) {
            if (FindDialog(dwPid, DialogWanted::Captioned(kEolFileDialogTitle))) return AcceptFileDialog(ui, path, kBoundMs);
            Sleep(KdsRun::kPollMs);
        }
    }
    return ui.Failure("a file dialog for command " + std::to_string(idCommand));
}

// The program's message boxes with these texts, once all are up, answered
// with OK; a failure names the other boxes that were up. All are answered
// together: a box shown while another is up runs inside that one's loop,
// which cannot end before it, and which comes first depends on the threads.
::testing::AssertionResult ConfirmMessageBoxes(const RunWindows& ui, DWORD dwPid, const std::vector<std::wstring>& texts)
{
    std::vector<HWND> boxes(texts.size(), nullptr);
    for (DWORD t = 0; t < kBoundMs; t += KdsRun::kPollMs) {
        bool fAll = true;
        for (size_t i = 0; i < texts.size(); i++) {
            boxes[i] = FindDialog(dwPid, DialogWanted::BoxSaying(texts[i].c_str()));
            fAll = fAll && boxes[i];
        }
        if (fAll) break;
        Sleep(KdsRun::kPollMs);
    }
    for (size_t i = 0; i < texts.size(); i++)
        if (!boxes[i]) return ui.Failure("the " + DialogWanted::BoxSaying(texts[i].c_str()).Describe());
    for (HWND hwnd : boxes) ui.Click(hwnd, IDOK);
    for (HWND hwnd : boxes) {
        ::testing::AssertionResult gone = ui.WaitUntilGone(hwnd, "box", kBoundMs);
        if (!gone) return gone;
    }
    return ::testing::AssertionSuccess();
}

// The line a run reaches the unit on: the simulator host on a COM port, or
// the adapter stand-in (bin/standin/KDS.exe) with the same model on its
// line, a full-speed or a high-speed adapter.
struct DatasetLine {
    const char* pszName;
    bool fAdapter;
    const wchar_t* pszAdapterKind;   // the stand-in's NUSB_SIM: L"" full speed, L"gen2" high speed
    const char* pszAdapterTrace;     // the program's trace of the adapter it opened (its hardware revision)
};
const DatasetLine kComLine = {"ComPort", false, L"", nullptr};
const DatasetLine kLines[] = {
    kComLine,
    {"FullSpeedAdapter", true, L"", ", hardware 0001"},
    {"HighSpeedAdapter", true, L"gen2", ", hardware 0002"},
};

// The simulated unit on its line, with its image in a file: over COM in the
// simulator host's session folder, through the stand-in in the run folder,
// where the model inside the program's process writes it.
class DatasetUnit {
public:
    DatasetUnit(const DatasetLine& line, const std::string& model) : line_(line)
    {
        if (!line.fAdapter) {
            sim_.reset(new SimSession(kSimPort, SimModel{model + kImageKnob}));
            image_ = sim_->SessionFile(kImageName);
            return;
        }
        // A file left by an earlier run would be loaded as the unit's image.
        image_ = RunFile(L"dataset-adapter-image.bin");
        DeleteFileW(image_.c_str());
        model_ = model + kImageFileKnob + Narrow(image_);
    }
    ::testing::AssertionResult Ready() const
    {
        if (sim_ && !sim_->Ready()) return ::testing::AssertionFailure() << sim_->Error();
        return ::testing::AssertionSuccess();
    }
    // How the program is started to meet the unit.
    KdsRunOptions RunOptions() const
    {
        KdsRunOptions options;
        if (line_.fAdapter) {
            options.programSubfolder = L"standin";
            options.environment.push_back({L"NUSB_SIM", line_.pszAdapterKind});
            options.environment.push_back({L"NUSB_SIM_MODEL", Widen(model_)});
        }
        return options;
    }
    // Setting COM Port: the simulator's port, or none (the adapter).
    std::wstring ComPortSetting() const { return line_.fAdapter ? L"0" : std::to_wstring(kSimPort); }
    std::vector<BYTE> Image() const { return ReadImage(image_); }
    // The simulator host's session; null through the stand-in, whose model
    // runs inside the program.
    SimSession* Sim() const { return sim_.get(); }

private:
    DatasetLine line_;
    std::unique_ptr<SimSession> sim_;
    std::string model_;
    std::wstring image_;
};

class KdsNBusDataset : public ::testing::Test {
protected:
    void TearDown() override { DeleteSettings(); }

    // The settings of a run on the unit's line. Under the automatic start
    // errors go only into the protocol; without it they show as boxes, and
    // the diagnosis is started by its menu command. With a protocol file its
    // telegrams are filed there.
    static void StartOn(const DatasetUnit& unit, int iBlock, int iBackup, int iAutoStart,
                        const std::wstring& protocolFile = std::wstring())
    {
        DeleteSettings();
        SetSetting(L"Setting", L"COM Port", unit.ComPortSetting().c_str());
        SetSetting(L"Setting", L"LastDevice", L"0");
        SetSetting(L"Setting", L"AutoStart", std::to_wstring(iAutoStart).c_str());
        SetSetting(L"Setting", L"NBusBlock", std::to_wstring(iBlock).c_str());
        SetSetting(L"Setting", L"NBusBlockBaud", L"9600");
        SetSetting(L"Setting", L"EOLBackup", std::to_wstring(iBackup).c_str());
        if (protocolFile.empty()) return;
        DeleteFileW(protocolFile.c_str());
        SetSetting(L"ProtView", L"RxTx", L"1");
        SetSetting(L"ProtView", L"Log", L"1");
        SetSetting(L"ProtView", L"File", protocolFile.c_str());
    }
    static ::testing::AssertionResult WaitForPoll(const RunWindows& ui)
    {
        return ui.WaitForLog(
            "the poll's second turn",
            [](const std::string& log) { return CountOf(log, kFastSecondEntryTrace) >= kFastWalkTurns; }, kBoundMs);
    }
};

class KdsNBusDatasetOnLine : public KdsNBusDataset, public ::testing::WithParamInterface<DatasetLine> {};

// The request that enters block mode for page 0 at 9600 Bd (code 0x20).
const char kBlockEnterTx[] = "Tx: F4 04 34 20 ";

TEST_P(KdsNBusDatasetOnLine, ReadIntoAFileEditInTheEditorAndProgramWithTheBackup)
{
    const std::wstring readFile = RunFile(L"dataset-read.eol");
    const std::wstring editedFile = RunFile(L"dataset-edited.eol");
    const std::wstring backupFile = RunFile(L"dataset-backup.eol");
    const std::wstring protocolFile = RunFile(L"dataset-protocol.txt");
    for (const std::wstring& path : {readFile, editedFile, backupFile}) DeleteFileW(path.c_str());
    // Block mode at 9600 Bd: the backup reads all 512 cells once more.
    DatasetUnit unit(GetParam(), "nbus version=0x33");
    ASSERT_TRUE(unit.Ready());
    StartOn(unit, 1, 1, 1, protocolFile);
    KdsRun run(unit.RunOptions());
    ASSERT_TRUE(run.Started());
    const RunWindows ui(run, unit.Sim());
    HWND hwndFrame = nullptr;
    ASSERT_TRUE(ui.WaitForFrame(&hwndFrame));
    ASSERT_TRUE(WaitForPoll(ui));
    const std::vector<BYTE> start = unit.Image();
    ASSERT_EQ(kCells, start.size());

    // Device to file: the file holds the unit's cells.
    ASSERT_TRUE(StartJobWithFileDialog(ui, hwndFrame, IDM_DATASET_DEVICE_TO_FILE, readFile));
    EXPECT_TRUE(EolFileHolds(ui, readFile, start, 0, kBoundMs));

    // File to editor: A5 typed on the first cell; the editor's own save
    // shows the checksum changed with it, before anything is programmed.
    ASSERT_TRUE(StartJobWithFileDialog(ui, hwndFrame, IDM_DATASET_FILE_TO_EDITOR, readFile));
    HWND hEditor = nullptr;
    ASSERT_TRUE(ui.WaitForDialog(Taking(kEditorTitle), &hEditor, kBoundMs));
    HWND hwndData = FindWindowExW(GetDlgItem(hEditor, IDC_HEX_EDIT), nullptr, kHexDataClass, nullptr);
    ASSERT_NE(nullptr, hwndData);
    for (const WPARAM key : {WPARAM('A'), WPARAM('5')}) {
        PostMessageW(hwndData, WM_KEYDOWN, key, 1);
        PostMessageW(hwndData, WM_KEYUP, key, 0xC0000001);
    }
    PostMessageW(hEditor, WM_COMMAND, MAKEWPARAM(IDC_SAVE_TO_FILE, BN_CLICKED), 0);
    ASSERT_TRUE(AcceptFileDialog(ui, editedFile, kBoundMs));
    const std::vector<BYTE> expected = WithCell(start, kTypedCell, kTypedValue);
    ASSERT_NE(start[kChecksumCell], expected[kChecksumCell]);
    EXPECT_TRUE(EolFileHolds(ui, editedFile, expected, 0, kBoundMs));
    ASSERT_TRUE(IsWindow(hEditor)) << "the editor stays open after saving";

    // Program, with the automatic backup into the empty storage; the
    // storage, saved into a file after the write, holds the data set as the
    // unit had it.
    PostMessageW(hEditor, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(ui.WaitUntilGone(hEditor, "editor", kBoundMs));
    ASSERT_TRUE(StartJobWithFileDialog(ui, hwndFrame, IDM_DATASET_STORAGE_TO_FILE, backupFile));
    EXPECT_TRUE(EolFileHolds(ui, backupFile, start, 0, kBoundMs));
    const std::string programmed = Differences(expected, unit.Image());
    if (unit.Sim()) {
        EXPECT_TRUE(ui.WaitForSimLog("note", "access granted", kBoundMs));
    }
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
    // The protocol is whole once the program has ended.
    const std::string protocol = ReadSharedFile(protocolFile);
    EXPECT_EQ("", programmed) << "the unit's image after programming\n---- the protocol:\n" << protocol << "\n"
                              << ui.Evidence();
    if (GetParam().pszAdapterTrace) {
        EXPECT_NE(std::string::npos, run.Log().find(GetParam().pszAdapterTrace)) << "not the adapter asked for";
    }
    // The cells moved in block mode on every line: the adapter's switch to
    // the block rate and back is what the stand-in's runs add.
    EXPECT_NE(std::string::npos, protocol.find(kBlockEnterTx)) << protocol;
}

INSTANTIATE_TEST_SUITE_P(Lines, KdsNBusDatasetOnLine, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<DatasetLine>& info) { return std::string(info.param.pszName); });

// The unit refuses the write (33 answered 7F 33 42): the program says so,
// the job fails, and no cell of the unit changes.
TEST_F(KdsNBusDataset, ARefusedWriteShowsItsTextAndLeavesTheUnitAsItWas)
{
    const std::wstring file = RunFile(L"dataset-refused.eol");
    DatasetUnit unit(kComLine, "nbus version=0x33 nak=0x33:0x42");
    ASSERT_TRUE(unit.Ready());
    SimSession& sim = *unit.Sim();
    StartOn(unit, 0, 0, 0);
    KdsRun run(unit.RunOptions());
    ASSERT_TRUE(run.Started());
    const RunWindows ui(run, &sim);
    HWND hwndFrame = nullptr;
    ASSERT_TRUE(ui.WaitForFrame(&hwndFrame));
    PostMessageW(hwndFrame, WM_COMMAND, IDM_DIAG_START, 0);
    ASSERT_TRUE(WaitForPoll(ui));
    const std::vector<BYTE> start = unit.Image();
    ASSERT_EQ(kCells, start.size());
    std::vector<BYTE> other(start);
    for (BYTE& b : other) b = static_cast<BYTE>(~b);
    WriteEolFile(file, WithCell(other, 0, other[0]));

    ASSERT_TRUE(StartJobWithFileDialog(ui, hwndFrame, IDM_DATASET_FILE_TO_DEVICE, file));
    EXPECT_TRUE(ConfirmMessageBoxes(ui, run.ProcessId(),
                                    {L"EOL programming has not been carried out", L"Write to EEPROM failed!"}));
    EXPECT_TRUE(ui.WaitForSimLog("note", "nak 33 42", kBoundMs));
    EXPECT_EQ("", Differences(start, unit.Image()));
    EXPECT_TRUE(ui.ClosesCleanly(hwndFrame));
}

}  // namespace
