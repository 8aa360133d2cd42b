/*
 * Turns scenario text into the exchanges a simulated device plays, and supplies the time parser
 * and pattern comparison that go with them. ParseScenario feeds numbered lines to one Parser,
 * which cuts off the comment and passes the rest on as a line setting, a fault or an exchange. A
 * step that finds an error leaves its message in the shared error string and returns false, and
 * parsing stops there. Global faults are merged in only after the last line, so a fault statement
 * also covers exchanges written above it.
 */
#include "lib/scenario.h"

#include <cctype>
#include <sstream>

#include "lib/hex_text.h"

namespace sim {

namespace {

// Must stay an array rather than a pointer: ParseExchange takes the arrow's length from sizeof.
const char kArrow[] = "->";
const char kAnyByteToken[] = "??";
const char kWakeupWord[] = "wakeup";
constexpr std::size_t kDefaultBadEchoIndex = 0;
constexpr int kDecimalBase = 10;

// The casts to unsigned char matter because isspace is undefined for negative char values. Text of
// blanks only moves first up to last and gives an empty string.
std::string Trim(const std::string& text)
{
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

std::vector<std::string> SplitBlanks(const std::string& text)
{
    std::vector<std::string> tokens;
    std::istringstream in(text);
    std::string token;
    while (in >> token) tokens.push_back(token);
    return tokens;
}

// "key=value" into its halves; a bare word has an empty value and hasValue false.
struct Option {
    std::string key;
    std::string value;
    bool hasValue;
};

// Splits at the first '=', so a value may itself contain one. "badecho=" gives an empty value with
// hasValue true, which lets callers tell it from the bare word "badecho".
Option SplitOption(const std::string& token)
{
    const std::size_t eq = token.find('=');
    if (eq == std::string::npos) return Option{token, std::string(), false};
    return Option{token.substr(0, eq), token.substr(eq + 1), true};
}

// Accepts decimal digits only, so a sign, a blank or an empty text fails. count is written only on
// success.
bool ParseCount(const std::string& text, std::size_t& count)
{
    if (text.empty()) return false;
    std::size_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * kDecimalBase + static_cast<std::size_t>(c - '0');
    }
    count = value;
    return true;
}

// Hex digit pairs, optionally separated by commas: "FF00" or "FF,00".
bool ParseHexRun(const std::string& text, std::vector<std::uint8_t>& bytes)
{
    std::string digits;
    for (char c : text)
        if (c != ',') digits += c;
    // Text made of commas alone ends up empty here and fails like an odd number of digits.
    if (digits.empty() || digits.size() % 2) return false;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        std::uint8_t value = 0;
        if (!ParseHexByte(digits.substr(i, 2), value)) return false;
        // Bytes are appended as they are read, so a failure further on leaves the earlier ones in
        // the vector; ParseFaultOption therefore passes a local one.
        bytes.push_back(value);
    }
    return true;
}

// Works directly on the caller's scenario and error string through references, so both must
// outlive it. ParseLine has to be called for the lines in order, then MergeGlobalFaults once.
class Parser {
public:
    Parser(Scenario& scenario, std::string& error) : scenario_(scenario), error_(error) {}
    bool ParseLine(int lineNumber, const std::string& rawLine);
    void MergeGlobalFaults();

private:
    // Returns false in every case, so a caller can report and give up in one return statement.
    bool Fail(const std::string& what)
    {
        error_ = "line " + std::to_string(lineNumber_) + ": " + what;
        return false;
    }
    bool ParseLineStatement(const std::vector<std::string>& tokens);
    bool ParseFaultStatement(const std::vector<std::string>& tokens);
    bool ParseFaultOption(const Option& option, ExchangeFaults& faults, bool& known);
    bool ParseExchange(const std::string& body, const std::string& comment);
    bool ParseRequest(const std::string& text, Exchange& exchange);
    bool ParseReplyAndOptions(const std::string& text, Exchange& exchange);
    bool ParseTimeOption(const Option& option, SimTimeUs& timeUs);
    bool CheckExchange(const Exchange& exchange);

