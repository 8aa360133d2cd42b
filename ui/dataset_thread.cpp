// The data-set thread: carries out the jobs of the Dataset menu on a
// working set of its own, through the EEPROM slots of the selected device,
// and keeps the temporary storage. It never opens a window: dialogs and
// boxes are requested from the frame and awaited by polling.
#include "ui/dataset.h"

#include <objbase.h>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "core/uiwait.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "ui/eol_file.h"
#include "ui/workers.h"

volatile LONG DatasetState = DS_IDLE;
EepromJob DatasetBackup = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};

namespace {

// The thread's poll: the delay between a menu command (or a single-cell
// request) and its start, and the pace at which it notices a closed dialog.
const DWORD kDatasetPollMs = 50;
// The stop: 10 ms steps; after the 101st without the done flag the thread
// is terminated.
const DWORD kStopStepMs = 10;
const DWORD kStopSteps = 101;

HANDLE hDatasetThread = nullptr;       // user-interface thread
volatile LONG fDatasetExit = 0;        // user-interface thread
volatile BOOL fDatasetDone = FALSE;    // data-set thread

// Guards the storage between the thread and FreeDatasetBackup: a device
// change while a job runs only asks for the release, which the thread
// carries out when the job has ended (freeing it under a running transfer
// or an open editor would leave them on freed cells).
SRWLOCK srwBackup = SRWLOCK_INIT;
bool fBackupReleasePending = false;    // under srwBackup

// Test seams, set while the thread idles (test thread).
DatasetFileNameFn pfnDatasetFileName = fGetEolFileName;
void (*pfnJobEndHook)(LONG iJob) = nullptr;

// The one box request of this module: a worker keeps its request alive
// until it is answered, and the thread asks one question at a time.
MsgBoxRequest DatasetBoxRequest;

bool ExitRequested() { return fDatasetExit != 0; }

const DeviceEntry* CurrentEntry() { return GetDeviceEntry(Program.iCurDevice); }

bool DeviceAvailable()
{
    const DeviceEntry* pEntry = CurrentEntry();
    return pEntry && pEntry->pfnIsRunning && pEntry->pfnIsRunning();
}

void PostToFrame(UINT uMsg, void* pRecord)
{
    if (Program.hwndFrame) PostMessageW(Program.hwndFrame, uMsg, reinterpret_cast<WPARAM>(pRecord), 0);
}

// Polls the dialog's end; cancels it when the device went away or the
// program ends. At the program's end the frame runs no loop any more, so
// the wait ends there (the request records are static, nothing dangles).
void WaitForDialog(DatasetDialogRequest* pRequest)
{
    while (!pRequest->fDone) {
        Sleep(kDatasetPollMs);
        if (!DeviceAvailable() || ExitRequested()) pRequest->fCancel = 1;
        if (ExitRequested()) return;
    }
}

// The records of the dialog the thread waits for (data-set thread; the
// dialog side writes their results). Static, so that a wait the program's
// end cuts short leaves no dialog on a dead stack.
DatasetDialogRequest AddressRequest;
DatasetDialogRequest EditorRequest;
HexEditData EditorData;

// TRUE when the dialog ended with "Program".
bool RunEditor(EepromJob* pJob)
{
    EditorData = HexEditData{kHexEditDataCb, Program.hResInstance, pJob};
    EditorRequest = DatasetDialogRequest{&EditorData, 0, 0, 0};
    PostToFrame(WM_DATASET_EDITOR_DIALOG, &EditorRequest);
    WaitForDialog(&EditorRequest);
    return EditorRequest.fDone && EditorRequest.fResult == 1 && !ExitRequested();
}

// One transfer of the marked cells with the progress dialog on the frame.
// fWrite keeps the dialog up until the write has ended.
BOOL Transfer(EepromJob* pJob, bool fWrite)
{
    TransferProgress.dwFirst = pJob->wFirst;
    TransferProgress.dwEnd = pJob->wEnd;
    TransferProgress.dwCurrent = pJob->wFirst;
    TransferProgress.fWriteRunning = fWrite ? 1 : 0;
    TransferProgress.fDone = 0;
    PostToFrame(WM_TRANSFER_DIALOG, nullptr);
    const DeviceEntry* pEntry = CurrentEntry();
    BOOL fOk = FALSE;
    if (pEntry) {
        BOOL (*pfnTransfer)(EepromJob*) = fWrite ? pEntry->pfnEepromWrite : pEntry->pfnEepromRead;
        fOk = pfnTransfer ? pfnTransfer(pJob) : FALSE;
    }
    TransferProgress.fWriteRunning = 0;
    TransferProgress.fDone = 1;
    // The status line says how the transfer ended: the error text of a line
    // whose try was then repeated with success ("Timeout!") stood there
    // after a data set had been read whole. A failed write is reported by
    // its caller.
    if (fOk)
        SetStatusTextById(fWrite ? IDS_DATASET_WRITTEN : IDS_DATASET_READ);
    else if (!fWrite)
        SetStatusTextById(IDS_DATASET_READ_FAILED);
    return fOk;
}

void WriteDataset(EepromJob* pJob, BOOL fAll)
{
    PrepareDatasetWrite(pJob, fAll);
    if (!Transfer(pJob, true)) fShowError(Program.hwndFrame, IDS_EEPROM_WRITE_FAILED);
}

// An incomplete data set goes into the device only when the user says so
// (No is the default): the unit would be left with checksums that no longer
// hold, and a storage written as a whole would put zeros into its missing
// cells.
bool ConfirmWrite(const EepromJob* pJob)
{
    if (fDatasetAreasComplete(pJob)) return true;
    return DatasetMessageBox(IDS_ERROR_CAPTION, IDS_ASK_WRITE_INCOMPLETE, ErrorArg(),
                             MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2) == IDYES;
}

bool StorageEmpty() { return DatasetBackup.wEnd == 0; }

// The automatic backup of jobs 1 and 2: the device's data set as it is now
// into the empty storage. FALSE when that read failed (storage freed).
bool BackupFromDevice(const EepromJob* pWork)
{
    if (!Settings.Setting.iEOLBackup || !StorageEmpty()) return true;
    CopyDataset(&DatasetBackup, pWork);
    MarkDatasetRead(&DatasetBackup);
    if (!Transfer(&DatasetBackup, false)) {
        FreeDataset(&DatasetBackup);
        return false;
    }
    MarkDatasetWrite(&DatasetBackup);
    return true;
}

// Layout from the device, or from the address dialog when it knows no
// checksum areas. FALSE: abort.
bool PrepareJob(EepromJob* pWork)
{
    const DeviceEntry* pEntry = CurrentEntry();
    if (!pEntry || !pEntry->pfnEepromGetInfo || !pEntry->pfnEepromGetInfo(pWork)) return false;
    if (pWork->nAreas == 0 || !pWork->pAreas) {
        AddressRequest = DatasetDialogRequest{pWork, 0, 0, 0};
        PostToFrame(WM_DATASET_ADDRESS_DIALOG, &AddressRequest);
        WaitForDialog(&AddressRequest);
        if (!AddressRequest.fDone || AddressRequest.fResult == 1) return false;
    }
    return pWork->wFirst != 0 || pWork->wEnd != 0;
}

bool AskFileName(wchar_t* pszName, BOOL fSave)
{
    WcsCopyN(pszName, fSave ? Settings.Setting.szWriteEOL : Settings.Setting.szReadEOL, kSettingPathChars);
    if (!pfnDatasetFileName(Program.hwndFrame, pszName, kSettingPathChars, fSave)) return false;
    WcsCopyN(fSave ? Settings.Setting.szWriteEOL : Settings.Setting.szReadEOL, pszName, kSettingPathChars);
    return true;
}

void SaveToFile(const EepromJob* pJob)
{
    wchar_t szName[kSettingPathChars];
    if (AskFileName(szName, TRUE)) WriteEolFile(szName, pJob);
}

void JobFromFile(LONG iJob, EepromJob* pWork)
{
    if (!PrepareJob(pWork)) return;
    wchar_t szName[kSettingPathChars];
    if (!AskFileName(szName, FALSE) || !ReadEolFile(szName, pWork)) return;
    if (!DeviceAvailable() || ExitRequested()) return;
    if (iJob != DS_FILE_TO_DEVICE) fDatasetComplete(pWork);
    if (iJob == DS_FILE_TO_STORAGE) {
        CopyDataset(&DatasetBackup, pWork);
        return;
    }
    if (iJob == DS_FILE_TO_EDITOR && !RunEditor(pWork)) return;
    if (!ConfirmWrite(pWork) || !BackupFromDevice(pWork)) return;
    WriteDataset(pWork, FALSE);
}

void JobFromDevice(LONG iJob, EepromJob* pWork)
{
    if (!PrepareJob(pWork)) return;
    MarkDatasetRead(pWork);
    if (!Transfer(pWork, false)) return;
    if (!DeviceAvailable() || ExitRequested()) return;
    switch (iJob) {
    case DS_DEVICE_TO_EDITOR:
        if (!RunEditor(pWork) || !ConfirmWrite(pWork)) return;
        if (Settings.Setting.iEOLBackup && StorageEmpty()) {
            CopyDatasetOriginal(&DatasetBackup, pWork);
            MarkDatasetWrite(&DatasetBackup);
        }
        WriteDataset(pWork, FALSE);
        break;
    case DS_DEVICE_TO_FILE: SaveToFile(pWork); break;
    default: CopyDataset(&DatasetBackup, pWork); break;
    }
}

void JobOnStorage(LONG iJob)
{
    switch (iJob) {
    case DS_STORAGE_TO_FILE: SaveToFile(&DatasetBackup); break;
    case DS_STORAGE_TO_EDITOR:
        MarkDatasetChanged(&DatasetBackup);
        if (RunEditor(&DatasetBackup) && ConfirmWrite(&DatasetBackup)) WriteDataset(&DatasetBackup, FALSE);
        break;
    case DS_STORAGE_TO_DEVICE:
        if (ConfirmWrite(&DatasetBackup)) WriteDataset(&DatasetBackup, TRUE);
        break;
    default: FreeDataset(&DatasetBackup); break;
    }
}

// ---- Job 11: single cells -------------------------------------------------

// The single-cell dialog's record (shared as the header says).
EolCellRequest CellRequest;

bool CellInDataset(const EepromJob* pWork, DWORD dwAddress)
{
    return dwAddress >= pWork->wFirst && dwAddress < pWork->wEnd;
}

// The area whose summed range holds the address, for one or two areas;
// none for more (their checksums are left alone) and none for a checksum
// byte itself, which is written as typed.
const ChecksumArea* AreaSumming(const EepromJob* pWork, WORD wAddress)
{
    if (!pWork->pAreas || pWork->nAreas == 0 || pWork->nAreas > 2) return nullptr;
    for (WORD i = 0; i < pWork->nAreas; i++) {
        const ChecksumArea& area = pWork->pAreas[i];
        if (area.wFrom <= wAddress && wAddress <= area.wTo) return &area;
    }
    return nullptr;
}

// Reads the cell's old value and the area's checksum byte(s), adjusts them
// for the new value and writes back what changed. FALSE: drop the request.
bool AdjustCellChecksum(const DeviceEntry* pEntry, const EepromJob* pWork, const ChecksumArea& area, WORD wAddress,
                        BYTE bNew)
{
    const bool fTwoBytes = area.wKind == CHK_SUM16_HL || area.wKind == CHK_SUM16_LH;
    const DWORD dwAt = area.wChecksumAddress;
    // A checksum outside the cells is not this data set's to touch.
    if (!CellInDataset(pWork, dwAt) || (fTwoBytes && !CellInDataset(pWork, dwAt + 1))) return true;
    BYTE bOld = 0;
    BYTE abChecksum[2] = {0, 0};
    if (!pEntry->pfnEepromReadCell(wAddress, &bOld)) return false;
    if (!pEntry->pfnEepromReadCell(static_cast<WORD>(dwAt), &abChecksum[0])) return false;
    if (fTwoBytes && !pEntry->pfnEepromReadCell(static_cast<WORD>(dwAt + 1), &abChecksum[1])) return false;
    if (!fAdjustChecksum(&area, bOld, bNew, abChecksum)) return true;
    if (!pEntry->pfnEepromWriteCell(static_cast<WORD>(dwAt), abChecksum[0])) return false;
    if (fTwoBytes && !pEntry->pfnEepromWriteCell(static_cast<WORD>(dwAt + 1), abChecksum[1])) return false;
    return true;
}

void ServeCellWrite(const EepromJob* pWork)
{
    CellRequest.fWriteReq = 0;
    const WORD wAddress = CellRequest.wAddress;
    const WORD wNew = CellRequest.wNewValue;
    const DeviceEntry* pEntry = CurrentEntry();
    if (!pEntry || !pEntry->pfnEepromReadCell || !pEntry->pfnEepromWriteCell) return;
    if (!CellInDataset(pWork, wAddress) || wNew > 0xFF) return;
    const BYTE bNew = static_cast<BYTE>(wNew);
    const ChecksumArea* pArea = AreaSumming(pWork, wAddress);
    if (pArea && !AdjustCellChecksum(pEntry, pWork, *pArea, wAddress, bNew)) return;
    if (pEntry->pfnEepromWriteCell(wAddress, bNew)) CellRequest.fReadReq = 1;
}

void ServeCellRead(const EepromJob* pWork)
{
    CellRequest.fReadReq = 0;
    const WORD wAddress = CellRequest.wAddress;
    const DeviceEntry* pEntry = CurrentEntry();
    if (!pEntry || !pEntry->pfnEepromReadCell || !CellInDataset(pWork, wAddress)) return;
    BYTE bValue = 0;
    if (!pEntry->pfnEepromReadCell(wAddress, &bValue)) return;
    CellRequest.bValue = bValue;
    CellRequest.fValueRead = 1;
}

void JobSingleCell(EepromJob* pWork)
{
    ZeroMemory(&CellRequest, sizeof CellRequest);
    CellRequest.wAddress = kCellNoEntry;
    CellRequest.wNewValue = kCellNoEntry;
    if (!PrepareJob(pWork) || !DeviceAvailable() || ExitRequested()) return;
    CellRequest.wFirst = pWork->wFirst;
    CellRequest.wEnd = pWork->wEnd;
    PostToFrame(WM_DATASET_CELL_DIALOG, &CellRequest);
    while (!CellRequest.fClosed) {
        Sleep(kDatasetPollMs);
        if (DatasetState != DS_SINGLE_CELL || ExitRequested()) CellRequest.fClose = 1;
        if (ExitRequested()) return;
        if (!DeviceAvailable()) {
            CellRequest.wFirst = 0;
            CellRequest.wEnd = 0;
            CellRequest.fReadReq = 0;
            CellRequest.fWriteReq = 0;
            CellRequest.fValueRead = 0;
            continue;
        }
        CellRequest.wFirst = pWork->wFirst;
        CellRequest.wEnd = pWork->wEnd;
        if (CellRequest.fReadReq) ServeCellRead(pWork);
        if (CellRequest.fWriteReq) ServeCellWrite(pWork);
    }
}

// ---- The loop -----------------------------------------------------------------

void EndJob(EepromJob* pWork)
{
    FreeDataset(pWork);
    AcquireSRWLockExclusive(&srwBackup);
    if (fBackupReleasePending) FreeDataset(&DatasetBackup);
    fBackupReleasePending = false;
    InterlockedExchange(&DatasetState, DS_IDLE);
    ReleaseSRWLockExclusive(&srwBackup);
}

void RunJob(LONG iJob)
{
    EepromJob work = {kEepromJobCb, 0, 0, nullptr, 0, nullptr};
    switch (iJob) {
    case DS_FILE_TO_DEVICE:
    case DS_FILE_TO_EDITOR:
    case DS_FILE_TO_STORAGE: JobFromFile(iJob, &work); break;
    case DS_DEVICE_TO_FILE:
    case DS_DEVICE_TO_EDITOR:
    case DS_DEVICE_TO_STORAGE: JobFromDevice(iJob, &work); break;
    case DS_STORAGE_TO_FILE:
    case DS_STORAGE_TO_EDITOR:
    case DS_STORAGE_TO_DEVICE:
    case DS_STORAGE_CLEAR: JobOnStorage(iJob); break;
    case DS_SINGLE_CELL: JobSingleCell(&work); break;
    default: break;
    }
    EndJob(&work);
    if (pfnJobEndHook) pfnJobEndHook(iJob);
}

// The thread opens the common file dialogs, which need a single-threaded
// apartment (their shell parts are COM objects).
DWORD WINAPI DatasetThread(LPVOID)
{
    const HRESULT hrCom = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    while (!ExitRequested()) {
        Sleep(kDatasetPollMs);
        const LONG iJob = DatasetState;
        if (iJob != DS_IDLE && !ExitRequested()) RunJob(iJob);
    }
    AcquireSRWLockExclusive(&srwBackup);
    FreeDataset(&DatasetBackup);
    fBackupReleasePending = false;
    ReleaseSRWLockExclusive(&srwBackup);
    if (SUCCEEDED(hrCom)) CoUninitialize();
    fDatasetDone = TRUE;
    return 0;
}

bool IsStorageCommand(UINT idCommand)
{
    return idCommand >= IDM_DATASET_STORAGE_TO_FILE && idCommand <= IDM_DATASET_STORAGE_CLEAR;
}

bool IsDeviceCommand(UINT idCommand)
{
    return (idCommand >= IDM_DATASET_FILE_TO_DEVICE && idCommand <= IDM_DATASET_DEVICE_TO_STORAGE) ||
           idCommand == IDM_DATASET_CELL;
}

}  // namespace

