/*
 * Tests K-Line answers against the module's sent telegram, writes values into parameter rows and
 * walks the cells of an EEPROM job. A handler runs an acceptance check first, because the word
 * readers index the buffer without knowing its length. A failed check returns FALSE and, outside a
 * probe, shows a message. What has to last between telegrams lives in the module passed in: probe
 * flags, keyword, job and current cell.
 */
#include "devices/kline/kline_answers.h"

#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/worker_requests.h"
#include "resources/string_ids.h"

void KLineRefuse(const KLineModule* pModule, UINT idText)
{
    if (!KLineProbing(pModule)) fShowError(hwndFrame, idText);
}

BYTE KLineRequestService(const KLineModule* pModule)
{
    DWORD cb = 0;
    const BYTE* pb = KLineSentTelegram(pModule, &cb);
    return cb > kKLineDataOffset ? pb[kKLineDataOffset] : 0;
}

BOOL KLineServiceOk(const KLineModule* pModule, const BYTE* pb, DWORD cb)
{
    // The length test comes first so that a short answer is not read past its end. The sum is cut
    // back to a byte because the addition runs in int: request 0x81 expects 0xC1, while 0xC1 would
    // give 0x101 uncut.
    return cb > kKLineDataOffset &&
           pb[kKLineDataOffset] == static_cast<BYTE>(KLineRequestService(pModule) + kKLineAnswerFlag);
}

int KLineDataCount(const BYTE* pb, DWORD cb)
{
    if (cb < kKLineIsoOverheadBytes) return -1;
    const DWORD n = pb[0] & kKLineFormatLengthMask;
    return cb == n + kKLineIsoOverheadBytes ? static_cast<int>(n) : -1;
}

BOOL KLineIsNegativeAnswer(const BYTE* pb, DWORD cb, BYTE bService, BYTE bCode)
{
    return cb > kKLineDataOffset + 2 && pb[kKLineDataOffset] == kKLineNegativeService &&
           pb[kKLineDataOffset + 1] == bService && pb[kKLineDataOffset + 2] == bCode;
}

BOOL KLineAccept(const KLineModule* pModule, const BYTE* pb, DWORD cb, std::initializer_list<BYTE> subBytes,
                 DWORD nMinData, DWORD nMaxData)
{
    if (!KLineServiceOk(pModule, pb, cb)) {
        KLineRefuse(pModule, IDS_INVALID_RESPONSE);
        return FALSE;
    }
    DWORD i = kKLineDataOffset + 1;
    for (BYTE b : subBytes) {
        // The index is tested before the byte is read. An answer that ends inside the identifiers
        // therefore counts as an invalid response, not an invalid length.
        if (i >= cb || pb[i] != b) {
            KLineRefuse(pModule, IDS_INVALID_RESPONSE);
            return FALSE;
        }
        i++;
    }
    const int n = KLineDataCount(pb, cb);
    // -1 has to be caught before the casts: as a DWORD it is 4294967295 and would pass the minimum
    // test.
    if (n < 0 || static_cast<DWORD>(n) < nMinData || static_cast<DWORD>(n) > nMaxData) {
        KLineRefuse(pModule, IDS_INVALID_LENGTH);
        return FALSE;
    }
    return TRUE;
}

BOOL KLineAcceptService(const KLineModule* pModule, const BYTE* pb, DWORD cb)
{
    if (KLineServiceOk(pModule, pb, cb)) return TRUE;
    KLineRefuse(pModule, IDS_INVALID_RESPONSE);
    return FALSE;
}

BOOL KLineCheckStartAnswer(KLineModule* p, const BYTE* pb, DWORD cb, BYTE bService, DWORD nData, WORD wKey,
                           KLineKeyOrder order, BOOL fVerdict)
{
    const bool fService = cb > kKLineDataOffset && pb[kKLineDataOffset] == bService;
    const int n = KLineDataCount(pb, cb);
    // The last test guarantees that both key bytes exist, whatever nData the caller passes.
    if (!fService || n < 0 || static_cast<DWORD>(n) != nData || cb < kKLineDataOffset + 3) {
        if (p->fProbe) p->fProbeBad = TRUE;
        else fShowError(hwndFrame, fService ? IDS_INVALID_LENGTH : IDS_INVALID_RESPONSE);
        return FALSE;
    }
    const DWORD iKey = kKLineDataOffset + 1;
    // Stored before it is compared, so wKeyword also holds a keyword that is then refused. CD 04
    // read low byte first gives 0x04CD.
    p->wKeyword = order == KKO_LOW_FIRST ? KLineWordLowFirst(pb, iKey) : KLineWordHighFirst(pb, iKey);
    if (p->wKeyword != wKey) {
        if (p->fProbe) {
            p->fProbeBad = TRUE;
        } else {
            p->fConnected = TRUE;
            fShowError(hwndFrame, IDS_INVALID_KEYWORD);
        }
        return FALSE;
    }
    if (fVerdict) p->fProbeOk = TRUE;
    return TRUE;
}

WORD KLineWordLowFirst(const BYTE* pb, DWORD iLow)
{
    return static_cast<WORD>(pb[iLow] | (pb[iLow + 1] << 8));
}

