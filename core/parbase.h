// Parameter base: the one process-wide table of typed values through which a
// device module publishes what it reads from a control unit and through which
// the views, reports and recorders find it.
//
// A module builds the base from its constant ParDefinition table when its
// diagnosis starts (fCreateParBase), stores decoded values by row index from
// its threads (SetParValue, SetParValid, SetParAvail), marks the base ready
// after its initial requests (ParBaseInitOk) and destroys it when the
// diagnosis stops (DestroyParBase). Each real change is told to up to ten
// registered windows (posted messages) and ten registered callbacks (direct
// calls), filtered by the registration's mask against the parameter's flags.
//
// Threads: every function may be called from any thread. Two recursive
// locks guard the base (in-process, free of system calls while uncontended;
// a lock whose holder thread ended is taken over by the next waiter): the
// outer one is taken by everything that changes it (and by LockParBase), the
// inner one by everything that reads or writes records or registrations,
// always in that order. On the user-interface
// thread the locks are waited for with the sent-message pump of
// core/uiwait.h (bounded by kParLockUiWaitMs; an operation that cannot get
// its lock in that time does nothing and returns 0), so the destroy
// notification a worker sends can never deadlock against it.
//
// Indices are unsigned 32-bit. An index at or beyond the count, a sub-index
// at or beyond the sub-table's count, or a missing base makes an operation do
// nothing and return 0 (or the empty result it states); nothing is shown.
#pragma once
#include <windows.h>

// Notifications; wParam is the parameter index (0 for destroy and ready, the
// count for create), lParam the registration value (0 for destroy and ready).
const UINT WM_PB_CHANGE_NOTIFY = WM_USER + 20;   // posted; filtered by mask
const UINT WM_PB_VALID_NOTIFY = WM_USER + 21;    // posted; filtered by mask
const UINT WM_PB_AVAIL_NOTIFY = WM_USER + 22;    // posted; filtered by mask
const UINT WM_PB_DESTROY_NOTIFY = WM_USER + 23;  // SENT: the sender waits
const UINT WM_PB_CREATE_NOTIFY = WM_USER + 24;   // posted
const UINT WM_PB_INIT_OK_NOTIFY = WM_USER + 25;  // posted
const UINT WM_PB_SUBPAR_NOTIFY = WM_USER + 26;   // posted; filtered by mask

// Value formats (ParDefinition::usFormat).
const USHORT PF_INT32 = 1;   // signed 32-bit
const USHORT PF_UINT32 = 2;  // unsigned 32-bit
const USHORT PF_DOUBLE = 3;  // double
const USHORT PF_STRING = 4;  // wide text, cbSize bytes with the terminator

// Definition flags the base and the views know by name; the base itself only
// tests flags against notification masks.
const DWORD PARF_WORKDATA = 0x20;
const DWORD PARF_SUBPAR_WRITTEN = 0x100;  // set in a sub-record by SetSubParValue
const DWORD PARF_TREND = 0x1000;
const DWORD PARF_MEASURE = 0x4000;
const DWORD PARF_SELECTED = 0x8000;

// Value kinds of SetParValue and GetParValue (low 16 bits of the kind).
const DWORD PVK_BYTE = 0;    // one byte
const DWORD PVK_SBYTE = 1;   // one byte; stored unsigned, read from text signed
const DWORD PVK_WORD = 2;    // unsigned 16-bit
const DWORD PVK_SWORD = 3;   // signed 16-bit
const DWORD PVK_DWORD = 4;   // unsigned 32-bit
const DWORD PVK_SDWORD = 5;  // signed 32-bit
const DWORD PVK_DOUBLE = 6;  // double
const DWORD PVK_TEXT = 7;    // wide text; length/capacity in characters
const DWORD PVK_HEX = 8;     // raw bytes as hex text; store length in digits
const DWORD PVK_KIND_MASK = 0xFFFF;
// Flag bits of the kind.
const DWORD PVK_SWAP = 0x80000000;  // kinds 2-5: bytes reversed (high byte first)
const DWORD PVK_MIN = 0x10000;      // read the minimum (kinds 4, 5, 6)
const DWORD PVK_MAX = 0x20000;      // read the maximum (kinds 4, 5, 6)
const DWORD PVK_DEFAULT = 0x40000;  // read the default (kinds 4, 5, 6)

const int kParDefTextChars = 32;

