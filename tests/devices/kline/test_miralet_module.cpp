// The Miralet module end to end over a COM port: the real module on the
// K-Line frame and the Miral layer, the real serial layer (a pty) and the
// simulated Miralet unit. The start box, the streamed fault memory, the
// heater-on pass, the commands, the raw block mode with its faults, the
// negative-answer texts and the command wait of the layer.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralet.h"
#include "tests/support/kline_module_fixture.h"
#include "tests/support/miralet_block_cases.h"
#include "tests/support/test_ports.h"
#include "ui/dataset.h"

namespace {

const DWORD kSimPort = TestComPort(0);
// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 30000;
const UINT kIdsParkingReminder = 21022;
const UINT kIdsTimeout = 22021;
const UINT kIdsWriteFailed = 22020;
const UINT kIdsNakUnknown = 22018;
const BYTE kFaultCountUnread = 255;

using Bytes = std::vector<uint8_t>;

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

class MiraletModuleTest : public KLineModuleTestBase {
protected:
    // The unit on the pty with words, the module on the frame, started
    // (the reminder answered OK by the script) and through its initial pass.
    void StartOn(SimSession& sim, const std::function<void()>& beforeStart = {})
    {
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralet, MiraletValues, FALSE, kSimPort);
        if (beforeStart) beforeStart();
        StartMiralet();
        ASSERT_TRUE(IsRunningMiralet());
        ASSERT_TRUE(WaitRunning(kBoundMs));
    }
    static BYTE Byte(DWORD dwRow)
    {
        BYTE b = 0;
        GetParValue(dwRow, PVK_BYTE, sizeof(b), &b);
        return b;
    }
    static std::wstring Text(DWORD dwRow)
    {
        wchar_t sz[kKLineSummaryChars] = {};
        GetParValue(dwRow, PVK_TEXT, kKLineSummaryChars, sz);
        return sz;
    }
    static bool WaitHeard(const SimSession& sim, const Bytes& data, int n = 1)
    {
        return PumpMessagesUntil([&] { return CountOf(Heard(sim), data) >= n; }, kBoundMs);
    }
    static bool WaitNote(const SimSession& sim, const std::string& note)
    {
        return PumpMessagesUntil([&] { return sim.LogText().find(note) != std::string::npos; }, kBoundMs);
    }
    static EepromJob NewJob()
    {
        EepromJob job = {};
        job.cb = kEepromJobCb;
        EXPECT_TRUE(EepromGetInfoMiralet(&job));
        return job;
    }
};

