// The bus monitor end to end over a COM port: the real module, the real
// serial layer on a pseudo-terminal, and the simulator playing other bus
// members' traffic (good, long, spoilt and cut telegrams) as a scenario.
// The fault pulses are seen through the serial layer's line observer.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "devices/nbus/nbus_monitor.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/nbus_monitor_fixture.h"
#include "tests/support/nbus_stop_witness.h"
#include "tests/support/sim_session.h"
#include "resources/string_ids.h"
#include "core/msgfilter.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const DWORD kSimPort = TestComPort(2);
const DWORD kBoundMs = 30000;           // bounds against a hung run, not timing checks

BYTE Xor(const std::vector<BYTE>& v)
{
    BYTE b = 0;
    for (BYTE x : v) b ^= x;
    return b;
}

// A telegram of another member with the longest length byte the heaters'
// answers use (180): address 2F, command 90, 178 data bytes, checksum.
std::vector<BYTE> LongTelegram()
{
    std::vector<BYTE> t = {0x2F, 180, 0x90};
    for (BYTE i = 0; i < 178; i++) t.push_back(i);
    t.push_back(Xor(t));
    return t;
}

const std::vector<BYTE> kGood = {0x24, 0x03, 0x10, 0x20, 0x17};
const std::vector<BYTE> kBadChecksum = {0x24, 0x04, 0x10, 0x20, 0x21, 0x30};   // 0x31 would be right
const std::vector<BYTE> kMarker = {0x2A, 0x02, 0x33, 0x1B};
const std::vector<BYTE> kFree1 = {0xF4, 0x02, 0x10, 0xE6};
const std::vector<BYTE> kAnswer1 = {0x4F, 0x02, 0x90, 0xDD};
const std::vector<BYTE> kFree2 = {0xF4, 0x02, 0x11, 0xE7};
const std::vector<BYTE> kAnswer2 = {0x4F, 0x02, 0x91, 0xDC};

// The traffic: each exchange with what it stands for.
std::string TrafficScenario()
{
    std::string s = "line baud=2400 format=8E1 delay=20\n";
    s += HexBytes(kFree1) + "-> " + HexBytes(kAnswer1) + "; the heater answers the monitor's first free telegram\n";
    s += "-> " + HexBytes(kGood) + "delay=60 ; member 2 to the heater, good\n";
    s += "-> " + HexBytes(LongTelegram()) + "delay=60 ; a long answer (length byte 180)\n";
    s += "-> " + HexBytes(kBadChecksum) + "delay=60 ; a spoilt checksum\n";
    s += "-> 24 05 10 20 delay=60 ; cut short after four bytes\n";
    s += "-> 24 B5 10 delay=100 ; length byte 181\n";
    s += "-> " + HexBytes(kMarker) + "delay=100 ; a good one after the faults\n";
    s += HexBytes(kFree2) + "-> " + HexBytes(kAnswer2) + "; the second free telegram and its answer\n";
    return s;
}

FreeTelegram Free(BYTE bData)
{
    FreeTelegram tele = {};
    tele.bTarget = 4;
    tele.bSource = 15;
    tele.cbData = 1;
    tele.abData[0] = bData;
    return tele;
}

class NBusMonitorComTest : public ::testing::Test {
protected:
    size_t CountLines(const std::wstring& text, int iColor = -1) const { return protocol_.Count(text, iColor); }
    std::wstring All() const { return protocol_.All(); }

    FrameStub frame_;
    NBusProtocolLines protocol_;
};

