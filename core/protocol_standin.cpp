// STANDIN: the protocol log, its file and its view come later. Until then
// lines are kept in a small ring in memory (for the callers' tests), notes
// and errors reach the status line as they will, and nothing is filed.
#include "core/protocol.h"

#include "core/app.h"
#include "core/frame.h"

namespace {
const int kStandinLines = 64;
const int kStringChars = 256;

CRITICAL_SECTION csStandin;
INIT_ONCE ioStandin = INIT_ONCE_STATIC_INIT;
ProtocolStandinLine aLines[kStandinLines];  // written by any thread under csStandin
int iNext = 0;
int cLines = 0;

BOOL CALLBACK InitStandin(PINIT_ONCE, PVOID, PVOID*)
{
    InitializeCriticalSection(&csStandin);
    return TRUE;
}

void Lock()
{
    InitOnceExecuteOnce(&ioStandin, InitStandin, nullptr, nullptr);
    EnterCriticalSection(&csStandin);
}
}  // namespace

void AddProtocolLine(const wchar_t* pszText, int iColor)
{
    if (!pszText) return;
    Lock();
    ProtocolStandinLine& line = aLines[iNext];
    lstrcpynW(line.szText, pszText, kStringChars);
    line.iColor = iColor;
    iNext = (iNext + 1) % kStandinLines;
    if (cLines < kStandinLines) cLines++;
    LeaveCriticalSection(&csStandin);
}

void AddProtocolLineById(UINT idText, int iColor)
{
    wchar_t szText[kStringChars];
    if (!LoadStringW(hResInstance, idText, szText, kStringChars)) return;
    for (wchar_t* p = szText; *p; p++) {
        if (*p == L'\n') { *p = 0; break; }
    }
    AddProtocolLine(szText, iColor);
    if (iColor == PLC_NOTE || iColor == PLC_ERROR) SetStatusText(szText);
}

void FlushProtocolFile() {}
void CloseProtocolFile() {}

BOOL IsProtViewOpen() { return FALSE; }
BOOL IsProtocolStopped() { return FALSE; }
void ToggleProtocol() {}
BOOL RegisterProtViewClass(HINSTANCE) { return TRUE; }
BOOL RegisterTerminalClass(HINSTANCE) { return TRUE; }
BOOL RegisterColorSampleClass(HINSTANCE) { return TRUE; }
void OpenProtView() {}
void CloseProtView() {}

int GetProtocolStandinLines(ProtocolStandinLine* pLines, int cMax)
{
    Lock();
    int c = cLines < cMax ? cLines : cMax;
    int iFirst = (iNext - c + kStandinLines) % kStandinLines;
    for (int i = 0; i < c; i++) pLines[i] = aLines[(iFirst + i) % kStandinLines];
    LeaveCriticalSection(&csStandin);
    return c;
}

void ClearProtocolStandinLines()
{
    Lock();
    cLines = 0;
    iNext = 0;
    LeaveCriticalSection(&csStandin);
}
