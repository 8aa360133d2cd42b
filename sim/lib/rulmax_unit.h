// The simulated Rulmax control unit of the large water heaters (address
// 9D, key bytes C1 CD 04, every answer seven data bytes) on the K-Line
// family base: identification with the test-program number that makes it a
// unit of variant 1 (1 to 10) or 2 (any other), voltages, temperature and
// operating state, thresholds, flame sensor, two-bit switch fields (each may
// be set to 3, "not there"), a fault list of chosen length, fault clearing
// (14), hour counters and start count, the session of variant 2 (10 01
// moves the state to KOMP, 0x30, and 20 back; 3E is answered), download
// mode (34 01), 256 EEPROM cells with a 16-bit sum (low byte first) over
// 0x00..0x2A in cells 0x2B/0x2C (22 21 reads four; 2E 21 only in KOMP, by
// the session or its own state, and download mode), and the routine 31 02, whose five switch bytes are
// logged and shown in the actuator fields while they are on.
//
// The temperature-sensor word of 22 1D 02 can be set while the unit runs
// (3B 1D 02 lo hi, answered 7B 1D 02): the rig's way to plug and unplug the
// sensor during a pump-pressure test.
//
// Settings text: "rulmax faults=3 program=5 state=0x30 sensor-raw=250 ..."
//   faults=N           fault records before the end marker (default 2)
//   program=N          test-program number in 21 03 (default 12: variant 2)
//   state=0xSS         operating state outside the session (default 0x00)
//   sensor-raw=N       temperature-sensor word (default 128, 2.5 V; 249 and
//                      more read 4.85 V and more: not connected)
//   current-temp=T     temperature in degrees (default 45)
//   hidden=inputs|actuators|indicators|fuse   that byte's fields all read 3
//   mute-after-test=1  after the pump-pressure routine (31 02 00 01 00 03 00)
//                      the unit answers nothing more: the link is lost
// and the family's words (lib/kline_device.h).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

struct RulmaxConfig {
    KLineFamilyConfig family;
    int faultRecords = 2;
    int testProgram = 12;
    int state = 0x00;
    int sensorRaw = 128;
    int currentTemp = 45;
    bool hiddenInputs = false;
    bool hiddenActuators = false;
    bool hiddenIndicators = false;
    bool hiddenFuse = false;
    bool muteAfterTest = false;
};

bool ParseRulmaxConfig(const std::string& text, RulmaxConfig& config, std::string& error);

class RulmaxUnit : public KLineUnit {
public:
    static constexpr std::size_t kSwitches = 5;   // the routine's bytes after 31 02

    explicit RulmaxUnit(const RulmaxConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;

    const std::array<std::uint8_t, 256>& Cells() const { return cells_; }
    bool InKomp() const { return komp_; }
    const std::array<std::uint8_t, kSwitches>& Switches() const { return switches_; }

private:
    std::vector<std::uint8_t> Read(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> Value(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> Voltages(std::uint8_t id);
    std::vector<std::uint8_t> Fields(std::uint8_t id);
    std::vector<std::uint8_t> Counter(std::uint8_t id);
    std::vector<std::uint8_t> Fault(std::uint8_t record);
    std::vector<std::uint8_t> Eeprom(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Routine(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> SetSensor(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Session(std::uint8_t service, std::vector<std::string>& notes);
    void UpdateChecksum();
    // KOMP: by the session, or the state the unit was set up with.
    bool InKompState() const;

    RulmaxConfig config_;
    int faultRecords_;
    int sensorRaw_;
    bool komp_ = false;
    bool download_ = false;
    bool muted_ = false;
    std::array<std::uint8_t, kSwitches> switches_{};
    std::array<std::uint8_t, 256> cells_{};
};

// The Rulmax unit and its family base as one device model.
using RulmaxDevice = KLineUnitDevice<RulmaxUnit>;

}  // namespace sim
