/*
 * Plays the rulmax K-Line unit: ParseRulmaxConfig turns a settings text into a RulmaxConfig, and
 * Answer maps a request's service byte to a handler that returns the answer's data bytes. Handlers
 * share state that outlives a request: the session flag, download mode, the routine's switches,
 * the cells, the fault count and the sensor value. What one service sets, another reports, so a
 * routine shows up in the actuator fields and a set sensor in the voltages. Writing a cell takes
 * the component-test state and download mode together, and a routine can silence the unit for
 * good.
 */
#include "lib/rulmax_unit.h"

#include <cstdlib>
#include <sstream>

#include "lib/hex_text.h"
#include "lib/orvik_unit.h"

namespace sim {

namespace {

using seven_byte::Hi;
using seven_byte::kFill;
using seven_byte::Lo;
using seven_byte::Number;
using seven_byte::Padded;

// Added to the service byte for a positive answer: 14 is answered 54, 3E is answered 7E.
constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kSubFunctionNotSupported = 0x12;
constexpr std::uint8_t kConditionsNotCorrect = 0x22;
constexpr std::uint8_t kKeyLow = 0xCD;
constexpr std::uint8_t kKeyHigh = 0x04;
constexpr std::uint8_t kWrongKeyHigh = 0x05;
constexpr std::uint8_t kStateKomp = 0x30;     // the component-test state ...
constexpr std::uint8_t kStateKompEnd = 0x31;  // ... in its two codes
constexpr std::uint8_t kAllHidden = 0xFF;    // every two-bit field 3
constexpr std::uint8_t kOn = 1;
// The last cell in the sum, itself included; the two checksum cells follow directly and stay
// outside it.
constexpr std::size_t kChecksumTo = 0x2A;
constexpr std::size_t kChecksumLow = 0x2B;
constexpr std::size_t kChecksumHigh = 0x2C;
constexpr std::size_t kCellsPerRead = 4;
constexpr std::uint8_t kIdent[] = {0x56, 0x34, 0x12};     // cells 0..2: ident "123456"
constexpr std::uint8_t kCustomerId[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
constexpr std::uint8_t kWeek = 0x27;
constexpr std::uint8_t kYear = 0x19;
// Versions are plain binary tenths: 0x25 is 37, hence 3.7, and 0x12 is 18.
constexpr std::uint8_t kHwVersion = 0x25;   // 3.7
constexpr std::uint8_t kSwVersion = 0x12;   // 1.8
constexpr std::uint16_t kSupplyTenths = 131;      // 13.1 V
constexpr std::uint16_t kFlameSensorTenths = 15;  // 1.5 V
constexpr std::uint16_t kFanCounts = 77;          // 12.06 V
constexpr std::uint16_t kUpperThreshold = 80;
constexpr std::uint16_t kLowerThreshold = 70;
constexpr std::uint16_t kFlameDark = 4;
// Two-bit fields from the lowest bits up: 0x21 is 00 10 00 01 in binary, so the first field is 1,
// the third 2 and the others 0.
constexpr std::uint8_t kInputs = 0x21;      // main switch 1, UPFA 0, SHR 2, ECO 0
constexpr std::uint8_t kIndicators = 0x01;  // operation 1, flame 0
constexpr std::uint8_t kFuseOk = 0x00;
// Routine compares a request's switch bytes with this pattern, value by value; a 1 in place of the
// 3 is no match, though both count as on in Fields.
constexpr std::uint8_t kPumpTestRoutine[RulmaxUnit::kSwitches] = {0, 1, 0, 3, 0};

struct Hours {
    std::uint16_t hours;
    std::uint8_t minutes;
};
constexpr Hours kCounters[] = {{1234, 56}, {567, 8}, {1300, 5}};
constexpr std::uint32_t kStartCount = 0x012345;


// False means the key is not one of these, and the caller then offers the word to the family's
// parser. Numbers are not checked for range here; the answers later cut them to the width of their
// field.
bool ParseNumberWord(const std::string& key, long n, RulmaxConfig& parsed)
{
    if (key == "faults") parsed.faultRecords = static_cast<int>(n);
    else if (key == "program") parsed.testProgram = static_cast<int>(n);
    else if (key == "state") parsed.state = static_cast<int>(n);
    else if (key == "sensor-raw") parsed.sensorRaw = static_cast<int>(n);
    else if (key == "current-temp") parsed.currentTemp = static_cast<int>(n);
    else if (key == "mute-after-test") parsed.muteAfterTest = n != 0;
    else return false;
    return true;
}

bool ParseHidden(const std::string& value, RulmaxConfig& parsed)
{
    if (value == "inputs") parsed.hiddenInputs = true;
    else if (value == "actuators") parsed.hiddenActuators = true;
    else if (value == "indicators") parsed.hiddenIndicators = true;
    else if (value == "fuse") parsed.hiddenFuse = true;
    else return false;
    return true;
}

}  // namespace

bool ParseRulmaxConfig(const std::string& text, RulmaxConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "rulmax") {
        error = "not a rulmax model: '" + text + "'";
        return false;
    }
    RulmaxConfig parsed;
    // Words are tried in a fixed order: hidden, then the numeric keys, then the family's words.
    // One of the numeric keys with a value that is no number also ends up at the family's parser,
    // which decides whether the text fails and with what message.
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad rulmax setting '" + word + "'";
            return false;
        }
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        long n = 0;
        if (key == "hidden") {
            if (!ParseHidden(value, parsed)) {
                error = "bad hidden '" + value + "'";
                return false;
            }
        } else if (Number(value, n) && ParseNumberWord(key, n, parsed)) {
            continue;
        } else if (!ParseKLineFamilyWord(key, value, parsed.family, error)) {
            return false;
        }
    }
    // Reached only when every word was accepted, so a failed parse leaves config as it was.
    config = parsed;
    return true;
}

