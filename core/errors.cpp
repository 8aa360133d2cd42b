// Error service and message boxes by string-table id.
#include "errors.h"

#include <cwchar>
#include <mutex>
#include <string>

#include "app.h"
#include "msgbox.h"
#include "protocol.h"
#include "resources/string_ids.h"
#include "settings.h"
#include "textutil.h"
#include "trace.h"
#include "core/worker_requests.h"

namespace {

const char kTraceSource[] = "errors";

// Room for one number formatted by its placeholder (width included).
const int kNumberTextChars = 256;
// Room for the rebuilt directive of one number placeholder.
const int kSpecChars = 64;
const wchar_t kLastErrorCaption[] = L"Error";

enum PlaceholderKind { PK_NUMBER, PK_TEXT, PK_BAD };

struct Placeholder {
    size_t iStart;       // index of '%'
    size_t iEnd;         // index after the conversion character
    PlaceholderKind kind;
    std::wstring directive;   // number: the printf directive to use
};

bool IsFlag(wchar_t wc) { return wc == L'-' || wc == L'+' || wc == L' ' || wc == L'#' || wc == L'0'; }
bool IsDigit(wchar_t wc) { return wc >= L'0' && wc <= L'9'; }

// Reads the placeholder whose '%' is at iStart (not "%%").
Placeholder ReadPlaceholder(const wchar_t* pszText, size_t iStart)
{
    Placeholder ph{iStart, iStart + 1, PK_BAD, std::wstring()};
    size_t i = iStart + 1;
    if (pszText[i] == L's' || pszText[i] == L'S') {
        ph.iEnd = i + 1;
        ph.kind = PK_TEXT;
        return ph;
    }
    if (pszText[i] == L'l' && pszText[i + 1] == L's') {
        ph.iEnd = i + 2;
        ph.kind = PK_TEXT;
        return ph;
    }
    std::wstring directive(L"%");
    while (IsFlag(pszText[i])) directive += pszText[i++];
    while (IsDigit(pszText[i])) directive += pszText[i++];
    if (pszText[i] == L'.') {
        directive += pszText[i++];
        while (IsDigit(pszText[i])) directive += pszText[i++];
    }
    if (pszText[i] == L'l') ++i;
    const wchar_t wcConv = pszText[i];
    if (wcConv == L'\0') {
        ph.iEnd = i;
        return ph;
    }
    ph.iEnd = i + 1;
    switch (wcConv) {
    case L'd': case L'i': case L'u': case L'x': case L'X':
        ph.directive = directive + wcConv;
        ph.kind = PK_NUMBER;
        break;
    case L'c':
        // %lc means a wide character in every printf family; plain %c does not.
        ph.directive = directive + L"lc";
        ph.kind = PK_NUMBER;
        break;
    default:
        break;
    }
    return ph;
}

// Finds the single placeholder of pszText; FALSE when there is none, more
// than one, or one of no known kind.
BOOL FindSinglePlaceholder(const wchar_t* pszText, Placeholder* pFound)
{
    int nFound = 0;
    for (size_t i = 0; pszText[i]; ) {
        if (pszText[i] != L'%') { ++i; continue; }
        if (pszText[i + 1] == L'%') { i += 2; continue; }
        Placeholder ph = ReadPlaceholder(pszText, i);
        if (ph.kind == PK_BAD || ++nFound > 1) return FALSE;
        *pFound = ph;
        i = ph.iEnd;
    }
    return nFound == 1;
}

BOOL FormatNumber(const Placeholder& ph, DWORD dwNumber, std::wstring* pText)
{
    wchar_t szNumber[kNumberTextChars];
    const wchar_t wcConv = ph.directive.back();
    int cch;
    if (wcConv == L'd' || wcConv == L'i')
        cch = swprintf(szNumber, kNumberTextChars, ph.directive.c_str(), static_cast<int>(dwNumber));
    else if (wcConv == L'c')
        cch = swprintf(szNumber, kNumberTextChars, ph.directive.c_str(),
                       static_cast<wint_t>(static_cast<wchar_t>(dwNumber)));
    else
        cch = swprintf(szNumber, kNumberTextChars, ph.directive.c_str(), static_cast<unsigned>(dwNumber));
    if (cch < 0) return FALSE;
    pText->assign(szNumber, static_cast<size_t>(cch));
    return TRUE;
}

void CopyCut(const wchar_t* pszText, size_t cchText, wchar_t* pszOut, size_t cchOut)
{
    const size_t cch = cchText < cchOut - 1 ? cchText : cchOut - 1;
    wmemcpy(pszOut, pszText, cch);
    pszOut[cch] = L'\0';
}

// Error boxes of other threads waiting for the frame. Each record is
// claimed by a worker, filled and posted; once the frame has stored the
// answer, or the window it was posted to is gone, it is free again. With
// all of them up (the user has not answered that many boxes) a further box
// is left out: its text is in the protocol.
enum ErrorBoxState { EBS_FREE, EBS_FILLING, EBS_POSTED };
struct ErrorBoxSlot {
    ErrorBoxState state;     // under mtxErrorBoxes
    MsgBoxRequest request;   // written by the claiming thread, then nResult by the frame
};
std::mutex mtxErrorBoxes;
ErrorBoxSlot aErrorBoxSlots[kErrorBoxRequests];

ErrorBoxSlot* ClaimErrorBoxSlot()
{
    std::lock_guard<std::mutex> lock(mtxErrorBoxes);
    for (ErrorBoxSlot& slot : aErrorBoxSlots) {
        if (slot.state == EBS_POSTED && (slot.request.nResult != 0 || !IsWindow(slot.request.hwndOwner)))
            slot.state = EBS_FREE;
        if (slot.state == EBS_FREE) {
            slot.state = EBS_FILLING;
            return &slot;
        }
    }
    return nullptr;
}

void SetErrorBoxSlotState(ErrorBoxSlot* pSlot, ErrorBoxState state)
{
    std::lock_guard<std::mutex> lock(mtxErrorBoxes);
    pSlot->state = state;
}

// Boxes belong to the frame's thread. Without a frame window (start-up
// before it exists, shut-down after it is gone, tests without one) the
// calling thread shows its box itself.
bool IsBoxThread()
{
    const DWORD dwFrameThread = Program.hwndFrame ? GetWindowThreadProcessId(Program.hwndFrame, nullptr) : 0;
    return dwFrameThread == 0 || dwFrameThread == GetCurrentThreadId();
}

// A worker's error box, shown by the frame while the worker goes on: a box
// on the worker's own thread would hold its line (a transmit thread that
// cannot open the protocol file) until the user answers.
void RequestErrorBox(const wchar_t* pszText, const wchar_t* pszCaption, UINT idText)
{
    ErrorBoxSlot* pSlot = ClaimErrorBoxSlot();
    if (!pSlot) {
        TRACE_FORMAT(kTraceSource, "error box %u left out: %d boxes wait for an answer", idText,
                     kErrorBoxRequests);
        return;
    }
    MsgBoxRequest* pRequest = &pSlot->request;
    ZeroMemory(pRequest, sizeof *pRequest);
    pRequest->hwndOwner = Program.hwndFrame;
    pRequest->idCaption = IDS_ERROR_CAPTION;
    pRequest->idText = idText;
    WcsCopyN(pRequest->szCaption, pszCaption, kMsgBoxCaptionBufChars);
    WcsCopyN(pRequest->szText, pszText, kMsgBoxTextBufChars);
    pRequest->uType = MB_OK | MB_ICONEXCLAMATION;
    SetErrorBoxSlotState(pSlot, PostMsgBoxRequest(pRequest) ? EBS_POSTED : EBS_FREE);
}

}  // namespace

