// The protocol log: time prefixes, the protocol file buffer and its file,
// line colours and the user filters.
#include "core/protocol.h"

#include <atomic>

#include <cwchar>
#include <string>

#include "core/app.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "core/trace.h"
#include "resources/string_ids.h"
#include "core/msgfilter.h"

namespace {

const char kTraceSource[] = "protocol";

const int kBytesPerKb = 1024;
const int kMsPerSecond = 1000;
const int kTimePrefixChars = 64;
const int kByteTextChars = 3;              // "%02X "
const int kUserFilters = PLC_USER8 - PLC_USER1 + 1;
const int kBackupNameChars = kProtFileNameChars + 8;
const wchar_t kSeparatorLine[] = L"---";
const wchar_t kLossNoticeFormat[] = L"Protocol file %ls cannot be opened: further lines are lost until it can";
const wchar_t kLossMarkFormat[] = L"--- %u lines lost: the protocol file could not be opened ---";
const int kLossTextChars = kProtFileNameChars + 128;

// One process-wide lock for the time base and the file buffer. Recursive:
// filing a line while "Log" is off closes the run, which flushes under the
// same lock.
CRITICAL_SECTION* ProtocolLock()
{
    struct Lock {
        CRITICAL_SECTION cs;
        Lock() { InitializeCriticalSection(&cs); }
    };
    static Lock lock;
    return &lock.cs;
}

// Guards the parsed user filters; a filter is copied in and out whole.
CRITICAL_SECTION* FilterLock()
{
    struct Lock {
        CRITICAL_SECTION cs;
        Lock() { InitializeCriticalSection(&cs); }
    };
    static Lock lock;
    return &lock.cs;
}

// All fields under ProtocolLock, written by whichever thread logs.
struct ProtocolState {
    bool fTimeBaseSet;
    LONGLONG llPrevCounter;                 // counter reading at the previous timed line
    ULONGLONG ullTotalMs;                   // accumulated protocol time, never reset
    wchar_t awcBuffer[kProtFileBufferChars];
    int cBuffered;
    wchar_t szReportedName[kProtFileNameChars];  // name whose open failure was shown
    bool fReportPending;
    wchar_t szPendingName[kProtFileNameChars];
    wchar_t szFullName[kProtFileNameChars];  // handed to the frame with WM_PROT_FILE_FULL
    DWORD cLostLines;                       // lost since the last successful flush
    bool fLossReportPending;
    wchar_t szLossName[kProtFileNameChars];
    ProtocolLineHook pfnHook;
    void* pvHookContext;
    int iDepth;                             // nesting of the recursive lock
};
ProtocolState State;
// Lines that wait beyond the buffer while the file cannot be opened, in
// filing order after the buffer's; under ProtocolLock.
std::wstring strSpill;

MsgFilter aProtFilter[kUserFilters];        // under FilterLock

// Holds the protocol lock. When the outermost holder lets go, a file that
// could not be opened is reported: outside the lock, because the report
// itself logs an error line.
class ProtocolGuard {
public:
    ProtocolGuard()
    {
        EnterCriticalSection(ProtocolLock());
        State.iDepth++;
    }
    ~ProtocolGuard()
    {
        wchar_t szName[kProtFileNameChars] = L"";
        wchar_t szLoss[kLossTextChars] = L"";
        bool fReport = false;
        if (--State.iDepth == 0) {
            if (State.fReportPending) {
                State.fReportPending = false;
                WcsCopyN(szName, State.szPendingName, kProtFileNameChars);
                fReport = true;
            }
            if (State.fLossReportPending) {
                State.fLossReportPending = false;
                swprintf(szLoss, kLossTextChars, kLossNoticeFormat, State.szLossName);
            }
        }
        LeaveCriticalSection(ProtocolLock());
        if (fReport) fShowError(Program.hwndFrame, IDS_CANNOT_OPEN_FILE, szName);
        if (szLoss[0]) {
            TRACE_LINE(kTraceSource, "protocol file cannot be opened and no room is left: lines are lost");
            AddProtocolLine(szLoss, PLC_ERROR);
        }
    }
    ProtocolGuard(const ProtocolGuard&) = delete;
    ProtocolGuard& operator=(const ProtocolGuard&) = delete;
};

// Whole ms of a counter difference, without the overflow of delta x 1000
// after some days of uptime.
ULONGLONG CounterToMs(LONGLONG llDelta, LONGLONG llFrequency)
{
    if (llDelta <= 0) return 0;
    ULONGLONG d = static_cast<ULONGLONG>(llDelta), f = static_cast<ULONGLONG>(llFrequency);
    return d / f * kMsPerSecond + d % f * kMsPerSecond / f;
}

unsigned Seconds(ULONGLONG ullMs) { return static_cast<unsigned>(ullMs / kMsPerSecond); }
unsigned Millis(ULONGLONG ullMs) { return static_cast<unsigned>(ullMs % kMsPerSecond); }

// The time prefix of a line (empty when neither time setting is on or there
// is no high-resolution counter); advances the time base. Under the lock.
void BuildTimePrefix(wchar_t* pszPrefix)
{
    pszPrefix[0] = 0;
    const bool fStep = Settings.ProtView.iTime != 0, fTotal = Settings.ProtView.iTimeAbs != 0;
    const LONGLONG llFrequency = QueryCounterFrequency();
    if ((!fStep && !fTotal) || llFrequency <= 0) return;
    const LONGLONG llNow = QueryCounter();
    // Before any time base was set a line counts no step, not the uptime.
    ULONGLONG ullStep = State.fTimeBaseSet ? CounterToMs(llNow - State.llPrevCounter, llFrequency) : 0;
    State.llPrevCounter = llNow;
    State.fTimeBaseSet = true;
    State.ullTotalMs += ullStep;
    const ULONGLONG t = State.ullTotalMs;
    if (fStep && fTotal)
        swprintf(pszPrefix, kTimePrefixChars, L"%2u.%03u +%2u.%03u ", Seconds(t), Millis(t),
                 Seconds(ullStep), Millis(ullStep));
    else if (fStep)
        swprintf(pszPrefix, kTimePrefixChars, L"+%2u.%03u ", Seconds(ullStep), Millis(ullStep));
    else
        swprintf(pszPrefix, kTimePrefixChars, L"+%2u.%03u ", Seconds(t), Millis(t));
}

// Appends pszText to pszDest (cchDest characters in all), cut to fit.
void AppendCut(wchar_t* pszDest, int cchDest, const wchar_t* pszText)
{
    int cchUsed = static_cast<int>(wcslen(pszDest));
    if (cchUsed < cchDest - 1) WcsCopyN(pszDest + cchUsed, pszText, cchDest - cchUsed);
}

// The file name from the settings, terminated whatever the setting holds.
void CopyFileName(wchar_t* pszName)
{
    size_t cch = wcsnlen(Settings.ProtView.szFile, kProtFileNameChars - 1);
    wmemcpy(pszName, Settings.ProtView.szFile, cch);
    pszName[cch] = 0;
}

// Buffered lines as bytes of the system's multibyte code page, each line
// feed written as CR LF. Characters the code page lacks become its default
// character.
std::string BufferAsMultiByte(const wchar_t* pwc, int cch)
{
    std::wstring text;
    text.reserve(static_cast<size_t>(cch) * 2);
    for (int i = 0; i < cch; i++) {
        if (pwc[i] == L'\n') text += L'\r';
        text += pwc[i];
    }
    const int cchText = static_cast<int>(text.size());
    int cb = WideCharToMultiByte(CP_ACP, 0, text.data(), cchText, nullptr, 0, nullptr, nullptr);
    std::string bytes(cb > 0 ? static_cast<size_t>(cb) : 0, '\0');
    if (cb > 0) WideCharToMultiByte(CP_ACP, 0, text.data(), cchText, &bytes[0], cb, nullptr, nullptr);
    return bytes;
}

void NoteOpenFailure(const wchar_t* pszName)
{
    if (wcscmp(pszName, State.szReportedName) == 0) return;
    WcsCopyN(State.szReportedName, pszName, kProtFileNameChars);
    WcsCopyN(State.szPendingName, pszName, kProtFileNameChars);
    State.fReportPending = true;
}

void ApplySizeLimit(const wchar_t* pszName, LONGLONG llSize)
{
    const int iMaxKb = Settings.ProtView.iMaxFileSize;
    if (iMaxKb <= 0 || llSize < static_cast<LONGLONG>(iMaxKb) * kBytesPerKb) return;
    if (Settings.ProtView.iAutoBackup) {
        wchar_t szBackup[kBackupNameChars];
        swprintf(szBackup, kBackupNameChars, L"%ls.bak", pszName);
        DeleteFileW(szBackup);
        MoveFileW(pszName, szBackup);
        return;
    }
    // The frame reads the name later on its own thread; this copy stays put
    // until the next notice.
    WcsCopyN(State.szFullName, pszName, kProtFileNameChars);
    if (Program.hwndFrame)
        PostMessageW(Program.hwndFrame, WM_PROT_FILE_FULL, 0, reinterpret_cast<LPARAM>(State.szFullName));
}

// The text a flush writes: the buffer, the spill, and where lines were lost
// the number lost. Under the lock.
std::wstring PendingText()
{
    std::wstring text(State.awcBuffer, static_cast<size_t>(State.cBuffered));
    text += strSpill;
    if (State.cLostLines) {
        wchar_t szMark[kLossTextChars];
        swprintf(szMark, kLossTextChars, kLossMarkFormat, static_cast<unsigned>(State.cLostLines));
        text += szMark;
        text += L'\n';
    }
    return text;
}

// Under the lock. An empty buffer means nothing waits: the spill and a loss
// only ever follow a full buffer, and a flush empties all three.
void FlushLocked()
{
    if (State.cBuffered == 0) return;
    wchar_t szName[kProtFileNameChars];
    CopyFileName(szName);
    HANDLE hFile = CreateFileW(szName, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) {
        // The lines stay buffered for a later flush.
        NoteOpenFailure(szName);
        return;
    }
    State.szReportedName[0] = 0;
    const std::wstring text = PendingText();
    const std::string bytes = BufferAsMultiByte(text.data(), static_cast<int>(text.size()));
    DWORD cbWritten = 0;
    if (!bytes.empty())
        WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr);
    State.cBuffered = 0;
    std::wstring().swap(strSpill);   // its memory back as well
    State.cLostLines = 0;
    LARGE_INTEGER liSize = {};
    GetFileSizeEx(hFile, &liSize);
    CloseHandle(hFile);
    ApplySizeLimit(szName, liSize.QuadPart);
}