// The reminder comes before every start outside the probe; Cancel starts
// nothing and leaves the port alone.
TEST_F(MiraletModuleTest, CancelInTheStartBoxStartsNothing)
{
    SimSession sim(kSimPort, SimModel{"miralet"});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    Hold(Miralet, MiraletValues, FALSE, kSimPort);
    boxes_.QueueAnswer(IDCANCEL);
    StartMiralet();
    EXPECT_FALSE(IsRunningMiralet());
    ASSERT_EQ(BoxTexts(), std::vector<UINT>{kIdsParkingReminder});
    EXPECT_EQ(boxes_.Log()[0].uStyle & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_FALSE(PumpMessagesUntil([&] { return !sim.Bytes("tester").empty(); }, 300));
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// Changes of the device-state row, from the base's notifications.
volatile LONG g_lDeviceStateChanges = 0;
void CountDeviceStateChange(UINT uKind, DWORD dwIndex, DWORD)
{
    if (uKind == WM_PB_CHANGE_NOTIFY && dwIndex == MLROW_DEVICE_STATE) InterlockedIncrement(&g_lDeviceStateChanges);
}

// Holds the schedule thread in the first fault record's handler until the
// receiver has logged the stream's end marker (E1 FF FF): a handler slow on
// a loaded machine while the unit streams on.
const NBusProtocolLines* g_pStreamLines = nullptr;
volatile LONG g_lRecordsHeld = 0;
const DWORD kHoldPollMs = 10;
void HoldFirstRecord(UINT uKind, DWORD dwIndex, DWORD)
{
    if (uKind != WM_PB_CHANGE_NOTIFY || dwIndex != MLROW_FAULT_FIRST) return;
    if (InterlockedExchange(&g_lRecordsHeld, 1) != 0) return;
    for (DWORD dwWaited = 0;
         dwWaited < kBoundMs && IsRunningMiralet() && !g_pStreamLines->Has(L"E1 FF FF", PLC_RX);
         dwWaited += kHoldPollMs)
        Sleep(kHoldPollMs);
}

struct StreamCase {
    const char* pszName;
    const char* pszModel;
    BYTE bCount;
    DWORD nStored;          // records shown
    const wchar_t* pszSummary;
    bool fHandlerHeld;      // the rest of the stream comes while the first record's handler runs
};

// The fault memory streams in after one request: waits (7F A1 23), the
// records and the end marker. At most three records are shown; a fourth is
// counted and written nowhere (before, it landed on the device state and
// the adapter's serial number).
TEST_F(MiraletModuleTest, StreamedFaultMemory)
{
    const StreamCase aCases[] = {
        {"TwoRecordsAfterAWait", "miralet faults=2 not-ready=1", 2, 2, L"2 fault(s)", false},
        {"NoRecord", "miralet faults=0 not-ready=2", 0, 0, L"no fault", false},
        {"FourRecordsThreeShown", "miralet faults=4", 4, 3, L"4 fault(s)", false},
        // Before, the wait after the held handler took only answers that came
        // after it began: the records that had come meanwhile were lost.
        {"FourRecordsWhileTheHandlerIsHeld", "miralet faults=4", 4, 3, L"4 fault(s)", true},
    };
    g_pStreamLines = &recorder_;
    for (const StreamCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        InterlockedExchange(&g_lDeviceStateChanges, 0);
        InterlockedExchange(&g_lRecordsHeld, 0);
        recorder_.Clear();
        StartOn(sim, [&c] {
            ASSERT_TRUE(RegisterParNotifyFunc(CountDeviceStateChange, ~0u, 0));
            if (c.fHandlerHeld) {
                ASSERT_TRUE(RegisterParNotifyFunc(HoldFirstRecord, ~0u, 0));
            }
        });
        const DWORD dwSerialBefore = [] {
            DWORD dw = 0;
            GetParValue(MLROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dw), &dw);
            return dw;
        }();
        ASSERT_TRUE(PumpMessagesUntil([] { return Byte(MLROW_FAULT_COUNT) != kFaultCountUnread; }, kBoundMs));
        UnregisterParNotifyFunc(CountDeviceStateChange);
        UnregisterParNotifyFunc(HoldFirstRecord);
        // The summary is the row's only writer: one change, the first list's
        // (the lists after it are the same).
        EXPECT_EQ(g_lDeviceStateChanges, 1);
        EXPECT_EQ(Byte(MLROW_FAULT_COUNT), c.bCount);
        EXPECT_EQ(Text(MLROW_DEVICE_STATE), c.pszSummary);
        for (DWORD r = 0; r < kMiraletFaultRecords; r++) {
            const DWORD dwRow = MLROW_FAULT_FIRST + r * kMiraletFaultRecordRows;
            EXPECT_EQ(GetParAvail(dwRow) != 0, r < c.nStored) << r;
        }
        if (c.nStored >= 1) {
            // Record 1: 0x9800 "No start", counter 1, detail 0x11.
            EXPECT_EQ(Byte(MLROW_FAULT_FIRST + MLFP_FAULT), 2);
            EXPECT_EQ(Text(MLROW_FAULT_FIRST + MLFP_CODE), L"9800/11");
            EXPECT_EQ(Byte(MLROW_FAULT_FIRST + MLFP_COUNTER), 1);
        }
        if (c.nStored == 3) {
            // Record 3 is the unit's third (0x9802, kind 1: 132), not its fourth.
            EXPECT_EQ(Byte(MLROW_FAULT_FIRST + 2 * kMiraletFaultRecordRows + MLFP_FAULT), 132);
        }
        DWORD dwSerial = 0;
        GetParValue(MLROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
        EXPECT_EQ(dwSerial, dwSerialBefore);
        EXPECT_EQ(GetParAvail(MLROW_ADAPTER_SERIAL), 0) << "on the COM line the adapter's row stays hidden";
        EXPECT_TRUE(HasFaultsMiralet() == (c.bCount != 0));
        EXPECT_EQ(g_lRecordsHeld, c.fHandlerHeld ? 1 : 0);
        // Each record taken as it comes or from those kept: no wait ran out.
        if (c.fHandlerHeld) {
            EXPECT_EQ(recorder_.Count(L"", PLC_ERROR), 0u) << recorder_.All();
        }
        Release();
    }
    g_pStreamLines = nullptr;
}

// With the heater off the cycle is the fault memory and the requests; in
// parking heating the two operating-data entries follow one another; off
// again sends 25.
TEST_F(MiraletModuleTest, OperatingDataOnlyInParkingHeating)
{
    SimSession sim(kSimPort, SimModel{"miralet faults=0 state=0x0D"});
    StartOn(sim);
    ASSERT_TRUE(WaitHeard(sim, {0xA1}, 2));
    for (const Bytes& t : Heard(sim)) EXPECT_NE(t[0], 0x2A) << "operating data with the heater off";
    EXPECT_EQ(GetOperatingModeMiralet(), OPMODE_OFF);
    EXPECT_EQ(BeginComponentTestMiralet(), 1);

    SetOperatingModeMiralet(OPMODE_PARKING);
    EXPECT_EQ(GetOperatingModeMiralet(), OPMODE_PARKING);
    EXPECT_EQ(BeginComponentTestMiralet(), 0) << "no component test while the heater runs";
    ASSERT_TRUE(WaitHeard(sim, {0x2A, 0x01, 0x01}, 2));
    ASSERT_TRUE(WaitHeard(sim, {0x2A, 0x01, 0x02}, 2));
    ASSERT_TRUE(PumpMessagesUntil([] { return GetParValid(MLROW_OPERATING_STATE) != 0; }, kBoundMs));
    EXPECT_NE(Text(MLROW_OPERATING_STATE).find(L"Combustion process full load"), std::wstring::npos);
    double dHertz = 0;
    ASSERT_TRUE(PumpMessagesUntil([] { return GetParValid(MLROW_VALVE_FREQUENCY) != 0; }, kBoundMs));
    GetParValue(MLROW_VALVE_FREQUENCY, PVK_DOUBLE, sizeof(dHertz), &dHertz);
    EXPECT_DOUBLE_EQ(dHertz, 2.0);   // divisor 50

    SetOperatingModeMiralet(OPMODE_OFF);
    EXPECT_EQ(GetParValid(MLROW_OPERATING_STATE), 0);
    ASSERT_TRUE(WaitHeard(sim, {0x25}));
    EXPECT_EQ(frame_.StopRequests(), 0);
}

struct CommandCase {
    const char* pszName;
    std::function<void()> act;
    Bytes expected;
};

TEST_F(MiraletModuleTest, CommandsSendTheirBytes)
{
    const CommandCase aCases[] = {
        {"ComponentThreeIsTheGlowPlug", [] { StartComponentTestMiralet(3, 0, 0, 0); }, {0x31, 0x23, 0x04}},
        {"ComponentFiveIsTheVehicleFan", [] { StartComponentTestMiralet(5, 0, 0, 0); }, {0x31, 0x23, 0x10}},
        {"StopSwitchesAllOff", [] { StopComponentTestMiralet(); }, {0x31, 0x23, 0x00}},
        {"PrimeOfSixtySeconds", [] { FuelPrimeMiralet(60); }, {0x31, 0x01, 0x1E}},
        {"ClearFaultsThenTheEnd", [] { ClearFaultsMiralet(); }, {0x31, 0x02}},
    };
    SimSession sim(kSimPort, SimModel{"miralet faults=1"});
    StartOn(sim);
    for (const CommandCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        c.act();
        EXPECT_TRUE(WaitHeard(sim, c.expected));
    }
    EXPECT_EQ(CountOf(Heard(sim), {0x14}), 1);
    EXPECT_TRUE(boxes_.Log().size() == 1u) << "only the reminder: the acknowledgements show nothing";
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// A read of the whole data set and a write of two cells in raw block mode:
// only the pending cells move, and the schedule goes on with telegrams.
TEST_F(MiraletModuleTest, BlockReadAndWriteAgainstTheUnitsImage)
{
    SimSession sim(kSimPort, SimModel{"miralet faults=0"});
    StartOn(sim);
    EepromJob job = NewJob();
    FlagAllForReading(&job);
    ASSERT_TRUE(OnWorker([&] { return EepromReadMiralet(&job); })) << sim.LogText();
    ExpectTheUnitsImage(job);
    FlagForWriting(&job, 5, 0x3C);
    FlagForWriting(&job, 200, 0xA5);
    ASSERT_TRUE(OnWorker([&] { return EepromWriteMiralet(&job); })) << sim.LogText();
    EXPECT_EQ(job.pCells[5].bFlags & (CELL_WRITE | CELL_CHANGED), 0);
    const std::string log = sim.LogText();
    EXPECT_NE(log.find("block write 05 3C"), std::string::npos);
    EXPECT_NE(log.find("block write C8 A5"), std::string::npos);
    EXPECT_EQ(log.find("block begin write"), std::string::npos) << "the Miralet sends no 1B FF FF";
    size_t nWrites = 0;
    for (size_t i = log.find("block write "); i != std::string::npos; i = log.find("block write ", i + 1)) nWrites++;
    EXPECT_EQ(nWrites, 2u);

    // Back at telegrams: a request after the block job is answered.
    const int nBefore = CountOf(Heard(sim), {0x25});
    SetOperatingModeMiralet(OPMODE_OFF);
    EXPECT_TRUE(WaitHeard(sim, {0x25}, nBefore + 1));
    BYTE b = 0;
    EXPECT_TRUE(OnWorker([&] { return EepromReadCellMiralet(200, &b); }));
    EXPECT_EQ(b, 0xA5);
    EXPECT_FALSE(EepromReadCellMiralet(256, &b)) << "a block telegram cannot address cell 256";
    EXPECT_FALSE(EepromWriteCellMiralet(300, 1));
    EXPECT_EQ(frame_.StopRequests(), 0);
    FreeDataset(&job);
}

struct BlockFaultCase {
    const char* pszName;
    const char* pszModel;
    BOOL fResult;
    UINT idBox;             // the box after the reminder; 0: none
    int nTimeouts;          // "Timeout!" lines at least
};

// A written byte that does not come back stops the write at its cell (the
// rest keep their write flag); an echo cut after one byte costs a try and
// the next try is clean; the unit never answers 09 09 09, which counts as
// sent all the same.
TEST_F(MiraletModuleTest, BlockFaults)
{
    const BlockFaultCase aCases[] = {
        {"WriteEchoMismatch", "miralet faults=0 block-badwrite=05", FALSE, kIdsWriteFailed, 0},
        {"EchoCutOnceThenClean", "miralet faults=0 block-cutecho=1", TRUE, 0, 1},
        {"NoAnswerOnceThenClean", "miralet faults=0 block-silence=1", TRUE, 0, 1},
    };
    for (const BlockFaultCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        recorder_.Clear();
        MsgBoxScriptClearLog();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        EepromJob job = NewJob();
        for (DWORD a : {3u, 5u, 7u}) FlagForWriting(&job, a, static_cast<BYTE>(0x40 + a));
        EXPECT_EQ(OnWorker([&] { return EepromWriteMiralet(&job); }), c.fResult);
        const std::vector<UINT> boxes = BoxTexts();
        if (c.idBox) {
            ASSERT_GE(boxes.size(), 2u);
            EXPECT_EQ(boxes[1], c.idBox);
            EXPECT_EQ(job.pCells[3].bFlags & CELL_WRITE, 0) << "written before the fault";
            EXPECT_EQ(job.pCells[7].bFlags & CELL_WRITE, CELL_WRITE) << "still pending after it";
        } else {
            EXPECT_EQ(boxes.size(), 1u);
            for (DWORD a : {3u, 5u, 7u}) EXPECT_EQ(job.pCells[a].bFlags & CELL_WRITE, 0) << a;
        }
        EXPECT_GE(CountLines(kIdsTimeout, PLC_ERROR), c.nTimeouts);
        EXPECT_TRUE(WaitNote(sim, "block exit"));
        // The line is back at telegrams and the schedule in its pass.
        const int nBefore = CountOf(Heard(sim), {0x25});
        SetOperatingModeMiralet(OPMODE_OFF);
        EXPECT_TRUE(WaitHeard(sim, {0x25}, nBefore + 1));
        FreeDataset(&job);
        Release();
    }
}

struct NakCase {
    const char* pszName;
    const char* pszModel;
    std::vector<UINT> boxes;   // after the reminder
    const wchar_t* pszText;    // the box's text contains it; null: none
};

// The block request refused: the code's text (0x62 shows nothing, a code the
// table lacks shows its number) and the link ends.
TEST_F(MiraletModuleTest, RefusedBlockRequestShowsTheCodesText)
{
    const NakCase aCases[] = {
        {"UnknownCodeShowsItsNumber", "miralet faults=0 block-nak=0x99", {kIdsNakUnknown}, L"0x99"},
        {"Code62ShowsNothing", "miralet faults=0 block-nak=0x62", {}, nullptr},
    };
    for (const NakCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        MsgBoxScriptClearLog();
        frame_.ClearStopRequests();
        SimSession sim(kSimPort, SimModel{c.pszModel});
        StartOn(sim);
        EepromJob job = NewJob();
        job.pCells[1].bFlags = CELL_READ;
        EXPECT_FALSE(OnWorker([&] { return EepromReadMiralet(&job); }));
        std::vector<UINT> boxes = BoxTexts();
        ASSERT_FALSE(boxes.empty());
        boxes.erase(boxes.begin());
        EXPECT_EQ(boxes, c.boxes);
        if (c.pszText) {
            EXPECT_NE(boxes_.Log().back().text.find(c.pszText), std::wstring::npos);
        }
        EXPECT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs));
        FreeDataset(&job);
        Release();
    }
}

struct ByteCase {
    const char* pszName;
    DWORD dwArgument;
    BYTE bExpected;
};

// The prime byte counts 2 s; beyond 510 s it stays at its largest (kept to
// 8 bits, 512 s became 0 s: no prime at all).
TEST(MiraletDecoders, PrimeUnitsAndComponentMask)
{
    const ByteCase aPrime[] = {
        {"Zero", 0, 0}, {"SixtySeconds", 60, 0x1E}, {"OddSecondDown", 61, 0x1E},
        {"Largest", 510, 255}, {"JustBeyond", 512, 255}, {"FarBeyond", 99999, 255},
    };
    for (const ByteCase& c : aPrime) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(MiraletPrimeUnits(c.dwArgument), c.bExpected);
    }
    const ByteCase aMask[] = {
        {"AllOff", 0, 0}, {"First", 1, 0x01}, {"GlowPlug", 3, 0x04}, {"VehicleFan", 5, 0x10}, {"Eighth", 8, 0x80},
        {"BeyondTheByte", 9, 0},
    };
    for (const ByteCase& c : aMask) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(MiraletComponentMask(c.dwArgument), c.bExpected);
    }
}

