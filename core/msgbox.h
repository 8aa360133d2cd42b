// The one road by which every message box of the program is shown. Tests
// install a script in its place: no real box opens, each box is logged and
// answered from a queue.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

// Shows a message box (MessageBoxW with owner, text, caption and style) and
// returns the chosen button (IDOK, IDCANCEL, IDYES, IDNO, ...). idCaption and
// idText are the string-table ids the texts came from (0 for a text that is
// not a resource); only the script log uses them. Any thread: the box is
// modal to the calling thread and blocks it until closed; boxes of several
// threads may be up at once. With a script installed the call returns at once.
int KdsMessageBox(HWND hwndOwner, const wchar_t* pszText, const wchar_t* pszCaption, UINT uStyle,
                  UINT idCaption, UINT idText);

// One box as the script saw it.
struct MsgBoxLogEntry {
    UINT idCaption;
    UINT idText;
    UINT uStyle;
    std::wstring text;
    std::wstring caption;
    HWND hwndOwner;
};

// Installs the script (empty queue, empty log) process-wide. While it is
// installed, KdsMessageBox logs each box and answers with the next queued
// answer; with the queue empty it answers the first button of the style:
// IDOK for MB_OK and MB_OKCANCEL, IDABORT for MB_ABORTRETRYIGNORE, IDYES for
// MB_YESNO and MB_YESNOCANCEL, IDRETRY for MB_RETRYCANCEL, IDCANCEL for
// MB_CANCELTRYCONTINUE. All script functions are thread-safe.
void MsgBoxScriptInstall();
// Removes the script; real boxes open again.
void MsgBoxScriptRemove();
// Appends an answer to the queue (answers are used first in, first out).
void MsgBoxScriptQueueAnswer(int iAnswer);
// While held (fOn), a box is logged at once but waits for its answer until
// the hold is lifted or the script removed: the user who takes his time,
// for tests of what other threads do meanwhile.
void MsgBoxScriptHold(bool fOn);
// A copy of the log, oldest box first.
std::vector<MsgBoxLogEntry> MsgBoxScriptLog();
// Empties the log.
void MsgBoxScriptClearLog();

// Answer for a box nobody answers: the first button of the style.
int MsgBoxFirstButton(UINT uStyle);

// Installs a script for the lifetime of the object (tests).
class ScopedMsgBoxScript {
public:
    ScopedMsgBoxScript() { MsgBoxScriptInstall(); }
    ~ScopedMsgBoxScript() { MsgBoxScriptRemove(); }
    ScopedMsgBoxScript(const ScopedMsgBoxScript&) = delete;
    ScopedMsgBoxScript& operator=(const ScopedMsgBoxScript&) = delete;

    void QueueAnswer(int iAnswer) { MsgBoxScriptQueueAnswer(iAnswer); }
    void Hold(bool fOn) { MsgBoxScriptHold(fOn); }
    std::vector<MsgBoxLogEntry> Log() const { return MsgBoxScriptLog(); }
};
