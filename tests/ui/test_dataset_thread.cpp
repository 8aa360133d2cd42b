// The data-set thread against a fake device: the jobs of the Dataset menu,
// the temporary storage and its automatic backup, the single-cell requests
// with their checksum adjustment, the menu's enabling and checks. The test
// thread plays the frame: it answers the thread's dialog requests by hand
// (the dialogs themselves are tested apart), shows no boxes (a script
// answers them) and waits for each job's end, counted by a hook.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/settings.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "tests/support/fake_device.h"
#include "tests/support/frame_stub.h"
#include "tests/support/program_state.h"
#include "tests/support/test_text.h"
#include "ui/dataset.h"
#include "ui/dialog_util.h"
#include "ui/eol_file.h"
#include "ui/workers.h"

namespace {

// Bound of a wait that ends early unless something is broken; no test
// asserts on how long anything takes.
const DWORD kJobBoundMs = 20000;
const WORD kImageCells = kFakeEepromCells;

// ---- The frame the thread talks to -------------------------------------------------

struct FrameAnswers {
    // An empty function leaves the request unanswered, so the thread keeps waiting for fDone. A
    // test that expects a dialog has to set the matching function before it starts the job.
    std::function<void(DatasetDialogRequest*)> address;
    std::function<void(DatasetDialogRequest*)> editor;
    // The request stays in use for as long as the cell dialog is open. The cell tests read and set
    // its fields directly, in place of the dialog.
    EolCellRequest* pCell = nullptr;
    int cTransferDialogs = 0;
};
// A window procedure has no access to the fixture, so it reaches the answers through this pointer.
// SetUp sets it before the thread starts, and TearDown clears it after the thread has stopped and
// the window is gone.
FrameAnswers* pAnswers = nullptr;

// Runs on the test thread, and only while that thread handles messages. Returning 0 does not
// answer a dialog request: the thread goes by the request's fDone, which may be set here or much
// later, as the test of the cancelled editor does.
LRESULT CALLBACK DatasetFrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_DATASET_ADDRESS_DIALOG:
        if (pAnswers->address) pAnswers->address(reinterpret_cast<DatasetDialogRequest*>(wParam));
        return 0;
    case WM_DATASET_EDITOR_DIALOG:
        if (pAnswers->editor) pAnswers->editor(reinterpret_cast<DatasetDialogRequest*>(wParam));
        return 0;
    case WM_DATASET_CELL_DIALOG: pAnswers->pCell = reinterpret_cast<EolCellRequest*>(wParam); return 0;
    case WM_TRANSFER_DIALOG: pAnswers->cTransferDialogs++; return 0;
    case WM_FRAME_STATUS_TEXT: OnStatusTextRequest(lParam); return 0;
    case WM_MSGBOX_REQUEST: HandleMsgBoxRequest(hwnd, wParam); return 0;
    default: return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }
}

// Zeroed in SetUp before the thread starts. RunJob compares it with its value before the command,
// while tests that start a job by hand wait for an absolute count, so they must know how many jobs
// ran before.
volatile LONG cJobsEnded = 0;
void CountJobEnd(LONG) { InterlockedIncrement(&cJobsEnded); }

wchar_t szChosenFile[MAX_PATH] = L"";
int cFileQuestions = 0;
// Takes the place of the file name dialog. With no name set it answers FALSE, like a cancelled
// dialog, but still counts the question; otherwise the name is copied, cut to the caller's buffer.
BOOL ChooseFile(HWND, wchar_t* pszFile, int cchFile, BOOL)
{
    cFileQuestions++;
    if (!szChosenFile[0]) return FALSE;
    lstrcpynW(pszFile, szChosenFile, cchFile);
    return TRUE;
}

// Both numbers are hexadecimal: CellLine(10, 1) gives "000A 01". The literal texts in the tests
// follow the same form, so "0019" there is cell 25.
std::string CellLine(int iAddress, int iValue)
{
    char sz[32];
    snprintf(sz, sizeof sz, "%04X %02X\n", iAddress, iValue);
    return sz;
}

// The fake unit's own data set is consistent: each area's checksum holds.
void MakeChecksumsHold(FakeDevice* p)
{
    for (const ChecksumArea& area : p->areas) {
        BYTE bSum = 0;
        // The range includes wTo, and the counter is wider than the WORD addresses so that it can
        // pass an end of 0xFFFF. The sum is kept to 8 bits: with three times the address in each
        // cell, cells 1 to 8 give 108, and cells 10 to 20 give 495, stored as 239.
        for (DWORD a = area.wFrom; a <= area.wTo; a++) bSum = static_cast<BYTE>(bSum + p->image[a]);
        p->image[area.wChecksumAddress] = bSum;
    }
}

