// The measurement protocol and the history-data file: size-limited appends
// of 8-bit text, the history answer's name and value writers, and the
// measurement thread with its header and data lines.
#include "ui/measure_protocol.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "core/app.h"
#include "core/clock.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "core/textutil.h"
#include "core/nbus_shared.h"
#include "resources/string_ids.h"
#include "ui/history_file.h"
#include "ui/ui.h"

// Written by the user-interface thread (the commands) and by the
// measurement thread (a header without parameters); read there unlocked.
volatile BOOL fMeasureProtocolOn = FALSE;

namespace {

const DWORD kStopWaitMs = 10;
const int kStopWaits = 101;
const wchar_t kBackupSuffix[] = L".bak";
const wchar_t kUnreadable[] = L"?";
const int kDateTimeChars = 32;
const int kColumnTitleChars = 64;

struct MeasureThreadState {
    HANDLE hThread = nullptr;           // user-interface thread
    HANDLE hevExit = nullptr;           // manual reset; created once, set by the stop
    volatile BOOL fExit = FALSE;        // user-interface thread
    volatile BOOL fDone = FALSE;        // measurement thread
    // The rest: measurement thread (tests: their own thread, thread stopped).
    BOOL fHeaderDue = TRUE;
    DWORD dwNextDueMs = 0;
    DWORD adwParams[kMeasureMaxParams] = {};
    DWORD nParams = 0;
    std::wstring header;                // the last header line, for a rotated file
};
MeasureThreadState Measure;

// The names the frame reads later on its own thread, one per kind: each
// stays put until the next notice of its kind.
wchar_t aszNoticeName[2][kSettingProtoFileChars];

void LocalTimeNow(SYSTEMTIME* pTime) { GetLocalTime(pTime); }

HANDLE ExitEvent()
{
    if (!Measure.hevExit) Measure.hevExit = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return Measure.hevExit;
}

// Waits dwMs unless the exit is asked for; TRUE when it is.
BOOL WaitUnlessExit(DWORD dwMs)
{
    if (Measure.fExit) return TRUE;
    return WaitForSingleObject(ExitEvent(), dwMs) == WAIT_OBJECT_0 || Measure.fExit;
}

std::string ToAnsiLines(const std::wstring& text)
{
    std::wstring crlf;
    crlf.reserve(text.size() + text.size() / 8);
    for (wchar_t wc : text) {
        if (wc == L'\n') crlf += L'\r';
        crlf += wc;
    }
    const int cch = static_cast<int>(crlf.size());
    const int cb = WideCharToMultiByte(CP_ACP, 0, crlf.data(), cch, nullptr, 0, nullptr, nullptr);
    std::string bytes(cb > 0 ? static_cast<size_t>(cb) : 0, '\0');
    if (cb > 0) WideCharToMultiByte(CP_ACP, 0, crlf.data(), cch, &bytes[0], cb, nullptr, nullptr);
    return bytes;
}

BOOL WriteAll(HANDLE hFile, const std::string& bytes)
{
    if (bytes.empty()) return TRUE;
    DWORD cbWritten = 0;
    return WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &cbWritten, nullptr) &&
           cbWritten == bytes.size();
}

void PostFullNotice(const LimitedFile& file)
{
    const size_t iKind = file.wKind == kFileFullHistory ? 1 : 0;
    WcsCopyN(aszNoticeName[iKind], file.pszName, kSettingProtoFileChars);
    if (Program.hwndFrame)
        PostMessageW(Program.hwndFrame, WM_MEASURE_FILE_FULL, file.wKind, reinterpret_cast<LPARAM>(aszNoticeName[iKind]));
}

