// The measurement protocol and the history-data file: two append-only text
// logs of parameter values, each limited in size (rotated into ".bak" or
// one notice to the frame). The measurement protocol is written by its own
// thread, one header per stretch of diagnosis and one line per interval.
#pragma once
#include <windows.h>

#include <string>

// Lines are built in buffers of this many characters; a parameter whose
// column would not fit is left out whole (header and lines alike).
const size_t kMeasureLineChars = 16384;
// At most this many parameters are recorded.
const DWORD kMeasureMaxParams = 256;
// A backup name must fit into this many characters with its terminator;
// a longer one is never made (the notice is sent instead).
const size_t kBackupNameChars = 256;
const DWORD kMeasurePollMs = 100;        // the thread's pass
const int kMeasureHeaderTries = 10;
const DWORD kMeasureHeaderRetryMs = 300;
const int kMeasureLineTries = 10;
const DWORD kMeasureLineRetryMs = 100;
const DWORD kBytesPerKb = 1024;
const DWORD kMsPerSecond = 1000;

// One size-limited file as an append sees it.
struct LimitedFile {
    const wchar_t* pszName;
    int iLimitKb;                  // 0 or less: no limit
    BOOL fAutoBackup;              // rotate into "<name>.bak" at the limit
    const std::wstring* pHeader;   // written into a rotated file first; null: none
    WPARAM wKind;                  // the notice's wParam (kFileFullMeasure, kFileFullHistory)
};
// Appends text (wide; "\n" is written as CR LF, converted to the ANSI code
// page) and applies the limit: at or above it the file is rotated (when
// auto-backup is on and the backup name fits) or WM_MEASURE_FILE_FULL is
// posted to the frame with a copy of the name. 1 = written; 0 = the file
// did not open or a write failed, or the rotated file could not be created.
// Any thread; blocks on file I/O.
BOOL AppendLimitedFile(const LimitedFile& file, const std::wstring& text);

// The history file of the settings (ProtView "HistFile", "MaxHistFileSize",
// "HistAutoBackup"); as AppendLimitedFile.
BOOL AppendHistory(const std::wstring& text);

// What the measurement thread leans on. The program runs with
// DefaultMeasureEnvironment (the selected device, the base's ready flag,
// the N-Bus fast-cycle flag, the local time); tests put fakes in place and
// the defaults back after, while the thread is stopped.
struct MeasureEnvironment {
    BOOL (*pfnDeviceRunning)();
    BOOL (*pfnParBaseReady)();
    volatile BOOL* pfFastCycleDone;
    void (*pfnLocalTime)(SYSTEMTIME* pTime);
};
extern MeasureEnvironment MeasureEnv;
MeasureEnvironment DefaultMeasureEnvironment();

// One pass of the thread at dwNowMs (tick count): due time, header and line
// as the rules say. Runs in the thread; tests call it directly with the
// thread stopped. Retries wait on the thread's exit event and give up when
// it is set.
void MeasureProtocolStep(DWORD dwNowMs);
// Back to the start: a header due, no parameters chosen, no due time.
void ResetMeasureProtocol();
// The parameters of the current stretch (the header's), for tests.
DWORD GetMeasureParamCount();

// Stops the thread (exit flag and event, then up to 101 waits of 10 ms for
// its done flag, then termination). TRUE when it ended by itself.
BOOL StopMeasureProtocolThreadChecked();

// The frame's notice for the history file (WM_MEASURE_FILE_FULL with
// kFileFullHistory): "Attention!" with IDS_HISTORY_FILE_FULL naming it.
void HistoryFileSizeWarning(HWND hwndOwner, LPARAM lParamFileName);
