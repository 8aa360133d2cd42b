// The single-cell dialog (dialog 150, modeless): one EEPROM cell read and
// written in hexadecimal, decimal and binary; the data-set thread serves
// its requests and closes it through the record.
#include <cwchar>

#include "core/app.h"
#include "core/frame.h"
#include "core/textutil.h"
#include "dialogs/dataset.h"
#include "ui/dataset.h"
#include "ui/dialog_util.h"
#include "ui/modeless.h"
#include "ui/ui.h"

namespace {

// The results and the thread's close request are polled.
const UINT_PTR kCellTimerId = 4;
const UINT kCellTimerMs = 100;
// The call to FormatBinary passes no length, so this size must hold the digits of kAddressBits and
// a terminator.
const int kFieldChars = 40;
const int kAddressBits = 16;
const int kValueBits = 8;
const WORD kMaxCellValue = 0xFF;

// Ties a control the user can type into to its number base and to the member of the record that
// receives the result.
struct CellField {
    int id;
    int iBase;
    // True stores the parsed number in wNewValue, false in wAddress.
    bool fNewValue;
};
const CellField kTypedFields[] = {
    {IDC_CELL_ADDRESS_HEX, 16, false}, {IDC_CELL_ADDRESS_DEC, 10, false}, {IDC_CELL_ADDRESS_BIN, 2, false},
    {IDC_CELL_NEW_HEX, 16, true},      {IDC_CELL_NEW_DEC, 10, true},      {IDC_CELL_NEW_BIN, 2, true},
};

// Null until OnCellInit has stored the record; messages that arrive earlier are why the dialog
// procedure tests the pointer.
EolCellRequest* RequestOf(HWND hDlg) { return reinterpret_cast<EolCellRequest*>(GetWindowLongPtrW(hDlg, DWLP_USER)); }

// wEnd is exclusive: with wFirst 0 and wEnd 0x200, 0x1FF passes and 0x200 does not. When the
// device goes away the thread sets both limits to 0, so no address passes and the Write button
// goes grey at the next update.
bool AddressInRange(const EolCellRequest* p)
{
    return p->wAddress != kCellNoEntry && p->wAddress >= p->wFirst && p->wAddress < p->wEnd;
}

// Sets the three fields of one row, except the one being typed into.
void SetRow(HWND hDlg, const int aid[3], int idTyped, const wchar_t* pszHex, const wchar_t* pszDec,
            const wchar_t* pszBin)
{
    const wchar_t* apsz[3] = {pszHex, pszDec, pszBin};
    // Rewriting the field under the caret would replace half-typed text and move the caret.
    // Callers pass 0 as idTyped to refresh the whole row.
    for (int i = 0; i < 3; i++)
        if (aid[i] != idTyped) SetDlgItemTextW(hDlg, aid[i], apsz[i]);
}

// Formats one number for all three fields: 26 with the format %02X gives "1A" and "26", plus its
// binary digits.
void SetNumberRow(HWND hDlg, const int aid[3], int idTyped, DWORD dwValue, const wchar_t* pszHexFormat, int cBits)
{
    wchar_t szHex[kFieldChars], szDec[kFieldChars], szBin[kFieldChars];
    swprintf(szHex, kFieldChars, pszHexFormat, static_cast<unsigned>(dwValue));
    swprintf(szDec, kFieldChars, L"%u", static_cast<unsigned>(dwValue));
    char szBinary[kFieldChars];
    FormatBinary(szBinary, dwValue, cBits);
    // Widens the narrow digits one by one; the terminator is copied before the break, so szBin is
    // always ended.
    for (int i = 0; i < kFieldChars; i++) {
        szBin[i] = static_cast<wchar_t>(static_cast<unsigned char>(szBinary[i]));
        if (!szBinary[i]) break;
    }
    SetRow(hDlg, aid, idTyped, szHex, szDec, szBin);
}

const int kAddressRow[3] = {IDC_CELL_ADDRESS_HEX, IDC_CELL_ADDRESS_DEC, IDC_CELL_ADDRESS_BIN};
const int kValueRow[3] = {IDC_CELL_VALUE_HEX, IDC_CELL_VALUE_DEC, IDC_CELL_VALUE_BIN};
const int kNewRow[3] = {IDC_CELL_NEW_HEX, IDC_CELL_NEW_DEC, IDC_CELL_NEW_BIN};

// Field text as a signed number in its base, reading up to the first
// character that is no digit; the low 16 bits, or kCellNoEntry for none.
WORD ParseTypedField(HWND hDlg, int idField, int iBase)
{
    const std::wstring text = DlgFieldText(hDlg, idField, kFieldChars);
    wchar_t* pEnd = nullptr;
    const long lValue = wcstol(text.c_str(), &pEnd, iBase);
    // wcstol returns 0 both for "0" and for text without digits; only the unmoved end pointer
    // tells them apart. Without this test an emptied field would mean address 0.
    if (pEnd == text.c_str()) return kCellNoEntry;
    // A typed "-1" becomes 0xFFFF here, which is above kMaxCellValue and so cannot be written as a
    // new value.
    return static_cast<WORD>(lValue & 0xFFFF);
}

}  // namespace