void WriteTextFile(const std::wstring& path, const std::string& text)
{
    // Binary mode keeps each "\n" as written, so the file holds exactly the bytes of the text.
    FILE* p = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, p);
    fwrite(text.data(), 1, text.size(), p);
    fclose(p);
}

class DatasetThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        WNDCLASSW wc = {};
        wc.lpfnWndProc = DatasetFrameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KdsDatasetTestFrame";
        // The class stays registered after the first test. Later calls fail and change nothing, as
        // the name already stands for the same window procedure.
        RegisterClassW(&wc);
        // A message-only window is enough: it is never shown but receives the thread's requests.
        // It belongs to the test thread, which therefore has to handle messages for a job to get
        // its answers.
        Program.hwndFrame = CreateWindowW(wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                          wc.hInstance, nullptr);
        pAnswers = &answers;
        // Each area is its first cell, its last cell, the cell of its checksum and the kind. Cells
        // 22 to 31 belong to no area, so the tests use them for values that must not touch a
        // checksum.
        fake.areas = {{1, 8, 9, CHK_SUM8}, {10, 20, 21, CHK_SUM8}};
        // Values that follow from the address let a test name the expected content without a
        // table. The checksums come afterwards because this loop also fills cells 9 and 21.
        for (WORD a = 0; a < kImageCells; a++) fake.image[a] = static_cast<BYTE>(a * 3);
        MakeChecksumsHold(&fake);
        fake.Install(aTable, 0);
        fake.aCapability[CAP_DATASET_MENU] = 1;
        // Sampled inside the write, since the record's state after the job would not show what it
        // was during the transfer.
        fake.onWrite = [this] { fWriteRunningSeen = TransferProgress.fWriteRunning != 0; };
        DeviceEnv.pTable = aTable;
        Program.iCurDevice = 0;
        // Without the automatic backup a job makes no extra read and leaves the storage alone.
        // Tests of the backup switch it on themselves.
        Settings.Setting.iEOLBackup = 0;
        lstrcpyW(Settings.Setting.szReadEOL, L"*.PRN");
        lstrcpyW(Settings.Setting.szWriteEOL, L"*.PRN");
        szChosenFile[0] = L'\0';
        cFileQuestions = 0;
        cJobsEnded = 0;
        SetDatasetFileNameFunction(ChooseFile);
        SetDatasetJobEndHook(CountJobEnd);
        // Comes last: from here on the thread can use the window, the answers, the fake device and
        // both hooks, so they must already be in place.
        StartDatasetThread();
    }
    void TearDown() override
    {
        // Comes first, because the thread uses the hooks, the window and the fake device that the
        // following lines take away.
        StopDatasetThread();
        SetDatasetJobEndHook(nullptr);
        SetDatasetFileNameFunction(nullptr);
        // The device table is a member of the fixture, so the global environment must stop
        // pointing at it before the fixture is destroyed.
        DeviceEnv = DefaultDeviceEnvironment();
        DestroyWindow(Program.hwndFrame);
        DeleteFileW(file.c_str());
        ResetTestProgramState();
        pAnswers = nullptr;
    }

    // Starts the command's job and handles the frame's messages until it has
    // ended.
    bool RunJob(UINT idCommand)
    {
        // Taken before the command, so that a job which ends before the wait begins is still
        // noticed.
        const LONG cBefore = cJobsEnded;
        DatasetMenuCommand(idCommand);
        return PumpMessagesUntil([&] { return cJobsEnded > cBefore; }, kJobBoundMs);
    }
    void ChooseTheFile() { lstrcpynW(szChosenFile, file.c_str(), MAX_PATH); }
    std::vector<WORD> WrittenAddresses() const
    {
        std::vector<WORD> v;
        for (const FakeCellWrite& w : fake.writes) v.push_back(w.wAddress);
        return v;
    }
    // Answers an editor request with "program the cells". The result is set before fDone, because
    // fDone is what lets the thread go on and read it. In the address dialog's requests the same
    // value 1 means cancel, and 0 accepts.
    static void Program_(DatasetDialogRequest* pRequest)
    {
        pRequest->fResult = 1;
        pRequest->fDone = 1;
    }

    FakeDevice fake;
    BOOL fWriteRunningSeen = FALSE;   // the transfer record during a write
    FrameAnswers answers;
    DeviceEntry aTable[kDeviceCount] = {};
    ScopedMsgBoxScript boxes;
    std::wstring file = TempPath(L"kds_dataset_thread_test.eol");
};

// ---- Device, storage and file ---------------------------------------------------------

