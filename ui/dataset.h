// The EEPROM data set between the user interface and the device modules:
// the operations on an EepromJob (copies, marks, checksums), the temporary
// storage ("backup") that keeps one data set between operations, the
// records the data-set thread shares with its dialogs, and the thread
// itself, which carries out the jobs of the Dataset menu.
//
// Threads: the user-interface thread starts a job (DatasetMenuCommand) and
// runs the dialogs; DatasetThread does the work, calls the device's EEPROM
// slots (they block) and reaches the screen only by posting
// WM_DATASET_*_DIALOG, WM_TRANSFER_DIALOG and message-box requests to the
// frame, then polls flags in records it owns. Each shared flag has one
// writer, named beside it.
#pragma once
#include <windows.h>

#include "core/device_types.h"
#include "core/errors.h"

// ---- Jobs (DatasetState) ----------------------------------------------------

enum DatasetJob : LONG {
    DS_IDLE = 0,
    DS_FILE_TO_DEVICE = 1,
    DS_FILE_TO_EDITOR = 2,
    DS_FILE_TO_STORAGE = 3,
    DS_DEVICE_TO_FILE = 4,
    DS_DEVICE_TO_EDITOR = 5,
    DS_DEVICE_TO_STORAGE = 6,
    DS_STORAGE_TO_FILE = 7,
    DS_STORAGE_TO_EDITOR = 8,
    DS_STORAGE_TO_DEVICE = 9,
    DS_STORAGE_CLEAR = 10,
    DS_SINGLE_CELL = 11,
};

// The pending or running job; the user-interface thread writes a job
// number to start it (and 0 to end job 11), DatasetThread sets it back to 0.
extern volatile LONG DatasetState;
// The temporary storage; empty while wEnd is 0. Written by DatasetThread
// only, apart from FreeDatasetBackup while no job runs.
extern EepromJob DatasetBackup;

// ---- Records shared with the dialogs ----------------------------------------

// The address dialog (pData = the EepromJob) and the editor (pData = a
// HexEditData). Lives on the thread's stack while it waits.
struct DatasetDialogRequest {
    void* pData;
    volatile LONG fCancel;   // thread: close the dialog now
    volatile LONG fDone;     // frame: the modal dialog has ended
    volatile LONG fResult;   // dialog: address dialog 1 = cancelled; editor 1 = "Program"
};

// What the hex editor shows and edits in place. cb is a fixed size word
// (the record's size when pointers were four bytes), not sizeof.
const WORD kHexEditDataCb = 12;
struct HexEditData {
    WORD cb;                // kHexEditDataCb
    HINSTANCE hInstance;    // the module that holds the resources
    EepromJob* pJob;
};

const WORD kCellNoEntry = 0xFFFF;   // wAddress / wNewValue without a valid entry

// The single-cell dialog's record. Thread writes: wFirst, wEnd, bValue,
// fValueRead, fClose and clears the requests it serves; dialog writes:
// wAddress, wNewValue, the requests, fNewValueEntered, fClosed, fUpdating.
struct EolCellRequest {
    volatile WORD wAddress;     // kCellNoEntry = none
    volatile WORD wFirst;       // the data set's range; both 0 while no device is available
    volatile WORD wEnd;
    volatile BYTE bValue;       // value last read
    volatile WORD wNewValue;    // kCellNoEntry = none; above 255 invalid
    volatile LONG fWriteReq;
    volatile LONG fReadReq;
    volatile LONG fValueRead;   // a read succeeded and bValue is new
    volatile LONG fNewValueEntered;
    volatile LONG fClose;       // thread: close the dialog
    volatile LONG fClosed;      // dialog: it has closed
    volatile LONG fUpdating;    // dialog: it is writing its own fields
};

// ---- Operations on a data set (any thread; the caller owns the job) --------

