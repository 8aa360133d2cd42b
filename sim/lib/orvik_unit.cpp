/*
 * Simulates a diagnostic unit whose variants are described by a SevenByteModel, here the Orvik.
 * ParseSevenByteConfig turns a settings text into a config, the constructor fills the memory cells
 * and their check sums, and Answer then picks the reply by the service byte. The model says which
 * features exist, the config what the unit reports. Between requests the unit keeps its cells, the
 * number of fault records, the operating state and two mode flags; a cell write needs diagnostic
 * and download mode together, and service 81 resets both flags.
 */
#include "lib/orvik_unit.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "lib/hex_text.h"

namespace sim {

namespace {

using seven_byte::Hi;
using seven_byte::kFill;
using seven_byte::Lo;
using seven_byte::Number;
using seven_byte::Padded;

// Added to the service byte to form a positive answer: 14 gives 54, A1 gives E1.
constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kConditionsNotCorrect = 0x22;
constexpr std::uint8_t kOutOfRange = 0x31;
constexpr std::uint8_t kKeyLow = 0xCD;
constexpr std::uint8_t kKeyHigh = 0x04;
constexpr std::uint8_t kWrongKeyHigh = 0x05;
constexpr std::uint16_t kSignBit = 0x8000;
constexpr std::uint8_t kAllHidden = 0xFF;    // every two-bit field 3
constexpr std::size_t kCellsPerRead = 4;
constexpr std::uint16_t kSupplyMillivolts = 12600;
constexpr std::uint16_t kHeatingEnergy = 55;
constexpr std::uint16_t kFlameDetectorRaw = 15;   // 1.5 Ohm
// Two-bit fields, packed from the low bits up: 0x21 reads 1, 0, 2, 0. The next three bytes are
// packed the same way.
constexpr std::uint8_t kInputs = 0x21;     // main switch 1, PTO 0, D+ 2, flame 0
constexpr std::uint8_t kActuators = 0x16;  // fuel pump 2, glow plug 1, fan 1
constexpr std::uint8_t kClass = 0x14;      // ADR 0, diesel (1), 24 V (1)
constexpr std::uint8_t kOutputs = 0x09;    // operation indicator 1, vehicle fan relay 2
constexpr std::uint16_t kWorkingHours = 321;
constexpr std::uint16_t kGlowCycles = 4567;
// Counter bytes (mantissa in bits 2-7, decimal exponent in bits 0-1):
// boost 100, high 1000, middle 10, low 500, glow plug cycles 160.
constexpr std::uint8_t kCounterBytes[] = {0x29, 0x2A, 0x2B, 0x16, 0x41};
constexpr std::uint8_t kFaultHoursBase = 0x28;   // record k: 0x28 + k (100, 1000, 10, ...)
constexpr std::uint8_t kStateOff = 0x01;
constexpr std::uint8_t kStateDiagnostic = 0x26;


// The sign is a flag, not two's complement: -5 becomes 0x8005. The magnitude has to stay below
// 0x8000, or it runs into the flag.
std::uint16_t SignMagnitude(int value)
{
    return static_cast<std::uint16_t>(value < 0 ? (kSignBit | (-value)) : value);
}

// Each word sets one flag, so several hidden words add up. A model without the outputs field
// rejects that value like a misspelt one.
bool ParseHidden(const SevenByteModel& model, const std::string& value, SevenByteConfig& config)
{
    if (value == "inputs") config.hiddenInputs = true;
    else if (value == "actuators") config.hiddenActuators = true;
    else if (value == "class") config.hiddenClass = true;
    else if (value == "outputs" && model.outputs) config.hiddenOutputs = true;
    else return false;
    return true;
}

// One "key=value" word of the unit's own; false with error when it is not
// one or cannot be read, unknown set when the key is not the unit's.
bool ParseUnitWord(const SevenByteModel& model, const std::string& key, const std::string& value,
                   SevenByteConfig& config, bool& unknown, std::string& error)
{
    // Tells the two kinds of false apart: still false, the word was the unit's own but unreadable
    // and error is set; true, another parser may try it.
    unknown = false;
    long n = 0;
    if (key == "faults" || key == "current-temp" || key == "set-temp" || (key == "state" && model.operatingState)) {
        // The range check comes before the cast to one byte, which would turn 256 into 0.
        if (!Number(value, n) || (key == "state" && (n < 0 || n > 0xFF))) {
            error = "bad number in '" + key + "=" + value + "'";
            return false;
        }
        if (key == "faults") config.faultRecords = static_cast<int>(n);
        if (key == "current-temp") config.currentTemp = static_cast<int>(n);
        if (key == "set-temp") config.setTemp = static_cast<int>(n);
        if (key == "state") config.state = static_cast<std::uint8_t>(n);
        return true;
    }
    if (key == "hidden") {
        if (ParseHidden(model, value, config)) return true;
        error = "bad hidden '" + value + "'";
        return false;
    }
    unknown = true;
    return false;
}

}  // namespace

// The sum area covers cells 0 to 234 with the inverted XOR in cell 235, and cells 0 to 255 are
// open to writing.
const SevenByteModel kOrvikModel = {
    "orvik", 1, false, false, false, false, {{0, 234, 235, CellSum::InvertedXor8}}, 0, 255,
};

bool ParseSevenByteConfig(const SevenByteModel& model, const std::string& text, SevenByteConfig& config,
                          std::string& error)
{
    std::istringstream words(text);
    std::string word;
    // An empty text fails here too, as it has no first word.
    if (!(words >> word) || word != model.name) {
        error = std::string("not a ") + model.name + " model: '" + text + "'";
        return false;
    }
    // Collected apart and copied only at the end, so a bad word leaves the caller's config
    // untouched.
    SevenByteConfig parsed;
    while (words >> word) {
        // Splits at the first equals sign; further ones belong to the value.
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = std::string("bad ") + model.name + " setting '" + word + "'";
            return false;
        }
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        bool unknown = false;
        // The unit's own keys take precedence. A word it knows but cannot read stops the parse on
        // the next line, so the family parser sees unknown keys only.
        if (ParseUnitWord(model, key, value, parsed, unknown, error)) continue;
        if (!unknown) return false;
        if (!ParseKLineFamilyWord(key, value, parsed.family, error)) return false;
    }
    config = parsed;
    return true;
}