// One table of negative-answer texts; 0x62 shows nothing, a code the table
// lacks the unknown-code text.
TEST(MiralLayer, NegativeAnswerTexts)
{
    const struct {
        BYTE bCode;
        UINT idText;
    } aCases[] = {
        {0x10, 22005}, {0x11, 22006}, {0x12, 22007}, {0x21, 22010}, {0x22, 22011}, {0x31, 22013},
        {0x33, 22014}, {0x42, 22015}, {0x52, 22016}, {0x77, 22017}, {0x62, 0},     {0x99, 22018},
        {0x00, 22018},
    };
    for (const auto& c : aCases) EXPECT_EQ(MiralNegativeTextId(c.bCode), c.idText) << static_cast<int>(c.bCode);
}

// A module of the layer with a command that waits for its answer: the start
// of communication and one command, on the Miralet's line.
int OnRxStartForCommand(const BYTE* pb, DWORD cb)
{
    if (!KLineCheckStartAnswer(&Miralet, pb, cb, 0xC1, 3, 0xC246, KKO_HIGH_FIRST)) return MRX_ABORT;
    Miralet.fConnected = TRUE;
    return MRX_OK;
}

int OnRxCommand(const BYTE* pb, DWORD cb)
{
    const bool fAcknowledged = cb > 5 && pb[3] == 0x7F && pb[4] == 0x31 && pb[5] == 0x00;
    if (!fAcknowledged) fShowNegativeResponse(&Miralet);
    KLineEndCommand(&Miralet, fAcknowledged ? FALSE : TRUE);
    return MRX_OK;
}

