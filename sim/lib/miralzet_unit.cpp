/*
 * Plays a control unit on a K-Line: a settings text becomes a config, and from it the unit turns
 * request bytes into answer bytes and log notes. Requests come in through Answers, which settles
 * the fault memory, fault clearing and the switch to block mode itself and leaves the rest to the
 * family base class; Answer and its helpers build the single answers. In block mode BlockTelegram
 * serves cell reads and writes instead. Fault records, operating-data cells and the heater state
 * change as requests arrive and carry over to later ones, while the config stays as parsed.
 */
#include "lib/miralzet_unit.h"

#include <cstdlib>
#include <sstream>

#include "lib/hex_text.h"

namespace sim {

namespace {

// Added to a service byte to form its positive answer: 3C gives 7C, 81 gives C1, 14 gives 54. The
// routines answered with kRoutineAnswer are the exception.
constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kSubFunctionNotSupported = 0x12;
constexpr std::uint8_t kConditionsNotCorrect = 0x22;
// Used for the answer to 31 03, where the refusal 7F 31 23 goes out together with the switch to
// block mode.
constexpr std::uint8_t kNotReady = 0x23;

constexpr std::uint8_t kStartCommunication = 0x81;
constexpr std::uint8_t kStopCommunication = 0x82;
constexpr std::uint8_t kIdentification = 0x3C;
constexpr std::uint8_t kFaultMemory = 0xA1;
constexpr std::uint8_t kClearFaults = 0x14;
constexpr std::uint8_t kRoutine = 0x31;
constexpr std::uint8_t kStopRoutine = 0x32;
constexpr std::uint8_t kOperatingData = 0x2A;
constexpr std::uint8_t kRoutineAnswer = 0x73;   // 31 04, 31 06 and 31 22 are answered 73

constexpr std::uint8_t kPrime = 0x01;
constexpr std::uint8_t kClearFaultsEnd = 0x02;
constexpr std::uint8_t kBlockRequest = 0x03;
constexpr std::uint8_t kCo2Cold = 0x04;
constexpr std::uint8_t kCo2 = 0x06;
constexpr std::uint8_t kHeater = 0x22;
constexpr std::uint8_t kComponentTest = 0x23;
constexpr std::uint8_t kHeaterOnArg = 0xFF;
constexpr std::uint8_t kHeaterOffArg = 0x00;
constexpr std::uint8_t kKeepAliveArg = 0x01;
constexpr std::uint8_t kRunning = 0x01;
constexpr std::uint8_t kDataGroup = 0x01;
constexpr std::uint8_t kDataValues = 0x01;
constexpr std::uint8_t kDataOutputs = 0x02;
constexpr std::uint8_t kDataCo2 = 0x05;
// Tested as a mask on the component byte, so 02, 03 and 06 all run the fan while 01 and 04 do not.
constexpr std::uint8_t kFanBit = 0x02;

constexpr std::uint8_t kIdentRead = 0x11;
constexpr std::uint8_t kWorkRead = 0x13;
constexpr std::uint8_t kWorkWrite = 0x0C;
constexpr std::uint8_t kRawRead = 0x03;
constexpr std::uint8_t kRawWrite = 0x04;
constexpr std::uint8_t kRawBegin = 0x1B;
constexpr std::uint8_t kRawLeave = 0x09;

constexpr std::uint8_t kKeyHigh = 0xC2;
constexpr std::uint8_t kKeyLow = 0x46;
constexpr std::uint8_t kWrongKeyLow = 0x47;
// Position of the low key byte in C1 C2 46, counted from the service byte at 0.
constexpr std::size_t kKeyLowIndex = 2;
constexpr std::uint8_t kFaultRecord = 0xE1;
constexpr std::uint8_t kEndCode = 0xFF;
constexpr std::uint8_t kFiller = 0x00;
constexpr std::uint16_t kFanFaultCode = 0x9821;
// Both ends of the new range count as new: 7 and 79 are new, 6 and 80 are old.
constexpr std::uint8_t kOldId14 = 6, kNewId14 = 7, kNewFirst = 7, kNewLast = 79;
constexpr std::uint8_t kOffOld = 0x00, kOffNew = 0x50;
constexpr unsigned kBitsPerByte = 8;
// Upper limits for numbers in the settings text. They keep the later casts to byte and word from
// cutting off digits; kMaxByte is also the mask in Lo.
constexpr long kMaxByte = 0xFF, kMaxWord = 0xFFFF, kMaxGapMs = 10000, kMaxCount = 1000;
constexpr int kAnyBase = 0, kHexBase = 16;

// Answer values of the unit (bytes of 2A 01 01 and 2A 01 02).
constexpr std::uint8_t kTempRaw = 60, kFlameRaw = 30, kVoltageRaw = 180, kMinVoltageRaw = 150;
constexpr std::uint8_t kFanRaw = 127, kGlowPercent = 40, kPumpDivisor = 50, kOutputs = 0x03, kInputs = 0x05;
constexpr std::uint8_t kRecordState = 0x00, kRecordTempRaw = 65;
// The customer id and versions of the identification.
const std::uint8_t kCustomerId[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
constexpr std::uint8_t kFuelDiesel = 0x0D, kHwHigh = 0x01, kSwHigh = 0x02, kSwLow = 0x10;

// The cells of the part numbers the burner-motor analysis looks for.
const std::pair<std::uint8_t, std::uint8_t> kAnalysisCells[] = {
    {248, 0x73}, {249, 0x19}, {250, 0x48}, {251, 'K'}, {252, 0x75}, {253, 0x20}, {254, 0x83}, {223, 'K'},
};

// The code goes out high byte first, so 9821 is sent as 98 (Hi) and then 21 (Lo).
std::uint8_t Hi(std::uint16_t w) { return static_cast<std::uint8_t>(w >> kBitsPerByte); }
std::uint8_t Lo(std::uint16_t w) { return static_cast<std::uint8_t>(w & kMaxByte); }


// Splits at commas, then each item at colons: "9821:01:05" becomes code 9821, flag 01, counter 05.
// An empty text gives an empty list and succeeds; an item with fewer than three parts fails the
// whole setting. Records read before the failure stay in faults, so the caller must not use the
// list after false.
bool ParseFaults(const std::string& text, std::vector<MiralzetFault>& faults)
{
    std::istringstream items(text);
    std::string item;
    faults.clear();
    while (std::getline(items, item, ',')) {
        std::istringstream parts(item);
        std::string code, flag, counter;
        long c = 0, f = 0, n = 0;
        if (!std::getline(parts, code, ':') || !std::getline(parts, flag, ':') || !std::getline(parts, counter))
            return false;
        if (!ParseKLineNumber(code, kHexBase, kMaxWord, c) || !ParseKLineNumber(flag, kHexBase, kMaxByte, f) ||
            !ParseKLineNumber(counter, kHexBase, kMaxByte, n))
            return false;
        faults.push_back({static_cast<std::uint16_t>(c), static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(n)});
    }
    return true;
}

// Reads "AA:DD" as two hex bytes, so "10:AB" stores AB in cell 10 hex. Both halves are parsed
// before the store, which leaves the cells unchanged when either is bad.
bool ParseCell(const std::string& text, std::array<std::uint8_t, kKLineCells>& cells)
{
    const std::size_t colon = text.find(':');
    std::uint8_t cell = 0, value = 0;
    if (colon == std::string::npos || !ParseHexByte(text.substr(0, colon), cell) ||
        !ParseHexByte(text.substr(colon + 1), value))
        return false;
    cells[cell] = value;
    return true;
}

// Accepts exactly "0" or "1"; for anything else flag keeps its value.
bool ParseFlag(const std::string& value, bool& flag)
{
    if (value != "0" && value != "1") return false;
    flag = value == "1";
    return true;
}

// Applies one key=value pair to c. Several branches store their value before ok is looked at, so c
// may hold a bad setting after false and has to be dropped as a whole.
bool ParseWord(const std::string& key, const std::string& value, MiralzetConfig& c, std::string& error)
{
    long n = 0;
    bool ok = true;
    // generation and id14 write the same field, so whichever is parsed last decides the byte.
    if (key == "generation") {
        ok = value == "old" || value == "new";
        c.id14 = value == "new" ? kNewId14 : kOldId14;
    } else if (key == "id14") {
        ok = ParseKLineNumber(value, kAnyBase, kMaxByte, n);
        c.id14 = static_cast<std::uint8_t>(n);
    } else if (key == "faults") {
        ok = ParseFaults(value, c.faults);
    } else if (key == "fan-raises") {
        ok = ParseFlag(value, c.fanRaises);
    } else if (key == "state") {
        ok = ParseKLineNumber(value, kAnyBase, kMaxByte, n);
        // Parsed values lie in 0 to 255, which leaves -1 free to mean that no state was set.
        c.state = static_cast<int>(n);
    } else if (key == "co2") {
        ok = ParseKLineNumber(value, kAnyBase, kMaxByte, n);
        c.co2 = static_cast<std::uint8_t>(n);
    } else if (key == "co2-refuse") {
        ok = ParseFlag(value, c.co2Refuse);
    } else if (key == "co2-silence") {
        ok = ParseFlag(value, c.co2Silence);
    } else if (key == "keepalive-nak") {
        ok = ParseFlag(value, c.keepAliveNak);
    } else if (key == "keepalive-off") {
        ok = ParseKLineNumber(value, kAnyBase, kMaxCount, n);
        c.keepAliveOff = static_cast<int>(n);
    } else if (key == "analysis-unit") {
        // Only "1" is accepted; the part numbers are left out by omitting the word, and "0" is an
        // error.
        ok = value == "1";
        for (const auto& cell : kAnalysisCells) c.family.block.cells[cell.first] = cell.second;
    } else if (key == "ident") {
        ok = ParseCell(value, c.ident);
    } else if (key == "work") {
        ok = ParseCell(value, c.work);
    } else if (key == "stream-gap-ms") {
        ok = ParseKLineNumber(value, kAnyBase, kMaxGapMs, n);
        // The setting is in milliseconds, the config field in microseconds.
        c.streamGapUs = n * kUsPerMs;
    } else {
        // Returns directly because the family parser fills in its own error, which the general
        // message below would overwrite.
        return ParseKLineFamilyWord(key, value, c.family, error);
    }
    if (!ok) error = "bad miralzet setting " + key + "='" + value + "'";
    return ok;
}


}  // namespace

// Works on a local config and copies it out only on success, so the caller's config is untouched
// when the text is refused.
bool ParseMiralzetConfig(const std::string& text, MiralzetConfig& config, std::string& error)
{
    MiralzetConfig parsed;
    parsed.family.address = kMiralzetAddress;
    // Identification and operating-data cells differ from every other cell.
    for (std::size_t i = 0; i < kKLineCells; i++) {
        // The fill comes before the words are parsed so that ident= and work= can replace single
        // cells. The cast wraps at 256: ident cell 1 holds 14 and cell 23 holds 0 (11 * 23 + 3 =
        // 256). As 11 and 17 are odd, no value repeats within 256 cells in a row.
        parsed.ident[i] = static_cast<std::uint8_t>(11 * i + 3);
        parsed.work[i] = static_cast<std::uint8_t>(17 * i + 5);
    }
    const auto parseWord = [&parsed](const std::string& key, const std::string& value, std::string& e) {
        return ParseWord(key, value, parsed, e);
    };
    if (!ParseKLineUnitWords(text, "miralzet", parseWord, error)) return false;
    config = parsed;
    return true;
}

// Faults and operating-data cells are copied out of the config because requests change them:
// clearing and fan runs alter faults_, block writes alter work_.
MiralzetUnit::MiralzetUnit(const MiralzetConfig& config) : config_(config), faults_(config.faults), work_(config.work)
{
}

// Decides only which operating state is reported when the settings give none.
bool MiralzetUnit::NewGeneration() const
{
    return config_.id14 >= kNewFirst && config_.id14 <= kNewLast;
}

// Spoils the low key byte in place: C1 C2 46 becomes C1 C2 47. Answers of fewer than three bytes
// are left alone.
void MiralzetUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    if (answer.size() > kKeyLowIndex) answer[kKeyLowIndex] = kWrongKeyLow;
}

// Sends one telegram per record and then the end record E1 FF FF 00. A record 9821:01:05 goes out
// as E1 98 21 00 01 05 00 41. The first telegram has gap 0 and the later ones the stream gap, so
// with no faults the end record goes out alone with gap 0.
KLineAnswer MiralzetUnit::FaultMemory() const
{
    KLineAnswer answer;
    for (const MiralzetFault& f : faults_)
        answer.telegrams.push_back(KLineTelegramAfter({kFaultRecord, Hi(f.code), Lo(f.code), kFiller, f.flag, f.counter,
                                             kRecordState, kRecordTempRaw},
                                            answer.telegrams.empty() ? 0 : config_.streamGapUs));
    answer.telegrams.push_back(
        KLineTelegramAfter({kFaultRecord, kEndCode, kEndCode, kFiller}, answer.telegrams.empty() ? 0 : config_.streamGapUs));
    return answer;
}

// Builds 15 data bytes whose order is fixed by position. With the service counted as byte 3, the
// customer id fills bytes 5 to 9, the fuel type is byte 10 and id14 lands on byte 14, so inserting
// or dropping a byte shifts the generation mark.
std::vector<std::uint8_t> MiralzetUnit::Identification() const
{
    std::vector<std::uint8_t> data = {kIdentification + kAnswerFlag, 0x00};
    data.insert(data.end(), std::begin(kCustomerId), std::end(kCustomerId));
    data.insert(data.end(), {kFuelDiesel, kFiller, kFiller, kHwHigh, config_.id14, kSwHigh, kSwLow, kFiller});
    return data;
}

// Raises the counter of each stored record with code 9821 and notes each new value. Once the
// faults are cleared there is nothing left to raise. The counter is one byte, so FF goes on to 00.
void MiralzetUnit::FanRun(std::vector<std::string>& notes)
{
    if (!config_.fanRaises) return;
    for (MiralzetFault& f : faults_) {
        if (f.code != kFanFaultCode) continue;
        f.counter++;
        notes.push_back("miralzet fault counter " + FormatHex(&f.counter, 1));
    }
}

// FF switches on, 00 switches off, and any other argument counts as a keep-alive.
std::vector<std::uint8_t> MiralzetUnit::HeaterRoutine(std::uint8_t argument, std::vector<std::string>& notes)
{
    if (argument == kHeaterOnArg) {
        heaterOn_ = true;
        // Counting restarts with each switch-on, so keepalive-off=N applies to every heater run
        // anew.
        keepAlives_ = 0;
        notes.push_back("miralzet heater on");
        return {kRoutineAnswer, kHeater, kRunning};
    }
    if (argument == kHeaterOffArg) {
        heaterOn_ = false;
        notes.push_back("miralzet heater off");
        return {kRoutineAnswer, kHeater, 0x00};
    }
    notes.push_back("miralzet keep-alive");
    // Refused before the count, so with keepalive-nak=1 the keep-alives never bring on the
    // switch-off.
    if (config_.keepAliveNak) return {kNegativeAnswer, kRoutine, kConditionsNotCorrect};
    keepAlives_++;
    // With keepalive-off=3 the first two keep-alives answer 73 22 01 and the third 73 22 00. After
    // that the heater stays off until the next FF; 0 disables the limit.
    if (config_.keepAliveOff > 0 && keepAlives_ >= config_.keepAliveOff) heaterOn_ = false;
    return {kRoutineAnswer, kHeater, static_cast<std::uint8_t>(heaterOn_ ? kRunning : 0x00)};
}

// A missing routine or argument byte is read as 00, so a bare 31 22 switches the heater off and a
// bare 31 is refused with 7F 31 12.
std::vector<std::uint8_t> MiralzetUnit::Routine(const std::vector<std::uint8_t>& request,
                                                std::vector<std::string>& notes)
{
    const std::uint8_t positive = kRoutine + kAnswerFlag;
    const std::uint8_t routine = request.size() > 1 ? request[1] : kFiller;
    const std::uint8_t argument = request.size() > 2 ? request[2] : kFiller;
    switch (routine) {
    case kPrime: return {positive, kPrime};
    case kClearFaultsEnd: return {positive, kClearFaultsEnd};
    case kComponentTest:
        notes.push_back("miralzet component " + FormatHex(&argument, 1));
        if (argument & kFanBit) FanRun(notes);
        return {positive, kComponentTest};
    case kCo2Cold:
    case kCo2:
        notes.push_back("miralzet co2 " + FormatHex(&argument, 1));
        // The note is already written at this point, so an unanswered CO2 request still shows in
        // the log. Silence is checked first and wins over co2-refuse when both are set.
        if (config_.co2Silence) return {};
        if (config_.co2Refuse) return {kNegativeAnswer, kRoutine, kConditionsNotCorrect};
        return {kRoutineAnswer, routine, 0x00};
    case kHeater: return HeaterRoutine(argument, notes);
    default: return {kNegativeAnswer, kRoutine, kSubFunctionNotSupported};
    }
}

// Answers repeat the group but not the block number, so 2A 01 05 with the default value gives 6A
// 01 80 00 and the tester must remember what it asked for.
std::vector<std::uint8_t> MiralzetUnit::OperatingData(const std::vector<std::uint8_t>& request) const
{
    const std::uint8_t positive = kOperatingData + kAnswerFlag;
    const std::uint8_t group = request.size() > 1 ? request[1] : kFiller;
    const std::uint8_t which = request.size() > 2 ? request[2] : kFiller;
    if (group != kDataGroup) return {kNegativeAnswer, kOperatingData, kSubFunctionNotSupported};
    // A configured state, 0 included, wins over the generation's own off code.
    const std::uint8_t state =
        config_.state >= 0 ? static_cast<std::uint8_t>(config_.state) : (NewGeneration() ? kOffNew : kOffOld);
    switch (which) {
    case kDataValues: return {positive, kDataGroup, kTempRaw, kFlameRaw, kVoltageRaw, kMinVoltageRaw, state};
    case kDataOutputs: return {positive, kDataGroup, kFanRaw, kGlowPercent, kFiller, kPumpDivisor, kOutputs, kInputs};
    case kDataCo2: return {positive, kDataGroup, config_.co2, kFiller};
    default: return {kNegativeAnswer, kOperatingData, kSubFunctionNotSupported};
    }
}

// Builds the single-telegram answers. The request must hold at least the service byte, which is
// read without a size check.
std::vector<std::uint8_t> MiralzetUnit::Answer(const std::vector<std::uint8_t>& request,
                                               std::vector<std::string>& notes)
{
    const std::uint8_t service = request[0];
    switch (service) {
    case kStartCommunication: return {kStartCommunication + kAnswerFlag, kKeyHigh, kKeyLow};
    case kIdentification:
        if (request.size() > 1 && request[1] == 0x00) return Identification();
        return {kNegativeAnswer, service, kSubFunctionNotSupported};
    case kRoutine: return Routine(request, notes);
    // The answer is 72 23 whatever routine the request names; only the note shows its argument.
    case kStopRoutine: {
        const std::uint8_t argument = request.size() > 2 ? request[2] : kFiller;
        notes.push_back("miralzet stop routine " + FormatHex(&argument, 1));
        return {kStopRoutine + kAnswerFlag, kComponentTest};
    }
    case kOperatingData: return OperatingData(request);
    case kStopCommunication: return {kStopCommunication + kAnswerFlag};
    default: return {kNegativeAnswer, service, kNotSupported};
    }
}

// Takes first the requests that need more than plain answer bytes: A1 can send several telegrams
// and 31 03 sets a flag on the answer. The rest go to the base class. The request must not be
// empty.
KLineAnswer MiralzetUnit::Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    notes.push_back("miralzet request " + FormatHex(request));
    const std::uint8_t service = request[0];
    if (service == kFaultMemory) return FaultMemory();
    if (service == kClearFaults) {
        // Empties only the working list, so a following A1 gets just the end record.
        faults_.clear();
        notes.push_back("miralzet faults cleared");
        KLineAnswer answer;
        answer.telegrams.push_back(KLineTelegramAfter({kClearFaults + kAnswerFlag}, 0));
        return answer;
    }
    if (service == kRoutine && request.size() > 1 && request[1] == kBlockRequest) {
        KLineAnswer answer;
        answer.telegrams.push_back(KLineTelegramAfter({kNegativeAnswer, kRoutine, kNotReady}, 0));
        // The mode switch travels with the answer; without this flag the 7F 31 23 would be a plain
        // refusal.
        answer.enterBlockMode = true;
        return answer;
    }
    return KLineUnit::Answers(request, notes);
}

