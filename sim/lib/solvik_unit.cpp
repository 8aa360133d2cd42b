/*
 * Plays a K-Line control unit. ParseSolvikConfig turns the settings text into a SolvikConfig, the
 * constructor seeds the changeable state from it, and Answer picks a handler by the request's
 * first byte and returns the answer's data bytes. The handlers share session_, access_, codes_ and
 * cells_, so an answer depends on the requests before it: the cells open only after session FA and
 * then routine FD, in that order. A refusal is itself an answer, built by Refused, and notable
 * events are also appended to notes.
 */
#include "lib/solvik_unit.h"

#include <cstdlib>
#include <sstream>

#include "lib/hex_text.h"

namespace sim {

namespace {

constexpr std::uint8_t kDefaultAddress = 0x9A;   // "Solvik B"
// Added to a request's service byte to form the first byte of a positive answer: 0x20 becomes
// 0x60. Handlers with a fixed service spell the sum out, as 0x5A for 0x1A.
constexpr std::uint8_t kAnswerFlag = 0x40;
constexpr std::uint8_t kNegativeAnswer = 0x7F;
constexpr std::uint8_t kNotSupported = 0x11;
constexpr std::uint8_t kSubFunctionNotSupported = 0x12;
constexpr std::uint8_t kConditionsNotCorrect = 0x22;
constexpr std::uint8_t kRequestOutOfRange = 0x31;
constexpr std::uint8_t kAccessDenied = 0x33;
constexpr std::uint8_t kKeyHigh = 0xE9;
constexpr std::uint8_t kKeyLow = 0x8F;
constexpr std::uint8_t kWrongKeyLow = 0x90;
constexpr std::uint8_t kDefaultSession = 0x81;
constexpr std::uint8_t kEepromSession = 0xFA;
constexpr std::uint8_t kFill = 0xFF;
constexpr std::size_t kCellsPerRead = 4;
// Highest cell a write accepts; reads are not bound by it.
constexpr std::size_t kLastCell = 245;
constexpr std::uint8_t kManNumber[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
constexpr std::uint8_t kNorvaneNumber[] = {0xAB, 0xCD, 0xEF, 'K'};
constexpr std::uint8_t kDate[] = {0x17, 0x06, 0x24};

// Base 0 lets the prefix choose the radix: "0x0B" gives 11, "45" gives 45, and "010" is octal 8.
// The whole text must be used up, so "12x" fails, although value has been overwritten by then.
bool Number(const std::string& text, long& value)
{
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 0);
    return !text.empty() && end && *end == '\0';
}

// "HHLL:SS,HHLL:SS" or "none".
bool ParseCodes(const std::string& text, std::vector<SolvikCode>& codes)
{
    // The config arrives with two default codes; clearing first makes a codes word replace them,
    // and "none" leaves the list empty.
    codes.clear();
    if (text == "none") return true;
    std::istringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        // Fixed layout, as in "0C03:20": hi at 0, lo at 2, the colon at 4, status at 5. The length
        // check keeps the substr calls below in range.
        if (item.size() != 7 || item[4] != ':') return false;
        std::uint8_t hi = 0, lo = 0, status = 0;
        if (!ParseHexByte(item.substr(0, 2), hi) || !ParseHexByte(item.substr(2, 2), lo) ||
            !ParseHexByte(item.substr(5, 2), status))
            return false;
        codes.push_back({hi, lo, status});
    }
    return true;
}

// Both halves are hex without a prefix: "10:2A" sets cell 16 to 42. An empty half leaves just
// "0x", where strtol stops at the x, so Number refuses it. The range check comes before the casts,
// which would otherwise cut a larger number down to a byte.
bool ParseCell(const std::string& text, SolvikConfig& parsed)
{
    const std::size_t colon = text.find(':');
    long a = 0, d = 0;
    if (colon == std::string::npos || !Number("0x" + text.substr(0, colon), a) ||
        !Number("0x" + text.substr(colon + 1), d) || a < 0 || a > 255 || d < 0 || d > 255)
        return false;
    parsed.cells.emplace_back(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(d));
    return true;
}

// Returns false for a key it does not know, which sends ParseWord on to the family's words. Values
// stay int here and are cut to a byte when an answer is built, so current-temp=-5 goes out as
// 0xFB.
bool ParseNumberWord(const std::string& key, long n, SolvikConfig& parsed)
{
    if (key == "session-naks") parsed.sessionNaks = static_cast<int>(n);
    else if (key == "status-naks") parsed.statusNaks = static_cast<int>(n);
    else if (key == "co2-nak") parsed.co2Nak = n != 0;
    else if (key == "supply") parsed.supply = static_cast<int>(n);
    else if (key == "energy") parsed.energy = static_cast<int>(n);
    else if (key == "current-temp") parsed.currentTemp = static_cast<int>(n);
    else if (key == "set-temp") parsed.setTemp = static_cast<int>(n);
    else if (key == "flame") parsed.flame = static_cast<int>(n);
    else if (key == "state") parsed.state = static_cast<int>(n);
    else if (key == "inputs") parsed.inputs = static_cast<int>(n);
    else if (key == "outputs") parsed.outputs = static_cast<int>(n);
    else return false;
    return true;
}

bool ParseWord(const std::string& key, const std::string& value, SolvikConfig& parsed, std::string& error)
{
    long n = 0;
    if (key == "codes") {
        if (ParseCodes(value, parsed.codes)) return true;
        error = "bad solvik codes '" + value + "'";
        return false;
    }
    if (key == "cell") {
        if (ParseCell(value, parsed)) return true;
        error = "bad solvik cell '" + value + "'";
        return false;
    }
    // The two texts are taken before any number parsing, so "0815" keeps its leading zero. A space
    // cannot be part of one, because the settings are split at white space.
    if (key == "tester-code") {
        parsed.testerCode = value;
        return true;
    }
    if (key == "ecu-sw") {
        parsed.ecuSw = value;
        return true;
    }
    // A number that belongs to none of this unit's keys, such as address, goes on to the family
    // parser, and so does a value that is no number. That parser then gives the verdict and the
    // error text.
    if (Number(value, n) && ParseNumberWord(key, n, parsed)) return true;
    return ParseKLineFamilyWord(key, value, parsed.family, error);
}

// Repeats the refused service, so the tester can tell which request it belongs to: session request
// 10 refused with code 22 gives 7F 10 22.
std::vector<std::uint8_t> Refused(std::uint8_t service, std::uint8_t code)
{
    return {kNegativeAnswer, service, code};
}

}  // namespace

