// The settings and file-name dialogs: their input rules as tables, then the
// dialogs themselves through their real openers under the test display. A
// modal dialog is driven by a script of steps, each run when the dialog's
// loop goes idle (WM_ENTERIDLE to the owner) and ended by a posted command;
// the modeless noise generator is driven directly by sent messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/serial.h"
#include "core/settings.h"
#include "dialogs/settings.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/program_state.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_language.h"
#include "tests/support/test_ports.h"
#include "ui/settings_dialogs.h"

namespace {

// LB_GETTEXT takes no buffer size, so the buffer has to hold the longest list entry together with
// its terminating zero.
const int kFieldChars = 2048;
const int kComTestPort = TestComPort(2);
const int kLastOwnComPort = TestLastComPort();
const int kNeverLinkedComPort = TestMissingComPort();
// The tests send WM_TIMER with these two ids themselves, so they must equal the ids the dialogs
// react to.
const UINT_PTR kNoiseTimerId = 15;
const UINT_PTR kPrintTimerId = 17;
// One tick is a microsecond, so 1000 ms on the test clock are 1,000,000 ticks.
const LONGLONG kTestClockFrequency = 1000000;

// Entries come in list order, so comparisons with the result check the order too. If the count is
// LB_ERR, which is -1, the loop does not run and the result is empty.
std::vector<std::wstring> ListItems(HWND hDlg, int id)
{
    std::vector<std::wstring> items;
    const LRESULT n = SendDlgItemMessageW(hDlg, id, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; i++) {
        wchar_t szItem[kFieldChars] = {};
        SendDlgItemMessageW(hDlg, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(szItem));
        items.push_back(szItem);
    }
    return items;
}

// The entries of a COM port list for the ports this program may link and
// the one never linked: another program's prefix has ports of its own, but
// a listing here should not lean on what this prefix holds beyond them.
std::vector<std::wstring> OwnPortEntries(const std::vector<std::wstring>& entries)
{
    std::vector<std::wstring> own;
    for (const std::wstring& entry : entries) {
        // An entry that is no COM name gives 0 and passes the first condition. Such an entry
        // therefore stays in the list and shows up in the comparison instead of being dropped
        // quietly.
        const int iPort = ComPortFromEntry(entry.c_str());
        if (iPort <= kLastOwnComPort || iPort == kNeverLinkedComPort) own.push_back(entry);
    }
    return own;
}

std::wstring SelectedItem(HWND hDlg, int id)
{
    const LRESULT iSel = SendDlgItemMessageW(hDlg, id, LB_GETCURSEL, 0, 0);
    // No selection gives an empty string, which a caller cannot tell from a selected entry with
    // empty text.
    if (iSel == LB_ERR) return L"";
    wchar_t szItem[kFieldChars] = {};
    SendDlgItemMessageW(hDlg, id, LB_GETTEXT, static_cast<WPARAM>(iSel), reinterpret_cast<LPARAM>(szItem));
    return szItem;
}

void SelectItem(HWND hDlg, int id, const wchar_t* pszItem)
{
    // The start index -1 searches the whole list, and the whole entry must match, though upper and
    // lower case count as equal. Without a match the result is LB_ERR, and LB_SETCURSEL with that
    // -1 clears the selection.
    const LRESULT i = SendDlgItemMessageW(hDlg, id, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                          reinterpret_cast<LPARAM>(pszItem));
    SendDlgItemMessageW(hDlg, id, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
}

// The dialogs are expected to answer with HELP_ID_DIALOG plus their own resource id; the language
// dialog is expected to answer 0.
DWORD HelpId(HWND hDlg) { return static_cast<DWORD>(SendMessageW(hDlg, WM_QUERY_HELP_ID, 0, 0)); }

std::wstring ProgramFolder()
{
    wchar_t szPath[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szPath, MAX_PATH);
    std::wstring path = szPath;
    // The last backslash is cut off as well, so callers put one in front of the file name they
    // append.
    return path.substr(0, path.rfind(L'\\'));
}

// A fresh folder under the temporary folder, removed with what it holds.
class TempFolder {
public:
    TempFolder()
    {
        wchar_t szTemp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, szTemp);
        // The process id keeps test programs running side by side apart, and the serial number
        // does the same for several folders within one process, for example "kds_sdlg_1234_1" and
        // "kds_sdlg_1234_2".
        path = std::wstring(szTemp) + L"kds_sdlg_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
               std::to_wstring(++iSerial);
        CreateDirectoryW(path.c_str(), nullptr);
    }
    ~TempFolder() { Remove(path); }
    // A copy would hold the same path, and the first of the two to be destroyed would delete the
    // folder under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& Path() const { return path; }
    // CreateDirectoryW makes just the last part of a path, so a folder has to be made before
    // anything in it: first "language", then "language\\Deutsch.dll". A file is created empty. The
    // full path is returned either way.
    std::wstring Make(const std::wstring& relative, bool fFolder) const
    {
        const std::wstring full = path + L"\\" + relative;
        if (fFolder) {
            CreateDirectoryW(full.c_str(), nullptr);
        } else {
            HANDLE h = CreateFileW(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            // The handle was opened without sharing; left open it would keep the dialogs from
            // opening the file and Remove() from deleting it.
            CloseHandle(h);
        }
        return full;
    }

private:
    // Works depth first, because RemoveDirectoryW takes empty folders only: files are deleted,
    // subfolders handled by recursion, and the folder itself goes last.
    static void Remove(const std::wstring& dir)
    {
        WIN32_FIND_DATAW fd;
        HANDLE hFind = FindFirstFileW((dir + L"\\*").c_str(), &fd);
        if (hFind != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = fd.cFileName;
                // Following ".." would climb into the temporary folder and delete what other
                // programs keep there; following "." would recurse without end.
                if (name == L"." || name == L"..") continue;
                const std::wstring full = dir + L"\\" + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Remove(full);
                else DeleteFileW(full.c_str());
            } while (FindNextFileW(hFind, &fd));
            // An open search handle keeps the folder in use, so it is closed before the folder is
            // removed.
            FindClose(hFind);
        }
        RemoveDirectoryW(dir.c_str());
    }
    static int iSerial;
    std::wstring path;
};
int TempFolder::iSerial = 0;

// True for a folder as well as for a file.
bool FileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class SettingsDialogs : public ::testing::Test {
protected:
    // State is reset before and after each test: a test neither depends on what ran earlier nor
    // leaves its changes to the next.
    void SetUp() override
    {
        ResetTestProgramState();
        ResetSettings();
    }
    void TearDown() override
    {
        ResetSettings();
        ResetTestProgramState();
    }
};

// ---- Rules -----------------------------------------------------------------

struct BaudCase {
    const char* pszName;
    const char* pszText;
    BOOL fAccepted;
    // 0 for a refused text. The test presets its variable to 0, so a refused text must not leave a
    // number there.
    DWORD dwBaud;
};

TEST(SettingsDialogRules, BlockBaudIsAMultipleOf300Within2400To38400)
{
    // 1200 and 38700 are 4 and 129 times 300, so only the range limits refuse them; 2500 lies
    // within the range but leaves a remainder of 100. The long number is 1,000,000 times 2^32 plus
    // 9600: arithmetic that wraps at 32 bits would take it for a valid 9600.
    const BaudCase cases[] = {
        {"Lowest", "2400", TRUE, 2400},
        {"Default", "9600", TRUE, 9600},
        {"Highest", "38400", TRUE, 38400},
        {"TrailingTextIgnored", "4800 Bd", TRUE, 4800},
        {"NotAMultipleOf300", "2500", FALSE, 0},
        {"BelowRange", "1200", FALSE, 0},
        {"AboveRange", "38700", FALSE, 0},
        {"NoLeadingDigit", "Bd 9600", FALSE, 0},
        {"LeadingBlank", " 9600", FALSE, 0},
        {"Empty", "", FALSE, 0},
        {"DigitsBeyond32Bits", "4294967296009600", FALSE, 0},
    };
    for (const BaudCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        DWORD dwBaud = 0;
        EXPECT_EQ(fParseBlockBaud(c.pszText, &dwBaud), c.fAccepted);
        EXPECT_EQ(dwBaud, c.dwBaud);
    }
}

struct IntervalCase {
    const char* pszName;
    const wchar_t* pszText;
    BOOL fAccepted;
    DWORD dwValue;
};

TEST(SettingsDialogRules, CycleIntervalIs0To30000Ms)
{
    // The rules differ from those of the baud rate: blanks around the number are accepted here,
    // where a leading blank is refused there, and trailing letters are refused here, where "4800
    // Bd" passes there.
    const IntervalCase cases[] = {
        {"Zero", L"0", TRUE, 0},
        {"Highest", L"30000", TRUE, 30000},
        {"BlanksAround", L" 250 ", TRUE, 250},
        {"AboveRange", L"40000", FALSE, 0},
        {"NotANumber", L"fast", FALSE, 0},
        {"TrailingLetters", L"100ms", FALSE, 0},
        {"Negative", L"-5", FALSE, 0},
        {"Empty", L"", FALSE, 0},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        DWORD dwMs = 0;
        EXPECT_EQ(fParseCycleInterval(c.pszText, &dwMs), c.fAccepted);
        EXPECT_EQ(dwMs, c.dwValue);
    }
}

TEST(SettingsDialogRules, MeasureIntervalKeepsTheLow16BitsWithin1To1000)
{
    // Here a text is corrected instead of refused. A number loses what lies above its low 16 bits
    // first and is then limited: 65546 - 65536 = 10 stays 10, 65536 becomes 0 and so 1, while
    // 65535 keeps its value and is limited to 1000. Text without a number gives 10.
    const IntervalCase cases[] = {
        {"InRange", L"5", TRUE, 5},
        {"ZeroBecomesOne", L"0", TRUE, 1},
        {"AboveRangeBecomes1000", L"1001", TRUE, 1000},
        {"Largest16Bit", L"65535", TRUE, 1000},
        {"Low16BitsZero", L"65536", TRUE, 1},
        {"Low16Bits10", L"65546", TRUE, 10},
        {"NotANumberIs10", L"often", TRUE, 10},
        {"EmptyIs10", L"", TRUE, 10},
    };
    for (const IntervalCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(MeasureIntervalFromText(c.pszText), c.dwValue);
    }
}

struct NoiseCase {
    const char* pszName;
    NoiseGenValues in;
    NoiseGenValues out;
};

TEST(SettingsDialogRules, NoiseGeneratorLimitsAndOrdersItsEntries)
{
    // The five numbers are both periods, both pulse widths and the count. In the first case 200 is
    // limited to 100 and the pair is then put in rising order, so {200, 5} becomes {5, 100}.
    // Periods stay within 1 to 100, widths within 10 to 500 and the count within 1 to 20.
    const NoiseCase cases[] = {
        {"PeriodsSwappedAfterLimit", {200, 5, 10, 10, 10}, {5, 100, 10, 10, 10}},
        {"WidthsLimited", {10, 10, 1, 1000, 10}, {10, 10, 10, 500, 10}},
        {"WidthsSwapped", {10, 10, 400, 20, 10}, {10, 10, 20, 400, 10}},
        {"CountZeroBecomesOne", {10, 10, 10, 10, 0}, {10, 10, 10, 10, 1}},
        {"CountAboveRange", {10, 10, 10, 10, 99}, {10, 10, 10, 10, 20}},
        {"PeriodZero", {0, 0, 10, 10, 10}, {1, 1, 10, 10, 10}},
        {"AlreadyValid", {3, 50, 20, 300, 7}, {3, 50, 20, 300, 7}},
    };
    for (const NoiseCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const NoiseGenValues v = LimitNoiseGenValues(c.in);
        EXPECT_EQ(v.dwPeriod1Ms, c.out.dwPeriod1Ms);
        EXPECT_EQ(v.dwPeriod2Ms, c.out.dwPeriod2Ms);
        EXPECT_EQ(v.dwPulse1Us, c.out.dwPulse1Us);
        EXPECT_EQ(v.dwPulse2Us, c.out.dwPulse2Us);
        EXPECT_EQ(v.dwCount, c.out.dwCount);
    }
}

struct ComListCase {
    const char* pszName;
    std::vector<int> presentPorts;
    int iCurrent;
    std::vector<std::wstring> entries;
    // Index into entries, not a port number; -1 when there is nothing to select.
    int iSelect;
};

TEST(SettingsDialogRules, ComPortListSelectsTheCurrentOrFirstPresentPort)
{
    // With ports 1, 3 and 9 present, the current port 3 is the second entry and gives index 1. If
    // it is missing, or the current port is 0, the first entry is selected.
    const ComListCase cases[] = {
        {"NoPorts", {}, 1, {}, -1},
        {"CurrentPresent", {1, 3, 9}, 3, {L"COM1", L"COM3", L"COM9"}, 1},
        {"CurrentMissing", {2, 4}, 3, {L"COM2", L"COM4"}, 0},
        {"NoCurrent", {5}, 0, {L"COM5"}, 0},
    };
    for (const ComListCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The array is indexed by the port number itself, so COM3 is abFlags[3].
        BYTE abFlags[kComPortFlagCount] = {};
        for (int iPort : c.presentPorts) abFlags[iPort] = 1;
        // -2 is neither an index nor the -1 for an empty list, so the check below also shows that
        // the function has set the value.
        int iSelect = -2;
        EXPECT_EQ(ComPortEntries(abFlags, c.iCurrent, &iSelect), c.entries);
        EXPECT_EQ(iSelect, c.iSelect);
    }
    EXPECT_EQ(ComPortFromEntry(L"COM7"), 7);
    // 0 is the answer for text that names no COM port; it cannot be mixed up with a listed port,
    // as those begin at COM1.
    EXPECT_EQ(ComPortFromEntry(L"COM"), 0);
    EXPECT_EQ(ComPortFromEntry(L"LPT1"), 0);
}

TEST(SettingsDialogRules, PrintCountdownShowsDigitsThenOkAfterFiveSeconds)
{
    // The expected captions fit an elapsed time rounded to the nearest second and taken from 6:
    // 990 ms counts as 1 and shows 5, 4480 ms counts as 4 and shows 2, and 4520 ms counts as 5,
    // where OK appears.
    const struct {
        DWORD dwElapsedMs;
        const wchar_t* pszCaption;
    } cases[] = {
        {1000, L"5"}, {2000, L"4"}, {3000, L"3"}, {4000, L"2"}, {5000, L"OK"}, {9000, L"OK"},
        {990, L"5"},  {4480, L"2"}, {4520, L"OK"},   // a tick a little early or late
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dwElapsedMs);
        EXPECT_EQ(PrintCountdownCaption(PrintCountdownAt(c.dwElapsedMs)), c.pszCaption);
    }
}