void AppendToBuffer(const wchar_t* pszText, int cch)
{
    wmemcpy(State.awcBuffer + State.cBuffered, pszText, cch);
    State.cBuffered += cch;
}

// Files one line and its line feed: into the buffer while nothing waits in
// the spill and the line fits with a terminator, else into the spill, else
// it is lost (dropping it unsaid would leave a gap nobody knows of).
void FileLine(const wchar_t* pszLine, int cch)
{
    if (strSpill.empty() && State.cBuffered + cch + 2 < kProtFileBufferChars) {
        AppendToBuffer(pszLine, cch);
        AppendToBuffer(L"\n", 1);
        return;
    }
    if (strSpill.size() + static_cast<size_t>(cch) + 1 <= kProtFileSpillChars) {
        strSpill.append(pszLine, static_cast<size_t>(cch));
        strSpill += L'\n';
        return;
    }
    if (State.cLostLines++ == 0) {
        CopyFileName(State.szLossName);
        State.fLossReportPending = true;
    }
}

bool IsUserColor(int iColor) { return iColor >= PLC_USER1 && iColor <= PLC_USER8; }

std::atomic<const ProtocolLineSink*> SinkOfView{nullptr};

}  // namespace

void SetProtocolLineSink(const ProtocolLineSink* pSink) { SinkOfView.store(pSink); }