// The filter table against the traffic: a match writes the whole telegram
// into its row, a long telegram whole; a spoilt, cut or over-long telegram
// matches nothing; an empty filter's row is emptied; an emptied filter
// clears its row at the next telegram. The own free telegram is logged once
// as sent and its echo not again.
TEST_F(NBusMonitorComTest, FiltersKeepTheLastMatchOfTheTraffic)
{
    SimSession sim(kSimPort, TrafficScenario());
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedNBusMonitor monitor({frame_.Window(), FALSE, kSimPort,
                               {L"24 03", L"2F XX 90", L"24 04", L"4F 02 90", L"", L"24 05", L"2A", L"24 B5"}});
    StartNBusMonitor();
    ASSERT_TRUE(IsRunningNBusMonitor());
    ASSERT_TRUE(fParBaseReady());
    const FreeTelegram first = Free(0x10);
    ASSERT_TRUE(SendFreeTelegramNBusMonitor(&first));
    const std::wstring marker = NBusMonHexText(kMarker);
    ASSERT_TRUE(PumpMessagesUntil([&] { return ScopedNBusMonitor::RowText(6) == marker; }, kBoundMs)) << All();

    EXPECT_EQ(NBusMonHexText(kGood), ScopedNBusMonitor::RowText(0));
    EXPECT_EQ(NBusMonHexText(LongTelegram()), ScopedNBusMonitor::RowText(1)) << "a long telegram whole";
    EXPECT_EQ(L"", ScopedNBusMonitor::RowText(2)) << "a spoilt checksum is not filtered";
    EXPECT_EQ(NBusMonHexText(kAnswer1), ScopedNBusMonitor::RowText(3));
    EXPECT_EQ(0, GetParValid(4)) << "the row of an empty filter";
    EXPECT_EQ(L"", ScopedNBusMonitor::RowText(5)) << "a cut telegram is not filtered";
    EXPECT_EQ(L"", ScopedNBusMonitor::RowText(7)) << "length byte 181 is not taken";
    EXPECT_EQ(1u, CountLines(FirstLineOfText(IDS_CHECKSUM), PLC_ERROR)) << All();
    // The length byte follows its address byte at once on the line; a
    // machine too busy to wake the receiver within the monitor's byte gap
    // splits the two ("Rx: 24", "Timeout!"), and B5 is then read as an
    // address. Either way the telegram is not taken (row 7 above).
    const bool fSplitByALateWake = All().find(L"Rx: 24 \nTimeout!\nRx: B5 10 ") != std::wstring::npos;
    if (!fSplitByALateWake) {
        EXPECT_GE(CountLines(FirstLineOfText(IDS_INVALID_LENGTH), PLC_ERROR), 1u) << All();
    }
    EXPECT_EQ(1u, CountLines(L"Rx: " + NBusMonHexText(LongTelegram()).substr(0, 30))) << All();

    MsgFilter empty = {};
    SetBusMonFilter(0, &empty);
    const FreeTelegram second = Free(0x11);
    ASSERT_TRUE(SendFreeTelegramNBusMonitor(&second));
    ASSERT_TRUE(PumpMessagesUntil([] { return GetParValid(0) == 0; }, kBoundMs)) << All();
    EXPECT_EQ(L"", ScopedNBusMonitor::RowText(0));
    ASSERT_TRUE(sim.WaitForDone());

    const std::wstring tx1 = L"Tx: " + NBusMonHexText(kFree1);
    EXPECT_EQ(1u, CountLines(tx1)) << All();
    EXPECT_EQ(0u, CountLines(L"Rx: " + NBusMonHexText(kFree1))) << "the echo is not shown again\n" << All();
    EXPECT_EQ(1u, CountLines(L"Rx: " + NBusMonHexText(kAnswer2))) << All();
}

// A payload no telegram can carry (its length byte would wrap) is refused
// with a line of its own, and nothing goes out.
TEST_F(NBusMonitorComTest, OverlongFreeTelegramIsRefused)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedNBusMonitor monitor({frame_.Window(), FALSE, kSimPort, {}});
    StartNBusMonitor();
    ASSERT_TRUE(IsRunningNBusMonitor());
    FreeTelegram tele = Free(0x10);
    tele.cbData = static_cast<WORD>(kNBusMaxPayloadBytes + 1);
    EXPECT_FALSE(SendFreeTelegramNBusMonitor(&tele));
    EXPECT_EQ(1u, CountLines(FirstLineOfText(IDS_INVALID_LENGTH), PLC_ERROR));
    tele.cbData = static_cast<WORD>(kNBusMaxPayloadBytes);
    EXPECT_TRUE(SendFreeTelegramNBusMonitor(&tele)) << "the longest that fits";
    const size_t cbFrame = kNBusMaxPayloadBytes + kNBusFrameOverheadBytes;
    EXPECT_TRUE(PumpMessagesUntil([&] { return sim.Bytes("tester").size() >= cbFrame; }, kBoundMs));
    StopNBusMonitor();
    sim.Stop();
    EXPECT_EQ(cbFrame, sim.Bytes("tester").size());
}

// The stop frees the line and the parameter base only once the monitor's
// threads have left their steps: its receive thread, held inside a step
// when the stop begins, is let go only while the stop waits for it.
TEST_F(NBusMonitorComTest, StopWaitsForItsThreadsBeforeFreeing)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedNBusMonitor monitor({frame_.Window(), FALSE, kSimPort, {}});
    NBusStopWitness witness(&NBusMon.link, NTK_SCHEDULE, [](const NBusLink*) { return true; });
    StartNBusMonitor();
    ASSERT_TRUE(witness.WaitForStopMoment(kBoundMs));
    StopNBusMonitor();
    ASSERT_TRUE(PumpMessagesUntil([&] { return witness.Settled(); }, kBoundMs));
    EXPECT_FALSE(IsRunningNBusMonitor());
    EXPECT_TRUE(witness.WasHeld(NTK_SCHEDULE));
    const NBusStopWitness::FreeingSeen freeing = witness.Freeing();
    EXPECT_EQ(1, freeing.cTimes);
    EXPECT_TRUE(freeing.fQuiet) << "a thread was still in its step";
    EXPECT_EQ(0, freeing.cHeld);
}

