/*
 * Carries out the operating commands of the simulated heater: modes, keep-alive, interlock,
 * component tests, adjustments, CO2 setting and debug. Answer picks the handler by the command
 * byte, and the protocol version decides which commands and layouts apply. Mode commands and the
 * interlock drive the NBusHeater passed in; the values a tester sends are kept in record_, while
 * config_ supplies preset replies. True means that answer holds a payload, be it positive or
 * negative; false means the request was not handled here.
 */
#include "lib/nbus_ops.h"

#include <cstdlib>

#include "lib/hex_text.h"
#include "lib/nbus_frame.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdOff = 0x10;
constexpr std::uint8_t kCmdHeat = 0x20;
constexpr std::uint8_t kCmdEmc = 0x29;
constexpr std::uint8_t kCmdAdjust = 0x42;
constexpr std::uint8_t kCmdKeepAlive = 0x44;
constexpr std::uint8_t kCmdTest = 0x45;
constexpr std::uint8_t kCmdCO2Old = 0x53;
constexpr std::uint8_t kCmdFaults = 0x56;
constexpr std::uint8_t kCmdCO2 = 0x57;
constexpr std::uint8_t kCmdExtended = 0x60;
constexpr std::uint8_t kSubInterlock = 0x06;

constexpr std::uint8_t kVersion30 = 0x30;
constexpr std::uint8_t kVersion33 = 0x33;
constexpr std::uint8_t kVersion35 = 0x35;
constexpr std::uint8_t kVersionDebugMax = 0x40;
constexpr std::uint8_t kNakNotSupported = 0x11;
constexpr std::uint8_t kNakParameter = 0x12;
constexpr long kMaxByte = 0xFF;

// Mode commands with the first version that knows them; 26 and 27 are
// acknowledged without effect on the cycle.
struct ModeCommand {
    std::uint8_t command;
    std::uint8_t versionMin;
};
// Versions are compared as raw bytes with the major number in the high nibble, so 0x30 is 3.0 and
// kVersion35 is 3.5.
const ModeCommand kModeCommands[] = {
    {0x10, 0x10}, {0x20, 0x10}, {0x21, 0x10}, {0x22, 0x10}, {0x23, 0x30}, {0x24, 0x30},
    {0x25, 0x30}, {0x26, 0x30}, {0x27, 0x30}, {kCmdEmc, kVersion35},
};

// Component bits of 60 00 below 3.0 and the component numbers they stand for.
struct ComponentBit {
    std::uint8_t bit;
    std::uint8_t component;
};
const ComponentBit kComponentBits[] = {
    {0x10, 1}, {0x04, 2}, {0x20, 3}, {0x08, 4}, {0x40, 5}, {0x02, 6}, {0x01, 7}, {0x80, 9},
};

// Debug sub-commands and the status answer (L 11): state, set and actual
// run time, last state, last jump, debug flag.
constexpr std::uint8_t kDebugLeave = 0;
constexpr std::uint8_t kDebugStatus = 1;
constexpr std::uint8_t kDebugRun = 2;
constexpr std::uint8_t kDebugStop = 3;
constexpr std::uint8_t kDebugJump = 6;
constexpr std::uint16_t kDebugRunTimeSet = 600;   // 1/10 s
constexpr std::uint16_t kDebugRunTimeAct = 123;

std::uint8_t Answered(std::uint8_t command)
{
    return static_cast<std::uint8_t>(command | kNBusPositiveBit);
}

// Joins two bytes, high byte first: 02 58 gives 600. If either byte is absent the result is 0, not
// the half that is there.
std::uint16_t Word(const std::vector<std::uint8_t>& request, std::size_t k)
{
    if (k + 1 >= request.size()) return 0;
    return static_cast<std::uint16_t>((request[k] << 8) | request[k + 1]);
}

// A byte beyond the end reads as 0, so the handlers treat a short request as one with zero
// parameters instead of refusing it.
std::uint8_t Byte(const std::vector<std::uint8_t>& request, std::size_t k)
{
    return k < request.size() ? request[k] : 0;
}

void PutWord(std::vector<std::uint8_t>& answer, std::uint16_t value)
{
    answer.push_back(static_cast<std::uint8_t>(value >> 8));
    answer.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

std::string Hex(std::uint8_t value)
{
    return FormatHex(&value, 1);
}

// Base 0 lets strtol accept 31, 0x1F and the octal 037 for the same value. Empty text, trailing
// characters and numbers outside 0 to 255 are refused, and value is then left as it was.
bool ParseByte(const std::string& text, std::uint8_t& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 0);
    if (!end || *end != '\0' || parsed < 0 || parsed > kMaxByte) return false;
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

}  // namespace

// False stands for an unknown key as well as for a value that is no byte.
bool ParseNBusOpsSetting(const std::string& key, const std::string& value, NBusOpsConfig& config)
{
    if (key == "keepalive-verdict") {
        config.fixedVerdict = true;
        return ParseByte(value, config.verdict);
    }
    if (key == "co2-query") return ParseByte(value, config.co2Query);
    return false;
}