void AddProtocolLine(const wchar_t* pszText, int iColor)
{
    if (!pszText) return;
    bool fQueued = false;
    const ProtocolLineSink* pSink = SinkOfView.load();
    {
        ProtocolGuard guard;
        wchar_t szLine[kProtLineChars];
        BuildTimePrefix(szLine);
        AppendCut(szLine, kProtLineChars, pszText);
        WriteProtocolFileLine(szLine);
        if (State.pfnHook) State.pfnHook(szLine, iColor, State.pvHookContext);
        if (iColor != PLC_STATE || Settings.ProtView.iSequence) {
            TerminalColors colors;
            GetProtLineColors(iColor, &colors);
            // Queued in filing order; the view shows it after the lock is gone.
            fQueued = pSink && pSink->pfnQueueLine(szLine, colors.crText, colors.crBack) != FALSE;
        }
    }
    if (fQueued) pSink->pfnDeliverQueued();
}

void AddProtocolLineById(UINT idText, int iColor)
{
    wchar_t szText[kProtLineChars];
    if (!LoadStringW(Program.hResInstance, idText, szText, kProtLineChars)) return;
    szText[wcscspn(szText, L"\r\n")] = 0;
    if (iColor == PLC_NOTE || iColor == PLC_ERROR) SetStatusText(szText);
    AddProtocolLine(szText, iColor);
}

