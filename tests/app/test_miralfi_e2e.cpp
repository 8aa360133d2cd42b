// KDS.exe with a simulated Miralfi heater (device record 11), over a COM
// port and over the adapter stand-in: the cyclic poll and the data set read
// to a file in raw block mode (tests/app/miral_e2e_case.h).
#include "tests/app/miral_e2e_case.h"

namespace {

// The fault records (18 00 FF 00) are entry 4, the only slow one.
const MiralEndToEndCase kCases[] = {
    {"ComPort", "miralfi faults=1", false, L"11", "SS_RUN2 exec iSlow: 4\r\n", "miralfi request 18 00 FF 00",
     "Tx: 84 51 F1 18 00 FF 00 DD", L"miralfi-com.eol"},
    {"UsbAdapter", "miralfi faults=1 group=2", true, L"11", "SS_RUN2 exec iSlow: 4\r\n", "",
     "Tx: 84 51 F1 18 00 FF 00 DD", L"miralfi-usb.eol"},
};

class KdsMiralfiEndToEnd : public ::testing::TestWithParam<MiralEndToEndCase> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsMiralfiEndToEnd, AutoStartPollsAndReadsTheDataSet)
{
    RunMiralEndToEnd(GetParam());
}

// Named so that the cases sit with the module's own under the filter "Miralfi*".
INSTANTIATE_TEST_SUITE_P(Miralfi, KdsMiralfiEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MiralEndToEndCase>& info) { return std::string(info.param.pszName); });

}  // namespace
