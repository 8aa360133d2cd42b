// The measurement protocol and the saved summary end to end: the real N-Bus
// module over the real serial layer against the simulator's heater, the
// real measurement thread, and the summary built from what the module
// decoded.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/nbus/nbus_module.h"
#include "devices/nbus/nbus_rows.h"
#include "core/parflags.h"
#include "resources/string_ids.h"
#include "tests/support/frame_stub.h"
#include "tests/support/history_file_probe.h"
#include "tests/support/nbus_module_fixture.h"
#include "tests/support/sim_session.h"
#include "tests/support/test_ports.h"
#include "tests/support/test_text.h"
#include "ui/measure_protocol.h"
#include "ui/summary.h"
#include "ui/ui.h"

namespace {

// Both tests open a simulator session on this port and the fixture gives the module the same
// number, so the two ends have to stay on one constant.
const DWORD kSimPort = TestComPort(1);
const DWORD kBoundMs = 60000;            // bounds against a hung run, not timing checks
const DWORD kCycleMs = 1000;
const int kProtoTimeS = 1;

// Cuts at each tab and keeps empty fields, so a line with n tabs gives n + 1 fields: "a\t\tb"
// gives three, an empty line one empty field. That lets an index found in the header pick the same
// column in a value line.
std::vector<std::wstring> Fields(const std::wstring& line)
{
    std::vector<std::wstring> fields;
    size_t pos = 0;
    for (;;) {
        const size_t tab = line.find(L'\t', pos);
        fields.push_back(line.substr(pos, tab == std::wstring::npos ? std::wstring::npos : tab - pos));
        if (tab == std::wstring::npos) break;
        pos = tab + 1;
    }
    return fields;
}

std::wstring ParName(DWORD dwRow)
{
    wchar_t sz[256] = L"";
    GetParName(dwRow, sz, 256, FALSE);
    return sz;
}

class ReportE2eTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The whole block is copied before the protocol settings are changed; TearDown puts it
        // back, so other tests keep their settings.
        saved_ = Settings;
        path_ = TempPath(L"kds_measure_e2e.log");
        // Lines left in the file by an aborted run would be counted by FileLines() and
        // CountHeaders().
        DeleteFileW(path_.c_str());
        lstrcpynW(Settings.LastInput.szProtoFile, path_.c_str(), kSettingProtoFileChars);
        Settings.LastInput.iProtoTime = kProtoTimeS;
        Settings.LastInput.iProtoFileSize = 0;
        module_.reset(new ScopedNBusModule({frame_.Window(), FALSE, kSimPort, 0, kCycleMs}));
    }
    void TearDown() override
    {
        // The protocol and its thread stop first, while the module they record from still exists;
        // then the module goes, then the file, and the settings come back last.
        StopMeasureProtocol();
        StopMeasureProtocolThread();
        module_.reset();
        DeleteFileW(path_.c_str());
        Settings = saved_;
    }
    static bool Started(SimSession& sim)
    {
        // Without a ready simulator the module is not started, and the caller's assertion prints
        // the session's error instead of waiting out the full bound.
        if (!sim.Ready()) return false;
        StartNBus();
        return PumpMessagesUntil([] { return fParBaseReady() != FALSE; }, kBoundMs);
    }
    std::vector<std::wstring> FileLines() const { return Lines(ScopedHistoryFile::ReadAnsiText(path_)); }
    size_t CountHeaders() const
    {
        size_t n = 0;
        // Each comparison adds 0 or 1. A line shorter than four characters is compared as far as
        // it goes and simply does not match.
        for (const std::wstring& l : FileLines()) n += l.compare(0, 4, L"Date") == 0;
        return n;
    }

    FrameStub frame_;
    SettingsBlock saved_;
    std::wstring path_;
    std::unique_ptr<ScopedNBusModule> module_;
};

