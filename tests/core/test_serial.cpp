// Serial-port layer: the device-control-block and time-out rules as pure
// tables, the refusals that must not touch a port, and the port itself over
// a pseudo-terminal with the device simulator at the far end.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "core/serial.h"
#include "tests/support/port_closer.h"
#include "tests/support/sim_session.h"

namespace {

const DWORD kSimPort = 2;           // kds_core_tests keeps to COM1..COM4
const DWORD kMissingPort = 9;       // never linked by any session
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

}  // namespace