// Returns true with the reply byte in answer, or false when the command is not the unit's own. The
// telegram needs three bytes, as positions 1 and 2 are read unchecked.
bool MiralzetUnit::BlockTelegram(const std::vector<std::uint8_t>& t, std::array<std::uint8_t, kKLineCells>& cells,
                                 std::uint8_t& answer, std::vector<std::string>& notes)
{
    const std::uint8_t command = t[0];
    if (command == kIdentRead) {
        notes.push_back("miralzet ident read " + FormatHex(&t[1], 1));
        answer = config_.ident[t[1]];
    } else if (command == kWorkRead) {
        notes.push_back("miralzet work read " + FormatHex(&t[2], 1));
        // The cell number is the third byte here (13 00 aa), unlike the identification read, where
        // it is the second (11 aa 00).
        answer = work_[t[2]];
    } else if (command == kWorkWrite) {
        notes.push_back("miralzet delete " + FormatHex(&t[1], 1) + " " + FormatHex(&t[2], 1));
        // The write lasts for later reads and shows through Work(); the reply echoes the stored
        // byte.
        work_[t[1]] = t[2];
        answer = t[2];
    } else if (command == kRawRead || command == kRawWrite || command == kRawBegin || command == kRawLeave) {
        // Raw block commands are handed back to the caller with no note written and answer unset.
        return false;
    } else {
        notes.push_back("miralzet command " + FormatHex(t));
        // Any other command only reads the EEPROM cell named by the second byte; the third appears
        // in the note alone.
        answer = cells[t[1]];
    }
    return true;
}

}  // namespace sim
