// The measurement protocol and the history-data file: the thread's passes
// stepped by hand on a small parameter base with a fixed local time, the
// size limit's rotation and notice, the history writers, and the thread's
// stop in the middle of its retries.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "resources/string_ids.h"
#include "tests/support/history_file_probe.h"
#include "tests/support/list_view_probe.h"
#include "tests/support/scoped_module.h"
#include "tests/support/test_text.h"
#include "ui/history_file.h"
#include "ui/measure_protocol.h"
#include "ui/ui.h"

namespace {

// Row n of the test base is named by text kIdsNameFirst + n, so the expected headers can be built
// from the same resources the protocol reads.
const UINT kIdsNameFirst = 12001;    // distinct texts without line break serve as names
const UINT kIdsUnitPercent = 10007;  // "[%]"
const DWORD kIntervalS = 10;
const DWORD kIntervalMs = kIntervalS * 1000;

// Stands in for the running device. The members are static because MeasureEnv takes plain function
// pointers and the address of the flag; a test changes a field and the next pass sees it.
struct FakeWorld {
    static BOOL fRunning;
    static BOOL fReady;
    // Shared with the protocol, which clears it when a pass takes the cycle, so a test must raise
    // it again before each pass that is meant to write a line.
    static volatile BOOL fFastCycle;
    static BOOL Running() { return fRunning; }
    static BOOL Ready() { return fReady; }
    static void Time(SYSTEMTIME* p)
    {
        *p = {};
        // Comes out as "07.03.26" and "09:05:04" in the file: two-digit year, every part padded
        // with a zero. The literal lines in the tests depend on these values.
        p->wYear = 2026;
        p->wMonth = 3;
        p->wDay = 7;
        p->wHour = 9;
        p->wMinute = 5;
        p->wSecond = 4;
    }
};
BOOL FakeWorld::fRunning = TRUE;
BOOL FakeWorld::fReady = TRUE;
volatile BOOL FakeWorld::fFastCycle = FALSE;

// A base of four rows: two recorded ("[%]" unit and a text with "%"), one
// recorded but not yet valid, one not recorded.
class MeasureProtocolTest : public ::testing::Test {
protected:
    // The protocol, its environment and the parameter base are global, so each test begins with
    // recording off, its own base and no files left by an aborted run. An assertion that fails
    // here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        saved_ = Settings;
        Program.hwndFrame = nullptr;
        path_ = TempPath(L"kds_measure_test.log");
        DeleteFileW(path_.c_str());
        DeleteFileW((path_ + L".bak").c_str());
        lstrcpynW(Settings.LastInput.szProtoFile, path_.c_str(), kSettingProtoFileChars);
        // Given in seconds, while the passes count in milliseconds: 10 here means a line every
        // 10000.
        Settings.LastInput.iProtoTime = kIntervalS;
        Settings.LastInput.iProtoFileSize = 0;
        Settings.LastInput.iProtoAutoBackup = 0;
        MeasureEnv = {FakeWorld::Running, FakeWorld::Ready, &FakeWorld::fFastCycle, FakeWorld::Time};
        FakeWorld::fRunning = TRUE;
        FakeWorld::fReady = TRUE;
        FakeWorld::fFastCycle = FALSE;
        ResetMeasureProtocol();
        StopMeasureProtocol();
        InitParBase();
        // The position in this vector is the parameter index used by all calls below, so a
        // definition inserted in the middle shifts the values and flags set for the others.
        std::vector<ParDefinition> defs = {
            TestParDef(PARF_MEASURE, kIdsNameFirst, kIdsUnitPercent),            // 0
            TestParDef(PARF_MEASURE, kIdsNameFirst + 1, 0, PF_STRING),          // 1
            TestParDef(PARF_MEASURE, kIdsNameFirst + 2),                        // 2 not valid at first
            TestParDef(PARF_WORKDATA, kIdsNameFirst + 3),                       // 3 not recorded
        };
        ASSERT_TRUE(fCreateParBase(defs.data(), static_cast<DWORD>(defs.size())));
        for (DWORD i = 0; i < 4; i++) {
            // Row 3 is made available and valid like rows 0 and 1, so only its missing
            // PARF_MEASURE keeps it out of the file. Row 2 lacks nothing but validity.
            SetParAvail(i, 1);
            SetParValid(i, i == 2 ? 0 : 1);
        }
        // The percent signs in the unit of row 0 and in the value of row 1 would be spoiled if a
        // text were ever used as a format string.
        DWORD dw = 55;
        SetParValue(0, PVK_DWORD, 0, &dw);
        SetParValue(1, PVK_TEXT, 3, L"50%");
        // Row 2 gets its value although it is not valid yet; a test that makes it valid later then
        // finds 9 in its column.
        dw = 9;
        SetParValue(2, PVK_DWORD, 0, &dw);
    }
    void TearDown() override
    {
        // Recording ends before the base and the files it works on go away, and the real
        // environment returns only after that.
        StopMeasureProtocol();
        ResetMeasureProtocol();
        ExitParBase();
        MeasureEnv = DefaultMeasureEnvironment();
        DeleteFileW(path_.c_str());
        DeleteFileW((path_ + L".bak").c_str());
        Settings = saved_;
    }
    // One pass at t, after a complete fast cycle or not.
    static void Pass(DWORD t, bool fCycle)
    {
        // The step runs on the test's own thread with an invented tick, so intervals of seconds
        // pass without any waiting.
        FakeWorld::fFastCycle = fCycle ? TRUE : FALSE;
        MeasureProtocolStep(t);
    }
    static void PassWithCycle(DWORD t) { Pass(t, true); }
    // Reads the whole file anew, so the counts in the tests include every header written so far,
    // not only value lines.
    std::vector<std::wstring> FileLines() const { return Lines(ScopedHistoryFile::ReadAnsiText(path_)); }
    std::wstring Header(bool fWithThird) const
    {
        // Each name is followed by a space and then its unit. A parameter without a unit therefore
        // leaves a space at the end of its column, which the comparison needs.
        std::wstring h = ResourceText(IDS_COLUMN_DATE) + L"\t" + ResourceText(IDS_COLUMN_TIME) + L"\t" + ResourceText(kIdsNameFirst) + L" [%]\t" +
                         ResourceText(kIdsNameFirst + 1) + L" ";
        if (fWithThird) h += L"\t" + ResourceText(kIdsNameFirst + 2) + L" ";
        return h;
    }