BOOL FormatErrorText(const wchar_t* pszText, const ErrorArg& arg, wchar_t* pszOut, size_t cchOut)
{
    if (!pszOut || cchOut == 0) return FALSE;
    if (!pszText) pszText = L"";
    const size_t cchText = wcslen(pszText);
    const bool fHasArg = arg.kind == EAK_NUMBER ? arg.dwNumber != 0 : arg.pszText != nullptr;
    Placeholder ph{0, 0, PK_BAD, std::wstring()};
    std::wstring replacement;
    if (!fHasArg || !FindSinglePlaceholder(pszText, &ph)
        || ph.kind != (arg.kind == EAK_NUMBER ? PK_NUMBER : PK_TEXT)
        || (ph.kind == PK_NUMBER && !FormatNumber(ph, arg.dwNumber, &replacement))) {
        CopyCut(pszText, cchText, pszOut, cchOut);
        return FALSE;
    }
    if (ph.kind == PK_TEXT) replacement = arg.pszText;
    // Built by hand rather than by swprintf: the C runtimes disagree on
    // whether a wide format's %s reads a wide or a narrow text.
    std::wstring result;
    for (size_t i = 0; i < cchText; ) {
        if (i == ph.iStart) {
            result += replacement;
            i = ph.iEnd;
        } else if (pszText[i] == L'%' && pszText[i + 1] == L'%') {
            result += L'%';
            i += 2;
        } else {
            result += pszText[i++];
        }
    }
    CopyCut(result.c_str(), result.size(), pszOut, cchOut);
    return TRUE;
}