int DatasetMessageBox(UINT idCaption, UINT idText, ErrorArg arg, UINT uType)
{
    HWND hwndOwner = Program.hwndFrame;
    if (!hwndOwner || GetWindowThreadProcessId(hwndOwner, nullptr) == GetCurrentThreadId())
        return MessageBoxByIdWithArg(hwndOwner, idCaption, idText, arg, uType);
    MsgBoxRequest& request = DatasetBoxRequest;
    ZeroMemory(&request, sizeof request);
    request.hwndOwner = hwndOwner;
    request.idCaption = idCaption;
    request.idText = idText;
    request.uType = uType;
    LoadStringW(Program.hResInstance, idCaption, request.szCaption, kMsgBoxCaptionBufChars);
    wchar_t szText[kMsgBoxTextBufChars] = L"";
    LoadStringW(Program.hResInstance, idText, szText, kMsgBoxTextBufChars);
    FormatErrorText(szText, arg, request.szText, kMsgBoxTextBufChars);
    if (!PostMsgBoxRequest(&request)) return 0;
    while (request.nResult == 0 && !ExitRequested()) Sleep(kDatasetPollMs);
    return request.nResult;
}

void StartDatasetThread()
{
    fDatasetExit = 0;
    fDatasetDone = FALSE;
    DatasetState = DS_IDLE;
    AcquireSRWLockExclusive(&srwBackup);
    ZeroMemory(&DatasetBackup, sizeof DatasetBackup);
    DatasetBackup.cb = kEepromJobCb;
    fBackupReleasePending = false;
    ReleaseSRWLockExclusive(&srwBackup);
    hDatasetThread = CreateThread(nullptr, 0, DatasetThread, nullptr, 0, nullptr);
}

