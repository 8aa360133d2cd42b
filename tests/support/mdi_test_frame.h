// Test support for views: a real MDI frame of the tests (a plain frame
// procedure with the program's frame and protocol menus and an MDI client,
// set into the program's frame globals), a pump for the test thread's
// messages, and a 32-bit capture of a window's client area through
// WM_PRINTCLIENT, so that pixels read back exactly whatever the display's
// depth. Needs the test display; header only, so every test program that
// links the core can use it.
#pragma once
#include <windows.h>

#include <cstring>
#include <vector>

#include "core/app.h"
#include "core/frame.h"
#include "resources/resource.h"

// Handles the messages waiting for the test thread, none further.
inline void PumpTestMessages()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The frame is never shown: under Wine, hiding a shown top-level window at
// the end of a test waits about 2 s for the display. Views created as its
// MDI children paint and answer WM_PRINTCLIENT all the same.
class MdiTestFrame {
public:
    static constexpr int kFrameWidth = 900;
    static constexpr int kFrameHeight = 700;
    static constexpr int kClientWidth = 880;
    static constexpr int kClientHeight = 600;

    MdiTestFrame()
    {
        RegisterFrameClass();
        Program.hMenuFrame = LoadMenuW(hResInstance, MAKEINTRESOURCEW(IDR_MENU_FRAME));
        Program.hMenuProtocol = LoadMenuW(hResInstance, MAKEINTRESOURCEW(IDR_MENU_PROTOCOL));
        Program.hMenuFrameWindow = GetSubMenu(Program.hMenuFrame, WINDOW_POPUP_POS_FRAME);
        Program.hMenuProtocolWindow = GetSubMenu(Program.hMenuProtocol, WINDOW_POPUP_POS_PROTOCOL);
        hwndFrame = CreateWindowExW(0, kszFrameClass, L"frame", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                                    kFrameWidth, kFrameHeight, nullptr, Program.hMenuFrame, GetModuleHandleW(nullptr),
                                    nullptr);
        if (!hwndFrame) return;
        CLIENTCREATESTRUCT ccs = {Program.hMenuFrameWindow, kFirstChildId};
        Program.hwndMDIClient = CreateWindowExW(0, L"MDICLIENT", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                                        kClientWidth, kClientHeight, hwndFrame, nullptr,
                                        GetModuleHandleW(nullptr), &ccs);
        PumpTestMessages();
    }
    ~MdiTestFrame()
    {
        PumpTestMessages();
        if (hwndFrame) {
            SetMenu(hwndFrame, nullptr);
            DestroyWindow(hwndFrame);
        }
        DestroyMenu(Program.hMenuFrame);
        DestroyMenu(Program.hMenuProtocol);
        hwndFrame = Program.hwndMDIClient = nullptr;
        Program.hMenuFrame = Program.hMenuProtocol = Program.hMenuFrameWindow = Program.hMenuProtocolWindow = nullptr;
        PumpTestMessages();
    }
    MdiTestFrame(const MdiTestFrame&) = delete;
    MdiTestFrame& operator=(const MdiTestFrame&) = delete;

    bool Ok() const { return hwndFrame && Program.hwndMDIClient; }

    // MDI children of the client whose class is szClass.
    static int CountChildren(const wchar_t* szClass)
    {
        int c = 0;
        for (HWND h = GetWindow(Program.hwndMDIClient, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
            wchar_t szName[64];
            GetClassNameW(h, szName, 64);
            c += wcscmp(szName, szClass) == 0;
        }
        return c;
    }

private:
    static constexpr const wchar_t* kszFrameClass = L"KdsMdiTestFrame";
    static constexpr int kFirstChildId = 50000;

    static LRESULT CALLBACK FrameProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        return DefFrameProcW(hwnd, Program.hwndMDIClient, uMsg, wParam, lParam);
    }
    static void RegisterFrameClass()
    {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1));
        wc.lpszClassName = kszFrameClass;
        RegisterClassExW(&wc);  // once per process; later calls fail harmlessly
    }
};

// A 32-bit top-down DIB section of cx x cy pixels, null on failure.
inline HBITMAP CreateTestBitmap(int cx, int cy, DWORD** ppBits = nullptr)
{
    BITMAPINFO bmi = {};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = cx;
    bmi.bmiHeader.biHeight = -cy;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* pvBits = nullptr;
    HBITMAP hbm = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &pvBits, nullptr, 0);
    if (ppBits) *ppBits = static_cast<DWORD*>(pvBits);
    return hbm;
}

// The client area of a window as the window paints it into a memory DC
// (WM_PRINTCLIENT with PRF_CLIENT | PRF_ERASEBKGND). Pixel(x, y) gives a
// COLORREF; outside the picture it gives CLR_INVALID.
class ClientCapture {
public:
    explicit ClientCapture(HWND hwnd)
    {
        RECT rc = {};
        if (!hwnd || !GetClientRect(hwnd, &rc) || rc.right <= 0 || rc.bottom <= 0) return;
        cx_ = rc.right;
        cy_ = rc.bottom;
        DWORD* pBits = nullptr;
        HBITMAP hbm = CreateTestBitmap(cx_, cy_, &pBits);
        if (!hbm) return;
        HDC hdcScreen = GetDC(nullptr);
        HDC hdc = CreateCompatibleDC(hdcScreen);
        ReleaseDC(nullptr, hdcScreen);
        HGDIOBJ hOld = SelectObject(hdc, hbm);
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(hdc), PRF_CLIENT | PRF_ERASEBKGND);
        GdiFlush();
        pixels_.assign(pBits, pBits + static_cast<size_t>(cx_) * static_cast<size_t>(cy_));
        SelectObject(hdc, hOld);
        DeleteDC(hdc);
        DeleteObject(hbm);
    }

    int Width() const { return cx_; }
    int Height() const { return cy_; }
    bool Ok() const { return !pixels_.empty(); }

    COLORREF Pixel(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= cx_ || y >= cy_) return CLR_INVALID;
        const DWORD dw = pixels_[static_cast<size_t>(y) * static_cast<size_t>(cx_) + static_cast<size_t>(x)];
        // A DIB pixel is 0x00RRGGBB; a COLORREF is 0x00BBGGRR.
        return RGB((dw >> 16) & 0xFF, (dw >> 8) & 0xFF, dw & 0xFF);
    }

    // Pixels of row y from x0 to x1 (exclusive) that have colour clr.
    int CountInRow(int y, int x0, int x1, COLORREF clr) const
    {
        int c = 0;
        for (int x = x0; x < x1; x++) c += Pixel(x, y) == clr;
        return c;
    }

private:
    int cx_ = 0;
    int cy_ = 0;
    std::vector<DWORD> pixels_;
};
