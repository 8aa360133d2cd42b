/*
 * Runs the block-mode part of a K-Line module's state machine and reads the unit's answers for it.
 * MiralUseLayer hooks MiralStep and the result table into a module's values; MiralEnterBlock then
 * switches the line and returns a result code that the table maps to the read or write state. From
 * there each call of MiralStep does one step: start, one cell per turn, then the exit, which leads
 * back to telegram work. The steps share the module's job, its current cell and its state, and
 * per-module differences come from the layer's flags and optional hooks. The remaining functions
 * decode single answers and hold no state of their own.
 */
#include "devices/kline/miral_layer.h"

#include <cstring>
#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/parbase.h"
#include "core/trace.h"
#include "devices/kline/kline_answers.h"
#include "core/worker_requests.h"
#include "resources/string_ids.h"

namespace {

const DWORD kResponseCodeOffset = kKLineDataOffset + 2;   // 7F sid code
const BYTE kCodeShowsNothing = 0x62;
const DWORD kBeforeLeaveMs = 50;                          // the unit's pause before 09 09 09
const BYTE kReadCell = 0x03;
const BYTE kWriteCell = 0x04;
const BYTE kBeginWrite[kMiralBlockTelegramBytes] = {0x1B, 0xFF, 0xFF};
const BYTE kLeaveBlock[kMiralBlockTelegramBytes] = {0x09, 0x09, 0x09};
const DWORD kCodeTextChars = 8;
const DWORD kPrimeSecondsPerUnit = 2;
const DWORD kByteMax = 255;
const BYTE kFuelTypeMask = 0x0F;
const BYTE kPumpInIdleBit = 4;
const DWORD kCustomerDigits = 10;

// Fuel types of the identification (low four bits of byte 10).
struct FuelType {
    BYTE bCode;
    UINT idText;
};
const FuelType aFuelTypes[] = {
    {0x00, IDS_FUEL_NEUTRAL},
    {0x0A, IDS_FUEL_PME},
    {0x0B, IDS_FUEL_GASOLINE},
    {0x0D, IDS_FUEL_DIESEL},
    {0x0F, IDS_FUEL_LOCKED},
};

// The high four bits are masked off, so 0x1D gives 0x0D and the diesel text. A code not in the
// table, such as 0x0C, gives the invalid-value text.
UINT FuelTypeText(BYTE b)
{
    for (const FuelType& f : aFuelTypes)
        if (f.bCode == (b & kFuelTypeMask)) return f.idText;
    return IDS_VALUE_INVALID;
}

// A text id of 0 marks a code that is known but shows no message, unlike a code missing from the
// table.
struct NegativeText {
    BYTE bCode;
    UINT idText;
};

const NegativeText aNegativeTexts[] = {
    {0x10, IDS_NAK_GENERAL_REJECT}, {0x11, IDS_NAK_NOT_SUPPORTED},    {0x12, IDS_NAK_PARAMETER},
    {0x21, IDS_NAK_BUSY},           {0x22, IDS_NAK_CONDITIONS},       {0x31, IDS_NAK_INVALID_RANGE},
    {0x33, IDS_NAK_ACCESS_DENIED},  {0x42, IDS_NAK_PROGRAMMING_FAILED}, {0x52, IDS_NAK_READING_FAILED},
    {0x77, IDS_NAK_BLOCK_CHECKSUM}, {kCodeShowsNothing, 0},
};

// The cast holds only for modules whose values went through MiralUseLayer, which sets pvLayer to
// this type.
const MiralLayerValues* Layer(const KLineModule* p)
{
    return static_cast<const MiralLayerValues*>(p->pValues->pvLayer);
}

void ToBlockExit(KLineModule* p)
{
    KLineSetState(p, SS_BLOCK_EXIT);
}

// The job is ended as failed first; the exit state then still sends the leave telegram and brings
// the line back.
void FailJob(KLineModule* p)
{
    KLineEndJob(p, TRUE);
    ToBlockExit(p);
}

// The read or write telegram of a cell: the module's, or 03 aa 00 / 04 aa dd.
bool SendCell(KLineModule* p, bool fWrite, BYTE bAddress, BYTE bValue)
{
    // The default telegram is built before the hook runs, so a hook may change single bytes or all
    // three. The length sent stays the same either way.
    BYTE ab[kMiralBlockTelegramBytes] = {fWrite ? kWriteCell : kReadCell, bAddress,
                                         static_cast<BYTE>(fWrite ? bValue : 0)};
    if (Layer(p)->pfnCellTelegram) Layer(p)->pfnCellTelegram(p, fWrite, bAddress, bValue, ab);
    return p->link.ExchangeRaw(ab, sizeof(ab)) != FALSE;
}

// The answer byte of the last raw exchange; false when none came.
bool AnswerByte(const KLineModule* p, BYTE* pb)
{
    DWORD cb = 0;
    const BYTE* pbAnswer = p->link.Answer(&cb);
    if (cb < 1) return false;
    *pb = pbAnswer[0];
    return true;
}

// Runs once per pass, before the first cell. Without a job the pass goes straight to the exit and
// keeps the failure flag already recorded.
void StepBlockStart(KLineModule* p, bool fWrite)
{
    EepromJob* pJob = p->pJob;
    if (!pJob) {
        KLineEndJob(p, p->fJobFailed);
        ToBlockExit(p);
        return;
    }
    // The hook, where set, overrides the layer's constant flag. It is also called for a read,
    // where its result has no effect.
    const BOOL fBegin = Layer(p)->pfnBeginWrite ? Layer(p)->pfnBeginWrite(p) : Layer(p)->fBeginWrite;
    if (fWrite && fBegin && !p->link.ExchangeRaw(kBeginWrite, sizeof(kBeginWrite))) {
        FailJob(p);
        return;
    }
    p->wCurCell = pJob->wFirst;
    KLineSetState(p, fWrite ? SS_BLOCK_WRITE2 : SS_BLOCK_READ2);
}

// One cell per turn: the flagged one at the block address is sent, the
// address moves on; at the job's end the job is done.
void StepBlockCell(KLineModule* p, bool fWrite)
{
    // The job is looked up anew on each turn, so one that is gone between two cells ends the pass
    // instead of being dereferenced.
    EepromJob* pJob = p->pJob;
    if (!pJob) {
        KLineEndJob(p, p->fJobFailed);
        ToBlockExit(p);
        return;
    }
    const WORD wAddress = p->wCurCell;
    // wEnd is exclusive: a job from 1 to 4 handles cells 1, 2 and 3, and the fourth turn ends it.
    // The layer's hook may choose a state other than the block exit here.
    if (wAddress >= pJob->wEnd) {
        KLineEndJob(p, FALSE);
        KLineSetState(p, Layer(p)->pfnJobDone ? Layer(p)->pfnJobDone(p) : static_cast<DWORD>(SS_BLOCK_EXIT));
        return;
    }
    EepromCell& cell = pJob->pCells[wAddress];
    const BYTE bFlag = fWrite ? CELL_WRITE : CELL_READ;
    if (cell.bFlags & bFlag) {
        // The request flag is cleared before the exchange, so a cell that fails is no longer
        // marked when the job ends.
        cell.bFlags = static_cast<BYTE>(cell.bFlags & ~bFlag);
        TransferProgress.dwCurrent = wAddress;
        const BYTE bAddress = static_cast<BYTE>(wAddress);
        const BYTE bValue = cell.bValue;
        BYTE bAnswer = 0;
        if (!SendCell(p, fWrite, bAddress, bValue) || !AnswerByte(p, &bAnswer)) {
            FailJob(p);
            return;
        }
        if (!fWrite) {
            // A value just read is by definition unchanged, so the saved copy follows it and the
            // changed flag goes.
            cell.bValue = bAnswer;
            cell.bSaved = bAnswer;
            cell.bFlags = static_cast<BYTE>((cell.bFlags & ~CELL_CHANGED) | CELL_VALID);
            if (Layer(p)->pfnCellRead) Layer(p)->pfnCellRead(p);
        } else if (bAnswer != bValue) {
            // The unit answers a write with the cell's value; any other byte fails the whole job.
            // A hook that returns FALSE suppresses the message but not the failure.
            if (!Layer(p)->pfnShowWriteFailure || Layer(p)->pfnShowWriteFailure(p))
                fShowError(hwndFrame, IDS_EEPROM_WRITE_FAILED);
            FailJob(p);
            return;
        } else {
            cell.bFlags = static_cast<BYTE>(cell.bFlags & ~CELL_CHANGED);
        }
    }
    // Unflagged cells move on too, each taking a turn without any traffic.
    p->wCurCell = static_cast<WORD>(wAddress + 1);
}

void AdapterAtExit(KLineModule* p)
{
    switch (Layer(p)->adapterAtExit) {
    case MAE_SET_BLOCK: p->link.AdapterSetBlock(kKLineBlockBaud); break;
    case MAE_RESET_CLOSE: p->link.ResetAndCloseAdapter(); break;
    case MAE_SET_BLOCK_RESET_CLOSE_IF_READY:
        p->link.AdapterSetBlock(kKLineBlockBaud);
        if (fParBaseReady()) p->link.ResetAndCloseAdapter();
        break;
    }
}

void StepBlockExit(KLineModule* p)
{
    // A probe ends here as bad, without the leave telegram and without touching the line mode.
    if (p->fProbe) {
        p->fProbeBad = TRUE;
        KLineSetState(p, SS_IDLE);
        return;
    }
    KLinePause(p, kBeforeLeaveMs, "before leaving block mode");
    // A failed leave marks the job as failed but does not stop the exit, as the line must return
    // to telegrams regardless.
    if (!p->link.ExchangeRaw(kLeaveBlock, sizeof(kLeaveBlock))) KLineEndJob(p, TRUE);
    // When the link is stopping, the state stays as it is and no adapter or line switch is
    // started.
    if (!p->link.Running() || p->link.ExitRequested()) return;
    if (p->link.AdapterOpen()) AdapterAtExit(p);
    else if (!p->link.LeaveBlockMode()) TRACE_LINE(p->pValues->pszTraceSource, "SS_BLOCK_EXIT the line did not return to telegrams");
    if (Layer(p)->pfnAfterBlockExit) Layer(p)->pfnAfterBlockExit(p);
    p->walk.cEvent = 0;
    const bool fReady = fParBaseReady() != FALSE;
    // With the parameter base not yet ready, the first two variants go back to the initial pass;
    // otherwise they skip it. The wake-up variant ignores readiness.
    switch (Layer(p)->afterBlock) {
    case MAB_RUN4_OR_INIT: KLineSetState(p, fReady ? SS_RUN4 : SS_INIT); break;
    case MAB_REWAKEUP_OR_INIT:
        if (!fReady) {
            KLineSetState(p, SS_INIT);
            break;
        }
        SetInitProgressDone();
        p->link.ResetAndCloseAdapter();
        KLineSetState(p, SS_REWAKEUP);
        break;
    case MAB_WAKEUP:
        KLinePause(p, Layer(p)->dwWakeupAfterBlockMs, "before waking again");
        KLineSetState(p, SS_WAKEUP);
        break;
    }
}

// The connect once more, and on to the requested pass: the initial pass is
// not repeated.
void StepRewakeup(KLineModule* p)
{
    // On a failed connect this step sets no state itself.
    if (!KLineConnect(p)) return;
    p->walk.cEvent = 0;
    KLineSetState(p, SS_RUN4);
}

void MiralStep(KLineModule* p, DWORD dwState)
{
    switch (dwState) {
    case SS_BLOCK_READ: StepBlockStart(p, false); break;
    case SS_BLOCK_READ2: StepBlockCell(p, false); break;
    case SS_BLOCK_WRITE: StepBlockStart(p, true); break;
    case SS_BLOCK_WRITE2: StepBlockCell(p, true); break;
    case SS_BLOCK_EXIT: StepBlockExit(p); break;
    case SS_REWAKEUP: StepRewakeup(p); break;
    default:
        // A state that neither the layer nor the module knows falls back to idle.
        if (Layer(p)->pfnModuleStep) Layer(p)->pfnModuleStep(p, dwState);
        else KLineSetState(p, SS_IDLE);
        break;
    }
}

}  // namespace