void StopDatasetThread()
{
    if (!hDatasetThread) return;
    fDatasetExit = 1;
    if (!UiWaitForFlag(&fDatasetDone, kStopSteps * kStopStepMs, kStopStepMs)) TerminateThread(hDatasetThread, 0);
    CloseHandle(hDatasetThread);
    hDatasetThread = nullptr;
}

void FreeDatasetBackup()
{
    AcquireSRWLockExclusive(&srwBackup);
    if (hDatasetThread && DatasetState != DS_IDLE) fBackupReleasePending = true;
    else FreeDataset(&DatasetBackup);
    ReleaseSRWLockExclusive(&srwBackup);
}

BOOL fDatasetBackupValid() { return DatasetBackup.wEnd != 0; }

void DatasetMenuCommand(UINT idCommand)
{
    if (idCommand == IDM_DATASET_BACKUP) {
        Settings.Setting.iEOLBackup = Settings.Setting.iEOLBackup ? 0 : 1;
        return;
    }
    if (idCommand == IDM_DATASET_CELL && DatasetState == DS_SINGLE_CELL) {
        InterlockedExchange(&DatasetState, DS_IDLE);
        return;
    }
    if (DatasetState != DS_IDLE) return;
    if (idCommand < IDM_DATASET_FILE_TO_DEVICE || idCommand > IDM_DATASET_STORAGE_CLEAR) {
        if (idCommand != IDM_DATASET_CELL) return;
    }
    const LONG iJob = idCommand == IDM_DATASET_CELL ? DS_SINGLE_CELL
                                                     : static_cast<LONG>(idCommand - IDM_DATASET_FILE_TO_DEVICE + 1);
    InterlockedExchange(&DatasetState, iJob);
}

