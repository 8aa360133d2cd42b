// One fixture for the tests of any module on the K-Line frame: the frame
// stub the module posts to, a message-box script, the program's line
// fields, the protocol recorder, and the module itself on the frame (COM
// port or adapter) for as long as a case holds it. What a case hears of the
// simulator is cut into telegrams by the family's framing. Header only.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/kline/kline_frame.h"
#include "tests/support/frame_stub.h"
#include "tests/support/kline_fixture.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_text.h"

// Runs fn on a thread of its own while this one serves the frame's messages
// (a module's job and command slots block their caller until the schedule
// thread has done). Returns fn's result; waits for the thread however long
// it takes after dwPumpBoundMs of pumping.
inline BOOL CallOnWorkerPumping(const std::function<BOOL()>& fn, DWORD dwPumpBoundMs)
{
    struct Call {
        std::function<BOOL()> fn;
        BOOL fResult;
        volatile LONG lDone;
    } call{fn, FALSE, 0};
    HANDLE h = CreateThread(
        nullptr, 0,
        [](LPVOID pv) -> DWORD {
            Call* c = static_cast<Call*>(pv);
            c->fResult = c->fn();
            InterlockedExchange(&c->lDone, 1);
            return 0;
        },
        &call, 0, nullptr);
    if (!h) return FALSE;
    PumpMessagesUntil([&] { return call.lDone != 0; }, dwPumpBoundMs);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
    return call.fResult;
}

class KLineModuleTestBase : public ::testing::Test {
protected:
    using Bytes = std::vector<uint8_t>;
    static constexpr DWORD kHeardBoundMs = 30000;

    explicit KLineModuleTestBase(BOOL fUsb = FALSE) : globals_(fUsb) {}

    // The module on the frame with values, on COM<dwLine> or the adapter
    // at index dwLine, until Release or the case's end.
    void Hold(KLineModule& module, const KLineModuleValues& values, BOOL fUsb, DWORD dwLine)
    {
        held_.reset();
        held_.reset(new ScopedKLineModule(module, values,
                                          fUsb ? ModuleLine::Usb(frame_.Window(), dwLine)
                                               : ModuleLine::Com(frame_.Window(), dwLine)));
    }
    // Stops and ends the module now (the base freed, the fields put back).
    void Release() { held_.reset(); }

    int CountLines(UINT id, int iColor) const
    {
        return static_cast<int>(recorder_.Count(FirstLineOfText(id), iColor));
    }
    // The data bytes (service first) of every ISO telegram the tester sent.
    static std::vector<Bytes> Heard(const SimSession& sim)
    {
        return KLineServices(SplitKLineTelegrams(sim.Bytes("tester")));
    }
    static int CountOf(const std::vector<Bytes>& heard, const Bytes& data)
    {
        int n = 0;
        for (const Bytes& t : heard) n += t == data;
        return n;
    }
    // A row's value as a byte and as text.
    static BYTE Byte(DWORD dwRow)
    {
        BYTE b = 0;
        GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
        return b;
    }
    static std::wstring Text(DWORD dwRow)
    {
        const DWORD kTextChars = 160;
        wchar_t sz[kTextChars] = {};
        GetParValue(dwRow, PVK_TEXT, kTextChars, sz);
        return sz;
    }
    // Serves the frame until the tester has sent data n times, or the unit
    // noted note; false after dwBoundMs (a bound against a hung run).
    static bool WaitHeard(const SimSession& sim, const Bytes& data, int n = 1, DWORD dwBoundMs = kHeardBoundMs)
    {
        return PumpMessagesUntil([&] { return CountOf(Heard(sim), data) >= n; }, dwBoundMs);
    }
    static bool WaitNote(const SimSession& sim, const std::string& note, DWORD dwBoundMs = kHeardBoundMs)
    {
        return PumpMessagesUntil([&] { return sim.LogText().find(note) != std::string::npos; }, dwBoundMs);
    }
    static bool WaitRunning(DWORD dwBoundMs)
    {
        return PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, dwBoundMs);
    }
    // A row's value as a byte and as its text.
    static BYTE ParByte(DWORD dwRow)
    {
        BYTE b = 0;
        GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
        return b;
    }
    static std::wstring ParText(DWORD dwRow)
    {
        const DWORD kTextChars = 160;
        wchar_t sz[kTextChars] = {};
        GetParValue(dwRow, PVK_TEXT, kTextChars, sz);
        return sz;
    }
    // The texts of the boxes shown so far, oldest first.
    std::vector<UINT> BoxTexts() const
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : boxes_.Log()) ids.push_back(e.idText);
        return ids;
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusLineGlobals globals_;
    NBusProtocolLines recorder_;

private:
    std::unique_ptr<ScopedKLineModule> held_;
};