// Frees the cells and areas, clears wFirst, wEnd and nAreas, keeps cb.
// Nothing for null; returns pJob.
EepromJob* FreeDataset(EepromJob* pJob);
// Frees pDest, then copies the range, the cells and the areas of pSource
// into fresh arrays. FALSE when memory ran out (pDest is then empty).
BOOL CopyDataset(EepromJob* pDest, const EepromJob* pSource);
// As CopyDataset, but each cell of the data set gets bValue and bSaved from
// the source's bSaved and only CELL_VALID: the values as read, without edits.
BOOL CopyDatasetOriginal(EepromJob* pDest, const EepromJob* pSource);
// On every cell from wFirst to wEnd - 1: CELL_READ; CELL_WRITE where
// CELL_CHANGED; CELL_CHANGED with bSaved := bValue; CELL_WRITE.
void MarkDatasetRead(EepromJob* pJob);
void MarkChangedForWrite(EepromJob* pJob);
void MarkDatasetChanged(EepromJob* pJob);
void MarkDatasetWrite(EepromJob* pJob);

// Recomputes every area's checksum into its checksum cell(s) (those that
// differ become CELL_VALID | CELL_CHANGED), area by area until one of an
// unknown kind. A checksum address outside the data set is never written,
// and no area reads a cell at or beyond wEnd.
void CalcDatasetChecksums(EepromJob* pJob);
// Whether the address is summed by an area or holds an area's checksum byte.
BOOL fInChecksumArea(const EepromJob* pJob, WORD wAddress);
// Adjusts the stored checksum bytes pbChecksum (two for the 16-bit kinds,
// in the kind's order) for one byte changing from bOld to bNew. TRUE when
// the stored checksum changed; an unknown kind changes nothing.
BOOL fAdjustChecksum(const ChecksumArea* pArea, BYTE bOld, BYTE bNew, BYTE* pbChecksum);
// Every cell of every area is CELL_VALID (an area that reaches wEnd or
// beyond is not). No message: see fDatasetComplete.
BOOL fDatasetAreasComplete(const EepromJob* pJob);
// fDatasetAreasComplete; when not, the warning IDS_DATASET_INCOMPLETE
// (caption "Error!", exclamation) through DatasetMessageBox.
BOOL fDatasetComplete(const EepromJob* pJob);
// Before a data set goes into the device: checksums of the complete areas
// recomputed, then every cell marked for writing (fAll) or the changed ones,
// and the checksum cells of incomplete areas unmarked, so that a checksum
// computed over missing cells is never programmed.
void PrepareDatasetWrite(EepromJob* pJob, BOOL fAll);

// ---- Messages of the data-set code ------------------------------------------

// A box with string-table caption and text (the text formatted with arg)
// owned by the frame. On the frame's thread it is shown there; on any other
// thread it is requested from the frame (a static request of this module,
// one at a time) and the call waits, polling, for the answer or the
// data-set thread's exit. Returns the button, or 0 when no answer came.
int DatasetMessageBox(UINT idCaption, UINT idText, ErrorArg arg, UINT uType);

// ---- The thread and the menu (user-interface thread) -----------------------

// The automatic backup ("EOLBackup") is the setting itself.
void StartDatasetThread();
void StopDatasetThread();
// Frees the temporary storage; while a job runs the storage is freed by the
// thread when that job ends, never under it. User-interface thread (before
// a device change).
void FreeDatasetBackup();
BOOL fDatasetBackupValid();

void DatasetMenuCommand(UINT idCommand);
BOOL fDatasetMenuEnabled(UINT idCommand);
BOOL fDatasetMenuChecked(UINT idCommand);

// ---- Test seams ---------------------------------------------------------------

// The file-name question of the jobs (owner, buffer, length, save);
// null restores fGetEolFileName.
typedef BOOL (*DatasetFileNameFn)(HWND hwndOwner, wchar_t* pszFile, int cchFile, BOOL fSave);
void SetDatasetFileNameFunction(DatasetFileNameFn pfn);
// Called on the data-set thread each time it has finished a job (after
// DatasetState went back to 0); null for none.
void SetDatasetJobEndHook(void (*pfn)(LONG iJob));

// ---- Dialogs (user-interface thread; the frame opens them) --------------------

// Rewrites the single-cell dialog's fields from the record, all but the
// field idTyped (0: all).
void UpdateDatasetCellDialog(HWND hDlg, EolCellRequest* pRequest, int idTyped);
// The single-cell dialog while it exists, else null.
HWND DatasetCellDialogWindow();