BOOL fDatasetMenuEnabled(UINT idCommand)
{
    const DeviceEntry* pEntry = CurrentEntry();
    if (!pEntry || !pEntry->pfnGetCapability || !pEntry->pfnGetCapability(CAP_DATASET_MENU)) return FALSE;
    if (idCommand == IDM_DATASET_BACKUP) return TRUE;
    if (idCommand == IDM_DATASET_CELL && DatasetState == DS_SINGLE_CELL) return TRUE;
    if (DatasetState != DS_IDLE) return FALSE;
    if (IsDeviceCommand(idCommand)) return DeviceAvailable();
    if (IsStorageCommand(idCommand)) return fDatasetBackupValid();
    return FALSE;
}

BOOL fDatasetMenuChecked(UINT idCommand)
{
    if (idCommand == IDM_DATASET_BACKUP) return Settings.Setting.iEOLBackup != 0;
    if (idCommand == IDM_DATASET_CELL) return DatasetState == DS_SINGLE_CELL;
    return FALSE;
}

void SetDatasetFileNameFunction(DatasetFileNameFn pfn)
{
    pfnDatasetFileName = pfn ? pfn : fGetEolFileName;
}

void SetDatasetJobEndHook(void (*pfn)(LONG iJob))
{
    pfnJobEndHook = pfn;
}
