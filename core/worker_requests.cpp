#include "core/worker_requests.h"

#include "core/app.h"
#include "core/frame.h"
#include "core/msgbox.h"

InitProgressRecord InitProgress = {0, 0, 0, 0};
volatile BOOL fInitProgressOpen = FALSE;
TransferProgressRecord TransferProgress = {0, 0, 0, 0, 0};

namespace {

// A post fails while the owner's queue is full (it drains in a few ms) or
// for good when the owner is gone; an unbounded repetition would spin the
// worker for ever once the frame has been destroyed.
const int kMsgBoxPostTries = 50;
const DWORD kMsgBoxPostRetryMs = 10;

}  // namespace

BOOL fRequestMessageBox(MsgBoxRequest* pRequest)
{
    if (!pRequest) return FALSE;
    if (pRequest->idCaption)
        LoadStringW(Program.hResInstance, pRequest->idCaption, pRequest->szCaption, kMsgBoxCaptionBufChars);
    if (pRequest->idText)
        LoadStringW(Program.hResInstance, pRequest->idText, pRequest->szText, kMsgBoxTextBufChars);
    return PostMsgBoxRequest(pRequest);
}

BOOL PostMsgBoxRequest(MsgBoxRequest* pRequest)
{
    if (!pRequest) return FALSE;
    pRequest->nResult = 0;
    // A null owner would post to the calling worker's own queue, where
    // nobody ever answers.
    if (!pRequest->hwndOwner) return FALSE;
    for (int iTry = 0; iTry < kMsgBoxPostTries; ++iTry) {
        if (PostMessageW(pRequest->hwndOwner, WM_MSGBOX_REQUEST, reinterpret_cast<WPARAM>(pRequest), 0))
            return TRUE;
        if (!IsWindow(pRequest->hwndOwner)) break;
        Sleep(kMsgBoxPostRetryMs);
    }
    return FALSE;
}

void HandleMsgBoxRequest(HWND, WPARAM wParamRequest)
{
    MsgBoxRequest* pRequest = reinterpret_cast<MsgBoxRequest*>(wParamRequest);
    if (!pRequest) return;
    int iAnswer = KdsMessageBox(pRequest->hwndOwner, pRequest->szText, pRequest->szCaption, pRequest->uType,
                                pRequest->idCaption, pRequest->idText);
    pRequest->nResult = iAnswer;
}

void SetInitProgressRange(DWORD dwMax)
{
    EnterCriticalSection(&csInitProgress);
    InitProgress.fDone = 0;
    InitProgress.dwMin = 0;
    InitProgress.dwMax = dwMax;
    InitProgress.dwPos = 0;
    LeaveCriticalSection(&csInitProgress);
    // Without a frame a post would land in the calling thread's own queue.
    if (!fInitProgressOpen && Program.hwndFrame) PostMessageW(Program.hwndFrame, WM_INIT_PROGRESS, 0, 0);
}

void SetInitProgressPos(LONG lPos)
{
    LONG lMin = static_cast<LONG>(InitProgress.dwMin);
    LONG lMax = static_cast<LONG>(InitProgress.dwMax);
    if (lPos < lMin) lPos = lMin;
    if (lPos > lMax) lPos = lMax;
    InitProgress.dwPos = static_cast<DWORD>(lPos);
    UpdateFrameTitle();
}

void SetInitProgressDone()
{
    EnterCriticalSection(&csInitProgress);
    InitProgress.dwPos = InitProgress.dwMax;
    InitProgress.fDone = 1;
    LeaveCriticalSection(&csInitProgress);
}
