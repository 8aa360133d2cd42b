// The Solvik module over the USB adapter, end to end: the real module on
// the K-Line frame and NUSBLib's test build on the adapter stand-in, whose
// K-Line firmware runs the simulated Solvik unit. Each record connects to
// its own address and polls; the data set behind the EEPROM-access session,
// the component test and the CO2 value go through the adapter.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "core/parbase.h"
#include "devices/kline/solvik.h"
#include "tests/nusb/kline_usb_module_fixture.h"
#include "ui/dataset.h"

namespace {

class SolvikUsbModuleTest : public KLineUsbModuleTestBase {
protected:
    // The record started on the adapter and through its initial pass.
    void StartOn(const char* pszModel, void (*pfnStart)())
    {
        PlugAndHold(pszModel, Solvik, SolvikValues);
        pfnStart();
        ASSERT_TRUE(IsRunningSolvik());
        ASSERT_TRUE(WaitRunning(kBoundMs));
    }
};

struct RecordCase {
    const char* pszName;
    const char* pszModel;
    void (*pfnStart)();
};

// Each record reaches its unit through the adapter and polls it: the
// temperature below 0 degrees reads negative; the adapter's serial number
// is shown.
TEST_F(SolvikUsbModuleTest, EachRecordCyclesThroughTheAdapter)
{
    const RecordCase aCases[] = {
        {"SolvikB", "solvik current-temp=-7", StartSolvikB},
        {"SolvikA", "solvik address=0x9C current-temp=-7", StartSolvikA},
    };
    for (const RecordCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        StartOn(c.pszModel, c.pfnStart);
        ASSERT_TRUE(PumpMessagesUntil(
            [] {
                LONG l = 0;
                GetParValue(SVROW_CURRENT_TEMPERATURE, PVK_SDWORD, sizeof(l), &l);
                return l == -7;
            },
            kBoundMs));
        DWORD dwSerial = 0;
        GetParValue(SVROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
        EXPECT_EQ(dwSerial, kSerial);
        EXPECT_EQ(frame_.StopRequests(), 0);
        Release();
        NusbStandin_Reset();
    }
}

// The data set behind 10 FA and 31 FD, a component and the CO2 value in the
// default session, all over the adapter.
TEST_F(SolvikUsbModuleTest, DataSetComponentAndCO2ThroughTheAdapter)
{
    StartOn("solvik address=0x9C cell=05:3C", StartSolvikA);
    EepromJob job = {};
    job.cb = kEepromJobCb;
    ASSERT_TRUE(EepromGetInfoSolvik(&job));
    job.pCells[5].bFlags = CELL_READ;
    ASSERT_TRUE(CallOnWorkerPumping([&] { return EepromReadSolvik(&job); }, kBoundMs));
    EXPECT_EQ(job.pCells[5].bValue, 0x3C);
    FreeDataset(&job);
    std::string notes;
    ASSERT_TRUE(WaitNote("solvik access", &notes)) << notes;
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestSolvik() == 1; }, kBoundMs));
    ASSERT_TRUE(StartComponentTestSolvik(2, 2000, 0, 0));
    ASSERT_TRUE(WaitNote("solvik component 00 00 1E 32", &notes)) << notes;
    ASSERT_TRUE(CO2BeginSolvik());
    EXPECT_TRUE(CallOnWorkerPumping([] { return CO2SetValueSolvik(0x78); }, kBoundMs));
    ASSERT_TRUE(WaitNote("solvik co2 78", &notes)) << notes;
    StopComponentTestSolvik();
    ASSERT_TRUE(WaitNote("solvik session end", &notes)) << notes;
    EXPECT_LT(notes.find("solvik component 00 00 00 00"), notes.find("solvik session end")) << notes;
    EXPECT_EQ(frame_.StopRequests(), 0);
}

}  // namespace
