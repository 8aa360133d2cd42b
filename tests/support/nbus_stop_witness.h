// Watches a stop of a module of the N-Bus family (DeviceNBus unless another
// link is named): were the module's threads out of their steps when the stop
// began to free what they use? Header only, so every test
// program can use it.
//
// Installed, it holds each module thread at the end of a step that outlasts
// the start of a stop: the thread sends a message to the witness's window
// (owned by the test's thread) and waits until it is handled, which happens
// only when the test's thread handles sent messages (as the stop does while
// it waits for the threads). Between the start of the stop and its freeing
// nothing else lets such a thread go, so at the moment of freeing (the
// family's run-freeing seam) a thread still held shows that the stop did
// not wait for it.
//
// The moment of the stop is chosen by a trigger: the first step end of the
// given thread, while the module runs, for which the condition holds. That
// thread then waits, inside its step, until the stop has begun. A thread
// held elsewhere (inside a driver call of the adapter stand-in, say) is let
// go through ReleaseWhenHandled.
//
//   NBusStopWitness witness(NTK_TRANSMIT, [](const NBusLink*) { return true; });
//   StartNBus();
//   ASSERT_TRUE(witness.WaitForStopMoment(kBoundMs));
//   StopNBus();
//   ASSERT_TRUE(PumpMessagesUntil([&] { return witness.Settled(); }, kBoundMs));
//   EXPECT_TRUE(witness.Freeing().fQuiet);
//
// One witness at a time, made and used on the test's thread.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/nbus/nbus_family.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_module.h"

class NBusStopWitness {
public:
    typedef std::function<bool(const NBusLink*)> Trigger;

    // What the stop found when it began to free.
    struct FreeingSeen {
        int cTimes = 0;          // freeings seen
        bool fQuiet = false;     // every module thread out of its steps
        int cHeld = 0;           // threads still held by the witness
    };

    // Without a trigger the test picks the moment of the stop itself.
    NBusStopWitness() : NBusStopWitness(NTK_SCHEDULE, Trigger()) {}
    NBusStopWitness(NBusThreadKind triggerKind, Trigger trigger) : NBusStopWitness(&NBus.link, triggerKind, trigger) {}
    // The module whose line is pWatched (its threads, its stop).
    NBusStopWitness(const NBusLink* pWatched, NBusThreadKind triggerKind, Trigger trigger)
        : pWatched_(pWatched), triggerKind_(triggerKind), trigger_(trigger), fArmed_(static_cast<bool>(trigger))
    {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kszClass;
        RegisterClassW(&wc);  // once per process; later calls fail harmlessly
        hwnd_ = CreateWindowW(kszClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        hevMoment_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        pActive().store(this);
        NBusSetStepEndHook(OnStepEndHook);
        NBusSetRunFreeingHook(OnFreeingHook);
    }
    // Lets every held thread go (a test that failed before its stop leaves
    // the stop to the fixture).
    ~NBusStopWitness()
    {
        NBusSetRunFreeingHook(nullptr);
        NBusSetStepEndHook(nullptr);
        pActive().store(nullptr);
        fDismissed_ = true;
        const DWORD kStepMs = 5;
        for (DWORD dwWaited = 0; !Settled() && dwWaited < kBoundMs; dwWaited += kStepMs) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
            Sleep(kStepMs);
        }
        for (std::thread& t : releasers_)
            if (t.joinable()) t.join();
        DestroyWindow(hwnd_);
        CloseHandle(hevMoment_);
    }
    NBusStopWitness(const NBusStopWitness&) = delete;
    NBusStopWitness& operator=(const NBusStopWitness&) = delete;

    // Waits (a bound, not a timing check) until the trigger has fired; the
    // triggering thread then waits inside its step for the stop.
    bool WaitForStopMoment(DWORD dwBoundMs) const { return WaitForSingleObject(hevMoment_, dwBoundMs) == WAIT_OBJECT_0; }

    // A helper thread sends the witness a message; when the test's thread
    // handles it, kind is noted as held and release runs. Call it just
    // before the stop, after the test's last message pump.
    void ReleaseWhenHandled(NBusThreadKind kind, std::function<void()> release)
    {
        releaseKind_ = kind;
        release_ = release;
        cHeld_++;
        cReleasers_++;
        releasers_.emplace_back([this] {
            SendMessageW(hwnd_, kMsgRelease, 0, 0);
            cReleasers_--;
        });
    }

