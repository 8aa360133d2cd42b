/*
 * Opens, guards and closes a line, either a COM port or a USB adapter, and starts and ends the
 * receive and transmit threads that work on it. Threads bracket their use of the line with step
 * counts, and CloseLine refuses while one of those counts stands. Ending goes by done flags: the
 * ender waits within a bound for the thread's flag and terminates the thread if it stays down.
 * OwnThreadsLine offers these parts singly and adds a run switch, a flag paired with an event that
 * threads can wait on.
 */
#include "core/line_thread.h"

#include <algorithm>

#include "core/trace.h"
#include "core/uiwait.h"
#include "core/winutil.h"

namespace {

const DWORD kMinEndPollMs = 1;
// Every wait for the steps to end looks again this often.
const DWORD kQuietPollMs = 5;

BOOL PumpsWhileEnding(LineEndPump pump)
{
    return pump == LEP_ALWAYS || (pump == LEP_UI_THREAD && IsUiThread());
}

}  // namespace

BOOL LineEndThread(HANDLE* phThread, volatile BOOL* pfDone, const LineThreadEnd& end)
{
    // A null handle counts as ended, so a second call returns TRUE even where the first had to
    // terminate the thread.
    if (!*phThread) return TRUE;
    // At least 1, since the bound is divided by it below.
    const DWORD dwPollMs = std::max(end.dwPollMs, kMinEndPollMs);
    BOOL fDone = FALSE;
    if (PumpsWhileEnding(end.pump)) {
        fDone = UiWaitForFlag(pfDone, end.dwBoundMs, dwPollMs);
    } else {
        // Counted in sleeps, not read off a clock: only the timing
        // utilities read the clock.
        const DWORD dwSleeps = end.dwBoundMs / dwPollMs;
        // A bound of 100 with a poll of 30 gives 3 sleeps, about 90 ms; a bound below the poll
        // gives none, and the flag is just read once.
        for (DWORD i = 0; i < dwSleeps && !*pfDone; i++) Sleep(dwPollMs);
        fDone = *pfDone;
    }
    if (!fDone) TerminateThread(*phThread, 0);
    CloseHandle(*phThread);
    *phThread = nullptr;
    return fDone;
}

void LineCloseAdapter(NusbHandle* volatile* phUsb, BOOL fReset)
{
    NusbHandle* hUsb = *phUsb;
    // The slot is emptied before the close, so a thread that reads it from here on finds null and
    // not a handle being closed.
    if (!hUsb) return;
    *phUsb = nullptr;
    if (fReset) _NUSB_Reset(hUsb);
    _NUSB_Close(&hUsb);
}

DWORD LineReportBytes(const NusbRxData& Rx)
{
    // Capped at the buffer, so a report that claims more bytes than it can hold is not read past
    // its end.
    return std::min<DWORD>(Rx.cbData, sizeof(Rx.abData));
}

void LineRestartAdapter(NusbHandle* hUsb)
{
    _NUSB_Reset(hUsb);
    _NUSB_Start(hUsb);
}

// ---- LineThreadBase ---------------------------------------------------------------

void LineThreadBase::InitLine(LineStepRunning pfnRunning, const void* pvOwner, const char* pszTraceSource)
{
    *this = LineThreadBase();
    // The assignment above drops handles and pointers without closing them, so this belongs before
    // anything is opened or started.
    steps_.Init(pfnRunning, pvOwner);
    pszTraceSource_ = pszTraceSource ? pszTraceSource : "";
}

BOOL LineThreadBase::HoldsLine() const
{
    return pComPort_ != nullptr || hUsb_ != nullptr;
}

BOOL LineThreadBase::AdapterOpen() const
{
    return hUsb_ != nullptr;
}

BOOL LineThreadBase::Quiet() const
{
    return steps_.Quiet();
}

BOOL LineThreadBase::WaitQuiet(DWORD dwBoundMs) const
{
    return steps_.WaitQuiet(dwBoundMs, kQuietPollMs);
}

