// The simulated Dravik S control unit: a seven-byte unit as the Orvik
// (lib/orvik_unit.h) that answers 22 1E 04 (the automatic search's probe
// knows it by that answer), with counter bytes in 22 22 (mantissa and
// decimal exponent), fault records asked for from A1 00, and 256 EEPROM
// cells with the 16-bit sum (high byte first) over 48..165 in 166/167;
// 2E 21 writes only cells 48 to 167 (others: 7F 2E 31), in diagnostic and
// download mode.
//
// Settings text: "draviks faults=6 hidden=outputs ..."
//   hidden=outputs     22 1E 04's fields all read 3
// and the Orvik's words (faults, current-temp, set-temp, hidden) and the
// family's.
#pragma once
#include <string>

#include "lib/orvik_unit.h"

namespace sim {

extern const SevenByteModel kDravikSModel;

bool ParseDravikSConfig(const std::string& text, SevenByteConfig& config, std::string& error);

class DravikSUnit : public SevenByteUnit {
public:
    explicit DravikSUnit(const SevenByteConfig& config) : SevenByteUnit(kDravikSModel, config) {}
};

using DravikSDevice = KLineUnitDevice<DravikSUnit>;

}  // namespace sim