const MsgResultRule aMiralResults[] = {
    {MRX_OK, MRA_DONE, 0},
    {MRX_AGAIN, MRA_AGAIN, 0},
    {MRX_ABORT, MRA_STATE, SS_EXIT},
    {MRX_BLOCK_WRITE, MRA_STATE, SS_BLOCK_WRITE},
    {MRX_BLOCK_READ, MRA_STATE, SS_BLOCK_READ},
    {MRX_WAIT, MRA_WAIT, 0},
};
const DWORD kMiralResultCount = sizeof(aMiralResults) / sizeof(aMiralResults[0]);

// The layer is kept by pointer, not copied, so it must live as long as the module's values.
void MiralUseLayer(KLineModuleValues* v, const MiralLayerValues* pLayer, BOOL fCmdDoneEvent)
{
    v->pResults = aMiralResults;
    v->nResults = kMiralResultCount;
    v->pfnModuleStep = MiralStep;
    v->pvLayer = pLayer;
    v->fSixthEvent = fCmdDoneEvent;
    v->wCellEnd = kMiralCellEnd;
}

UINT MiralNegativeTextId(BYTE bCode)
{
    for (const NegativeText& t : aNegativeTexts)
        if (t.bCode == bCode) return t.idText;
    return IDS_NAK_UNKNOWN_CODE;
}

