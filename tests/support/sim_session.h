// A simulated device on a COM port, for the Windows test programs.
//
//   SimSession sim(3, "wakeup -> ; fast init\n"
//                     "81 10 F1 81 03 -> 83 F1 10 C1 8F 6B 59 ; start communication\n");
//   ASSERT_TRUE(sim.Ready()) << sim.Error();
//   ... open sim.DevicePath() (or let the module under test open COM3) ...
//   ASSERT_TRUE(sim.WaitForDone());
//   sim.Stop();
//   EXPECT_EQ(expected, sim.Bytes("device"));
//
// The constructor starts the Linux-native host program (kds-sim-host, beside
// the test program) through Wine's CreateProcess, which runs a Unix program
// given by its Windows path; the host makes a pseudo-terminal, links it
// where the test prefix looks for COMn (KDS_PORT_DIR, exported by the rig)
// and plays the scenario. The scenario format is described in
// sim/lib/scenario.h. The host ends when Stop or the destructor asks, when
// this process ends in any way (it watches a file this session keeps
// locked), and at the latest after its lifetime.
//
// Ports: a port is held by one session at a time within the Wine prefix's
// ports folder; a second session on it waits until the first one ends.
// Every test program runs in a prefix of its own and takes its ports from
// the rig's list (tests/support/test_ports.h); COM9 is never linked, for
// tests that need a missing port.
//
// One thread (the test's) uses a session. No function here measures time
// for a test; the waits are bounds against a hung run.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// One line of the host's log.
struct SimLogEntry {
    double dTimeMs;             // host clock, from the host's start
    std::string kind;           // "tester", "echo", "device", "purge-rx", "note", ...
    std::string text;           // the rest of the line
    std::vector<uint8_t> bytes; // the text's bytes for tester, echo and device
};

struct SimSessionOptions {
    // Start of the host plus the wait for a port another session holds.
    DWORD dwReadyTimeoutMs = 60000;
    // The host ends by itself after this long, whatever happens.
    DWORD dwLifetimeS = 600;
};

// A device model of the simulator library in place of a scenario, by its
// configuration text: "nbus version=0x33 reply-delay-ms=20 fault=late
// nak=0x51:0x22" (sim/lib/nbus_device.h lists the settings and faults).
//
//   SimSession sim(3, SimModel{"nbus version=0x41"});
struct SimModel {
    std::string text;
};

class SimSession {
public:
    // iComPort 1 to 9. scenario: the name of a scenario file (a Windows
    // path, or a Unix path starting with '/') or else the scenario text
    // itself. Blocks until the host is ready or has failed (Ready, Error).
    SimSession(int iComPort, const std::string& scenario, const SimSessionOptions& options = SimSessionOptions());
    // The same with a device model; the model keeps answering until Stop, so
    // WaitForDone does not apply (wait for its notes with WaitForLog).
    SimSession(int iComPort, const SimModel& model, const SimSessionOptions& options = SimSessionOptions());
    // Stops the host (Stop).
    ~SimSession();
    SimSession(const SimSession&) = delete;
    SimSession& operator=(const SimSession&) = delete;

    // True while the port is linked and the host plays the scenario.
    bool Ready() const { return fReady_; }
    // Why the session is not ready, with the host's own error lines.
    const std::string& Error() const { return error_; }

    std::wstring PortName() const;     // L"COM3"
    // A file of the session's folder, as this process opens it. In the
    // model's text, "$SESSION/" stands for that folder as the host sees it
    // (eeprom-file=$SESSION/image.bin).
    std::wstring SessionFile(const std::wstring& name) const;
    std::wstring DevicePath() const;   // L"\\\\.\\COM3", for CreateFileW

    // Waits (polling the log) until a line of this kind whose text begins
    // with text has been logged; false after dwTimeoutMs or when the host
    // has ended without one.
    bool WaitForLog(const std::string& kind, const std::string& text, DWORD dwTimeoutMs);
    // Waits for the scenario's "done" note: every exchange in order played,
    // the last reply on its way to the tester.
    bool WaitForDone(DWORD dwTimeoutMs = kDefaultWaitMs);

    // Asks the host to end and waits for the last line of its log; the
    // port is gone when it returns true. Repeated calls return at once.
    bool Stop();

    // The log as written so far (whole lines only).
    std::string LogText() const;
    std::vector<SimLogEntry> Entries() const;
    // All bytes of one kind ("tester", "echo", "device") in log order.
    std::vector<uint8_t> Bytes(const std::string& kind) const;
    // The texts of the device model's notes ("match line 7", "unexpected 12", "done").
    std::vector<std::string> Notes() const;

    static const DWORD kDefaultWaitMs = 20000;

private:
    bool Start(const std::string& scenario, const SimSessionOptions& options);
    bool MakeSessionFolder(const std::wstring& portDirUnix);
    bool WriteScenario(const std::string& scenario);
    bool HoldLifeline();
    bool LaunchHost(const SimSessionOptions& options);
    std::wstring ModelArguments() const;
    bool WaitUntilReady(DWORD dwTimeoutMs);
    bool HostEnded() const;

    int iComPort_;
    bool fReady_ = false;
    bool fLaunched_ = false;
    bool fStopped_ = false;
    std::string error_;
    std::wstring folderUnix_;   // the session's folder, as the host sees it
    std::wstring folderDos_;    // the same folder for this process
    std::wstring linkUnix_;     // <KDS_PORT_DIR>/comN
    HANDLE hLifeline_ = INVALID_HANDLE_VALUE;
    HANDLE hLifelineStop_ = nullptr;     // ends the thread that keeps the lifeline fresh
    HANDLE hLifelineThread_ = nullptr;
    void EndLifeline();
    static DWORD WINAPI LifelineThread(LPVOID pvSession);
    std::string model_;         // the model's configuration text; empty for a scenario
};
