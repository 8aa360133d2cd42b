// The protocol colour dialog and the bus-monitor filter dialog, run
// modally through their real openers under the test display. A script of
// steps drives them: each step runs when a modal dialog loop of this thread
// goes idle (WM_ENTERIDLE, which the loop sends to the dialog's owner) and
// ends by posting a command, so that the loop moves on.
#include <gtest/gtest.h>
#include <windows.h>

#include <colordlg.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/terminal.h"
#include "dialogs/protocol_filters.h"
#include "tests/support/dialog_script.h"
#include "tests/support/program_state.h"
#include "ui/filter_dialogs.h"
#include "core/msgfilter.h"

namespace {

const wchar_t kszSampleClass[] = L"ColorSampleClass";

// Builds the filter entry that matches the one byte b, for use in expected lists.
constexpr WORD B(int b) { return static_cast<WORD>(kMsgFilterByte + b); }

// Copies the entries in front of the end mark, so that comparisons ignore whatever lies behind it.
// The index check comes first because a completely filled filter need not contain an end mark.
std::vector<WORD> Entries(const MsgFilter& filter)
{
    std::vector<WORD> entries;
    for (int i = 0; i < kMsgFilterEntries && filter.awEntry[i] != kMsgFilterEnd; ++i)
        entries.push_back(filter.awEntry[i]);
    return entries;
}

// These three tell the dialogs apart by a control that the others lack. The script uses them to
// match each step to the dialog it is meant for.
bool IsFilterDialog(HWND hDlg) { return GetDlgItem(hDlg, IDC_BMF_FILTER20) != nullptr; }
bool IsColorsDialog(HWND hDlg) { return GetDlgItem(hDlg, IDC_BMC_SAMPLE_STATE) != nullptr; }
bool IsColourChoice(HWND hDlg) { return GetDlgItem(hDlg, COLOR_RED) != nullptr; }

// The dialog script for these dialogs: the colour choice is a dialog nested
// in the colours dialog, and every colour-sample control is watched so that
// the records the dialog attaches can be read back.
class FilterDialogScript : public DialogScript {
public:
    FilterDialogScript() : DialogScript(true)
    {
        Watch(kszSampleClass, [this](HWND hwnd, UINT uMsg, WPARAM, LPARAM lParam) {
            // Keeps the pointer, not a copy, under the control's id, and a later opening replaces
            // it. The record belongs to the dialog, so the tests read it only from steps that run
            // while the dialog is open.
            if (uMsg == WM_COLORSAMPLE_ATTACH) samples[GetDlgCtrlID(hwnd)] = reinterpret_cast<ColorSampleData*>(lParam);
        });
    }
    // The record the dialog attached to sample idSample at its last opening.
    const ColorSampleData* Sample(int idSample) const
    {
        auto it = samples.find(idSample);
        // Null means that no record was attached to this control; the lookup does not add an
        // entry.
        return it == samples.end() ? nullptr : it->second;
    }

private:
    std::map<int, const ColorSampleData*> samples;
};

class FilterDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        ResetSettings();
        // The colours dialog contains controls of this window class, so it has to be registered
        // before the dialog is opened.
        ASSERT_TRUE(RegisterColorSampleClass(GetModuleHandleW(nullptr)));
    }
    void TearDown() override { ResetSettings(); }
};

// ---- Bus Monitor Filter ----

struct FilterFieldCase {
    const char* pszName;
    int iFilter;                      // 0..19
    const wchar_t* pszStored;         // text in the settings before opening
    const wchar_t* pszTyped;          // null: the field is left as shown
    const wchar_t* pszStoredAfterOk;
    // The parsed form, checked beside the text because the settings text and the filter in use are
    // stored separately.
    std::vector<WORD> entriesAfterOk;
};

// In the first case 100 does not fit in a byte, so the whole text is refused and "42 XX" stays as
// it was, without even a trailing blank. Accepted text is rewritten as two upper-case digits and a
// blank per entry: "f4,xx" becomes "F4 XX ". The last case fills field 20 with eleven bytes, of
// which ten are kept.
const FilterFieldCase kFilterFields[] = {
    {"InvalidTextKeepsTheOldFilter", 0, L"42 XX", L"42 100 21", L"42 XX", {B(0x42), kMsgFilterAny}},
    {"ClearedFieldSwitchesOff", 1, L"01 02", L"", L"", {}},
    {"ValidTextIsStoredCanonical", 2, L"", L"f4,xx", L"F4 XX ", {B(0xF4), kMsgFilterAny}},
    {"UntouchedTextIsWrittenBackCanonical", 3, L"aa", nullptr, L"AA ", {B(0xAA)}},
    {"EleventhByteIsDropped", 19, L"", L"1 2 3 4 5 6 7 8 9 A B",
     L"01 02 03 04 05 06 07 08 09 0A ", {B(1), B(2), B(3), B(4), B(5), B(6), B(7), B(8), B(9), B(10)}},
};