// The fault count and the sensor value are copied out of the configuration because services 14 and
// 3B change them while the unit runs.
RulmaxUnit::RulmaxUnit(const RulmaxConfig& config)
    : config_(config), faultRecords_(config.faultRecords), sensorRaw_(config.sensorRaw)
{
    // Gives each cell a value that depends on its index, modulo 256: cell 10 holds 73, cell 100
    // holds 703 - 512 = 191. The ident then replaces the first three, and the checksum has to come
    // last because it covers them.
    for (std::size_t i = 0; i < cells_.size(); i++) cells_[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (std::size_t i = 0; i < sizeof(kIdent); i++) cells_[i] = kIdent[i];
    UpdateChecksum();
}

// Sums 43 cells, at most 43 * 255 = 10965, so 16 bits cannot overflow. Only the constructor calls
// this: a cell written later by 2E leaves the stored sum as it is until the tester writes those
// two cells as well.
void RulmaxUnit::UpdateChecksum()
{
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i <= kChecksumTo; i++) sum = static_cast<std::uint16_t>(sum + cells_[i]);
    cells_[kChecksumLow] = Lo(sum);
    cells_[kChecksumHigh] = Hi(sum);
}

// A configured state of 0x30 or 0x31 counts as well as a session opened by 10, and it still counts
// after 20 has ended the session.
bool RulmaxUnit::InKompState() const
{
    return komp_ || config_.state == kStateKomp || config_.state == kStateKompEnd;
}

void RulmaxUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    // Turns the key bytes CD 04 of the start answer into CD 05. The size test matters because a
    // muted unit returns an empty answer.
    if (answer.size() > 2) answer[2] = kWrongKeyHigh;
}

std::vector<std::uint8_t> RulmaxUnit::Fault(std::uint8_t record)
{
    // Record 0 and numbers past the count get the end marker, a record of FF bytes. After 14 the
    // count is 0, so every number does.
    if (record == 0 || record > faultRecords_) return Padded({0xE1, record, kFill, kFill});
    // Type 3, 4, 5, ... with qualifiers 1, 0, 1, ...; the counter is the record's number.
    const std::uint8_t type = static_cast<std::uint8_t>(record + 2);
    const std::uint8_t qualifier = static_cast<std::uint8_t>(record % 2);
    // Record 3 gives E1 03 05 01 00 03 FF: type 5, qualifier 1, counter 3.
    return Padded({0xE1, record, type, qualifier, 0x00, record});
}

std::vector<std::uint8_t> RulmaxUnit::Voltages(std::uint8_t id)
{
    const std::uint16_t sensor = static_cast<std::uint16_t>(sensorRaw_);
    // Words go out low byte first, unlike the counters: 131 tenths is sent as 83 00.
    switch (id) {
    case 0x02: return Padded({0x62, 0x1D, id, Lo(sensor), Hi(sensor), Lo(kSupplyTenths), Hi(kSupplyTenths)});
    case 0x04: return Padded({0x62, 0x1D, id, Lo(kFanCounts), Hi(kFanCounts), Lo(kFlameSensorTenths), Hi(kFlameSensorTenths)});
    case 0x06: {
        // An open session hides the configured state and reports 0x30; after 20 the configured one
        // shows again.
        const std::uint8_t state = komp_ ? kStateKomp : static_cast<std::uint8_t>(config_.state);
        // A negative temperature goes out in two's complement: -5 becomes FFFB, sent as FB FF.
        const std::uint16_t temp = static_cast<std::uint16_t>(config_.currentTemp);
        return Padded({0x62, 0x1D, id, state, 0x00, Lo(temp), Hi(temp)});
    }
    case 0x08:
        return Padded({0x62, 0x1D, id, Lo(kLowerThreshold), Hi(kLowerThreshold), Lo(kUpperThreshold), Hi(kUpperThreshold)});
    case 0x09: return Padded({0x62, 0x1D, id, Lo(kFlameDark), Hi(kFlameDark)});
    default: return {kNegativeAnswer, 0x22, kSubFunctionNotSupported};
    }
}

