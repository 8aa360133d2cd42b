// K-Line wake-up patterns (seen through the serial layer's line observer,
// on a port over a pseudo-terminal), the value conversions and the
// temperature curves.
#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <thread>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/kline_conv.h"
#include "core/kline_wakeup.h"
#include "core/serial.h"
#include "core/timing.h"
#include "tests/support/port_closer.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/program_state.h"

namespace {

// The simulated session and the opened port must use the same number, so both take it from here.
const DWORD kSimPort = TestComPort(0);
const LONGLONG kCounterHz = 10000000;
const DWORD kStartTickMs = 1000;

// One change on the line. The thread id is taken inside the callback, so it names the thread that
// delivered the note.
struct LineEvent {
    ComLineEvent event;
    DWORD dwMsClock;
    DWORD dwThreadId;
};

// Collects the layer's notes from any thread.
class LineRecorder {
public:
    // Registered in the constructor's body, when the mutex and the list exist, because a note may
    // arrive from then on.
    LineRecorder() : observer_{Note, this} { ComSetLineObserver(&observer_); }
    // Unregisters before the members are destroyed, so that no later note is given a pointer to a
    // dead recorder.
    ~LineRecorder() { ComSetLineObserver(nullptr); }
    // Returns what has come in since the last call and leaves the list empty, so each case sees
    // only its own events.
    std::vector<LineEvent> Take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<LineEvent> events;
        events.swap(events_);
        return events;
    }

private:
    // The observer takes a plain function, so the recorder travels as the pointer pv. The lock is
    // needed because two threads may report at the same time.
    static void Note(const ComLineNote* pNote, void* pv)
    {
        LineRecorder* p = static_cast<LineRecorder*>(pv);
        std::lock_guard<std::mutex> lock(p->mutex_);
        p->events_.push_back({pNote->event, pNote->dwMsClock, GetCurrentThreadId()});
    }
    std::mutex mutex_;
    std::vector<LineEvent> events_;
    const ComLineObserver observer_;
};

// Drives the timing utilities by hand while it lives: a failed assertion
// must not leave later tests on a clock nobody moves.
class ScopedTestClock {
public:
    ScopedTestClock() : clock_{0, kCounterHz, kStartTickMs} { SetTestClock(&clock_); }
    ~ScopedTestClock() { SetTestClock(nullptr); }
    // A copy would put the real clock back when it is destroyed, while the first object is still
    // in use.
    ScopedTestClock(const ScopedTestClock&) = delete;
    ScopedTestClock& operator=(const ScopedTestClock&) = delete;

private:
    TestClock clock_;
};

// Uses EXPECT because ASSERT works only in functions returning void. The callers therefore check
// the pointer themselves before using it.
ComPort* OpenSimPort()
{
    ComSettings s = {};
    s.dwPort = kSimPort;
    // Must agree with the baud=9600 in the scripts of the sessions.
    s.dwBaud = 9600;
    s.bByteSize = 8;
    s.bFlowMode = CFM_NONE;
    // Kept short because one test reads from a port where nothing is left and has to wait for this
    // timeout.
    s.dwReadTimeout = 30;
    s.dwWriteTimeout = 500;
    ComPort* pPort = nullptr;
    EXPECT_TRUE(ComOpen(&pPort, &s));
    return pPort;
}

// --- Wake-up patterns -------------------------------------------------------

struct ExpectedEvent {
    ComLineEvent event;
    DWORD dwAtMs;           // after the call
};

const ComLineEvent ON = CLE_BREAK_ON;
const ComLineEvent OFF = CLE_BREAK_OFF;
const ComLineEvent PURGE = CLE_PURGE_RX;

struct PatternCase {
    const char* pszName;
    // A plain function pointer, so the lambdas in the table may capture nothing; their pulse
    // length and address are constants.
    BOOL (*pfnRun)(ComPort* pPort);
    std::vector<ExpectedEvent> events;
    DWORD dwReturnsAtMs;
};

