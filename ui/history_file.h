// The history-data file as the N-Bus history answer writes it: one name
// line per answer, one value per record. Both run in the N-Bus module's
// schedule thread.
#pragma once
#include <windows.h>

// Appends a line break, the parameter's long name, a blank and its unit;
// nothing when the name cannot be read. TRUE when written.
BOOL HistoryWriteName(DWORD dwIndex);
// Appends a TAB and the parameter's value as text ("?" when it cannot be
// read). TRUE when written.
BOOL HistoryWriteValue(DWORD dwIndex);

// STANDIN: until the history-data file exists, what the two functions
// would have written is kept in memory: the text so far (TakeHistoryText
// returns it and starts over). Any thread.
void TakeHistoryText(wchar_t* pszBuffer, DWORD cchBuffer);
