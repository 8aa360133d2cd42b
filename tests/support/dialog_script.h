// Drives the modal dialogs of the test thread by a script of steps. Each
// step runs when a modal dialog loop of this thread goes idle (WM_ENTERIDLE,
// which the loop sends to the dialog's owner) and ends by posting a command
// (PostCommand), so that the loop moves on; a step that stopped early (a
// failed assertion) is ended with IDCANCEL instead, so no loop waits for
// ever. One script at a time per test program.
//
//   DialogScript script;
//   script.Then("type and accept", [](HWND hDlg) { ...; PostCommand(hDlg, IDOK); });
//   OpenTheDialog(script.Owner());
//   script.ExpectFinished();
#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Posts a button click of control id to the dialog and marks the running
// step as ended.
void PostCommand(HWND hDlg, int id);

// The text of control id, up to 2047 characters.
std::wstring FieldText(HWND hDlg, int id);

class DialogScript {
public:
    typedef bool (*DialogCheck)(HWND hDlg);
    typedef std::function<void(HWND hDlg)> Action;
    // Sees every message of a watched window before its own procedure.
    typedef std::function<void(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)> Observer;

    // fNestedDialogs: every dialog window of the thread is subclassed when it
    // is created, so that the idle notice a nested dialog sends to its owning
    // dialog reaches the script too.
    explicit DialogScript(bool fNestedDialogs = false);
    ~DialogScript();
    DialogScript(const DialogScript&) = delete;
    DialogScript& operator=(const DialogScript&) = delete;

    // The top-level window to open the dialogs on.
    HWND Owner() const { return hwndOwner_; }
    // The next step, for whatever dialog goes idle, or only for one that
    // pfnIsExpected recognises (another one is a problem and is cancelled).
    void Then(const char* pszWhat, Action action) { Then(pszWhat, nullptr, std::move(action)); }
    void Then(const char* pszWhat, DialogCheck pfnIsExpected, Action action);
    // Windows of this class created from now on are subclassed and their
    // messages shown to observer first.
    void Watch(const wchar_t* pszClass, Observer observer);
    // Steps not reached, steps that met another dialog than expected, and
    // steps that ended without a command: each a test failure.
    void ExpectFinished() const;

private:
    struct Step {
        std::string what;
        DialogCheck pfnIsExpected;
        Action action;
    };
    void OnIdle(HWND hDlg);
    static LRESULT CALLBACK OwnerProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK CbtProc(int nCode, WPARAM wParam, LPARAM lParam);

    static DialogScript* pCurrent;
    bool fNestedDialogs_;
    HWND hwndOwner_ = nullptr;
    HHOOK hHook_ = nullptr;
    std::deque<Step> steps_;
    std::vector<std::string> problems_;
    std::map<HWND, WNDPROC> oldProcs_;
    std::map<HWND, const Observer*> observed_;
    std::vector<std::pair<std::wstring, Observer>> watches_;
};
