// What the line-owning modules share besides their step bookkeeping: the
// port or adapter handle a line holds, its closing, and the ending of the
// threads that use it.
//
// LineThreadBase is the base of the N-Bus and the K-Line link: the COM
// port or the adapter handle of one run, the steps of the threads on it
// (LineSteps), the close that refuses while a thread is inside a step, and
// the transport's pair of line threads (receive and transmit) with their
// ending. Each link keeps its own instance; nothing here is shared state.
//
// LineEndThread is the thread ending of every module with threads of its
// own (the links, the PWM units, the broadcast listeners, the modules'
// schedule threads): the module has signalled the thread; this waits for its
// done flag, within a bound, and terminates it only when the bound runs out.
// How the wait passes its time is the module's parameter (LineThreadEnd):
// whoever waits on the user-interface thread must serve sent messages, since
// the ending thread may be inside a send to it.
#pragma once
#include <windows.h>

#include "core/line_steps.h"
#include "core/serial.h"
#include "nusblib/NUSBLib.h"

// How a thread ending passes the wait for the done flag.
enum LineEndPump : DWORD {
    LEP_ALWAYS,      // serves sent messages on whichever thread waits (UiWaitForFlag)
    LEP_UI_THREAD,   // serves them on the user-interface thread; elsewhere sleeps in dwPollMs steps
    LEP_NEVER,       // sleeps in dwPollMs steps
};

// A module's thread ending; constant per module.
struct LineThreadEnd {
    DWORD dwBoundMs;   // longest wait for the done flag before the thread is terminated
    DWORD dwPollMs;    // look at the flag this often (at least 1)
    LineEndPump pump;
};

// Waits as end says for *pfDone, then terminates the thread when the flag
// is still clear, and closes its handle (*phThread becomes null). Nothing
// for a null handle. TRUE when the thread ended by itself (or there was
// none). Blocks up to end.dwBoundMs; the thread that owns the module. A
// thread terminated inside the runtime's heap or a trace lock leaves that
// lock taken for good, so the bound is generous.
BOOL LineEndThread(HANDLE* phThread, volatile BOOL* pfDone, const LineThreadEnd& end);

// Closes an adapter handle: reset first where fReset (the adapter drops
// what it still sends or receives), then closed; *phUsb becomes null.
// Nothing for a null handle, so a second call closes nothing.
void LineCloseAdapter(NusbHandle* volatile* phUsb, BOOL fReset);

// The data bytes of an adapter receive report as far as its record holds
// them: the count field may exceed the bytes of abData.
DWORD LineReportBytes(const NusbRxData& Rx);

// Reset then start, so that the next exchange meets a clean adapter; the
// results are not looked at (the next exchange's reports tell).
void LineRestartAdapter(NusbHandle* hUsb);

// The thread kinds of a line-owning link, as its step-end hook names them:
// the outside thread that brackets its steps (the module's schedule
// thread), and the link's own transmit and receive threads.
const DWORD kLineKindSchedule = 0;
const DWORD kLineKindTransmit = 1;
const DWORD kLineKindReceive = 2;

class LineThreadBase {
public:
    // TRUE while a port or an adapter handle is held. Any thread.
    BOOL HoldsLine() const;
    // TRUE while an adapter handle is held. Any thread.
    BOOL AdapterOpen() const;
    // TRUE once no thread is inside a step: neither of the link's threads,
    // nor an outside thread between EnterStep and LeaveStep. After a stop
    // the line is then left alone until the next start. Any thread.
    BOOL Quiet() const;
    // Waits up to dwBoundMs for Quiet, serving sent messages meanwhile on
    // the user-interface thread (a thread in its step may be sending to it).
    // TRUE when quiet.
    BOOL WaitQuiet(DWORD dwBoundMs) const;
    // Closes the port, or resets and closes the adapter, when Quiet; TRUE
    // then (also when nothing was held). FALSE while a thread is still
    // inside a step: the line stays held, for a later CloseLine or the exit.
    // The module's start and stop, or the exit.
    BOOL CloseLine();

    // An outside thread (the module's schedule thread) enters a run step:
    // TRUE when the link runs, and the step then counts until LeaveStep;
    // FALSE (not counted) otherwise. Counted before the run is looked at,
    // so a stop that finds the link quiet knows the thread stays out.
    BOOL EnterStep();
    void LeaveStep();

protected:
    // Clears the line part (nothing held, no step, no thread) and takes the
    // owner's run test and the trace source of the line's notes (kept by
    // pointer). The thread that sets the link up, before its threads start.
    void InitLine(LineStepRunning pfnRunning, const void* pvOwner, const char* pszTraceSource);
    // Opens the COM port with pSettings for the next run; the line is the
    // port then. FALSE when it cannot be opened (nothing is held then).
    BOOL OpenComLine(const ComSettings* pSettings);
    // Resets and closes the adapter handle, when one is held.
    void CloseAdapter();

    // Starts the receive and the transmit thread on pvParameter (above
    // normal priority) and gives their ids. FALSE when one cannot be made;
    // the one made (if any) stays for EndLineThreads.
    BOOL StartLineThreads(LPTHREAD_START_ROUTINE pfnRx, LPTHREAD_START_ROUTINE pfnTx, void* pvParameter,
                          DWORD* pdwRxThreadId, DWORD* pdwTxThreadId);
    // The exit's ending of the line threads, after the owner's exit flag is
    // set and its run released: the receiver is waited for (or terminated)
    // as end says; then hevLineIdle and hevTxRequest (each may be null) free
    // the transmit thread from its waits without bound and it is waited for
    // likewise. Every step then counts as left, and a line a stop could not
    // close (a thread was stuck in it) is closed now.
    void EndLineThreads(const LineThreadEnd& end, HANDLE hevLineIdle, HANDLE hevTxRequest);