TEST_F(DatasetThreadTest, DeviceToStorageFileAndClear)
{
    // The storage is still empty, so there is nothing to save yet.
    EXPECT_FALSE(fDatasetMenuEnabled(IDM_DATASET_STORAGE_TO_FILE));
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_STORAGE));
    EXPECT_EQ(1, fake.cReads);
    EXPECT_EQ(1, answers.cTransferDialogs);
    ASSERT_TRUE(fDatasetBackupValid());
    EXPECT_EQ(fake.image[5], DatasetBackup.pCells[5].bValue);
    EXPECT_TRUE(fDatasetMenuEnabled(IDM_DATASET_STORAGE_TO_FILE));

    ChooseTheFile();
    ASSERT_TRUE(RunJob(IDM_DATASET_STORAGE_TO_FILE));
    EXPECT_STREQ(file.c_str(), Settings.Setting.szWriteEOL) << "the name chosen is the next proposal";
    // The job covers addresses 1 to 31, the end being exclusive. Cells are indexed by address, so
    // 32 are allocated and cell 0 stays unused.
    EepromJob back = {kEepromJobCb, 1, 32, AllocEepromCells(32), 0, nullptr};
    ASSERT_TRUE(ReadEolFile(file.c_str(), &back));
    for (WORD a = 1; a < 32; a++) ASSERT_EQ(fake.image[a], back.pCells[a].bValue) << a;
    // The cells were allocated by the test, so the test has to free them.
    FreeDataset(&back);

    ASSERT_TRUE(RunJob(IDM_DATASET_STORAGE_CLEAR));
    EXPECT_FALSE(fDatasetBackupValid());
    // Covers all three jobs: reading, saving and clearing leave the unit's cells alone.
    EXPECT_TRUE(fake.writes.empty());
}

TEST_F(DatasetThreadTest, DeviceToFileAsksForTheNameAndWritesTheUnitsValues)
{
    ChooseTheFile();
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_FILE));
    EXPECT_EQ(1, cFileQuestions);
    EepromJob back = {kEepromJobCb, 1, 32, AllocEepromCells(32), 0, nullptr};
    ASSERT_TRUE(ReadEolFile(file.c_str(), &back));
    EXPECT_EQ(fake.image[31], back.pCells[31].bValue);
    FreeDataset(&back);
    // The values go straight to the file; this command does not fill the storage on the way.
    EXPECT_FALSE(fDatasetBackupValid());
}

// From a file into the unit: the file's cells and the checksum of their
// area, recomputed; nothing else.
TEST_F(DatasetThreadTest, FileToDeviceWritesTheFileCellsAndTheRecomputedChecksum)
{
    // The first line must be skipped as a comment. The rest holds every summed cell of both areas
    // but neither checksum, so cells 9 and 21 can only get their new values by computation.
    std::string text = ";comment\n";
    for (int a = 1; a <= 8; a++) text += CellLine(a, 0x10);
    for (int a = 10; a <= 20; a++) text += CellLine(a, 0x01);
    WriteTextFile(file, text);
    ChooseTheFile();
    ASSERT_TRUE(RunJob(IDM_DATASET_FILE_TO_DEVICE));
    EXPECT_EQ(0x80, fake.image[9]) << "8 x 0x10";
    EXPECT_EQ(11, fake.image[21]);
    // Cell 31 keeps 93, the value from SetUp.
    EXPECT_EQ(static_cast<BYTE>(31 * 3), fake.image[31]) << "not in the file";
    EXPECT_EQ(21u, fake.writes.size()) << "8 + 11 cells and the two checksums";
    EXPECT_TRUE(fWriteRunningSeen);
    EXPECT_TRUE(boxes.Log().empty());
}

// A file that leaves area cells out: asked, No by default; the storage is
// not touched and nothing is written. Yes: the file's cells go in, but not
// the checksum of the incomplete area.
TEST_F(DatasetThreadTest, IncompleteFileIsWrittenOnlyAfterYesAndWithoutItsAreasChecksum)
{
    // Cells 1 and 2 are only part of the area 1 to 8. Cell 0x19 (25) lies outside both areas, and
    // cell 9 is the first area's checksum, which would not match a partly written area.
    WriteTextFile(file, "0001 11\n0002 22\n0019 33\n0009 44\n");
    ChooseTheFile();
    // The answer must be queued before the job starts, because the box is answered while RunJob
    // handles messages.
    boxes.QueueAnswer(IDNO);
    ASSERT_TRUE(RunJob(IDM_DATASET_FILE_TO_DEVICE));
    auto log = boxes.Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_ASK_WRITE_INCOMPLETE), log[0].idText);
    EXPECT_EQ(static_cast<UINT>(MB_YESNO), log[0].uStyle & MB_TYPEMASK);
    EXPECT_EQ(static_cast<UINT>(MB_DEFBUTTON2), log[0].uStyle & MB_DEFMASK) << "No by default";
    EXPECT_TRUE(fake.writes.empty());

    boxes.QueueAnswer(IDYES);
    ASSERT_TRUE(RunJob(IDM_DATASET_FILE_TO_DEVICE));
    const std::vector<WORD> expected = {1, 2, 0x19};
    EXPECT_EQ(expected, WrittenAddresses()) << "the checksum 9 from the file is left out";
}

