// The address dialog (dialog 149, modal): the data set's range and its
// checksum area when the device does not know them.
#include <cstdlib>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/settings.h"
#include "dialogs/dataset.h"
#include "resources/string_ids.h"
#include "ui/dataset.h"
#include "ui/dialog_util.h"
#include "ui/ui.h"

namespace {

// The thread's cancel is polled: a stopped device closes the dialog within
// one period.
const UINT_PTR kAddressTimerId = 5;
const UINT kAddressTimerMs = 100;
const int kFieldChars = 32;
const DWORD kMaxAddress = 0xFFFF;

// Lives on the stack of DatasetAddressDialog, which is enough because the dialog is modal.
// wEndOnOpening tells SetRange whether the job's cell array still has the right length.
struct AddressDialogState {
    DatasetDialogRequest* pRequest;
    WORD wEndOnOpening;
};

EepromJob* JobOf(const AddressDialogState* pState) { return static_cast<EepromJob*>(pState->pRequest->pData); }

void SetHexField(HWND hDlg, int idField, DWORD dwValue)
{
    wchar_t sz[kFieldChars];
    swprintf(sz, kFieldChars, L"%X", static_cast<unsigned>(dwValue));
    SetDlgItemTextW(hDlg, idField, sz);
}

// The field's number in its base: nothing converted, characters left over
// or a value above 0xFFFF make it wrong.
bool ReadField(HWND hDlg, int idField, int iBase, WORD* pwValue)
{
    const std::wstring text = DlgFieldText(hDlg, idField, kFieldChars);
    const wchar_t* psz = text.c_str();
    wchar_t* pEnd = nullptr;
    // A number too large for wcstoul comes back as ULONG_MAX, so the limit below refuses it as
    // well.
    const unsigned long ulValue = wcstoul(psz, &pEnd, iBase);
    if (pEnd == psz || *pEnd != L'\0' || ulValue > kMaxAddress) return false;
    *pwValue = static_cast<WORD>(ulValue);
    return true;
}

struct AddressInput {
    WORD wStart, wSize, wCheckStart, wCheckEnd, wCheckAddress;
};

// The start is read as hexadecimal, the size as decimal. The size is the end address, exclusive,
// and not a count from the start, which is why the start must lie below it: start 10 and size 512
// cover the cells 0x10 to 0x1FF.
bool ReadRange(HWND hDlg, AddressInput* pIn)
{
    return ReadField(hDlg, IDC_DATASET_START, 16, &pIn->wStart) && ReadField(hDlg, IDC_DATASET_SIZE, 10, &pIn->wSize) &&
           pIn->wSize != 0 && pIn->wStart < pIn->wSize;
}

// A checksum area or address at or beyond the size would make every
// checksum loop run past the cells.
bool ChecksumPlausible(HWND hDlg, AddressInput* pIn)
{
    // Needs pIn->wStart and pIn->wSize, so ReadRange must have succeeded on the same record
    // before.
    if (!ReadField(hDlg, IDC_CHECKSUM_START, 16, &pIn->wCheckStart) ||
        !ReadField(hDlg, IDC_CHECKSUM_END, 16, &pIn->wCheckEnd) ||
        !ReadField(hDlg, IDC_CHECKSUM_ADDRESS, 16, &pIn->wCheckAddress))
        return false;
    if (pIn->wCheckStart >= pIn->wCheckEnd || pIn->wCheckStart < pIn->wStart) return false;
    // Both ends belong to the area here. A checksum cell inside it would be part of its own sum.
    if (pIn->wCheckAddress >= pIn->wCheckStart && pIn->wCheckAddress <= pIn->wCheckEnd) return false;
    // The size is exclusive: with 512 the highest address allowed is 0x1FF.
    return pIn->wCheckEnd < pIn->wSize && pIn->wCheckAddress < pIn->wSize;
}

void Refuse(HWND hDlg, UINT idText)
{
    MessageBoxById(Program.hResInstance, hDlg, IDS_WRONG_INPUT, idText, MB_OK | MB_ICONEXCLAMATION);
}

void SetRange(AddressDialogState* pState, WORD wStart, WORD wSize)
{
    EepromJob* pJob = JobOf(pState);
    pJob->wFirst = wStart;
    pJob->wEnd = wSize;
    // The array is allocated by the end address alone, so a new start keeps the cells and their
    // contents, while a new end replaces them and what they held is lost.
    if (!pJob->pCells || wSize != pState->wEndOnOpening) {
        std::free(pJob->pCells);
        pJob->pCells = AllocEepromCells(wSize);
    }
}

void OnAddressInit(HWND hDlg, AddressDialogState* pState)
{
    DlgInitModal(hDlg, reinterpret_cast<LPARAM>(pState));
    const EepromJob* pJob = JobOf(pState);
    // Remembered before anything is changed, since SetRange overwrites wEnd before it compares.
    pState->wEndOnOpening = pJob->wEnd;
    const EepromSection& s = Settings.EEPROM;
    // A range of 0 to 0 means that the job knows none; the fields then offer the values last
    // stored in the settings.
    const bool fRange = pJob->wFirst != 0 || pJob->wEnd != 0;
    SetHexField(hDlg, IDC_DATASET_START, fRange ? pJob->wFirst : static_cast<DWORD>(s.iStart));
    DlgSetFieldNumber(hDlg, IDC_DATASET_SIZE, fRange ? pJob->wEnd : static_cast<DWORD>(s.iSize));
    // Only the first area can be shown and edited; any others of the job do not appear.
    const bool fArea = pJob->pAreas && pJob->nAreas;
    SetHexField(hDlg, IDC_CHECKSUM_START, fArea ? pJob->pAreas[0].wFrom : static_cast<DWORD>(s.iCheckStart));
    SetHexField(hDlg, IDC_CHECKSUM_END, fArea ? pJob->pAreas[0].wTo : static_cast<DWORD>(s.iCheckEnd));
    SetHexField(hDlg, IDC_CHECKSUM_ADDRESS, fArea ? pJob->pAreas[0].wChecksumAddress : static_cast<DWORD>(s.iCheckSum));
    SetTimer(hDlg, kAddressTimerId, kAddressTimerMs, nullptr);
}

// Every way out passes here, so that the request holds its result before the dialog ends and
// DatasetAddressDialog reports fDone.
void EndAddressDialog(HWND hDlg, AddressDialogState* pState, LONG fResult)
{
    pState->pRequest->fResult = fResult;
    KillTimer(hDlg, kAddressTimerId);
    EndDialog(hDlg, fResult);
}

void OnAddressOk(HWND hDlg, AddressDialogState* pState)
{
    AddressInput in = {};
    // Both checks come before the first change: a refused entry leaves job and settings as they
    // were, and the dialog stays open for correction.
    if (!ReadRange(hDlg, &in)) return Refuse(hDlg, IDS_DATASET_AREA_IMPLAUSIBLE);
    if (!ChecksumPlausible(hDlg, &in)) return Refuse(hDlg, IDS_CHECKSUM_AREA_IMPLAUSIBLE);
    EepromJob* pJob = JobOf(pState);
    // A job without areas gets room for one; when that allocation fails, nAreas stays 0 and the
    // data set goes on without a checksum area.
    if (!pJob->pAreas || pJob->nAreas == 0) {
        std::free(pJob->pAreas);
        pJob->pAreas = AllocChecksumAreas(1);
        pJob->nAreas = pJob->pAreas ? 1 : 0;
    }
    // Replaces the first area as a whole, its kind included; further areas keep their contents.
    if (pJob->pAreas) pJob->pAreas[0] = ChecksumArea{in.wCheckStart, in.wCheckEnd, in.wCheckAddress, CHK_SUM8};
    SetRange(pState, in.wStart, in.wSize);
    // Kept as the proposal for the next data set whose range or checksum area is unknown.
    EepromSection& s = Settings.EEPROM;
    s.iStart = in.wStart;
    s.iSize = in.wSize;
    s.iCheckStart = in.wCheckStart;
    s.iCheckEnd = in.wCheckEnd;
    s.iCheckSum = in.wCheckAddress;
    EndAddressDialog(hDlg, pState, 0);
}

// Checks and takes over the range only. The checksum fields are not read, and the job's areas and
// the settings remain unchanged.
void OnWithoutChecksum(HWND hDlg, AddressDialogState* pState)
{
    AddressInput in = {};
    if (!ReadRange(hDlg, &in)) return Refuse(hDlg, IDS_DATASET_AREA_IMPLAUSIBLE);
    SetRange(pState, in.wStart, in.wSize);
    EndAddressDialog(hDlg, pState, 0);
}

void OnAddressTimer(HWND hDlg, AddressDialogState* pState)
{
    // Result 1 is the same as for Cancel, so the waiting thread sees one kind of ending without
    // data.
    if (pState->pRequest->fCancel) EndAddressDialog(hDlg, pState, 1);
}

INT_PTR CALLBACK DatasetAddressDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    AddressDialogState* pState = DlgState<AddressDialogState>(hDlg);
    switch (uMsg) {
    case WM_INITDIALOG: OnAddressInit(hDlg, reinterpret_cast<AddressDialogState*>(lParam)); return TRUE;
    case WM_QUERY_HELP_ID: return DlgAnswerHelpQuery(hDlg, IDD_DATASET_ADDRESS);
    case WM_TIMER:
        if (pState && wParam == kAddressTimerId) OnAddressTimer(hDlg, pState);
        return TRUE;
    case WM_COMMAND:
        // Messages can arrive before WM_INITDIALOG has attached the state; without it there is no
        // job to work on.
        if (!pState) return FALSE;
        switch (LOWORD(wParam)) {
        case IDOK: OnAddressOk(hDlg, pState); break;
        case IDC_WITHOUT_CHECKSUM: OnWithoutChecksum(hDlg, pState); break;
        case IDCANCEL: EndAddressDialog(hDlg, pState, 1); break;
        default: break;
        }
        return TRUE;
    default: return FALSE;
    }
}

}  // namespace

void DatasetAddressDialog(HWND hwndOwner, WPARAM wParamRequest)
{
    DatasetDialogRequest* pRequest = reinterpret_cast<DatasetDialogRequest*>(wParamRequest);
    if (!pRequest || !pRequest->pData) return;
    AddressDialogState state = {pRequest, 0};
    // -1 means that the dialog could not be created. It counts as cancelled, so that the thread
    // does not take the job for filled in.
    if (DialogBoxParamW(Program.hResInstance, MAKEINTRESOURCEW(IDD_DATASET_ADDRESS), hwndOwner, DatasetAddressDlgProc,
                        reinterpret_cast<LPARAM>(&state)) == -1)
        pRequest->fResult = 1;
    // Must be the last access: the request lives on the waiting thread's stack and may be gone as
    // soon as the thread sees fDone. The result is therefore stored before it.
    pRequest->fDone = 1;
}
