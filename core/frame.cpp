// The frame's services for every thread: the status-bar text and the
// frame caption. A worker's request is posted to the frame, which shows it
// on its own thread; nothing here waits for the user-interface thread.
#include "core/frame.h"

#include <cwchar>
#include <memory>
#include <new>

#include "core/app.h"
#include "core/devices.h"
#include "core/textutil.h"

namespace {

const DWORD kAdapterGeneration2 = 0x20000;   // hardware revision of the second generation

void CutAtLineBreak(wchar_t* pszText) { pszText[wcscspn(pszText, L"\r\n")] = 0; }

// Workers set status texts too (protocol notes and errors) while the
// frame's timer lets the shown one time out: a worker writing szStatusText
// itself could leave the status bar a mix of two texts.
BOOL IsOffFrameThread()
{
    return Program.hwndFrame && GetWindowThreadProcessId(Program.hwndFrame, nullptr) != GetCurrentThreadId();
}

void PostStatusText(const wchar_t* pszText)
{
    wchar_t* pszCopy = nullptr;
    if (pszText) {
        pszCopy = new (std::nothrow) wchar_t[kStatusTextChars];
        if (!pszCopy) return;
        WcsCopyN(pszCopy, pszText, kStatusTextChars);
        CutAtLineBreak(pszCopy);
    }
    // A frame that is gone takes nothing; copies still queued when it is
    // destroyed at the end of the program are not freed.
    if (!PostMessageW(Program.hwndFrame, WM_FRAME_STATUS_TEXT, 0, reinterpret_cast<LPARAM>(pszCopy))) delete[] pszCopy;
}

}  // namespace

// The status bar's own thread only: from another thread a send would wait
// for the user-interface thread, which may be waiting for the sender.
void ShowStatusBarText(const wchar_t* pszText)
{
    if (!Program.hwndStatus || GetWindowThreadProcessId(Program.hwndStatus, nullptr) != GetCurrentThreadId()) return;
    SendMessageW(Program.hwndStatus, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(pszText));
}

void SetStatusText(const wchar_t* pszText)
{
    if (IsOffFrameThread()) {
        PostStatusText(pszText);
        return;
    }
    if (pszText) Program.nStatusTimeout = kStatusTimeoutTicks;
    WcsCopyN(Program.szStatusText, pszText ? pszText : Program.szReadyText, kStatusTextChars);
    CutAtLineBreak(Program.szStatusText);
    ShowStatusBarText(Program.szStatusText);
}

void OnStatusTextRequest(LPARAM lParamCopy)
{
    std::unique_ptr<wchar_t[]> copy(reinterpret_cast<wchar_t*>(lParamCopy));
    SetStatusText(copy.get());
}

void SetStatusTextById(UINT idText)
{
    if (idText == 0) {
        SetStatusText(nullptr);
        return;
    }
    wchar_t szText[kStatusTextChars];
    if (!LoadStringW(Program.hResInstance, idText, szText, kStatusTextChars)) return;
    SetStatusText(szText);
}

void BuildFrameTitle(wchar_t* pszTitle, int cchTitle, const wchar_t* pszProduct,
                     const wchar_t* pszVersion, const wchar_t* pszDevice, BOOL fAdapter,
                     DWORD iAdapter, DWORD dwHwRevision)
{
    if (!pszTitle || cchTitle <= 0) return;
    wchar_t szAdapter[64] = L"";
    if (fAdapter) {
        swprintf(szAdapter, 64, L" USB-Adapter %d", static_cast<int>(iAdapter));
        if (dwHwRevision) {
            wcscat(szAdapter, L" - Version (MicroController): ");
            wcscat(szAdapter, dwHwRevision < kAdapterGeneration2 ? L"AN23xx -" : L"FX1 -");
        }
    }
    // Each part is bounded by its own buffer, so the whole fits here before
    // it is cut to the caption's size.
    wchar_t szWhole[4 * kFrameTitleChars];
    swprintf(szWhole, sizeof szWhole / sizeof szWhole[0], L"%ls V%ls - [%ls]%ls", pszProduct,
             pszVersion, pszDevice, szAdapter);
    WcsCopyN(pszTitle, szWhole, cchTitle);
}

namespace {

// The caption last set on the frame, and the one a module thread last asked
// for. The schedule threads refresh the caption at every table entry
// (through the initialisation progress) while it hardly ever changes; each
// post wakes the user-interface thread, and each SetWindowText redraws the
// caption, which costs the X server a round trip under Wine.
struct TitleCache {
    SRWLOCK lock = SRWLOCK_INIT;
    HWND hwndShown = nullptr;
    wchar_t szShown[kFrameTitleChars] = L"";
    HWND hwndAsked = nullptr;
    wchar_t szAsked[kFrameTitleChars] = L"";
    // The frame's thread, asked once per frame window: under Wine asking
    // about another thread's window is a server request.
    HWND hwndThreadOf = nullptr;
    DWORD dwFrameThread = 0;
};
TitleCache FrameTitles;

// Whether pszTitle differs from what the cache holds for hwnd; if so it is
// stored as the new one.
bool TakeNewTitle(HWND* phwndCached, wchar_t* pszCached, HWND hwnd, const wchar_t* pszTitle)
{
    AcquireSRWLockExclusive(&FrameTitles.lock);
    const bool fNew = *phwndCached != hwnd || wcscmp(pszCached, pszTitle) != 0;
    if (fNew) {
        *phwndCached = hwnd;
        WcsCopyN(pszCached, pszTitle, kFrameTitleChars);
    }
    ReleaseSRWLockExclusive(&FrameTitles.lock);
    return fNew;
}

DWORD FrameThread(HWND hwndFrame)
{
    AcquireSRWLockExclusive(&FrameTitles.lock);
    if (FrameTitles.hwndThreadOf != hwndFrame) {
        FrameTitles.hwndThreadOf = hwndFrame;
        FrameTitles.dwFrameThread = GetWindowThreadProcessId(hwndFrame, nullptr);
    }
    const DWORD dwThread = FrameTitles.dwFrameThread;
    ReleaseSRWLockExclusive(&FrameTitles.lock);
    return dwThread;
}

}  // namespace

void UpdateFrameTitle()
{
    wchar_t szDevice[kDeviceNameChars];
    GetDeviceName(Program.iCurDevice, szDevice, kDeviceNameChars);
    wchar_t szTitle[kFrameTitleChars];
    BuildFrameTitle(szTitle, kFrameTitleChars, Program.szProductName, Program.szProductVersion, szDevice,
                    Program.fUsbAdapter, Program.iUsbAdapter, Program.dwAdapterHwRevision);
    const HWND hwndFrame = Program.hwndFrame;
    if (!hwndFrame) return;
    // Module threads update the title too (adapter revision, connection
    // progress); setting it from there would wait for the user-interface
    // thread, which may be waiting for that module.
    if (FrameThread(hwndFrame) != GetCurrentThreadId()) {
        if (TakeNewTitle(&FrameTitles.hwndAsked, FrameTitles.szAsked, hwndFrame, szTitle))
            PostMessageW(hwndFrame, WM_FRAME_TITLE_REFRESH, 0, 0);
        return;
    }
    // What is shown is what a module thread need not ask for again.
    TakeNewTitle(&FrameTitles.hwndAsked, FrameTitles.szAsked, hwndFrame, szTitle);
    if (TakeNewTitle(&FrameTitles.hwndShown, FrameTitles.szShown, hwndFrame, szTitle)) SetWindowTextW(hwndFrame, szTitle);
}