bool ParseSolvikConfig(const std::string& text, SolvikConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "solvik") {
        error = "not a solvik model: '" + text + "'";
        return false;
    }
    // Words are gathered in a local copy and handed over only when all of them parsed, so a
    // failure leaves the caller's config as it was.
    SolvikConfig parsed;
    // Set before the words are read, so that an address word can override it.
    parsed.family.address = kDefaultAddress;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad solvik setting '" + word + "'";
            return false;
        }
        if (!ParseWord(word.substr(0, eq), word.substr(eq + 1), parsed, error)) return false;
    }
    config = parsed;
    return true;
}

// config_ keeps the starting values, while codes, refusal counters and outputs get copies of their
// own because requests change or reset them.
SolvikUnit::SolvikUnit(const SolvikConfig& config)
    : config_(config),
      codes_(config.codes),
      sessionNaks_(config.sessionNaks),
      statusNaks_(config.statusNaks),
      outputs_(static_cast<std::uint8_t>(config.outputs))
{
    // The sum wraps at 256: cell 40 gets 281 - 256 = 0x19. Configured cells are written afterwards
    // so that they win, and of two settings for one cell the later one stays.
    for (std::size_t a = 0; a < cells_.size(); a++) cells_[a] = static_cast<std::uint8_t>(a * 7 + 1);
    for (const auto& cell : config.cells) cells_[cell.first] = cell.second;
}

// Turns C1 E9 8F into C1 E9 90; the length is unchanged, and an answer too short to hold the byte
// is left alone.
void SolvikUnit::WrongKey(std::vector<std::uint8_t>& answer)
{
    if (answer.size() > 2) answer[2] = kWrongKeyLow;
}

