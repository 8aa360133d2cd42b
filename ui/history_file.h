// The history-data file as the N-Bus history answer writes it: one name
// line per answer, one value per record, appended to the file of the
// settings (ProtView "HistFile") with its size limit. Both run in the N-Bus
// module's schedule thread and block on file I/O.
#pragma once
#include <windows.h>

// Appends a line break, the parameter's long name ("?" when it cannot be
// read), a blank and its unit. TRUE when written.
BOOL HistoryWriteName(DWORD dwIndex);
// Appends a TAB and the parameter's value as text ("?" when it cannot be
// read). TRUE when written.
BOOL HistoryWriteValue(DWORD dwIndex);
