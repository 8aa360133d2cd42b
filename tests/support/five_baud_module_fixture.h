// What the module tests of the 5-baud heaters (Brondel, Miraldo) share: the
// break and purge notes of the serial layer with the address byte and the
// times of the patterns read back from them, a counting stand-in for the
// 5-baud wake-up where its 2 s are not a case's subject, and a fixture with
// the frame, the scripted boxes, the protocol lines, the simulator's notes
// and bounded waits that say what they waited for. Header only.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_text.h"

// The break and purge notes the serial layer reports, from any thread.
class BreakRecorder {
public:
    BreakRecorder() : observer_{Note, this} { ComSetLineObserver(&observer_); }
    ~BreakRecorder() { ComSetLineObserver(nullptr); }
    BreakRecorder(const BreakRecorder&) = delete;
    BreakRecorder& operator=(const BreakRecorder&) = delete;
    struct Edge {
        ComLineEvent event;
        DWORD dwMs;
    };
    // The break notes (the line low or high), in their order.
    std::vector<Edge> Edges()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return edges_;
    }
    // When the receive buffer was purged (the end of every wake-up pattern).
    std::vector<DWORD> Purges()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return purges_;
    }

private:
    static void Note(const ComLineNote* pNote, void* pv)
    {
        BreakRecorder* p = static_cast<BreakRecorder*>(pv);
        std::lock_guard<std::mutex> lock(p->mutex_);
        if (pNote->event == CLE_BREAK_ON || pNote->event == CLE_BREAK_OFF) p->edges_.push_back({pNote->event, pNote->dwMsClock});
        if (pNote->event == CLE_PURGE_RX) p->purges_.push_back(pNote->dwMsClock);
    }
    std::mutex mutex_;
    std::vector<Edge> edges_;
    std::vector<DWORD> purges_;
    const ComLineObserver observer_;
};

const DWORD kFiveBaudBitCellMs = 200;     // one bit of the 5-baud address
const DWORD kFiveBaudAddressBits = 8;
const size_t kFiveBaudPatternNotes = kFiveBaudAddressBits + 2;   // start bit, address, stop bit
const DWORD kFiveBaudPatternMs = kFiveBaudPatternNotes * kFiveBaudBitCellMs;   // to the end of the stop bit

// The byte of the pattern whose start bit is the iFirst-th note: each note
// of the break state is placed in its 200 ms cell from the start bit (the
// line low); a cell's level is that of the last note in it, and a cell
// without one keeps the level before. Bit 0 first, high (break off) for 1.
// -1 when no start bit.
inline int DecodeFiveBaudByte(const std::vector<BreakRecorder::Edge>& edges, size_t iFirst = 0)
{
    size_t iStart = iFirst;
    while (iStart < edges.size() && edges[iStart].event != CLE_BREAK_ON) iStart++;
    if (iStart == edges.size()) return -1;
    const DWORD dwStart = edges[iStart].dwMs;
    bool aLevelHigh[kFiveBaudAddressBits + 2] = {};
    for (size_t i = iStart; i < edges.size(); i++) {
        const DWORD iCell = (edges[i].dwMs - dwStart + kFiveBaudBitCellMs / 2) / kFiveBaudBitCellMs;
        if (iCell > kFiveBaudAddressBits) break;
        for (DWORD k = iCell; k <= kFiveBaudAddressBits; k++) aLevelHigh[k] = edges[i].event == CLE_BREAK_OFF;
    }
    int value = 0;
    for (DWORD bit = 0; bit < kFiveBaudAddressBits; bit++)
        if (aLevelHigh[1 + bit]) value |= 1 << bit;
    return value;
}

