// The status identifiers of a simulated N-Bus heater from 4.0: the list it
// supports (50 31), the values of the identifiers asked for (50 30, items of
// identifier and value in the order asked, as many as fit the longest
// answer; identifiers it does not know are left out), and the records of
// its heating-start history (50 20 [identifier], 0x01 to 0x18, three
// records each).
//
// Version 4.0 supports identifiers 0x01 to 0x4C; 4.1 and later also 0x50
// to 0x75. Values carry meaning where a tester shows them: temperature
// (0x0C), supply voltage (0x0E), operating state (0x28, 0x29); the others
// are fillers of their size.
#pragma once
#include <cstdint>
#include <vector>

#include "lib/nbus_pages.h"

namespace sim {

constexpr std::uint8_t kNBusHistoryRecords = 3;

// The value size of a status identifier at a version; 0 when the heater
// does not know it.
std::size_t NBusStatusIdSize(std::uint8_t id, std::uint8_t version);

// The answer payload to 50 31, 50 30 or 50 20 from 4.0; true when the
// request was one of these. nakCode is set (answer empty) for a history
// identifier outside 0x01 to 0x18.
bool NBusStatusIdAnswer(const NBusPageContext& context, const std::vector<std::uint8_t>& request,
                        std::vector<std::uint8_t>& answer, std::uint8_t& nakCode);

}  // namespace sim
