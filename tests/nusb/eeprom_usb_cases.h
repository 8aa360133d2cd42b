// The N-Bus family's EEPROM transfer tables run over the adapter stand-in at
// both of its speeds: each row of a table once on a first-generation
// (full-speed) adapter and once on a second-generation (high-speed) one, a
// test case each, so that they spread over the program's shards.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/nbus_eeprom_transfer.h"

namespace nbus_eeprom_test {

// The adapter generations the stand-in plugs.
const std::uint8_t kFullSpeed = 1;
const std::uint8_t kHighSpeed = 2;

struct UsbTransferCase {
    TransferCase c;
    std::uint8_t bGeneration;
};

inline std::vector<UsbTransferCase> AtBothSpeeds(const std::vector<TransferCase>& table)
{
    std::vector<UsbTransferCase> cases;
    for (std::uint8_t bGeneration : {kFullSpeed, kHighSpeed})
        for (const TransferCase& c : table) cases.push_back({c, bGeneration});
    return cases;
}

inline std::string UsbCaseName(const ::testing::TestParamInfo<UsbTransferCase>& info)
{
    return std::string(info.param.c.pszName) + (info.param.bGeneration == kFullSpeed ? "_full_speed" : "_high_speed");
}

}  // namespace nbus_eeprom_test
