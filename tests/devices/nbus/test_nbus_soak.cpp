// DeviceNBus under a line that keeps failing: the simulated heater spoils a
// third of its exchanges in every way its chaos knob knows (spoilt answers
// of many kinds, silences, a second answer to one request, a wrong length
// byte, outages long enough for a link error), then answers well again.
// The module runs as an unattended tester would: automatic mode, and every
// stop it asks for followed by a new start, as the automatic start does.
// What it sent is judged from the simulator's log, counted, never timed.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "devices/nbus/nbus_link.h"
#include "devices/nbus/nbus_module.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_module_fixture.h"
#include "tests/support/nbus_line_audit.h"
#include "tests/support/nbus_line_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"

namespace {

const DWORD kSimPort = TestComPort(2);
const DWORD kLongCycleMs = 30000;         // no SLOW entry: the FAST walk polls back to back
// The faults last this many requests; at 35 % that is some 35 spoilt
// exchanges, two outages among them, about a minute of line.
const int kChaosRequests = 100;
const int kChaosPercent = 35;
// Requests after the faults end that must all be answered at the first try.
const int kCleanRequests = 40;
// A bound against a hung module, far beyond the run's minute: only a
// module that stopped polling for good meets it.
const DWORD kSoakBoundMs = 300000;
const double kIdleMs = 41;
const double kAnswerMs = 1300;
const double kLogSlackMs = 1;
const UINT kIdsInvalidResponse = 22019;

// The payloads of the requests the simulator heard ("request XX YY" notes).
std::vector<std::string> Requests(const SimSession& sim)
{
    std::vector<std::string> requests;
    for (const std::string& note : sim.Notes())
        if (note.rfind("request ", 0) == 0) requests.push_back(note.substr(8));
    return requests;
}

// The simulator's host can stall under load (a minute of polling beside the
// other test programs): one seen here wrote the last byte of an answer 55 ms
// late, past the receiver's byte gap, and the module rightly tried again.
// An answer whose bytes paused this long broke the line's pacing itself.
const double kHostStallMs = 20;

// Requests from the cFirst-th on (0-based, as Requests counts them) that
// repeat the one before although the answer between them kept its pace.
size_t RepeatsAfterCleanAnswers(const std::vector<SimLogEntry>& entries, size_t cFirst)
{
    size_t iRequest = 0;
    std::string previous;
    bool fStalled = false;
    double dLastDeviceMs = -1;
    size_t cRepeats = 0;
    for (const SimLogEntry& entry : entries) {
        if (entry.kind == "device") {
            if (dLastDeviceMs >= 0 && entry.dTimeMs - dLastDeviceMs > kHostStallMs) fStalled = true;
            dLastDeviceMs = entry.dTimeMs;
            continue;
        }
        if (entry.kind != "note" || entry.text.rfind("request ", 0) != 0) continue;
        const std::string request = entry.text.substr(8);
        if (iRequest > cFirst && request == previous && !fStalled) cRepeats++;
        previous = request;
        fStalled = false;
        dLastDeviceMs = -1;
        iRequest++;
    }
    return cRepeats;
}

class NBusSoakTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module_.reset(new ScopedNBusModule({frame_.Window(), FALSE, kSimPort, 1, kLongCycleMs}));
    }
    void TearDown() override
    {
        module_.reset();
    }
    // Pumps until the simulator has heard cRequests requests, as the
    // automatic start would: after every stop the module asks for, and at
    // its pace while a start is refused, a new start.
    bool PollUntil(const SimSession& sim, size_t cRequests)
    {
        const int kPumpsPerLogRead = 40;   // the log is read about every 200 ms
        const int kPumpsPerRetry = 200;    // a refused start is tried again about every second
        int cPumps = 0;
        return PumpMessagesUntil(
            [&] {
                ++cPumps;
                if (frame_.StopRequests() > 0 || (!IsRunningNBus() && cPumps % kPumpsPerRetry == 0)) {
                    frame_.ClearStopRequests();
                    cRestarts_++;
                    StopNBus();
                    StartNBus();
                }
                return cPumps % kPumpsPerLogRead == 0 && Requests(sim).size() >= cRequests;
            },
            kSoakBoundMs);
    }
    // The protocol's last lines, for a failure message.
    std::string LastLines() const
    {
        const size_t kShown = 40;
        const std::vector<ProtocolLineRecorder::Line> lines = protocol_.Lines();
        std::string text;
        for (size_t i = lines.size() > kShown ? lines.size() - kShown : 0; i < lines.size(); i++)
            text += std::string(lines[i].text.begin(), lines[i].text.end()) + "\n";
        return text;
    }
    size_t CountLines(UINT idText) const { return protocol_.Count(FirstLineOfText(idText)); }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    NBusProtocolLines protocol_;
    int cRestarts_ = 0;
    std::unique_ptr<ScopedNBusModule> module_;
};

TEST_F(NBusSoakTest, PollingSurvivesASpoiltLineAndRecoversWhenItHeals)
{
    SimSession sim(kSimPort, SimModel{"nbus version=0x33 chaos=" + std::to_string(kChaosPercent) +
                                      " chaos-seed=12 chaos-requests=" + std::to_string(kChaosRequests)});
    ASSERT_TRUE(sim.Ready()) << sim.Error();
    StartNBus();
    ASSERT_TRUE(PollUntil(sim, kChaosRequests)) << "polling stopped for good\n" << LastLines();
    const size_t cAtEnd = Requests(sim).size();
    ASSERT_TRUE(PollUntil(sim, cAtEnd + kCleanRequests)) << "polling stopped for good after the faults\n"
                                                         << LastLines();
    const bool fRunning = IsRunningNBus() != FALSE;
    StopNBus();
    sim.Stop();

    size_t cChaos = 0;
    for (const std::string& note : sim.Notes()) cChaos += note.rfind("chaos ", 0) == 0;
    EXPECT_GT(cChaos, 20u) << "the line was not spoilt enough to prove anything";
    EXPECT_TRUE(fRunning);

    const NBusLineAudit audit = AuditNBusLine(sim.Entries(), kIdleMs, kAnswerMs, kLogSlackMs);
    EXPECT_EQ(0u, audit.cRepeats) << "a try sent its telegram twice\n" << audit.details;
    EXPECT_EQ(0u, audit.cEarly) << "a request went out before the line was idle\n" << audit.details;
    // Only an answer to another request makes a handler call it invalid.
    EXPECT_EQ(0u, CountLines(kIdsInvalidResponse));
    EXPECT_TRUE(boxes_.Log().empty()) << "automatic mode shows no box";

    // Back to normal: after the faults each request is answered at once, so
    // none follows itself (the walk moves on to the next entry).
    EXPECT_EQ(0u, RepeatsAfterCleanAnswers(sim.Entries(), cAtEnd)) << "requests tried again after the line healed";
    RecordProperty("restarts", cRestarts_);
}

}  // namespace
