// The simulated Taskel control unit: a seven-byte unit as the Orvik
// (lib/orvik_unit.h) with its outputs (22 1E 04), an operating state
// (22 20 52 02) that 10 81 turns from off (0x01) into the diagnostic state
// (0x26) and 20 back, counter bytes in 22 22 (mantissa and decimal
// exponent), an hour counter in byte 8 of each fault record, and 256
// EEPROM cells with two 16-bit sums (high byte first) over 41..68 in 69/70
// and 71..238 in 239/240; 2E 21 writes only in the diagnostic state and
// download mode.
//
// Settings text: "taskel state=0x12 faults=3 nak=0x34 ..."
//   state=N            the operating state it reports (default 0x01, off);
//                      from any other state 10 81 is confirmed but the
//                      heater runs on and the diagnostic state never comes
//   hidden=outputs     22 1E 04's fields all read 3
// and the Orvik's words (faults, current-temp, set-temp, hidden) and the
// family's (nak=0x34 refuses download mode).
#pragma once
#include <string>

#include "lib/orvik_unit.h"

namespace sim {

extern const SevenByteModel kTaskelModel;

bool ParseTaskelConfig(const std::string& text, SevenByteConfig& config, std::string& error);

class TaskelUnit : public SevenByteUnit {
public:
    explicit TaskelUnit(const SevenByteConfig& config) : SevenByteUnit(kTaskelModel, config) {}
};

using TaskelDevice = KLineUnitDevice<TaskelUnit>;

}  // namespace sim