void StoreFilterTexts()
{
    for (const FilterFieldCase& c : kFilterFields)
        wcscpy(Settings.BusMon.aszFilter[c.iFilter], c.pszStored);
    // The texts were written straight into the settings, so the parsed filters have to be brought
    // into line with them before a dialog opens.
    ParseAllMsgFilters();
}

TEST_F(FilterDialogs, BusMonFilterOkStoresEveryFilterThatParses)
{
    StoreFilterTexts();
    FilterDialogScript script;
    // Steps are queued before the dialog is opened, because the opener returns only once the
    // dialog has closed.
    script.Then("fill the fields and press OK", IsFilterDialog, [](HWND hDlg) {
        for (const FilterFieldCase& c : kFilterFields) {
            SCOPED_TRACE(c.pszName);
            // The field shows the stored text as it is, "aa" for instance; the canonical form
            // appears only after OK. Adding iFilter relies on the field ids being consecutive.
            EXPECT_EQ(FieldText(hDlg, IDC_BMF_FILTER1 + c.iFilter), c.pszStored);
            if (c.pszTyped) SetDlgItemTextW(hDlg, IDC_BMF_FILTER1 + c.iFilter, c.pszTyped);
        }
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(BusMonFilterDialog(script.Owner()), 1);
    // Catches a script whose steps did not all run, which the return value alone would not show.
    script.ExpectFinished();

    for (const FilterFieldCase& c : kFilterFields) {
        SCOPED_TRACE(c.pszName);
        EXPECT_STREQ(Settings.BusMon.aszFilter[c.iFilter], c.pszStoredAfterOk);
        MsgFilter filter;
        GetBusMonFilter(c.iFilter, &filter);
        EXPECT_EQ(Entries(filter), c.entriesAfterOk);
    }
}

TEST_F(FilterDialogs, BusMonFilterCancelStoresNothing)
{
    StoreFilterTexts();
    FilterDialogScript script;
    script.Then("change every field and cancel", IsFilterDialog, [](HWND hDlg) {
        // The new text is valid in every field, so a filter that stays unchanged does so because
        // of Cancel and not because its text was refused.
        for (int n = 0; n < kBusMonFilters; ++n) SetDlgItemTextW(hDlg, IDC_BMF_FILTER1 + n, L"55 66");
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(BusMonFilterDialog(script.Owner()), 0);
    script.ExpectFinished();

    for (const FilterFieldCase& c : kFilterFields) {
        SCOPED_TRACE(c.pszName);
        EXPECT_STREQ(Settings.BusMon.aszFilter[c.iFilter], c.pszStored);
        MsgFilter stored;
        // The expected entries come from parsing the stored text, since entriesAfterOk describes
        // the state after OK.
        ParseMsgFilter(c.pszStored, &stored, kMsgFilterEntries);
        MsgFilter filter;
        GetBusMonFilter(c.iFilter, &filter);
        EXPECT_EQ(Entries(filter), Entries(stored));
    }
}

// ---- Bus Monitor Colors ----

const COLORREF kStoredText1 = RGB(0x11, 0x22, 0x33);
// The three parts of each stored colour differ from one another, so mixed-up parts or a swap of
// text and background would show.
const COLORREF kStoredBack1 = RGB(0x10, 0x20, 0x30);
const COLORREF kStoredText8 = RGB(0x80, 0x81, 0x82);
const COLORREF kStoredBack8 = RGB(0xE0, 0xE1, 0xE2);
// Neither chosen value occurs in the stored colours, so a part that was not taken over is noticed.
const int kChosenRed = 0xC0;
const int kChosenBlue = 0x0F;

// Sets the first and the last user colour, the two ends of the range. Those between keep what the
// settings reset gave them.
void StoreUserColours()
{
    const TerminalColors first = {kStoredText1, kStoredBack1};
    SetProtLineColors(PLC_USER1, &first);
    const TerminalColors last = {kStoredText8, kStoredBack8};
    SetProtLineColors(PLC_USER8, &last);
}

// Counts from 1 as the dialog does: n = 8 reads PLC_USER1 + 7.
TerminalColors UserColours(int n)
{
    TerminalColors colors = {};
    GetProtLineColors(PLC_USER1 + n - 1, &colors);
    return colors;
}

// In the colour choice, changes only the red part (or only the blue part)
// and confirms: the rest of the result shows where the choice started.
void ChooseRedOnly(HWND hChooser)
{
    SetDlgItemInt(hChooser, COLOR_RED, kChosenRed, FALSE);
    PostCommand(hChooser, IDOK);
}
void ChooseBlueOnly(HWND hChooser)
{
    SetDlgItemInt(hChooser, COLOR_BLUE, kChosenBlue, FALSE);
    PostCommand(hChooser, IDOK);
}
void CancelChoice(HWND hChooser)
{
    // Changes a part before cancelling, so that a choice taken over in spite of Cancel could be
    // seen.
    SetDlgItemInt(hChooser, COLOR_GREEN, 0xFF, FALSE);
    PostCommand(hChooser, IDCANCEL);
}

TEST_F(FilterDialogs, ColorsOpeningFillsTheThirteenSamplesAndTheFields)
{
    struct Case {
        const char* pszName;
        const wchar_t* pszLanguage;
        const wchar_t* pszFace;
    };
    // The language decides the sample font: Japanese needs a face other than Courier New.
    const Case cases[] = {
        {"English", L"English", L"Courier New"},
        {"Japanese", L"Japanese", L"Arial Unicode MS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        wcscpy(Settings.Setting.szLanguage, c.pszLanguage);
        StoreUserColours();
        wcscpy(Settings.ProtView.aszFilter[0], L"F4 XX ");
        // Stored without a trailing blank and expected to be shown that way: opening the dialog
        // does not rewrite the text.
        wcscpy(Settings.ProtView.aszFilter[7], L"42");

        struct Expected {
            int idSample;
            int iColor;
            const wchar_t* pszText;
        };
        // Covers the five fixed line kinds and the two outer user colours; the loop further down
        // checks that the user samples between them exist. User samples show the same text as the
        // receive sample.
        const Expected expected[] = {
            {IDC_BMC_SAMPLE_RX, PLC_RX, L"Rx: 4F 04 D1"},
            {IDC_BMC_SAMPLE_TX, PLC_TX, L"Tx: F4 03 51"},
            {IDC_BMC_SAMPLE_NOTE, PLC_NOTE, L"Info"},
            {IDC_BMC_SAMPLE_ERROR, PLC_ERROR, L"Error!"},
            {IDC_BMC_SAMPLE_STATE, PLC_STATE, L"AUS -> LOS"},
            {IDC_BMC_SAMPLE1, PLC_USER1, L"Rx: 4F 04 D1"},
            {IDC_BMC_SAMPLE8, PLC_USER8, L"Rx: 4F 04 D1"},
        };
        // A new script for each language starts without sample records, so the second round cannot
        // pass on records left from the first.
        FilterDialogScript script;
        script.Then("look at the samples and cancel", IsColorsDialog, [&](HWND hDlg) {
            for (const Expected& e : expected) {
                const ColorSampleData* p = script.Sample(e.idSample);
                ASSERT_NE(p, nullptr) << e.idSample;
                TerminalColors colors = {};
                // Reads the colours in force instead of naming them, so the test does not depend
                // on the default colours.
                GetProtLineColors(e.iColor, &colors);
                EXPECT_EQ(p->cbSize, 700u);
                EXPECT_EQ(p->wKind, CSK_TEXT);
                EXPECT_EQ(p->dwFontFlags, 1u);
                EXPECT_STREQ(p->szFontFace, c.pszFace);
                EXPECT_STREQ(p->szText, e.pszText);
                EXPECT_EQ(p->crForeground, colors.crText) << e.idSample;
                EXPECT_EQ(p->crBackground, colors.crBack) << e.idSample;
            }
            for (int id = IDC_BMC_SAMPLE1; id <= IDC_BMC_SAMPLE8; ++id)
                EXPECT_NE(script.Sample(id), nullptr) << id;
            EXPECT_EQ(FieldText(hDlg, IDC_BMC_FILTER1), L"F4 XX ");
            EXPECT_EQ(FieldText(hDlg, IDC_BMC_FILTER2), L"");
            EXPECT_EQ(FieldText(hDlg, IDC_BMC_FILTER8), L"42");
            PostCommand(hDlg, IDCANCEL);
        });
        EXPECT_EQ(BusMonColorsDialog(script.Owner()), 0);
        script.ExpectFinished();
    }
}

TEST_F(FilterDialogs, ColorsOkStoresColoursAndTheFiltersThatParse)
{
    StoreUserColours();
    wcscpy(Settings.ProtView.aszFilter[0], L"01");
    wcscpy(Settings.ProtView.aszFilter[1], L"42 XX ");
    wcscpy(Settings.ProtView.aszFilter[2], L"03");
    // Remembered beforehand because user colour 2 was not set by the test, and cancelling its
    // choice must leave it alone.
    const COLORREF crBack2 = UserColours(2).crBack;

    FilterDialogScript script;
    // The posted command opens the colour choice on top of this dialog, so the next step waits for
    // the nested dialog. Once that closes, the step after it finds the colours dialog again.
    script.Then("choose the background of user colour 1", IsColorsDialog,
                [](HWND hDlg) { PostCommand(hDlg, IDC_BMC_BACK1); });
    script.Then("change its red part", IsColourChoice, ChooseRedOnly);
    script.Then("choose the text colour of user colour 8", IsColorsDialog,
                [](HWND hDlg) { PostCommand(hDlg, IDC_BMC_TEXT8); });
    script.Then("change its blue part", IsColourChoice, ChooseBlueOnly);
    script.Then("open the background choice of user colour 2", IsColorsDialog,
                [](HWND hDlg) { PostCommand(hDlg, IDC_BMC_BACK2); });
    script.Then("and cancel it", IsColourChoice, CancelChoice);
    script.Then("edit the filters and press OK", IsColorsDialog, [&](HWND hDlg) {
        const ColorSampleData* p = script.Sample(IDC_BMC_SAMPLE1);
        ASSERT_NE(p, nullptr);
        // The sample follows the choice before OK is pressed. Only red was changed, so 10 20 30
        // turns into C0 20 30, which also proves that the choice started from the stored
        // background.
        EXPECT_EQ(p->crBackground, RGB(kChosenRed, 0x20, 0x30));
        SetDlgItemTextW(hDlg, IDC_BMC_FILTER1, L"f4 xx");
        // Refused because 100 does not fit in a byte, so filter 2 must keep "42 XX ". The empty
        // text for filter 3 is valid and removes the stored "03".
        SetDlgItemTextW(hDlg, IDC_BMC_FILTER2, L"42 100");
        SetDlgItemTextW(hDlg, IDC_BMC_FILTER3, L"");
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(BusMonColorsDialog(script.Owner()), 1);
    script.ExpectFinished();

    EXPECT_EQ(UserColours(1).crBack, RGB(kChosenRed, 0x20, 0x30));
    EXPECT_EQ(UserColours(1).crText, kStoredText1);
    // Only the last part changes: 80 81 82 becomes 80 81 0F.
    EXPECT_EQ(UserColours(8).crText, RGB(0x80, 0x81, kChosenBlue));
    EXPECT_EQ(UserColours(8).crBack, kStoredBack8);
    EXPECT_EQ(UserColours(2).crBack, crBack2);
    EXPECT_STREQ(Settings.ProtView.aszFilter[0], L"F4 XX ");
    EXPECT_STREQ(Settings.ProtView.aszFilter[1], L"42 XX ");
    EXPECT_STREQ(Settings.ProtView.aszFilter[2], L"");
}

TEST_F(FilterDialogs, ColorsCancelAfterChoosingKeepsTheStoredColours)
{
    StoreUserColours();
    wcscpy(Settings.ProtView.aszFilter[0], L"42 XX ");

    FilterDialogScript script;
    script.Then("choose the background of user colour 1", IsColorsDialog,
                [](HWND hDlg) { PostCommand(hDlg, IDC_BMC_BACK1); });
    script.Then("change its red part", IsColourChoice, ChooseRedOnly);
    script.Then("change filter 1 and cancel", IsColorsDialog, [&](HWND hDlg) {
        const ColorSampleData* p = script.Sample(IDC_BMC_SAMPLE1);
        ASSERT_NE(p, nullptr);
        // Shows that the choice did reach the dialog; without this, the unchanged settings after
        // Cancel would prove little.
        EXPECT_EQ(p->crBackground, RGB(kChosenRed, 0x20, 0x30));
        SetDlgItemTextW(hDlg, IDC_BMC_FILTER1, L"55");
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(BusMonColorsDialog(script.Owner()), 0);

    EXPECT_EQ(UserColours(1).crBack, kStoredBack1);
    EXPECT_EQ(UserColours(1).crText, kStoredText1);
    EXPECT_STREQ(Settings.ProtView.aszFilter[0], L"42 XX ");

    // Appended to the same script once the first dialog has closed. The second opening attaches
    // its own records, so Sample returns those and not the ones holding the discarded colour.
    script.Then("the opened dialog shows the stored colours", IsColorsDialog, [&](HWND hDlg) {
        const ColorSampleData* p = script.Sample(IDC_BMC_SAMPLE1);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->crBackground, kStoredBack1);
        EXPECT_EQ(p->crForeground, kStoredText1);
        EXPECT_EQ(FieldText(hDlg, IDC_BMC_FILTER1), L"42 XX ");
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(BusMonColorsDialog(script.Owner()), 0);
    // Covers the steps of both openings, since they share one script.
    script.ExpectFinished();
}

}  // namespace