// A module's constant description of one parameter.
struct ParDefinition {
    USHORT usFormat;                 // PF_*
    DWORD cbSize;                    // value bytes; PF_STRING: text bytes with terminator
    char szMin[kParDefTextChars];    // decimal text, empty = 0
    char szMax[kParDefTextChars];
    char szDefault[kParDefTextChars];  // PF_DOUBLE: also the display resolution
    DWORD idName;                    // string id: long name, "\n", short name
    DWORD idUnit;                    // string id, 0 = none
    DWORD dwFlags;                   // PARF_* and the views' classification bits
};

// Minimum, maximum and default of a record in the parameter's own format
// (i for PF_INT32, u for PF_UINT32, d for PF_DOUBLE; all zero for PF_STRING).
union ParNumber {
    INT32 i;
    UINT32 u;
    double d;
};

// One run-time parameter (records of the table and of sub-tables alike).
// Only the base touches these; others use the functions below.
struct ParRecord {
    ParDefinition def;   // cbSize is the effective size (at least the format's)
    void* pValue;        // current value, cbSize bytes
    void* pLastValue;    // value as last reported changed; same block as pValue
    int iValid;          // 0 = not valid; modules store 1
    int iAvail;          // 0 = the control unit does not offer the parameter
    DWORD bGroup;        // group number (low 8 bits), 0 = none
    ParRecord* pSubTable;  // owned, or null
    DWORD nSubCount;       // records in pSubTable
    // Set when the available word changes, so that the next store is
    // reported as a change whatever the bytes of the last reported value.
    BOOL fForceChange;
    ParNumber min;
    ParNumber max;
    ParNumber dflt;
};

// A registered callback: (notification message, parameter index, the
// registration's value; 0 for destroy and ready). Called in the notifying
// thread, for valid, avail, create and sub-table builds with the base's locks
// held: it may call any function of the base, but must not wait for another
// thread that needs the base.
typedef void (*ParNotifyProc)(UINT uKind, DWORD dwIndex, DWORD dwValue);

const int kParNotifyWndCount = 10;
const int kParNotifyFuncCount = 10;

// How long the user-interface thread waits for a lock of the base before the
// operation gives up (ms). The locks are held only for short table work, so
// running into this means another thread hangs while holding one.
const DWORD kParLockUiWaitMs = 10000;

// Bytes of the buffer through which CopyParValue passes a value.
const DWORD kParCopyBufferBytes = 1024;

// --- Building and lifecycle -------------------------------------------------

// Creates both locks and frees all registrations; no base. Called once by
// fInitKDS on the user-interface thread, which it records as such
// (SetUiThread, core/uiwait.h).
void InitParBase();

// DestroyParBase if a base exists, then closes both locks. Once, at exit.
void ExitParBase();

// Clears the ready flag; builds the base from nCount definitions (copied).
// Fails (0, no message) when a base exists (which stays as it is), for null
// definitions or a count of 0. On lack of memory nothing is kept and
// IDS_OUT_OF_MEMORY "Insufficient free memory!" is shown (fShowError, after
// the locks are released). On success posts WM_PB_CREATE_NOTIFY (wParam = count) and
// returns 1. Called from pfnStart (user-interface or device search thread).
BOOL fCreateParBase(const ParDefinition* pDefinitions, DWORD nCount);

// Builds one record from a definition (zeroed value, parsed min, max and
// default); 0 when its value block cannot be allocated. The caller holds the
// locks; the record must be zeroed or freed.
BOOL InitParRecord(const ParDefinition* pDefinition, ParRecord* pRecord);

// Clears the ready flag; if a base exists, SENDS WM_PB_DESTROY_NOTIFY to every
// registered window and calls every callback (with no lock of the base held,
// so the user-interface thread may be waiting for one meanwhile), then frees
// the base. Called from pfnStop (user-interface or device search thread);
// never while holding LockParBase.
void DestroyParBase();

// Builds the sub-table of parameter dwIndex from nCount definitions. A
// sub-table of exactly nCount records stays with its values (1, no
// notification); one of another size is replaced by a zeroed one. Posts
// WM_PB_SUBPAR_NOTIFY on a build. 0 for a count of 0, null definitions, a
// bad index or lack of memory (then the parameter has no sub-table; no
// message).
BOOL fCreateSubParBase(const ParDefinition* pDefinitions, DWORD dwIndex, DWORD nCount);

// Frees the sub-table of dwIndex and then, with no lock held, posts
// WM_PB_SUBPAR_NOTIFY. 1 also when there was none; 0 for a bad index.
BOOL DestroySubParBase(DWORD dwIndex);

