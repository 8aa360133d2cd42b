// The data-set text file (.eol / .prn): one cell a line, "%04X\t%02X\t%d",
// between comment lines, and the common open and save dialogs of the data
// set and of the report files.
#pragma once
#include <windows.h>
#include <commdlg.h>

#include "core/device_types.h"

// Loads the file into the job's cells (wFirst, wEnd and pCells must be
// set): all wEnd cells are cleared first, each accepted line sets bValue and
// bSaved and CELL_VALID | CELL_CHANGED; the areas stay. 1 on success; 0
// after a box (cannot open: IDS_CANNOT_OPEN_FILE; the first syntax error:
// IDS_EOL_SYNTAX_ERROR with its 1-based line number, the cells before it
// kept). Lines may be of any length. Any thread (boxes through
// DatasetMessageBox).
BOOL ReadEolFile(const wchar_t* pszPath, EepromJob* pJob);
// Writes the header, every cell from wFirst to wEnd - 1 and the closing
// line. 1 on success; 0 after IDS_CANNOT_CREATE_FILE when the file cannot
// be created, written or closed. Any thread.
BOOL WriteEolFile(const wchar_t* pszPath, const EepromJob* pJob);

// The common save (fSave) or open dialog for a data-set file or a report
// file; pszFile (cchFile characters) holds the proposal and receives the
// chosen path. Nonzero when a file was chosen. The thread that calls it
// needs a single-threaded COM apartment; blocks until the user answers.
BOOL fGetEolFileName(HWND hwndOwner, wchar_t* pszFile, int cchFile, BOOL fSave);
BOOL fGetTextFileName(HWND hwndOwner, wchar_t* pszFile, int cchFile, BOOL fSave);

// Test seams: the common-dialog call (GetSaveFileNameW or GetOpenFileNameW
// by fSave), and the local time written into a file's header. Null restores
// the default.
typedef BOOL (*CommonFileDialogFn)(OPENFILENAMEW* pOfn, BOOL fSave);
void SetCommonFileDialogFunction(CommonFileDialogFn pfn);
void SetEolFileTimeFunction(void (*pfn)(SYSTEMTIME* pTime));
