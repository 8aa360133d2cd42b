// Protocol log: the running record of the diagnostic line — telegrams sent
// and received, notes, errors and state changes, each line coloured by its
// kind. Lines go to the protocol view (while it is open and not stopped) and
// to the protocol file (while the setting ProtView "Log" is on), whatever
// thread writes them. Also the state texts: a module's operating-state codes
// as display texts.
#pragma once
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/terminal.h"

// A parsed user filter (core/msgfilter.h); only its address passes here, so a
// device module that logs telegrams does not see the dialogs' side.
struct MsgFilter;

// Where the protocol log hands the lines it shows: the protocol view
// registers itself (ui/protview.h) when its class is registered. Without a
// sink the lines go to the file only.
struct ProtocolLineSink {
    // Called under the protocol lock, in filing order: keeps the line for the
    // view; TRUE when it was kept.
    BOOL (*pfnQueueLine)(const wchar_t* pszLine, COLORREF crText, COLORREF crBack);
    // Called after the lock is released when a line was kept.
    void (*pfnDeliverQueued)();
};
// Installs the sink (null: none). At start-up, before any thread logs.
void SetProtocolLineSink(const ProtocolLineSink* pSink);

// The kind of a line; it selects the line's colours.
enum ProtLineColor {
    PLC_TX = 0,        // telegram sent
    PLC_RX = 1,        // telegram received
    PLC_NOTE = 2,
    PLC_ERROR = 3,
    PLC_STATE = 4,     // state change
    PLC_USER1 = 16,    // telegrams matching user filter 1 .. 8
    PLC_USER8 = 23,
};

const int kProtLineChars = 1024;          // 1023 characters of a line, prefix included
const int kProtTelegramMaxBytes = 339;    // "%02X " per byte; the rest is left out
const int kProtFileBufferChars = 32768;   // wide characters waiting for the file
const int kProtFileFlushChars = 16384;    // more than this buffered: flush
// While the file cannot be opened, lines the buffer has no room for wait in
// a spill of this many wide characters (4 MB; about half an hour of a
// diagnosis logging every telegram); beyond it lines are lost, and said so.
const size_t kProtFileSpillChars = 2 * 1024 * 1024;
const int kProtFileNameChars = 256;       // ProtView "File"

// Adds one line (any thread): prefixes the time when "Time" or "TimeAbs" is
// on, files it (WriteProtocolFileLine) and queues it for the protocol view.
// Never waits for the user-interface thread: a line from another thread
// reaches the view by a posted wake-up; on the view's own thread it is
// shown before the call returns. Blocks only on the protocol lock, which a
// flush holds while it writes the file.
void AddProtocolLine(const wchar_t* pszText, int iColor);

// Adds the part before the first line break of string idText (any thread);
// notes and errors also go to the frame's status line.
void AddProtocolLineById(UINT idText, int iColor);

// Logs a telegram (any thread): iKind 0 sent ("Tx: "), 1 received ("Rx: "),
// other kinds without a prefix. Nothing for cbData <= 0, or for kinds 0 and
// 1 while ProtView "RxTx" is off. The first user filter that matches gives
// the line user colour n (16 + n - 1). At most kProtTelegramMaxBytes bytes.
void LogTelegram(const BYTE* pbData, int cbData, int iKind);
// LogTelegram with the cMask bytes from iMaskFrom shown as "** " (a key
// that must not reach the protocol file); the filters see them as 00.
void LogTelegramMasked(const BYTE* pbData, int cbData, int iKind, int iMaskFrom, int cMask);

// Hands a line to the protocol file buffer (AddProtocolLine only). While
// "Log" is off it closes the current run instead (CloseProtocolFile). A
// line the buffer has no room for (the file cannot be opened) waits in the
// spill; one the spill has no room for either is lost: the first loss of a
// run of them is said by an error line in the protocol and in the trace,
// and the next successful flush writes the number lost at their place.
void WriteProtocolFileLine(const wchar_t* pszLine);

// Appends the buffer and the spill to the file named by ProtView "File",
// converted to the system's multibyte code page, line feeds written as CR
// LF. A file that cannot be opened keeps the lines waiting for a later
// flush and is reported once per name (IDS_CANNOT_OPEN_FILE through
// fShowError after the protocol lock is released: on a worker thread the frame shows the box
// and the worker goes on). At the size limit the file is renamed to
// "<File>.bak" (ProtView "AutoBackup") or WM_PROT_FILE_FULL is posted to the
// frame with the file name. Any thread; blocks on file I/O.
void FlushProtocolFile();