const BYTE kFiveBaudAddress = 0x51;     // 0101 0001: bits 1 0 0 0 1 0 1 0 from bit 0
const DWORD kPulseMs = 120;

// At 5 baud a bit lasts 200 ms, so start bit, eight data bits and stop bit take 10 x 200 = 2000
// ms. A 0 bit is a break and a 1 bit ends it. The line is set for each bit even if its level
// stays, which is why ON appears at 400, 600 and 800.
const std::vector<ExpectedEvent> kFiveBaudEvents = {
    {ON, 0},                                           // start bit
    {OFF, 200}, {ON, 400}, {ON, 600}, {ON, 800},       // bits 0-3: 1 0 0 0
    {OFF, 1000}, {ON, 1200}, {OFF, 1400}, {ON, 1600},  // bits 4-7: 1 0 1 0
    {OFF, 1800},                                       // stop bit
    {PURGE, 2000},
};

// On the test clock every delay passes exactly, so the pattern's edges are
// where the timings put them, to the millisecond.
TEST(KLineWakeup, PatternsEdgesOnTheClock)
{
    // The long pattern is 300 ms low and 50 ms high, followed by the 25 ms low and 25 ms high of
    // the fast one: 300 + 50 + 25 + 25 = 400. The purge comes last in each pattern, at the moment
    // the call returns.
    const PatternCase aCases[] = {
        {"fast", KLineWakeupFast, {{ON, 0}, {OFF, 25}, {PURGE, 50}}, 50},
        {"long", KLineWakeupLong, {{ON, 0}, {OFF, 300}, {ON, 350}, {OFF, 375}, {PURGE, 400}}, 400},
        {"pulse", [](ComPort* p) { return KLineBreak(p, kPulseMs); }, {{ON, 0}, {OFF, kPulseMs}, {PURGE, kPulseMs}},
         kPulseMs},
        {"5 baud 0x51", [](ComPort* p) { return KLineWakeup5Baud(p, kFiveBaudAddress); }, kFiveBaudEvents, 2000},
    };
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    // Installed after the session and the port, so their setup runs on the real clock. Being
    // destroyed before them, it also gives the real clock back before the port is closed.
    ScopedTestClock clock;
    LineRecorder recorder;
    for (const PatternCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        // A null port must be refused before anything is done to the line.
        EXPECT_FALSE(c.pfnRun(nullptr));
        EXPECT_TRUE(recorder.Take().empty()) << "no port, no line";

        // The test clock runs on from one case to the next, so times are taken relative to the
        // start of each.
        const DWORD dwStart = GetMsClock();
        EXPECT_TRUE(c.pfnRun(pPort));
        EXPECT_EQ(GetMsClock() - dwStart, c.dwReturnsAtMs);
        std::vector<LineEvent> events = recorder.Take();
        // The loop indexes both lists, so it may run only if they have the same length.
        ASSERT_EQ(events.size(), c.events.size());
        for (size_t i = 0; i < events.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(events[i].event, c.events[i].event);
            EXPECT_EQ(events[i].dwMsClock - dwStart, c.events[i].dwAtMs);
        }
    }
}