// The switch fields; the actuators show what the routine has switched on.
std::vector<std::uint8_t> RulmaxUnit::Fields(std::uint8_t id)
{
    std::uint8_t b = 0;
    switch (id) {
    case 0x01: b = config_.hiddenInputs ? kAllHidden : kInputs; break;
    case 0x02: {
        // The routine's switch order differs from the field order, so each switch is picked by
        // index: 0 is spark, 1 fan, 2 pump, 3 valve. A value other than zero reads as 1, so
        // switches 0,1,0,3,0 give fan 1 and valve 1, which is 0x41.
        const std::uint8_t fan = switches_[1] ? kOn : 0;
        const std::uint8_t pump = switches_[2] ? kOn : 0;
        const std::uint8_t spark = switches_[0] ? kOn : 0;
        const std::uint8_t valve = switches_[3] ? kOn : 0;
        b = config_.hiddenActuators ? kAllHidden
                                    : static_cast<std::uint8_t>(fan | (pump << 2) | (spark << 4) | (valve << 6));
        break;
    }
    case 0x03: b = config_.hiddenIndicators ? kAllHidden : kIndicators; break;
    case 0x05: b = config_.hiddenFuse ? kAllHidden : kFuseOk; break;
    default: return {kNegativeAnswer, 0x22, kSubFunctionNotSupported};
    }
    return Padded({0x62, 0x1E, id, b});
}

std::vector<std::uint8_t> RulmaxUnit::Counter(std::uint8_t id)
{
    if (id < sizeof(kCounters) / sizeof(kCounters[0])) {
        const Hours& h = kCounters[id];
        // High byte first: 1234 hours 56 minutes is 04 D2 38, and the answer reads 62 22 00 04 D2
        // 38 FF.
        return Padded({0x62, 0x22, id, Hi(h.hours), Lo(h.hours), h.minutes});
    }
    if (id == 0x03) {
        return Padded({0x62, 0x22, id, static_cast<std::uint8_t>(kStartCount >> 16),
                       static_cast<std::uint8_t>(kStartCount >> 8), static_cast<std::uint8_t>(kStartCount)});
    }
    return {kNegativeAnswer, 0x22, kSubFunctionNotSupported};
}

// A missing byte counts as 0: 22 22 alone is answered as counter 0, while 22 alone has group 0 and
// is refused.
std::vector<std::uint8_t> RulmaxUnit::Value(const std::vector<std::uint8_t>& request)
{
    const std::uint8_t group = request.size() > 1 ? request[1] : 0;
    const std::uint8_t id = request.size() > 2 ? request[2] : 0;
    if (group == 0x1D) return Voltages(id);
    if (group == 0x1E) return Fields(id);
    if (group == 0x22) return Counter(id);
    return {kNegativeAnswer, 0x22, kSubFunctionNotSupported};
}

// Serves both directions, told apart by the service byte. Reading is open in any state; three head
// bytes and four cells make seven, so it needs no padding.
std::vector<std::uint8_t> RulmaxUnit::Eeprom(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    const std::uint8_t a = request.size() > 2 ? request[2] : 0;
    if (request[0] == 0x22) {
        std::vector<std::uint8_t> answer = {0x62, 0x21, a};
        // The index wraps, so a read that begins at the last cell goes on with cell 0.
        for (std::size_t k = 0; k < kCellsPerRead; k++) answer.push_back(cells_[(a + k) % cells_.size()]);
        return answer;
    }
    // Both conditions must hold: 10 (or a configured test state) and then 34. The start request 81
    // takes download mode away again, but 20 only ends the session.
    if (!InKompState() || !download_) {
        notes.push_back("rulmax write refused outside KOMP and download mode");
        return {kNegativeAnswer, 0x2E, kConditionsNotCorrect};
    }
    const std::uint8_t v = request.size() > 3 ? request[3] : 0;
    cells_[a] = v;
    notes.push_back("rulmax cell " + FormatHex(&a, 1) + " = " + FormatHex(&v, 1));
    return Padded({0x6E, 0x21, a, v});
}

