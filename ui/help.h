// Help: the per-language compiled help file, the Help menu's commands, F1
// everywhere (a message-filter hook) and the context-help mode (Shift+F1).
// fHandleHelpMessage (ui/ui.h) is the frame's first handler of every
// message. User-interface thread only; the hook is that thread's.
#pragma once
#include <windows.h>

// The help viewer's commands.
const UINT kHelpDisplayTopic = 0;     // HH_DISPLAY_TOPIC
const UINT kHelpDisplayToc = 1;       // HH_DISPLAY_TOC
const UINT kHelpDisplaySearch = 3;    // HH_DISPLAY_SEARCH
const UINT kHelpContext = 15;         // HH_HELP_CONTEXT
// The operating manual, in the working folder, handed to the viewer with
// command 3.
const wchar_t kManualFile[] = L"Bedienungsanleitung.HLP";
// Hit-test codes 0..21 have help contexts of their own.
const int kLastHelpHitTest = 21;
const DWORD kHelpSysCommandBase = 0xEF00;   // a system command's number under HELP_ID_COMMAND
const DWORD kHelpSysMenuOther = 0xEF1F;     // items 0xFF00 and above of the system menu

// The help viewer call (window, file, command, data) as the program makes
// it: the platform's compiled-help viewer by default; tests record the
// calls instead. Null restores the default.
typedef HWND (*HelpViewerFn)(HWND hwndCaller, const wchar_t* pszFile, UINT uCommand, DWORD_PTR dwData);
void SetHelpViewerFunction(HelpViewerFn pfn);

// The help file: "<program folder>\help\help_<Language>.chm"; a language
// that is not a plain file name gives English. At most cchPath - 1
// characters.
void BuildHelpFilePath(wchar_t* pszPath, int cchPath, const wchar_t* pszProgramDir, const wchar_t* pszLanguage);
// The current help file (after InitHelp).
const wchar_t* GetHelpFile();

// Remembers the owner, builds the help file's path from the settings,
// installs the F1 hook once and loads the cursors.
void InitHelp(HWND hwndFrame);

// The rules, as functions of their inputs:
// WM_MENUSELECT's item and flags to the remembered help number.
DWORD MenuSelectHelpNumber(WORD wItem, WORD wFlags);
// A system command (low four bits ignored) to its help context; 0 for one
// the help mode does not take.
DWORD SysCommandHelpContext(WPARAM wCommand);
// A non-client hit-test code to its context: HELP_ID_AREA + code, or -1.
LONG HitTestHelpContext(LRESULT lHitTest);
// The context of a client point (screen coordinates) of hwnd: the first
// nonzero answer to WM_QUERY_HELP_ID walking up the parents; -1 for none.
LONG ClientAreaHelpContext(HWND hwnd, POINT ptScreen);
// The help number of the menu item last highlighted (0 for none).
DWORD GetLastMenuHelpNumber();
// 0 inactive, 1 active, 2 entering.
int GetHelpMode();

// The F1 hook's procedure, for tests that hand it a message.
LRESULT CALLBACK HelpMsgFilterProc(int nCode, WPARAM wParam, LPARAM lParam);
