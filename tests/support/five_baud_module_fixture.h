// What the module tests of the 5-baud heaters (Brondel, Miraldo) share: the
// module initialised over a COM port for the length of a case, the break
// notes of the serial layer with the address byte read back from their
// 200 ms cells, and a fixture with the frame, the scripted boxes, the
// protocol lines and the simulator's notes. Header only.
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
#include "core/settings.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_text.h"

// The slots a case drives around its run.
struct FiveBaudModuleSlots {
    void (*pfnInit)();
    void (*pfnStop)();
    void (*pfnExit)();
};

// While it lives: the program's strings from the test program, the frame,
// the COM port, no automatic start, the parameter base and the module
// initialised; at its end the module is stopped and ended and every field
// put back.
class ScopedFiveBaudModule {
public:
    ScopedFiveBaudModule(const FiveBaudModuleSlots& slots, HWND hwnd, DWORD dwPort)
        : slots_(slots), savedSetting_(Settings.Setting), savedInstance_(hResInstance), savedFrame_(hwndFrame)
    {
        hResInstance = GetModuleHandleW(nullptr);
        hwndFrame = hwnd;
        Settings.Setting.iComPort = static_cast<int>(dwPort);
        Settings.Setting.iAutoStart = 0;
        InitParBase();
        slots_.pfnInit();
    }
    ~ScopedFiveBaudModule()
    {
        slots_.pfnStop();
        slots_.pfnExit();
        ExitParBase();
        Settings.Setting = savedSetting_;
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
    }
    ScopedFiveBaudModule(const ScopedFiveBaudModule&) = delete;
    ScopedFiveBaudModule& operator=(const ScopedFiveBaudModule&) = delete;

private:
    const FiveBaudModuleSlots slots_;
    SettingSection savedSetting_;
    HINSTANCE savedInstance_;
    HWND savedFrame_;
};

// The break notes the serial layer reports, from any thread.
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
    std::vector<Edge> Edges()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return edges_;
    }

private:
    static void Note(const ComLineNote* pNote, void* pv)
    {
        BreakRecorder* p = static_cast<BreakRecorder*>(pv);
        std::lock_guard<std::mutex> lock(p->mutex_);
        if (pNote->event == CLE_BREAK_ON || pNote->event == CLE_BREAK_OFF) p->edges_.push_back({pNote->event, pNote->dwMsClock});
    }
    std::mutex mutex_;
    std::vector<Edge> edges_;
    const ComLineObserver observer_;
};

const DWORD kFiveBaudBitCellMs = 200;     // one bit of the 5-baud address
const DWORD kFiveBaudAddressBits = 8;
const size_t kFiveBaudPatternNotes = kFiveBaudAddressBits + 2;   // start bit, address, stop bit

// The byte of the first 5-baud pattern: each note of the break state is
// placed in its 200 ms cell from the start bit (the line low); a cell's
// level is that of the last note in it, and a cell without one keeps the
// level before. Bit 0 first, high (break off) for 1. -1 when no start bit.
inline int DecodeFiveBaudByte(const std::vector<BreakRecorder::Edge>& edges)
{
    size_t iStart = 0;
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

class FiveBaudModuleTest : public ::testing::Test {
protected:
    // Protocol lines of colour iColor that hold the first line of text id.
    int CountLines(UINT id, int iColor) const
    {
        int n = 0;
        for (const std::wstring& line : recorder_.OfColor(iColor)) n += line.find(FirstLineOfText(id)) != std::wstring::npos;
        return n;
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
    bool WaitReady(DWORD dwBoundMs)
    {
        return PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, dwBoundMs);
    }
    bool WaitStop(DWORD dwBoundMs)
    {
        return PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, dwBoundMs);
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusLineGlobals globals_{FALSE};
    NBusProtocolLines recorder_;
};