bool ParseOrvikConfig(const std::string& text, OrvikConfig& config, std::string& error)
{
    return ParseSevenByteConfig(kOrvikModel, text, config, error);
}

// faultRecords_ and state_ start as copies, so clearing faults or changing the mode leaves config_
// intact.
SevenByteUnit::SevenByteUnit(const SevenByteModel& model, const SevenByteConfig& config)
    : model_(model), config_(config), faultRecords_(config.faultRecords), state_(config.state)
{
    // The step 7 is odd, so 256 cells in a row all differ and a read from a wrong address shows:
    // cell 0 is 03, cell 1 is 0A, cell 37 wraps to 06. The sums have to be computed after this
    // fill.
    for (std::size_t i = 0; i < cells_.size(); i++) cells_[i] = static_cast<std::uint8_t>(i * 7 + 3);
    UpdateChecksums();
}

std::string SevenByteUnit::Note(const std::string& text) const
{
    return std::string(model_.name) + " " + text;
}

void SevenByteUnit::UpdateChecksums()
{
    for (const CellSumArea& area : model_.sums) {
        // Cells 03 and 0A would give 09 and store F6; the XOR over the area and its sum cell
        // together is then FF.
        if (area.kind == CellSum::InvertedXor8) {
            std::uint8_t x = 0;
            for (std::size_t i = area.first; i <= area.last; i++) x ^= cells_[i];
            cells_[area.at] = static_cast<std::uint8_t>(~x);
        } else {
            // Wraps at 65536 and is stored high byte first, so this kind takes two cells.
            std::uint16_t sum = 0;
            for (std::size_t i = area.first; i <= area.last; i++) sum = static_cast<std::uint16_t>(sum + cells_[i]);
            cells_[area.at] = Hi(sum);
            cells_[area.at + 1] = Lo(sum);
        }
    }
}

// Changes an answer to 81 in place, from C1 CD 04 to C1 CD 05; one shorter than three bytes stays
// as it is.
void SevenByteUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    if (answer.size() > 2) answer[2] = kWrongKeyHigh;
}

