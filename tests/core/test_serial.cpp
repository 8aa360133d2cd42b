// Serial-port layer: the device-control-block and time-out rules as pure
// tables, the refusals that must not touch a port, and the port itself over
// a pseudo-terminal with the device simulator at the far end.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "core/serial.h"
#include "core/timing.h"
#include "tests/support/port_closer.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"

namespace {

const DWORD kSimPort = TestComPort(1);
const DWORD kMissingPort = TestMissingComPort();
const DWORD kLineBaud = 9600;       // a standard rate crosses the pty as it is
const DWORD kReadTimeoutMs = 30;
const DWORD kWriteTimeoutMs = 500;
const BYTE kUnsupportedByteSize = 3;

ComSettings MakeSettings(DWORD dwPort, DWORD dwBaud, BYTE bFlowMode)
{
    ComSettings s = {};
    s.dwPort = dwPort;
    s.dwBaud = dwBaud;
    s.bByteSize = 8;
    s.bParity = NOPARITY;
    s.bStopBits = ONESTOPBIT;
    s.bFlowMode = bFlowMode;
    s.dwReadTimeout = kReadTimeoutMs;
    s.dwWriteTimeout = kWriteTimeoutMs;
    return s;
}

// What the layer tells its observer (one thread).
struct LineLog {
    std::vector<ComLineNote> notes;
    std::vector<ComSettings> settings;  // of each configure note
    static void Note(const ComLineNote* pNote, void* pv)
    {
        LineLog* pLog = static_cast<LineLog*>(pv);
        pLog->notes.push_back(*pNote);
        if (pNote->pSettings) pLog->settings.push_back(*pNote->pSettings);
    }
};

class ScopedLineLog {
public:
    ScopedLineLog() : observer_{LineLog::Note, &log_} { ComSetLineObserver(&observer_); }
    ~ScopedLineLog() { ComSetLineObserver(nullptr); }
    LineLog& operator*() { return log_; }
    LineLog* operator->() { return &log_; }

private:
    LineLog log_;
    const ComLineObserver observer_;
};

BOOL IsHandleOpen(HANDLE h)
{
    DWORD dwFlags = 0;
    return h && GetHandleInformation(h, &dwFlags);
}

// --- Pure rules -------------------------------------------------------------

struct FlowCase {
    const char* pszName;
    BYTE bFlowMode;
    BOOL fXonXoff;
    DWORD dwRtsControl;
    BOOL fSetsDtr;          // FALSE: the DTR control keeps the port's value
};

const FlowCase aFlowCases[] = {
    {"0 none", CFM_NONE, FALSE, RTS_CONTROL_ENABLE, TRUE},
    {"1 xon/xoff", CFM_XONXOFF, TRUE, RTS_CONTROL_ENABLE, TRUE},
    {"2 rts handshake", CFM_RTS_HANDSHAKE, FALSE, RTS_CONTROL_HANDSHAKE, FALSE},
    {"3 rts toggle", CFM_RTS_TOGGLE, FALSE, RTS_CONTROL_TOGGLE, FALSE},
    {"7 acts as 0", 7, FALSE, RTS_CONTROL_ENABLE, TRUE},
};

// The port's block before configuration: every byte set, or every byte
// clear, so that a flag the table does not name is caught whichever way it
// would be changed.
const BYTE aStartPatterns[] = {0xFF, 0x00};

TEST(SerialDcb, HandshakeTableKeepsWhatItDoesNotName)
{
    for (BYTE bPattern : aStartPatterns) {
        for (const FlowCase& c : aFlowCases) {
            SCOPED_TRACE(c.pszName);
            SCOPED_TRACE(bPattern ? "all set before" : "all clear before");
            DCB before;
            memset(&before, bPattern, sizeof(before));
            ComSettings s = MakeSettings(3, 2400, c.bFlowMode);
            s.bParity = EVENPARITY;
            s.bStopBits = TWOSTOPBITS;

            DCB expected = before;
            expected.BaudRate = 2400;
            expected.ByteSize = 8;
            expected.Parity = EVENPARITY;
            expected.StopBits = TWOSTOPBITS;
            expected.fParity = TRUE;
            expected.fAbortOnError = TRUE;
            expected.fOutX = c.fXonXoff;
            expected.fInX = c.fXonXoff;
            expected.fRtsControl = c.dwRtsControl;
            if (c.fSetsDtr) expected.fDtrControl = DTR_CONTROL_DISABLE;

            DCB actual = before;
            ComFillDcb(&actual, &s);
            EXPECT_EQ(actual.fOutX, expected.fOutX);
            EXPECT_EQ(actual.fInX, expected.fInX);
            EXPECT_EQ(actual.fRtsControl, expected.fRtsControl);
            EXPECT_EQ(actual.fDtrControl, expected.fDtrControl);
            EXPECT_EQ(memcmp(&actual, &expected, sizeof(DCB)), 0) << "a field the rules do not name changed";
        }
    }
}

TEST(SerialDcb, ReadTimeoutsAllTakeTheReadTimeout)
{
    const ComSettings s = MakeSettings(1, 10400, CFM_NONE);
    COMMTIMEOUTS t;
    memset(&t, 0xA5, sizeof(t));
    ComFillTimeouts(&t, &s);
    EXPECT_EQ(t.ReadIntervalTimeout, kReadTimeoutMs);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, kReadTimeoutMs);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, kReadTimeoutMs);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(t.WriteTotalTimeoutConstant, kWriteTimeoutMs);
}

