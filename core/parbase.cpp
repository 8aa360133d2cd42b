#include "core/parbase.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/app.h"
#include "core/errors.h"
#include "core/trace.h"
#include "core/uiwait.h"
#include "resources/string_ids.h"

using namespace parbase_detail;

namespace {

const char kTraceSource[] = "ParBase";

const DWORD kInt32Bytes = 4;
const DWORD kDoubleBytes = 8;
const DWORD kWcharBytes = 2;

const DWORD kGroupMask = 0xFF;

struct ParNotifyWndEntry {
    HWND hwnd;  // null = free
    DWORD dwValue;
    DWORD dwMask;
};

struct ParNotifyFuncEntry {
    ParNotifyProc pfn;  // null = free
    DWORD dwValue;
    DWORD dwMask;
};

// A recursive lock that costs no system call while nobody else holds it.
// The base's locks are taken for every value a module stores (dozens per
// exchange); with a Win32 mutex each take and each release would be a
// server round trip under Wine. Only a thread that finds the lock held waits, on an auto-reset
// event, and only then does it cost system calls.
//
// Like the mutexes they replace: the holder may take the lock again; a
// thread that ends while holding it (TerminateThread of a hung module
// thread) leaves it abandoned, and the next waiter notices the ended owner
// and takes over; the user-interface thread waits with the sent-message pump
// and its bound.
struct ParSyncLock {
    volatile LONG lOwner;    // thread id of the holder, 0 = free
    DWORD nDepth;            // the holder's takes; only the holder touches it
    volatile LONG nWaiters;  // threads between their first failed try and leaving
    HANDLE hevFree;          // auto-reset; set by a release that saw a waiter; null = no lock
};

// How often a waiter looks whether the holder still runs (ms).
const DWORD kParLockOwnerCheckMs = 100;

// Created and closed by the user-interface thread at start and exit.
ParSyncLock ParLockOuter = {0, 0, 0, nullptr};  // taken by every change
ParSyncLock ParLockInner = {0, 0, 0, nullptr};  // taken for records and registrations

// Written under both locks by the thread of pfnStart / pfnStop.
ParRecord* pParTable = nullptr;
volatile DWORD nParCount = 0;

// Written by the schedule thread (set) and the pfnStart / pfnStop thread
// (cleared); read lock-free by everyone.
volatile BOOL fParReady = FALSE;

// Written under the inner lock by the threads that own the windows and
// callbacks; read in one copy per notification walk.
ParNotifyWndEntry ParNotifyWnd[kParNotifyWndCount];
ParNotifyFuncEntry ParNotifyFunc[kParNotifyFuncCount];

// Test seam: counts down to the allocation that fails (0 = off).
volatile LONG nAllocFailCountdown = 0;

void* ParAlloc(size_t cb)
{
    if (nAllocFailCountdown > 0 && InterlockedDecrement(&nAllocFailCountdown) == 0) return nullptr;
    return calloc(1, cb ? cb : 1);
}

BOOL TryTakeParLock(ParSyncLock* pLock, LONG lSelf)
{
    if (pLock->lOwner == lSelf) {
        ++pLock->nDepth;
        return TRUE;
    }
    if (InterlockedCompareExchange(&pLock->lOwner, lSelf, 0) != 0) return FALSE;
    pLock->nDepth = 1;
    return TRUE;
}

// TRUE when the thread lOwner has ended (or no longer exists).
BOOL ParLockOwnerEnded(LONG lOwner)
{
    HANDLE hThread = OpenThread(SYNCHRONIZE, FALSE, static_cast<DWORD>(lOwner));
    if (!hThread) return GetLastError() == ERROR_INVALID_PARAMETER;
    BOOL fEnded = WaitForSingleObject(hThread, 0) == WAIT_OBJECT_0;
    CloseHandle(hThread);
    return fEnded;
}

BOOL AcquireParLock(ParSyncLock* pLock)
{
    if (!pLock->hevFree) return FALSE;
    const LONG lSelf = static_cast<LONG>(GetCurrentThreadId());
    if (TryTakeParLock(pLock, lSelf)) return TRUE;
    // The count makes the holder's release set the event; counted before the
    // next try, so that a release between the two cannot go unseen.
    InterlockedIncrement(&pLock->nWaiters);
    const BOOL fUi = IsUiThread();
    DWORD dwUiWaitedMs = 0;
    BOOL fTaken = FALSE;
    for (;;) {
        if (TryTakeParLock(pLock, lSelf)) {
            fTaken = TRUE;
            break;
        }
        // The user-interface thread's bound counts the slices that passed
        // without a release; a wake-up that lost the lock to another thread
        // means the base is moving, not hung.
        DWORD dwSliceMs = kParLockOwnerCheckMs;
        if (fUi) {
            if (dwUiWaitedMs >= kParLockUiWaitMs) break;
            if (kParLockUiWaitMs - dwUiWaitedMs < dwSliceMs) dwSliceMs = kParLockUiWaitMs - dwUiWaitedMs;
        }
        DWORD dwResult = fUi ? UiWaitForHandle(pLock->hevFree, dwSliceMs)
                             : WaitForSingleObject(pLock->hevFree, dwSliceMs);
        if (dwResult == WAIT_OBJECT_0) continue;
        if (dwResult != WAIT_TIMEOUT) break;
        dwUiWaitedMs += dwSliceMs;
        const LONG lOwner = pLock->lOwner;
        if (lOwner != 0 && ParLockOwnerEnded(lOwner) &&
            InterlockedCompareExchange(&pLock->lOwner, lSelf, lOwner) == lOwner) {
            // The records are only ever half-written between two plain
            // stores, so going on beats locking the whole program out.
            TRACE_FORMAT(kTraceSource, "ParBase lock of ended thread %ld taken over", static_cast<long>(lOwner));
            pLock->nDepth = 1;
            fTaken = TRUE;
            break;
        }
    }
    InterlockedDecrement(&pLock->nWaiters);
    if (!fTaken) TRACE_FORMAT(kTraceSource, "ParBase lock not taken: %lu", static_cast<unsigned long>(WAIT_TIMEOUT));
    return fTaken;
}

void ReleaseParLock(ParSyncLock* pLock)
{
    if (pLock->lOwner != static_cast<LONG>(GetCurrentThreadId()) || pLock->nDepth == 0) return;
    if (--pLock->nDepth > 0) return;
    InterlockedExchange(&pLock->lOwner, 0);
    // The exchange is a full barrier: a waiter counted before it is seen here,
    // one counted after it finds the lock free on its next try.
    if (pLock->nWaiters > 0) SetEvent(pLock->hevFree);
}

void CreateParLock(ParSyncLock* pLock)
{
    if (pLock->hevFree) return;
    pLock->lOwner = 0;
    pLock->nDepth = 0;
    pLock->nWaiters = 0;
    pLock->hevFree = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

// Copies a definition text that need not be terminated in its 32 characters.
void CopyDefText(char* pszDest, const char* pszSrc)
{
    memcpy(pszDest, pszSrc, kParDefTextChars);
    pszDest[kParDefTextChars] = '\0';
}

ParNumber ParseDefNumber(USHORT usFormat, const char* pszText)
{
    char sz[kParDefTextChars + 1];
    CopyDefText(sz, pszText);
    ParNumber n;
    memset(&n, 0, sizeof(n));
    switch (usFormat) {
    case PF_INT32: n.i = static_cast<INT32>(strtol(sz, nullptr, 10)); break;
    case PF_UINT32: n.u = static_cast<UINT32>(strtoul(sz, nullptr, 10)); break;
    case PF_DOUBLE: n.d = strtod(sz, nullptr); break;
    default: break;
    }
    return n;
}

void FreeParRecord(ParRecord* pRecord);

void FreeParRecords(ParRecord* pTable, DWORD nBuilt)
{
    if (!pTable) return;
    for (DWORD i = nBuilt; i > 0; --i) FreeParRecord(&pTable[i - 1]);
    free(pTable);
}

void FreeParRecord(ParRecord* pRecord)
{
    FreeParRecords(pRecord->pSubTable, pRecord->nSubCount);
    free(pRecord->pValue);
    memset(pRecord, 0, sizeof(*pRecord));
}

// Allocates and builds nCount records; null (and nothing kept) on failure.
ParRecord* BuildParRecords(const ParDefinition* pDefinitions, DWORD nCount)
{
    if (nCount > SIZE_MAX / sizeof(ParRecord)) return nullptr;
    ParRecord* pTable = static_cast<ParRecord*>(ParAlloc(nCount * sizeof(ParRecord)));
    if (!pTable) return nullptr;
    for (DWORD i = 0; i < nCount; ++i) {
        if (!InitParRecord(&pDefinitions[i], &pTable[i])) {
            FreeParRecords(pTable, i);
            return nullptr;
        }
    }
    return pTable;
}

BOOL MaskMeets(UINT uKind, DWORD dwMask, DWORD dwParFlags)
{
    switch (uKind) {
    case WM_PB_CHANGE_NOTIFY:
    case WM_PB_VALID_NOTIFY:
    case WM_PB_AVAIL_NOTIFY:
    case WM_PB_SUBPAR_NOTIFY: return (dwMask & dwParFlags) != 0;
    default: return TRUE;
    }
}

void NotifyWindow(const ParNotifyWndEntry& entry, UINT uKind, DWORD dwIndex)
{
    switch (uKind) {
    case WM_PB_DESTROY_NOTIFY: SendMessageW(entry.hwnd, uKind, dwIndex, 0); break;
    case WM_PB_INIT_OK_NOTIFY: PostMessageW(entry.hwnd, uKind, dwIndex, 0); break;
    default: PostMessageW(entry.hwnd, uKind, dwIndex, entry.dwValue); break;
    }
}

// Copies at most cchCapacity - 1 of cchSource characters and terminates.
DWORD CopyCut(wchar_t* pszDest, DWORD cchCapacity, const wchar_t* pszSource, DWORD cchSource)
{
    DWORD cch = cchSource < cchCapacity - 1 ? cchSource : cchCapacity - 1;
    memcpy(pszDest, pszSource, cch * sizeof(wchar_t));
    pszDest[cch] = L'\0';
    return cch;
}

BOOL LoadNamePart(DWORD idName, wchar_t* pszBuffer, DWORD cchCapacity, BOOL fSecond)
{
    wchar_t szName[kParNameChars];
    int cch = LoadStringW(Program.hResInstance, idName, szName, kParNameChars);
    if (cch <= 0) return FALSE;
    const wchar_t* pszBreak = wcschr(szName, L'\n');
    const wchar_t* pszPart = szName;
    DWORD cchPart = static_cast<DWORD>(cch);
    if (pszBreak) {
        if (fSecond) {
            pszPart = pszBreak + 1;
            cchPart = static_cast<DWORD>(wcslen(pszPart));
        } else {
            cchPart = static_cast<DWORD>(pszBreak - szName);
        }
    }
    CopyCut(pszBuffer, cchCapacity, pszPart, cchPart);
    return TRUE;
}

DWORD LoadUnit(DWORD idUnit, wchar_t* pszBuffer, DWORD cchCapacity)
{
    if (idUnit == 0) return 0;
    wchar_t szUnit[kParNameChars];
    int cch = LoadStringW(Program.hResInstance, idUnit, szUnit, kParNameChars);
    if (cch <= 0) return 0;
    return CopyCut(pszBuffer, cchCapacity, szUnit, static_cast<DWORD>(cch));
}

// The id of a record's name or unit, taken under the inner lock; 0 = none.
DWORD TakeStringId(DWORD dwIndex, DWORD dwSubIndex, BOOL fSub, BOOL fUnit)
{
    ParLock lock(FALSE);
    if (!lock.Held()) return 0;
    ParRecord* pRecord = fSub ? FindSubParRecord(dwIndex, dwSubIndex) : FindParRecord(dwIndex);
    if (!pRecord) return 0;
    return fUnit ? pRecord->def.idUnit : pRecord->def.idName;
}

}  // namespace

// --- Locks and notification -------------------------------------------------

namespace parbase_detail {

ParLock::ParLock(BOOL fChange)
{
    if (fChange) {
        fOuter = AcquireParLock(&ParLockOuter);
        if (!fOuter) return;
    }
    fInner = AcquireParLock(&ParLockInner);
    fHeld = fInner;
}

ParLock::~ParLock()
{
    if (fInner) ReleaseParLock(&ParLockInner);
    if (fOuter) ReleaseParLock(&ParLockOuter);
}

ParRecord* FindParRecord(DWORD dwIndex)
{
    if (!pParTable || dwIndex >= nParCount) return nullptr;
    return &pParTable[dwIndex];
}

ParRecord* FindSubParRecord(DWORD dwIndex, DWORD dwSubIndex)
{
    ParRecord* pParent = FindParRecord(dwIndex);
    if (!pParent || !pParent->pSubTable || dwSubIndex >= pParent->nSubCount) return nullptr;
    return &pParent->pSubTable[dwSubIndex];
}

void NotifyPar(UINT uKind, DWORD dwIndex, DWORD dwParFlags)
{
    // One copy per walk: an entry cleared meanwhile is told completely or not
    // at all, and no lock is held while a window is sent the destroy.
    ParNotifyWndEntry aWnd[kParNotifyWndCount];
    ParNotifyFuncEntry aFunc[kParNotifyFuncCount];
    {
        ParLock lock(FALSE);
        if (!lock.Held()) return;
        memcpy(aWnd, ParNotifyWnd, sizeof(aWnd));
        memcpy(aFunc, ParNotifyFunc, sizeof(aFunc));
    }
    for (const ParNotifyWndEntry& entry : aWnd) {
        if (!entry.hwnd || !MaskMeets(uKind, entry.dwMask, dwParFlags)) continue;
        NotifyWindow(entry, uKind, dwIndex);
    }
    BOOL fPlain = uKind == WM_PB_DESTROY_NOTIFY || uKind == WM_PB_INIT_OK_NOTIFY;
    for (const ParNotifyFuncEntry& entry : aFunc) {
        if (!entry.pfn || !MaskMeets(uKind, entry.dwMask, dwParFlags)) continue;
        entry.pfn(uKind, dwIndex, fPlain ? 0 : entry.dwValue);
    }
}

}  // namespace parbase_detail

// --- Building and lifecycle -------------------------------------------------

void InitParBase()
{
    SetUiThread();
    CreateParLock(&ParLockOuter);
    CreateParLock(&ParLockInner);
    memset(ParNotifyWnd, 0, sizeof(ParNotifyWnd));
    memset(ParNotifyFunc, 0, sizeof(ParNotifyFunc));
    fParReady = FALSE;
}

void ExitParBase()
{
    if (nParCount) DestroyParBase();
    HANDLE hOuter = ParLockOuter.hevFree;
    HANDLE hInner = ParLockInner.hevFree;
    ParLockOuter.hevFree = nullptr;
    ParLockInner.hevFree = nullptr;
    if (hInner) CloseHandle(hInner);
    if (hOuter) CloseHandle(hOuter);
}

DWORD GetParaBaseSize(UINT uFormat)
{
    switch (uFormat) {
    case PF_INT32:
    case PF_UINT32: return kInt32Bytes;
    case PF_DOUBLE: return kDoubleBytes;
    case PF_STRING: return kWcharBytes;
    default:
        TRACE_FORMAT(kTraceSource, "GetParaBaseSize() error undefined format: %d", static_cast<int>(uFormat));
        return 0;
    }
}

BOOL InitParRecord(const ParDefinition* pDefinition, ParRecord* pRecord)
{
    memset(pRecord, 0, sizeof(*pRecord));
    pRecord->def = *pDefinition;
    DWORD cbElement = GetParaBaseSize(pDefinition->usFormat);
    DWORD cb = pDefinition->cbSize > cbElement ? pDefinition->cbSize : cbElement;
    pRecord->def.cbSize = cb;
    if (cb > SIZE_MAX / 2) return FALSE;
    BYTE* pBlock = static_cast<BYTE*>(ParAlloc(static_cast<size_t>(cb) * 2));
    if (!pBlock) return FALSE;
    pRecord->pValue = pBlock;
    pRecord->pLastValue = pBlock + cb;
    pRecord->min = ParseDefNumber(pDefinition->usFormat, pDefinition->szMin);
    pRecord->max = ParseDefNumber(pDefinition->usFormat, pDefinition->szMax);
    pRecord->dflt = ParseDefNumber(pDefinition->usFormat, pDefinition->szDefault);
    return TRUE;
}

BOOL fCreateParBase(const ParDefinition* pDefinitions, DWORD nCount)
{
    fParReady = FALSE;
    if (!pDefinitions || nCount == 0) return FALSE;
    BOOL fOutOfMemory = FALSE;
    {
        ParLock lock(TRUE);
        if (!lock.Held() || pParTable) return FALSE;
        ParRecord* pTable = BuildParRecords(pDefinitions, nCount);
        if (pTable) {
            pParTable = pTable;
            nParCount = nCount;
            NotifyPar(WM_PB_CREATE_NOTIFY, nCount, 0);
        } else {
            fOutOfMemory = TRUE;
        }
    }
    if (fOutOfMemory) {
        fShowError(Program.hwndFrame, IDS_OUT_OF_MEMORY);
        return FALSE;
    }
    return TRUE;
}

void DestroyParBase()
{
    fParReady = FALSE;
    if (!nParCount) return;
    // Sent before the locks are taken: the sender may be the device search
    // thread, and a user-interface thread waiting for a lock it held could
    // never handle the message.
    NotifyPar(WM_PB_DESTROY_NOTIFY, 0, 0);
    ParLock lock(TRUE);
    if (!lock.Held() || !pParTable) return;
    ParRecord* pTable = pParTable;
    DWORD nCount = nParCount;
    pParTable = nullptr;
    nParCount = 0;
    FreeParRecords(pTable, nCount);
}

BOOL fCreateSubParBase(const ParDefinition* pDefinitions, DWORD dwIndex, DWORD nCount)
{
    ParLock lock(TRUE);
    if (!lock.Held()) return FALSE;
    ParRecord* pRecord = FindParRecord(dwIndex);
    if (!pRecord || !pDefinitions || nCount == 0) return FALSE;
    if (pRecord->pSubTable && pRecord->nSubCount == nCount) return TRUE;
    FreeParRecords(pRecord->pSubTable, pRecord->nSubCount);
    pRecord->pSubTable = nullptr;
    pRecord->nSubCount = 0;
    ParRecord* pSubTable = BuildParRecords(pDefinitions, nCount);
    if (!pSubTable) return FALSE;
    pRecord->pSubTable = pSubTable;
    pRecord->nSubCount = nCount;
    NotifyPar(WM_PB_SUBPAR_NOTIFY, dwIndex, pRecord->def.dwFlags);
    return TRUE;
}

BOOL DestroySubParBase(DWORD dwIndex)
{
    DWORD dwParFlags = 0;
    {
        ParLock lock(TRUE);
        if (!lock.Held()) return FALSE;
        ParRecord* pRecord = FindParRecord(dwIndex);
        if (!pRecord) return FALSE;
        if (!pRecord->pSubTable) return TRUE;
        FreeParRecords(pRecord->pSubTable, pRecord->nSubCount);
        pRecord->pSubTable = nullptr;
        pRecord->nSubCount = 0;
        dwParFlags = pRecord->def.dwFlags;
    }
    NotifyPar(WM_PB_SUBPAR_NOTIFY, dwIndex, dwParFlags);
    return TRUE;
}

void ParBaseInitOk()
{
    // Ready before anyone is told: a reader reacting to the notification, or
    // a window registering meanwhile, must already find the base ready.
    fParReady = TRUE;
    NotifyPar(WM_PB_INIT_OK_NOTIFY, 0, 0);
}

BOOL fParBaseReady() { return fParReady; }

DWORD GetParBaseCount() { return nParCount; }

DWORD GetSubParBaseCount(DWORD dwIndex)
{
    ParLock lock(FALSE);
    if (!lock.Held()) return 0;
    ParRecord* pRecord = FindParRecord(dwIndex);
    return pRecord ? pRecord->nSubCount : 0;
}

BOOL LockParBase() { return AcquireParLock(&ParLockOuter); }

void UnlockParBase() { ReleaseParLock(&ParLockOuter); }

void SetParBaseAllocFailAt(DWORD nAlloc) { nAllocFailCountdown = static_cast<LONG>(nAlloc); }

// --- Valid, available and group words ---------------------------------------

int GetParValid(DWORD dwIndex)
{
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    return pRecord ? pRecord->iValid : 0;
}

int SetParValid(DWORD dwIndex, int iValid)
{
    ParLock lock(TRUE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    if (!pRecord) return 0;
    int iOld = pRecord->iValid;
    pRecord->iValid = iValid;
    if (iOld != iValid) NotifyPar(WM_PB_VALID_NOTIFY, dwIndex, pRecord->def.dwFlags);
    return iOld;
}

int SetGroupValid(DWORD dwIndex, BOOL fOnlyFlagged, int iValid)
{
    ParLock lock(TRUE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    if (!pRecord) return 0;
    DWORD bGroup = pRecord->bGroup;
    if (bGroup == 0) return SetParValid(dwIndex, iValid);
    int iOldOfIndex = 0;
    // The valid notifications call back into this thread with the locks
    // held, and a callback may change the base: each record is found afresh.
    for (DWORD i = 0; i < nParCount; ++i) {
        ParRecord* pMember = FindParRecord(i);
        if (!pMember || pMember->bGroup != bGroup) continue;
        if (fOnlyFlagged && pMember->def.dwFlags == 0) continue;
        int iOld = SetParValid(i, iValid);
        if (i == dwIndex) iOldOfIndex = iOld;
    }
    return iOldOfIndex;
}

int GetParAvail(DWORD dwIndex)
{
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    return pRecord ? pRecord->iAvail : 0;
}

int SetParAvail(DWORD dwIndex, int iAvail)
{
    ParLock lock(TRUE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    if (!pRecord) return 0;
    int iOld = pRecord->iAvail;
    pRecord->iAvail = iAvail;
    if (iOld != iAvail) {
        // The whole value, not only its first bytes: a re-offered value whose
        // leading bytes were 0 (0, the empty text, many doubles) would not be
        // reported otherwise, and the view would go on showing it as missing.
        pRecord->fForceChange = TRUE;
        NotifyPar(WM_PB_AVAIL_NOTIFY, dwIndex, pRecord->def.dwFlags);
    }
    return iOld;
}

DWORD GetParGroup(DWORD dwIndex)
{
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    return pRecord ? pRecord->bGroup : 0;
}

BOOL fParHasGroup(DWORD dwIndex) { return GetParGroup(dwIndex) != 0; }

DWORD SetParGroup(DWORD dwIndex, DWORD dwGroup)
{
    ParLock lock(TRUE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    if (!pRecord) return 0;
    DWORD dwOld = pRecord->bGroup;
    pRecord->bGroup = dwGroup & kGroupMask;
    if (dwOld != pRecord->bGroup) NotifyPar(WM_PB_VALID_NOTIFY, dwIndex, pRecord->def.dwFlags);
    return dwOld;
}

int CopyParValid(DWORD dwDestination, DWORD dwSource)
{
    ParLock lock(TRUE);
    if (!lock.Held()) return 0;
    ParRecord* pSource = FindParRecord(dwSource);
    if (pSource) SetParValid(dwDestination, pSource->iValid);
    return 0;
}

int CopyParAvail(DWORD dwDestination, DWORD dwSource)
{
    ParLock lock(TRUE);
    if (!lock.Held()) return 0;
    ParRecord* pSource = FindParRecord(dwSource);
    // The available word, not the valid one: the callers copy whether the
    // control unit offers a value, and a value offered but not yet read
    // would otherwise make its dependants vanish.
    if (pSource) SetParAvail(dwDestination, pSource->iAvail);
    return 0;
}

int GetSubParValid(DWORD dwIndex, DWORD dwSubIndex)
{
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindSubParRecord(dwIndex, dwSubIndex) : nullptr;
    return pRecord ? pRecord->iValid : 0;
}

int SetSubParValid(DWORD dwIndex, DWORD dwSubIndex, int iValid)
{
    ParLock lock(TRUE);
    ParRecord* pRecord = lock.Held() ? FindSubParRecord(dwIndex, dwSubIndex) : nullptr;
    if (!pRecord) return 0;
    int iOld = pRecord->iValid;
    pRecord->iValid = iValid;
    if (iOld != iValid) NotifyPar(WM_PB_VALID_NOTIFY, dwIndex, FindParRecord(dwIndex)->def.dwFlags);
    return iOld;
}

// --- Definition, name and unit ----------------------------------------------

DWORD GetParFlags(DWORD dwIndex)
{
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    return pRecord ? pRecord->def.dwFlags : 0;
}

BOOL fParHasFlags(DWORD dwIndex, DWORD dwMask) { return (GetParFlags(dwIndex) & dwMask) != 0; }

DWORD GetSubParFlags(DWORD dwIndex, DWORD dwSubIndex)
{
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindSubParRecord(dwIndex, dwSubIndex) : nullptr;
    return pRecord ? pRecord->def.dwFlags : 0;
}

DWORD GetParUnitId(DWORD dwIndex) { return TakeStringId(dwIndex, 0, FALSE, TRUE); }

ParDefinition* GetParDefinition(ParDefinition* pDestination, DWORD dwIndex)
{
    if (!pDestination) return nullptr;
    ParLock lock(FALSE);
    ParRecord* pRecord = lock.Held() ? FindParRecord(dwIndex) : nullptr;
    if (pRecord)
        *pDestination = pRecord->def;
    else
        memset(pDestination, 0, sizeof(*pDestination));
    return pDestination;
}

BOOL GetParName(DWORD dwIndex, wchar_t* pszBuffer, DWORD cchCapacity, BOOL fSecond)
{
    if (!pszBuffer || cchCapacity == 0) return FALSE;
    DWORD idName = TakeStringId(dwIndex, 0, FALSE, FALSE);
    return idName ? LoadNamePart(idName, pszBuffer, cchCapacity, fSecond) : FALSE;
}

BOOL GetSubParName(DWORD dwIndex, DWORD dwSubIndex, wchar_t* pszBuffer, DWORD cchCapacity, BOOL fSecond)
{
    if (!pszBuffer || cchCapacity == 0) return FALSE;
    DWORD idName = TakeStringId(dwIndex, dwSubIndex, TRUE, FALSE);
    return idName ? LoadNamePart(idName, pszBuffer, cchCapacity, fSecond) : FALSE;
}

DWORD GetParUnit(DWORD dwIndex, wchar_t* pszBuffer, DWORD cchCapacity)
{
    if (!pszBuffer || cchCapacity == 0) return 0;
    return LoadUnit(TakeStringId(dwIndex, 0, FALSE, TRUE), pszBuffer, cchCapacity);
}

DWORD GetSubParUnit(DWORD dwIndex, DWORD dwSubIndex, wchar_t* pszBuffer, DWORD cchCapacity)
{
    if (!pszBuffer || cchCapacity == 0) return 0;
    return LoadUnit(TakeStringId(dwIndex, dwSubIndex, TRUE, TRUE), pszBuffer, cchCapacity);
}

// --- Registrations ----------------------------------------------------------

BOOL RegisterParNotifyWnd(HWND hwnd, DWORD dwMask, DWORD dwValue)
{
    if (!hwnd) return FALSE;
    BOOL fRegistered = FALSE;
    {
        ParLock lock(FALSE);
        if (!lock.Held()) return FALSE;
        for (const ParNotifyWndEntry& entry : ParNotifyWnd)
            if (entry.hwnd == hwnd) fRegistered = TRUE;
        for (int i = 0; i < kParNotifyWndCount && !fRegistered; ++i) {
            if (ParNotifyWnd[i].hwnd) continue;
            ParNotifyWnd[i] = ParNotifyWndEntry{hwnd, dwValue, dwMask};
            fRegistered = TRUE;
        }
    }
    if (fRegistered && fParReady) PostMessageW(hwnd, WM_PB_INIT_OK_NOTIFY, 0, 0);
    return fRegistered;
}

void UnregisterParNotifyWnd(HWND hwnd)
{
    if (!hwnd) return;
    ParLock lock(FALSE);
    if (!lock.Held()) return;
    for (ParNotifyWndEntry& entry : ParNotifyWnd) {
        if (entry.hwnd != hwnd) continue;
        entry = ParNotifyWndEntry{};
        return;
    }
}

BOOL RegisterParNotifyFunc(ParNotifyProc pfnNotify, DWORD dwMask, DWORD dwValue)
{
    if (!pfnNotify) return FALSE;
    BOOL fRegistered = FALSE;
    {
        ParLock lock(FALSE);
        if (!lock.Held()) return FALSE;
        for (const ParNotifyFuncEntry& entry : ParNotifyFunc)
            if (entry.pfn == pfnNotify) fRegistered = TRUE;
        for (int i = 0; i < kParNotifyFuncCount && !fRegistered; ++i) {
            if (ParNotifyFunc[i].pfn) continue;
            ParNotifyFunc[i] = ParNotifyFuncEntry{pfnNotify, dwValue, dwMask};
            fRegistered = TRUE;
        }
    }
    // Called after the inner lock is released: the callback may take the
    // outer one, which must never be taken while holding the inner.
    if (fRegistered && fParReady) pfnNotify(WM_PB_INIT_OK_NOTIFY, 0, 0);
    return fRegistered;
}

void UnregisterParNotifyFunc(ParNotifyProc pfnNotify)
{
    if (!pfnNotify) return;
    ParLock lock(FALSE);
    if (!lock.Held()) return;
    for (ParNotifyFuncEntry& entry : ParNotifyFunc) {
        if (entry.pfn != pfnNotify) continue;
        entry = ParNotifyFuncEntry{};
        return;
    }
}
