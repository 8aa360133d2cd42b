// Protocol log: the coloured record of line traffic, notes, errors and state
// changes, shown in the protocol view and filed in the protocol file.
#pragma once
#include <windows.h>

enum ProtLineColor {
    PLC_TX = 0,
    PLC_RX = 1,
    PLC_NOTE = 2,
    PLC_ERROR = 3,
    PLC_STATE = 4,
    PLC_USER1 = 16,
};

// Adds one line (any thread).
void AddProtocolLine(const wchar_t* pszText, int iColor);
// Adds the first part of a string-table text (any thread).
void AddProtocolLineById(UINT idText, int iColor);
// Appends the buffered lines to the protocol file now.
void FlushProtocolFile();
// Ends the current run of filed lines with "---" and flushes.
void CloseProtocolFile();

// Protocol view services.
BOOL IsProtViewOpen();
BOOL IsProtocolStopped();
void ToggleProtocol();
BOOL RegisterProtViewClass(HINSTANCE hInstance);
BOOL RegisterTerminalClass(HINSTANCE hInstance);
BOOL RegisterColorSampleClass(HINSTANCE hInstance);
void OpenProtView();
void CloseProtView();

// STANDIN: until the protocol log exists, the lines it was given are kept in
// memory so that callers can be checked; the real log has its own buffer.
struct ProtocolStandinLine {
    wchar_t szText[256];
    int iColor;
};
// Copies up to cMax of the most recent lines (oldest first); returns the count.
int GetProtocolStandinLines(ProtocolStandinLine* pLines, int cMax);
void ClearProtocolStandinLines();