TEST(SerialOpen, RefusesBadSettingsWithoutTouchingThePort)
{
    struct Case {
        const char* pszName;
        DWORD dwPort;
        DWORD dwBaud;
    };
    const Case aCases[] = {
        {"port 0", 0, kLineBaud},
        {"port 10", 10, kLineBaud},
        {"115201 Bd", kSimPort, kComMaxBaud + 1},
    };
    ScopedLineLog log;
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        const ComSettings s = MakeSettings(c.dwPort, c.dwBaud, CFM_NONE);
        ComPort stale = {};
        ComPort* pPort = &stale;
        EXPECT_FALSE(ComOpen(&pPort, &s));
        EXPECT_EQ(pPort, nullptr);
    }
    EXPECT_TRUE(log->notes.empty());
}

TEST(SerialOpen, NullHandlesGiveTheFailureValues)
{
    BYTE abData[4] = {1, 2, 3, 4};
    DWORD dwLength = sizeof(abData);
    EXPECT_FALSE(ComWrite(nullptr, abData, &dwLength));
    EXPECT_EQ(dwLength, sizeof(abData)) << "a write without a port leaves the length";
    dwLength = sizeof(abData);
    EXPECT_FALSE(ComRead(nullptr, abData, &dwLength));
    EXPECT_EQ(dwLength, 0u);
    dwLength = sizeof(abData);
    EXPECT_FALSE(ComReadTimed(nullptr, abData, &dwLength));
    EXPECT_EQ(dwLength, 0u);
    EXPECT_FALSE(ComPurgeRx(nullptr));
    EXPECT_FALSE(ComSetBreak(nullptr, TRUE));
    EXPECT_EQ(ComClearErrors(nullptr), kComNoPortErrors);
    EXPECT_FALSE(ComClose(nullptr));
    const ComSettings s = MakeSettings(1, kLineBaud, CFM_NONE);
    EXPECT_FALSE(ComConfigure(nullptr, &s));
}

// --- Over a pseudo-terminal -------------------------------------------------
// Wine refuses handshake modes on a pty (RTS toggle always), so the port
// runs mode 0 here.

// Opens kSimPort at kLineBaud, or fails the test.
ComPort* OpenSimPort()
{
    const ComSettings s = MakeSettings(kSimPort, kLineBaud, CFM_NONE);
    ComPort* pPort = nullptr;
    EXPECT_TRUE(ComOpen(&pPort, &s));
    return pPort;
}