std::vector<std::uint8_t> RulmaxUnit::Read(const std::vector<std::uint8_t>& request)
{
    const std::uint8_t id = request.size() > 1 ? request[1] : 0;
    switch (id) {
    case 0x02: {
        std::vector<std::uint8_t> answer = {0x61, 0x02};
        // Five id bytes after the two head bytes fill the seven exactly; a longer or shorter id
        // would change the answer's length.
        answer.insert(answer.end(), std::begin(kCustomerId), std::end(kCustomerId));
        return answer;
    }
    case 0x03:
        return {0x61, 0x03, static_cast<std::uint8_t>(config_.testProgram), kWeek, kYear, kHwVersion, kSwVersion};
    case 0x04: return Padded({0x61, 0x04, 'R', 'M', 'X'});
    default: return {kNegativeAnswer, 0x21, kSubFunctionNotSupported};
    }
}

std::vector<std::uint8_t> RulmaxUnit::Routine(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    if (request.size() < 2 + kSwitches || request[1] != 0x02) return {kNegativeAnswer, 0x31, kSubFunctionNotSupported};
    bool pumpTest = true;
    for (std::size_t i = 0; i < kSwitches; i++) {
        // The switch is stored before it is compared, so the whole set is taken over even when an
        // early byte already differs from the pattern.
        switches_[i] = request[2 + i];
        pumpTest = pumpTest && switches_[i] == kPumpTestRoutine[i];
    }
    notes.push_back("rulmax routine " + FormatHex(request.data(), 2 + kSwitches));
    if (pumpTest && config_.muteAfterTest) {
        // This request still gets its 71 02; the silence begins with the next one. No service ends
        // it, since Answer tests muted_ before it looks at the request.
        muted_ = true;
        notes.push_back("rulmax falls silent");
    }
    return Padded({0x71, 0x02});
}

std::vector<std::uint8_t> RulmaxUnit::SetSensor(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    if (request.size() < 5 || request[1] != 0x1D || request[2] != 0x02) return {kNegativeAnswer, 0x3B, kSubFunctionNotSupported};
    // The request carries the low byte first: 3B 1D 02 83 00 sets 131, which 22 1D 02 then
    // reports. The note puts the high byte first.
    sensorRaw_ = request[3] | (request[4] << 8);
    notes.push_back("rulmax sensor " + FormatHex(&request[4], 1) + FormatHex(&request[3], 1));
    return Padded({0x7B, 0x1D, 0x02});
}

std::vector<std::uint8_t> RulmaxUnit::Session(std::uint8_t service, std::vector<std::string>& notes)
{
    if (service == 0x10) {
        komp_ = true;
        notes.push_back("rulmax session");
        return Padded({0x50, 0x01});
    }
    komp_ = false;
    // Ending the session switches everything off, so the actuator fields read 0 afterwards unless
    // they are hidden.
    switches_.fill(0);
    notes.push_back("rulmax session end");
    return Padded({0x60});
}

// The request must hold at least its service byte, which is read unchecked; the handlers test for
// the bytes after it themselves.
std::vector<std::uint8_t> RulmaxUnit::Answer(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    if (muted_) return {};
    const std::uint8_t service = request[0];
    const std::uint8_t answer = static_cast<std::uint8_t>(service + kAnswerFlag);
    switch (service) {
    case 0x81:
        // A new start drops download mode but leaves the session flag and the switches alone.
        download_ = false;
        return Padded({0xC1, kKeyLow, kKeyHigh});
    case 0x21: return Read(request);
    case 0xA1: return Fault(request.size() > 1 ? request[1] : 0);
    case 0x14:
        notes.push_back("rulmax faults cleared");
        faultRecords_ = 0;
        return Padded({answer});
    case 0x22:
        // The cells share service 22 with the measured values, so group 21 is taken out first;
        // Value would refuse it.
        if (request.size() > 1 && request[1] == 0x21) return Eeprom(request, notes);
        return Value(request);
    case 0x2E: return Eeprom(request, notes);
    case 0x3E: return Padded({answer});
    case 0x10:
    case 0x20: return Session(service, notes);
    case 0x34:
        download_ = true;
        return Padded({answer, 0x01});
    case 0x31: return Routine(request, notes);
    case 0x3B: return SetSensor(request, notes);
    default: return {kNegativeAnswer, service, kNotSupported};
    }
}

}  // namespace sim