// Session 0 equals neither 81 nor FA, so whatever needs a session is refused until the next 10
// request. Stored codes, cells and the refusal counters survive.
void SolvikUnit::EndSession()
{
    session_ = 0;
    access_ = false;
    outputs_ = static_cast<std::uint8_t>(config_.outputs);
}

std::vector<std::uint8_t> SolvikUnit::Ident(std::uint8_t record)
{
    std::vector<std::uint8_t> answer = {0x5A, record};
    switch (record) {
    case 0x89: answer.insert(answer.end(), config_.testerCode.begin(), config_.testerCode.end()); break;
    case 0x91: answer.insert(answer.end(), std::begin(kManNumber), std::end(kManNumber)); break;
    case 0x92: answer.insert(answer.end(), std::begin(kNorvaneNumber), std::end(kNorvaneNumber)); break;
    case 0x94: answer.insert(answer.end(), config_.ecuSw.begin(), config_.ecuSw.end()); break;
    case 0x99: answer.insert(answer.end(), std::begin(kDate), std::end(kDate)); break;
    default: return Refused(0x1A, kSubFunctionNotSupported);
    }
    return answer;
}

std::vector<std::uint8_t> SolvikUnit::Values(std::uint8_t id)
{
    if (id == 0x02) {
        return {0x61, 0x02, static_cast<std::uint8_t>(config_.supply), static_cast<std::uint8_t>(config_.energy),
                static_cast<std::uint8_t>(config_.currentTemp), static_cast<std::uint8_t>(config_.setTemp),
                static_cast<std::uint8_t>(config_.flame), static_cast<std::uint8_t>(config_.state)};
    }
    if (id == 0x03) return {0x61, 0x03, static_cast<std::uint8_t>(config_.inputs), outputs_};
    return Refused(0x21, kSubFunctionNotSupported);
}

// The two default codes give 58 02 0C 03 20 0C 0B 60; after a clear the answer is 58 00.
std::vector<std::uint8_t> SolvikUnit::CodeList()
{
    std::vector<std::uint8_t> answer = {0x58, static_cast<std::uint8_t>(codes_.size())};
    for (const SolvikCode& c : codes_) {
        answer.push_back(c.hi);
        answer.push_back(c.lo);
        answer.push_back(c.status);
    }
    return answer;
}

std::vector<std::uint8_t> SolvikUnit::Status(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    // Counted before the request is looked at, so a request that is too short also uses up one
    // refusal.
    if (statusNaks_ > 0) {
        statusNaks_--;
        notes.push_back("solvik status refused");
        return Refused(0x17, kConditionsNotCorrect);
    }
    if (request.size() < 3) return Refused(0x17, kSubFunctionNotSupported);
    for (const SolvikCode& c : codes_)
        if (c.hi == request[1] && c.lo == request[2]) return {0x57, 0x01, c.hi, c.lo, c.status};
    return Refused(0x17, kRequestOutOfRange);
}

std::vector<std::uint8_t> SolvikUnit::SessionRequest(std::uint8_t session, std::vector<std::string>& notes)
{
    if (session != kDefaultSession && session != kEepromSession) return Refused(0x10, kSubFunctionNotSupported);
    // An unknown session has already been turned away above and uses up no refusal. A refused
    // request leaves the current session and its access untouched.
    if (sessionNaks_ > 0) {
        sessionNaks_--;
        notes.push_back("solvik session refused");
        return Refused(0x10, kConditionsNotCorrect);
    }
    // Must compare before session_ is overwritten: changing the session drops the EEPROM access,
    // while asking for the same one again keeps it.
    if (session != session_) access_ = false;
    session_ = session;
    notes.push_back("solvik session " + FormatHex(&session, 1));
    return {0x50, session};
}

// Only tests and notes; the caller has to build the refusal.
bool SolvikUnit::InDefaultSession(std::uint8_t service, std::vector<std::string>& notes)
{
    if (session_ == kDefaultSession) return true;
    notes.push_back("solvik outside session " + FormatHex(&service, 1));
    return false;
}