TEST(SerialPort, TopRateOpensAndASecondOpenLeavesTheFirstIntact)
{
    SimSession sim(kSimPort, "line baud=115200 delay=0\n"
                             "11 22 33 -> ; the tester's bytes, echoed and not answered\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    const ComSettings s = MakeSettings(kSimPort, kComMaxBaud, CFM_NONE);
    ComPort* pPort = nullptr;
    PortCloser closer(pPort);
    ASSERT_TRUE(ComOpen(&pPort, &s));
    ASSERT_NE(pPort, nullptr);

    ComPort* pSecond = pPort;
    EXPECT_FALSE(ComOpen(&pSecond, &s));
    EXPECT_EQ(pSecond, nullptr);

    const BYTE abTx[] = {0x11, 0x22, 0x33};
    DWORD dwLength = sizeof(abTx);
    EXPECT_TRUE(ComWrite(pPort, abTx, &dwLength));
    EXPECT_EQ(dwLength, sizeof(abTx));
    BYTE abEcho[sizeof(abTx)] = {};
    dwLength = sizeof(abEcho);
    EXPECT_TRUE(ComReadTimed(pPort, abEcho, &dwLength));
    EXPECT_EQ(std::vector<BYTE>(abEcho, abEcho + dwLength), std::vector<BYTE>(abTx, abTx + sizeof(abTx)));
    EXPECT_TRUE(sim.WaitForDone()) << sim.LogText();
}

TEST(SerialPort, ReadTimedJoinsPiecesAcrossAPause)
{
    SimSession sim(kSimPort, "line baud=9600 delay=0\n"
                             "A5 -> 01 02 noecho ; the first piece at once\n"
                             "-> 03 04 05 delay=60 ; the rest after twice the read time-out\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    const BYTE bTrigger = 0xA5;
    DWORD dwLength = 1;
    ASSERT_TRUE(ComWrite(pPort, &bTrigger, &dwLength));

    BYTE abRx[5] = {};
    dwLength = sizeof(abRx);
    EXPECT_TRUE(ComReadTimed(pPort, abRx, &dwLength)) << sim.LogText();
    EXPECT_EQ(dwLength, sizeof(abRx));
    EXPECT_EQ(std::vector<BYTE>(abRx, abRx + sizeof(abRx)), (std::vector<BYTE>{1, 2, 3, 4, 5}));
}

// A receive lets a telegram's bytes gather for their line time at the rate
// the port runs now: after a module switched an open port to another rate
// (block transfers), the rate given at open no longer says how long a byte
// takes.
TEST(SerialPort, ByteTimeFollowsTheRateAndFramingNowSet)
{
    struct Case {
        const char* pszName;
        DWORD dwBaud;
        BYTE bParity;
        BYTE bStopBits;
        DWORD dwByteUs;  // whole bits x 1e6 / rate, rounded up
    };
    const Case aCases[] = {
        {"9600 8N1: 10 bits", 9600, NOPARITY, ONESTOPBIT, 1042},
        {"2400 8E1: 11 bits", 2400, EVENPARITY, ONESTOPBIT, 4584},
        {"19200 8N2: 11 bits", 19200, NOPARITY, TWOSTOPBITS, 573},
        {"1200 8O1.5: 11.5 bits", 1200, ODDPARITY, ONE5STOPBITS, 9584},
    };
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        ComSettings s = MakeSettings(kSimPort, c.dwBaud, CFM_NONE);
        s.bParity = c.bParity;
        s.bStopBits = c.bStopBits;
        if (!ComConfigure(pPort, &s)) continue;  // a framing the pty refuses keeps the last
        EXPECT_EQ(pPort->dwByteUs, c.dwByteUs);
        EXPECT_EQ(pPort->settings.dwBaud, kLineBaud) << "the copy given at open stays";
    }
    ComClose(pPort);
    EXPECT_EQ(pPort->dwByteUs, 0u);
}

// Wine completes a silent read with ERROR_TIMEOUT; it must read as a
// completed read of 0 bytes, as on Windows.
TEST(SerialPort, SilenceReadsAsZeroBytes)
{
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    BYTE abRx[4] = {};

    DWORD dwLength = 1;
    EXPECT_TRUE(ComRead(pPort, abRx, &dwLength)) << "a quiet line is no read error";
    EXPECT_EQ(dwLength, 0u);

    dwLength = 1;
    EXPECT_FALSE(ComReadTimed(pPort, abRx, &dwLength));
    EXPECT_EQ(dwLength, 0u);
}

TEST(SerialPort, PurgeDropsPendingBytes)
{
    SimSession sim(kSimPort, "line baud=9600 delay=0\n"
                             "-> 01 02 03 ; unasked at once, left unread\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    ASSERT_TRUE(sim.WaitForDone()) << sim.LogText();

    EXPECT_TRUE(ComPurgeRx(pPort));
    BYTE abRx[3] = {};
    DWORD dwLength = sizeof(abRx);
    EXPECT_TRUE(ComRead(pPort, abRx, &dwLength));
    EXPECT_EQ(dwLength, 0u);
    EXPECT_TRUE(sim.WaitForLog("purge-rx", "", SimSession::kDefaultWaitMs)) << sim.LogText();
}

TEST(SerialPort, RefusedSettingsLeaveTheSlotFree)
{
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ScopedLineLog log;
    ComSettings s = MakeSettings(kSimPort, kLineBaud, CFM_NONE);
    s.bByteSize = kUnsupportedByteSize;
    ComPort* pPort = nullptr;
    PortCloser closer(pPort);
    EXPECT_FALSE(ComOpen(&pPort, &s));
    EXPECT_EQ(pPort, nullptr);
    ASSERT_EQ(log->notes.size(), 1u);
    EXPECT_EQ(log->notes[0].event, CLE_CONFIGURE);
    EXPECT_FALSE(log->notes[0].fResult);
    EXPECT_EQ(log->settings[0].bByteSize, kUnsupportedByteSize);

    pPort = OpenSimPort();
    ASSERT_NE(pPort, nullptr);
    ASSERT_EQ(log->notes.size(), 2u);
    EXPECT_TRUE(log->notes[1].fResult);
}

TEST(SerialPort, CloseClosesOnce)
{
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    const HANDLE hReadEvent = pPort->ovRead.hEvent;
    const HANDLE hWriteEvent = pPort->ovWrite.hEvent;
    ASSERT_TRUE(IsHandleOpen(hReadEvent));
    ASSERT_TRUE(IsHandleOpen(hWriteEvent));

    EXPECT_TRUE(ComClose(pPort));
    EXPECT_EQ(pPort->hFile, nullptr);
    EXPECT_FALSE(IsHandleOpen(hReadEvent));
    EXPECT_FALSE(IsHandleOpen(hWriteEvent));

    // New handles may take the values just freed; a second close must not
    // close them.
    const int kOtherHandles = 4;
    HANDLE ahOther[kOtherHandles];
    for (HANDLE& h : ahOther) h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_TRUE(ComClose(pPort));
    for (HANDLE h : ahOther) {
        EXPECT_TRUE(IsHandleOpen(h));
        CloseHandle(h);
    }

    // A slot whose file is already gone still gets its events closed.
    pPort = OpenSimPort();
    ASSERT_NE(pPort, nullptr);
    const HANDLE hEvent = pPort->ovRead.hEvent;
    CloseHandle(pPort->hFile);
    pPort->hFile = nullptr;
    EXPECT_TRUE(ComClose(pPort));
    EXPECT_FALSE(IsHandleOpen(hEvent));
    EXPECT_EQ(pPort->ovWrite.hEvent, nullptr);
}

TEST(SerialPort, EnumCountsPresentAndHeldPortsOnly)
{
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    for (BOOL fHeld : {FALSE, TRUE}) {
        SCOPED_TRACE(fHeld ? "held open by this process" : "present, not open");
        ComPort* pPort = fHeld ? OpenSimPort() : nullptr;
        PortCloser closer(pPort);
        BYTE abFlags[kComPortFlagCount];
        memset(abFlags, 0xEE, sizeof(abFlags));
        int cFound = EnumComPorts(abFlags);
        int cFlagged = 0;
        for (int i = 0; i < kComPortFlagCount; i++) cFlagged += abFlags[i];
        EXPECT_EQ(abFlags[0], 0);
        EXPECT_EQ(abFlags[kSimPort], 1);
        // The prefix maps COM9 to a path that never exists; Wine still
        // hands out a handle for it.
        EXPECT_EQ(abFlags[kMissingPort], 0);
        EXPECT_EQ(cFound, cFlagged);
    }
}

// --- Receive waits over a pseudo-terminal -----------------------------------

// Only keeps a broken build from hanging the run; no timing is asserted.
const DWORD kDeadlockGuardMs = 20000;
const BYTE kTrigger = 0xA5;        // the tester's byte that starts a scenario's reply
const DWORD kGapMs = 200;          // far above the simulator's own pacing jitter
const DWORD kLongRead = 180;       // (180 + 1) x kGapMs is far beyond any pause below

void SendTrigger(ComPort* pPort)
{
    DWORD dwLength = 1;
    ASSERT_TRUE(ComWrite(pPort, &kTrigger, &dwLength));
}

std::vector<BYTE> Bytes(const BYTE* pb, DWORD cb) { return std::vector<BYTE>(pb, pb + cb); }

// One ComRxWait on a thread of its own, so that the test thread can set the
// events meanwhile (and a wait that never ends fails instead of hanging).
struct WaitJob {
    ComPort* pPort;
    std::vector<HANDLE> events;
    DWORD dwTimeoutMs;
    BYTE abBuffer[16] = {};
    DWORD dwLength = sizeof(abBuffer);
    DWORD dwEvent = 0xFFFF;
    ComRxResult result = CRX_ERROR;
    HANDLE hStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);

    static DWORD WINAPI Run(LPVOID pv)
    {
        WaitJob* pJob = static_cast<WaitJob*>(pv);
        SetEvent(pJob->hStarted);
        pJob->result = ComRxWait(pJob->pPort, pJob->abBuffer, &pJob->dwLength, pJob->events.data(),
                                 static_cast<DWORD>(pJob->events.size()), pJob->dwTimeoutMs, &pJob->dwEvent);
        return 0;
    }
    ~WaitJob() { CloseHandle(hStarted); }
};

TEST(SerialRxWait, WaitingBytesComeInOneCallUpToTheBuffer)
{
    SimSession sim(kSimPort, "line baud=115200 delay=0\n"
                             "A5 -> 01 02 03 04 05 06 07 08 noecho ; eight bytes, all waiting before the reads\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    SendTrigger(pPort);
    ASSERT_TRUE(sim.WaitForDone()) << sim.LogText();

    BYTE abRx[16] = {};
    DWORD dwLength = 5;
    DWORD dwEvent = 0;
    ASSERT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, kDeadlockGuardMs, &dwEvent), CRX_DATA);
    EXPECT_EQ(Bytes(abRx, dwLength), (std::vector<BYTE>{1, 2, 3, 4, 5})) << "as much as the buffer takes";
    dwLength = sizeof(abRx);
    ASSERT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, kDeadlockGuardMs, &dwEvent), CRX_DATA);
    EXPECT_EQ(Bytes(abRx, dwLength), (std::vector<BYTE>{6, 7, 8})) << "the rest in one call";
    dwLength = sizeof(abRx);
    EXPECT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, 0, &dwEvent), CRX_TIMEOUT);
    EXPECT_EQ(dwLength, 0u);
}

