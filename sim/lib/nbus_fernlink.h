// The Fernlink personality of the simulated N-Bus unit (family=fernlink):
// a remote-control receiver at bus address 2 that answers F2 telegrams with
// 2F ones. It knows its identity pages and one EEPROM cell, the system-level
// cell 0x0008:
//
//     51 0A         D1 0A version
//     51 02         D1 02 + hardware and software versions (L 7 below 3.0,
//                   10 at 3.0 and 3.1, 13 at 3.2, 15 above)
//     51 04         D1 04 + date of manufacture (L 6)
//     51 07         D1 07 + customer identification (L 7)
//     32 00 08      B2 00 08 value
//     33 00 08 v    B3 00 08 v, and the cell holds v
//
// anything else is refused (7F CMD 11); another cell 7F CMD 31. Settings
// (lib/nbus_device.h's text form): cell=V the cell's value at the start;
// the refusal is the unit's nak=CMD knob, silence for writes is
// fault=silent-writes. heater=on puts an N-Bus heater at address 4 on the
// same wire: before each answer of the receiver it answers as well (a 4F
// telegram), which the tester must let pass.
//
// Notes: "fernlink cell XX" when a write changes the cell.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr std::uint8_t kFernlinkAddress = 0x2;          // the receiver's bus address
constexpr std::uint8_t kFernlinkAddrAnswer = 0x2F;      // receiver 2 to tester F
constexpr std::uint16_t kFernlinkSysLevelCell = 0x0008;
constexpr std::uint8_t kFernlinkDefaultCell = 0xA1;     // high nibble A, level 1

class NBusFernlink {
public:
    explicit NBusFernlink(std::uint8_t cell) : cell_(cell) {}

    // The answer payload to a request (command first); false with nakCode
    // set when the receiver refuses it. notes gets what the log should say.
    bool Answer(std::uint8_t version, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                std::uint8_t& nakCode, std::vector<std::string>& notes);

    std::uint8_t Cell() const { return cell_; }

private:
    std::uint8_t cell_;
};

// The telegram the heater at address 4 puts on the wire beside the
// receiver's answer (heater=on).
std::vector<std::uint8_t> FernlinkNeighbourTelegram();

}  // namespace sim