void LogTelegram(const BYTE* pbData, int cbData, int iKind)
{
    LogTelegramMasked(pbData, cbData, iKind, 0, 0);
}

void LogTelegramMasked(const BYTE* pbData, int cbData, int iKind, int iMaskFrom, int cMask)
{
    if (!pbData || cbData <= 0) return;
    if ((iKind == PLC_TX || iKind == PLC_RX) && !Settings.ProtView.iRxTx) return;
    wchar_t szLine[kProtLineChars];
    WcsCopyN(szLine, iKind == PLC_TX ? L"Tx: " : iKind == PLC_RX ? L"Rx: " : L"", kProtLineChars);
    MsgFilter aFilter[kUserFilters];
    EnterCriticalSection(FilterLock());
    for (int n = 0; n < kUserFilters; n++) aFilter[n] = aProtFilter[n];
    LeaveCriticalSection(FilterLock());
    const int cb = cbData < kProtTelegramMaxBytes ? cbData : kProtTelegramMaxBytes;
    BYTE abShown[kProtTelegramMaxBytes];
    for (int i = 0; i < cb; i++) abShown[i] = (i >= iMaskFrom && i < iMaskFrom + cMask) ? 0 : pbData[i];
    int iColor = iKind;
    for (int n = 0; n < kUserFilters; n++) {
        if (fMatchMsgFilter(abShown, cb, &aFilter[n])) {
            iColor = PLC_USER1 + n;
            break;
        }
    }
    int cch = static_cast<int>(wcslen(szLine));
    for (int i = 0; i < cb; i++) {
        if (i >= iMaskFrom && i < iMaskFrom + cMask)
            swprintf(szLine + cch, kProtLineChars - cch, L"** ");
        else
            swprintf(szLine + cch, kProtLineChars - cch, L"%02X ", static_cast<unsigned>(pbData[i]));
        cch += kByteTextChars;
    }
    AddProtocolLine(szLine, iColor);
}

void WriteProtocolFileLine(const wchar_t* pszLine)
{
    ProtocolGuard guard;
    if (!Settings.ProtView.iLog) {
        CloseProtocolFile();
        return;
    }
    FileLine(pszLine, static_cast<int>(wcslen(pszLine)));
    if (State.cBuffered > kProtFileFlushChars) FlushLocked();
}