TEST(SerialRxWait, EventOrTimeEndsAQuietWaitWithNothingReadAndTheLineReadsOn)
{
    struct Case {
        const char* pszName;
        int iSetEvent;              // index of the event the test sets, -1 none
        DWORD dwTimeoutMs;
        ComRxResult expected;
    };
    const Case aCases[] = {
        {"first event, no time limit", 0, INFINITE, CRX_EVENT},
        {"second event, no time limit", 1, INFINITE, CRX_EVENT},
        {"time out", -1, 50, CRX_TIMEOUT},
    };
    SimSession sim(kSimPort, "line baud=9600 delay=0\n"
                             "A5 -> 11 22 noecho ; asked for only after every quiet wait\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    HANDLE ahEvents[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        ResetEvent(ahEvents[1]);
        WaitJob job{pPort, {ahEvents[0], ahEvents[1]}, c.dwTimeoutMs};
        HANDLE hThread = CreateThread(nullptr, 0, WaitJob::Run, &job, 0, nullptr);
        ASSERT_TRUE(hThread);
        // Set while the job waits or before it starts: either way only the
        // event can end a wait without a time limit.
        WaitForSingleObject(job.hStarted, kDeadlockGuardMs);
        if (c.iSetEvent >= 0) SetEvent(ahEvents[c.iSetEvent]);
        ASSERT_EQ(WaitForSingleObject(hThread, kDeadlockGuardMs), WAIT_OBJECT_0) << "the wait did not end";
        CloseHandle(hThread);
        EXPECT_EQ(job.result, c.expected);
        EXPECT_EQ(job.dwLength, 0u);
        if (c.expected == CRX_EVENT) {
            EXPECT_EQ(job.dwEvent, static_cast<DWORD>(c.iSetEvent));
        }
    }
    SendTrigger(pPort);
    BYTE abRx[4] = {};
    DWORD dwLength = 2;
    EXPECT_EQ(ComReadGap(pPort, abRx, &dwLength, kDeadlockGuardMs, nullptr, 0, nullptr), CRX_DATA);
    EXPECT_EQ(Bytes(abRx, dwLength), (std::vector<BYTE>{0x11, 0x22}));
    for (HANDLE h : ahEvents) CloseHandle(h);
}

