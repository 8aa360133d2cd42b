// Message boxes and their test script.
#include "msgbox.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace {

// Script state; any thread, always under mtxScript.
std::mutex mtxScript;
bool fScriptInstalled = false;
std::deque<int> dqAnswers;
std::vector<MsgBoxLogEntry> vLog;
bool fHold = false;
std::condition_variable cvHold;

}  // namespace

int MsgBoxFirstButton(UINT uStyle)
{
    // The mask drops icon, default-button and modality bits: MB_YESNO | MB_ICONQUESTION (0x24)
    // becomes 0x04, and MB_DEFBUTTON2 does not change the answer.
    switch (uStyle & MB_TYPEMASK) {
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return IDYES;
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_CANCELTRYCONTINUE: return IDCANCEL;
    default: return IDOK;
    }
}

int KdsMessageBox(HWND hwndOwner, const wchar_t* pszText, const wchar_t* pszCaption, UINT uStyle,
                  UINT idCaption, UINT idText)
{
    {
        std::unique_lock<std::mutex> lock(mtxScript);
        if (fScriptInstalled) {
            // Logged before the wait, so a test can see a box that is still held; null texts
            // become empty because a wstring cannot be built from null.
            vLog.push_back(MsgBoxLogEntry{idCaption, idText, uStyle, pszText ? pszText : L"",
                                          pszCaption ? pszCaption : L"", hwndOwner});
            // Waiting releases mtxScript, so other threads can still log boxes, queue answers or
            // lift the hold. Removal ends the wait too; the queue is then empty and the first
            // button is returned.
            cvHold.wait(lock, [] { return !fHold || !fScriptInstalled; });
            if (dqAnswers.empty()) return MsgBoxFirstButton(uStyle);
            const int iAnswer = dqAnswers.front();
            dqAnswers.pop_front();
            return iAnswer;
        }
    }
    // Outside the lock: a real box blocks its thread until the user closes it.
    return MessageBoxW(hwndOwner, pszText, pszCaption, uStyle);
}

void MsgBoxScriptInstall()
{
    std::lock_guard<std::mutex> lock(mtxScript);
    fScriptInstalled = true;
    fHold = false;
    dqAnswers.clear();
    vLog.clear();
}

void MsgBoxScriptRemove()
{
    {
        std::lock_guard<std::mutex> lock(mtxScript);
        fScriptInstalled = false;
        fHold = false;
        dqAnswers.clear();
        vLog.clear();
    }
    // All waiters are woken, as several threads may be held at once.
    cvHold.notify_all();
}

void MsgBoxScriptHold(bool fOn)
{
    {
        std::lock_guard<std::mutex> lock(mtxScript);
        fHold = fOn;
    }
    cvHold.notify_all();
}

void MsgBoxScriptQueueAnswer(int iAnswer)
{
    std::lock_guard<std::mutex> lock(mtxScript);
    // Answers queued before MsgBoxScriptInstall are lost, since it clears the queue.
    dqAnswers.push_back(iAnswer);
}

std::vector<MsgBoxLogEntry> MsgBoxScriptLog()
{
    std::lock_guard<std::mutex> lock(mtxScript);
    // The copy is complete before the lock is released.
    return vLog;
}

void MsgBoxScriptClearLog()
{
    std::lock_guard<std::mutex> lock(mtxScript);
    // Queued answers and the hold stay as they are.
    vLog.clear();
}