// Processor time of the whole process, kernel and user together, in units of 100 ns. All threads
// count, the session's own included if it runs any here.
ULONGLONG ProcessCpu100ns()
{
    FILETIME ftCreation, ftExit, ftKernel, ftUser;
    EXPECT_TRUE(GetProcessTimes(GetCurrentProcess(), &ftCreation, &ftExit, &ftKernel, &ftUser));
    const auto value = [](const FILETIME& ft) {
        // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
        return (static_cast<ULONGLONG>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    };
    return value(ftKernel) + value(ftUser);
}

// On the real clock the byte sleeps through its bit cells: over its 2 s the
// process uses a small share of one processor, where a spin would use all
// of it. A share, not a time: a loaded machine makes the byte no busier.
// Where its edges fall is the business of the test-clock case above.
TEST(KLineWakeup, FiveBaudSleepsThroughItsBitCells)
{
    const ULONGLONG k100nsPerMs = 10000;
    const double kMostBusyShare = 0.25;
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    LineRecorder recorder;

    // The processor time is read outside the clock readings on both ends, so the measured share
    // can only come out a little too high, not too low.
    const ULONGLONG ullCpuBefore = ProcessCpu100ns();
    const DWORD dwStart = GetMsClock();
    EXPECT_TRUE(KLineWakeup5Baud(pPort, kFiveBaudAddress));
    const DWORD dwTookMs = GetMsClock() - dwStart;
    const double dCpuMs = static_cast<double>(ProcessCpu100ns() - ullCpuBefore) / k100nsPerMs;

    std::vector<LineEvent> events = recorder.Take();
    ASSERT_EQ(events.size(), kFiveBaudEvents.size());
    // Only the order is compared here, not the times.
    for (size_t i = 0; i < events.size(); i++) EXPECT_EQ(events[i].event, kFiveBaudEvents[i].event) << i;
    // For a byte of 2000 ms this allows 500 ms of processor time.
    EXPECT_LT(dCpuMs, kMostBusyShare * dwTookMs) << dCpuMs << " ms of processor time in " << dwTookMs << " ms";
}

TEST(KLineWakeup, FastWakeupLeavesTheReceiveBufferEmpty)
{
    SimSession sim(kSimPort, "line baud=9600 delay=0\n"
                             "-> 55 AA 01 ; unasked before the wake-up, never read\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    // The bytes must have been sent before the wake-up. Any that came after the purge would be
    // read below and fail the test for the wrong reason.
    ASSERT_TRUE(sim.WaitForDone()) << sim.LogText();

    EXPECT_TRUE(KLineWakeupFast(pPort));
    BYTE abRx[3] = {};
    // Passes the buffer's size in and brings the number of bytes read back.
    DWORD dwLength = sizeof(abRx);
    // A read that times out with nothing received still counts as a success, so the length is what
    // shows that the buffer was empty.
    EXPECT_TRUE(ComRead(pPort, abRx, &dwLength));
    EXPECT_EQ(dwLength, 0u);
    EXPECT_TRUE(sim.WaitForLog("purge-rx", "", SimSession::kDefaultWaitMs)) << sim.LogText();
}

// Two threads start their patterns at the same moment, on the real clock:
// without the line-timing lock the second one's break would fall into the
// first one's low phase.
TEST(KLineWakeup, PatternsOfTwoThreadsNeverInterleave)
{
    const int kPatternsPerThread = 4;
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    LineRecorder recorder;
    // A manual-reset event, so that a single SetEvent releases both threads; an automatic one
    // would let only one of them go.
    HANDLE hevGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto run = [&]() {
        WaitForSingleObject(hevGo, INFINITE);
        for (int i = 0; i < kPatternsPerThread; i++) KLineWakeupFast(pPort);
    };
    std::thread first(run);
    std::thread second(run);
    SetEvent(hevGo);
    first.join();
    second.join();
    CloseHandle(hevGo);

    std::vector<LineEvent> breaks;
    for (const LineEvent& e : recorder.Take()) {
        // A purge sets no line level, so it is left out and the remaining events should form pairs
        // of ON and OFF.
        if (e.event != PURGE) breaks.push_back(e);
    }
    // Two threads, four patterns each and two edges per pattern make 16.
    ASSERT_EQ(breaks.size(), 2u * 2 * kPatternsPerThread);
    for (size_t i = 0; i < breaks.size(); i += 2) {
        SCOPED_TRACE(i);
        EXPECT_EQ(breaks[i].event, ON);
        EXPECT_EQ(breaks[i + 1].event, OFF);
        // ON and OFF could alternate by chance even with mixed patterns, so the thread of both
        // edges is compared as well.
        EXPECT_EQ(breaks[i].dwThreadId, breaks[i + 1].dwThreadId) << "another thread's edge inside a pattern";
    }
}

// --- Conversions ------------------------------------------------------------

typedef int (*ConvFn)(int);

struct ConvCase {
    const char* pszName;
    ConvFn pfnConv;
    int iArgument;
    int iExpected;
};

// The wrappers give all conversions one signature, so a single table can hold them. One raw step
// is 17406 / 255 = 68.26 mV: raw 1 gives 68, and raw 3 gives 204.78, rounded to 205.
int RawToMillivolts(int i) { return ConvRawToMillivolts(static_cast<DWORD>(i)); }
// The result is limited to 0 to 255 and rounded: 34 / 68.26 = 0.498 gives 0, and 35 gives 1. The
// overflow rows match a factor of 100, as 21474836 x 100 still fits a signed 32-bit number and
// 21474837 x 100 does not; from there on the result is 0, not 255.
int MillivoltsToRaw(int i) { return ConvMillivoltsToRaw(i); }
// The expected values follow 1000 x raw / (204.8 - raw): raw 100 gives 100000 / 104.8 = 954, and
// raw 203 gives 203000 / 1.8 = 112778. The rows for 204 and 255 expect 0, as the divisor gets too
// small or negative there.
int RawToResistance(int i) { return ConvRawToResistance(static_cast<DWORD>(i)); }
// The way back is 204.8 x R / (R + 1000), so R = -1000 would divide by zero; negative values give
// 0. Large values approach 204.8 and round to 205, which does not convert back to a resistance.
int ResistanceToRaw(int i) { return ConvResistanceToRaw(i); }
// Between two points of the curve the value is interpolated: raw 200 lies halfway between 204 (10
// degrees) and 196 (15 degrees), so 12.5 becomes 13. Halves go upward below zero too, -32.5 to
// -32, and raw values beyond the ends give the end point's temperature.
int RawToTemp1(int i) { return ConvRawToTemperature(static_cast<DWORD>(i)); }
int RawToTemp2(int i) { return ConvRawToTemperature2(static_cast<DWORD>(i)); }
int RawToTemp3(int i) { return ConvRawToTemperature3(static_cast<DWORD>(i)); }
// Interpolates the other way: 12 degrees lies 2/5 of the way from raw 204 to raw 196, which is
// 200.8 and rounds to 201. Temperatures outside the curve give the raw value of its nearer end.
int TempToRaw1(int i) { return ConvTemperatureToRaw(i); }
int TempToRaw2(int i) { return ConvTemperatureToRaw2(i); }
int TempToRaw3(int i) { return ConvTemperatureToRaw3(i); }

const int kLowByte100 = 0x164;      // 356: only its low byte, 100, counts
const int kLowByte241 = 0x1F1;      // 497: low byte 241

TEST(KLineConv, ValuesOfEveryConversion)
{
    const ConvCase aCases[] = {
        {"mV: full scale", RawToMillivolts, 255, 17406},
        {"mV: one step rounds 68.26 down", RawToMillivolts, 1, 68},
        {"mV: 3 steps round 204.78 up", RawToMillivolts, 3, 205},
        {"mV: only the low byte counts", RawToMillivolts, 0x1FF, 17406},
        {"mV->raw: full scale", MillivoltsToRaw, 17406, 255},
        {"mV->raw: negative limited to 0", MillivoltsToRaw, -5, 0},
        {"mV->raw: far negative limited to 0", MillivoltsToRaw, -100000, 0},
        {"mV->raw: 0.498 step rounds to 0", MillivoltsToRaw, 34, 0},
        {"mV->raw: 0.513 step rounds to 1", MillivoltsToRaw, 35, 1},
        {"mV->raw: above full scale limited", MillivoltsToRaw, 20000, 255},
        {"mV->raw: largest product that fits", MillivoltsToRaw, 21474836, 255},
        {"mV->raw: product overflows: 0", MillivoltsToRaw, 21474837, 0},
        {"R: raw 0", RawToResistance, 0, 0},
        {"R: raw 204", RawToResistance, 204, 0},
        {"R: raw 255", RawToResistance, 255, 0},
        {"R: raw 100", RawToResistance, 100, 954},
        {"R: raw 203, the highest reading", RawToResistance, 203, 112778},
        {"R: only the low byte counts", RawToResistance, kLowByte100, 954},
        {"R->raw: 954 back to 100", ResistanceToRaw, 954, 100},
        {"R->raw: 0", ResistanceToRaw, 0, 0},
        {"R->raw: negative", ResistanceToRaw, -1, 0},
        {"R->raw: -1000 does not divide by zero", ResistanceToRaw, -1000, 0},
        {"R->raw: 10485, last that fits 32 bits", ResistanceToRaw, 10485, 187},
        {"R->raw: 10486, product beyond 32 bits", ResistanceToRaw, 10486, 187},
        {"R->raw: 1000000", ResistanceToRaw, 1000000, 205},
        {"R->raw: largest value", ResistanceToRaw, 0x7FFFFFFF, 205},
        {"T1: first point", RawToTemp1, 241, -40},
        {"T1: beyond first point", RawToTemp1, 255, -40},
        {"T1: only the low byte counts", RawToTemp1, kLowByte241, -40},
        {"T1: last point", RawToTemp1, 21, 130},
        {"T1: beyond last point", RawToTemp1, 0, 130},
        {"T1: exact point", RawToTemp1, 204, 10},
        {"T1: 12.5 between 204 and 196", RawToTemp1, 200, 13},
        {"T1: -32.5 rounds upward", RawToTemp1, 239, -32},
        {"T1: -16.25 rounds to the nearest, not toward zero", RawToTemp1, 231, -16},
        {"T1: -11.67 rounds to the nearest, not toward zero", RawToTemp1, 228, -12},
        {"T1: exact point below zero", RawToTemp1, 227, -10},
        {"T1: -22.5 rounds upward", RawToTemp1, 235, -22},
        {"T2: first point", RawToTemp2, 50, -55},
        {"T2: below first point", RawToTemp2, 0, -55},
        {"T2: last point", RawToTemp2, 128, 125},
        {"T2: beyond last point", RawToTemp2, 200, 125},
        {"T2: exact point", RawToTemp2, 70, -10},
        {"T2: -52.5 rounds upward", RawToTemp2, 51, -52},
        {"T2: -13.33 rounds to the nearest, not toward zero", RawToTemp2, 68, -13},
        {"T2: -11.67 rounds to the nearest, not toward zero", RawToTemp2, 69, -12},
        {"T3: first point", RawToTemp3, 9, 20},
        {"T3: below first point", RawToTemp3, 5, 20},
        {"T3: last point", RawToTemp3, 131, 90},
        {"T3: beyond last point", RawToTemp3, 255, 90},
        {"T3: 35 between 27 and 45", RawToTemp3, 36, 35},
        {"T1->raw: below first", TempToRaw1, -50, 241},
        {"T1->raw: beyond last", TempToRaw1, 200, 21},
        {"T1->raw: exact point", TempToRaw1, 10, 204},
        {"T1->raw: 12 between 10 and 15", TempToRaw1, 12, 201},
        {"T2->raw: below first", TempToRaw2, -60, 50},
        {"T2->raw: last", TempToRaw2, 125, 128},
        {"T2->raw: -53 between -55 and -50", TempToRaw2, -53, 51},
        {"T3->raw: below first", TempToRaw3, 0, 9},
        {"T3->raw: beyond last", TempToRaw3, 95, 131},
        {"T3->raw: 35 between 30 and 40", TempToRaw3, 35, 36},
    };
    for (const ConvCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(c.pfnConv(c.iArgument), c.iExpected);
    }
}

// What a curve should look like, stated apart from the table under test, so that a point too many
// or too few is found as well.
struct CurveCase {
    const char* pszName;
    const TempCurve* pCurve;
    int cPoints;
    int iFirstCelsius;
    int iStepCelsius;       // 0: steps not uniform
    // Tells which way the raw value moves while the temperature rises; on curve 1 it falls from
    // 241 to 21.
    BOOL fRawFalling;
    ConvFn pfnRawToTemp;
    ConvFn pfnTempToRaw;
};

// Number of points, start and step have to agree with the last temperature: -40 + 34 x 5 = 130,
// -55 + 36 x 5 = 125 and 20 + 7 x 10 = 90.
const CurveCase aCurveCases[] = {
    {"curve 1", &TempCurve1, 35, -40, 5, TRUE, RawToTemp1, TempToRaw1},
    {"curve 2", &TempCurve2, 37, -55, 5, FALSE, RawToTemp2, TempToRaw2},
    {"curve 3", &TempCurve3, 8, 20, 10, FALSE, RawToTemp3, TempToRaw3},
};

// A typo in a table shows up as a raw value out of order or a temperature
// off its grid.
TEST(KLineConv, CurvesAreStrictlyMonotonicOnTheirGrid)
{
    for (const CurveCase& c : aCurveCases) {
        SCOPED_TRACE(c.pszName);
        const TempCurvePoint* p = c.pCurve->pPoints;
        // Stops here on a wrong count, since the loop would otherwise read past the end of a
        // shorter table.
        ASSERT_EQ(c.pCurve->cPoints, c.cPoints);
        for (int i = 0; i < c.cPoints; i++) {
            EXPECT_EQ(p[i].iCelsius, c.iFirstCelsius + i * c.iStepCelsius) << "point " << i;
            if (i == 0) continue;
            // Equal neighbours fail as well: with the same raw value twice, there would be no
            // width to interpolate over and no single temperature for that value.
            if (c.fRawFalling) {
                EXPECT_LT(p[i].bRaw, p[i - 1].bRaw) << "point " << i;
            } else {
                EXPECT_GT(p[i].bRaw, p[i - 1].bRaw) << "point " << i;
            }
        }
    }
}

// At a point itself nothing may be lost to rounding, so both directions must hit the table
// exactly, including the first and last point where the limits take over.
TEST(KLineConv, EveryCurvePointConvertsBothWays)
{
    for (const CurveCase& c : aCurveCases) {
        SCOPED_TRACE(c.pszName);
        for (int i = 0; i < c.pCurve->cPoints; i++) {
            const TempCurvePoint& pt = c.pCurve->pPoints[i];
            EXPECT_EQ(c.pfnRawToTemp(pt.bRaw), pt.iCelsius) << "point " << i;
            EXPECT_EQ(c.pfnTempToRaw(pt.iCelsius), pt.bRaw) << "point " << i;
        }
    }
}

TEST(KLineConv, WeekdayTexts)
{
    const int kTextChars = 32;
    struct Case {
        int iDay;
        const wchar_t* pszExpected;
    };
    // Days count from 1 for Monday to 7 for Sunday; any other number gives an empty text.
    const Case aCases[] = {
        {1, L"Monday"}, {4, L"Thursday"}, {7, L"Sunday"}, {0, L""}, {8, L""}, {-1, L""},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.iDay);
        wchar_t szText[kTextChars];
        // Filled without a terminator, so for an invalid day the empty text has to be written by
        // the function itself.
        wmemset(szText, L'x', kTextChars);
        // The function returns the caller's buffer, which lets a call stand directly where a text
        // is expected.
        EXPECT_EQ(GetWeekdayText(c.iDay, szText, kTextChars), szText);
        EXPECT_STREQ(szText, c.pszExpected);
    }
}

}  // namespace
