// The data-set editor (dialog 138, modal): the data set in the hex editor,
// programmed into the device or saved into a file.
#include "core/app.h"
#include "core/frame.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "dialogs/dataset.h"
#include "ui/dataset.h"
#include "ui/dialog_util.h"
#include "ui/eol_file.h"
#include "ui/hex_edit.h"
#include "ui/ui.h"

namespace {

// The thread's cancel is polled: a stopped device closes the editor within
// one period, without programming.
const UINT_PTR kEditorTimerId = 6;
const UINT kEditorTimerMs = 100;

DatasetDialogRequest* RequestOf(HWND hDlg) { return DlgState<DatasetDialogRequest>(hDlg); }

// Valid only for the editor's request: the address dialog uses the same record type with an
// EepromJob behind pData.
HexEditData* DataOf(const DatasetDialogRequest* p) { return static_cast<HexEditData*>(p->pData); }

void OnEditorInit(HWND hDlg, DatasetDialogRequest* p)
{
    DlgInitModal(hDlg, reinterpret_cast<LPARAM>(p));
    SendDlgItemMessageW(hDlg, IDC_HEX_EDIT, WM_HEX_SETDATA, reinterpret_cast<WPARAM>(DataOf(p)), 0);
    SendMessageW(hDlg, DM_SETDEFID, IDC_HEX_EDIT, 0);
    SetFocus(GetDlgItem(hDlg, IDC_HEX_EDIT));
    SetTimer(hDlg, kEditorTimerId, kEditorTimerMs, nullptr);
}

// The common way out for Program (1), Cancel and the polled cancel (both 0). RunEditor goes on to
// programming only for a result of 1.
void EndEditor(HWND hDlg, DatasetDialogRequest* p, LONG fResult)
{
    p->fResult = fResult;
    KillTimer(hDlg, kEditorTimerId);
    EndDialog(hDlg, fResult);
}

void OnEditorSave(HWND hDlg, DatasetDialogRequest* p)
{
    wchar_t szName[kSettingPathChars];
    // The file dialog works on a copy, so cancelling it leaves the remembered path unchanged.
    // Saving does not end the editor.
    WcsCopyN(szName, Settings.Setting.szWriteEOL, kSettingPathChars);
    if (!fGetEolFileName(hDlg, szName, kSettingPathChars, TRUE)) return;
    WcsCopyN(Settings.Setting.szWriteEOL, szName, kSettingPathChars);
    WriteEolFile(szName, DataOf(p)->pJob);
}

INT_PTR CALLBACK DatasetEditorDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    DatasetDialogRequest* p = RequestOf(hDlg);
    switch (uMsg) {
    // FALSE keeps the focus that OnEditorInit gave to the hex editor; TRUE would let the dialog
    // manager move it to the default control.
    case WM_INITDIALOG: OnEditorInit(hDlg, reinterpret_cast<DatasetDialogRequest*>(lParam)); return FALSE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_DATASET_EDITOR);
    case WM_TIMER:
        // The waiting thread sets fCancel when the device stops or the program ends.
        if (p && wParam == kEditorTimerId && p->fCancel) EndEditor(hDlg, p, 0);
        return TRUE;
    case WM_COMMAND:
        if (!p) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK: EndEditor(hDlg, p, 1); break;
        case IDCANCEL: EndEditor(hDlg, p, 0); break;
        case IDC_SAVE_TO_FILE: OnEditorSave(hDlg, p); break;
        default: break;
        }
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void DatasetEditorDialog(HWND hwndOwner, WPARAM wParamRequest)
{
    DatasetDialogRequest* p = reinterpret_cast<DatasetDialogRequest*>(wParamRequest);
    if (!p || !p->pData) return;
    DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_DATASET_EDITOR), hwndOwner, DatasetEditorDlgProc,
                    reinterpret_cast<LPARAM>(p));
    // Set only after the modal dialog has returned: once the thread sees it, it reads fResult and
    // may free the cells the editor was showing. It is also set when the dialog could not be
    // created; fResult then still holds the 0 from RunEditor, so nothing is programmed.
    p->fDone = 1;
}