std::vector<std::uint8_t> SevenByteUnit::Fault(std::uint8_t number)
{
    const int record = number - model_.firstRecord + 1;   // 1 for the first
    // A number before the first record or past the last one is no error: it is echoed with fill
    // bytes, as happens for all numbers once the faults are cleared.
    if (record < 1 || record > faultRecords_) return Padded({0xE1, number, kFill, kFill, kFill});
    // Fault bytes a, b and the state: odd records actual (top bits 01).
    const std::uint8_t a = static_cast<std::uint8_t>(record + 2);
    // Record 1 thus gives 03 02 40 and record 2 gives 04 03 80.
    const std::uint8_t b = static_cast<std::uint8_t>(record % 2 ? 2 : 3);
    const std::uint8_t state = static_cast<std::uint8_t>(record % 2 ? 0x40 : 0x80);
    std::vector<std::uint8_t> answer = {0xE1, number, a, b, state};
    if (model_.faultHours) answer.push_back(static_cast<std::uint8_t>(kFaultHoursBase + record));
    return Padded(answer);
}

std::vector<std::uint8_t> SevenByteUnit::Fields(std::uint8_t id)
{
    std::uint8_t b = 0;
    switch (id) {
    case 1: b = config_.hiddenInputs ? kAllHidden : kInputs; break;
    case 2: b = config_.hiddenActuators ? kAllHidden : kActuators; break;
    case 3: b = config_.hiddenClass ? kAllHidden : kClass; break;
    case 4:
        // Refused with the same code as an unknown identifier.
        if (!model_.outputs) return {kNegativeAnswer, 0x22, kNotSupported};
        b = config_.hiddenOutputs ? kAllHidden : kOutputs;
        break;
    default: return {kNegativeAnswer, 0x22, kNotSupported};
    }
    return Padded({0x62, 0x1E, id, b});
}

std::vector<std::uint8_t> SevenByteUnit::Counters() const
{
    // Low bytes first: 321 is 0x0141 and goes out as 41 01, 4567 as D7 11.
    if (!model_.counterBytes)
        return Padded({0x62, 0x22, Lo(kWorkingHours), Hi(kWorkingHours), Lo(kGlowCycles), Hi(kGlowCycles)});
    // Two leading bytes and five counters make seven, with nothing left to pad.
    std::vector<std::uint8_t> answer = {0x62, 0x22};
    answer.insert(answer.end(), std::begin(kCounterBytes), std::end(kCounterBytes));
    return answer;
}

std::vector<std::uint8_t> SevenByteUnit::Value(const std::vector<std::uint8_t>& request)
{
    // Missing bytes count as 0, which matches no group and no identifier below, so a short request
    // is refused and not read past its end.
    const std::uint8_t group = request.size() > 1 ? request[1] : 0;
    const std::uint8_t id = request.size() > 2 ? request[2] : 0;
    if (group == 0x1D) {
        std::uint16_t w = 0;
        switch (id) {
        case 1: w = kSupplyMillivolts; break;
        case 2: w = kHeatingEnergy; break;
        case 3: w = SignMagnitude(config_.currentTemp); break;
        case 4: w = SignMagnitude(config_.setTemp); break;
        case 5: w = kFlameDetectorRaw; break;
        default: return {kNegativeAnswer, 0x22, kNotSupported};
        }
        // Low byte first: 12600 is 0x3138 and goes out as 38 31, a set temperature of -5 as 05 80.
        return Padded({0x62, 0x1D, id, Lo(w), Hi(w)});
    }
    if (group == 0x1E) return Fields(id);
    if (group == 0x20 && model_.operatingState && request.size() > 3 && request[2] == 0x52 && request[3] == 0x02)
        return Padded({0x62, 0x20, 0x52, 0x02, state_});
    if (group == 0x22) return Counters();
    return {kNegativeAnswer, 0x22, kNotSupported};
}

bool SevenByteUnit::WriteAllowed() const
{
    // Where there is an operating state it decides alone: a running heater has confirmed 10 81 and
    // set diagMode_, yet its cells stay locked.
    const bool fDiag = model_.operatingState ? state_ == kStateDiagnostic : diagMode_;
    return fDiag && download_;
}