// The language name becomes part of a module path and a help-file path:
// only plain names of modules that are there may be offered or stored.
TEST(SettingsDialogRules, LanguagesAreThePlainNamesOfModulesThatExist)
{
    TempFolder bare;
    // English needs no module: it is offered even where there is no language folder.
    EXPECT_EQ(LanguageNames(bare.Path().c_str()), std::vector<std::wstring>{L"English"});

    TempFolder dir;
    dir.Make(L"language", true);
    dir.Make(L"language\\Deutsch.dll", false);
    dir.Make(L"language\\English.dll", false);        // no second "English"
    dir.Make(L"language\\Folder.dll", true);          // not a module
    dir.Make(L"language\\readme.txt", false);
    std::vector<std::wstring> names = LanguageNames(dir.Path().c_str());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Deutsch", L"English"}));

    // "Missing" has no file and "Folder" is a directory with a module's name. The remaining
    // refused names are empty or carry path parts, which a plain name must not have.
    const struct {
        const wchar_t* pszName;
        BOOL fSelectable;
    } cases[] = {
        {L"English", TRUE},      {L"Deutsch", TRUE},     {L"Missing", FALSE},
        {L"Folder", FALSE},      {L"..\\Deutsch", FALSE}, {L"language\\..\\language\\Deutsch", FALSE},
        {L"C:\\evil", FALSE},    {L"", FALSE},
    };
    for (const auto& c : cases) {
        // The trace text is narrow; copying the characters one by one is enough because the names
        // in the table are plain ASCII.
        SCOPED_TRACE(std::string(c.pszName, c.pszName + wcslen(c.pszName)));
        EXPECT_EQ(fIsSelectableLanguage(dir.Path().c_str(), c.pszName), c.fSelectable);
    }
}