bool NBusOperations::Answer(std::uint8_t version, const std::vector<std::uint8_t>& request, SimTimeUs nowUs,
                            NBusHeater& heater, std::vector<std::uint8_t>& answer, std::vector<std::string>& notes)
{
    if (request.empty()) return false;
    const std::uint8_t command = request[0];
    // Cleared before the dispatch, so a request that ends in false leaves no stale payload behind.
    answer.clear();
    switch (command) {
    case kCmdKeepAlive:
        KeepAlive(nowUs, heater, answer);
        return true;
    case kCmdFaults:
        // The other 56 sub-commands, such as the fault list 56 01, belong to the fault memory and
        // are passed back.
        if (Byte(request, 1) != kSubInterlock) return false;
        if (version < kVersion35) {
            answer = NBusNegative(command, kNakNotSupported);
            return true;
        }
        // Goes through the normal off command, so a heater that is burning still runs its burn-out
        // after the interlock.
        heater.Command(kCmdOff, nowUs);
        record_.interlocked = true;
        notes.push_back("interlock");
        answer = {Answered(command), kSubInterlock};
        return true;
    case kCmdTest:
        return ComponentTest(version, request, answer, notes);
    case kCmdAdjust:
        Adjust(version, request, answer, notes);
        return true;
    case kCmdCO2:
    case kCmdCO2Old:
        return CO2(version, request, answer, notes);
    case kCmdExtended:
        // Below 3.0 every 60 is the component test (its byte 1 the bits).
        if (version < kVersion30) return ComponentTest(version, request, answer, notes);
        // The size is tested first because Debug reads request[1] without a check of its own.
        // Sub-commands above 6 and versions above 4.0 are passed back unanswered.
        if (request.size() < 2 || request[1] > kDebugJump || version > kVersionDebugMax) return false;
        return Debug(request, answer, notes);
    default:
        return Mode(version, request, nowUs, heater, answer, notes);
    }
}

bool NBusOperations::Mode(std::uint8_t version, const std::vector<std::uint8_t>& request, SimTimeUs nowUs,
                          NBusHeater& heater, std::vector<std::uint8_t>& answer, std::vector<std::string>& notes)
{
    const std::uint8_t command = request[0];
    for (const ModeCommand& mode : kModeCommands) {
        // A command that is too new for the version ends in false, not in a negative answer: 23 is
        // unknown at 2.1 and starts heating at 3.0.
        if (mode.command != command || version < mode.versionMin) continue;
        // The EMC measuring mode runs the heater as a heating command does.
        heater.Command(command == kCmdEmc ? kCmdHeat : command, nowUs);
        // Recorded for 26 and 27 too, although the heater ignores them. For the EMC mode this
        // keeps 29, not the heating command given to the heater.
        record_.lastMode = command;
        notes.push_back("mode " + Hex(command) + " " + Hex(Byte(request, 1)));
        // The whole request is copied so that its parameters are echoed; only the command changes,
        // as in 20 3C to A0 3C.
        answer = request;
        answer[0] = Answered(command);
        return true;
    }
    return false;
}

void NBusOperations::KeepAlive(SimTimeUs nowUs, const NBusHeater& heater, std::vector<std::uint8_t>& answer)
{
    // Off or burning out: no command runs that a keep-alive could hold.
    const NBusPhase phase = heater.PhaseAt(nowUs);
    std::uint8_t verdict = phase == NBusPhase::Off || phase == NBusPhase::BurnOut ? kNBusKeepAliveEnds : 0;
    // A configured verdict replaces the computed one in every phase, which lets a test force a
    // particular reply.
    if (config_.fixedVerdict) verdict = config_.verdict;
    answer = {Answered(kCmdKeepAlive), verdict};
}

// Handles two layouts: 45 from 3.0 names the component by number, with run time and value after
// it, while 60 below 3.0 names it by a bit. The bit form leaves the recorded run time and value
// untouched.
bool NBusOperations::ComponentTest(std::uint8_t version, const std::vector<std::uint8_t>& request,
                                   std::vector<std::uint8_t>& answer, std::vector<std::string>& notes)
{
    const std::uint8_t command = request[0];
    if (command == kCmdTest) {
        if (version < kVersion30) {
            answer = NBusNegative(command, kNakNotSupported);
            return true;
        }
        record_.testComponent = Byte(request, 1);
        record_.testRunTime = Byte(request, 2);
        record_.testValue = Word(request, 3);
        notes.push_back("test " + Hex(record_.testComponent));
        answer = {Answered(command), record_.testComponent};
        return true;
    }
    const std::uint8_t bit = Byte(request, 1);
    // Stays 0 when the byte matches no table row. The comparison is for equality, so two bits at
    // once, such as 0x14, give 0 as well; the request is acknowledged all the same.
    record_.testComponent = 0;
    for (const ComponentBit& c : kComponentBits)
        if (c.bit == bit) record_.testComponent = c.component;
    notes.push_back("test " + Hex(record_.testComponent));
    answer = {Answered(command), bit};
    return true;
}

