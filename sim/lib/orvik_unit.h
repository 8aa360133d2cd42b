// The simulated Orvik control unit (address 9D, key bytes C1 CD 04) on the
// K-Line family base: identification, supply voltage, sign-and-magnitude
// temperatures, flame detector, two-bit input, actuator and class fields
// (each may be set to 3, "not there"), a fault list of chosen length, fault
// clearing (14), counters, diagnostic mode (10 81 / 20), download mode
// (34 01), 256 EEPROM cells with the inverted-XOR checksum over 0..234 in
// cell 235 (22 21 gives four cells; 2E 21 only in diagnostic and download
// mode), and the component tests (31 01, 31 02), which are logged.
//
// Settings text: "orvik faults=3 current-temp=-5 hidden=inputs fault=late ..."
//   faults=N           fault records before the end marker (default 2)
//   current-temp=T     current temperature in degrees (sign and magnitude)
//   set-temp=T
//   hidden=inputs|actuators|class   that byte's fields all read 3
// and the family's words (lib/kline_device.h).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

struct OrvikConfig {
    KLineFamilyConfig family;
    int faultRecords = 2;
    int currentTemp = 21;
    int setTemp = 22;
    bool hiddenInputs = false;
    bool hiddenActuators = false;
    bool hiddenClass = false;
};

bool ParseOrvikConfig(const std::string& text, OrvikConfig& config, std::string& error);

class OrvikUnit : public KLineUnit {
public:
    explicit OrvikUnit(const OrvikConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;

    const std::array<std::uint8_t, 256>& Cells() const { return cells_; }
    bool DiagMode() const { return diagMode_; }

private:
    std::vector<std::uint8_t> Read(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> Value(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> Fault(std::uint8_t record);
    std::vector<std::uint8_t> Eeprom(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    void UpdateChecksum();

    OrvikConfig config_;
    int faultRecords_;
    bool diagMode_ = false;
    bool download_ = false;
    std::array<std::uint8_t, 256> cells_{};
};

// The Orvik unit and its family base as one device model.
using OrvikDevice = KLineUnitDevice<OrvikUnit>;

}  // namespace sim