// At the limit: the file becomes "<name>.bak" (an older one goes), and a
// rotated measurement protocol starts anew with its header. FALSE when the
// new file could not be made.
BOOL RotateFile(const LimitedFile& file)
{
    const std::wstring backup = std::wstring(file.pszName) + kBackupSuffix;
    // A longer name would be cut by every caller that keeps it in the
    // settings' 256 characters, and the rotation would hit another file.
    if (backup.size() >= kBackupNameChars) {
        PostFullNotice(file);
        return TRUE;
    }
    DeleteFileW(backup.c_str());
    MoveFileW(file.pszName, backup.c_str());
    if (!file.pHeader) return TRUE;
    HANDLE hFile = CreateFileW(file.pszName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    BOOL fOk = WriteAll(hFile, ToAnsiLines(*file.pHeader));
    if (!CloseHandle(hFile)) fOk = FALSE;
    return fOk;
}

std::wstring ParTextOrUnreadable(DWORD dwIndex)
{
    wchar_t sz[kParNameChars] = L"";
    if (!GetParValue(dwIndex, PVK_TEXT, kParNameChars, sz)) return kUnreadable;
    return sz;
}

std::wstring LoadText(UINT idText)
{
    wchar_t sz[kColumnTitleChars] = L"";
    LoadStringW(hResInstance, idText, sz, kColumnTitleChars);
    return sz;
}

BOOL AppendMeasureLine(const std::wstring& text)
{
    const LimitedFile file = {Settings.LastInput.szProtoFile, Settings.LastInput.iProtoFileSize,
                              Settings.LastInput.iProtoAutoBackup, &Measure.header, kFileFullMeasure};
    return AppendLimitedFile(file, text);
}

// Up to nTries appends, dwRetryMs apart; the wait ends early when the
// thread is asked to exit, so the stop never has to terminate it inside a
// file or heap lock.
BOOL AppendWithRetries(const std::wstring& text, int nTries, DWORD dwRetryMs)
{
    for (int i = 0; i < nTries; i++) {
        if (i > 0 && WaitUnlessExit(dwRetryMs)) return FALSE;
        if (AppendMeasureLine(text)) return TRUE;
    }
    return FALSE;
}

bool Recordable(DWORD dwIndex)
{
    wchar_t sz[kParNameChars] = L"";
    return GetParAvail(dwIndex) && GetParValid(dwIndex) && fParHasFlags(dwIndex, PARF_MEASURE) &&
           GetParName(dwIndex, sz, kParNameChars, FALSE);
}

void WriteHeader()
{
    std::wstring header = LoadText(IDS_COLUMN_DATE) + L"\t" + LoadText(IDS_COLUMN_TIME);
    Measure.nParams = 0;
    const DWORD n = GetParBaseCount();
    for (DWORD i = 0; i < n && Measure.nParams < kMeasureMaxParams; i++) {
        if (!Recordable(i)) continue;
        wchar_t szName[kParNameChars] = L"";
        wchar_t szUnit[kParNameChars] = L"";
        GetParName(i, szName, kParNameChars, FALSE);
        GetParUnit(i, szUnit, kParNameChars);
        const std::wstring column = std::wstring(L"\t") + szName + L" " + szUnit;
        // A column that does not fit whole is left out, and so its values.
        if (header.size() + column.size() + 1 >= kMeasureLineChars) continue;
        header += column;
        Measure.adwParams[Measure.nParams++] = i;
    }
    header += L'\n';
    if (Measure.nParams == 0) {
        StopMeasureProtocol();
        return;
    }
    Measure.header = header;
    AppendWithRetries(header, kMeasureHeaderTries, kMeasureHeaderRetryMs);
}

void WriteDataLine()
{
    SYSTEMTIME now = {};
    MeasureEnv.pfnLocalTime(&now);
    wchar_t sz[kDateTimeChars];
    swprintf(sz, kDateTimeChars, L"%02u.%02u.%02u\t%02u:%02u:%02u", now.wDay, now.wMonth, now.wYear % 100u, now.wHour,
             now.wMinute, now.wSecond);
    std::wstring line = sz;
    const BOOL fLocked = LockParBase();
    for (DWORD k = 0; k < Measure.nParams; k++) {
        const std::wstring column = L"\t" + ParTextOrUnreadable(Measure.adwParams[k]);
        // The columns after one that does not fit would stand under the
        // wrong names: the line ends there.
        if (line.size() + column.size() + 1 >= kMeasureLineChars) break;
        line += column;
    }
    if (fLocked) UnlockParBase();
    line += L'\n';
    AppendWithRetries(line, kMeasureLineTries, kMeasureLineRetryMs);
}

DWORD WINAPI MeasureProtocolThread(LPVOID)
{
    while (!Measure.fExit) {
        MeasureProtocolStep(GetSystemTickMs());
        if (WaitUnlessExit(kMeasurePollMs)) break;
    }
    Measure.fDone = TRUE;
    return 0;
}

BOOL IsSelectedRunning() { return IsSelectedDeviceRunning(); }

}  // namespace

MeasureEnvironment DefaultMeasureEnvironment()
{
    return {IsSelectedRunning, fParBaseReady, &fFastCycleDone, LocalTimeNow};
}

MeasureEnvironment MeasureEnv = DefaultMeasureEnvironment();