    // Constructed before SetUp clears the frame handle and destroyed after TearDown, so it spans
    // every change a test makes to that handle.
    const ScopedProgramFields fields_;   // the frame
    SettingsBlock saved_;                // the protocol's sections besides
    std::wstring path_;
};

TEST_F(MeasureProtocolTest, HeaderAndLinesAsWrittenLiterally)
{
    MeasureProtocolStep(1000);   // off: nothing, the rhythm starts here
    StartMeasureProtocol();
    // The pass has the same tick as the one before the start: the first line is due at once and
    // does not wait out an interval.
    PassWithCycle(1000);
    const std::vector<std::wstring> lines = FileLines();
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(Header(false), lines[0]) << "\"[%]\" and names as they are";
    EXPECT_EQ(L"07.03.26\t09:05:04\t55\t50%", lines[1]);
    EXPECT_FALSE(FakeWorld::fFastCycle) << "the cycle flag is taken";
}

TEST_F(MeasureProtocolTest, LinesOnlyAfterAFastCycleAndOnTheUndriftedRhythm)
{
    MeasureProtocolStep(1000);
    StartMeasureProtocol();
    PassWithCycle(1000);                      // header + line; next due 11000
    PassWithCycle(1000 + kIntervalMs - 1);    // early: nothing
    Pass(11050, false);                       // due, but no fast cycle: nothing, next due 21000
    PassWithCycle(11100);                     // not due
    PassWithCycle(21000);                     // due at 21000, not 21050 or 21100
    // The header and the lines of 1000 and 21000. Had the pass at 11050 moved the rhythm, the next
    // line would be due at 21050 and the pass at 21000 would write nothing.
    EXPECT_EQ(3u, FileLines().size());
    PassWithCycle(30999);
    EXPECT_EQ(3u, FileLines().size());
    PassWithCycle(31000);
    // One millisecond decides: 30999 is still early, 31000 is exactly 21000 plus the interval.
    EXPECT_EQ(4u, FileLines().size());
}