// A wait that ends for its time leaves its one-byte read running, and the
// byte it takes meanwhile must reach whatever reads the port next, or go
// with a purge.
TEST(SerialRxWait, AReadLeftByAWaitServesWhatFollows)
{
    enum Next { NEXT_WAIT, NEXT_PLAIN_READS, NEXT_GAP_READ, NEXT_COUNTED_READ, NEXT_PURGE, NEXT_CLOSE };
    struct Case {
        const char* pszName;
        Next next;
    };
    const Case aCases[] = {
        {"the next wait", NEXT_WAIT},
        {"plain reads", NEXT_PLAIN_READS},
        {"a gap read", NEXT_GAP_READ},
        {"a counted read", NEXT_COUNTED_READ},
        {"a purge drops what came before it", NEXT_PURGE},
        {"a close, and the port opens again", NEXT_CLOSE},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SimSession sim(kSimPort, "line baud=9600 delay=0\n"
                                 "A5 -> 11 22 noecho ; arrives after the quiet wait has ended\n");
        ASSERT_TRUE(sim.Ready()) << sim.Error();
        ComPort* pPort = OpenSimPort();
        PortCloser closer(pPort);
        ASSERT_NE(pPort, nullptr);
        BYTE abRx[8] = {};
        DWORD dwLength = sizeof(abRx);
        ASSERT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, 50, nullptr), CRX_TIMEOUT);
        SendTrigger(pPort);
        ASSERT_TRUE(sim.WaitForDone()) << sim.LogText();
        std::vector<BYTE> got;
        switch (c.next) {
        case NEXT_WAIT:
            while (got.size() < 2) {
                dwLength = sizeof(abRx);
                ASSERT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, kDeadlockGuardMs, nullptr), CRX_DATA);
                got.insert(got.end(), abRx, abRx + dwLength);
            }
            break;
        case NEXT_PLAIN_READS:
            for (int iRead = 0; iRead < 4 && got.size() < 2; iRead++) {
                dwLength = 2;
                ASSERT_TRUE(ComRead(pPort, abRx, &dwLength));
                got.insert(got.end(), abRx, abRx + dwLength);
            }
            break;
        case NEXT_GAP_READ:
            dwLength = 2;
            ASSERT_EQ(ComReadGap(pPort, abRx, &dwLength, kGapMs, nullptr, 0, nullptr), CRX_DATA);
            got.assign(abRx, abRx + dwLength);
            break;
        case NEXT_COUNTED_READ:
            dwLength = 2;
            ASSERT_EQ(ComReadCounted(pPort, abRx, &dwLength, kGapMs, kGapMs, nullptr, nullptr), CRX_DATA);
            got.assign(abRx, abRx + dwLength);
            break;
        case NEXT_PURGE:
            ASSERT_TRUE(ComPurgeRx(pPort));
            dwLength = sizeof(abRx);
            EXPECT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, kGapMs, nullptr), CRX_TIMEOUT)
                << "read after the purge: " << static_cast<int>(abRx[0]);
            EXPECT_EQ(ComBytesWaiting(pPort), 0u);
            continue;
        case NEXT_CLOSE:
            // The close must end the read (it writes into the port's slot)
            // without waiting for a byte.
            ComClose(pPort);
            pPort = OpenSimPort();
            ASSERT_NE(pPort, nullptr);
            ComPurgeRx(pPort);
            dwLength = sizeof(abRx);
            EXPECT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, 0, nullptr), CRX_TIMEOUT);
            continue;
        }
        EXPECT_EQ(got, (std::vector<BYTE>{0x11, 0x22})) << sim.LogText();
    }
}