TEST_F(DatasetThreadTest, AutoBackupReadFailureWritesNothing)
{
    WriteTextFile(file, "0001 11\n");
    // Without areas the thread asks for the layout through the address dialog, which the function
    // below accepts with the result 0.
    fake.areas.clear();
    answers.address = [](DatasetDialogRequest* p) {
        EepromJob* pJob = static_cast<EepromJob*>(p->pData);
        pJob->wFirst = 1;   // the device's range, no checksum
        p->fResult = 0;
        p->fDone = 1;
    };
    Settings.Setting.iEOLBackup = 1;
    // The storage is empty and the backup is on, so the job has to read the unit before it writes.
    // When that read fails the old values could not be restored, and the job must end there.
    fake.fReadOk = FALSE;
    ChooseTheFile();
    ASSERT_TRUE(RunJob(IDM_DATASET_FILE_TO_DEVICE));
    EXPECT_EQ(1, fake.cReads);
    EXPECT_TRUE(fake.writes.empty());
    EXPECT_FALSE(fDatasetBackupValid());
}

// The storage keeps the first data set; writing it back restores the unit.
TEST_F(DatasetThreadTest, AutoBackupOnlyIntoAnEmptyStorageAndRestoresTheWholeSet)
{
    // A copy, since the jobs below overwrite the fake device's image.
    const auto original = fake.image;
    Settings.Setting.iEOLBackup = 1;
    std::string text;
    for (int a = 1; a <= 8; a++) text += CellLine(a, 0x00);
    WriteTextFile(file, text);
    ChooseTheFile();
    ASSERT_TRUE(RunJob(IDM_DATASET_FILE_TO_DEVICE));
    ASSERT_TRUE(fDatasetBackupValid());
    // Cell 3 held 9 before the job. The storage has that value although the unit now holds 0, so
    // the backup was read before the write.
    EXPECT_EQ(original[3], DatasetBackup.pCells[3].bValue);
    EXPECT_EQ(0, fake.image[3]);

    // The storage still holds the first set, so this job must not replace it with the changed
    // values now in the unit.
    WriteTextFile(file, "0003 77\n");
    ASSERT_TRUE(RunJob(IDM_DATASET_FILE_TO_DEVICE));
    EXPECT_EQ(original[3], DatasetBackup.pCells[3].bValue) << "the storage was not empty";

    // Drops the writes of the two earlier jobs, so that the count below is that of the restoring
    // job alone.
    fake.writes.clear();
    ASSERT_TRUE(RunJob(IDM_DATASET_STORAGE_TO_DEVICE));
    for (WORD a = 1; a < 32; a++) ASSERT_EQ(original[a], fake.image[a]) << a;
    // Addresses 1 to 31, the two checksum cells included, each written once.
    EXPECT_EQ(31u, fake.writes.size());
}

TEST_F(DatasetThreadTest, DeviceToEditorProgramsTheEditsAndCancelWritesNothing)
{
    // Setting only fDone closes the editor without a request to program, which is how a cancel
    // looks to the thread.
    answers.editor = [](DatasetDialogRequest* p) { p->fDone = 1; };
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_EDITOR));
    EXPECT_TRUE(fake.writes.empty());

    Settings.Setting.iEOLBackup = 1;
    answers.editor = [](DatasetDialogRequest* p) {
        HexEditData* pData = static_cast<HexEditData*>(p->pData);
        ASSERT_EQ(kHexEditDataCb, pData->cb);
        // The editor works on the job's own cells, not on a copy, so the change is in place when
        // the thread goes on. The flag is what marks this one cell for writing.
        EepromCell& c = pData->pJob->pCells[12];
        c.bValue = 0xEE;
        c.bFlags |= CELL_CHANGED;
        Program_(p);
    };
    const BYTE bOriginal = fake.image[12];
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_EDITOR));
    ASSERT_EQ(2u, fake.writes.size()) << "the cell and its area's checksum";
    EXPECT_EQ(12, fake.writes[0].wAddress);
    EXPECT_EQ(21, fake.writes[1].wAddress);
    ASSERT_TRUE(fDatasetBackupValid());
    // Cell 12 held 36 when it was read. The backup must take the values from before the editor
    // changed them, or restoring would bring back the edit.
    EXPECT_EQ(bOriginal, DatasetBackup.pCells[12].bValue) << "the values as read, without the edit";
}

