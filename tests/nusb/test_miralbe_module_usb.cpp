// The Miralbe module over the USB adapter, end to end: the real module on
// the K-Line frame, NUSBLib's test build on the adapter stand-in, whose
// K-Line firmware 4 frames the Miralbe telegrams (length byte behind the
// source byte, XOR) at 9600 Bd 8E1 for the simulated unit.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "devices/kline/kline_answers.h"
#include "devices/kline/miralbe.h"
#include "tests/nusb/kline_usb_module_fixture.h"
#include "tests/support/miralbe_telegrams.h"
#include "ui/dataset.h"

namespace {

// Bounds against a hung run, not timing checks.
const DWORD kBoundMs = 60000;
const UINT kIdsInvalidResponse = 22019;
const UINT kIdsChecksum = 22024;

BOOL OnWorker(const std::function<BOOL()>& fn)
{
    return CallOnWorkerPumping(fn, 4 * kBoundMs);
}

class MiralbeUsbModuleTest : public KLineUsbModuleTestBase {
protected:
    void StartOn(const char* pszModel) { StartOnAdapter(Miralbe, MiralbeValues, StartMiralbe, pszModel); }
};

TEST_F(MiralbeUsbModuleTest, FirmwareFourReachesTheCyclicPoll)
{
    StartOn("miralbe faults=2 state=0x00");
    NusbStandinModes modes = {};
    NusbStandin_GetModes(kSlot, &modes);
    EXPECT_EQ(modes.dwRunning, static_cast<uint32_t>(NUSB_FW_KLINE4));
    EXPECT_NE(notes_.find("miralbe request 00"), std::string::npos) << notes_;
    EXPECT_NE(notes_.find("miralbe request 08"), std::string::npos) << notes_;
    ASSERT_TRUE(WaitNote("miralbe request 0B", 2)) << notes_;
    ASSERT_TRUE(PumpMessagesUntil([] { return ParText(MBROW_DEVICE_STATE) == L"2 fault(s)"; }, kBoundMs));
    EXPECT_EQ(ParText(MBROW_CUSTOMER_ID), L"12345678");
    EXPECT_EQ(ParText(MBROW_FUEL_TYPE), L"Diesel");
    EXPECT_NE(ParText(MBROW_OPERATING_STATE).find(L"Off state"), std::wstring::npos);
    DWORD dwSerial = 0;
    GetParValue(MBROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial);
    EXPECT_EQ(dwSerial, kSerial);
    EXPECT_NE(GetParAvail(MBROW_ADAPTER_SERIAL), 0);

    EXPECT_EQ(BeginComponentTestMiralbe(), -1);
    ASSERT_TRUE(PumpMessagesUntil([] { return BeginComponentTestMiralbe() == 1; }, kBoundMs));
    StartComponentTestMiralbe(3, 0, 0, 0);
    EXPECT_TRUE(WaitNote("miralbe component 04")) << notes_;
    StopComponentTestMiralbe();
    EXPECT_TRUE(WaitNote("miralbe test mode off")) << notes_;
    EXPECT_EQ(frame_.StopRequests(), 0);
    EXPECT_TRUE(BoxTexts().empty());
}

TEST_F(MiralbeUsbModuleTest, EepromChunksAndARefusedWrite)
{
    StartOn("miralbe faults=0 write-refusals=1");
    EepromJob job = MiralbeNewJob();
    for (WORD a = 0x10; a < 0x1D; a++) job.pCells[a].bFlags = CELL_READ;
    ASSERT_TRUE(OnWorker([&] { return EepromReadMiralbe(&job); }));
    notes_ += TakeNotes();
    EXPECT_EQ(CountNote(notes_, "miralbe read 10 0C"), 1u) << notes_;
    EXPECT_EQ(CountNote(notes_, "miralbe read 1C 01"), 1u) << notes_;
    for (WORD a = 0x10; a < 0x1D; a++) EXPECT_EQ(job.pCells[a].bValue, static_cast<BYTE>(a ^ kMiralbeSimCellPattern)) << a;

    job.pCells[0x10] = {0xAB, CELL_WRITE | CELL_CHANGED, 0};
    ASSERT_TRUE(OnWorker([&] { return EepromWriteMiralbe(&job); }));
    notes_ += TakeNotes();
    EXPECT_EQ(CountNote(notes_, "miralbe write 10 refused"), 1u) << notes_;
    EXPECT_EQ(CountNote(notes_, "miralbe write 10 AB"), 1u) << notes_;
    FreeDataset(&job);
    EXPECT_EQ(frame_.StopRequests(), 0);
}

// A lost link after the CO2 value was asked for once reported
// success; it fails, the diagnosis ends, and nothing reconnects.
TEST_F(MiralbeUsbModuleTest, CO2ValueAndALostLink)
{
    StartOn("miralbe faults=0");
    EXPECT_TRUE(CO2BeginMiralbe());
    EXPECT_TRUE(OnWorker([] { return CO2SetValueMiralbe(0x70); }));
    EXPECT_TRUE(WaitNote("miralbe co2 70")) << notes_;
    Release();
    NusbStandin_Reset();
    StartOn("miralbe faults=0 fault=silence fault-service=0x92");
    EXPECT_FALSE(OnWorker([] { return CO2SetValueMiralbe(0x71); }));
    EXPECT_EQ(CO2QueryMiralbe(), -1);
    ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs));
    notes_ += TakeNotes();
    EXPECT_EQ(CountNote(notes_, "miralbe request 00"), 1u) << "no reconnect";
    EXPECT_TRUE(BoxTexts().empty());
}

struct UsbLineFaultCase {
    const char* pszName;
    const char* pszModel;
    UINT idLine;
};

// The firmware frames by the length byte: 6B 02 and 6B 21 are receive
// errors it reports, and the answer behind them still comes; a spoilt XOR
// is its checksum report.
TEST_F(MiralbeUsbModuleTest, FirmwareReportsRefusedLengthsAndXor)
{
    const UsbLineFaultCase aCases[] = {
        {"RefusedLengths", "miralbe faults=0 fault=noise fault-service=0x0B", kIdsInvalidResponse},
        {"SpoiltXor", "miralbe faults=0 fault=badsum fault-service=0x08", kIdsChecksum},
    };
    for (const UsbLineFaultCase& c : aCases) {
        SCOPED_TRACE(c.pszName);
        recorder_.Clear();
        frame_.ClearStopRequests();
        NusbStandin_Reset();
        if (c.idLine == kIdsChecksum) {
            // 08 is in the initial pass: the link is lost there.
            ASSERT_NO_FATAL_FAILURE(Plug(c.pszModel));
            Hold(Miralbe, MiralbeValues, TRUE, kSlot);
            StartMiralbe();
            ASSERT_TRUE(PumpMessagesUntil([&] { return frame_.StopRequests() > 0; }, kBoundMs));
            EXPECT_GE(CountLines(c.idLine, PLC_ERROR), 1);
        } else {
            StartOn(c.pszModel);
            ASSERT_TRUE(WaitNote("miralbe request 0B", 3)) << notes_;
            ASSERT_TRUE(PumpMessagesUntil([] { return !ParText(MBROW_OPERATING_STATE).empty(); }, kBoundMs));
            EXPECT_GE(CountLines(c.idLine, PLC_ERROR), 2);
            EXPECT_EQ(frame_.StopRequests(), 0);
        }
        Release();
    }
}

}  // namespace
