// The summary viewer (dialog 162, "Text view"): a saved summary shown whole
// in a rich-edit control and printed again on two columns.
#include <windows.h>
#include <richedit.h>

#include <string>

#include "core/app.h"
#include "core/frame.h"
#include "core/settings.h"
#include "dialogs/summary.h"
#include "ui/dialog_util.h"
#include "ui/summary.h"
#include "ui/ui.h"

namespace {

const int kViewerPointSize = 9;
const LONG kTwipsPerPoint = 20;
const UINT kUnicodeCodePage = 1200;   // EM_SETTEXTEX: the text is UTF-16
const wchar_t kViewerFace[] = L"Courier New";
const wchar_t kJapaneseFace[] = L"Arial Unicode MS";

struct TextViewState {
    const std::wstring* pText;
    const wchar_t* pszCaption;
};

void SetViewerFormat(HWND hwndEdit)
{
    CHARFORMAT2W cf = {};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_BOLD | CFM_FACE | CFM_SIZE | CFM_CHARSET;
    cf.dwEffects = CFE_BOLD;
    cf.yHeight = kViewerPointSize * kTwipsPerPoint;
    const bool fJapanese = wcscmp(Settings.Setting.szLanguage, L"Japanese") == 0;
    cf.bCharSet = fJapanese ? SHIFTJIS_CHARSET : DEFAULT_CHARSET;
    lstrcpynW(cf.szFaceName, fJapanese ? kJapaneseFace : kViewerFace, LF_FACESIZE);
    // The default format as well: the text set afterwards takes it.
    SendMessageW(hwndEdit, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf));
    SendMessageW(hwndEdit, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
}

void OnTextViewInit(HWND hDlg, TextViewState* pState)
{
    DlgInitModal(hDlg, reinterpret_cast<LPARAM>(pState));
    if (pState->pszCaption) SetWindowTextW(hDlg, pState->pszCaption);
    HWND hwndEdit = GetDlgItem(hDlg, IDC_TEXT_VIEW_EDIT);
    // The control's default limit (32767 characters) would cut a summary.
    SendMessageW(hwndEdit, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(pState->pText->size() + 1));
    SetViewerFormat(hwndEdit);
    SETTEXTEX st = {ST_DEFAULT, kUnicodeCodePage};
    SendMessageW(hwndEdit, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&st), reinterpret_cast<LPARAM>(pState->pText->c_str()));
    // The summary is read from its start. Focus given by the dialog manager
    // selects the whole text, and the text set leaves the caret at its end:
    // the viewer opened with everything selected and scrolled to the last line.
    SendMessageW(hwndEdit, EM_SETSEL, 0, 0);
    SendMessageW(hwndEdit, EM_SCROLLCARET, 0, 0);
    SetFocus(hwndEdit);
}

void OnTextViewPrint(HWND hDlg, const TextViewState* pState)
{
    std::wstring left;
    std::wstring right;
    SplitSummaryText(*pState->pText, &left, &right);
    PrintSummary(hDlg, L"", left, right);
}

INT_PTR CALLBACK TextViewDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    const TextViewState* pState = DlgState<TextViewState>(hDlg);
    switch (uMsg) {
    case WM_INITDIALOG: OnTextViewInit(hDlg, reinterpret_cast<TextViewState*>(lParam)); return FALSE;  // focus set
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_TEXT_VIEW);
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hDlg, LOWORD(wParam));
            return TRUE;
        }
        if (LOWORD(wParam) == IDC_TEXT_VIEW_PRINT && pState) {
            OnTextViewPrint(hDlg, pState);
            return TRUE;
        }
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace

void EnsureRichEditLoaded()
{
    static HMODULE hRichEdit20 = nullptr;
    if (!hRichEdit20) hRichEdit20 = LoadLibraryW(L"riched20.dll");
}

void ShowSummaryFile(HWND hwndOwner, const wchar_t* pszCaption, HANDLE hFile)
{
    std::wstring text;
    if (!ReadSummaryText(hFile, &text)) return;
    EnsureRichEditLoaded();
    TextViewState state = {&text, pszCaption};
    DialogBoxParamW(hResInstance, MAKEINTRESOURCEW(IDD_TEXT_VIEW), hwndOwner, TextViewDlgProc,
                    reinterpret_cast<LPARAM>(&state));
}