const DWORD kCommandBit = 0x1;
const ShortMsgTableEntry aCommandTable[] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, OnRxStartForCommand},
    {{0x31, 0x01, 0x1E}, 3, 0, kCommandBit, nullptr, OnRxCommand},
};

KLineModuleValues CommandValues()
{
    KLineModuleValues v = MiraletValues;
    v.pvTable = aCommandTable;
    v.nEntries = sizeof(aCommandTable) / sizeof(aCommandTable[0]);
    v.fSixthEvent = TRUE;
    v.pfnMayStart = nullptr;
    return v;
}

struct CommandWaitCase {
    const char* pszName;
    const char* pszModel;
    bool fExitWhileWaiting;
    BOOL fResult;
};

// A slot waiting on the command event returns the command's outcome: done
// when acknowledged; failed when refused, when the link is lost and at the
// module's exit (before, a lost link woke the slot with the event alone and
// it reported the command as done).
TEST_F(MiraletModuleTest, ACommandWaitFailsWhenRefusedLostOrEnded)
{
    const KLineModuleValues values = CommandValues();
    const CommandWaitCase aCases[] = {
        {"Acknowledged", "miralet", false, TRUE},
        {"Refused", "miralet prime-nak=0x22", false, FALSE},
        {"LinkLost", "miralet fault=silence fault-service=0x31", false, FALSE},
        {"ExitWhileWaiting", "miralet fault=silence fault-service=0x31", true, FALSE},
    };
    for (const CommandWaitCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, SimModel{c.pszModel});
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        Hold(Miralet, values, FALSE, kSimPort);
        StartMiralet();
        ASSERT_TRUE(WaitRunning(kBoundMs));
        struct Call {
            BOOL fResult = -1;
            volatile LONG lDone = 0;
        } call;
        HANDLE h = CreateThread(
            nullptr, 0,
            [](LPVOID pv) -> DWORD {
                Call* p = static_cast<Call*>(pv);
                p->fResult = KLineRunCommand(&Miralet, kCommandBit);
                InterlockedExchange(&p->lDone, 1);
                return 0;
            },
            &call, 0, nullptr);
        ASSERT_TRUE(h);
        if (c.fExitWhileWaiting) {
            ASSERT_TRUE(WaitHeard(sim, {0x31, 0x01, 0x1E}));
            Release();
        }
        EXPECT_TRUE(PumpMessagesUntil([&] { return call.lDone != 0; }, kBoundMs));
        WaitForSingleObject(h, kBoundMs);
        CloseHandle(h);
        EXPECT_EQ(call.fResult, c.fResult);
        Release();
    }
    EXPECT_FALSE(KLineRunCommand(&Miralet, kCommandBit)) << "nothing runs";
}

}  // namespace