WORD KLineWordHighFirst(const BYTE* pb, DWORD iHigh)
{
    return static_cast<WORD>((pb[iHigh] << 8) | pb[iHigh + 1]);
}

void KLineSetByte(DWORD dwRow, BYTE b)
{
    SetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
}

void KLineSetStateText(DWORD dwRow, const StateTextEntry* pTable, BYTE bCode)
{
    wchar_t sz[kStateTextChars] = {};
    FormatStateText(pTable, sz, bCode, 0);
    SetParText(dwRow, sz);
}

void KLineReportState(DWORD dwRow, const StateTextEntry* pTable, BYTE* pbLast, BYTE bCode)
{
    KLineSetStateText(dwRow, pTable, bCode);
    // The old code is still needed for the log, so *pbLast is replaced after the branch. The text
    // above is written even for a repeated code.
    if (*pbLast == kKLineNoState)
        ResetStateTimer();
    else
        LogStateTransition(pTable, *pbLast, 0, bCode, 0);
    *pbLast = bCode;
}

void KLineSetDouble(DWORD dwRow, double d)
{
    SetParValue(dwRow, PVK_DOUBLE, sizeof(d), &d);
}

void KLineSetSigned(DWORD dwRow, LONG l)
{
    SetParValue(dwRow, PVK_SDWORD, sizeof(l), &l);
}

void KLineSetDword(DWORD dwRow, DWORD dw)
{
    SetParValue(dwRow, PVK_DWORD, sizeof(dw), &dw);
}

void KLineSetHexPair(DWORD dwRow, BYTE a, BYTE b)
{
    wchar_t sz[kKLineTextChars];
    swprintf(sz, kKLineTextChars, L"%02X/%02X", a, b);
    SetParText(dwRow, sz);
}

BYTE KLineComponentMask(DWORD iComponent)
{
    const DWORD kMaskComponents = 8;
    // Component 0 has to leave here, since iComponent - 1 would wrap to a huge shift count.
    // Component 3 gives 0x04, component 8 gives 0x80.
    if (iComponent == 0 || iComponent > kMaskComponents) return 0;
    return static_cast<BYTE>(1u << (iComponent - 1));
}

void KLineFaultSummary(DWORD dwRow, BYTE bCount, UINT idFlag)
{
    wchar_t szFormat[kKLineSummaryChars] = {};
    wchar_t sz[kKLineSummaryChars] = {};
    if (bCount == 0) {
        LoadStringW(hResInstance, IDS_NO_FAULT, sz, kKLineSummaryChars);
    } else {
        LoadStringW(hResInstance, IDS_FAULT_COUNT, szFormat, kKLineSummaryChars);
        swprintf(sz, kKLineSummaryChars, szFormat, static_cast<int>(bCount));
    }
    if (idFlag) {
        wchar_t szFlag[kKLineSummaryChars] = {};
        LoadStringW(hResInstance, idFlag, szFlag, kKLineSummaryChars);
        const size_t cch = wcslen(sz);
        swprintf(sz + cch, kKLineSummaryChars - cch, L", %ls", szFlag);
    }
    SetParText(dwRow, sz);
}

void KLineStoreFaultCount(DWORD dwRow, BYTE bCount)
{
    BYTE bStored = 0;
    GetParValue(dwRow, PVK_BYTE, sizeof(bStored), &bStored);
    if (bStored != bCount) KLineSetByte(dwRow, bCount);
}

void KLineFillComponent(ComponentTestInfo* pInfo, DWORD iComponent, DWORD dwRow, UINT idUnit, DWORD nDecimals)
{
    if (!GetParAvail(dwRow)) return;
    GetParName(dwRow, pInfo->szName[iComponent], kComponentNameChars, FALSE);
    if (idUnit) LoadStringW(hResInstance, idUnit, pInfo->szUnit[iComponent], kComponentUnitChars);
    pInfo->nDecimals[iComponent] = nDecimals;
}

int KLineAddressNextCell(KLineModule* pModule, BYTE bFlag, BYTE* pbAddress)
{
    EepromJob* pJob = pModule->pJob;
    int iCell = -1;
    // The search restarts at wFirst on each call, so a chain advances because its handlers clear
    // bFlag on the cells they have dealt with; a flag left set returns the same cell again. A null
    // job skips the loop and ends like a finished one.
    for (DWORD a = pJob ? pJob->wFirst : 0; pJob && a < pJob->wEnd; a++) {
        if (pJob->pCells[a].bFlags & bFlag) {
            iCell = static_cast<int>(a);
            break;
        }
    }
    if (iCell < 0) {
        KLineEndJob(pModule, FALSE);
        return -1;
    }
    pModule->wCurCell = static_cast<WORD>(iCell);
    TransferProgress.dwCurrent = static_cast<DWORD>(iCell);
    *pbAddress = static_cast<BYTE>(iCell);
    return iCell;
}

void KLineStoreCell(EepromCell* pCell, BYTE bValue)
{
    pCell->bValue = bValue;
    // Both values are made equal, which is why CELL_CHANGED goes. Dropping CELL_READ is what moves
    // the read chain on to the next cell.
    pCell->bSaved = bValue;
    pCell->bFlags = static_cast<BYTE>((pCell->bFlags | CELL_VALID) & ~(CELL_CHANGED | CELL_READ));
}
