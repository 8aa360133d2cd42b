// Error service: shows a failure to the user as a string-table text in a
// box and records it as an error line in the protocol; silent (protocol
// only) while the automatic start is on or fErrorBoxQuiet is set. Also the
// message box whose caption and text are string-table ids.
#pragma once
#include <windows.h>

#include <string>
#include <type_traits>

// Loaded error text: 255 characters; after formatting: 1023; caption: 255.
const int kErrorTextChars = 256;
const int kErrorMessageChars = 1024;
const int kErrorCaptionChars = 256;
// MessageBoxById: caption 79 characters, text 1023.
const int kMsgBoxCaptionChars = 80;
const int kMsgBoxTextChars = 1024;

// Error boxes of worker threads that may wait for the user at one time.
const int kErrorBoxRequests = 4;


enum ErrorArgKind {
    EAK_NUMBER,  // a 32-bit number for %d %i %u %x %X %c
    EAK_TEXT,    // a wide text for %s %ls %S
};

// The one argument of an error text. The caller's type says what it is, so
// a text is never read from a number: fShowError(hwndFrame,
// IDS_CANNOT_CREATE_FILE, szFile) passes a text, fShowError(hwndFrame,
// IDS_INVALID_LENGTH, 5) a number. Narrow texts do not convert (they would
// be shown as garbage).
struct ErrorArg {
    ErrorArgKind kind;
    DWORD dwNumber;         // EAK_NUMBER; 0 = no argument
    const wchar_t* pszText; // EAK_TEXT; nullptr = no argument

    ErrorArg() : kind(EAK_NUMBER), dwNumber(0), pszText(nullptr) {}
    template <typename T,
              typename = std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value>>
    ErrorArg(T value) : kind(EAK_NUMBER), dwNumber(static_cast<DWORD>(value)), pszText(nullptr) {}
    ErrorArg(const wchar_t* psz) : kind(EAK_TEXT), dwNumber(0), pszText(psz) {}
};

// Substitutes arg into pszText, writing at most cchOut - 1 characters and
// the terminator to pszOut. The text must hold exactly one placeholder that
// fits the argument's kind: for numbers %d %i %u %x %X %c with flags
// (- + space # 0), width, precision and an optional l; for texts exactly
// %s, %ls or %S. "%%" is a literal percent and becomes "%" when formatted.
// A number 0, a null text, no or more than one placeholder, or a placeholder
// that does not fit: the text is copied unchanged and the argument is never
// read. Returns TRUE when the argument was substituted. Any thread.
BOOL FormatErrorText(const wchar_t* pszText, const ErrorArg& arg, wchar_t* pszOut, size_t cchOut);

// Loads caption IDS_ERROR_CAPTION and text idText from hResInstance (either missing:
// nothing is shown or logged), formats the text with arg (FormatErrorText),
// adds it to the protocol as an error line and, unless "AutoStart" or
// fErrorBoxQuiet is set, shows it with the exclamation icon and an OK
// button. Any thread. On the frame's thread (or while there is no frame)
// the box is shown there and the call returns when the user has closed it.
// Any other thread never shows a box: it asks the frame for one
// (WM_MSGBOX_REQUEST, owned by the frame) and returns at once; while
// kErrorBoxRequests such boxes wait for their answer a further one is left
// out (it is in the protocol and the trace).
void ShowErrorMessage(HWND hwndOwner, UINT idText, ErrorArg arg = ErrorArg());

// The error function of the modules, dialogs and core: nothing for idText 0,
// else ShowErrorMessage. Modules pass the frame window as owner.
void fShowError(HWND hwndOwner, UINT idText, ErrorArg arg = ErrorArg());

// Shows a box whose caption and text are string-table ids of hInstance (a
// missing string gives an empty text) with uStyle (MB_* buttons and icon)
// and returns the chosen button (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7, ...).
// Any thread; blocks until the box is closed.
int MessageBoxById(HINSTANCE hInstance, HWND hwndOwner, UINT idCaption, UINT idText, UINT uStyle);

// As MessageBoxById with the program's strings (hResInstance), the text
// formatted with arg first (FormatErrorText): the file boxes of the commands
// ("Cannot open file %s!" under the command's caption) and the file-size
// notices. Caption at most 79 characters, text at most 1023 after
// formatting; a missing string gives an empty text. Returns the chosen
// button. Any thread; blocks until the box is closed.
int MessageBoxByIdWithArg(HWND hwndOwner, UINT idCaption, UINT idText, ErrorArg arg, UINT uStyle);

// The system's text for dwError without its line end; the number when the
// system has none. Any thread.
std::wstring SystemErrorText(DWORD dwError);

// Shows the system's text for the calling thread's last error in a box with
// caption "Error", an information icon and an OK button.
void ShowLastErrorBox(HWND hwndOwner);