// A gap read, and a counted read (its bytes in one read once the driver
// holds them all), end at the same gap.
TEST(SerialRxWait, GapEndsAReadWhoseBytesStop)
{
    struct Case {
        const char* pszName;
        const char* pszScenario;
        DWORD dwWanted;
        ComRxResult expected;
        std::vector<BYTE> bytes;
        std::vector<BYTE> following;   // what a second read of the kind then finds
    };
    // The pauses are far shorter than (kLongRead + 1) x kGapMs: only the gap
    // rule ends these reads before the late bytes come.
    const Case aCases[] = {
        {"bytes stop", "line baud=9600 delay=0\n"
                       "A5 -> 01 02 03 noecho ; the start of a long telegram\n"
                       "-> 04 05 delay=2000 ; long after the gap\n",
         kLongRead, CRX_TIMEOUT, {1, 2, 3}, {}},
        {"no first byte", "line baud=9600 delay=0\n"
                          "A5 -> 04 05 delay=2000 noecho ; long after the gap\n",
         kLongRead, CRX_TIMEOUT, {}, {}},
        {"paced bytes all come", "line baud=9600 delay=0\n"
                                 "A5 -> 01 02 03 04 05 gap=20 noecho ; each well within the gap\n",
         5, CRX_DATA, {1, 2, 3, 4, 5}, {}},
        {"a burst, then a pause beyond the gap", "line baud=9600 delay=0\n"
                                                 "A5 -> 01 02 03 noecho ; gathered in one read\n"
                                                 "-> 04 05 delay=1000 ; five gaps later\n",
         5, CRX_TIMEOUT, {1, 2, 3}, {}},
        {"a burst, a pause within the gap, the rest", "line baud=9600 delay=0\n"
                                                      "A5 -> 01 02 03 noecho\n"
                                                      "-> 04 05 delay=40 ; a fifth of the gap\n",
         5, CRX_DATA, {1, 2, 3, 4, 5}, {}},
        {"more than wanted: the rest stays for the next read", "line baud=9600 delay=0\n"
                                                               "A5 -> 01 02 03 04 05 06 noecho\n",
         4, CRX_DATA, {1, 2, 3, 4}, {5, 6}},
    };
    struct Kind {
        const char* pszName;
        ComRxResult (*pfnRead)(ComPort* pPort, BYTE* pb, DWORD* pdwLength, DWORD* pdwLastByteUs);
    };
    const Kind aKinds[] = {
        {"gap read",
         [](ComPort* pPort, BYTE* pb, DWORD* pdwLength, DWORD*) {
             return ComReadGap(pPort, pb, pdwLength, kGapMs, nullptr, 0, nullptr);
         }},
        {"counted read",
         [](ComPort* pPort, BYTE* pb, DWORD* pdwLength, DWORD* pdwLastByteUs) {
             return ComReadCounted(pPort, pb, pdwLength, kGapMs, kGapMs, nullptr, nullptr, pdwLastByteUs);
         }},
    };
    for (const Kind& k : aKinds) {
        for (const Case& c : aCases) {
            SCOPED_TRACE(std::string(k.pszName) + ": " + c.pszName);
            SimSession sim(kSimPort, c.pszScenario);
            ASSERT_TRUE(sim.Ready()) << sim.Error();
            ComPort* pPort = OpenSimPort();
            PortCloser closer(pPort);
            ASSERT_NE(pPort, nullptr);
            const DWORD dwBeforeUs = GetUsClock();
            SendTrigger(pPort);
            std::vector<BYTE> abRx(c.dwWanted);
            DWORD dwLength = c.dwWanted;
            DWORD dwLastByteUs = dwBeforeUs;
            EXPECT_EQ(k.pfnRead(pPort, abRx.data(), &dwLength, &dwLastByteUs), c.expected);
            const DWORD dwAfterUs = GetUsClock();
            EXPECT_EQ(Bytes(abRx.data(), dwLength), c.bytes) << sim.LogText();
            // When the last byte came lies between the trigger and the read's end.
            EXPECT_LE(dwLastByteUs - dwBeforeUs, dwAfterUs - dwBeforeUs);
            if (!c.following.empty()) {
                std::vector<BYTE> abMore(c.following.size());
                DWORD dwMore = static_cast<DWORD>(abMore.size());
                EXPECT_EQ(k.pfnRead(pPort, abMore.data(), &dwMore, nullptr), CRX_DATA);
                EXPECT_EQ(Bytes(abMore.data(), dwMore), c.following);
            }
            ComClose(pPort);
        }
    }
}

