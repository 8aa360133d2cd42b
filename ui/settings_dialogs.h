// The small dialogs through which the user changes a setting or names a
// file, and the About box. All run in the user-interface thread; all but
// the noise generator are modal, owned by the given window and centred on
// the frame. The validation rules of each dialog are pure functions of
// their own so they can be checked without a window.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// ---- Dialogs ---------------------------------------------------------------

// Lists the present COM ports; returns the chosen port 1..9, or 0 when
// cancelled or nothing was chosen. The caller stores a nonzero result.
int ComPortDialog(HWND hwndOwner, int iCurrentPort);
// Block-mode baud rate of the N-Bus: 1 stored in NBusBlockBaud, 0 cancelled.
int BlockBaudRateDialog(HWND hwndOwner);
// Slow-cycle period: 1 stored in dwCycleTime, 0 cancelled.
int CycleIntervalDialog(HWND hwndOwner);
// Language of the next start: 1 stored, saved and confirmed, 0 cancelled.
int LanguageDialog(HWND hwndOwner);
// Modeless noise-generator dialog: open (nothing when it exists), close
// (sends it Cancel when it exists), exists, and its window (null while
// closed).
void NoiseGeneratorDialog(HWND hwndOwner);
void CloseNoiseGeneratorDialog();
BOOL IsNoiseGeneratorDialogOpen();
HWND GetNoiseGeneratorDialogWindow();
// About box: 1 OK, 0 Cancel.
int AboutDialog(HWND hwndOwner);
// File-name dialogs: 1 OK, 0 Cancel. A changed name re-arms the frame's
// once-per-run size notice for that file and is tried for appending at
// once, so an unusable name is reported here (IDS_CANNOT_OPEN_FILE) and not lost silently.
int MeasureProtocolFileDialog(HWND hwndOwner);
int ProtocolFileDialog(HWND hwndOwner);
// 0 at once when the current device has no history request.
int HistoryFileDialog(HWND hwndOwner);
// Edits pszText (kPrintDescriptionChars wide characters with its end);
// OK becomes usable 5 s after opening. 1, or 0 without dialog for null.
const int kPrintDescriptionChars = 1024;
int PrintDescriptionDialog(HWND hwndOwner, wchar_t* pszText);

// ---- Pure rules ------------------------------------------------------------

// Block-mode baud: the decimal digits at the start of the text (8-bit);
// FALSE for a text that does not begin with a digit, or a number that is
// not a multiple of 300 within 2400..38400. *pdwBaud is set when TRUE.
BOOL fParseBlockBaud(const char* pszText, DWORD* pdwBaud);
const DWORD kBlockBaudMin = 2400;
const DWORD kBlockBaudMax = 38400;
const DWORD kBlockBaudStep = 300;

// Cycle interval: TRUE with *pdwMs for a decimal number 0..kCycleTimeMaxMs
// (core/app.h).
BOOL fParseCycleInterval(const wchar_t* pszText, DWORD* pdwMs);

// Noise generator: the five entries limited (periods 1..100 ms, widths
// 10..500 µs, count 1..20) and each min/max pair put in order.
struct NoiseGenValues {
    DWORD dwPeriod1Ms, dwPeriod2Ms;
    DWORD dwPulse1Us, dwPulse2Us;
    DWORD dwCount;
};
NoiseGenValues LimitNoiseGenValues(const NoiseGenValues& in);

// COM port list entries "COM<n>" for the present ports, ascending, and the
// index to select: the current port when present, else 0; -1 for none.
std::vector<std::wstring> ComPortEntries(const BYTE abFlags[], int iCurrentPort, int* piSelect);
// Port number of a list entry "COM<digit>", 0 for anything else.
int ComPortFromEntry(const wchar_t* pszEntry);

// Language names offered for <pszProgramDir>\language: the plain names of
// the *.dll modules found there (without extension) and "English".
std::vector<std::wstring> LanguageNames(const wchar_t* pszProgramDir);
// Whether a name may be stored as "Language": "English", or a plain name
// whose module exists in <pszProgramDir>\language.
BOOL fIsSelectableLanguage(const wchar_t* pszProgramDir, const wchar_t* pszName);

// Measurement-protocol write interval typed into its field: unsigned
// number, 10 when not a number, low 16 bits, then limited to 1..1000 s.
DWORD MeasureIntervalFromText(const wchar_t* pszText);
const DWORD kMeasureIntervalDefaultS = 10;
const DWORD kMeasureIntervalMinS = 1;
const DWORD kMeasureIntervalMaxS = 1000;

// Print-description countdown: the counter value for the time since the
// dialog opened (kPrintCountdownStart at the first 1 s tick, one less per
// second; a tick up to half a second early or late counts as on time), and
// the caption of the OK button for it: the digit for 2..5, "OK" (enabled)
// for 1 and below.
int PrintCountdownAt(DWORD dwElapsedMs);
std::wstring PrintCountdownCaption(int iCountdown);
const int kPrintCountdownStart = 5;

// ---- Test seam ---------------------------------------------------------------

// The browse ("Search...") step of the file-name dialogs: shows a file
// choice for pszName (cchName characters, the field's text on entry) with
// the given title; TRUE with the chosen name in pszName. Null restores the
// common open dialog. Tests put a scripted choice here.
typedef BOOL (*BrowseFileFn)(HWND hwndOwner, wchar_t* pszName, int cchName, const wchar_t* pszTitle);
void SetBrowseFileFunction(BrowseFileFn pfnBrowse);