BOOL LineThreadBase::CloseLine()
{
    // Stricter than WaitQuiet: the caller's own step counts here too, so a thread inside a step
    // gets FALSE even after WaitQuiet returned TRUE.
    if (!Quiet()) {
        TRACE_LINE(pszTraceSource_, "CloseLine() a thread is still inside a step: the line stays");
        return FALSE;
    }
    CloseAdapter();
    if (pComPort_) {
        ComPort* pPort = pComPort_;
        pComPort_ = nullptr;
        ComClose(pPort);
    }
    fAdapterLine_ = FALSE;
    return TRUE;
}

void LineThreadBase::CloseAdapter()
{
    LineCloseAdapter(&hUsb_, TRUE);
}

BOOL LineThreadBase::EnterStep()
{
    return steps_.Enter(kLineKindSchedule);
}

void LineThreadBase::LeaveStep()
{
    steps_.Leave(kLineKindSchedule);
}

BOOL LineThreadBase::OpenComLine(const ComSettings* pSettings)
{
    ComPort* pPort = nullptr;
    // Opened into a local, so a failed open leaves the current port and line kind untouched.
    if (!ComOpen(&pPort, pSettings)) return FALSE;
    pComPort_ = pPort;
    fAdapterLine_ = FALSE;
    return TRUE;
}

BOOL LineThreadBase::StartLineThreads(LPTHREAD_START_ROUTINE pfnRx, LPTHREAD_START_ROUTINE pfnTx, void* pvParameter,
                                      DWORD* pdwRxThreadId, DWORD* pdwTxThreadId)
{
    hRxThread_ = CreateThread(nullptr, 0, pfnRx, pvParameter, 0, pdwRxThreadId);
    hTxThread_ = CreateThread(nullptr, 0, pfnTx, pvParameter, 0, pdwTxThreadId);
    // On FALSE one of the two threads may be running with its handle kept; EndLineThreads copes
    // with that, as it skips a null handle.
    if (!hRxThread_ || !hTxThread_) return FALSE;
    SetThreadPriority(hRxThread_, THREAD_PRIORITY_ABOVE_NORMAL);
    SetThreadPriority(hTxThread_, THREAD_PRIORITY_ABOVE_NORMAL);
    return TRUE;
}

void LineThreadBase::EndLineThreads(const LineThreadEnd& end, HANDLE hevLineIdle, HANDLE hevTxRequest)
{
    LineEndThread(&hRxThread_, &fRxDone_, end);
    // Signalled before the transmit thread's bound starts, so that a wait on either event returns
    // and the thread can reach its end in time.
    if (hevLineIdle) SetEvent(hevLineIdle);
    if (hevTxRequest) SetEvent(hevTxRequest);
    LineEndThread(&hTxThread_, &fTxDone_, end);
    // A stop that found a thread stuck left the line held; no thread is left
    // to use it now.
    steps_.Reset();
    CloseLine();
}

// ---- OwnThreadsLine -------------------------------------------------------------------

void OwnThreadsLine::Init(LineStepRunning pfnRunning, const void* pvOwner, const char* pszTraceSource)
{
    InitLine(pfnRunning, pvOwner, pszTraceSource);
}

void OwnThreadsLine::NameStepThread(DWORD iKind, DWORD dwThreadId)
{
    steps_.SetThread(iKind, dwThreadId);
}

BOOL OwnThreadsLine::EnterStepOf(DWORD iKind)
{
    return steps_.Enter(iKind);
}

void OwnThreadsLine::LeaveStepOf(DWORD iKind)
{
    steps_.Leave(iKind);
}

BOOL OwnThreadsLine::WaitQuietEvery(DWORD dwBoundMs, DWORD dwPollMs) const
{
    return steps_.WaitQuiet(dwBoundMs, dwPollMs);
}

void OwnThreadsLine::ForgetSteps()
{
    steps_.Reset();
}

BOOL OwnThreadsLine::OpenCom(const ComSettings* pSettings)
{
    return OpenComLine(pSettings);
}

// Sets only the kind of line. An adapter stored through AdapterSlot needs this call as well,
// whereas TakeAdapter does both.
void OwnThreadsLine::SetAdapterLine(BOOL fAdapter)
{
    fAdapterLine_ = fAdapter;
}