TEST_F(DatasetThreadTest, FileToEditorWarnsOfMissingCellsAndStorageToEditorProgramsTheStorage)
{
    WriteTextFile(file, "0002 22\n");
    ChooseTheFile();
    int cEditors = 0;
    answers.editor = [&](DatasetDialogRequest* p) {
        cEditors++;
        p->fDone = 1;
    };
    ASSERT_TRUE(RunJob(IDM_DATASET_FILE_TO_EDITOR));
    // The warning does not stop the job: the editor still opens with the incomplete set.
    EXPECT_EQ(1, cEditors);
    auto log = boxes.Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_DATASET_INCOMPLETE), log[0].idText);
    EXPECT_TRUE(fake.writes.empty());

    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_STORAGE));
    answers.editor = [](DatasetDialogRequest* p) {
        HexEditData* pData = static_cast<HexEditData*>(p->pData);
        // This command edits the storage itself, so the change to cell 30 also stays in the
        // storage.
        EXPECT_EQ(&DatasetBackup, pData->pJob);
        // The cell gets no CELL_CHANGED flag here, unlike in the editor test for the device, and
        // is written all the same. It lies outside both areas, so no checksum changes with it.
        pData->pJob->pCells[30].bValue = 0x42;
        Program_(p);
    };
    ASSERT_TRUE(RunJob(IDM_DATASET_STORAGE_TO_EDITOR));
    EXPECT_EQ(0x42, fake.image[30]);
    EXPECT_EQ(31u, fake.writes.size()) << "the storage is marked changed as a whole";
    EXPECT_TRUE(fDatasetBackupValid()) << "the storage keeps its contents";
}

// The status line says how a transfer ended: a line's "Timeout!" of a try
// that was repeated with success stood there after a data set read whole.
TEST_F(DatasetThreadTest, TheStatusLineSaysHowTheTransferEnded)
{
    const std::wstring timeout = DlgLoadText(IDS_TIMEOUT);
    // Puts the timeout text into the status line in the middle of a read, as a repeated try on the
    // line would.
    fake.onRead = [] { SetStatusTextById(IDS_TIMEOUT); };
    // The write takes the storage that the first row filled, so the order of the rows matters.
    const struct {
        const char* pszCase;
        UINT idCommand;
        BOOL fReadOk, fWriteOk;
        UINT idStatus;
    } cases[] = {
        {"a read whose retry succeeded", IDM_DATASET_DEVICE_TO_STORAGE, TRUE, TRUE, IDS_DATASET_READ},
        {"a failed read", IDM_DATASET_DEVICE_TO_STORAGE, FALSE, TRUE, IDS_DATASET_READ_FAILED},
        {"a write", IDM_DATASET_STORAGE_TO_DEVICE, TRUE, TRUE, IDS_DATASET_WRITTEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        fake.fReadOk = c.fReadOk;
        fake.fWriteOk = c.fWriteOk;
        // Each job starts with the old text in the line, so a job that leaves the line alone fails
        // the check.
        SetStatusTextById(IDS_TIMEOUT);
        ASSERT_TRUE(RunJob(c.idCommand));
        const std::wstring expected = DlgLoadText(c.idStatus);
        // The status text arrives as a message of its own, which may still be waiting when the
        // job's end is counted. Hence the second wait.
        EXPECT_TRUE(PumpMessagesUntil([&] { return expected == Program.szStatusText; }, kJobBoundMs))
            << "the status line: " << Program.szStatusText;
        EXPECT_NE(timeout, Program.szStatusText);
    }
}

TEST_F(DatasetThreadTest, FailedWriteIsReportedOnce)
{
    // Only writes fail, so the first job can still read the unit and fill the storage for the
    // second.
    fake.fWriteOk = FALSE;
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_STORAGE));
    ASSERT_TRUE(RunJob(IDM_DATASET_STORAGE_TO_DEVICE));
    // The box is also requested by a message and can come after the job's end, so the log is not
    // read before an entry is there.
    ASSERT_TRUE(PumpMessagesUntil([&] { return !boxes.Log().empty(); }, kJobBoundMs));
    auto log = boxes.Log();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_EEPROM_WRITE_FAILED), log[0].idText);
}

// ---- Layout from the address dialog ------------------------------------------------------

