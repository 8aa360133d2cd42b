/*
 * Answers modal dialogs from a queue of steps while their own message loops run on the same
 * thread. A loop that runs out of messages sends WM_ENTERIDLE to the dialog's owner; OwnerProc, or
 * SubclassProc for a nested dialog, passes the dialog to OnIdle, which takes one step. CbtProc
 * puts SubclassProc in place as windows are created. These callbacks carry no object, so they find
 * the script through pCurrent.
 */
#include "tests/support/dialog_script.h"

#include <gtest/gtest.h>

namespace {

const wchar_t kszOwnerClass[] = L"KdsTestDialogScriptOwner";
const wchar_t kszDialogClass[] = L"#32770";
const int kClassNameChars = 64;
const int kFieldChars = 2048;

// Set when a step has posted its command.
bool fStepPosted = false;

// Case counts: a class registered as "Edit" does not match L"EDIT".
bool HasClass(HWND hwnd, const wchar_t* pszClass)
{
    wchar_t szClass[kClassNameChars] = {};
    GetClassNameW(hwnd, szClass, kClassNameChars);
    return wcscmp(szClass, pszClass) == 0;
}

}  // namespace

void PostCommand(HWND hDlg, int id)
{
    // Posted, not sent: the dialog handles the click in its own loop, after the step has returned.
    PostMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(hDlg, id)));
    fStepPosted = true;
}

std::wstring FieldText(HWND hDlg, int id)
{
    wchar_t szText[kFieldChars] = {};
    GetDlgItemTextW(hDlg, id, szText, kFieldChars);
    return szText;
}

DialogScript* DialogScript::pCurrent = nullptr;

DialogScript::DialogScript(bool fNestedDialogs) : fNestedDialogs_(fNestedDialogs)
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = OwnerProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kszOwnerClass;
    // Fails from the second script on, since the class stays registered; the window is then
    // created from the existing class.
    RegisterClassW(&wc);
    pCurrent = this;
    hwndOwner_ = CreateWindowExW(0, kszOwnerClass, L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    hHook_ = SetWindowsHookExW(WH_CBT, CbtProc, nullptr, GetCurrentThreadId());
}

DialogScript::~DialogScript()
{
    UnhookWindowsHookEx(hHook_);
    DestroyWindow(hwndOwner_);
    pCurrent = nullptr;
}

void DialogScript::Then(const char* pszWhat, DialogCheck pfnIsExpected, Action action)
{
    steps_.push_back(Step{pszWhat, pfnIsExpected, std::move(action)});
}

void DialogScript::Watch(const wchar_t* pszClass, Observer observer)
{
    // observed_ keeps pointers into watches_, so add every watch before a watched window exists;
    // growth would move the observers.
    watches_.emplace_back(pszClass, std::move(observer));
}

void DialogScript::ExpectFinished() const
{
    for (const std::string& problem : problems_) ADD_FAILURE() << problem;
    for (const Step& step : steps_) ADD_FAILURE() << "step not reached: " << step.what;
}

void DialogScript::OnIdle(HWND hDlg)
{
    if (steps_.empty()) {
        problems_.push_back("a dialog went idle after the last step");
        PostCommand(hDlg, IDCANCEL);
        return;
    }
    // Copied and removed before it runs: an action that opens a nested dialog re-enters OnIdle,
    // which must find the next step.
    Step step = steps_.front();
    steps_.pop_front();
    if (step.pfnIsExpected && !step.pfnIsExpected(hDlg)) {
        problems_.push_back("another dialog at step: " + step.what);
        PostCommand(hDlg, IDCANCEL);
        return;
    }
    fStepPosted = false;
    step.action(hDlg);
    if (!fStepPosted) {
        problems_.push_back("step ended without a command: " + step.what);
        PostCommand(hDlg, IDCANCEL);
    }
}

LRESULT CALLBACK DialogScript::OwnerProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // Menus send WM_ENTERIDLE too, with MSGF_MENU; only a dialog's notice carries a dialog handle
    // in lParam.
    if (uMsg == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX && pCurrent) pCurrent->OnIdle(reinterpret_cast<HWND>(lParam));
    return DefWindowProcW(hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK DialogScript::SubclassProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    WNDPROC pfnOld = pCurrent->oldProcs_[hwnd];
    auto it = pCurrent->observed_.find(hwnd);
    // A watched window's idle notices go to its observer only, not to the script.
    if (it != pCurrent->observed_.end()) {
        (*it->second)(hwnd, uMsg, wParam, lParam);
    } else if (uMsg == WM_ENTERIDLE && wParam == MSGF_DIALOGBOX) {
        pCurrent->OnIdle(reinterpret_cast<HWND>(lParam));
    }
    // The last message of a window, whose handle may be reused; pfnOld was fetched above because
    // the final call still needs it.
    if (uMsg == WM_NCDESTROY) {
        pCurrent->oldProcs_.erase(hwnd);
        pCurrent->observed_.erase(hwnd);
    }
    return CallWindowProcW(pfnOld, hwnd, uMsg, wParam, lParam);
}

LRESULT CALLBACK DialogScript::CbtProc(int nCode, WPARAM wParam, LPARAM lParam)
{
    if (nCode == HCBT_CREATEWND && pCurrent) {
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        bool fSubclass = pCurrent->fNestedDialogs_ && HasClass(hwnd, kszDialogClass);
        // No break: when two watches name the same class, the later one gets the window.
        for (const auto& watch : pCurrent->watches_) {
            if (!HasClass(hwnd, watch.first.c_str())) continue;
            pCurrent->observed_[hwnd] = &watch.second;
            fSubclass = true;
        }
        if (fSubclass) {
            pCurrent->oldProcs_[hwnd] = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SubclassProc)));
        }
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}