TEST(SerialRxWait, EventEndsAGapReadOnAQuietLine)
{
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    HANDLE hStop = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    BYTE abRx[10] = {};
    DWORD dwLength = sizeof(abRx);
    DWORD dwEvent = 0xFFFF;
    EXPECT_EQ(ComReadGap(pPort, abRx, &dwLength, INFINITE, &hStop, 1, &dwEvent), CRX_EVENT);
    EXPECT_EQ(dwLength, 0u);
    EXPECT_EQ(dwEvent, 0u);
    CloseHandle(hStop);
    // A counted read, asked to leave, returns at its next poll.
    struct Leave {
        static BOOL Always(const void*) { return TRUE; }
    };
    dwLength = sizeof(abRx);
    EXPECT_EQ(ComReadCounted(pPort, abRx, &dwLength, INFINITE, INFINITE, Leave::Always, nullptr), CRX_EVENT);
    EXPECT_EQ(dwLength, 0u);
}

// The waits run the port without read time-outs: the plain reads must get
// the line's own back, and the observer hears of neither switch.
TEST(SerialRxWait, PlainReadsKeepTheirTimeoutsAndTheObserverSeesWhatItSaw)
{
    SimSession sim(kSimPort, "line baud=9600 delay=0\n"
                             "A5 -> 01 02 noecho ; read by a wait and a plain read\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    ScopedLineLog log;
    SendTrigger(pPort);
    ASSERT_TRUE(sim.WaitForDone()) << sim.LogText();
    BYTE abRx[4] = {};
    DWORD dwLength = 1;
    ASSERT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, kDeadlockGuardMs, nullptr), CRX_DATA);
    EXPECT_EQ(abRx[0], 0x01);
    dwLength = 1;
    EXPECT_TRUE(ComRead(pPort, abRx, &dwLength));
    EXPECT_EQ(Bytes(abRx, dwLength), (std::vector<BYTE>{0x02}));
    COMMTIMEOUTS expected = {};
    ComFillTimeouts(&expected, &pPort->settings);
    COMMTIMEOUTS actual = {};
    ASSERT_TRUE(GetCommTimeouts(pPort->hFile, &actual));
    // Without them the quiet read below would wait for ever.
    ASSERT_EQ(memcmp(&actual, &expected, sizeof(actual)), 0) << "the plain read runs under the line's time-outs";
    dwLength = sizeof(abRx);
    EXPECT_TRUE(ComRead(pPort, abRx, &dwLength)) << "a quiet line times out as before";
    EXPECT_EQ(dwLength, 0u);

    dwLength = 1;
    EXPECT_EQ(ComRxWait(pPort, abRx, &dwLength, nullptr, 0, 0, nullptr), CRX_TIMEOUT);
    EXPECT_TRUE(ComPurgeRx(pPort));
    const ComSettings s = MakeSettings(kSimPort, kLineBaud, CFM_NONE);
    EXPECT_TRUE(ComConfigure(pPort, &s));
    // The wait that took 01; the one that timed out took nothing.
    ASSERT_EQ(log->notes.size(), 3u);
    EXPECT_EQ(log->notes[0].event, CLE_RX_TAKEN);
    EXPECT_EQ(log->notes[1].event, CLE_PURGE_RX);
    EXPECT_EQ(log->notes[2].event, CLE_CONFIGURE);
}

// A pty whose far end went away fails each read at once; a wait without a
// time limit must end as an error rather than wait or spin for ever.
TEST(SerialRxWait, LineGoneEndsTheWaitAsAnError)
{
    SimSession sim(kSimPort, "line baud=9600\n");
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    ComPort* pPort = OpenSimPort();
    PortCloser closer(pPort);
    ASSERT_NE(pPort, nullptr);
    ASSERT_TRUE(sim.Stop());
    WaitJob job{pPort, {}, INFINITE};
    HANDLE hThread = CreateThread(nullptr, 0, WaitJob::Run, &job, 0, nullptr);
    ASSERT_TRUE(hThread);
    ASSERT_EQ(WaitForSingleObject(hThread, kDeadlockGuardMs), WAIT_OBJECT_0) << "the wait did not end";
    CloseHandle(hThread);
    EXPECT_EQ(job.result, CRX_ERROR);
    EXPECT_EQ(job.dwLength, 0u);
}

}  // namespace