TEST_F(DatasetThreadTest, WithoutAreasTheAddressDialogDecidesAndItsCancelAborts)
{
    fake.areas.clear();
    int cAsked = 0;
    answers.address = [&](DatasetDialogRequest* p) {
        cAsked++;
        // For the address dialog 1 is the cancel. The job has to end before it reads the unit.
        p->fResult = 1;
        p->fDone = 1;
    };
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_STORAGE));
    EXPECT_EQ(1, cAsked);
    EXPECT_EQ(0, fake.cReads);
    EXPECT_FALSE(fDatasetBackupValid());
}

// ---- The thread and its dialogs ----------------------------------------------------------

TEST_F(DatasetThreadTest, TheThreadIsASingleThreadedApartment)
{
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_STORAGE));
    // The fake device records what initialising COM on the thread returned. S_FALSE means it was
    // already initialised in the same mode; a different mode would give an error instead.
    EXPECT_EQ(S_FALSE, fake.hrComOnThread) << "already initialised as a single-threaded apartment";
}

TEST_F(DatasetThreadTest, AStoppedDeviceCancelsTheOpenEditor)
{
    DatasetDialogRequest* pOpen = nullptr;
    // Keeps the request and returns without an answer, so the editor counts as open and the thread
    // goes on waiting.
    answers.editor = [&](DatasetDialogRequest* p) { pOpen = p; };
    DatasetMenuCommand(IDM_DATASET_DEVICE_TO_EDITOR);
    ASSERT_TRUE(PumpMessagesUntil([&] { return pOpen != nullptr; }, kJobBoundMs));
    EXPECT_EQ(0, pOpen->fCancel);
    fake.fRunning = FALSE;
    ASSERT_TRUE(PumpMessagesUntil([&] { return pOpen->fCancel != 0; }, kJobBoundMs));
    // fCancel only asks the frame to close the dialog; the job does not end until fDone confirms
    // it. The request belongs to the thread and is not used here after this line, as it may be
    // gone.
    pOpen->fDone = 1;
    ASSERT_TRUE(PumpMessagesUntil([&] { return cJobsEnded == 1; }, kJobBoundMs));
    EXPECT_TRUE(fake.writes.empty());
}

// A device change while the storage is being written waits for the job:
// the storage is freed when the write has ended, not under it.
TEST_F(DatasetThreadTest, DeviceChangeNeverFreesTheStorageUnderARunningJob)
{
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_STORAGE));
    // A manual-reset event, not yet set: the fake device's first write blocks on it. Once set it
    // stays set, so the remaining writes pass without further signals.
    fake.hevHoldWrite = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DatasetMenuCommand(IDM_DATASET_STORAGE_TO_DEVICE);
    // The release has to come in the middle of a write, so the test waits until the fake device
    // reports that it is inside one.
    ASSERT_TRUE(PumpMessagesUntil([&] { return fake.fInWrite != 0; }, kJobBoundMs));
    DeviceEnv.pfnReleaseDatasetBackup = DefaultDeviceEnvironment().pfnReleaseDatasetBackup;
    ASSERT_NE(nullptr, DeviceEnv.pfnReleaseDatasetBackup);
    // Must return while the write is still held, because the event is set only further down. A
    // release that waited here for the job would never come back.
    DeviceEnv.pfnReleaseDatasetBackup();
    EXPECT_NE(nullptr, DatasetBackup.pCells) << "freed under the running write";
    SetEvent(fake.hevHoldWrite);
    // The second job is the write; the first one filled the storage.
    ASSERT_TRUE(PumpMessagesUntil([&] { return cJobsEnded == 2; }, kJobBoundMs));
    EXPECT_EQ(31u, fake.writes.size());
    EXPECT_FALSE(fDatasetBackupValid()) << "released once the job ended";
    // Closed only after the job has ended, since the writes wait on this handle.
    CloseHandle(fake.hevHoldWrite);
    fake.hevHoldWrite = nullptr;
}

// ---- Single cells -------------------------------------------------------------------------

class DatasetCellTest : public DatasetThreadTest {
protected:
    // The job lasts as long as the dialog is open, so RunJob cannot be used. pCell must be null
    // beforehand, or the wait ends at once with an older request.
    void Open()
    {
        DatasetMenuCommand(IDM_DATASET_CELL);
        ASSERT_TRUE(PumpMessagesUntil([&] { return answers.pCell != nullptr; }, kJobBoundMs));
        EXPECT_EQ(fake.wFirst, answers.pCell->wFirst);
        EXPECT_EQ(fake.wEnd, answers.pCell->wEnd);
    }
    // Writes through the request and waits for the read-back it causes.
    bool Write(WORD wAddress, BYTE bValue)
    {
        EolCellRequest* p = answers.pCell;
        p->fValueRead = 0;
        p->wAddress = wAddress;
        p->wNewValue = bValue;
        p->fWriteReq = 1;
        return PumpMessagesUntil([&] { return p->fValueRead != 0; }, kJobBoundMs);
    }
    // The same command that opened the dialog asks for its end. The thread sets fClose, the frame
    // confirms with fClosed, and only then does the job end. The count must have been zero when
    // the dialog was opened.
    void Close()
    {
        DatasetMenuCommand(IDM_DATASET_CELL);
        ASSERT_TRUE(PumpMessagesUntil([&] { return answers.pCell->fClose != 0; }, kJobBoundMs));
        answers.pCell->fClosed = 1;
        ASSERT_TRUE(PumpMessagesUntil([&] { return cJobsEnded == 1; }, kJobBoundMs));
    }
};