void ShowErrorMessage(HWND hwndOwner, UINT idText, ErrorArg arg)
{
    wchar_t szCaption[kErrorCaptionChars];
    wchar_t szText[kErrorTextChars];
    if (LoadStringW(Program.hResInstance, IDS_ERROR_CAPTION, szCaption, kErrorCaptionChars) <= 0) return;
    if (LoadStringW(Program.hResInstance, idText, szText, kErrorTextChars) <= 0) return;
    wchar_t szMessage[kErrorMessageChars];
    FormatErrorText(szText, arg, szMessage, kErrorMessageChars);
    AddProtocolLine(szMessage, PLC_ERROR);
    if (Settings.Setting.iAutoStart || Program.fErrorBoxQuiet) return;
    if (!IsBoxThread()) {
        RequestErrorBox(szMessage, szCaption, idText);
        return;
    }
    KdsMessageBox(hwndOwner, szMessage, szCaption, MB_OK | MB_ICONEXCLAMATION, IDS_ERROR_CAPTION, idText);
}

void fShowError(HWND hwndOwner, UINT idText, ErrorArg arg)
{
    if (idText == 0) return;
    ShowErrorMessage(hwndOwner, idText, arg);
}

int MessageBoxById(HINSTANCE hInstance, HWND hwndOwner, UINT idCaption, UINT idText, UINT uStyle)
{
    wchar_t szCaption[kMsgBoxCaptionChars] = L"";
    wchar_t szText[kMsgBoxTextChars] = L"";
    if (LoadStringW(hInstance, idCaption, szCaption, kMsgBoxCaptionChars) <= 0) szCaption[0] = L'\0';
    if (LoadStringW(hInstance, idText, szText, kMsgBoxTextChars) <= 0) szText[0] = L'\0';
    return KdsMessageBox(hwndOwner, szText, szCaption, uStyle, idCaption, idText);
}

int MessageBoxByIdWithArg(HWND hwndOwner, UINT idCaption, UINT idText, ErrorArg arg, UINT uStyle)
{
    wchar_t szCaption[kMsgBoxCaptionChars] = L"";
    wchar_t szText[kMsgBoxTextChars] = L"";
    if (LoadStringW(Program.hResInstance, idCaption, szCaption, kMsgBoxCaptionChars) <= 0) szCaption[0] = L'\0';
    if (LoadStringW(Program.hResInstance, idText, szText, kMsgBoxTextChars) <= 0) szText[0] = L'\0';
    wchar_t szMessage[kMsgBoxTextChars];
    FormatErrorText(szText, arg, szMessage, kMsgBoxTextChars);
    return KdsMessageBox(hwndOwner, szMessage, szCaption, uStyle, idCaption, idText);
}

std::wstring SystemErrorText(DWORD dwError)
{
    wchar_t* pszSystem = nullptr;
    const DWORD cch = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM
                                         | FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, dwError, 0, reinterpret_cast<wchar_t*>(&pszSystem), 0,
                                     nullptr);
    // Without a system text the number at least tells what failed.
    std::wstring text = cch && pszSystem ? std::wstring(pszSystem, cch) : std::to_wstring(dwError);
    if (pszSystem) LocalFree(pszSystem);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text;
}

void ShowLastErrorBox(HWND hwndOwner)
{
    const std::wstring text = SystemErrorText(GetLastError());
    KdsMessageBox(hwndOwner, text.c_str(), kLastErrorCaption, MB_OK | MB_ICONINFORMATION, 0, 0);
}