    ComPort* pComPort_ = nullptr;          // held from OpenComLine to CloseLine; start and stop
    NusbHandle* volatile hUsb_ = nullptr;  // held from the adapter's connect to CloseLine
    volatile BOOL fAdapterLine_ = FALSE;   // the threads idle; exchanges go to the adapter
    // Steps on the line by kind (kLineKind*): the link's threads and
    // EnterStep/LeaveStep's.
    LineSteps steps_;                      // each thread its own count
    volatile BOOL fTxDone_ = FALSE;        // transmit thread, its last act
    volatile BOOL fRxDone_ = FALSE;        // receive thread, its last act
    HANDLE hTxThread_ = nullptr;           // StartLineThreads, EndLineThreads
    HANDLE hRxThread_ = nullptr;

private:
    const char* pszTraceSource_ = "";      // InitLine
};

// ---- The line of a module whose threads are its own ----------------------------
//
// The PWM units, the broadcast listeners and the Miraldo run their threads as
// free functions over the module's record, not as a link's pair.
// OwnThreadsLine gives them the base's port and adapter handle, its step
// bookkeeping and its close from outside, and the run every such module has:
// a manual-reset run event and an exit flag. Each module keeps its own
// instance.
class OwnThreadsLine : public LineThreadBase {
public:
    // InitLine: nothing held, no step; pfnRunning(pvOwner) is the steps' run
    // test. The run event is not touched. The thread that sets the module up.
    void Init(LineStepRunning pfnRunning, const void* pvOwner, const char* pszTraceSource);
    // Names the one thread of iKind (LineSteps::SetThread): a quiet wait on
    // that thread does not wait for its own step.
    void NameStepThread(DWORD iKind, DWORD dwThreadId);
    // The calling thread enters or leaves a step of iKind (LineSteps).
    BOOL EnterStepOf(DWORD iKind);
    void LeaveStepOf(DWORD iKind);
    // Waits up to dwBoundMs, looking every dwPollMs, until no thread but the
    // caller is inside a step, serving sent messages meanwhile; TRUE when
    // quiet.
    BOOL WaitQuietEvery(DWORD dwBoundMs, DWORD dwPollMs) const;
    // Every step counts as left: the module's threads have ended.
    void ForgetSteps();

    // Opens the COM port for the next run (OpenComLine). FALSE when it
    // cannot be opened; nothing is held then.
    BOOL OpenCom(const ComSettings* pSettings);
    // Whether the next run goes through the adapter (TRUE) or the port; the
    // adapter's handle, once connected, is taken over with TakeAdapter (or
    // opened into AdapterSlot).
    void SetAdapterLine(BOOL fAdapter);
    void TakeAdapter(NusbHandle* hUsb);
    // Where an open call puts the adapter handle of this run. The thread
    // that connects; nobody else uses the line meanwhile.
    NusbHandle** AdapterSlot();
    // Whether this run's line is the adapter. Any thread.
    BOOL OverAdapter() const;
    // The port held, or null; the adapter handle held, or null. Any thread.
    ComPort* Port() const;
    NusbHandle* Adapter() const;
    // ReleaseAdapter closes the adapter without a reset (the module's stop
    // has reset it already); CloseAsIs closes it so and the port too. Both
    // whatever the steps say: the module has waited for them itself.
    // Nothing held: nothing. The module's start, stop and exit.
    void ReleaseAdapter();
    void CloseAsIs();

    // The receive and the transmit thread on the base's handles
    // (StartLineThreads: above normal priority, their ids given), each
    // setting its done flag as its last act, and their ending as end says
    // (LineEndThread). A module that ends them in an order of its own.
    BOOL StartRxTx(LPTHREAD_START_ROUTINE pfnRx, LPTHREAD_START_ROUTINE pfnTx, void* pvParameter, DWORD* pdwRxId,
                   DWORD* pdwTxId);
    void RxDone();
    void TxDone();
    BOOL EndRx(const LineThreadEnd& end);
    BOOL EndTx(const LineThreadEnd& end);

    // The run: a manual-reset event, clear when made. FALSE when it cannot be
    // made. Init and exit of the module (the selecting thread).
    BOOL CreateRun();
    void CloseRun();
    BOOL RunMade() const;
    // Sets / clears the run (the module's start and stop): the flag first,
    // then the event, so that the flag never says less than the event.
    void SetRun();
    void ClearRun();
    // The run is set: the flag, which costs no call into the system (a
    // server request each under Wine). Any thread.
    BOOL RunSet() const;
    // Waits up to dwMs for the run event; TRUE when it is set. Never longer.
    // While the run flag is set it answers TRUE at once without waiting.
    BOOL WaitForRun(DWORD dwMs) const;
    // Test seam: the waits on the run event so far; a test compares two
    // readings. Any thread.
    DWORD RunEventWaits() const;
    // The exit flag: set by the module's exit, cleared by CreateRun.
    void RequestExit();
    BOOL ExitRequested() const;
    // The run event is set and no exit is asked for: a step may begin.
    BOOL Runs() const;

private:
    HANDLE hevRun_ = nullptr;           // CreateRun/CloseRun; set by start, cleared by stop and exit
    volatile LONG lRun_ = 0;            // SetRun/ClearRun: mirrors hevRun_
    mutable volatile LONG lRunWaits_ = 0;  // every thread that waits on hevRun_: RunEventWaits
    volatile BOOL fExit_ = FALSE;       // the module's exit
};
