// The broadcast block: its checks, which are pure, and its common decoding
// into the module's parameters.
#include <cstdio>

#include "core/app.h"
#include "devices/special/special_listener.h"
#include "resources/string_ids.h"

namespace {

// Twelve head bytes plus the pair count m, which follows the n stored faults; m is therefore the
// byte at k - 1.
const DWORD kValueBlockStart = 13;        // k = 13 + n
const BYTE kShortBlockPairs = 3;
const BYTE kLongBlockPairs = 4;
const int kCodeTextChars = 8;
const int kDeviceStateChars = 80;

BOOL KeywordAccepted(const ListenerBlockRules& rules, WORD wKeyword)
{
    // The second bound keeps the index inside awKeywords even if cKeywords is set too high.
    for (DWORD i = 0; i < rules.cKeywords && i < kListenerMaxKeywords; i++) {
        if (rules.awKeywords[i] == wKeyword) return TRUE;
    }
    return FALSE;
}

DWORD TrailingBytes(const ListenerBlockRules& rules, BYTE m)
{
    switch (rules.trailing) {
    case LTR_ALWAYS: return kListenerTrailingBytes;
    case LTR_SHORT_ONLY: return m == kShortBlockPairs ? kListenerTrailingBytes : 0;
    default: return 0;
    }
}

}  // namespace

// Restarts from byte 0 on each call and keeps no state, so the caller just appends bytes and asks
// again. The needed total grows from 1 to 3, 12, 13 + n and finally the full length, because n and
// m must arrive before the rest can be measured.
ListenerBlockResult ListenerCheckBlock(const ListenerBlockRules& rules, BYTE* pbBlock, DWORD cb, DWORD* pcbNeeded)
{
    const DWORD cbKeywordEnd = kListenerKeywordOffset + 2;
    *pcbNeeded = 1;
    if (cb < 1) return LBR_NEED_MORE;
    if (pbBlock[0] != kListenerStartByte) return LBR_NOT_START;
    *pcbNeeded = cbKeywordEnd;
    if (cb < cbKeywordEnd) return LBR_NEED_MORE;
    const WORD wKeyword = static_cast<WORD>(pbBlock[kListenerKeywordOffset] << 8 | pbBlock[kListenerKeywordOffset + 1]);
    if (!KeywordAccepted(rules, wKeyword)) return LBR_BAD_KEYWORD;
    *pcbNeeded = kListenerHeadBytes;
    if (cb < kListenerHeadBytes) return LBR_NEED_MORE;
    // Must precede the range check, which would reject 0xFF. Writing the 4 into the buffer lets
    // later calls and the decoder see the same count.
    if (rules.fNFFAsFour && pbBlock[kListenerCountOffset] == kListenerNFourMark)
        pbBlock[kListenerCountOffset] = kListenerNFourValue;
    const BYTE n = pbBlock[kListenerCountOffset];
    if (n > kListenerMaxStored) return LBR_BAD_LENGTH;
    const DWORD k = kValueBlockStart + n;
    *pcbNeeded = k;
    if (cb < k) return LBR_NEED_MORE;
    const BYTE m = pbBlock[k - 1];
    // m is checked before it enters the length, which bounds a block at 13 + 7 + 8 + 3 = 31 bytes.
    if (m != kShortBlockPairs && m != kLongBlockPairs) return LBR_BAD_LENGTH;
    *pcbNeeded = k + 2u * m + TrailingBytes(rules, m);
    // With n = 2, k is 15 and m is byte 14. Under LTR_SHORT_ONLY, m = 3 gives 15 + 6 + 3 = 24
    // bytes, m = 4 gives 15 + 8 = 23.
    return cb < *pcbNeeded ? LBR_NEED_MORE : LBR_COMPLETE;
}

void ListenerSetStateText(DWORD iPar, const StateTextEntry* pTable, BYTE bCode)
{
    wchar_t sz[kStateTextChars];
    FormatStateText(pTable, sz, bCode, 0);
    SetParText(iPar, sz);
}