void OwnThreadsLine::TakeAdapter(NusbHandle* hUsb)
{
    hUsb_ = hUsb;
    fAdapterLine_ = TRUE;
}

NusbHandle** OwnThreadsLine::AdapterSlot()
{
    // Written only by the connecting thread while no other uses the line.
    return const_cast<NusbHandle**>(&hUsb_);
}

BOOL OwnThreadsLine::OverAdapter() const
{
    return fAdapterLine_;
}

ComPort* OwnThreadsLine::Port() const
{
    return pComPort_;
}

NusbHandle* OwnThreadsLine::Adapter() const
{
    return hUsb_;
}

// Closes without the reset that CloseAdapter sends first.
void OwnThreadsLine::ReleaseAdapter()
{
    LineCloseAdapter(&hUsb_, FALSE);
}

// Asks no step count, so the caller must know that no thread uses the line. The line kind stays,
// and OverAdapter still answers as before.
void OwnThreadsLine::CloseAsIs()
{
    ReleaseAdapter();
    if (pComPort_) {
        ComPort* pPort = pComPort_;
        pComPort_ = nullptr;
        ComClose(pPort);
    }
}

BOOL OwnThreadsLine::StartRxTx(LPTHREAD_START_ROUTINE pfnRx, LPTHREAD_START_ROUTINE pfnTx, void* pvParameter,
                               DWORD* pdwRxId, DWORD* pdwTxId)
{
    return StartLineThreads(pfnRx, pfnTx, pvParameter, pdwRxId, pdwTxId);
}

// For the end of the thread function: once the flag is up, EndRx closes the handle without waiting
// on the thread itself.
void OwnThreadsLine::RxDone()
{
    fRxDone_ = TRUE;
}

void OwnThreadsLine::TxDone()
{
    fTxDone_ = TRUE;
}

BOOL OwnThreadsLine::EndRx(const LineThreadEnd& end)
{
    return LineEndThread(&hRxThread_, &fRxDone_, end);
}

BOOL OwnThreadsLine::EndTx(const LineThreadEnd& end)
{
    return LineEndThread(&hTxThread_, &fTxDone_, end);
}

BOOL OwnThreadsLine::CreateRun()
{
    fExit_ = FALSE;
    InterlockedExchange(&lRun_, 0);
    // Manual reset and initially clear: one SetRun releases every waiter, and later waits pass too
    // until ClearRun.
    hevRun_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return hevRun_ != nullptr;
}

void OwnThreadsLine::CloseRun()
{
    InterlockedExchange(&lRun_, 0);
    CloseHandleOnce(&hevRun_);
}

BOOL OwnThreadsLine::RunMade() const
{
    return hevRun_ != nullptr;
}

void OwnThreadsLine::SetRun()
{
    // The flag goes up before the event, so a thread woken by the event already finds RunSet true.
    InterlockedExchange(&lRun_, 1);
    SetEvent(hevRun_);
}

void OwnThreadsLine::ClearRun()
{
    InterlockedExchange(&lRun_, 0);
    ResetEvent(hevRun_);
}

BOOL OwnThreadsLine::RunSet() const
{
    return hevRun_ && lRun_ != 0;
}

// While the run is on, the flag answers without a kernel wait; only calls that go on to the event
// are counted. The exit request is not looked at, so TRUE does not mean that Runs holds.
BOOL OwnThreadsLine::WaitForRun(DWORD dwMs) const
{
    if (RunSet()) return TRUE;
    InterlockedIncrement(&lRunWaits_);
    return WaitForSingleObject(hevRun_, dwMs) == WAIT_OBJECT_0;
}

DWORD OwnThreadsLine::RunEventWaits() const
{
    return static_cast<DWORD>(lRunWaits_);
}

// Raises the flag only; a thread blocked in WaitForRun stays there until the run is set or its
// time is up.
void OwnThreadsLine::RequestExit()
{
    fExit_ = TRUE;
}

BOOL OwnThreadsLine::ExitRequested() const
{
    return fExit_;
}

BOOL OwnThreadsLine::Runs() const
{
    return RunSet() && !fExit_;
}