BOOL AppendLimitedFile(const LimitedFile& file, const std::wstring& text)
{
    if (!file.pszName || !*file.pszName) return FALSE;
    HANDLE hFile = CreateFileW(file.pszName, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (hFile == INVALID_HANDLE_VALUE) return FALSE;
    BOOL fOk = WriteAll(hFile, ToAnsiLines(text));
    LARGE_INTEGER liSize = {};
    GetFileSizeEx(hFile, &liSize);
    if (!CloseHandle(hFile)) fOk = FALSE;
    if (!fOk) return FALSE;
    if (file.iLimitKb <= 0 || liSize.QuadPart < static_cast<LONGLONG>(file.iLimitKb) * kBytesPerKb) return TRUE;
    if (file.fAutoBackup) return RotateFile(file);
    PostFullNotice(file);
    return TRUE;
}

BOOL AppendHistory(const std::wstring& text)
{
    const LimitedFile file = {Settings.ProtView.szHistFile, Settings.ProtView.iMaxHistFileSize,
                              Settings.ProtView.iHistAutoBackup, nullptr, kFileFullHistory};
    return AppendLimitedFile(file, text);
}

// A record whose name cannot be read still starts its own line: its values
// would otherwise run on at the end of the previous record's line.
BOOL HistoryWriteName(DWORD dwIndex)
{
    wchar_t szName[kParNameChars] = L"";
    wchar_t szUnit[kParNameChars] = L"";
    if (!GetParName(dwIndex, szName, kParNameChars, FALSE)) WcsCopyN(szName, kUnreadable, kParNameChars);
    GetParUnit(dwIndex, szUnit, kParNameChars);
    return AppendHistory(std::wstring(L"\n") + szName + L" " + szUnit);
}

BOOL HistoryWriteValue(DWORD dwIndex) { return AppendHistory(L"\t" + ParTextOrUnreadable(dwIndex)); }

void StartMeasureProtocol() { fMeasureProtocolOn = TRUE; }
void StopMeasureProtocol() { fMeasureProtocolOn = FALSE; }

void ResetMeasureProtocol()
{
    Measure.fHeaderDue = TRUE;
    Measure.dwNextDueMs = 0;
    Measure.nParams = 0;
    Measure.header.clear();
}

DWORD GetMeasureParamCount() { return Measure.nParams; }

void MeasureProtocolStep(DWORD dwNowMs)
{
    if (!fMeasureProtocolOn) {
        Measure.dwNextDueMs = dwNowMs;
        Measure.fHeaderDue = TRUE;
        return;
    }
    if (static_cast<LONG>(dwNowMs - Measure.dwNextDueMs) < 0) return;
    // From the previous due time, so the rhythm does not drift.
    Measure.dwNextDueMs += static_cast<DWORD>(Settings.LastInput.iProtoTime) * kMsPerSecond;
    if (!MeasureEnv.pfnDeviceRunning() || !MeasureEnv.pfnParBaseReady()) {
        Measure.fHeaderDue = TRUE;
        return;
    }
    if (!*MeasureEnv.pfFastCycleDone) return;
    if (Measure.fHeaderDue) {
        Measure.fHeaderDue = FALSE;
        WriteHeader();
        if (!fMeasureProtocolOn) return;
    }
    WriteDataLine();
    *MeasureEnv.pfFastCycleDone = FALSE;
}

void StartMeasureProtocolThread()
{
    if (Measure.hThread) return;
    Measure.fExit = FALSE;
    Measure.fDone = FALSE;
    ResetEvent(ExitEvent());
    ResetMeasureProtocol();
    Measure.dwNextDueMs = GetSystemTickMs();
    Measure.hThread = CreateThread(nullptr, 0, MeasureProtocolThread, nullptr, 0, nullptr);
}

BOOL StopMeasureProtocolThreadChecked()
{
    if (!Measure.hThread) return TRUE;
    Measure.fExit = TRUE;
    SetEvent(ExitEvent());
    for (int i = 0; i < kStopWaits && !Measure.fDone; i++) WaitForSingleObject(Measure.hThread, kStopWaitMs);
    const BOOL fEnded = Measure.fDone;
    if (!fEnded) TerminateThread(Measure.hThread, 0);
    CloseHandle(Measure.hThread);
    Measure.hThread = nullptr;
    return fEnded;
}

void StopMeasureProtocolThread() { StopMeasureProtocolThreadChecked(); }

void HistoryFileSizeWarning(HWND hwndOwner, LPARAM lParamFileName)
{
    const wchar_t* pszName = reinterpret_cast<const wchar_t*>(lParamFileName);
    if (!pszName) return;
    MessageBoxByIdWithArg(hwndOwner, IDS_ATTENTION, IDS_HISTORY_FILE_FULL, pszName, MB_ICONEXCLAMATION | MB_OK);
}