    Scenario& scenario_;
    std::string& error_;
    // Set at the start of ParseLine, before anything can fail, because Fail and ParseExchange both
    // read it.
    int lineNumber_ = 0;
};

bool Parser::ParseLine(int lineNumber, const std::string& rawLine)
{
    lineNumber_ = lineNumber;
    // Without a comment this is npos, and substr(0, npos) then takes the whole line. The search
    // knows no quoting: the first ';' or '#' ends the statement wherever it stands.
    const std::size_t commentAt = rawLine.find_first_of(";#");
    const std::string body = Trim(rawLine.substr(0, commentAt));
    const std::string comment = commentAt == std::string::npos ? std::string() : Trim(rawLine.substr(commentAt + 1));
    // Blank and comment-only lines are valid. Returning here also guarantees that tokens[0] exists
    // below.
    if (body.empty()) return true;
    const std::vector<std::string> tokens = SplitBlanks(body);
    if (tokens[0] == "line") return ParseLineStatement(tokens);
    if (tokens[0] == "fault") return ParseFaultStatement(tokens);
    return ParseExchange(body, comment);
}

bool Parser::ParseTimeOption(const Option& option, SimTimeUs& timeUs)
{
    if (!option.hasValue || !ParseTimeUs(option.value, timeUs))
        return Fail("bad time in '" + option.key + "=" + option.value + "'");
    return true;
}

// Settings not named keep their value, and a later statement overrides an earlier one key by key.
bool Parser::ParseLineStatement(const std::vector<std::string>& tokens)
{
    LineConfig& line = scenario_.line;
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        const Option option = SplitOption(tokens[i]);
        if (option.key == "baud") {
            std::size_t baud = 0;
            // The range is checked on the wide type, before the cast to 32 bits could cut the
            // number down.
            if (!option.hasValue || !ParseCount(option.value, baud) || baud == 0 || baud > kMaxBaud)
                return Fail("bad baud rate '" + option.value + "'");
            line.baud = static_cast<std::uint32_t>(baud);
        } else if (option.key == "format") {
            if (!ParseCharFormat(option.value, line.bitsPerByte))
                return Fail("bad character format '" + option.value + "'");
        } else if (option.key == "delay") {
            if (!ParseTimeOption(option, line.replyDelayUs)) return false;
        } else if (option.key == "gap") {
            if (!ParseTimeOption(option, line.interByteGapUs)) return false;
        } else {
            return Fail("unknown line setting '" + tokens[i] + "'");
        }
    }
    return true;
}

// Has two results. A false return means a fault word with a bad value, with the error already set;
// true with known false means the word is no fault, and no error is set, so the caller can try its
// own options or report it. "noecho" and "silent" given with a value count as unknown.
bool Parser::ParseFaultOption(const Option& option, ExchangeFaults& faults, bool& known)
{
    known = true;
    if (option.key == "noecho" && !option.hasValue) {
        faults.noEcho = true;
    } else if (option.key == "silent" && !option.hasValue) {
        faults.silent = true;
    } else if (option.key == "badecho") {
        // A bare "badecho" skips ParseCount and keeps this default, the first request byte.
        std::size_t index = kDefaultBadEchoIndex;
        if (option.hasValue && !ParseCount(option.value, index))
            return Fail("bad byte index in 'badecho=" + option.value + "'");
        faults.badEchoIndex = index;
    } else if (option.key == "late") {
        SimTimeUs lateUs = 0;
        if (!ParseTimeOption(option, lateUs)) return false;
        faults.lateUs = lateUs;
    } else if (option.key == "garbage") {
        std::vector<std::uint8_t> bytes;
        if (!option.hasValue || !ParseHexRun(option.value, bytes))
            return Fail("bad bytes in 'garbage=" + option.value + "'");
        faults.garbage = bytes;
    } else {
        known = false;
    }
    return true;
}

bool Parser::ParseFaultStatement(const std::vector<std::string>& tokens)
{
    if (tokens.size() < 2) return Fail("'fault' without a fault");
    for (std::size_t i = 1; i < tokens.size(); ++i) {
        bool known = false;
        if (!ParseFaultOption(SplitOption(tokens[i]), scenario_.globalFaults, known)) return false;
        if (!known) return Fail("unknown fault '" + tokens[i] + "'");
    }
    return true;
}