void UpdateDatasetCellDialog(HWND hDlg, EolCellRequest* p, int idTyped)
{
    // Setting an edit field's text sends EN_CHANGE before the call returns. OnCellTyped ignores it
    // while this flag is set; otherwise the dialog's own output would be parsed as typing.
    p->fUpdating = 1;
    if (AddressInRange(p)) SetNumberRow(hDlg, kAddressRow, idTyped, p->wAddress, L"%03X", kAddressBits);
    else SetRow(hDlg, kAddressRow, idTyped, L"?", L"?", L"?");
    // A fresh value is shown, a pending request blanks the row, and in the remaining case the old
    // text stays. That last case keeps the value visible while the user types, after OnCellTimer
    // has cleared fValueRead.
    if (p->fValueRead) SetNumberRow(hDlg, kValueRow, 0, p->bValue, L"%02X", kValueBits);
    else if (p->fReadReq || p->fWriteReq) SetRow(hDlg, kValueRow, 0, L"", L"", L"");
    if (!p->fNewValueEntered) SetRow(hDlg, kNewRow, idTyped, L"", L"", L"");
    else if (p->wNewValue <= kMaxCellValue) SetNumberRow(hDlg, kNewRow, idTyped, p->wNewValue, L"%02X", kValueBits);
    else SetRow(hDlg, kNewRow, idTyped, L"?", L"?", L"?");
    // OnCellWrite clears fNewValueEntered, so after a write the button stays disabled until
    // something is typed into the new-value row again.
    EnableWindow(GetDlgItem(hDlg, IDC_CELL_WRITE),
                 p->wNewValue <= kMaxCellValue && AddressInRange(p) && p->fNewValueEntered);
    p->fUpdating = 0;
}

namespace {

void OnCellInit(HWND hDlg, EolCellRequest* p)
{
    // Comes first because RequestOf finds the record through this slot.
    SetWindowLongPtrW(hDlg, DWLP_USER, reinterpret_cast<LONG_PTR>(p));
    DlgCenterOnFrame(hDlg);
    p->wNewValue = p->bValue;
    EnableWindow(GetDlgItem(hDlg, IDC_CELL_WRITE), FALSE);
    SetTimer(hDlg, kCellTimerId, kCellTimerMs, nullptr);
}

void OnCellTyped(HWND hDlg, EolCellRequest* p, int idField)
{
    if (p->fUpdating) return;
    for (const CellField& f : kTypedFields) {
        if (f.id != idField) continue;
        const WORD wValue = ParseTypedField(hDlg, f.id, f.iBase);
        if (f.fNewValue) {
            p->wNewValue = wValue;
            p->fNewValueEntered = 1;
        } else {
            p->wAddress = wValue;
        }
        // Passing the typed field lets the other two follow it: "1F" typed as a hexadecimal
        // address puts 31 into the decimal field. No device access starts here.
        UpdateDatasetCellDialog(hDlg, p, idField);
        return;
    }
}

void OnCellRead(HWND hDlg, EolCellRequest* p)
{
    if (!AddressInRange(p)) return;
    // Only raises a flag. The thread clears it, reads the cell and sets fValueRead, which the
    // timer picks up; until then the update below blanks the value row.
    p->fReadReq = 1;
    UpdateDatasetCellDialog(hDlg, p, 0);
}

void OnCellWrite(HWND hDlg, EolCellRequest* p)
{
    // Empties the new-value row and disables the button, but wNewValue keeps its number, which the
    // thread still needs for the write.
    p->fNewValueEntered = 0;
    UpdateDatasetCellDialog(hDlg, p, 0);
    if (!AddressInRange(p) || p->wNewValue > kMaxCellValue) return;
    // Raised only after the checks, since the thread may serve it at once from wAddress and
    // wNewValue. A successful write makes the thread request a read, so the dialog then shows what
    // the cell returns.
    p->fWriteReq = 1;
    UpdateDatasetCellDialog(hDlg, p, 0);
}

void OnCellClose(HWND hDlg, EolCellRequest* p)
{
    KillTimer(hDlg, kCellTimerId);
    DestroyWindow(hDlg);
    // Must come last: the thread leaves its loop on this flag, and the next single-cell job zeroes
    // the same record.
    p->fClosed = 1;
}

void OnCellTimer(HWND hDlg, EolCellRequest* p)
{
    if (p->fClose) return OnCellClose(hDlg, p);
    if (!p->fValueRead) return;
    // Draw before clearing the flag, because the update shows bValue only while fValueRead is set.
    UpdateDatasetCellDialog(hDlg, p, 0);
    p->fValueRead = 0;
}

INT_PTR CALLBACK DatasetCellDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    EolCellRequest* p = RequestOf(hDlg);
    switch (uMsg) {
    case WM_INITDIALOG: OnCellInit(hDlg, reinterpret_cast<EolCellRequest*>(lParam)); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_DATASET_CELL);
    case WM_TIMER:
        if (p && wParam == kCellTimerId) OnCellTimer(hDlg, p);
        return TRUE;
    case WM_COMMAND:
        if (!p) return FALSE;
        // Edit notifications are sorted out first by their code; the tests after it go by control
        // id alone. IDOK means read here and does not close the dialog.
        if (HIWORD(wParam) == EN_CHANGE) OnCellTyped(hDlg, p, LOWORD(wParam));
        else if (LOWORD(wParam) == IDOK) OnCellRead(hDlg, p);
        else if (LOWORD(wParam) == IDC_CELL_WRITE) OnCellWrite(hDlg, p);
        else if (LOWORD(wParam) == IDCANCEL) OnCellClose(hDlg, p);
        return TRUE;
    default: return FALSE;
    }
}

ModelessDialog CellDlg = {IDD_DATASET_CELL, DatasetCellDlgProc, nullptr, nullptr, FALSE};

}  // namespace

void DatasetCellDialog(HWND hwndOwner, WPARAM wParamRequest)
{
    EolCellRequest* p = reinterpret_cast<EolCellRequest*>(wParamRequest);
    // All requests share one dialog object, so a second one is ignored while the window exists.
    if (!p || ModelessDialogExists(&CellDlg)) return;
    OpenModelessDialog(&CellDlg, hwndOwner, wParamRequest);
}

HWND DatasetCellDialogWindow() { return ModelessDialogWindow(&CellDlg); }