// TRUE means the answer was negative, even when its code shows no text, so a caller must not add a
// message of its own.
BOOL fShowNegativeResponse(const KLineModule* p)
{
    DWORD cb = 0;
    const BYTE* pb = KLineAnswer(p, &cb);
    if (cb <= kKLineDataOffset || pb[kKLineDataOffset] != kKLineNegativeService) return FALSE;
    // A negative answer cut before its code shows the unknown-code text
    // without a code rather than reading past the answer.
    if (cb <= kResponseCodeOffset) {
        fShowError(hwndFrame, IDS_NAK_UNKNOWN_CODE);
        return TRUE;
    }
    const BYTE bCode = pb[kResponseCodeOffset];
    const UINT idText = MiralNegativeTextId(bCode);
    if (idText == IDS_NAK_UNKNOWN_CODE) {
        wchar_t szCode[kCodeTextChars] = {};
        swprintf(szCode, kCodeTextChars, L"0x%02X", bCode);
        fShowError(hwndFrame, idText, szCode);
    } else if (idText) {
        fShowError(hwndFrame, idText);
    }
    return TRUE;
}

int MiralEnterBlock(KLineModule* p, const BYTE* pb, DWORD cb, BOOL fRead)
{
    const BYTE* pbEntry = Layer(p)->abBlockEntryAnswer;
    const DWORD cbEntry = sizeof(Layer(p)->abBlockEntryAnswer);
    // The length is checked before the compare, so a short answer counts as a refusal and is not
    // read past its end.
    if (cb >= kKLineDataOffset + cbEntry && memcmp(pb + kKLineDataOffset, pbEntry, cbEntry) == 0) {
        if (!p->link.EnterBlockMode(fRead)) {
            TRACE_LINE(p->pValues->pszTraceSource, "block entry: the line did not enter block mode");
            return MRX_ABORT;
        }
        return fRead ? MRX_BLOCK_READ : MRX_BLOCK_WRITE;
    }
    if (!fShowNegativeResponse(p)) fShowError(hwndFrame, IDS_INVALID_RESPONSE);
    return MRX_ABORT;
}