// ---- COM port, baud rate, cycle interval -----------------------------------

TEST_F(SettingsDialogs, ComPortListShowsThePresentPortsAndReturnsTheChoice)
{
    // The session stays open for the whole test, as the test port has to be there both for the
    // enumeration below and each time the dialog opens.
    SimSession sim(kComTestPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    BYTE abFlags[kComPortFlagCount] = {};
    EnumComPorts(abFlags);
    int iSelect = 0;
    // The expected entries come from the function checked by the table above and pass through the
    // same filter as the dialog's list. The index it sets is not used; the selection is checked by
    // its text.
    const std::vector<std::wstring> expected = OwnPortEntries(ComPortEntries(abFlags, kComTestPort, &iSelect));

    DialogScript script;
    // Steps are queued before the opener is called, because a modal opener does not return until
    // its dialog has closed.
    script.Then("the list holds the present ports, the current one selected", [&](HWND hDlg) {
        EXPECT_EQ(OwnPortEntries(ListItems(hDlg, IDC_COM_LIST)), expected);
        EXPECT_EQ(SelectedItem(hDlg, IDC_COM_LIST), L"COM" + std::to_wstring(kComTestPort));
        EXPECT_EQ(HelpId(hDlg), HELP_ID_DIALOG + IDD_COM_PORT);
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(ComPortDialog(script.Owner(), kComTestPort), kComTestPort);

    script.Then("nothing selected", [](HWND hDlg) {
        // Index -1 removes the selection. OK then has no port to return, and the dialog gives 0
        // just as it does for Cancel.
        SendDlgItemMessageW(hDlg, IDC_COM_LIST, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(ComPortDialog(script.Owner(), kComTestPort), 0);
    script.Then("cancel", [](HWND hDlg) { PostCommand(hDlg, IDCANCEL); });
    EXPECT_EQ(ComPortDialog(script.Owner(), kComTestPort), 0);
    // A step that never ran would take its expectations with it unnoticed, so the script is
    // checked for leftover steps at the end.
    script.ExpectFinished();
}

TEST_F(SettingsDialogs, BlockBaudRefusesAnInvalidRateAndStaysOpen)
{
    // Message boxes go to this script for the length of the test: it logs them for the checks and
    // answers them, so no real box waits for a user.
    ScopedMsgBoxScript boxes;
    Settings.Setting.iNBusBlockBaud = 9600;
    DialogScript script;
    script.Then("an invalid rate", [](HWND hDlg) {
        EXPECT_EQ(FieldText(hDlg, IDC_BLOCK_BAUD), L"9600");
        SetDlgItemTextW(hDlg, IDC_BLOCK_BAUD, L"2500");
        PostCommand(hDlg, IDOK);
    });
    script.Then("still open after the warning; a valid rate", [&](HWND hDlg) {
        const std::vector<MsgBoxLogEntry> log = boxes.Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].idCaption, 21000u);
        EXPECT_EQ(log[0].idText, 21071u);
        EXPECT_EQ(log[0].text, L"Invalid baud rate!");
        EXPECT_TRUE(log[0].uStyle & MB_ICONEXCLAMATION);
        // The refused rate has not reached the setting: the old value is still in place while the
        // dialog stays open.
        EXPECT_EQ(Settings.Setting.iNBusBlockBaud, 9600);
        SetDlgItemTextW(hDlg, IDC_BLOCK_BAUD, L"19200");
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(BlockBaudRateDialog(script.Owner()), 1);
    EXPECT_EQ(Settings.Setting.iNBusBlockBaud, 19200);

    script.Then("cancel", [](HWND hDlg) {
        // A valid rate is typed before Cancel, so the unchanged 19200 afterwards is due to Cancel
        // and not to a refusal.
        SetDlgItemTextW(hDlg, IDC_BLOCK_BAUD, L"4800");
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(BlockBaudRateDialog(script.Owner()), 0);
    EXPECT_EQ(Settings.Setting.iNBusBlockBaud, 19200);
    script.ExpectFinished();
}

TEST_F(SettingsDialogs, CycleIntervalRefuses40000AndAcceptsZero)
{
    Program.dwCycleTime = 1000;
    DialogScript script;
    script.Then("a time above the range", [](HWND hDlg) {
        EXPECT_EQ(FieldText(hDlg, IDC_CYCLE_INTERVAL), L"1000");
        EXPECT_EQ(HelpId(hDlg), HELP_ID_DIALOG + IDD_CYCLE_INTERVAL);
        SetDlgItemTextW(hDlg, IDC_CYCLE_INTERVAL, L"40000");
        PostCommand(hDlg, IDOK);
    });
    script.Then("still open; zero", [](HWND hDlg) {
        // The refused 40000 was not stored. This step running at all shows that the first OK did
        // not close the dialog.
        EXPECT_EQ(Program.dwCycleTime, 1000u);
        SetDlgItemTextW(hDlg, IDC_CYCLE_INTERVAL, L"0");
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(CycleIntervalDialog(script.Owner()), 1);
    // Zero is a valid interval, so it has to be stored and must not be treated like a text that
    // failed to parse.
    EXPECT_EQ(Program.dwCycleTime, 0u);
    script.ExpectFinished();
}

// ---- Language ----------------------------------------------------------------

class LanguageDialogTest : public SettingsDialogs {
protected:
    void TearDown() override
    {
        // The reset has to come before the save: in the other order the language a test has chosen
        // would be written to the registry and loaded by later runs.
        SettingsDialogs::TearDown();
        // The dialog saves at once; the next tests load the defaults again.
        SaveSettings();
    }
};

TEST_F(LanguageDialogTest, OffersTheModulesBesideTheProgramAndAsksForARestart)
{
    ScopedMsgBoxScript boxes;
    wcscpy(Program.szProgramDir, TestLanguageProgramDir().c_str());
    // Answers are used in the order they were queued: the first OK in the dialog gets Cancel from
    // the restart box and leaves the dialog open, the second gets OK and closes it with 1.
    boxes.QueueAnswer(IDCANCEL);
    boxes.QueueAnswer(IDOK);
    DialogScript script;
    script.Then("English selected; choose the test language", [](HWND hDlg) {
        EXPECT_EQ(ListItems(hDlg, IDC_LANGUAGE_LIST), (std::vector<std::wstring>{L"English", L"Testish"}));
        EXPECT_EQ(SelectedItem(hDlg, IDC_LANGUAGE_LIST), L"English");
        EXPECT_EQ(HelpId(hDlg), 0u);
        SelectItem(hDlg, IDC_LANGUAGE_LIST, L"Testish");
        PostCommand(hDlg, IDOK);
    });
    script.Then("the restart box was cancelled: saved, still open", [&](HWND hDlg) {
        // The language is stored although the restart was declined; the box decides about the
        // restart, not about the choice.
        EXPECT_STREQ(Settings.Setting.szLanguage, L"Testish");
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(LanguageDialog(script.Owner()), 1);
    script.ExpectFinished();

    const std::vector<MsgBoxLogEntry> log = boxes.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].idCaption, 21002u);
    EXPECT_EQ(log[0].idText, 9901u);
    EXPECT_EQ(log[0].uStyle, static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));
    // The box belongs to the program's main window, not to the dialog that raised it.
    EXPECT_EQ(log[0].hwndOwner, Program.hwndFrame);

    HKEY hKey = nullptr;
    // The registry is read directly, as the settings in memory would not show that the choice was
    // really saved.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (std::wstring(kSettingsKeyPath) + L"\\Setting").c_str(), 0,
                            KEY_READ, &hKey), ERROR_SUCCESS);
    // A string in the registry may lack its terminating zero. The zeroed buffer provides one as
    // long as the value is shorter than the buffer. The size passed along counts bytes, not
    // characters.
    wchar_t szStored[kSettingPathChars] = {};
    DWORD cb = sizeof szStored;
    EXPECT_EQ(RegQueryValueExW(hKey, L"Language", nullptr, nullptr, reinterpret_cast<BYTE*>(szStored), &cb),
              ERROR_SUCCESS);
    RegCloseKey(hKey);
    EXPECT_STREQ(szStored, L"Testish");
}

// The program a user runs (bin/KDS.exe, and so the package) must not offer
// the tests' module: it replaces two strings only, and a user who chose it
// got a status bar half in German.
TEST_F(LanguageDialogTest, TheProgramsOwnFolderOffersNoTestModule)
{
    ScopedMsgBoxScript boxes;
    const std::wstring folder = ProgramFolder();
    // Without this check the test could look at some other folder and pass without saying anything
    // about the program's own one.
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + L"\\KDS.exe").c_str()))
        << "the test program lies beside KDS.exe";
    wcscpy(Program.szProgramDir, folder.c_str());
    DialogScript script;
    script.Then("English and no test module", [](HWND hDlg) {
        const std::vector<std::wstring> items = ListItems(hDlg, IDC_LANGUAGE_LIST);
        // Finding English shows that the list was filled; an empty list would pass the next check
        // as well.
        EXPECT_THAT(items, ::testing::Contains(std::wstring(L"English")));
        EXPECT_THAT(items, ::testing::Not(::testing::Contains(std::wstring(kTestLanguageName))));
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(LanguageDialog(script.Owner()), 0);
    script.ExpectFinished();
}

TEST_F(LanguageDialogTest, WithoutALanguageFolderOnlyEnglishAndCancelChangesNothing)
{
    ScopedMsgBoxScript boxes;
    TempFolder bare;
    wcscpy(Program.szProgramDir, bare.Path().c_str());
    wcscpy(Settings.Setting.szLanguage, L"English");
    DialogScript script;
    script.Then("only English", [](HWND hDlg) {
        EXPECT_EQ(ListItems(hDlg, IDC_LANGUAGE_LIST), std::vector<std::wstring>{L"English"});
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(LanguageDialog(script.Owner()), 0);
    script.ExpectFinished();
    // Cancel leaves without the restart question.
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(LanguageDialogTest, AModuleThatVanishedIsNotStored)
{
    ScopedMsgBoxScript boxes;
    TempFolder dir;
    dir.Make(L"language", true);
    const std::wstring module = dir.Make(L"language\\Gone.dll", false);
    wcscpy(Program.szProgramDir, dir.Path().c_str());
    DialogScript script;
    script.Then("choose a module, then remove it", [&](HWND hDlg) {
        // The list was filled while the module was still there. Deleting the file between choosing
        // and OK means that OK has to look at the disk again rather than rely on its list.
        SelectItem(hDlg, IDC_LANGUAGE_LIST, L"Gone");
        DeleteFileW(module.c_str());
        PostCommand(hDlg, IDOK);
    });
    script.Then("refused, the list refreshed", [](HWND hDlg) {
        // The dialog is still open and has read the folder anew, so the vanished module is gone
        // from the list. No box is raised for this, as the empty log at the end shows.
        EXPECT_EQ(ListItems(hDlg, IDC_LANGUAGE_LIST), std::vector<std::wstring>{L"English"});
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(LanguageDialog(script.Owner()), 0);
    script.ExpectFinished();
    EXPECT_STREQ(Settings.Setting.szLanguage, L"English");
    EXPECT_TRUE(boxes.Log().empty());
}

// ---- Noise generator -------------------------------------------------------

struct FakeNoiseDevice {
    // The device table holds plain function pointers, so the fake keeps its state in static
    // members. DeviceDialogs::SetUp puts them back to their starting values before each test.
    static BOOL fRunning;
    static int iCapability;
    static std::vector<OperatingMode> modes;
    static BOOL IsRunning() { return fRunning; }
    // Every other capability is answered with 0, so the fake counts as a device that has a noise
    // generator and nothing else.
    static int GetCapability(CapabilityCode code) { return code == CAP_NOISE_GENERATOR ? iCapability : 0; }
    static void SetOperatingMode(OperatingMode mode) { modes.push_back(mode); }
    // Leaves OPMODE_INTERLOCK in the same list as a mark of the call; the history test recognises
    // the request by it.
    static void RequestHistory() { modes.push_back(OPMODE_INTERLOCK); }
};
BOOL FakeNoiseDevice::fRunning = FALSE;
int FakeNoiseDevice::iCapability = 1;
std::vector<OperatingMode> FakeNoiseDevice::modes;

class DeviceDialogs : public SettingsDialogs {
protected:
    void SetUp() override
    {
        SettingsDialogs::SetUp();
        // The real environment is kept because its table pointer is about to be replaced by one
        // into this fixture.
        savedEnv = DeviceEnv;
        // Slots that are not filled below stay null. Entry 0 becomes a device with a noise
        // generator but no history, entry 1 one with nothing but the history request, and a test
        // picks between them through Program.iCurDevice.
        aTable = {};
        aTable[0].pfnIsRunning = FakeNoiseDevice::IsRunning;
        aTable[0].pfnGetCapability = FakeNoiseDevice::GetCapability;
        aTable[0].pfnSetOperatingMode = FakeNoiseDevice::SetOperatingMode;
        aTable[1].pfnRequestHistory = FakeNoiseDevice::RequestHistory;
        DeviceEnv.pTable = aTable.data();
        Program.iCurDevice = 0;
        FakeNoiseDevice::fRunning = FALSE;
        FakeNoiseDevice::iCapability = 1;
        FakeNoiseDevice::modes.clear();
    }
    void TearDown() override
    {
        // The modeless dialog can still be open when a test ends early. It is closed while the
        // fake table is in place, since its timer asks the current device; the real environment is
        // put back before aTable is destroyed.
        CloseNoiseGeneratorDialog();
        DeviceEnv = savedEnv;
        SettingsDialogs::TearDown();
    }
    std::array<DeviceEntry, kDeviceCount> aTable{};
    DeviceEnvironment savedEnv{};
};

// The order matches the members of NoiseGenValues and the texts the test types, so one index
// serves all of them.
const int kNoiseFieldIds[] = {IDC_NOISE_PERIOD1, IDC_NOISE_PERIOD2, IDC_NOISE_PULSE1, IDC_NOISE_PULSE2,
                              IDC_NOISE_COUNT};

std::vector<std::wstring> NoiseFields(HWND hDlg)
{
    std::vector<std::wstring> fields;
    for (int id : kNoiseFieldIds) fields.push_back(FieldText(hDlg, id));
    return fields;
}

TEST_F(DeviceDialogs, NoiseGeneratorLimitsItsEntriesAndStartsOnlyWhileRunning)
{
    NoiseGeneratorDialog(nullptr);
    HWND hDlg = GetNoiseGeneratorDialogWindow();
    ASSERT_NE(hDlg, nullptr);
    // A second call while the dialog is open brings no second window; the handle stays the same.
    NoiseGeneratorDialog(nullptr);
    EXPECT_EQ(GetNoiseGeneratorDialogWindow(), hDlg);
    EXPECT_EQ(HelpId(hDlg), HELP_ID_DIALOG + IDD_NOISE_GENERATOR);
    EXPECT_EQ(NoiseFields(hDlg), (std::vector<std::wstring>{L"10", L"10", L"10", L"10", L"10"}));

    // The tick is sent by hand, so the test does not wait for the real timer. Each tick makes the
    // dialog ask the device whether it runs, and OK follows the answer.
    SendMessageW(hDlg, WM_TIMER, kNoiseTimerId, 0);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hDlg, IDOK)));
    FakeNoiseDevice::fRunning = TRUE;
    SendMessageW(hDlg, WM_TIMER, kNoiseTimerId, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hDlg, IDOK)));

    // Traced through the limits: 200 and 5 become 5 and 100, 1 and 1000 become 10 and 500, and the
    // count 0 becomes 1. The corrected numbers have to appear both in the fields and in the
    // settings.
    const wchar_t* apszTyped[] = {L"200", L"5", L"1", L"1000", L"0"};
    for (size_t i = 0; i < 5; i++) SetDlgItemTextW(hDlg, kNoiseFieldIds[i], apszTyped[i]);
    SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(NoiseFields(hDlg), (std::vector<std::wstring>{L"5", L"100", L"10", L"500", L"1"}));
    EXPECT_EQ(Settings.BugGen.iPeriod1, 5);
    EXPECT_EQ(Settings.BugGen.iPeriod2, 100);
    EXPECT_EQ(Settings.BugGen.iPulse1, 10);
    EXPECT_EQ(Settings.BugGen.iPulse2, 500);
    EXPECT_EQ(Settings.BugGen.iCount, 1);
    // Exactly one mode change reached the device.
    EXPECT_EQ(FakeNoiseDevice::modes, std::vector<OperatingMode>{OPMODE_NOISE_GENERATOR});

    // No tick is sent after the device stops, so the button has had no chance to follow. The
    // command itself must notice the stop: the stored count stays 1 and no second mode is set.
    FakeNoiseDevice::fRunning = FALSE;
    SetDlgItemTextW(hDlg, IDC_NOISE_COUNT, L"abc");
    SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(Settings.BugGen.iCount, 1);
    EXPECT_EQ(FakeNoiseDevice::modes.size(), 1u);

    CloseNoiseGeneratorDialog();
    EXPECT_FALSE(IsNoiseGeneratorDialogOpen());
    EXPECT_FALSE(IsWindow(hDlg));
}

TEST_F(DeviceDialogs, NoiseGeneratorClosesWhenTheDeviceHasNone)
{
    NoiseGeneratorDialog(nullptr);
    ASSERT_TRUE(IsNoiseGeneratorDialogOpen());
    // The next tick finds no noise generator any more and closes the dialog, after which the
    // window getter gives null.
    FakeNoiseDevice::iCapability = 0;
    SendMessageW(GetNoiseGeneratorDialogWindow(), WM_TIMER, kNoiseTimerId, 0);
    EXPECT_FALSE(IsNoiseGeneratorDialogOpen());
    EXPECT_EQ(GetNoiseGeneratorDialogWindow(), nullptr);
}

// ---- File-name dialogs -----------------------------------------------------

struct BrowseRecord {
    static std::wstring initial, title, answer;
    // Takes the place of the file chooser. It notes the name and title the dialog passed in and
    // returns the prepared answer; an empty answer acts like a cancelled chooser and leaves the
    // name alone.
    static BOOL Browse(HWND, wchar_t* pszName, int cchName, const wchar_t* pszTitle)
    {
        initial = pszName;
        title = pszTitle;
        if (answer.empty()) return FALSE;
        wcsncpy(pszName, answer.c_str(), static_cast<size_t>(cchName) - 1);
        return TRUE;
    }
};
std::wstring BrowseRecord::initial, BrowseRecord::title, BrowseRecord::answer;

class FileDialogs : public DeviceDialogs {
protected:
    void SetUp() override
    {
        DeviceDialogs::SetUp();
        SetBrowseFileFunction(BrowseRecord::Browse);
        BrowseRecord::initial.clear();
        BrowseRecord::title.clear();
        BrowseRecord::answer.clear();
        // Both flags start as TRUE, so a test can see which one a dialog clears and that the other
        // is left as it was.
        Program.fProtFullShown = TRUE;
        Program.fMeasureFullShown = TRUE;
    }
    void TearDown() override
    {
        // The replacement is taken out again so that later dialogs do not end up in BrowseRecord.
        SetBrowseFileFunction(nullptr);
        Program.fProtFullShown = FALSE;
        Program.fMeasureFullShown = FALSE;
        DeviceDialogs::TearDown();
    }
};

TEST_F(FileDialogs, ProtocolFileBrowsesAndReArmsTheSizeNoticeForANewName)
{
    ScopedMsgBoxScript boxes;
    TempFolder dir;
    const std::wstring chosen = dir.Path() + L"\\new.log";
    BrowseRecord::answer = chosen;
    DialogScript script;
    script.Then("browse", [](HWND hDlg) {
        EXPECT_EQ(FieldText(hDlg, IDC_FILE_NAME), L"KDS.LOG");
        EXPECT_EQ(HelpId(hDlg), HELP_ID_DIALOG + IDD_PROTOCOL_FILE);
        PostCommand(hDlg, IDC_FILE_SEARCH);
    });
    script.Then("the chosen name is in the field", [&](HWND hDlg) {
        // The browse command is posted by the first step and handled after it, so what the chooser
        // received can be checked no earlier than here.
        EXPECT_EQ(BrowseRecord::initial, L"KDS.LOG");
        EXPECT_EQ(BrowseRecord::title, L"Protocol file");
        EXPECT_EQ(FieldText(hDlg, IDC_FILE_NAME), chosen);
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(ProtocolFileDialog(script.Owner()), 1);
    EXPECT_EQ(std::wstring(Settings.ProtView.szFile), chosen);
    // A new name clears the notice flag of its own file, and the measurement protocol's flag is
    // untouched.
    EXPECT_FALSE(Program.fProtFullShown);
    EXPECT_TRUE(Program.fMeasureFullShown);
    EXPECT_FALSE(FileExists(chosen)) << "choosing a name must not leave a file behind";
    EXPECT_TRUE(boxes.Log().empty());

    // The flag is set again to show the other case: confirming the name already stored must leave
    // it TRUE.
    Program.fProtFullShown = TRUE;
    script.Then("same name again", [](HWND hDlg) { PostCommand(hDlg, IDOK); });
    EXPECT_EQ(ProtocolFileDialog(script.Owner()), 1);
    EXPECT_TRUE(Program.fProtFullShown);
    script.Then("escape", [](HWND hDlg) {
        SetDlgItemTextW(hDlg, IDC_FILE_NAME, L"other.log");
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(ProtocolFileDialog(script.Owner()), 0);
    EXPECT_EQ(std::wstring(Settings.ProtView.szFile), chosen);
    script.ExpectFinished();
}

// A name the writers could not append to is refused in the dialog with the
// reason, and the dialog stays open: the measurement protocol's default
// "*.LOG" used to be taken as it stood, recording began, and no file ever
// appeared. An unchanged name is checked too.
TEST_F(FileDialogs, ANameThatCannotBeWrittenIsRefusedWithTheReason)
{
    TempFolder dir;
    const std::wstring missingFolder = dir.Path() + L"\\no such folder\\kds.log";
    const struct {
        const char* pszCase;
        bool fMeasure;
        const wchar_t* pszTyped;   // null: the name the dialog opens with
        std::wstring shown;        // the name as the box names it
    } cases[] = {
        {"the measurement protocol's default", true, nullptr, L"*.LOG"},
        {"an empty name", true, L"", L""},
        {"a missing folder", false, missingFolder.c_str(), missingFolder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszCase);
        // Made anew for each case, so the log starts empty and must hold exactly one box at the
        // end.
        ScopedMsgBoxScript boxes;
        // Copied before the dialog opens, to show afterwards that neither the refused name nor
        // Cancel changed the setting.
        const std::wstring before = c.fMeasure ? Settings.LastInput.szProtoFile : Settings.ProtView.szFile;
        DialogScript script;
        script.Then("OK", [&](HWND hDlg) {
            // With null the field stays as the dialog opened it, which covers the check of an
            // unchanged name.
            if (c.pszTyped) SetDlgItemTextW(hDlg, c.fMeasure ? IDC_MEASURE_FILE : IDC_FILE_NAME, c.pszTyped);
            PostCommand(hDlg, IDOK);
        });
        script.Then("still open after the box: Cancel", [](HWND hDlg) { PostCommand(hDlg, IDCANCEL); });
        EXPECT_EQ(c.fMeasure ? MeasureProtocolFileDialog(script.Owner()) : ProtocolFileDialog(script.Owner()), 0);
        script.ExpectFinished();
        EXPECT_EQ(before, c.fMeasure ? Settings.LastInput.szProtoFile : Settings.ProtView.szFile);
        const std::vector<MsgBoxLogEntry> log = boxes.Log();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].idText, static_cast<UINT>(IDS_FILE_NOT_WRITABLE));
        // Position 0 means that the text begins with the sentence and the name; what follows is
        // not compared, as its wording is not fixed here.
        EXPECT_EQ(0u, log[0].text.find(L"This file cannot be written:\n" + c.shown + L"\n")) << log[0].text;
        // Longer than that beginning means that something follows it.
        EXPECT_GT(log[0].text.size(), (L"This file cannot be written:\n" + c.shown + L"\n").size()) << "the reason";
    }
}

TEST_F(FileDialogs, MeasureFileLimitsItsIntervalAndKeepsAnExistingFile)
{
    ScopedMsgBoxScript boxes;
    TempFolder dir;
    const std::wstring existing = dir.Make(L"measure.log", false);
    // An interval of 0 is out of range, and the dialog is expected to open with 10 in its place.
    Settings.LastInput.iProtoTime = 0;
    DialogScript script;
    script.Then("check the opening and the interval field", [&](HWND hDlg) {
        EXPECT_EQ(FieldText(hDlg, IDC_MEASURE_FILE), L"*.LOG");
        EXPECT_EQ(FieldText(hDlg, IDC_MEASURE_INTERVAL), L"10");
        EXPECT_EQ(HelpId(hDlg), HELP_ID_DIALOG + IDD_MEASURE_FILE);
        // The same rules as in the table for MeasureIntervalFromText, this time seen in the field:
        // 40000 is limited to 1000, and 65537 keeps its low 16 bits, which are 1.
        const struct {
            const wchar_t* pszTyped;
            const wchar_t* pszShown;
        } cases[] = {{L"40000", L"1000"}, {L"0", L"1"}, {L"soon", L"10"}, {L"65537", L"1"}, {L"25", L"25"}};
        for (const auto& c : cases) {
            SetDlgItemTextW(hDlg, IDC_MEASURE_INTERVAL, c.pszTyped);
            // Setting the text does not move the focus, so the notification that makes the dialog
            // correct its field is sent by hand.
            SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_MEASURE_INTERVAL, EN_KILLFOCUS),
                         reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDC_MEASURE_INTERVAL)));
            EXPECT_EQ(FieldText(hDlg, IDC_MEASURE_INTERVAL), c.pszShown);
        }
        PostCommand(hDlg, IDC_MEASURE_SEARCH);
    });
    // Set after the step was queued but before the dialog opens, so it is in place when the browse
    // command arrives.
    BrowseRecord::answer = existing;
    script.Then("OK with the browsed name", [&](HWND hDlg) {
        EXPECT_EQ(BrowseRecord::initial, L"*.LOG");
        EXPECT_EQ(FieldText(hDlg, IDC_MEASURE_FILE), existing);
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(MeasureProtocolFileDialog(script.Owner()), 1);
    script.ExpectFinished();
    // 25 is the last number in the table above and was still in the field when OK was posted.
    EXPECT_EQ(Settings.LastInput.iProtoTime, 25);
    EXPECT_EQ(std::wstring(Settings.LastInput.szProtoFile), existing);
    EXPECT_FALSE(Program.fMeasureFullShown);
    EXPECT_TRUE(Program.fProtFullShown);
    EXPECT_TRUE(FileExists(existing));
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(FileDialogs, HistoryFileOnlyForADeviceWithHistory)
{
    ScopedMsgBoxScript boxes;
    Program.iCurDevice = 0;   // no history slot: no dialog at all
    DialogScript script;
    // No step is queued for this call, which has to return 0 without opening a dialog.
    EXPECT_EQ(HistoryFileDialog(script.Owner()), 0);

    Program.iCurDevice = 1;
    TempFolder dir;
    const std::wstring chosen = dir.Path() + L"\\hist.log";
    BrowseRecord::answer = chosen;
    script.Then("browse", [](HWND hDlg) {
        EXPECT_EQ(FieldText(hDlg, IDC_FILE_NAME), L"KDS_HISTORIE.LOG");
        EXPECT_EQ(HelpId(hDlg), HELP_ID_DIALOG + IDD_HISTORY_FILE);
        PostCommand(hDlg, IDC_FILE_SEARCH);
    });
    script.Then("OK", [](HWND hDlg) {
        EXPECT_EQ(BrowseRecord::title, L"History file");
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(HistoryFileDialog(script.Owner()), 1);
    script.ExpectFinished();
    EXPECT_EQ(std::wstring(Settings.ProtView.szHistFile), chosen);
    // Taking a new history file clears the measurement protocol's notice flag.
    EXPECT_FALSE(Program.fMeasureFullShown);
    // The single entry is the mark left by FakeNoiseDevice::RequestHistory, so OK has requested
    // the history once.
    EXPECT_EQ(FakeNoiseDevice::modes, std::vector<OperatingMode>{OPMODE_INTERLOCK}) << "history requested";
}

// ---- About and print description -------------------------------------------

TEST_F(SettingsDialogs, AboutShowsTheVersionStrings)
{
    wcscpy(Program.szProductName, L"Tester");
    wcscpy(Program.szLegalCopyright, L"(c) nobody");
    wcscpy(Program.szProductVersion, L"1.2.3");
    DialogScript script;
    script.Then("fields", [](HWND hDlg) {
        EXPECT_EQ(FieldText(hDlg, IDC_ABOUT_PRODUCT), L"Tester");
        EXPECT_EQ(FieldText(hDlg, IDC_ABOUT_COPYRIGHT), L"(c) nobody");
        const std::wstring version = FieldText(hDlg, IDC_ABOUT_VERSION);
        // "1.2.3 [Mmm dd yyyy]"
        ASSERT_EQ(version.size(), std::wstring(L"1.2.3 [Jan  1 2000]").size());
        // The date changes with the build, so only the fixed beginning, the closing bracket and
        // the total length are compared. "Jan  1 2000" has the length of every date in that form,
        // as a day below 10 is padded with a blank.
        EXPECT_EQ(version.substr(0, 7), L"1.2.3 [");
        EXPECT_EQ(version.back(), L']');
        EXPECT_EQ(FieldText(hDlg, IDC_ABOUT_SUPPORT).substr(0, 7), L"Norvane");
        EXPECT_EQ(HelpId(hDlg), HELP_ID_DIALOG + IDD_ABOUT);
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(AboutDialog(script.Owner()), 1);
    script.Then("cancel", [](HWND hDlg) { PostCommand(hDlg, IDCANCEL); });
    EXPECT_EQ(AboutDialog(script.Owner()), 0);
    script.ExpectFinished();
}

// lParam carries the address of the caller's vector. Returning TRUE keeps the enumeration going
// until the last child.
BOOL CALLBACK CollectChild(HWND hwnd, LPARAM lParam)
{
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hwnd);
    return TRUE;
}

RECT RectInDialog(HWND hDlg, HWND hwnd)
{
    RECT rc;
    GetWindowRect(hwnd, &rc);
    // A RECT is laid out as two points, hence the count 2. The rectangle goes from screen
    // coordinates to the dialog's client area, so it can be compared directly with the client
    // rectangle.
    MapWindowPoints(nullptr, hDlg, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

// The logo is shown whole, inside the dialog, and no text or button lies
// on it or touches it (it once reached into the disclaimer, which cut it).
TEST_F(SettingsDialogs, AboutShowsTheLogoWholeAndClearOfTheTexts)
{
    DialogScript script;
    script.Then("layout", [](HWND hDlg) {
        std::vector<HWND> children;
        EnumChildWindows(hDlg, CollectChild, reinterpret_cast<LPARAM>(&children));
        HWND hwndLogo = nullptr;
        for (HWND hwnd : children) {
            // The mask removes the general window style bits, so the control type can be compared
            // by itself.
            if ((GetWindowLongW(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_BITMAP) hwndLogo = hwnd;
        }
        ASSERT_TRUE(hwndLogo) << "the logo control";
        // The control goes on using this bitmap, so it is only measured here and not deleted.
        HBITMAP hbm = reinterpret_cast<HBITMAP>(SendMessageW(hwndLogo, STM_GETIMAGE, IMAGE_BITMAP, 0));
        BITMAP bm = {};
        ASSERT_TRUE(hbm && GetObjectW(hbm, sizeof bm, &bm)) << "the logo's bitmap";
        const RECT rcLogo = RectInDialog(hDlg, hwndLogo);
        // A control smaller than its bitmap would cut the picture off, so it has to be at least as
        // large in both directions.
        EXPECT_GE(rcLogo.right - rcLogo.left, bm.bmWidth);
        EXPECT_GE(rcLogo.bottom - rcLogo.top, bm.bmHeight);
        RECT rcClient;
        GetClientRect(hDlg, &rcClient);
        for (HWND hwnd : children) {
            const RECT rc = RectInDialog(hDlg, hwnd);
            EXPECT_TRUE(rc.left >= 0 && rc.top >= 0 && rc.right <= rcClient.right && rc.bottom <= rcClient.bottom)
                << "control " << GetDlgCtrlID(hwnd) << " outside the dialog";
            if (hwnd == hwndLogo) continue;
            RECT rcNear = rc;
            // Rectangles that merely share an edge do not intersect for IntersectRect. One pixel
            // more on each side makes touching count: a control starting at x = 100 beside a logo
            // that ends at 100 now starts at 99 and is reported.
            InflateRect(&rcNear, 1, 1);
            RECT rcMeet;
            EXPECT_FALSE(IntersectRect(&rcMeet, &rcNear, &rcLogo)) << "control " << GetDlgCtrlID(hwnd)
                                                                    << " on the logo";
        }
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(AboutDialog(script.Owner()), 1);
    script.ExpectFinished();
}

class PrintDescription : public SettingsDialogs {
protected:
    void SetUp() override
    {
        SettingsDialogs::SetUp();
        SetTestClock(&clock);
    }
    void TearDown() override
    {
        // The clock is a member of this fixture, so the program has to let go of its address
        // before the object is destroyed.
        SetTestClock(nullptr);
        SettingsDialogs::TearDown();
    }
    static void Tick(HWND hDlg, DWORD dwMs)
    {
        // The clock moves before the tick is sent, because the caption depends on the elapsed time
        // and not on the number of ticks.
        AdvanceTestClockMs(dwMs);
        SendMessageW(hDlg, WM_TIMER, kPrintTimerId, 0);
    }
    TestClock clock{0, kTestClockFrequency, 0};
};

TEST_F(PrintDescription, OkBecomesUsableFiveSecondsAfterEachOpening)
{
    wchar_t szText[kPrintDescriptionChars] = L"old text";
    DialogScript script;
    script.Then("count down to 2; OK and Enter do nothing yet", [](HWND hDlg) {
        EXPECT_EQ(FieldText(hDlg, IDC_PRINT_DESCRIPTION), L"old text");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hDlg, IDOK)));
        EXPECT_EQ(HelpId(hDlg), HELP_ID_DIALOG + IDD_PRINT_DESCRIPTION);
        // The steps add up: 1000 ms shows 5, a further 3000 ms makes 4000 and shows 2, and the
        // 1000 ms of the next step reaches 5000 and OK.
        Tick(hDlg, 1000);
        EXPECT_EQ(FieldText(hDlg, IDOK), L"5");
        Tick(hDlg, 3000);
        EXPECT_EQ(FieldText(hDlg, IDOK), L"2");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hDlg, IDOK)));
        // Posted although the button is disabled; that the next step finds the dialog still open
        // shows that the command was ignored.
        PostCommand(hDlg, IDOK);
    });
    script.Then("after 5 s OK is usable", [](HWND hDlg) {
        Tick(hDlg, 1000);
        EXPECT_EQ(FieldText(hDlg, IDOK), L"OK");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hDlg, IDOK)));
        SetDlgItemTextW(hDlg, IDC_PRINT_DESCRIPTION, L"Heater 12 V, bench 3");
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(PrintDescriptionDialog(script.Owner(), szText), 1);
    EXPECT_STREQ(szText, L"Heater 12 V, bench 3");

    script.Then("reopened: disabled again", [](HWND hDlg) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hDlg, IDOK)));
        // The count starts anew with each opening. Had it run on from the first one, this tick
        // would stand at 6000 ms and show OK instead of 5.
        Tick(hDlg, 1000);
        EXPECT_EQ(FieldText(hDlg, IDOK), L"5");
        SetDlgItemTextW(hDlg, IDC_PRINT_DESCRIPTION, L"kept on escape");
        PostCommand(hDlg, IDCANCEL);
    });
    // Unlike the other dialogs, this one returns 1 and keeps the typed text on Cancel too, so the
    // text can be left without waiting for the countdown.
    EXPECT_EQ(PrintDescriptionDialog(script.Owner(), szText), 1);
    EXPECT_STREQ(szText, L"kept on escape");
    script.ExpectFinished();

    // Without a buffer for the text the opener returns 0; no step is queued, as no dialog may
    // appear.
    EXPECT_EQ(PrintDescriptionDialog(script.Owner(), nullptr), 0);
}

}  // namespace