// Byte 2 of the request is not used. With 42 01 00 2E E0 the value is 12000 from 3.0, but 0x2E, or
// 46, below it.
void NBusOperations::Adjust(std::uint8_t version, const std::vector<std::uint8_t>& request,
                            std::vector<std::uint8_t>& answer, std::vector<std::string>& notes)
{
    const std::uint8_t sub = Byte(request, 1);
    // From 3.0 the value is a word in bytes 3-4; below, one raw byte.
    std::uint16_t value = version >= kVersion30 ? Word(request, 3) : Byte(request, 3);
    switch (sub) {
    case 0x01: record_.supplyMillivolts = value; break;
    case 0x02: record_.glowMilliohms = value; break;
    case 0x03:
        // Fuel prime: one byte of half-seconds at every version.
        record_.primeHalfSeconds = Byte(request, 3);
        // Replaces the word read above, so the note shows what was stored: for 42 03 00 05 at 3.0
        // the word lacks its second byte and would read 0.
        value = record_.primeHalfSeconds;
        break;
    default:
        // An unknown sub-command changes no record and adds no note.
        answer = NBusNegative(kCmdAdjust, kNakParameter);
        return;
    }
    notes.push_back("adjust " + Hex(sub) + " " + std::to_string(value));
    answer = {Answered(kCmdAdjust), sub};
}

bool NBusOperations::CO2(std::uint8_t version, const std::vector<std::uint8_t>& request,
                         std::vector<std::uint8_t>& answer, std::vector<std::string>& notes)
{
    const std::uint8_t command = request[0];
    const std::uint8_t sub = Byte(request, 1);
    const bool old = command == kCmdCO2Old;
    if (old && sub != 0x04 && sub != 0x05) return false;   // 53 02 is a page
    // Each command has its own version range, 53 below 3.0 and 57 from 3.0 on; either one outside
    // its range is refused.
    if (old != (version < kVersion30)) {
        answer = NBusNegative(command, kNakNotSupported);
        return true;
    }
    // Sub-commands from 04 on need 3.3 when they come with 57. Under 53 the numbers 04 and 05 have
    // another meaning, so they are exempt.
    const bool unitSteps = sub >= 0x04 && !old;
    if (unitSteps && version < kVersion33) {
        answer = NBusNegative(command, kNakParameter);
        return true;
    }
    // The positive head is laid down first; the branches below append to it, and the last one
    // overwrites it with a refusal.
    answer = {Answered(command), sub};
    // Both sub-commands of 53 store the value, just as 57 02 and 57 03 do.
    if (old || sub == 0x02 || sub == 0x03) {
        record_.co2Value = Byte(request, 2);
        notes.push_back("co2 " + std::to_string(record_.co2Value));
    } else if (sub == 0x01) {
        answer.insert(answer.end(), {record_.co2Value, kNBusCO2Min, kNBusCO2Max});
    } else if (sub == 0x04) {
        record_.co2Running = true;
        notes.push_back("co2 begin");
    } else if (sub == 0x05) {
        // Comes from the configuration, whatever value or begin and end steps were recorded.
        answer.push_back(config_.co2Query);
    } else if (sub == 0x06) {
        record_.co2Running = false;
        notes.push_back("co2 end");
    } else {
        answer = NBusNegative(command, kNakParameter);
    }
    return true;
}

// Leave, run and stop set debugMode to 0, 2 and 1; a jump stores its target, which the status then
// reports. Sub-commands 4 and 5 are acknowledged and noted without changing anything.
bool NBusOperations::Debug(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                           std::vector<std::string>& notes)
{
    const std::uint8_t sub = request[1];
    answer = {Answered(kCmdExtended), sub};
    switch (sub) {
    case kDebugLeave: record_.debugMode = 0; break;
    case kDebugRun: record_.debugMode = 2; break;
    case kDebugStop: record_.debugMode = 1; break;
    case kDebugJump: record_.debugState = Byte(request, 2); break;
    case kDebugStatus:
        answer.push_back(record_.debugState);
        PutWord(answer, kDebugRunTimeSet);
        PutWord(answer, kDebugRunTimeAct);
        // The same stored state fills both the state and the last-state field, and the jump field
        // is always 0.
        answer.push_back(record_.debugState);
        answer.push_back(0);
        // Run and stop both count as debug mode being on, so 2 and 1 are each reported as 1.
        answer.push_back(record_.debugMode != 0 ? 1 : 0);
        // Returns before the note below, so a tester that polls the status adds nothing to the
        // notes.
        return true;
    default: break;
    }
    notes.push_back("debug " + Hex(sub));
    return true;
}

}  // namespace sim
