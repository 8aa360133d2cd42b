// DeviceNBus over the adapter stand-in under a line that keeps failing: the
// heater on the adapter's line spoils a third of its exchanges in every way
// its chaos knob knows, then answers well again. The module runs as an
// unattended tester would (automatic mode, a new start after every stop it
// asks for). The adapter does the line's timing itself, so what is judged
// here is the module: it never stops polling for good, shows no box, and is
// back to answering at the first try once the faults end. (Which answer
// belongs to which request the adapter decides; the module's own spoilt-
// answer text, "Invalid response", is the adapter path's line fault here.)
// Counted from the telegrams it sent, never timed.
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
#include "devices/nbus/nbus_module.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/frame_stub.h"
#include "tests/support/nbus_module_fixture.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;        // the adapter back quickly after the download
const DWORD kLongCycleMs = 30000;        // no SLOW entry: the FAST walk polls back to back
const int kChaosRequests = 100;          // as over COM: some 35 spoilt exchanges, two outages
const int kChaosPercent = 35;
const size_t kCleanRequests = 40;
const DWORD kSoakBoundMs = 300000;       // a bound against a hung module only

class NBusUsbSoakTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        savedProtView_ = Settings.ProtView;
        Settings.ProtView.iLog = 0;
        Settings.ProtView.iTime = 0;
        Settings.ProtView.iTimeAbs = 0;
        Settings.ProtView.iRxTx = 1;
        module_.reset(new ScopedNBusModule({frame_.Window(), TRUE, kSlot, 1, kLongCycleMs}));
    }
    void TearDown() override
    {
        module_.reset();
        Settings.ProtView = savedProtView_;
        NusbStandin_Reset();
    }
    // The telegrams the module handed to the adapter (its Tx lines).
    std::vector<std::wstring> Requests() const
    {
        std::vector<std::wstring> tx;
        for (const ProtocolLineRecorder::Line& line : protocol_.Lines())
            if (line.text.rfind(L"Tx: ", 0) == 0) tx.push_back(line.text);
        return tx;
    }
    // Pumps until cRequests telegrams went out, starting again after every
    // stop and, at the automatic start's pace, while a start is refused.
    bool PollUntil(size_t cRequests)
    {
        const int kPumpsPerRetry = 200;
        int cPumps = 0;
        return PumpMessagesUntil(
            [&] {
                ++cPumps;
                if (frame_.StopRequests() > 0 || (!IsRunningNBus() && cPumps % kPumpsPerRetry == 0)) {
                    frame_.ClearStopRequests();
                    StopNBus();
                    StartNBus();
                }
                return Requests().size() >= cRequests;
            },
            kSoakBoundMs);
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    ProtocolLineRecorder protocol_;
    ProtViewSection savedProtView_;
    std::unique_ptr<ScopedNBusModule> module_;
};

TEST_F(NBusUsbSoakTest, PollingSurvivesASpoiltLineAndRecoversWhenItHeals)
{
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 1, kSerial);
    device.dwComebackMs = kComebackMs;
    ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
    const std::string model = "nbus version=0x33 chaos=" + std::to_string(kChaosPercent) +
                              " chaos-seed=12 chaos-requests=" + std::to_string(kChaosRequests);
    ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, model.c_str()));
    StartNBus();
    ASSERT_TRUE(PollUntil(kChaosRequests)) << "polling stopped for good";
    // The adapter's own tries and the module's count alike; a margin of
    // telegrams makes sure the heater's faulty requests are all behind.
    const size_t cAtEnd = Requests().size() + kChaosRequests / 2;
    ASSERT_TRUE(PollUntil(cAtEnd + kCleanRequests)) << "polling stopped for good after the faults";
    EXPECT_TRUE(IsRunningNBus());
    StopNBus();

    EXPECT_TRUE(boxes_.Log().empty()) << "automatic mode shows no box";
    const std::vector<std::wstring> requests = Requests();
    size_t cRepeated = 0;
    for (size_t i = cAtEnd + 1; i < requests.size(); i++) cRepeated += requests[i] == requests[i - 1];
    EXPECT_EQ(0u, cRepeated) << "requests tried again after the line healed";
}

}  // namespace
