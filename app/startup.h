// The steps of start-up and shut-down, and the pieces of them that can be
// checked on their own. WinMain itself lives in KDS2002.cpp.
#pragma once
#include <windows.h>

const int kCommandLineBytes = 256;

// Windows kinds of GetWinVersion.
enum WinKind : DWORD {
    WINKIND_OTHER = 0,
    WINKIND_95 = 1,
    WINKIND_98 = 2,
    WINKIND_ME = 3,
    WINKIND_NT4 = 4,
    WINKIND_2000 = 5,
    WINKIND_XP = 6,
};
DWORD ClassifyWinVersion(DWORD dwPlatformId, DWORD dwMajor, DWORD dwMinor);
DWORD GetWinVersion();

// Reads the program's version strings (empty where missing).
void ReadVersionInfo();

// Walks the command-line tokens in order (blank, tab, comma and semicolon
// separate them): a token beginning with "0" sets the cycle time (0..30000
// ms) and the rest of it is examined further, "reset" resets the settings,
// "com1".."com9" choose that COM port and switch the adapter off for the
// run. Holds csLineTiming while tokenising; the caller created it.
void ApplyCommandLine(const char* pszCommandLine);

// Probes the adapter indices 0..9 with _NUSB_Present until one answers:
// fUsbAdapter, iUsbAdapter (10 when none) and dwAdapterSerial.
void ProbeUsbAdapter();

// The frame rectangle from the stored window edges, kept on a screen of
// the given size.
struct FrameBounds {
    int x, y, cx, cy;
};
FrameBounds ClampFrameRect(int iLeft, int iTop, int iRight, int iBottom, int cxScreen, int cyScreen);

// The module of the language chosen in the settings, when its name is plain
// (IsPlainLanguageName, core/settings.h).
// Loads "<program folder>\language\<Language>.dll" as a resource-only image
// when the setting "Language" is not "English"; null when there is none or
// the name is not a plain file name.
HMODULE LoadLanguageModule();
// "Japanese" needs a font that holds its characters for printing.
void ApplyLanguageFonts();

// Registers the frame class, the class of every view in the view table and
// the controls' classes; a class already registered counts as done. FALSE
// at the first that fails. Waits 50 ms before it returns TRUE.
BOOL RegisterClasses(HINSTANCE hResources);
BOOL InitInstance(HINSTANCE hInstance, int nShowCmd, const char* pszCommandLine);
BOOL fInitKDS();
void ExitInstance();

// The trace log of the run, in the working folder.
extern const char kTraceLogFile[];

// Opens the trace log (TraceOpenLog). When it cannot be created, shows the
// box of ShowTraceLogFailure and returns FALSE; the caller then ends the
// process with exit code -1. First step of WinMain: user-interface thread,
// nothing else has started; blocks until the box is closed.
BOOL OpenTraceLogOrExplain();

// The box for a trace log that cannot be created: which file (its full
// path) and why (the system's text for dwError), with an error icon and an
// OK button; no owner. The texts are the program's own: the settings and
// the language module are not loaded yet. Blocks until the box is closed.
void ShowTraceLogFailure(const char* pszPath, DWORD dwError);
