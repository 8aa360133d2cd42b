// The Fernlink module over the USB adapter, end to end: its start with its
// dialogs driven by a script, the shared walker and the link's adapter
// exchange (the receiver's constants) through NUSBLib's test build on the
// adapter stand-in, whose line runs the simulator's unit with the Fernlink
// personality.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>

#include "core/msgbox.h"
#include "core/parbase.h"
#include "devices/nbus/fernlink_module.h"
#include "resources/dialogs/fernlink_dialogs.h"
#include "resources/string_ids.h"
#include "tests/nusb/nusb_fixture.h"
#include "tests/support/dialog_script.h"
#include "tests/support/fernlink_fixture.h"
#include "tests/support/nbus_line_times.h"

namespace {

const uint32_t kSlot = 0;
const uint32_t kSerial = 0x00C0FFEE;
const uint32_t kComebackMs = 100;
const DWORD kBoundMs = 60000;           // bounds against a hung run, not timing checks
const uint32_t kNotesChars = 16384;

bool IsSelectDialog(HWND hDlg) { return GetDlgItem(hDlg, IDC_FERNLINK_VARIANT_3) != nullptr; }
bool IsDeviceDialog(HWND hDlg) { return GetDlgItem(hDlg, IDC_FERNLINK_STATUS) != nullptr; }

class FernlinkUsbModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        NusbStandin_Reset();
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        module_.reset(new ScopedFernlinkModule({frame_.Window(), script_.Owner(), TRUE, kSlot}));
        script_.Then("variant: Fernlink 3", IsSelectDialog, [](HWND hDlg) { PostCommand(hDlg, IDC_FERNLINK_VARIANT_3); });
    }
    void TearDown() override
    {
        module_.reset();
        NusbStandin_Reset();
    }
    // The module's line runs with copy in place of its record until the
    // case has ended (after TearDown's stop).
    void UseLineConstants(const NBusLineConstants& copy)
    {
        lineConstants_.reset(new ScopedLineConstants(&Fernlink.link, copy));
    }

    std::string Notes()
    {
        notes_.resize(kNotesChars);
        const uint32_t n = NusbStandin_TakeNotes(kSlot, &notes_[0], kNotesChars);
        notes_.resize(n);
        return notes_;
    }

    StoppingFrame frame_;
    DialogScript script_{true};
    ScopedMsgBoxScript boxes_;
    std::unique_ptr<ScopedFernlinkModule> module_;
    std::unique_ptr<ScopedLineConstants> lineConstants_;
    std::string notes_;
};

// Connected through the adapter (its serial number in the last row), the
// base learned, level 2 written into the receiver's cell; Cancel closes the
// adapter.
TEST_F(FernlinkUsbModuleTest, ProgramsTheSystemLevelThroughTheAdapter)
{
    ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, "nbus family=fernlink version=0x31 cell=0xA1 heater=on"));
    std::string notes;
    script_.Then("level 2", IsDeviceDialog, [&](HWND hDlg) {
        ASSERT_TRUE(FernlinkWaitInStep([] { return Fernlink.run.sys.fBaseKnown != FALSE; }, kBoundMs));
        DWORD dwSerial = 0;
        EXPECT_TRUE(GetParValue(FROW_ADAPTER_SERIAL, PVK_DWORD, sizeof(dwSerial), &dwSerial));
        EXPECT_EQ(kSerial, dwSerial);
        PostCommand(hDlg, IDC_FERNLINK_LEVEL_2);
    });
    script_.Then("written, then Cancel", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(FernlinkWaitInStep([&] { return !boxes_.Log().empty(); }, kBoundMs));
        notes += Notes();
        EXPECT_NE(std::string::npos, notes.find("fernlink cell A2")) << notes;
        PostCommand(hDlg, IDCANCEL);
    });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_FALSE(IsRunningFernlink());
    EXPECT_EQ(0u, NusbStandin_OpenCount(kSlot));
    ASSERT_EQ(1u, boxes_.Log().size()) << "only the write's box";
    EXPECT_EQ(static_cast<UINT>(IDS_SYSLEVEL_WRITTEN_2), boxes_.Log().front().idText);
}

// Nothing answers on the adapter's line: three connects, 21021, and the
// frame's stop ends the dialog. With the short times of a silent line.
TEST_F(FernlinkUsbModuleTest, ThreeFailedConnectsCloseTheDialog)
{
    UseLineConstants(NBusShortTimes(NBusLineConstantsFernlink, kNBusSilentTimeoutMs));
    script_.Then("the frame's stop ends the dialog", IsDeviceDialog, [&](HWND hDlg) {
        EXPECT_TRUE(FernlinkWaitInStep([] { return !IsRunningFernlink(); }, kBoundMs));
        PostCommand(hDlg, 0);   // no button: only the stop may have ended the dialog
    });
    module_->Start();
    script_.ExpectFinished();
    EXPECT_EQ(nullptr, Fernlink.hDlgFernlink3);
    EXPECT_EQ(1, frame_.StopRequests());
    ASSERT_FALSE(boxes_.Log().empty());
    EXPECT_EQ(static_cast<UINT>(IDS_NO_COMMUNICATION), boxes_.Log().back().idText);
}

}  // namespace