// The real pattern whose start bit is the iFirst-th note: bAddress at 5 Bd,
// the line low for the start bit, no note before its 200 ms cell, the line
// high at the stop bit.
inline void ExpectFiveBaudPattern(const std::vector<BreakRecorder::Edge>& edges, size_t iFirst, int bAddress)
{
    ASSERT_LE(iFirst + kFiveBaudPatternNotes, edges.size());
    EXPECT_EQ(DecodeFiveBaudByte(edges, iFirst), bAddress);
    const DWORD dwStart = edges[iFirst].dwMs;
    EXPECT_EQ(edges[iFirst].event, CLE_BREAK_ON);
    for (size_t k = 1; k < kFiveBaudPatternNotes; k++)
        EXPECT_GE(edges[iFirst + k].dwMs - dwStart, k * kFiveBaudBitCellMs) << "cell " << k;
    EXPECT_EQ(edges[iFirst + kFiveBaudPatternNotes - 1].event, CLE_BREAK_OFF) << "the stop bit";
}

// A counting stand-in for the 5-baud wake-up, for the cases whose subject
// is not the pattern: it ends as the pattern ends, with the receive purge
// (which the simulator takes for the wake-up), without the pattern's 2 s,
// and counts the wake-ups. Wakeup5Baud stands in a module's line operations
// (and keeps the address), Pattern the K-Line frame's wake-up pattern (whose
// call carries no address). Called on the module's thread.
struct CountingWakeup {
    static inline volatile LONG lCount = 0;
    static inline volatile LONG lAddress = -1;   // of the last wake-up; -1 none
    static void Reset()
    {
        InterlockedExchange(&lCount, 0);
        InterlockedExchange(&lAddress, -1);
    }
    static BOOL Wakeup5Baud(ComPort* pPort, BYTE bAddress)
    {
        InterlockedExchange(&lAddress, bAddress);
        return Pattern(pPort);
    }
    static BOOL Pattern(ComPort* pPort)
    {
        if (!pPort) return FALSE;
        InterlockedIncrement(&lCount);
        ComPurgeRx(pPort);
        return TRUE;
    }
};

class FiveBaudModuleTest : public ::testing::Test {
protected:
    FiveBaudModuleTest() { CountingWakeup::Reset(); }

    // Protocol lines of colour iColor that hold the first line of text id.
    int CountLines(UINT id, int iColor) const
    {
        return static_cast<int>(recorder_.Count(FirstLineOfText(id), iColor));
    }
    static std::wstring Text(DWORD dwRow)
    {
        const DWORD kChars = 200;
        wchar_t sz[kChars] = {};
        GetParValue(dwRow, PVK_TEXT, kChars, sz);
        return sz;
    }
    // The simulator's notes that begin with text.
    static size_t CountNotes(const SimSession& sim, const std::string& text)
    {
        size_t n = 0;
        for (const std::string& note : sim.Notes()) n += note.rfind(text, 0) == 0;
        return n;
    }
    // Until the parameter base is ready (the initial pass ended) / the
    // module asked the frame to stop; a failure says what it waited for,
    // with the protocol lines and the simulator's log.
    ::testing::AssertionResult WaitReady(const SimSession& sim, DWORD dwBoundMs)
    {
        return WaitFor(sim, "the parameter base ready", [] { return fParBaseReady() != FALSE; }, dwBoundMs);
    }
    ::testing::AssertionResult WaitStop(const SimSession& sim, DWORD dwBoundMs)
    {
        return WaitFor(sim, "stop request to the frame", [&] { return frame_.StopRequests() > 0; }, dwBoundMs);
    }
    // Until done() holds, messages pumped meanwhile.
    template <typename Done>
    ::testing::AssertionResult WaitFor(const SimSession& sim, const char* pszWhat, Done done, DWORD dwBoundMs)
    {
        if (PumpMessagesUntil(done, dwBoundMs)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no " << pszWhat << " within " << dwBoundMs << " ms ("
                                             << frame_.StopRequests() << " stop requests, " << boxes_.Log().size()
                                             << " boxes)\n--- protocol:\n"
                                             << recorder_.All() << "--- simulator:\n"
                                             << sim.LogText();
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusLineGlobals globals_{FALSE};
    NBusProtocolLines recorder_;
};
