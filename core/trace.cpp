// Trace log writer. Lines are assembled completely before they are written,
// so a line leaves in one write under one lock.
#include "trace.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "clock.h"

namespace {

const unsigned kMsPerSecond = 1000;
// Time stamp "<seconds>.<ms> " of a 32-bit tick count: at most 7 + 1 + 3 + 1.
const int kStampChars = 32;
// Debugger copy of a TraceFormat line: 1023 characters and the terminator.
const int kDebugOutputChars = 1024;

std::mutex mtxTrace;             // held around each write and flush
FILE* pTraceStream = nullptr;    // under mtxTrace; nullptr = standard output
// Written by whoever installs a sink (a test thread), read by every thread
// that traces.
std::atomic<const TraceDebuggerSink*> pDebuggerSink{nullptr};

std::string SourcePart(const char* pszSource, unsigned uLine)
{
    std::string part(pszSource ? pszSource : "");
    part += '(';
    part += std::to_string(uLine);
    part += ") ";
    return part;
}

std::string TimeStamp()
{
    const DWORD dwTickMs = GetSystemTickMs();
    char szStamp[kStampChars];
    snprintf(szStamp, sizeof(szStamp), "%u.%03u ", static_cast<unsigned>(dwTickMs / kMsPerSecond),
             static_cast<unsigned>(dwTickMs % kMsPerSecond));
    return szStamp;
}

void WriteTraceLine(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mtxTrace);
    FILE* pStream = pTraceStream ? pTraceStream : stdout;
    fwrite(line.data(), 1, line.size(), pStream);
    fflush(nullptr);
}

std::string FormatText(const char* pszFormat, va_list args)
{
    if (!pszFormat) return std::string();
    va_list argsCopy;
    va_copy(argsCopy, args);
    const int cch = vsnprintf(nullptr, 0, pszFormat, argsCopy);
    va_end(argsCopy);
    if (cch <= 0) return std::string();
    std::vector<char> buffer(static_cast<size_t>(cch) + 1);
    vsnprintf(buffer.data(), buffer.size(), pszFormat, args);
    return std::string(buffer.data(), static_cast<size_t>(cch));
}

// Every TraceFormat line would otherwise pass through the system's debugger
// output, which costs a conversion and a system call per line even when no
// one listens (under Wine an exception raised and handled each time).
bool DebuggerListens(const TraceDebuggerSink* pSink)
{
    return pSink ? pSink->pfnAttached() != 0 : IsDebuggerPresent() != FALSE;
}

void SendToDebugger(const TraceDebuggerSink* pSink, const std::string& line)
{
    wchar_t szWide[kDebugOutputChars];
    int cch = MultiByteToWideChar(CP_ACP, 0, line.data(),
                                  static_cast<int>(std::min<size_t>(line.size(), kDebugOutputChars - 1)),
                                  szWide, kDebugOutputChars - 1);
    if (cch < 0) cch = 0;
    szWide[cch] = L'\0';
    if (pSink)
        pSink->pfnWrite(szWide);
    else
        OutputDebugStringW(szWide);
}

}  // namespace

int TraceReopenStream(FILE* pStream, const char* pszPath, unsigned long* pdwError)
{
    if (!pStream || !pszPath) return 0;
    // The runtime keeps the system's code of its last failed call here; the
    // thread's last error may be overwritten while it cleans up.
    _doserrno = 0;
    if (freopen(pszPath, "wb", pStream)) return 1;
    const unsigned long dwError = _doserrno ? _doserrno : GetLastError();
    if (pdwError) *pdwError = dwError;
    return 0;
}

int TraceOpenLog(const char* pszPath, unsigned long* pdwError)
{
    std::lock_guard<std::mutex> lock(mtxTrace);
    pTraceStream = nullptr;
    return TraceReopenStream(stdout, pszPath, pdwError);
}

void TraceSetStream(FILE* pStream)
{
    std::lock_guard<std::mutex> lock(mtxTrace);
    pTraceStream = pStream;
}

void TraceLine(const char* pszSource, unsigned uLine, const char* pszText)
{
    WriteTraceLine(TimeStamp() + SourcePart(pszSource, uLine) + (pszText ? pszText : "") + "\r\n");
}

void TraceFormat(const char* pszSource, unsigned uLine, const char* pszFormat, ...)
{
    va_list args;
    va_start(args, pszFormat);
    const std::string text = FormatText(pszFormat, args);
    va_end(args);
    const std::string sourcePart = SourcePart(pszSource, uLine);
    WriteTraceLine(TimeStamp() + sourcePart + text + "\r\n");
    const TraceDebuggerSink* pSink = pDebuggerSink.load(std::memory_order_acquire);
    if (DebuggerListens(pSink)) SendToDebugger(pSink, sourcePart + text + "\n");
}

void TraceSetDebuggerSink(const TraceDebuggerSink* pSink)
{
    pDebuggerSink.store(pSink, std::memory_order_release);
}