void FlushProtocolFile()
{
    ProtocolGuard guard;
    FlushLocked();
}

void CloseProtocolFile()
{
    ProtocolGuard guard;
    if (State.cBuffered == 0) return;
    FileLine(kSeparatorLine, static_cast<int>(wcslen(kSeparatorLine)));
    FlushLocked();
}

void GetProtLineColors(int iColor, TerminalColors* pColors)
{
    if (!pColors) return;
    const COLORREF crWhite = RGB(255, 255, 255);
    switch (iColor) {
    case PLC_TX: *pColors = {RGB(0, 0, 255), crWhite}; return;
    case PLC_RX: *pColors = {RGB(0, 128, 0), crWhite}; return;
    case PLC_NOTE: *pColors = {RGB(0, 0, 0), crWhite}; return;
    case PLC_ERROR: *pColors = {RGB(255, 0, 0), crWhite}; return;
    case PLC_STATE: *pColors = {RGB(128, 128, 0), crWhite}; return;
    default: break;
    }
    if (IsUserColor(iColor)) {
        const int n = iColor - PLC_USER1;
        *pColors = {static_cast<COLORREF>(Settings.ProtView.aiUserClr[n]),
                    static_cast<COLORREF>(Settings.ProtView.aiBackClr[n])};
        return;
    }
    *pColors = {RGB(128, 128, 128), crWhite};
}

void SetProtLineColors(int iColor, const TerminalColors* pColors)
{
    if (!pColors || !IsUserColor(iColor)) return;
    const int n = iColor - PLC_USER1;
    Settings.ProtView.aiUserClr[n] = static_cast<int>(pColors->crText);
    Settings.ProtView.aiBackClr[n] = static_cast<int>(pColors->crBack);
}

void SetProtFilter(int iColor, const MsgFilter* pFilter)
{
    if (!pFilter || !IsUserColor(iColor)) return;
    const int n = iColor - PLC_USER1;
    const MsgFilter filter = *pFilter;
    EnterCriticalSection(FilterLock());
    aProtFilter[n] = filter;
    LeaveCriticalSection(FilterLock());
    FormatMsgFilter(&filter, Settings.ProtView.aszFilter[n], kSettingFilterChars);
}

wchar_t* GetProtFilter(int iColor, wchar_t* pszDest, int cchDest)
{
    if (!pszDest || cchDest <= 0 || !IsUserColor(iColor)) return pszDest;
    const wchar_t* pszFilter = Settings.ProtView.aszFilter[iColor - PLC_USER1];
    int cch = static_cast<int>(wcsnlen(pszFilter, kSettingFilterChars));
    if (cch > cchDest - 1) cch = cchDest - 1;
    wmemcpy(pszDest, pszFilter, cch);
    pszDest[cch] = 0;
    return pszDest;
}

void LoadProtFilters()
{
    MsgFilter aParsed[kUserFilters];
    for (int n = 0; n < kUserFilters; n++) {
        wchar_t szText[kSettingFilterChars + 1];
        GetProtFilter(PLC_USER1 + n, szText, kSettingFilterChars + 1);
        ParseMsgFilter(szText, &aParsed[n], kMsgFilterEntries);
    }
    EnterCriticalSection(FilterLock());
    for (int n = 0; n < kUserFilters; n++) aProtFilter[n] = aParsed[n];
    LeaveCriticalSection(FilterLock());
}

void ResetProtocolTimeBase()
{
    ProtocolGuard guard;
    State.llPrevCounter = QueryCounter();
    State.fTimeBaseSet = true;
}

ULONGLONG GetProtocolTotalMs()
{
    ProtocolGuard guard;
    return State.ullTotalMs;
}

void SetProtocolLineHook(ProtocolLineHook pfnHook, void* pvContext)
{
    ProtocolGuard guard;
    State.pfnHook = pfnHook;
    State.pvHookContext = pvContext;
}
