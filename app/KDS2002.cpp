// The program entry of KDS: the order in which the process comes up and
// goes down. Everything here runs on the user-interface thread.
#include <windows.h>
#include <commctrl.h>

#include <cwchar>

#include "core/app.h"
#include "core/errors.h"
#include "app/frame.h"
#include "ui/modeless.h"
#include "core/settings.h"
#include "app/startup.h"
#include "core/trace.h"
#include "resources/resource.h"
#include "resources/string_ids.h"
#include "ui/ui.h"

// Brings the process up in a fixed order, pumps messages until the loop ends, and takes everything
// down again. The trace log, Windows version and settings come first because the language module,
// the fonts and the version check that follow need them. Window classes, frame, KDS core and the
// two bars then build on each other, and a failure in one of the checked steps ends the process
// with code 0 before any message is pumped.
static const char kTraceSource[] = "KDS2002";

namespace {
const DWORD kSettleMs = 50;

// The range test includes both ends and relies on the numeric order of the WINKIND constants; the
// language must match exactly, including case.
BOOL IsRussianOnOldWindows()
{
    return wcscmp(Settings.Setting.szLanguage, L"Russian") == 0 && Program.iWinVersion >= WINKIND_95 &&
           Program.iWinVersion <= WINKIND_NT4;
}

WPARAM RunMessageLoop()
{
    MSG msg;
    // GetMessageW answers 0 for WM_QUIT and -1 for an error, so the comparison with zero ends the
    // loop on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Dialogs see a message before the frame's accelerators do, and whichever takes it must
        // keep it from being dispatched a second time.
        if (PreTranslateDialogs(&msg)) continue;
        if (Program.hAccelTable && TranslateAcceleratorW(Program.hwndFrame, Program.hAccelTable, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return msg.wParam;
}
}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR pszCmdLine, int nShowCmd)
{
    ResetProgramState();
    if (!OpenTraceLogOrExplain()) ExitProcess(static_cast<UINT>(-1));
    Program.iWinVersion = GetWinVersion();
    LoadSettings();
    GetModuleFileNameW(nullptr, Program.szModulePath, kModulePathChars);
    GetProgramDirectory();
    HINSTANCE hResources = hInstance;
    HMODULE hLanguage = LoadLanguageModule();
    // Without a language module the executable's own resources serve.
    if (hLanguage) hResources = hLanguage;
    ApplyLanguageFonts();
    if (IsRussianOnOldWindows()) {
        // Uses hInstance, not hResources, so the text comes from the executable rather than the
        // language module.
        MessageBoxById(hInstance, nullptr, IDS_RUSSIAN_CAPTION, IDS_RUSSIAN_NEEDS_NT5, MB_ICONEXCLAMATION);
        return 0;
    }
    LoadLibraryW(L"RichEd32.dll");
    EnsureRichEditLoaded();
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TREEVIEW_CLASSES};
    InitCommonControlsEx(&icc);
    // Workers and module threads use it from fInitKDS on, so it lives from
    // before them until after ExitInstance has stopped them.
    InitializeCriticalSection(&csInitProgress);

    TRACE_LINE(kTraceSource, "WinMain() -1-");
    if (!hPrevInstance && !RegisterClasses(hResources)) return 0;
    TRACE_LINE(kTraceSource, "WinMain() -2-");
    if (!InitInstance(hResources, nShowCmd, pszCmdLine)) return 0;
    Program.hAccelTable = LoadAcceleratorsW(Program.hResInstance, MAKEINTRESOURCEW(IDR_ACCEL));
    TRACE_LINE(kTraceSource, "WinMain() -3-");
    if (!fInitKDS()) return 0;
    TRACE_LINE(kTraceSource, "WinMain() -4-");
    InitCommonControls();
    TRACE_LINE(kTraceSource, "WinMain() -5-");
    CreateStatusBar(Program.hwndFrame);
    CreateToolbar(Program.hwndFrame);
    LayoutFrame();
    Sleep(kSettleMs);
    // Sent, not posted: the frame has finished handling WM_INIT_OK before its timer is started.
    SendMessageW(Program.hwndFrame, WM_INIT_OK, 0, 0);
    SetTimer(Program.hwndFrame, kFrameTimerId, kFrameTimerPeriodMs, nullptr);
    TRACE_LINE(kTraceSource, "WinMain() -6-");
    TRACE_LINE(kTraceSource, "WinMain() -61-");

    WPARAM wExitCode = RunMessageLoop();

    TRACE_LINE(kTraceSource, "WinMain() -7-");
    ExitInstance();
    TRACE_LINE(kTraceSource, "WinMain() -8-");
    DeleteCriticalSection(&csInitProgress);
    return static_cast<int>(wExitCode);
}