TEST_F(MeasureProtocolTest, AStretchKeepsItsColumnsAndAnInterruptionBringsANewHeader)
{
    MeasureProtocolStep(0);
    StartMeasureProtocol();
    PassWithCycle(0);
    // The set of columns is fixed when the header is written. A column that joined later would put
    // values under no name.
    SetParValid(2, 1);                        // valid now, but not in this stretch
    PassWithCycle(kIntervalMs);
    FakeWorld::fRunning = FALSE;              // stopped: no lines, a header due
    PassWithCycle(2 * kIntervalMs);
    PassWithCycle(3 * kIntervalMs);
    FakeWorld::fRunning = TRUE;
    PassWithCycle(4 * kIntervalMs);
    const std::vector<std::wstring> lines = FileLines();
    // Header, lines for ticks 0 and 10000, second header, line for 40000. The passes at 20000 and
    // 30000 add nothing, and the new header comes only with the first line after the interruption.
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(Header(false), lines[0]);
    EXPECT_EQ(L"07.03.26\t09:05:04\t55\t50%", lines[2]) << "the third stays out for the stretch";
    EXPECT_EQ(Header(true), lines[3]);
    EXPECT_EQ(L"07.03.26\t09:05:04\t55\t50%\t9", lines[4]);
}

TEST_F(MeasureProtocolTest, AValueThatCannotBeReadIsAQuestionMarkAndNoParameterSwitchesOff)
{
    MeasureProtocolStep(0);
    StartMeasureProtocol();
    PassWithCycle(0);
    // The new base is empty, so both column indexes now point at no parameter. The line still has
    // to keep its two columns, each filled with a question mark.
    ExitParBase();   // the values are gone; the stretch's columns stay
    InitParBase();
    PassWithCycle(kIntervalMs);
    std::vector<std::wstring> lines = FileLines();
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(L"07.03.26\t09:05:04\t?\t?", lines[2]);

    // A new stretch over a base without recorded parameters ends recording.
    FakeWorld::fReady = FALSE;
    // A base that is not ready ends the stretch just as a stopped device does. This pass needs no
    // fast cycle for that.
    MeasureProtocolStep(2 * kIntervalMs);
    FakeWorld::fReady = TRUE;
    PassWithCycle(3 * kIntervalMs);
    // The pass at 30000 looks for recorded parameters for a new header, finds none and clears the
    // switch itself; the file keeps its three lines.
    EXPECT_FALSE(fMeasureProtocolOn);
    EXPECT_EQ(3u, FileLines().size());
}

TEST_F(MeasureProtocolTest, AtItsLimitTheProtocolRotatesAndStartsWithItsHeader)
{
    Settings.LastInput.iProtoFileSize = 1;   // KB
    // With automatic backup the full file becomes the .bak file and no notice is needed; the next
    // test covers the other choice.
    Settings.LastInput.iProtoAutoBackup = 1;
    {
        // A backup that already exists must be replaced. Its text also tells the loop below when
        // the rotation has taken place.
        HANDLE h = CreateFileW((path_ + L".bak").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        DWORD cb = 0;
        WriteFile(h, "OLD BACKUP", 10, &cb, nullptr);
        CloseHandle(h);
    }
    MeasureProtocolStep(0);
    StartMeasureProtocol();
    // The tick moves on by one interval per round, so every pass is due. At 24 bytes a line, 43
    // lines already exceed 1024 bytes; the limit of 50 rounds only ends a run in which no rotation
    // comes.
    DWORD t = 0;
    // A line is 24 bytes: 1024 bytes are reached within 50 lines.
    for (int i = 0; i < 50 && ScopedHistoryFile::ReadAnsiText(path_ + L".bak").find(L"OLD") != std::wstring::npos;
         i++, t += kIntervalMs)
        PassWithCycle(t);
    const std::wstring backup = ScopedHistoryFile::ReadAnsiText(path_ + L".bak");
    EXPECT_EQ(std::wstring::npos, backup.find(L"OLD")) << "the older backup is gone";
    // Found at position 0: the backup is the whole former file, beginning with its header.
    EXPECT_EQ(0u, backup.find(Header(false)));
    const std::vector<std::wstring> lines = FileLines();
    // The loop ends right after the pass that rotated, so the header of the new file was written
    // in that same pass and does not wait for the next line.
    ASSERT_EQ(1u, lines.size()) << "the new file holds the header";
    EXPECT_EQ(Header(false), lines[0]);
}

// The notice of a full file: posted to the frame with the file's name and
// which file it is.
class NoticeWindow {
public:
    // A message-only window of a predefined class: nothing is shown or registered, and posted
    // notices stay in the thread's queue until they are taken.
    NoticeWindow() { hwnd_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr); }
    ~NoticeWindow() { DestroyWindow(hwnd_); }
    HWND Hwnd() const { return hwnd_; }
    // The notices waiting: (kind, name).
    std::vector<std::pair<WPARAM, std::wstring>> Take() const
    {
        std::vector<std::pair<WPARAM, std::wstring>> notices;
        MSG msg;
        // The same message as lower and upper bound leaves everything else in the queue. Removing
        // each notice means a second call reports only what came since. It must run on the thread
        // that created the window.
        while (PeekMessageW(&msg, hwnd_, WM_MEASURE_FILE_FULL, WM_MEASURE_FILE_FULL, PM_REMOVE))
            notices.emplace_back(msg.wParam, reinterpret_cast<const wchar_t*>(msg.lParam));
        return notices;
    }

private:
    HWND hwnd_ = nullptr;
};