// Marks the base ready, then tells every registration (WM_PB_INIT_OK_NOTIFY
// posted, callbacks called). The module's schedule thread, after its initial
// requests.
void ParBaseInitOk();

// TRUE from ParBaseInitOk until the next fCreateParBase or DestroyParBase.
// Lock-free; any thread.
BOOL fParBaseReady();

// Number of parameters, 0 without a base. Lock-free.
DWORD GetParBaseCount();

// Number of records in the sub-table of dwIndex, 0 without one.
DWORD GetSubParBaseCount(DWORD dwIndex);

// Element size of a format in bytes: 4, 4, 8, 2 for formats 1 to 4; another
// format writes a trace line and gives 0.
DWORD GetParaBaseSize(UINT uFormat);

// Take and release the outer lock, for a reader that needs several values
// as one consistent set (the measurement protocol). Recursive: the holder may
// call every function of the base except DestroyParBase. LockParBase returns
// FALSE only when the user-interface thread's bounded wait ran out; the lock
// is then not held (UnlockParBase without it does nothing).
BOOL LockParBase();
void UnlockParBase();

// --- Valid, available and group words (each setter returns the old word) ---

int GetParValid(DWORD dwIndex);
// Posts WM_PB_VALID_NOTIFY when the word changes.
int SetParValid(DWORD dwIndex, int iValid);
// Group 0: SetParValid. Otherwise SetParValid on every parameter of the same
// group in index order, skipping, when fOnlyFlagged is nonzero, parameters
// whose flags are 0. Returns the old word of dwIndex (0 when it was skipped).
int SetGroupValid(DWORD dwIndex, BOOL fOnlyFlagged, int iValid);
int GetParAvail(DWORD dwIndex);
// On a change posts WM_PB_AVAIL_NOTIFY and makes the next stored value count
// as a change, so a view hears of the value of a re-offered parameter even
// when it equals the value it had before.
int SetParAvail(DWORD dwIndex, int iAvail);
DWORD GetParGroup(DWORD dwIndex);
BOOL fParHasGroup(DWORD dwIndex);
// Stores the low 8 bits; a change posts WM_PB_VALID_NOTIFY.
DWORD SetParGroup(DWORD dwIndex, DWORD dwGroup);
// Destination takes the source's valid word; returns 0.
int CopyParValid(DWORD dwDestination, DWORD dwSource);
// Destination takes the source's available word; returns 0.
int CopyParAvail(DWORD dwDestination, DWORD dwSource);
int GetSubParValid(DWORD dwIndex, DWORD dwSubIndex);
// A change posts WM_PB_VALID_NOTIFY with the parent's index.
int SetSubParValid(DWORD dwIndex, DWORD dwSubIndex, int iValid);

// --- Definition, name and unit ----------------------------------------------

DWORD GetParFlags(DWORD dwIndex);
BOOL fParHasFlags(DWORD dwIndex, DWORD dwMask);
DWORD GetSubParFlags(DWORD dwIndex, DWORD dwSubIndex);
DWORD GetParUnitId(DWORD dwIndex);
// Copies the definition (effective cbSize) to pDestination, or a zeroed one
// (format 0, flags 0) for a bad index. Returns pDestination.
ParDefinition* GetParDefinition(ParDefinition* pDestination, DWORD dwIndex);

// Characters of a name or unit string loaded (terminator included).
const int kParNameChars = 256;

// Loads the name string (hResInstance) and writes its part before the first
// line break (fSecond 0) or after it (fSecond nonzero; a text without line
// break is given whole for either), at most cchCapacity - 1 characters and
// the terminator. 0 for a bad index, a missing string or no room.
BOOL GetParName(DWORD dwIndex, wchar_t* pszBuffer, DWORD cchCapacity, BOOL fSecond);
BOOL GetSubParName(DWORD dwIndex, DWORD dwSubIndex, wchar_t* pszBuffer, DWORD cchCapacity,
                   BOOL fSecond);
// Loads the unit string, cut to cchCapacity - 1 characters; returns its
// length, or 0 (buffer untouched) when there is none.
DWORD GetParUnit(DWORD dwIndex, wchar_t* pszBuffer, DWORD cchCapacity);
DWORD GetSubParUnit(DWORD dwIndex, DWORD dwSubIndex, wchar_t* pszBuffer, DWORD cchCapacity);

// --- Values -----------------------------------------------------------------