void ListenerNoteState(ListenerModule& mod, const StateTextEntry* pTable, BYTE bCode)
{
    // On the first block there is no earlier state to log a transition from, so only the clock
    // restarts.
    if (mod.bLastState != kListenerNoState)
        LogStateTransition(pTable, mod.bLastState, 0, bCode, 0);
    else
        ResetStateTimer();
    mod.bLastState = bCode;
}

namespace {

// One fault and its code: 0 and 0xFF are empty entries.
void DecodeFault(const ListenerValues& v, DWORD iParFault, BYTE bRaw)
{
    const BOOL fEmpty = bRaw == kListenerNoFault || bRaw == kListenerNoFaultToo;
    if (!fEmpty) {
        const BYTE bCode = v.pfnMapFault(bRaw);
        wchar_t szCode[kCodeTextChars];
        swprintf(szCode, kCodeTextChars, L"%02X", bRaw);
        SetParValue(iParFault, PVK_BYTE, 1, &bCode);
        SetParText(iParFault + 1, szCode);
    }
    // An empty entry only loses its availability; its rows are not rewritten. An unlisted fault
    // stays available, with code 255 and its raw byte as hex text.
    SetParAvail(iParFault, fEmpty ? 0 : 1);
    SetParAvail(iParFault + 1, fEmpty ? 0 : 1);
}

void DecodeDeviceState(const ListenerValues& v, BYTE n)
{
    wchar_t szFormat[kDeviceStateChars] = L"";
    wchar_t szState[kDeviceStateChars] = L"";
    if (n == 0) {
        LoadStringW(hResInstance, IDS_NO_FAULT, szState, kDeviceStateChars);
    } else {
        LoadStringW(hResInstance, IDS_FAULT_COUNT, szFormat, kDeviceStateChars);
        // The loaded text serves as the format, so its one conversion must suit an int.
        swprintf(szState, kDeviceStateChars, szFormat, static_cast<int>(n));
    }
    SetParText(ListenerParDeviceState(v), szState);
}

}  // namespace

void ListenerDecodeBlock(ListenerModule& mod, const BYTE* pbBlock, DWORD cb)
{
    const ListenerValues& v = *mod.pValues;
    const DWORD iParPartNumber = 0, iParTestProgram = 1, iParDeviceName = 2;
    // Guards the fixed offsets read below; a short block leaves all parameters untouched.
    if (cb <= kListenerHeadBytes) return;
    SetParValue(iParPartNumber, PVK_HEX, 2 * kListenerIdentBytes, pbBlock + kListenerIdentOffset);
    // This byte also lies within the identification, bytes 3 to 8, as its fourth.
    SetParValue(iParTestProgram, PVK_BYTE, 1, pbBlock + kListenerTestProgramOffset);
    wchar_t szName[kListenerNameChars + 1] = {};
    for (DWORD i = 0; i < kListenerNameChars; i++) szName[i] = static_cast<wchar_t>(pbBlock[kListenerNameOffset + i]);
    SetParText(iParDeviceName, szName);
    DecodeFault(v, ListenerParCurrentFault(v), pbBlock[kListenerFaultOffset]);
    const BYTE n = pbBlock[kListenerCountOffset];
    SetParValue(v.iParFaultCount, PVK_BYTE, 1, &n);
    DecodeDeviceState(v, n);
    // Runs over all seven slots, not just n, so that faults from an earlier, longer list
    // disappear. With n = 2, slots 2 to 6 become unavailable.
    for (DWORD i = 0; i < kListenerMaxStored; i++) {
        const DWORD iPar = ListenerParStoredFault(v, i);
        if (i < n && kListenerStoredOffset + i < cb) {
            DecodeFault(v, iPar, pbBlock[kListenerStoredOffset + i]);
        } else {
            SetParAvail(iPar, 0);
            SetParAvail(iPar + 1, 0);
        }
    }
    v.pfnDecodeValues(mod, pbBlock, cb, kValueBlockStart + n);
    // Comes last, so the base is first marked ready with the whole block decoded.
    if (!fParBaseReady()) ParBaseInitOk();
}