// Nothing before the arrow means an unasked exchange. The wakeup word counts only when it stands
// alone; next to other tokens it is read as a request byte.
bool Parser::ParseRequest(const std::string& text, Exchange& exchange)
{
    const std::vector<std::string> tokens = SplitBlanks(text);
    if (tokens.empty()) {
        exchange.kind = RequestKind::Unasked;
        return true;
    }
    if (tokens.size() == 1 && tokens[0] == kWakeupWord) {
        exchange.kind = RequestKind::Wakeup;
        return true;
    }
    exchange.kind = RequestKind::Bytes;
    for (const std::string& token : tokens) {
        // For a wildcard the value stays 0 and is not compared, since IsPatternPrefix looks at the
        // any flag first.
        PatternByte byte{0, token == kAnyByteToken};
        if (!byte.any && !ParseHexByte(token, byte.value))
            return Fail("bad request byte '" + token + "'");
        exchange.request.push_back(byte);
    }
    return true;
}

bool Parser::ParseReplyAndOptions(const std::string& text, Exchange& exchange)
{
    bool inOptions = false;
    for (const std::string& token : SplitBlanks(text)) {
        std::uint8_t value = 0;
        if (ParseHexByte(token, value)) {
            // The first token that is not a hex byte starts the options, and from then on a hex
            // byte is an error. "61 01 always" is fine, "61 always 01" is not.
            if (inOptions) return Fail("reply byte '" + token + "' after the options");
            exchange.reply.push_back(value);
            continue;
        }
        inOptions = true;
        const Option option = SplitOption(token);
        bool known = false;
        if (!ParseFaultOption(option, exchange.faults, known)) return false;
        if (known) continue;
        if (option.key == "always" && !option.hasValue) {
            exchange.always = true;
        } else if (option.key == "delay") {
            SimTimeUs delayUs = 0;
            if (!ParseTimeOption(option, delayUs)) return false;
            exchange.delayUs = delayUs;
        } else if (option.key == "gap") {
            SimTimeUs gapUs = 0;
            if (!ParseTimeOption(option, gapUs)) return false;
            exchange.gapUs = gapUs;
        } else {
            return Fail("unknown option or bad reply byte '" + token + "'");
        }
    }
    return true;
}

// Runs before the global faults are merged, so it judges only what the exchange states itself.
bool Parser::CheckExchange(const Exchange& exchange)
{
    const bool echoFault = exchange.faults.noEcho || exchange.faults.badEchoIndex.has_value();
    if (exchange.kind != RequestKind::Bytes && echoFault)
        return Fail("an echo fault needs request bytes to echo");
    // Indexes count from 0: a 3-byte request allows badecho 0 to 2.
    if (exchange.faults.badEchoIndex && *exchange.faults.badEchoIndex >= exchange.request.size())
        return Fail("'badecho' names byte " + std::to_string(*exchange.faults.badEchoIndex) +
                    " of a " + std::to_string(exchange.request.size()) + "-byte request");
    if (exchange.kind == RequestKind::Unasked && exchange.always)
        return Fail("an unasked exchange cannot be 'always'");
    if (exchange.kind == RequestKind::Unasked && exchange.reply.empty() && !exchange.faults.garbage)
        return Fail("an unasked exchange needs bytes to send");
    return true;
}

bool Parser::ParseExchange(const std::string& body, const std::string& comment)
{
    const std::size_t arrow = body.find(kArrow);
    if (arrow == std::string::npos) return Fail("no '->' in '" + body + "'");
    Exchange exchange;
    exchange.lineNumber = lineNumber_;
    exchange.comment = comment;
    if (!ParseRequest(body.substr(0, arrow), exchange)) return false;
    // sizeof counts the terminating zero, so the arrow's length is 3 - 1 = 2 characters.
    if (!ParseReplyAndOptions(body.substr(arrow + sizeof kArrow - 1), exchange)) return false;
    if (!CheckExchange(exchange)) return false;
    // Reached only after every check has passed, so a rejected exchange is not added to the list.
    scenario_.exchanges.push_back(exchange);
    return true;
}

