// The Rulmax module over the USB adapter, end to end: the real module on
// the K-Line frame and NUSBLib's test build on the adapter stand-in, whose
// K-Line firmware runs the simulated Rulmax unit. The connect and cycle
// through the adapter, and the component test's outputs switched off
// before the adapter is let go, however the test ends.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/parbase.h"
#include "devices/kline/rulmax.h"
#include "tests/nusb/kline_usb_module_fixture.h"

namespace {

const char kFanOn[] = "rulmax routine 31 02 00 01 00 00 00";
const char kAllOff[] = "rulmax routine 31 02 00 00 00 00 00";

class RulmaxUsbModuleTest : public KLineUsbModuleTestBase {
protected:
    // The module started on the adapter and through its initial pass.
    void StartOn(const char* pszModel)
    {
        PlugAndHold(pszModel, Rulmax, RulmaxValues);
        StartRulmax();
        ASSERT_TRUE(IsRunningRulmax());
        ASSERT_TRUE(WaitRunning(kBoundMs));
    }
};

// Connected through the adapter, the module reads the unit's variant and
// polls it; the adapter's serial number is shown.
TEST_F(RulmaxUsbModuleTest, CyclesThroughTheAdapterWithItsSerialNumber)
{
    StartOn("rulmax program=12 sensor-raw=128");
    EXPECT_EQ(Rulmax.bVariant, kRulmaxVariantSession);
    ASSERT_TRUE(PumpMessagesUntil(
        [] {
            double d = 0;
            GetParValue(RROW_SENSOR_VOLTAGE, PVK_DOUBLE, sizeof(d), &d);
            return d == 2.5;
        },
        kBoundMs));
    DWORD dwSerial = 0;
    GetParValue(RROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    EXPECT_EQ(dwSerial, kSerial);
    EXPECT_EQ(GetParAvail(RROW_ADAPTER_SERIAL), 1);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

struct OffCase {
    const char* pszName;
    const char* pszModel;
    bool fStopDiagnosis;     // the diagnosis stops; else the component-test dialog closes
    const char* pszAfterOff; // what the unit notes behind the all-off routine
};

// A running fan is switched off before the line is let go: by the stop of
// the diagnosis (the adapter closed after it) and by the component-test
// dialog's stop (a unit with a session then leaves it, only behind it).
TEST_F(RulmaxUsbModuleTest, FanIsSwitchedOffBeforeTheLineIsLetGo)
{
    const OffCase aCases[] = {
        {"StopDiagnosis", "rulmax program=5 state=0x30", true, "close"},
        {"DialogClosesVariant2", "rulmax program=12", false, "rulmax session end"},
    };
    for (const OffCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        StartOn(c.pszModel);
        std::string notes;
        ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestRulmax() == 1; }, kBoundMs));
        ASSERT_TRUE(StartComponentTestRulmax(2, 0, 0, 0));
        ASSERT_TRUE(WaitNote(kFanOn, &notes)) << notes;
        if (c.fStopDiagnosis)
            StopRulmax();
        else
            StopComponentTestRulmax();
        ASSERT_TRUE(WaitNote(c.pszAfterOff, &notes)) << notes;
        const size_t iOn = notes.find(kFanOn);
        const size_t iOff = notes.find(kAllOff, iOn);
        ASSERT_NE(iOff, std::string::npos) << notes;
        EXPECT_LT(iOff, notes.find(c.pszAfterOff, iOn)) << notes;
        Release();
        NusbStandin_Reset();
    }
}

}  // namespace