// Stores a value given as dwKind (PVK_*, with PVK_SWAP for kinds 2-5),
// converted to the parameter's format; widens the display range; when the
// value changed posts WM_PB_CHANGE_NOTIFY after the locks are released.
// cLength counts only for PVK_TEXT (characters, read up to a null) and
// PVK_HEX (hexadecimal digits, two per byte of pData). Returns 1 when stored;
// 0 for a bad index, no base, null data, a kind above PVK_HEX, or PVK_HEX
// into a number. PVK_TEXT without data or with length 0 stores the empty
// text or the number 0. Module threads; never waits for a view.
BOOL SetParValue(DWORD dwIndex, DWORD dwKind, DWORD cLength, const void* pData);

// SetParValue for a sub-record: 0 when its format or flags are 0; a store
// makes a non-valid sub-record valid (WM_PB_VALID_NOTIFY), a change posts
// WM_PB_CHANGE_NOTIFY with the parent's index; sets PARF_SUBPAR_WRITTEN.
BOOL SetSubParValue(DWORD dwIndex, DWORD dwSubIndex, DWORD dwKind, DWORD cLength, const void* pData);

// Writes the value (or with PVK_MIN, PVK_MAX, PVK_DEFAULT that field, for
// kinds 4, 5 and 6) converted to dwKind into pDestination: 1, 2, 4 or 8 bytes
// for kinds 0-6, text cut to cchCapacity - 1 characters for PVK_TEXT
// (cchCapacity counts only there; 0 writes nothing). Returns 1 when the index
// exists whatever the valid word; 0 (destination untouched) for a bad index,
// a null destination, PVK_HEX or a kind above it. Any thread; inner lock only.
BOOL GetParValue(DWORD dwIndex, DWORD dwKind, DWORD cchCapacity, void* pDestination);
BOOL GetSubParValue(DWORD dwIndex, DWORD dwSubIndex, DWORD dwKind, DWORD cchCapacity,
                    void* pDestination);

// Stores the source's value into the destination (as PVK_SDWORD, PVK_DOUBLE
// or PVK_TEXT by the source's format; a text as much of it as fits the source
// parameter and the kParCopyBufferBytes buffer), both locks held throughout,
// the change notification after. Returns the store's result.
BOOL CopyParValue(DWORD dwDestination, DWORD dwSource);

// --- Registrations (they outlive the bases) -------------------------------

// Registers a window for the notifications whose mask ANDed with the
// parameter's flags is nonzero (mask 0: only create, destroy and ready). A
// window registered already keeps its entry; with all ten entries in use the
// call does nothing and returns FALSE. While the base is ready
// WM_PB_INIT_OK_NOTIFY is posted to a registered window at once.
BOOL RegisterParNotifyWnd(HWND hwnd, DWORD dwMask, DWORD dwValue);
void UnregisterParNotifyWnd(HWND hwnd);
// The same for callbacks; the ready call happens after the locks are
// released, in the registering thread.
BOOL RegisterParNotifyFunc(ParNotifyProc pfnNotify, DWORD dwMask, DWORD dwValue);
void UnregisterParNotifyFunc(ParNotifyProc pfnNotify);

// Tests only: the nAlloc-th allocation of the base from now on fails (1 = the
// next one); 0 switches this off.
void SetParBaseAllocFailAt(DWORD nAlloc);

// Shared by the base's own source files; nobody else uses these.
namespace parbase_detail {

// Holds the outer (fChange) and the inner lock, or only the inner one, for
// its lifetime. Held() is FALSE when the user-interface thread's bounded
// wait ran out; nothing is held then.
class ParLock {
public:
    explicit ParLock(BOOL fChange);
    ~ParLock();
    BOOL Held() const { return fHeld; }
    ParLock(const ParLock&) = delete;
    ParLock& operator=(const ParLock&) = delete;

private:
    BOOL fOuter = FALSE;
    BOOL fInner = FALSE;
    BOOL fHeld = FALSE;
};

// The record of dwIndex (and of its sub-index), or null. Inner lock held.
ParRecord* FindParRecord(DWORD dwIndex);
ParRecord* FindSubParRecord(DWORD dwIndex, DWORD dwSubIndex);

// Tells every registration of uKind for a parameter whose flags are
// dwParFlags (Algorithm: windows 0..9, then callbacks 0..9).
void NotifyPar(UINT uKind, DWORD dwIndex, DWORD dwParFlags);

}  // namespace parbase_detail