int MiralStopAnswer(const BYTE* pb, DWORD cb)
{
    const BYTE kStopAnswer = 0xC2;
    return cb > kKLineDataOffset && pb[kKLineDataOffset] == kStopAnswer ? MRX_OK : MRX_AGAIN;
}

// Cells are indexed directly by address, so the array has kMiralCellEnd entries although the job
// starts at 1. A wrong structure size or a failed allocation returns FALSE.
BOOL MiralEepromGetInfo(EepromJob* pJob)
{
    if (!pJob || pJob->cb != kEepromJobCb) return FALSE;
    pJob->wFirst = 1;
    pJob->wEnd = kMiralCellEnd;
    pJob->pCells = AllocEepromCells(kMiralCellEnd);
    if (!pJob->pCells) return FALSE;
    pJob->pAreas = nullptr;
    pJob->nAreas = 0;
    return TRUE;
}

// Each output pointer may be null. The default stands when the parameter base is not ready or the
// row is not available.
void MiralCO2Values(BYTE bMin, BYTE bMax, DWORD dwRow, BYTE bDefault, BYTE* pbMin, BYTE* pbMax, BYTE* pbValue)
{
    if (pbMin) *pbMin = bMin;
    if (pbMax) *pbMax = bMax;
    if (!pbValue) return;
    BYTE b = bDefault;
    if (fParBaseReady() && GetParAvail(dwRow)) GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
    *pbValue = b;
}