std::vector<std::uint8_t> SevenByteUnit::Eeprom(const std::vector<std::uint8_t>& request,
                                                std::vector<std::string>& notes)
{
    const std::uint8_t a = request.size() > 2 ? request[2] : 0;
    // Shared by both services: 22 21 reads and 2E writes.
    if (request[0] == 0x22) {
        std::vector<std::uint8_t> answer = {0x62, 0x21, a};
        // The modulo wraps a read that starts near the last cell round to cell 0.
        for (std::size_t k = 0; k < kCellsPerRead; k++) answer.push_back(cells_[(a + k) % cells_.size()]);
        return answer;
    }
    // The mode is checked before the address, so outside the modes a forbidden cell also gets 22
    // and not 31.
    if (!WriteAllowed()) {
        notes.push_back(Note("write refused outside diagnostic and download mode"));
        return {kNegativeAnswer, 0x2E, kConditionsNotCorrect};
    }
    if (a < model_.writeFirst || a > model_.writeLast) {
        notes.push_back(Note("write refused outside its cells: " + FormatHex(&a, 1)));
        return {kNegativeAnswer, 0x2E, kOutOfRange};
    }
    const std::uint8_t v = request.size() > 3 ? request[3] : 0;
    // The sum cells are not recomputed here: they keep their old value until they are written as
    // well.
    cells_[a] = v;
    notes.push_back(Note("cell " + FormatHex(&a, 1) + " = " + FormatHex(&v, 1)));
    return Padded({0x6E, 0x21, a, v});
}

std::vector<std::uint8_t> SevenByteUnit::Read(const std::vector<std::uint8_t>& request)
{
    const std::uint8_t id = request.size() > 1 ? request[1] : 0;
    switch (id) {
    case 0x02: return {0x61, 0x02, 0x12, 0x34, 0x56, 0x78, 0x9A};
    case 0x03: return Padded({0x61, 0x03, 0x00, 0x27, 0x19});
    case 0x04: {
        const std::string name = model_.name;
        std::vector<std::uint8_t> answer = {0x61, 0x04};
        // The first three letters in capitals, 4F 52 56 for orvik, so a model name needs at least
        // three characters.
        for (std::size_t i = 0; i < 3; i++) answer.push_back(static_cast<std::uint8_t>(std::toupper(name[i])));
        return Padded(answer);
    }
    default: return {kNegativeAnswer, 0x21, kNotSupported};
    }
}

// A unit with an operating state enters its diagnostic state only from off;
// a running heater confirms 10 81 and runs on.
std::vector<std::uint8_t> SevenByteUnit::DiagOn()
{
    if (model_.operatingState && state_ == kStateOff) state_ = kStateDiagnostic;
    // Set even when the heater runs on; WriteAllowed decides what that is worth.
    diagMode_ = true;
    return Padded({0x50, 0x81});
}

std::vector<std::uint8_t> SevenByteUnit::DiagOff(std::vector<std::string>& notes)
{
    // download_ stays set, so after entering the diagnostic mode again no new 34 is needed before
    // a write.
    diagMode_ = false;
    // Returns to the configured state, undoing what DiagOn changed.
    if (model_.operatingState && state_ == kStateDiagnostic) state_ = config_.state;
    notes.push_back(Note("diagnostic mode off"));
    return Padded({0x60});
}

std::vector<std::uint8_t> SevenByteUnit::Answer(const std::vector<std::uint8_t>& request,
                                                std::vector<std::string>& notes)
{
    // The request must hold at least the service byte; the parameters behind it are checked where
    // they are read.
    const std::uint8_t service = request[0];
    const std::uint8_t answer = static_cast<std::uint8_t>(service + kAnswerFlag);
    switch (service) {
    case 0x81:
        // A new start drops both modes and leaves the diagnostic state. Written cells and cleared
        // faults stay as they are.
        diagMode_ = false;
        download_ = false;
        if (state_ == kStateDiagnostic) state_ = config_.state;
        return Padded({0xC1, kKeyLow, kKeyHigh});
    case 0x21: return Read(request);
    case 0xA1: return Fault(request.size() > 1 ? request[1] : 0);
    case 0x14:
        notes.push_back(Note("faults cleared"));
        // Only the working count goes to 0; Fault then finds no record for any number.
        faultRecords_ = 0;
        return Padded({answer});
    case 0x22:
        // Group 21 holds the cells, so it has to be taken out before Value, which would refuse it.
        if (request.size() > 1 && request[1] == 0x21) return Eeprom(request, notes);
        return Value(request);
    case 0x2E: return Eeprom(request, notes);
    case 0x10: return DiagOn();
    case 0x20: return DiagOff(notes);
    case 0x34:
        // Accepted in any mode, so 34 may come before or after 10; both are checked when the write
        // arrives.
        download_ = true;
        return Padded({answer, 0x01});
    case 0x31:
        // A test is only logged and its number echoed; nothing in the unit changes.
        notes.push_back(Note("test " + FormatHex(request)));
        return Padded({answer, request.size() > 1 ? request[1] : kFill});
    default: return {kNegativeAnswer, service, kNotSupported};
    }
}

}  // namespace sim