struct CellWriteCase {
    const char* name;
    std::vector<ChecksumArea> areas;
    WORD wAddress;
    BYTE bNew;
    // A changed checksum is written before the cell itself, the reverse of the editor's job, where
    // the cell comes first.
    std::vector<FakeCellWrite> expected;   // in order
};

// Image: cell a holds 3a (mod 256); 0x10 changes to 0x33 and so on.
const CellWriteCase kCellWriteCases[] = {
    {"FirstOfTwoAreasAdjustsItsSum", {{1, 8, 9, CHK_SUM8}, {10, 20, 21, CHK_SUM8}}, 2, 0x10,
     {{9, static_cast<BYTE>(27 - 6 + 0x10)}, {2, 0x10}}},
    {"SecondOfTwoAreasAdjustsThatAreaOnly", {{1, 8, 9, CHK_SUM8}, {10, 20, 21, CHK_SUM8}}, 12, 0x10,
     {{21, static_cast<BYTE>(63 - 36 + 0x10)}, {12, 0x10}}},
    {"AboveBothAreasWritesTheCellOnly", {{1, 8, 9, CHK_SUM8}, {10, 20, 21, CHK_SUM8}}, 25, 0x10, {{25, 0x10}}},
    {"TheChecksumByteItselfAdjustsNothing", {{1, 8, 9, CHK_SUM8}, {10, 20, 21, CHK_SUM8}}, 21, 0x10, {{21, 0x10}}},
    {"TheAreaIsTheOneThatHoldsTheAddress", {{10, 20, 30, CHK_SUM8}, {1, 5, 31, CHK_SUM8}}, 3, 0x10,
     {{31, static_cast<BYTE>(93 - 9 + 0x10)}, {3, 0x10}}},
    {"OneByteKindWritesNoSecondByte", {{1, 8, 9, CHK_XOR8}, {10, 20, 21, CHK_XOR8}}, 12, 0x10,
     {{21, static_cast<BYTE>(63 ^ 36 ^ 0x10)}, {12, 0x10}}},
    {"SingleTwoByteAreaWritesBothBytes", {{1, 8, 9, CHK_SUM16_HL}}, 2, 0x10,
     {{9, 27}, {10, static_cast<BYTE>(30 - 6 + 0x10)}, {2, 0x10}}},
    {"ChecksumByteOfASingleAreaAdjustsNothing", {{1, 8, 9, CHK_SUM8}}, 9, 0x10, {{9, 0x10}}},
    {"UnchangedValueWritesNoChecksum", {{1, 8, 9, CHK_SUM8}}, 2, 6, {{2, 6}}},
};

// The checksum is adjusted by the difference, not summed anew. In the first case cell 2 goes from
// 6 to 16 and cell 9 from 27 to 27 - 6 + 16 = 37, while a new sum of cells 1 to 8 would be 118.
// With the XOR kind, 63 ^ 36 ^ 16 gives 11. The two-byte kind keeps the high byte 27 in cell 9 and
// raises the low byte in cell 10 from 30 to 40.
TEST_F(DatasetCellTest, WritesAdjustTheSummingAreaOnly)
{
    for (const CellWriteCase& c : kCellWriteCases) {
        SCOPED_TRACE(c.name);
        // Refilled for each case, as the case before changed cells. The checksum cells keep three
        // times their address on purpose, so that an adjustment can be told from a new sum.
        for (WORD a = 0; a < kImageCells; a++) fake.image[a] = static_cast<BYTE>(a * 3);
        fake.areas = c.areas;
        fake.writes.clear();
        // Close waits for a count of exactly one, and Open for a new request, so both start afresh
        // in each case.
        cJobsEnded = 0;
        answers.pCell = nullptr;
        Open();
        ASSERT_TRUE(Write(c.wAddress, c.bNew));
        EXPECT_EQ(c.expected.size(), fake.writes.size());
        // Bounded by both lists, so a wrong number of writes is reported without reading past the
        // end of the shorter one.
        for (size_t i = 0; i < c.expected.size() && i < fake.writes.size(); i++) {
            EXPECT_EQ(c.expected[i].wAddress, fake.writes[i].wAddress) << i;
            EXPECT_EQ(c.expected[i].bValue, fake.writes[i].bValue) << i;
        }
        EXPECT_EQ(c.bNew, answers.pCell->bValue) << "read back";
        Close();
    }
}