int MiralCO2Query(const KLineModule* p)
{
    return p->link.ExitRequested() || p->fCmdFailed ? -1 : 1;
}

// Odd seconds are dropped and the result is capped: 15 s gives 7 units, 600 s would be 300 and
// gives 255.
BYTE MiralPrimeUnits(DWORD dwSeconds)
{
    const DWORD dwUnits = dwSeconds / kPrimeSecondsPerUnit;
    return static_cast<BYTE>(dwUnits > kByteMax ? kByteMax : dwUnits);
}

// The length is not checked here: the caller must pass at least 17 bytes. Byte 10 carries two
// values; 0x1D means pump bit 1 and fuel code 0x0D.
void MiralStoreIdentification(const BYTE* pb, const MiralIdentRows& rows)
{
    KLineSetByte(rows.dwPumpInIdle, static_cast<BYTE>((pb[10] >> kPumpInIdleBit) & 1));
    SetParTextById(rows.dwFuelType, FuelTypeText(pb[10]));
    KLineSetHexPair(rows.dwHwVersion, pb[13], pb[14]);
    KLineSetHexPair(rows.dwSwVersion, pb[15], pb[16]);
    SetParValue(rows.dwCustomerId, PVK_HEX, kCustomerDigits, pb + 5);
}

// Takes one fault record per call and returns MRX_WAIT until the end marker comes. The caller
// keeps *piFault between calls; the end and every abort reset it to 0 for the next run.
int MiralFaultAnswer(KLineModule* p, const MiralFaultStream& stream, BYTE* piFault, const BYTE* pb, DWORD cb)
{
    const BYTE kFaultService = 0xA1;
    const DWORD kFaultMinData = 4;
    const DWORD kFaultRecordData = 8;
    const WORD kEndOfFaults = 0xFFFF;
    const BYTE kFaultCountCap = 0xFF;
    // Must come before the general check, which would abort on this negative answer. The count so
    // far is kept, and a code of 0 turns the test off.
    if (stream.bNotReadyCode && KLineIsNegativeAnswer(pb, cb, kFaultService, stream.bNotReadyCode)) return MRX_WAIT;
    if (cb <= kKLineDataOffset || pb[kKLineDataOffset] != static_cast<BYTE>(kFaultService + kKLineAnswerFlag)) {
        KLineSetRequest(p, stream.dwRequestBit);
        *piFault = 0;
        return MRX_ABORT;
    }
    const int n = KLineDataCount(pb, cb);
    if (n < static_cast<int>(kFaultMinData)) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        *piFault = 0;
        return MRX_ABORT;
    }
    const WORD wCode = KLineWordHighFirst(pb, kKLineDataOffset + 1);
    // Tested before the full record length, because the end marker may come in a shorter answer of
    // at least 4 data bytes.
    if (wCode == kEndOfFaults) {
        KLineStoreFaultCount(stream.dwCountRow, *piFault);
        stream.pfnEnd(*piFault);
        *piFault = 0;
        return MRX_OK;
    }
    if (n != static_cast<int>(kFaultRecordData)) {
        fShowError(hwndFrame, IDS_INVALID_LENGTH);
        *piFault = 0;
        return MRX_ABORT;
    }
    // Only the slots: a record beyond them landed on the rows behind them.
    if (*piFault < stream.nSlots) stream.pfnStore(*piFault, pb, wCode);
    // Counting goes on past the slots: with 3 slots and 5 records, 3 are stored and the count row
    // gets 5. The cap keeps the byte from wrapping to 0 and overwriting the first slots.
    if (*piFault < kFaultCountCap) (*piFault)++;
    if (stream.pfnEvery) stream.pfnEvery(wCode);
    return MRX_WAIT;
}