std::vector<std::uint8_t> SolvikUnit::Routine(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    // Missing bytes read as 0, and id 0 ends in the default refusal.
    const std::uint8_t id = request.size() > 1 ? request[1] : 0;
    const std::uint8_t value = request.size() > 2 ? request[2] : 0;
    switch (id) {
    case 0xFD:
        if (session_ != kEepromSession) {
            notes.push_back("solvik access refused");
            return Refused(0x31, kConditionsNotCorrect);
        }
        access_ = true;
        notes.push_back("solvik access");
        return {0x71, 0xFD};
    case 0xFA:
        if (!InDefaultSession(0x31, notes)) return Refused(0x31, kConditionsNotCorrect);
        notes.push_back("solvik prime " + FormatHex(&value, 1));
        return {0x71, 0xFA};
    case 0xFB:
        // With co2Nak set the session is not tested, so only "co2 refused" is noted; outside
        // session 81 the "outside session" note comes before it.
        if (config_.co2Nak || !InDefaultSession(0x31, notes)) {
            notes.push_back("solvik co2 refused");
            return Refused(0x31, kConditionsNotCorrect);
        }
        notes.push_back("solvik co2 " + FormatHex(&value, 1));
        return {0x71, 0xFB};
    default: return Refused(0x31, kSubFunctionNotSupported);
    }
}

// Serves both 22 and 2E, so refusals carry the service of the request. Access is tested before the
// cell's range: without it, a write to cell 0 gets 33, not 31.
std::vector<std::uint8_t> SolvikUnit::Eeprom(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    const std::uint8_t service = request[0];
    if (request.size() < 4 || request[1] != 0x21) return Refused(service, kSubFunctionNotSupported);
    const std::uint8_t a = request[2];
    if (!access_) {
        notes.push_back(service == 0x22 ? "solvik read refused" : "solvik write refused");
        return Refused(service, kAccessDenied);
    }
    if (service == 0x22) {
        std::vector<std::uint8_t> answer = {0x62, 0x21, a};
        // The index wraps at the end of the array: a read at 0xFE returns cells FE, FF, 00 and 01.
        for (std::size_t k = 0; k < kCellsPerRead; k++) answer.push_back(cells_[(a + k) % cells_.size()]);
        return answer;
    }
    if (a == 0 || a > kLastCell) return Refused(service, kRequestOutOfRange);
    const std::uint8_t d = request[3];
    cells_[a] = d;
    notes.push_back("solvik cell " + FormatHex(&a, 1) + " = " + FormatHex(&d, 1));
    return {0x6E, 0x21, a, d, kFill, kFill, kFill};
}

std::vector<std::uint8_t> SolvikUnit::Component(const std::vector<std::uint8_t>& request,
                                                std::vector<std::string>& notes)
{
    // The form is checked before the session, so a malformed request gets 12 in any session. Seven
    // bytes also guarantee the four that the note reads from request[3].
    if (request.size() < 7 || request[1] != 0x01 || request[2] != 0x06) return Refused(0x30, kSubFunctionNotSupported);
    if (!InDefaultSession(0x30, notes)) return Refused(0x30, kConditionsNotCorrect);
    notes.push_back("solvik component " + FormatHex(&request[3], 4));
    return {0x70, 0x01, 0x06};
}

// The request must hold at least the service byte, which is read unchecked. A missing second byte
// becomes 0, which the session, ident and values handlers refuse.
std::vector<std::uint8_t> SolvikUnit::Answer(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
{
    const std::uint8_t service = request[0];
    const std::uint8_t sub = request.size() > 1 ? request[1] : 0;
    switch (service) {
    case 0x81:
        EndSession();
        return {0xC1, kKeyHigh, kKeyLow};
    case 0x10: return SessionRequest(sub, notes);
    case 0x20:
        EndSession();
        notes.push_back("solvik session end");
        return {static_cast<std::uint8_t>(service + kAnswerFlag)};
    case 0x1A: return Ident(sub);
    case 0x21: return Values(sub);
    case 0x18: return CodeList();
    case 0x17: return Status(request, notes);
    case 0x14:
        codes_.clear();
        notes.push_back("solvik codes cleared");
        return {0x54, kFill, kFill};
    case 0x31: return Routine(request, notes);
    case 0x22:
    case 0x2E: return Eeprom(request, notes);
    case 0x30: return Component(request, notes);
    default: return Refused(service, kNotSupported);
    }
}

}  // namespace sim