    // No module thread inside the hook and every release done.
    bool Settled() const { return InHook() == 0 && cReleasers_ == 0; }

    // The threads that were held (inside a step when the stop began), in
    // the order the test's thread let them go.
    std::vector<NBusThreadKind> Held() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_;
    }
    bool WasHeld(NBusThreadKind kind) const
    {
        for (NBusThreadKind k : Held())
            if (k == kind) return true;
        return false;
    }
    FreeingSeen Freeing() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return freeing_;
    }

private:
    static constexpr const wchar_t* kszClass = L"KdsTestNBusStopWitness";
    static const UINT kMsgStepEnd = WM_APP + 0x4E1;
    static const UINT kMsgRelease = WM_APP + 0x4E2;
    static const DWORD kBoundMs = 60000;   // against a hung run
    static const DWORD kStopPollMs = 1;

    static std::atomic<NBusStopWitness*>& pActive()
    {
        static std::atomic<NBusStopWitness*> p{nullptr};
        return p;
    }
    // Module threads inside the hook; counted before the witness is looked
    // up, so the destructor, which first withdraws the witness, can wait
    // until no thread uses it any more.
    static std::atomic<int>& InHook()
    {
        static std::atomic<int> c{0};
        return c;
    }

    bool Fires(const NBusLink* pLink, NBusThreadKind kind)
    {
        if (kind != triggerKind_ || !fArmed_ || !trigger_(pLink)) return false;
        bool fArmed = true;
        return fArmed_.compare_exchange_strong(fArmed, false);
    }

    // On a module thread, at the end of each of its steps.
    static void OnStepEndHook(const NBusLink* pLink, NBusThreadKind kind)
    {
        InHook()++;
        NBusStopWitness* self = pActive().load();
        if (self && pLink == self->pWatched_) self->OnStepEnd(pLink, kind);
        InHook()--;
    }

    void OnStepEnd(const NBusLink* pLink, NBusThreadKind kind)
    {
        if (pLink->Running()) {
            if (fDismissed_ || !Fires(pLink, kind)) return;
            SetEvent(hevMoment_);
            for (DWORD dwWaited = 0; pLink->Running() && !fDismissed_ && dwWaited < kBoundMs;
                 dwWaited += kStopPollMs)
                Sleep(kStopPollMs);
        }
        cHeld_++;
        SendMessageW(hwnd_, kMsgStepEnd, static_cast<WPARAM>(kind), 0);
    }

    // On the stopping thread, just before the stop frees.
    static void OnFreeingHook(const NBusLink* pLink)
    {
        NBusStopWitness* self = pActive().load();
        if (!self || pLink != self->pWatched_) return;
        std::lock_guard<std::mutex> lock(self->mutex_);
        self->freeing_.cTimes++;
        self->freeing_.fQuiet = pLink->Quiet() != FALSE;
        self->freeing_.cHeld = self->cHeld_;
    }

    void LetGo(NBusThreadKind kind)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_.push_back(kind);
    }

    static LRESULT CALLBACK Proc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        NBusStopWitness* self = reinterpret_cast<NBusStopWitness*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (self && uMsg == kMsgStepEnd) {
            self->LetGo(static_cast<NBusThreadKind>(wParam));
            self->cHeld_--;
            return 0;
        }
        if (self && uMsg == kMsgRelease) {
            self->LetGo(self->releaseKind_);
            self->cHeld_--;
            if (self->release_) self->release_();
            return 0;
        }
        return DefWindowProcW(hwnd, uMsg, wParam, lParam);
    }

    HWND hwnd_ = nullptr;
    HANDLE hevMoment_ = nullptr;
    const NBusLink* const pWatched_;
    const NBusThreadKind triggerKind_;
    const Trigger trigger_;
    std::atomic<bool> fArmed_;
    std::atomic<bool> fDismissed_{false};
    std::atomic<int> cHeld_{0};
    std::atomic<int> cReleasers_{0};
    NBusThreadKind releaseKind_ = NTK_SCHEDULE;
    std::function<void()> release_;
    std::vector<std::thread> releasers_;
    mutable std::mutex mutex_;
    std::vector<NBusThreadKind> held_;
    FreeingSeen freeing_;
};
