// KDS.exe with a simulated Miralpe heater (device record 12) over a COM
// port: the cyclic poll and the data set read to a file in raw block mode
// (tests/app/miral_e2e_case.h).
#include "tests/app/miral_e2e_case.h"

namespace {

// The fault memory (17 FF 00) is entry 17, the last slow one.
const MiralEndToEndCase kCases[] = {
    {"ComPort", "miralpe faults=2", false, L"12", "SS_RUN2 exec iSlow: 17\r\n", "miralpe request 17 FF 00",
     "Tx: 83 01 F1 17 FF 00 8B", L"miralpe-com.eol"},
};

class KdsMiralpeEndToEnd : public ::testing::TestWithParam<MiralEndToEndCase> {
protected:
    void TearDown() override { DeleteSettings(); }
};

TEST_P(KdsMiralpeEndToEnd, AutoStartPollsAndReadsTheDataSet)
{
    RunMiralEndToEnd(GetParam());
}

// Named so that the cases sit with the module's own under the filter "Miralpe*".
INSTANTIATE_TEST_SUITE_P(Miralpe, KdsMiralpeEndToEnd, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MiralEndToEndCase>& info) { return std::string(info.param.pszName); });

}  // namespace
