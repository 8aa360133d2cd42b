// Trace log: one time-stamped line per important step of the program,
// "<s>.<ms> <source>(<line>) <text>" ended by CR LF, written to the standard
// output (redirected to "log.txt" at start-up) and flushed after each line.
// Callable from every thread; a line is written as one piece and never
// interleaves with another thread's line.
#pragma once
#include <cstdio>

// Redirects the standard output to pszPath, emptying an existing file, and
// makes it the trace stream. Returns 1, or 0 when the file cannot be opened,
// with the system's error code in *pdwError when given. User-interface
// thread, first step of start-up.
int TraceOpenLog(const char* pszPath, unsigned long* pdwError = nullptr);

// Reopens pStream on pszPath for writing (an existing file is emptied) in
// binary mode, so that each CR LF the trace writes reaches the file once
// (a text-mode stream would turn it into CR CR LF). Returns 1, or 0 on
// failure (pStream is then closed), with the system's error code in
// *pdwError when given.
int TraceReopenStream(FILE* pStream, const char* pszPath, unsigned long* pdwError = nullptr);

// Points the trace at pStream instead of the standard output (nullptr: back
// to the standard output). For tests; the caller keeps ownership.
void TraceSetStream(FILE* pStream);

// Writes "%u.%03u %s(%u) %s\r\n": seconds and milliseconds of the system
// tick count, source name, line number, text; then flushes all streams.
// A line that cannot be written is lost silently.
void TraceLine(const char* pszSource, unsigned uLine, const char* pszText);

// As TraceLine with a printf-style text of any length. While a debugger is
// attached it also sends "%s(%u) <text>\n" to the debugger output (at most
// 1023 characters); without one that copy is not even formatted.
void TraceFormat(const char* pszSource, unsigned uLine, const char* pszFormat, ...)
    __attribute__((format(__MINGW_PRINTF_FORMAT, 3, 4)));

// Where TraceFormat's debugger copy goes. Tests install their own; with
// none installed it is the system's debugger output, written only while
// IsDebuggerPresent says a debugger listens.
struct TraceDebuggerSink {
    int (*pfnAttached)();                      // nonzero: a debugger listens
    void (*pfnWrite)(const wchar_t* pszLine);  // one line, terminated
};
// Installs pSink (kept by pointer; nullptr: the system's again). Any thread;
// the sink must stay valid while trace lines may be written.
void TraceSetDebuggerSink(const TraceDebuggerSink* pSink);

// A source file names itself once (e.g. `static const char kTraceSource[] =
// "KDS2002";`) and writes TRACE_LINE(kTraceSource, "text") or
// TRACE_FORMAT(kTraceSource, "format", args...).
#define TRACE_LINE(source, text) TraceLine((source), __LINE__, (text))
#define TRACE_FORMAT(source, ...) TraceFormat((source), __LINE__, __VA_ARGS__)
