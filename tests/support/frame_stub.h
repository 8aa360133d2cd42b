// The frame window's stand-in for tests that run a device module: a
// message-only window that counts the stop requests (WM_STOP_DIAGNOSIS) the
// module posts and answers the requests of its threads as the frame does
// (status texts, message boxes), and a pump that handles the test thread's
// messages until a condition holds. Header only, so every test program can
// use it.
#pragma once
#include <windows.h>

#include <functional>

#include "core/frame.h"
#include "ui/workers.h"

class FrameStub {
public:
    FrameStub()
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kszClass;
        RegisterClassW(&wc);  // registered once per process; later calls fail harmlessly
        hwnd_ = CreateWindowW(kszClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~FrameStub() { DestroyWindow(hwnd_); }
    FrameStub(const FrameStub&) = delete;
    FrameStub& operator=(const FrameStub&) = delete;

    HWND Window() const { return hwnd_; }
    int StopRequests() const { return cStopRequests_; }
    // WM_FREE_TELE_BEGIN (sent) and WM_FREE_TELE_END (posted) handled so far.
    int FreeTeleBegins() const { return cFreeTeleBegins_; }
    int FreeTeleEnds() const { return cFreeTeleEnds_; }
    void ClearStopRequests() { cStopRequests_ = 0; }

private:
    static constexpr const wchar_t* kszClass = L"KdsTestFrameStub";

    static LRESULT CALLBACK Proc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        switch (uMsg) {
        case WM_STOP_DIAGNOSIS: {
            FrameStub* pStub = reinterpret_cast<FrameStub*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (pStub) pStub->cStopRequests_++;
            break;
        }
        case WM_FREE_TELE_BEGIN:
        case WM_FREE_TELE_END: {
            FrameStub* pStub = reinterpret_cast<FrameStub*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
            if (pStub) (uMsg == WM_FREE_TELE_BEGIN ? pStub->cFreeTeleBegins_ : pStub->cFreeTeleEnds_)++;
            return 0;
        }
        case WM_FRAME_STATUS_TEXT: OnStatusTextRequest(lParam); return 0;
        case WM_MSGBOX_REQUEST: HandleMsgBoxRequest(hwnd, wParam); break;
        default: break;
        }
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }

    HWND hwnd_ = nullptr;
    int cStopRequests_ = 0;
    int cFreeTeleBegins_ = 0;
    int cFreeTeleEnds_ = 0;
};

// Handles the calling thread's messages until done() holds or dwBoundMs (a
// bound against a hung run, not a timing check) has passed. What was posted
// before done() came to hold is handled too: a worker that posts and then
// ends its job may do both between one look at the queue and the check.
inline bool PumpMessagesUntil(const std::function<bool()>& done, DWORD dwBoundMs)
{
    const DWORD kPumpStepMs = 5;
    const DWORD dwStart = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (done()) {
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            return true;
        }
        if (GetTickCount() - dwStart > dwBoundMs) return false;
        Sleep(kPumpStepMs);
    }
}