// Ends the current run of filed lines with "---" and flushes; nothing when
// the buffer is empty. Any thread.
void CloseProtocolFile();

// Text and background colour of a line kind (16..23 from the settings).
void GetProtLineColors(int iColor, TerminalColors* pColors);
// For 16..23 stores the colours into ProtView "UserClr<n>" and "BackClr<n>";
// other kinds change nothing.
void SetProtLineColors(int iColor, const TerminalColors* pColors);

// For 16..23 replaces parsed user filter n as a whole (a logging thread sees
// the old or the new filter, never a mix) and writes its canonical text
// into ProtView "Filter<n>"; other kinds change nothing. Any thread.
void SetProtFilter(int iColor, const MsgFilter* pFilter);
// For 16..23 copies the text of filter n (at most cchDest - 1 characters);
// other kinds leave pszDest untouched. Returns pszDest.
wchar_t* GetProtFilter(int iColor, wchar_t* pszDest, int cchDest);
// Rebuilds the eight parsed user filters from ProtView "Filter1".."Filter8"
// (of a text with an invalid token the valid tokens are used).
void LoadProtFilters();

// Sets the time base of the "Time" step to now (view creation, protocol
// start). The accumulated time is never reset.
void ResetProtocolTimeBase();
// Accumulated protocol time in ms.
ULONGLONG GetProtocolTotalMs();

// One row of a module's constant table of operating-state codes; a row with
// idText 0 ends the table.
struct StateTextEntry {
    BYTE bCode;        // state code as the heater reports it
    BYTE bNumber;      // shown after the text when the caller gives none (0: none)
    DWORD idText;      // short text, line feed, long description
};

const int kStateTextChars = 384;       // room FormatStateText and FormatStateAndSubStateText need

// Index of the first row whose bCode is the low byte of iCode, -1 if none.
int FindStateEntry(const StateTextEntry* pTable, int iCode);
// The long description of a state for views and lists, followed by a number
// where one applies. pszDest holds cchDest characters. Any thread.
void FormatStateText(const StateTextEntry* pTable, wchar_t* pszDest, int iCode, int iNumber,
                     int cchDest = kStateTextChars);
// The combined text of a main state and a sub-state (upper four bits of
// bSecond; its lower three bits a number). Any thread.
void FormatStateAndSubStateText(const StateTextEntry* pMain, const StateTextEntry* pSub,
                                wchar_t* pszDest, int iCode, int iSecond,
                                int cchDest = kStateTextChars);
// Logs "<old> -> <new> (<s>s)" in colour 4 when the code (as a byte)
// changed; the seconds since the previous transition or ResetStateTimer,
// rounded half up. Called by the running module's schedule thread only.
void LogStateTransition(const StateTextEntry* pTable, int iOldCode, int iOldNumber, int iNewCode,
                        int iNewNumber);
// Restarts the clock of LogStateTransition (the module connected).
void ResetStateTimer();

// Test seam: pfnHook sees every line AddProtocolLine builds (prefix
// included) with its colour, in filing order, on the logging thread while
// the protocol lock is held; it must not log. Null removes it.
typedef void (*ProtocolLineHook)(const wchar_t* pszLine, int iColor, void* pvContext);
void SetProtocolLineHook(ProtocolLineHook pfnHook, void* pvContext);

// Records the protocol's lines while it exists (tests).
class ProtocolLineRecorder {
public:
    struct Line {
        std::wstring text;
        int iColor;
    };
    ProtocolLineRecorder() { SetProtocolLineHook(&ProtocolLineRecorder::Hook, this); }
    ~ProtocolLineRecorder() { SetProtocolLineHook(nullptr, nullptr); }
    ProtocolLineRecorder(const ProtocolLineRecorder&) = delete;
    ProtocolLineRecorder& operator=(const ProtocolLineRecorder&) = delete;

    std::vector<Line> Lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    static void Hook(const wchar_t* pszLine, int iColor, void* pv)
    {
        ProtocolLineRecorder* self = static_cast<ProtocolLineRecorder*>(pv);
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->lines_.push_back(Line{pszLine, iColor});
    }
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};