TEST_F(MeasureProtocolTest, WithoutAutoBackupTheFullFileIsNamedToTheFrame)
{
    NoticeWindow frame;
    Program.hwndFrame = frame.Hwnd();
    ScopedHistoryFile history;
    Settings.ProtView.iMaxHistFileSize = 1;
    Settings.LastInput.iProtoFileSize = 1;
    // Together with the five characters of "short" the file reaches 1029 bytes, past the limit of
    // 1 KB, while the first write alone stays far below it.
    const std::wstring kilobyte(1024, L'x');
    const struct {
        const char* name;
        BOOL (*pfnAppend)(const std::wstring&);
        WPARAM wKind;
        std::wstring path;
    } cases[] = {
        {"history", AppendHistory, kFileFullHistory, history.Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.pfnAppend(L"short"));
        EXPECT_TRUE(frame.Take().empty());
        EXPECT_TRUE(c.pfnAppend(kilobyte)) << "writing goes on";
        const auto notices = frame.Take();
        ASSERT_EQ(1u, notices.size());
        EXPECT_EQ(c.wKind, notices[0].first);
        EXPECT_EQ(c.path, notices[0].second);
        // A full file is only reported here; no backup may appear without the user's setting.
        EXPECT_EQ(GetFileAttributesW((c.path + L".bak").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // The measurement protocol's notice: from the thread's pass.
    MeasureProtocolStep(0);
    StartMeasureProtocol();
    // Sixty lines of 24 bytes make 1440 bytes, so the limit is passed well before the end. Only
    // the first notice is examined, since the number of them is not fixed here.
    for (DWORD t = 0; t < 60 * kIntervalMs; t += kIntervalMs) PassWithCycle(t);
    const auto notices = frame.Take();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(kFileFullMeasure, notices[0].first);
    EXPECT_EQ(path_, notices[0].second);

    ScopedMsgBoxScript boxes;
    // Both handlers get the file name in lParam, as the posted notice carries it, and must put
    // that name into their text.
    HistoryFileSizeWarning(nullptr, reinterpret_cast<LPARAM>(history.Path().c_str()));
    MeasureProtocolSizeWarning(nullptr, reinterpret_cast<LPARAM>(path_.c_str()));
    const std::vector<MsgBoxLogEntry> log = boxes.Log();
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(static_cast<UINT>(IDS_HISTORY_FILE_FULL), log[0].idText) << "the history file's own text";
    EXPECT_NE(std::wstring::npos, log[0].text.find(history.Path()));
    EXPECT_EQ(static_cast<UINT>(IDS_MEASURE_FILE_FULL), log[1].idText);
    for (const MsgBoxLogEntry& e : log) EXPECT_EQ(std::wstring::npos, e.text.find(L"5MB")) << "states no size the user did not set";
}

TEST_F(MeasureProtocolTest, TheHistoryFileRotatesWithoutHeaderAndATooLongBackupNameIsNotMade)
{
    NoticeWindow frame;
    Program.hwndFrame = frame.Hwnd();
    ScopedHistoryFile history;
    Settings.ProtView.iMaxHistFileSize = 1;
    Settings.ProtView.iHistAutoBackup = 1;
    // A single record larger than the limit: it is written whole first and the file is rotated
    // afterwards, so all 1100 characters end up in the backup and no current file remains.
    EXPECT_TRUE(AppendHistory(std::wstring(1100, L'h')));
    EXPECT_EQ(1100u, ScopedHistoryFile::ReadAnsiText(history.Path() + L".bak").size());
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(history.Path().c_str())) << "starts anew, no header";
    EXPECT_TRUE(AppendHistory(L"\nnext"));
    EXPECT_EQ(L"\nnext", history.Take());
    DeleteFileW((history.Path() + L".bak").c_str());

    // A name whose backup name would pass 255 characters.
    wchar_t szDir[MAX_PATH] = L"";
    GetTempPathW(MAX_PATH, szDir);
    std::wstring longName = szDir;
    // Fills the name up to kBackupNameChars - 3 characters. The four of ".bak" would make it
    // kBackupNameChars + 1, too long by design, while the name itself can still be opened.
    longName += std::wstring(kBackupNameChars - 3 - longName.size(), L'L');
    // A longer name would be cut when it is copied into the settings field, and the test would
    // then look at a different file.
    ASSERT_LT(longName.size(), static_cast<size_t>(kSettingPathChars));
    lstrcpynW(Settings.ProtView.szHistFile, longName.c_str(), kSettingPathChars);
    EXPECT_TRUE(AppendHistory(std::wstring(1100, L'h')));
    EXPECT_EQ(1100u, ScopedHistoryFile::ReadAnsiText(longName).size()) << "not rotated";
    const auto notices = frame.Take();
    // The queue was not read before, so this single notice also shows that the successful rotation
    // above posted none. The file that cannot be rotated is reported even though automatic backup
    // is on.
    ASSERT_EQ(1u, notices.size());
    EXPECT_EQ(longName, notices[0].second);
    DeleteFileW(longName.c_str());
}

TEST_F(MeasureProtocolTest, MoreParametersThanTheListHoldsAreLeftOutWhole)
{
    ExitParBase();
    InitParBase();
    // All rows share one definition because only the number of columns matters. The 300 must stay
    // above kMeasureMaxParams, or the limit is never reached.
    std::vector<ParDefinition> defs(300, TestParDef(PARF_MEASURE, kIdsNameFirst, kIdsUnitPercent));
    ASSERT_TRUE(fCreateParBase(defs.data(), static_cast<DWORD>(defs.size())));
    for (DWORD i = 0; i < defs.size(); i++) {
        SetParAvail(i, 1);
        SetParValid(i, 1);
    }
    MeasureProtocolStep(0);
    StartMeasureProtocol();
    PassWithCycle(0);
    const std::vector<std::wstring> lines = FileLines();
    ASSERT_EQ(2u, lines.size());
    // Counts the tabs plus one, so the date and the time are two columns of every line; hence the
    // 2 added to the limit below.
    auto Columns = [](const std::wstring& line) { return std::count(line.begin(), line.end(), L'\t') + 1; };
    EXPECT_EQ(2 + static_cast<long>(kMeasureMaxParams), Columns(lines[0]));
    EXPECT_EQ(Columns(lines[0]), Columns(lines[1])) << "every value under its name";
}

TEST_F(MeasureProtocolTest, HistoryRecordsStartTheirOwnLineEvenWithoutAName)
{
    ScopedHistoryFile history;
    EXPECT_TRUE(HistoryWriteName(0));
    EXPECT_TRUE(HistoryWriteValue(0));
    EXPECT_TRUE(HistoryWriteValue(1));
    EXPECT_TRUE(HistoryWriteName(99));   // no such parameter
    EXPECT_TRUE(HistoryWriteValue(99));
    // Only a name begins with a line break; a value just adds a tab and its text. The unknown
    // index 99 gives "? " as name and "?" as value, and still counts as written.
    EXPECT_EQ(L"\n" + ResourceText(kIdsNameFirst) + L" [%]\t55\t50%\n? \t?", history.Take());
}

TEST_F(MeasureProtocolTest, TheThreadStopsInTheMiddleOfItsRetries)
{
    // A file that never opens: the header is tried ten times 300 ms apart.
    lstrcpynW(Settings.LastInput.szProtoFile, L"C:\\no\\such\\folder\\measure.log", kSettingProtoFileChars);
    // The device counts as running and ready since SetUp, so with this flag the thread's very
    // first pass is due and goes for the header.
    FakeWorld::fFastCycle = TRUE;
    StartMeasureProtocol();
    StartMeasureProtocolThread();
    // Bounded against a hung thread; the header is built at its first pass.
    for (int i = 0; i < 10000 && GetMeasureParamCount() == 0; i++) Sleep(1);
    // The count becomes nonzero once the columns are chosen, before the file could be opened. From
    // here the thread is within its retries, which last about three seconds in all.
    ASSERT_NE(0u, GetMeasureParamCount()) << "the header was built";
    // A thread that slept through its retries without watching for the stop would have to be ended
    // by force, and the result would be FALSE.
    EXPECT_TRUE(StopMeasureProtocolThreadChecked()) << "ended by itself, not terminated";
}

}  // namespace
