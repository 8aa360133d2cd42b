// The colour dialog of the actual-values graph (dialog 171, "Trend View
// Colors"): 22 colour samples with a chooser each, one background for all,
// thin or thick lines and two default sets. "OK" and "Accept" store the
// colours into the settings and hand them to the graph at once; "Close"
// leaves both as they were. It is a modeless dialog of the registry, so the
// graph can be watched while its colours change.
#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/frame.h"
#include "core/settings.h"
#include "core/terminal.h"
#include "core/textutil.h"
#include "dialogs/trend_colors.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/trend_view.h"
#include "ui/ui.h"

// The chooser in use (ui/trend_view.cpp keeps it behind SetTrendColorChooser).
extern TrendColorChooser pfnTrendColorChooser;

namespace {

const int kSlots = kTrendUserColours;        // 20 curves, lines, cursor
// Derived from the size of the stored setting, so that the copies between aclrCustom and
// abUserClrDef stay within both arrays.
const int kCustomColors = kTrendUserClrDefBytes / static_cast<int>(sizeof(COLORREF));
const wchar_t kszJapanese[] = L"Japanese";
const wchar_t kszFaceJapanese[] = L"Arial Unicode MS";
const wchar_t kszFaceOther[] = L"Courier New";
const DWORD kSampleFontFlags = 1;
const DWORD kSampleRecordBytes = sizeof(ColorSampleData);

// The dialog's working copy; user-interface thread, while the dialog exists.
struct TrendColorsState {
    ColorSampleData aSamples[kSlots];
    COLORREF aclrCustom[kCustomColors];
};
// Static because the sample controls are handed addresses inside it, which must stay valid after
// OnColorsInit has returned.
TrendColorsState ColorsState;

// Gives each sample control the address of its record; the control ids must run on without gaps
// from IDC_TREND_SAMPLE_FIRST. It is called again after a change to all records, while
// ChooseSlotColor alters one and only has that control repainted.
void AttachSamples(HWND hDlg)
{
    for (int i = 0; i < kSlots; i++)
        SendDlgItemMessageW(hDlg, IDC_TREND_SAMPLE_FIRST + i, WM_COLORSAMPLE_ATTACH, 0,
                            reinterpret_cast<LPARAM>(&ColorsState.aSamples[i]));
}

// Changes the preview only. ApplyColors reads the line width from the check box, not from wKind.
void SetSampleKinds(HWND hDlg, BOOL fThick)
{
    for (ColorSampleData& s : ColorsState.aSamples) s.wKind = fThick ? CSK_THICK_LINE : CSK_THIN_LINE;
    AttachSamples(hDlg);
}

// A set holds one foreground per slot and the common background at kTrendSetBackground. Line width
// and custom colours stay as they are, and nothing reaches the settings until ApplyColors runs.
void LoadSet(HWND hDlg, const COLORREF* aclrSet)
{
    for (int i = 0; i < kSlots; i++) {
        ColorsState.aSamples[i].crForeground = aclrSet[i];
        ColorsState.aSamples[i].crBackground = aclrSet[kTrendSetBackground];
    }
    AttachSamples(hDlg);
}

// Fills the working copy from the settings each time the dialog is created, which is why colours
// dropped with "Close" do not come back.
void OnColorsInit(HWND hDlg)
{
    DlgCenterOnFrame(hDlg);
    const bool fJapanese = wcscmp(Settings.Setting.szLanguage, kszJapanese) == 0;
    for (int i = 0; i < kSlots; i++) {
        ColorSampleData& s = ColorsState.aSamples[i];
        memset(&s, 0, sizeof s);
        s.cbSize = kSampleRecordBytes;
        s.crForeground = static_cast<COLORREF>(Settings.TrendView.aiUserClr[i]);
        s.crBackground = static_cast<COLORREF>(Settings.TrendView.iBackClr);
        s.wKind = Settings.TrendView.iThick ? CSK_THICK_LINE : CSK_THIN_LINE;
        // The sample's caption is taken from the control's own text, so it is set in the dialog
        // resource and not here.
        GetDlgItemTextW(hDlg, IDC_TREND_SAMPLE_FIRST + i, s.szText, kColorSampleTextChars);
        WcsCopyN(s.szFontFace, fJapanese ? kszFaceJapanese : kszFaceOther, kTermFaceChars);
        s.dwFontFlags = kSampleFontFlags;
    }
    memcpy(ColorsState.aclrCustom, Settings.TrendView.abUserClrDef, sizeof ColorsState.aclrCustom);
    CheckDlgButton(hDlg, IDC_TREND_THICK, Settings.TrendView.iThick ? BST_CHECKED : BST_UNCHECKED);
    // Last, when every record is complete.
    AttachSamples(hDlg);
}

void ChooseSlotColor(HWND hDlg, int iSlot)
{
    // The chooser works on a local colour, so the slot keeps its own when the chooser returns
    // FALSE.
    COLORREF clr = ColorsState.aSamples[iSlot].crForeground;
    if (!pfnTrendColorChooser(hDlg, &clr, ColorsState.aclrCustom)) return;
    ColorsState.aSamples[iSlot].crForeground = clr;
    // The custom colours go into the settings at once, without waiting for "OK" or "Accept", and
    // so survive a "Close".
    memcpy(Settings.TrendView.abUserClrDef, ColorsState.aclrCustom, sizeof ColorsState.aclrCustom);
    InvalidateRect(GetDlgItem(hDlg, IDC_TREND_SAMPLE_FIRST + iSlot), nullptr, TRUE);
}

void ChooseBackground(HWND hDlg)
{
    // Sample 0 can speak for all: OnColorsInit, LoadSet and this function give every sample the
    // same background, and ChooseSlotColor touches the foreground only.
    COLORREF clr = ColorsState.aSamples[0].crBackground;
    if (!pfnTrendColorChooser(hDlg, &clr, ColorsState.aclrCustom)) return;
    for (ColorSampleData& s : ColorsState.aSamples) s.crBackground = clr;
    memcpy(Settings.TrendView.abUserClrDef, ColorsState.aclrCustom, sizeof ColorsState.aclrCustom);
    AttachSamples(hDlg);
}

void ApplyColors(HWND hDlg)
{
    for (int i = 0; i < kSlots; i++)
        Settings.TrendView.aiUserClr[i] = static_cast<int>(ColorsState.aSamples[i].crForeground);
    Settings.TrendView.iBackClr = static_cast<int>(ColorsState.aSamples[0].crBackground);
    Settings.TrendView.iThick = IsDlgButtonChecked(hDlg, IDC_TREND_THICK) == BST_CHECKED ? 1 : 0;
    // The settings are complete before the graph is told, as the call passes it nothing but its
    // window. Without a graph window the colours are just stored.
    HWND hwndGraph = GetTrendGraphWindow();
    if (hwndGraph) ApplyTrendSettings(hwndGraph);
}

void CloseColors(HWND hDlg)
{
    // Detaches the records while the controls still exist; after DestroyWindow there would be none
    // left to receive the message.
    for (int i = 0; i < kSlots; i++) SendDlgItemMessageW(hDlg, IDC_TREND_SAMPLE_FIRST + i, WM_COLORSAMPLE_ATTACH, 0, 0);
    DestroyWindow(hDlg);
}

void OnColorsCommand(HWND hDlg, int idControl)
{
    // The chooser buttons have consecutive ids, one per slot: IDC_TREND_COLOR_FIRST + 5 is slot 5.
    // The upper bound is exclusive, which keeps the index inside aSamples.
    if (idControl >= IDC_TREND_COLOR_FIRST && idControl < IDC_TREND_COLOR_FIRST + kSlots) {
        ChooseSlotColor(hDlg, idControl - IDC_TREND_COLOR_FIRST);
        return;
    }
    switch (idControl) {
    case IDC_TREND_BACKGROUND: ChooseBackground(hDlg); break;
    case IDC_TREND_DEFAULTS1: LoadSet(hDlg, akTrendColorSet1); break;
    case IDC_TREND_DEFAULTS2: LoadSet(hDlg, akTrendColorSet2); break;
    case IDC_TREND_THICK: SetSampleKinds(hDlg, IsDlgButtonChecked(hDlg, IDC_TREND_THICK) == BST_CHECKED); break;
    case IDC_TREND_ACCEPT: ApplyColors(hDlg); break;
    case IDOK:
        // Must come before CloseColors, because ApplyColors still reads the thick-line check box
        // from the dialog.
        ApplyColors(hDlg);
        CloseColors(hDlg);
        break;
    case IDCANCEL: CloseColors(hDlg); break;
    default: break;
    }
}

INT_PTR CALLBACK TrendColorsDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM)
{
    switch (uMsg) {
    case WM_INITDIALOG: OnColorsInit(hDlg); return TRUE;
    // Closing the window from its title bar also arrives here, since the default dialog handling
    // turns WM_CLOSE into an IDCANCEL command.
    case WM_COMMAND: OnColorsCommand(hDlg, LOWORD(wParam)); return TRUE;
    default: return FALSE;
    }
}

ModelessDialog TrendColorsDlg = {IDD_TREND_COLORS, TrendColorsDlgProc, nullptr, nullptr, FALSE};

}  // namespace

void ShowTrendColorsDialog(HWND hwndOwner)
{
    // The class has to be registered first: a dialog is not created when its template names an
    // unknown window class.
    RegisterColorSampleClass(GetModuleHandleW(nullptr));
    OpenModelessDialog(&TrendColorsDlg, hwndOwner, 0);
}

HWND GetTrendColorsDialog() { return ModelessDialogWindow(&TrendColorsDlg); }
void CloseTrendColorsDialog() { CloseModelessDialog(&TrendColorsDlg); }