TEST_F(DatasetCellTest, ReadOutsideTheDataSetTouchesNoCellAndTheCommandClosesTheDialog)
{
    Open();
    EXPECT_TRUE(fDatasetMenuChecked(IDM_DATASET_CELL));
    // While the cell job runs, its own command stays enabled because it also closes the dialog; a
    // command that would start another job is disabled.
    EXPECT_TRUE(fDatasetMenuEnabled(IDM_DATASET_CELL));
    EXPECT_FALSE(fDatasetMenuEnabled(IDM_DATASET_DEVICE_TO_FILE));
    EolCellRequest* p = answers.pCell;
    // The end is exclusive, so this is the first address past the data set. The thread takes the
    // request back without reading a cell.
    p->wAddress = fake.wEnd;
    p->fReadReq = 1;
    ASSERT_TRUE(PumpMessagesUntil([&] { return p->fReadReq == 0; }, kJobBoundMs));
    EXPECT_TRUE(fake.cellReads.empty());
    p->wAddress = 7;
    p->fReadReq = 1;
    ASSERT_TRUE(PumpMessagesUntil([&] { return p->fValueRead != 0; }, kJobBoundMs));
    // Cell 7 holds 3 x 7.
    EXPECT_EQ(21, p->bValue);

    // A device that stops takes the range away from the dialog until it runs again.
    fake.fRunning = FALSE;
    ASSERT_TRUE(PumpMessagesUntil([&] { return p->wEnd == 0; }, kJobBoundMs));
    EXPECT_EQ(0, p->wFirst);
    fake.fRunning = TRUE;
    ASSERT_TRUE(PumpMessagesUntil([&] { return p->wEnd == fake.wEnd; }, kJobBoundMs));
    Close();
    EXPECT_FALSE(fDatasetMenuChecked(IDM_DATASET_CELL));
}

// ---- Menu --------------------------------------------------------------------------------

TEST_F(DatasetThreadTest, MenuEnablingAndChecks)
{
    // The three columns are checked in turn: device running with an empty storage, device stopped,
    // and device running with a filled storage. The storage commands need the last state, while
    // the backup switch is only a setting and needs neither.
    struct Row {
        UINT id;
        BOOL fIdle, fIdleNotRunning, fWithStorage;
    };
    const Row kRows[] = {
        {IDM_DATASET_FILE_TO_DEVICE, TRUE, FALSE, TRUE},   {IDM_DATASET_DEVICE_TO_STORAGE, TRUE, FALSE, TRUE},
        {IDM_DATASET_CELL, TRUE, FALSE, TRUE},             {IDM_DATASET_STORAGE_TO_FILE, FALSE, FALSE, TRUE},
        {IDM_DATASET_STORAGE_CLEAR, FALSE, FALSE, TRUE},   {IDM_DATASET_BACKUP, TRUE, TRUE, TRUE},
    };
    for (const Row& r : kRows) EXPECT_EQ(r.fIdle, fDatasetMenuEnabled(r.id)) << r.id;
    fake.fRunning = FALSE;
    for (const Row& r : kRows) EXPECT_EQ(r.fIdleNotRunning, fDatasetMenuEnabled(r.id)) << r.id;
    fake.fRunning = TRUE;
    ASSERT_TRUE(RunJob(IDM_DATASET_DEVICE_TO_STORAGE));
    for (const Row& r : kRows) EXPECT_EQ(r.fWithStorage, fDatasetMenuEnabled(r.id)) << r.id;

    // Without this capability of the device even the backup switch is disabled.
    fake.aCapability[CAP_DATASET_MENU] = 0;
    EXPECT_FALSE(fDatasetMenuEnabled(IDM_DATASET_BACKUP));
    fake.aCapability[CAP_DATASET_MENU] = 1;

    EXPECT_FALSE(fDatasetMenuChecked(IDM_DATASET_BACKUP));
    // Takes effect before the call returns, so there is no job to wait for. A second call switches
    // the setting off again.
    DatasetMenuCommand(IDM_DATASET_BACKUP);
    EXPECT_TRUE(fDatasetMenuChecked(IDM_DATASET_BACKUP));
    EXPECT_EQ(1, Settings.Setting.iEOLBackup);
    DatasetMenuCommand(IDM_DATASET_BACKUP);
    EXPECT_EQ(0, Settings.Setting.iEOLBackup);
}

}  // namespace
