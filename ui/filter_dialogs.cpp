// The protocol colour dialog and the bus-monitor filter dialog.
#include "ui/filter_dialogs.h"

#include <commdlg.h>

#include <cwchar>

#include "core/app.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "core/terminal.h"
#include "core/winutil.h"
#include "dialogs/protocol_filters.h"
#include "resources/string_ids.h"
#include "core/msgfilter.h"

namespace {

// Samples of the colour dialog: the five predefined colours first, then the
// eight user colours.
const int kPredefinedSamples = 5;
// With the eight user colours this makes 13 records: indices 0 to 4 are the predefined samples, 5
// to 12 the user samples.
const int kColorSamples = kPredefinedSamples + kProtUserColours;
// ChooseColorW reads and writes exactly sixteen entries, so the array must not be shorter.
const int kCustomColours = 16;

// Fields read from or written to the dialogs hold what a filter setting
// holds: at most kSettingFilterChars - 1 characters.
const int kFilterFieldChars = kSettingFilterChars;

const wchar_t kszJapanese[] = L"Japanese";
const wchar_t kszSampleFaceJapanese[] = L"Arial Unicode MS";
const wchar_t kszSampleFace[] = L"Courier New";

// One predefined sample: its line kind, its control and its text.
struct PredefinedSample {
    int iColor;
    int idSample;
    UINT idText;
};
// The position in this table is also the record's index in aColorSample: OnColorsInitDialog runs
// through both with the same counter.
const PredefinedSample kaPredefined[kPredefinedSamples] = {
    {PLC_RX, IDC_BMC_SAMPLE_RX, IDS_SAMPLE_RX},
    {PLC_TX, IDC_BMC_SAMPLE_TX, IDS_SAMPLE_TX},
    {PLC_NOTE, IDC_BMC_SAMPLE_NOTE, IDS_SAMPLE_NOTE},
    {PLC_ERROR, IDC_BMC_SAMPLE_ERROR, IDS_SAMPLE_ERROR},
    {PLC_STATE, IDC_BMC_SAMPLE_STATE, IDS_SAMPLE_STATE},
};

// The records the samples paint from, filled at each opening; the custom
// colours of the colour choice, kept for the program's run (all black at
// start). Both written and read in the user-interface thread only.
ColorSampleData aColorSample[kColorSamples];
COLORREF acrCustomColours[kCustomColours];

// iUser counts from 0, so user sample 2 is record 5 + 2 = 7.
ColorSampleData& UserSample(int iUser)
{
    return aColorSample[kPredefinedSamples + iUser];
}

// Clears the whole record first, so nothing of an earlier opening survives. The clearing takes the
// colours too, so AttachColorSample has to come after it.
void InitColorSample(ColorSampleData* pSample, UINT idText)
{
    *pSample = ColorSampleData{};
    pSample->cbSize = sizeof(ColorSampleData);
    pSample->wKind = CSK_TEXT;
    pSample->dwFontFlags = SFX_BOLD;
    // The comparison is exact, including upper and lower case; any other language name gets the
    // default face.
    const bool fJapanese = wcscmp(Settings.Setting.szLanguage, kszJapanese) == 0;
    wcscpy(pSample->szFontFace, fJapanese ? kszSampleFaceJapanese : kszSampleFace);
    LoadStringW(Program.hResInstance, idText, pSample->szText, kColorSampleTextChars);
}

// Sets the colours before the control learns of the record. The message carries the record's
// address, so the record has to outlive the dialog; the static array aColorSample ensures that,
// where a local record would not.
void AttachColorSample(HWND hDlg, int idSample, ColorSampleData* pSample,
                       const TerminalColors& colors)
{
    pSample->crForeground = colors.crText;
    pSample->crBackground = colors.crBack;
    SendDlgItemMessageW(hDlg, idSample, WM_COLORSAMPLE_ATTACH, 0, reinterpret_cast<LPARAM>(pSample));
}

// Rebuilds every record from the current settings, so colours chosen in an earlier opening and
// then cancelled do not reappear.
void OnColorsInitDialog(HWND hDlg)
{
    CenterWindow(hDlg, Program.hwndFrame, kCenterAxis, kCenterAxis);
    for (int i = 0; i < kPredefinedSamples; ++i) {
        InitColorSample(&aColorSample[i], kaPredefined[i].idText);
        TerminalColors colors = {};
        GetProtLineColors(kaPredefined[i].iColor, &colors);
        AttachColorSample(hDlg, kaPredefined[i].idSample, &aColorSample[i], colors);
    }
    for (int n = 0; n < kProtUserColours; ++n) {
        // The user samples show the text of the received-telegram sample.
        InitColorSample(&UserSample(n), IDS_SAMPLE_RX);
        TerminalColors colors = {};
        // Line kinds, sample controls and filter fields are all reached by adding n to the first
        // one, so each of these groups must stay numbered consecutively and in the same order.
        GetProtLineColors(PLC_USER1 + n, &colors);
        AttachColorSample(hDlg, IDC_BMC_SAMPLE1 + n, &UserSample(n), colors);

        wchar_t szFilter[kFilterFieldChars] = {};
        GetProtFilter(PLC_USER1 + n, szFilter, kFilterFieldChars);
        // One less than the buffer leaves room for the terminator, so OnColorsOk can read back
        // whatever was typed without cutting it.
        SendDlgItemMessageW(hDlg, IDC_BMC_FILTER1 + n, EM_LIMITTEXT, kFilterFieldChars - 1, 0);
        SetDlgItemTextW(hDlg, IDC_BMC_FILTER1 + n, szFilter);
    }
}

// Lets the user choose a colour starting from *pcrColour; TRUE and the
// choice in *pcrColour when confirmed.
BOOL fChooseSampleColour(HWND hDlg, COLORREF* pcrColour)
{
    CHOOSECOLORW cc = {};
    cc.lStructSize = sizeof(cc);
    cc.hwndOwner = hDlg;
    cc.rgbResult = *pcrColour;
    // The system dialog writes the user's custom colours back into this array, which is why it is
    // static and not local.
    cc.lpCustColors = acrCustomColours;
    // Without CC_RGBINIT the dialog would ignore rgbResult and not start from the current colour.
    cc.Flags = CC_RGBINIT;
    // Zero means cancelled or failed; both leave *pcrColour as it was.
    if (!ChooseColorW(&cc)) return FALSE;
    *pcrColour = cc.rgbResult;
    return TRUE;
}

// Changes only the sample's record. The settings follow in OnColorsOk, so Cancel needs no undo.
void OnColorsChoose(HWND hDlg, int iUser, bool fBackground)
{
    ColorSampleData& sample = UserSample(iUser);
    // A reference into the record: the assignment below changes what the sample paints from, with
    // no second attach.
    COLORREF& crColour = fBackground ? sample.crBackground : sample.crForeground;
    COLORREF crChosen = crColour;
    if (!fChooseSampleColour(hDlg, &crChosen)) return;
    crColour = crChosen;
    // The control is not told that its record changed, so it has to be repainted explicitly.
    InvalidateRect(GetDlgItem(hDlg, IDC_BMC_SAMPLE1 + iUser), nullptr, TRUE);
}

// Takes the colours from the sample records and the filters from the edit fields. The predefined
// samples are for display only and are not written back.
void OnColorsOk(HWND hDlg)
{
    for (int n = 0; n < kProtUserColours; ++n) {
        const TerminalColors colors = {UserSample(n).crForeground, UserSample(n).crBackground};
        SetProtLineColors(PLC_USER1 + n, &colors);

        wchar_t szFilter[kFilterFieldChars] = {};
        GetDlgItemTextW(hDlg, IDC_BMC_FILTER1 + n, szFilter, kFilterFieldChars);
        MsgFilter filter;
        if (ParseMsgFilter(szFilter, &filter, kMsgFilterEntries))
            SetProtFilter(PLC_USER1 + n, &filter);
    }
    EndDialog(hDlg, 1);
}

void OnColorsCommand(HWND hDlg, int idCommand)
{
    // Subtracting the first identifier gives the index from 0: the third background button gives
    // 2. The identifiers of each group must therefore be consecutive.
    if (idCommand >= IDC_BMC_BACK1 && idCommand <= IDC_BMC_BACK8) {
        OnColorsChoose(hDlg, idCommand - IDC_BMC_BACK1, true);
    } else if (idCommand >= IDC_BMC_TEXT1 && idCommand <= IDC_BMC_TEXT8) {
        OnColorsChoose(hDlg, idCommand - IDC_BMC_TEXT1, false);
    } else if (idCommand == IDOK) {
        OnColorsOk(hDlg);
    } else if (idCommand == IDCANCEL) {
        EndDialog(hDlg, 0);
    }
}

void OnFilterInitDialog(HWND hDlg)
{
    CenterWindow(hDlg, Program.hwndFrame, kCenterAxis, kCenterAxis);
    for (int n = 0; n < kBusMonFilters; ++n) {
        // The setting is a fixed array that need not hold a terminator.
        wchar_t szFilter[kFilterFieldChars] = {};
        // At most kFilterFieldChars - 1 characters are copied into a zeroed buffer, so the last
        // element stays the terminator. An array filled to its end is shown without its last
        // character.
        wmemcpy(szFilter, Settings.BusMon.aszFilter[n],
                wcsnlen(Settings.BusMon.aszFilter[n], kFilterFieldChars - 1));
        SendDlgItemMessageW(hDlg, IDC_BMF_FILTER1 + n, EM_LIMITTEXT, kFilterFieldChars - 1, 0);
        SetDlgItemTextW(hDlg, IDC_BMF_FILTER1 + n, szFilter);
    }
}

// Handles each filter on its own: one that does not parse is skipped and the following ones are
// still stored.
void OnFilterOk(HWND hDlg)
{
    for (int n = 0; n < kBusMonFilters; ++n) {
        wchar_t szFilter[kFilterFieldChars] = {};
        GetDlgItemTextW(hDlg, IDC_BMF_FILTER1 + n, szFilter, kFilterFieldChars);
        MsgFilter filter;
        if (!ParseMsgFilter(szFilter, &filter, kMsgFilterEntries)) continue;
        SetBusMonFilter(n, &filter);
        // The text is written from the parsed filter, not from the field, so both stored forms
        // agree. The next opening shows this form, which may differ from what was typed.
        FormatMsgFilter(&filter, Settings.BusMon.aszFilter[n], kSettingFilterChars);
    }
    EndDialog(hDlg, 1);
}

void OnFilterCommand(HWND hDlg, int idCommand)
{
    if (idCommand == IDOK) {
        OnFilterOk(hDlg);
    } else if (idCommand == IDCANCEL) {
        EndDialog(hDlg, 0);
    }
}

}  // namespace

// Only the control's identifier is passed on; the notification code in the high word is dropped.
// FALSE leaves a message to the system's default dialog handling.
INT_PTR CALLBACK BusMonColorsDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        OnColorsInitDialog(hDlg);
        return TRUE;
    case WM_COMMAND:
        OnColorsCommand(hDlg, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

// Needs no state record: the handlers work directly on the settings, so lParam stays unused.
INT_PTR CALLBACK BusMonFilterDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG:
        OnFilterInitDialog(hDlg);
        return TRUE;
    case WM_COMMAND:
        OnFilterCommand(hDlg, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

int BusMonColorsDialog(HWND hwndOwner)
{
    // DialogBoxParamW gives -1 when the dialog cannot be created. Comparing with 1 turns that into
    // 0, so callers see it as a Cancel.
    return DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_BUSMON_COLORS), hwndOwner,
                           BusMonColorsDlgProc, 0) == 1 ? 1 : 0;
}

int BusMonFilterDialog(HWND hwndOwner)
{
    // As in the colour dialog, only the 1 from OnFilterOk counts as OK; a failed creation gives 0.
    return DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_BUSMON_FILTER), hwndOwner,
                           BusMonFilterDlgProc, 0) == 1 ? 1 : 0;
}
