#include "lib/orvik_unit.h"

#include <cstdlib>
#include <sstream>

#include "lib/hex_text.h"

namespace sim {

namespace {

constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kConditionsNotCorrect = 0x22;
constexpr std::uint8_t kFill = 0xFF;
constexpr std::size_t kAnswerDataBytes = 7;
constexpr std::uint8_t kKeyLow = 0xCD;
constexpr std::uint8_t kKeyHigh = 0x04;
constexpr std::uint8_t kWrongKeyHigh = 0x05;
constexpr std::uint16_t kSignBit = 0x8000;
constexpr std::uint8_t kAllHidden = 0xFF;    // every two-bit field 3
constexpr std::size_t kChecksumTo = 234;
constexpr std::size_t kChecksumCell = 235;
constexpr std::size_t kCellsPerRead = 4;
constexpr std::uint16_t kSupplyRaw = 1234;
constexpr std::uint16_t kHeatingEnergy = 55;
constexpr std::uint16_t kFlameDetectorRaw = 15;   // 1.5 Ohm
constexpr std::uint8_t kInputs = 0x21;     // main switch 1, PTO 0, D+ 2, flame 0
constexpr std::uint8_t kActuators = 0x16;  // fuel pump 2, glow plug 1, fan 1
constexpr std::uint8_t kClass = 0x14;      // ADR 0, diesel (1), 24 V (1)
constexpr std::uint16_t kWorkingHours = 321;
constexpr std::uint16_t kGlowCycles = 4567;

std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> data)
{
    data.resize(kAnswerDataBytes, kFill);
    return data;
}

std::uint8_t Lo(std::uint16_t w) { return static_cast<std::uint8_t>(w & 0xFF); }
std::uint8_t Hi(std::uint16_t w) { return static_cast<std::uint8_t>(w >> 8); }

std::uint16_t SignMagnitude(int value)
{
    return static_cast<std::uint16_t>(value < 0 ? (kSignBit | (-value)) : value);
}

bool Number(const std::string& text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

}  // namespace

bool ParseOrvikConfig(const std::string& text, OrvikConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "orvik") {
        error = "not an orvik model: '" + text + "'";
        return false;
    }
    OrvikConfig parsed;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad orvik setting '" + word + "'";
            return false;
        }
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        long n = 0;
        if (key == "faults" || key == "current-temp" || key == "set-temp") {
            if (!Number(value, n)) {
                error = "bad number in '" + word + "'";
                return false;
            }
            if (key == "faults") parsed.faultRecords = static_cast<int>(n);
            if (key == "current-temp") parsed.currentTemp = static_cast<int>(n);
            if (key == "set-temp") parsed.setTemp = static_cast<int>(n);
        } else if (key == "hidden") {
            if (value == "inputs") parsed.hiddenInputs = true;
            else if (value == "actuators") parsed.hiddenActuators = true;
            else if (value == "class") parsed.hiddenClass = true;
            else {
                error = "bad hidden '" + value + "'";
                return false;
            }
        } else if (!ParseKLineFamilyWord(key, value, parsed.family, error)) {
            return false;
        }
    }
    config = parsed;
    return true;
}

OrvikUnit::OrvikUnit(const OrvikConfig& config) : config_(config), faultRecords_(config.faultRecords)
{
    for (std::size_t i = 0; i < cells_.size(); i++) cells_[i] = static_cast<std::uint8_t>(i * 7 + 3);
    UpdateChecksum();
}

void OrvikUnit::UpdateChecksum()
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i <= kChecksumTo; i++) x ^= cells_[i];
    cells_[kChecksumCell] = static_cast<std::uint8_t>(~x);
}

void OrvikUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    if (answer.size() > 2) answer[2] = kWrongKeyHigh;
}

std::vector<std::uint8_t> OrvikUnit::Fault(std::uint8_t record)
{
    if (record == 0 || record > faultRecords_) return Padded({0xE1, record, kFill, kFill, kFill});
    // Fault bytes a, b and the state: odd records actual (top bits 01).
    const std::uint8_t a = static_cast<std::uint8_t>(record + 2);
    const std::uint8_t b = static_cast<std::uint8_t>(record % 2 ? 2 : 3);
    const std::uint8_t state = static_cast<std::uint8_t>(record % 2 ? 0x40 : 0x80);
    return Padded({0xE1, record, a, b, state});
}

