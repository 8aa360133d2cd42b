#include "devices/kline/kline_answers.h"

#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "core/parbase.h"
#include "core/protocol.h"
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
        if (i >= cb || pb[i] != b) {
            KLineRefuse(pModule, IDS_INVALID_RESPONSE);
            return FALSE;
        }
        i++;
    }
    const int n = KLineDataCount(pb, cb);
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
    if (!fService || n < 0 || static_cast<DWORD>(n) != nData || cb < kKLineDataOffset + 3) {
        if (p->fProbe) p->fProbeBad = TRUE;
        else fShowError(hwndFrame, fService ? IDS_INVALID_LENGTH : IDS_INVALID_RESPONSE);
        return FALSE;
    }
    const DWORD iKey = kKLineDataOffset + 1;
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
    if (*pbLast == kKLineNoState)
        ResetStateTimer();
    else
        LogStateTransition(pTable, *pbLast, 0, bCode, 0);
    *pbLast = bCode;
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
