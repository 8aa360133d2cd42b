// The simulated seven-byte K-Line units (address 9D, key bytes C1 CD 04,
// every answer seven data bytes) on the K-Line family base: the Orvik, and
// the Taskel and Dravik S built the same way (lib/taskel_unit.h,
// lib/draviks_unit.h), each a model record of what it has beyond the Orvik.
//
// The Orvik: identification, supply voltage in millivolts,
// sign-and-magnitude temperatures, flame detector, two-bit input, actuator
// and class fields (each may be set to 3, "not there"), a fault list of
// chosen length, fault clearing (14), counters, diagnostic mode (10 81 /
// 20), download mode (34 01), 256 EEPROM cells with the inverted-XOR
// checksum over 0..234 in cell 235 (22 21 gives four cells; 2E 21 only in
// diagnostic and download mode), and the component tests (31 01, 31 02),
// which are logged.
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
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

// What the seven-byte units' answers and settings are made of; the Rulmax
// unit (lib/rulmax_unit.h) answers alike.
namespace seven_byte {

constexpr std::size_t kAnswerDataBytes = 7;
constexpr std::uint8_t kFill = 0xFF;

// An answer's data bytes, filled up to seven.
inline std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> data)
{
    data.resize(kAnswerDataBytes, kFill);
    return data;
}

inline std::uint8_t Lo(std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); }
inline std::uint8_t Hi(std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); }

// A settings number in any base strtol reads; false unless all of it is one.
inline bool Number(const std::string& text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

}  // namespace seven_byte

// A checksum area of the cells: a sum from first to last in the cells from
// at on.
enum class CellSum {
    InvertedXor8,    // one cell: the complement of the XOR
    Sum16HighFirst,  // two cells: the 16-bit sum, high byte first
};
struct CellSumArea {
    std::size_t first;
    std::size_t last;
    std::size_t at;
    CellSum kind;
};

// What a unit has beyond the Orvik.
struct SevenByteModel {
    const char* name;                  // the settings text's first word and the notes' prefix
    std::uint8_t firstRecord;          // what A1 n asks for the first fault record: 1 or 0
    bool outputs;                      // 22 1E 04: operation indicator, vehicle fan relay
    bool operatingState;               // 22 20 52 02; a write needs the diagnostic state 0x26
    bool counterBytes;                 // 22 22 in the counter coding (mantissa, decimal exponent)
    bool faultHours;                   // byte 8 of a fault record: its hour counter
    std::vector<CellSumArea> sums;
    std::size_t writeFirst;            // the cells 2E 21 may write
    std::size_t writeLast;
};

extern const SevenByteModel kOrvikModel;

struct SevenByteConfig {
    KLineFamilyConfig family;
    int faultRecords = 2;
    int currentTemp = 21;
    int setTemp = 22;
    bool hiddenInputs = false;
    bool hiddenActuators = false;
    bool hiddenClass = false;
    bool hiddenOutputs = false;        // a model with outputs
    std::uint8_t state = 0x01;         // a model with an operating state: the state it reports (off)
};
using OrvikConfig = SevenByteConfig;

// Reads a settings text of model: its name first, then the words above and
// the family's; "hidden=outputs" and "state=N" only for a model that has
// them.
bool ParseSevenByteConfig(const SevenByteModel& model, const std::string& text, SevenByteConfig& config,
                          std::string& error);
bool ParseOrvikConfig(const std::string& text, OrvikConfig& config, std::string& error);

class SevenByteUnit : public KLineUnit {
public:
    SevenByteUnit(const SevenByteModel& model, const SevenByteConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;

    const std::array<std::uint8_t, 256>& Cells() const { return cells_; }
    bool DiagMode() const { return diagMode_; }
    std::uint8_t State() const { return state_; }

private:
    std::vector<std::uint8_t> Read(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> Value(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> Fields(std::uint8_t id);
    std::vector<std::uint8_t> Counters() const;
    std::vector<std::uint8_t> Fault(std::uint8_t number);
    std::vector<std::uint8_t> Eeprom(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> DiagOn();
    std::vector<std::uint8_t> DiagOff(std::vector<std::string>& notes);
    bool WriteAllowed() const;
    std::string Note(const std::string& text) const;
    void UpdateChecksums();

    const SevenByteModel& model_;
    SevenByteConfig config_;
    int faultRecords_;
    std::uint8_t state_;
    bool diagMode_ = false;
    bool download_ = false;
    std::array<std::uint8_t, 256> cells_{};
};

class OrvikUnit : public SevenByteUnit {
public:
    explicit OrvikUnit(const OrvikConfig& config) : SevenByteUnit(kOrvikModel, config) {}
};

// The Orvik unit and its family base as one device model.
using OrvikDevice = KLineUnitDevice<OrvikUnit>;

}  // namespace sim