// Break levels of one port as the serial layer reports them.
class BreakLog {
public:
    BreakLog() : observer_{Note, this} { ComSetLineObserver(&observer_); }
    ~BreakLog() { ComSetLineObserver(nullptr); }
    std::vector<ComLineEvent> Events() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    size_t Breaks() const
    {
        size_t n = 0;
        for (ComLineEvent e : Events()) n += e == CLE_BREAK_ON;
        return n;
    }

private:
    static void Note(const ComLineNote* pNote, void* pv)
    {
        BreakLog* pLog = static_cast<BreakLog*>(pv);
        if (pNote->event != CLE_BREAK_ON && pNote->event != CLE_BREAK_OFF) return;
        std::lock_guard<std::mutex> lock(pLog->mutex_);
        pLog->events_.push_back(pNote->event);
    }
    ComLineObserver observer_;
    mutable std::mutex mutex_;
    std::vector<ComLineEvent> events_;
};

struct BurstCase {
    const char* name;
    int aSettings[5];      // Period1, Period2, Pulse1, Pulse2, Count as stored
    size_t cBreaks;        // after the limits
};

// One burst gives Count breaks, each released again, the settings limited
// first (a count above the limit, reversed ranges, a width beyond a period).
TEST_F(NBusMonitorComTest, BurstBreaksTheLineCountTimes)
{
    const BurstCase cases[] = {
        {"as set", {20, 20, 500, 500, 5}, 5},
        {"count limited", {1, 2, 10, 20, 65535}, 20},
        {"ranges reversed", {30, 5, 400, 100, 3}, 3},
    };
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedNBusMonitor monitor({frame_.Window(), FALSE, kSimPort, {}});
    StartNBusMonitor();
    ASSERT_TRUE(IsRunningNBusMonitor());
    for (const BurstCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings.BugGen = {c.aSettings[0], c.aSettings[1], c.aSettings[2], c.aSettings[3], c.aSettings[4]};
        BreakLog log;
        const size_t cNotes = CountLines(L"Fault pulse:", PLC_NOTE);
        SetOperatingModeNBusMonitor(OPMODE_NOISE_GENERATOR);
        ASSERT_TRUE(PumpMessagesUntil([&] { return log.Events().size() >= 2 * c.cBreaks; }, kBoundMs));
        Sleep(200);   // a further break would show now
        const std::vector<ComLineEvent> events = log.Events();
        ASSERT_EQ(2 * c.cBreaks, events.size());
        for (size_t i = 0; i < events.size(); i++) EXPECT_EQ(i % 2 ? CLE_BREAK_OFF : CLE_BREAK_ON, events[i]);
        EXPECT_EQ(cNotes + 1, CountLines(L"Fault pulse:", PLC_NOTE));
    }
}

// An exit in the middle of a long burst ends the pulse thread by itself (it
// is not terminated), the line released and csLineTiming free.
TEST_F(NBusMonitorComTest, ExitMidBurstEndsThePulsesCleanly)
{
    SimSession sim(kSimPort, "line baud=2400 format=8E1\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedNBusMonitor monitor({frame_.Window(), FALSE, kSimPort, {}});
    Settings.BugGen = {100, 100, 500, 500, 20};
    StartNBusMonitor();
    ASSERT_TRUE(IsRunningNBusMonitor());
    BreakLog log;
    SetOperatingModeNBusMonitor(OPMODE_NOISE_GENERATOR);
    ASSERT_TRUE(PumpMessagesUntil([&] { return log.Breaks() >= 2; }, kBoundMs));
    ExitNBusMonitor();
    EXPECT_TRUE(NBusMon.fPulseDone) << "the thread ended by itself";
    const std::vector<ComLineEvent> events = log.Events();
    EXPECT_LT(log.Breaks(), 20u);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(CLE_BREAK_OFF, events.back()) << "the line is released";
    ASSERT_TRUE(TryEnterCriticalSection(&csLineTiming));
    LeaveCriticalSection(&csLineTiming);
}

}  // namespace

namespace {

// The monitor's tables as laid out: 21 rows (twenty filter rows, then the
// adapter's serial number) and 40 items, the values first, each line's
// value beside its name.
TEST(NBusMonitorTables, Structure)
{
    EXPECT_EQ(21u, sizeof(aNBusMonParDef) / sizeof(aNBusMonParDef[0]));
    EXPECT_EQ(40u, sizeof(aNBusMonOverview) / sizeof(aNBusMonOverview[0]));
    for (DWORD i = 0; i < kNBusMonFilterRows; i++) {
        EXPECT_EQ(OVI_VALUE, aNBusMonOverview[i].wKind);
        EXPECT_EQ(OVI_NAME, aNBusMonOverview[i + kNBusMonFilterRows].wKind);
        EXPECT_EQ(i, aNBusMonOverview[i].dwPar);
        EXPECT_EQ(aNBusMonOverview[i].wTop, aNBusMonOverview[i + kNBusMonFilterRows].wTop);
        EXPECT_GE(aNBusMonParDef[i].cbSize / sizeof(wchar_t), 182u * 3 + 1) << "a long telegram fits";
    }
    EXPECT_EQ(static_cast<USHORT>(PF_UINT32), aNBusMonParDef[kNBusMonRowAdapterSerial].usFormat);
}

}  // namespace