// Global faults apply where an exchange says nothing itself; echo faults
// only where there are request bytes to echo.
void Parser::MergeGlobalFaults()
{
    const ExchangeFaults& global = scenario_.globalFaults;
    for (Exchange& exchange : scenario_.exchanges) {
        ExchangeFaults& own = exchange.faults;
        // The flags are joined with OR, so an exchange cannot switch off a global "silent"; for
        // the optional values below, its own setting wins.
        own.silent = own.silent || global.silent;
        if (!own.lateUs) own.lateUs = global.lateUs;
        if (!own.garbage) own.garbage = global.garbage;
        if (exchange.kind != RequestKind::Bytes) continue;
        own.noEcho = own.noEcho || global.noEcho;
        // A global index past the end of a short request is left out instead of failing as an own
        // one does: badecho=4 has no effect on a 3-byte request.
        if (!own.badEchoIndex && global.badEchoIndex && *global.badEchoIndex < exchange.request.size())
            own.badEchoIndex = global.badEchoIndex;
    }
}

}  // namespace

// Reads whole digits, an optional fraction and a unit, with milliseconds assumed if none is given.
// Digits are required on both sides of a point, so ".5" and "5." fail. timeUs is written only on
// success.
bool ParseTimeUs(const std::string& text, SimTimeUs& timeUs)
{
    constexpr SimTimeUs kMaxWholeUnits = 100000000;   // far beyond any test's time
    std::size_t pos = 0;
    SimTimeUs whole = 0;
    SimTimeUs fraction = 0;
    SimTimeUs fractionScale = 1;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        whole = whole * kDecimalBase + (text[pos++] - '0');
        // Checked after each digit, so a long run of digits is refused before the number can grow
        // far past the limit.
        if (whole > kMaxWholeUnits) return false;
    }
    if (pos == 0) return false;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        const std::size_t fractionStart = pos;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Once the scale has reached kUsPerSecond, further digits are still consumed but no
            // longer counted, which bounds both fraction and scale.
            if (fractionScale < kUsPerSecond) {
                fraction = fraction * kDecimalBase + (text[pos] - '0');
                fractionScale *= kDecimalBase;
            }
            ++pos;
        }
        if (pos == fractionStart) return false;
    }
    const std::string unit = text.substr(pos);
    SimTimeUs unitUs = 0;
    if (unit.empty() || unit == "ms") unitUs = kUsPerMs;
    else if (unit == "us") unitUs = 1;
    else if (unit == "s") unitUs = kUsPerSecond;
    else return false;
    // For "2.5ms" whole is 2, fraction 5, fractionScale 10 and unitUs 1000: 2000 + 5 * 1000 / 10 =
    // 2500.
    timeUs = whole * unitUs + fraction * unitUs / fractionScale;
    return true;
}

// An empty received matches any pattern. The size check also keeps the index below inside the
// pattern; for a full match, callers compare the sizes as well.
bool IsPatternPrefix(const std::vector<PatternByte>& pattern, const std::vector<std::uint8_t>& received)
{
    if (received.size() > pattern.size()) return false;
    for (std::size_t i = 0; i < received.size(); ++i)
        if (!pattern[i].any && pattern[i].value != received[i]) return false;
    return true;
}

bool ParseScenario(const std::string& text, Scenario& scenario, std::string& error)
{
    // Clears whatever the caller's object held, so exchanges and faults of an earlier parse do not
    // carry over.
    scenario = Scenario();
    Parser parser(scenario, error);
    std::istringstream in(text);
    std::string rawLine;
    int lineNumber = 0;
    while (std::getline(in, rawLine)) {
        // getline removes only the newline, so text with CRLF line ends still has a carriage
        // return here.
        if (!rawLine.empty() && rawLine.back() == '\r') rawLine.pop_back();
        // Blank and comment lines are counted too, so the number agrees with the text.
        if (!parser.ParseLine(++lineNumber, rawLine)) return false;
    }
    parser.MergeGlobalFaults();
    return true;
}

}  // namespace sim