std::vector<std::uint8_t> OrvikUnit::Value(const std::vector<std::uint8_t>& request)
{
    const std::uint8_t group = request.size() > 1 ? request[1] : 0;
    const std::uint8_t id = request.size() > 2 ? request[2] : 0;
    if (group == 0x1D) {
        std::uint16_t w = 0;
        switch (id) {
        case 1: w = kSupplyRaw; break;
        case 2: w = kHeatingEnergy; break;
        case 3: w = SignMagnitude(config_.currentTemp); break;
        case 4: w = SignMagnitude(config_.setTemp); break;
        case 5: w = kFlameDetectorRaw; break;
        default: return {kNegativeAnswer, 0x22, kNotSupported};
        }
        return Padded({0x62, 0x1D, id, Lo(w), Hi(w)});
    }
    if (group == 0x1E) {
        std::uint8_t b = 0;
        switch (id) {
        case 1: b = config_.hiddenInputs ? kAllHidden : kInputs; break;
        case 2: b = config_.hiddenActuators ? kAllHidden : kActuators; break;
        case 3: b = config_.hiddenClass ? kAllHidden : kClass; break;
        default: return {kNegativeAnswer, 0x22, kNotSupported};
        }
        return Padded({0x62, 0x1E, id, b});
    }
    if (group == 0x22) return Padded({0x62, 0x22, Lo(kWorkingHours), Hi(kWorkingHours), Lo(kGlowCycles), Hi(kGlowCycles)});
    return {kNegativeAnswer, 0x22, kNotSupported};
}

std::vector<std::uint8_t> OrvikUnit::Eeprom(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    const std::uint8_t a = request.size() > 2 ? request[2] : 0;
    if (request[0] == 0x22) {
        std::vector<std::uint8_t> answer = {0x62, 0x21, a};
        for (std::size_t k = 0; k < kCellsPerRead; k++) answer.push_back(cells_[(a + k) % cells_.size()]);
        return answer;
    }
    if (!diagMode_ || !download_) {
        notes.push_back("orvik write refused outside diagnostic and download mode");
        return {kNegativeAnswer, 0x2E, kConditionsNotCorrect};
    }
    const std::uint8_t v = request.size() > 3 ? request[3] : 0;
    cells_[a] = v;
    notes.push_back("orvik cell " + FormatHex(&a, 1) + " = " + FormatHex(&v, 1));
    return Padded({0x6E, 0x21, a, v});
}

std::vector<std::uint8_t> OrvikUnit::Read(const std::vector<std::uint8_t>& request)
{
    const std::uint8_t id = request.size() > 1 ? request[1] : 0;
    switch (id) {
    case 0x02: return {0x61, 0x02, 0x12, 0x34, 0x56, 0x78, 0x9A};
    case 0x03: return Padded({0x61, 0x03, 0x00, 0x27, 0x19});
    case 0x04: return Padded({0x61, 0x04, 'O', 'R', 'V'});
    default: return {kNegativeAnswer, 0x21, kNotSupported};
    }
}

std::vector<std::uint8_t> OrvikUnit::Answer(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    const std::uint8_t service = request[0];
    const std::uint8_t answer = static_cast<std::uint8_t>(service + kAnswerFlag);
    switch (service) {
    case 0x81:
        diagMode_ = false;
        download_ = false;
        return Padded({0xC1, kKeyLow, kKeyHigh});
    case 0x21: return Read(request);
    case 0xA1: return Fault(request.size() > 1 ? request[1] : 0);
    case 0x14:
        notes.push_back("orvik faults cleared");
        faultRecords_ = 0;
        return Padded({answer});
    case 0x22:
        if (request.size() > 1 && request[1] == 0x21) return Eeprom(request, notes);
        return Value(request);
    case 0x2E: return Eeprom(request, notes);
    case 0x10:
        diagMode_ = true;
        return Padded({answer, 0x81});
    case 0x20:
        diagMode_ = false;
        notes.push_back("orvik diagnostic mode off");
        return Padded({answer});
    case 0x34:
        download_ = true;
        return Padded({answer, 0x01});
    case 0x31:
        notes.push_back("orvik test " + FormatHex(request));
        return Padded({answer, request.size() > 1 ? request[1] : kFill});
    default: return {kNegativeAnswer, service, kNotSupported};
    }
}

}  // namespace sim