TEST_F(ReportE2eTest, MeasurementProtocolRecordsTheHeatersValuesAndAHeaderPerStretch)
{
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(Started(sim)) << sim.Error();
    StartMeasureProtocolThread();
    StartMeasureProtocol();
    ASSERT_TRUE(PumpMessagesUntil([&] { return FileLines().size() >= 3; }, kBoundMs));
    std::vector<std::wstring> lines = FileLines();
    const std::vector<std::wstring> header = Fields(lines[0]);
    // -1 stands for a column that was not found.
    int iTemperature = -1, iVoltage = -1;
    for (size_t i = 0; i < header.size(); i++) {
        // The comparison runs one character past the name, so a blank must follow it; a column
        // whose name goes on with more letters does not match.
        if (header[i].compare(0, ParName(NROW_TEMPERATURE).size() + 1, ParName(NROW_TEMPERATURE) + L" ") == 0)
            iTemperature = static_cast<int>(i);
        if (header[i].compare(0, ParName(NROW_SUPPLY_VOLTAGE).size() + 1, ParName(NROW_SUPPLY_VOLTAGE) + L" ") == 0)
            iVoltage = static_cast<int>(i);
    }
    // This also stops -1 from reaching the casts to size_t further down, where it would become a
    // huge index.
    ASSERT_GE(iTemperature, 2) << lines[0];
    ASSERT_GE(iVoltage, 2) << lines[0];
    // Every line has a value under each column; the first values of a
    // stretch may still be the ones before the heater's first answer, so
    // the simulator's supply (around 12.5 V, shown in whole volts) is
    // waited for.
    auto VoltageSeen = [&] {
        // The lambda refreshes the outer lines, so the checks after the wait look at the very
        // snapshot in which the voltage was found.
        lines = FileLines();
        for (size_t i = 1; i < lines.size(); i++) {
            const std::vector<std::wstring> fields = Fields(lines[i]);
            // A line with another number of fields is passed over, which keeps both column indexes
            // within the fields read below.
            if (fields.size() != header.size()) continue;
            // _wtof gives 0 for text without a number, such as "?", so a value not yet known falls
            // outside 12 to 13.
            const double dVolts = _wtof(fields[static_cast<size_t>(iVoltage)].c_str());
            if (dVolts >= 12.0 && dVolts <= 13.0 && fields[static_cast<size_t>(iTemperature)] != L"?") return true;
        }
        return false;
    };
    ASSERT_TRUE(PumpMessagesUntil(VoltageSeen, kBoundMs));
    for (size_t i = 1; i < lines.size(); i++) EXPECT_EQ(header.size(), Fields(lines[i]).size()) << lines[i];
    EXPECT_EQ(1u, CountHeaders());

    // Stopped and started again: the next stretch has its own header.
    StopNBus();
    // Started() returns as soon as the parameter base is ready. Without this wait it could see the
    // flag of the first stretch still set and return before the restart has happened.
    PumpMessagesUntil([] { return fParBaseReady() == FALSE; }, kBoundMs);
    ASSERT_TRUE(Started(sim)) << sim.Error();
    // The second header alone is not enough: a value line must follow it. back() is reached only
    // once two headers were counted, so the list is not empty there.
    ASSERT_TRUE(PumpMessagesUntil([&] { return CountHeaders() == 2 && FileLines().back().compare(0, 4, L"Date") != 0; },
                                  kBoundMs));
    StopMeasureProtocol();
    StopNBus();
    sim.Stop();
}

TEST_F(ReportE2eTest, ASavedSummaryHoldsTheHeatersIdentificationUnderConfiguration)
{
    SimSession sim(kSimPort, SimModel{"nbus version=0x33"});
    ASSERT_TRUE(Started(sim)) << sim.Error();
    const std::wstring path = TempPath(L"kds_summary_e2e.txt");
    // Read access is needed because the text is read back through this same handle; with share
    // mode 0 the file cannot be opened a second time meanwhile.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    fSummaryRunning = TRUE;
    EXPECT_TRUE(BuildSummary(L"", h, path.c_str()));
    fSummaryRunning = FALSE;
    // The identification as the module decoded it.
    std::vector<std::pair<std::wstring, std::wstring>> ident;
    for (DWORD i = 0; i < GetParBaseCount(); i++) {
        // Both flags must be set. Testing the masked value for non-zero would let in rows that
        // carry just one of them.
        if (!GetParAvail(i) || (GetParFlags(i) & (PARF_DEVICE_INFO | PARF_SUMMARY)) != (PARF_DEVICE_INFO | PARF_SUMMARY))
            continue;
        wchar_t szValue[256] = L"";
        GetParValue(i, PVK_TEXT, 256, szValue);
        // Rows without a value are left out, since searching for an empty string succeeds
        // everywhere.
        if (szValue[0]) ident.emplace_back(ParName(i), szValue);
    }
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    std::wstring text;
    ASSERT_TRUE(ReadSummaryText(h, &text));
    CloseHandle(h);
    DeleteFileW(path.c_str());
    StopNBus();
    sim.Stop();

    wchar_t szHeading[64] = L"";
    LoadStringW(GetModuleHandleW(nullptr), IDS_SUMMARY_CONFIGURATION, szHeading, 64);
    // The heading is searched with a line break on both sides, so the same word within another
    // line does not count.
    const size_t posConfig = text.find(std::wstring(L"\r\n") + szHeading + L"\r\n");
    ASSERT_NE(std::wstring::npos, posConfig);
    wchar_t szWork[64] = L"";
    LoadStringW(GetModuleHandleW(nullptr), IDS_SUMMARY_WORKDATA, szWork, 64);
    // If the work data heading is not found, npos minus the start is still a huge count and substr
    // takes the rest of the text.
    const std::wstring config = text.substr(posConfig, text.find(szWork, posConfig) - posConfig);
    ASSERT_FALSE(ident.empty()) << "the heater identified itself";
    for (const auto& nv : ident) {
        // A long name may be cut, never below 20 characters.
        const size_t posName = config.find(L"\r\n  " + nv.first.substr(0, 20));
        ASSERT_NE(std::wstring::npos, posName) << "no line for the identification row";
        // posName points at the line break before the name. Searching from there would find that
        // same break and leave an empty line, hence the + 2.
        const size_t posEnd = config.find(L"\r\n", posName + 2);
        EXPECT_NE(std::wstring::npos, config.substr(posName, posEnd - posName).find(nv.second.substr(0, 20)));
    }
}

}  // namespace
