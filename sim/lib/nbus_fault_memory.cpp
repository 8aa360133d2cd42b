/*
 * Keeps a small list of stored faults, filled from text knobs, and answers the tester's requests
 * to list, detail and clear them. Answer is the entry point and splits by version: units below 3.0
 * use 50 01 with a slot number and 52 to clear, later ones use the 56 commands. AnswerList and
 * Find read the same list that a clear empties, so later answers show the clear.
 */
#include "lib/nbus_fault_memory.h"

#include <cstdlib>

#include "lib/nbus_frame.h"
#include "lib/nbus_pages.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdStatus = 0x50;
constexpr std::uint8_t kCmdClearOld = 0x52;
constexpr std::uint8_t kCmdFaults = 0x56;
constexpr std::uint8_t kPageOldSlot = 0x01;
constexpr std::uint8_t kSubList = 0x01;
constexpr std::uint8_t kSubDetails = 0x02;
constexpr std::uint8_t kSubClear = 0x03;
constexpr std::uint8_t kSubEnvironment = 0x20;
constexpr std::uint8_t kVersion30 = 0x30;
constexpr std::uint8_t kVersion40 = 0x40;
constexpr std::uint8_t kOldSlots = 3;
// The old slot answer carries the state in its top three bits: state 1 becomes 0x20, and bits
// above the lowest three are lost.
constexpr std::uint8_t kOldStateShift = 5;
// Old answers use this code for an unused slot, so ParseFaultList refuses it as a fault code.
constexpr std::uint8_t kEmptySlot = 0;

// What the details report of every fault: the unit's state at the time,
// 20 degrees C, 12.5 V and 123:45 operating hours.
constexpr std::uint8_t kDetailStateCode = 0x04;
constexpr std::uint8_t kDetailStateNumber = 0x00;
constexpr std::uint8_t kDetailTemperatureRaw = 70;
// Goes out high byte first: 12500 is 0x30D4, so 30 D4.
constexpr std::uint16_t kDetailMillivolts = 12500;
constexpr std::uint16_t kDetailHours = 123;
constexpr std::uint8_t kDetailMinutes = 45;
// The environment's identifiers.
constexpr std::uint8_t kIdTemperature = 0x0C;
constexpr std::uint8_t kIdSupplyVoltage = 0x0E;
constexpr std::uint8_t kIdState = 0x28;

std::uint8_t High(std::uint16_t value) { return static_cast<std::uint8_t>(value >> 8); }
std::uint8_t Low(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// value is written only on success, so a caller's default survives a failure.
bool ParseByte(const std::string& text, std::uint8_t& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || !end || *end != '\0' || parsed < 0 || parsed > 0xFF) return false;
    value = static_cast<std::uint8_t>(parsed);
    return true;
}

// "0x12:1,0x34"
bool ParseFaultList(const std::string& text, std::vector<NBusStoredFault>& faults)
{
    faults.clear();
    std::size_t start = 0;
    // Using <= lets the empty item after a trailing comma be seen and refused; with < the text
    // "0x12," would pass. Empty text fails the same way.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t colon = item.find(':');
        // For the example above this gives code 0x12 with state 1 and counter 1, then code 0x34
        // with the default state and counter 2.
        NBusStoredFault fault = {0, kNBusDefaultFaultState, 0};
        if (!ParseByte(item.substr(0, colon), fault.code) || fault.code == kEmptySlot) return false;
        if (colon != std::string::npos && !ParseByte(item.substr(colon + 1), fault.state)) return false;
        fault.counter = static_cast<std::uint8_t>(faults.size() + 1);
        // Tested before adding, so a list that fills all slots passes and one more item fails.
        if (faults.size() == kNBusFaultMemorySlots) return false;
        faults.push_back(fault);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return true;
}

}  // namespace

bool ParseNBusFaultKnob(const std::string& key, const std::string& value, NBusFaultKnobs& knobs)
{
    if (key == "stored-faults") return ParseFaultList(value, knobs.faults);
    if (key == "fault-count") {
        // A bad value also switches the override off again.
        knobs.reportCount = ParseByte(value, knobs.reportedCount);
        return knobs.reportCount;
    }
    return false;
}

NBusFaultMemory::NBusFaultMemory(const NBusFaultKnobs& knobs)
    : faults_(knobs.faults), reportCount_(knobs.reportCount), reportedCount_(knobs.reportedCount)
{
}

// With duplicate codes the first one wins. The pointer is into faults_, so it must not be kept
// across a clear.
const NBusStoredFault* NBusFaultMemory::Find(std::uint8_t code) const
{
    for (const NBusStoredFault& f : faults_)
        if (f.code == code) return &f;
    return nullptr;
}

// An entry takes two bytes below 4.0 and three from 4.0. The reported count survives a clear,
// which is when zero codes can appear. With two faults and a count of 5 the entries are 1, 2, 1,
// 2, 1.
void NBusFaultMemory::AnswerList(std::uint8_t version, std::vector<std::uint8_t>& answer) const
{
    const std::size_t count = reportCount_ ? reportedCount_ : faults_.size();
    answer = {static_cast<std::uint8_t>(kCmdFaults | kNBusPositiveBit), kSubList, static_cast<std::uint8_t>(count)};
    for (std::size_t i = 0; i < count; ++i) {
        // A reported count beyond the stored faults repeats them (or lists
        // zero codes when nothing is stored).
        const NBusStoredFault f = faults_.empty() ? NBusStoredFault{0, 0, 0} : faults_[i % faults_.size()];
        answer.push_back(f.code);
        answer.push_back(f.state);
        if (version >= kVersion40) answer.push_back(f.counter);
    }
}

// False leaves the request to others; true comes with either an answer or a nakCode. All outputs
// are reset first, so nothing from an earlier call remains.
bool NBusFaultMemory::Answer(std::uint8_t version, const std::vector<std::uint8_t>& request,
                             std::vector<std::uint8_t>& answer, std::uint8_t& nakCode, bool& cleared)
{
    answer.clear();
    nakCode = 0;
    cleared = false;
    if (request.empty()) return false;
    const std::uint8_t command = request[0];
    const std::uint8_t positive = static_cast<std::uint8_t>(command | kNBusPositiveBit);
    if (version < kVersion30) {
        if (command == kCmdClearOld) {
            faults_.clear();
            cleared = true;
            answer = {positive};
            return true;
        }
        if (command != kCmdStatus || request.size() < 3 || request[1] != kPageOldSlot) return false;
        const std::uint8_t slot = request[2];
        if (slot < 1 || slot > kOldSlots) {
            nakCode = kNBusNakBadParameter;
            return true;
        }
        // Slot numbers start at 1. A valid slot with no fault behind it is answered as empty, not
        // refused.
        const NBusStoredFault f = slot <= faults_.size() ? faults_[slot - 1] : NBusStoredFault{kEmptySlot, 0, 0};
        answer = {positive, kPageOldSlot, f.code, static_cast<std::uint8_t>(f.state << kOldStateShift), f.counter,
                  kDetailStateCode, kDetailTemperatureRaw};
        return true;
    }
    if (command != kCmdFaults || request.size() < 2) return false;
    const std::uint8_t sub = request[1];
    if (sub == kSubList) {
        AnswerList(version, answer);
        return true;
    }
    if (sub == kSubClear) {
        faults_.clear();
        cleared = true;
        answer = {positive, kSubClear};
        return true;
    }
    // The two subs replace each other at 4.0: 02 is refused from there on and 20 before it.
    const bool details = sub == kSubDetails && version < kVersion40;
    const bool environment = sub == kSubEnvironment && version >= kVersion40;
    if (!details && !environment) {
        nakCode = kNBusNakBadParameter;
        return true;
    }
    // A request without the code byte is treated like one for an unknown code.
    const NBusStoredFault* f = request.size() >= 3 ? Find(request[2]) : nullptr;
    if (!f) {
        nakCode = kNBusNakBadParameter;
        return true;
    }
    answer = {positive, sub, f->code, f->state, f->counter};
    if (details) {
        // Details are eight bytes in a fixed order; the environment puts an identifier before each
        // value and leaves out the hours.
        answer.insert(answer.end(), {kDetailStateCode, kDetailStateNumber, kDetailTemperatureRaw, High(kDetailMillivolts),
                                     Low(kDetailMillivolts), High(kDetailHours), Low(kDetailHours), kDetailMinutes});
    } else {
        answer.insert(answer.end(), {kIdTemperature, kDetailTemperatureRaw, kIdSupplyVoltage, High(kDetailMillivolts),
                                     Low(kDetailMillivolts), kIdState, kDetailStateCode});
    }
    return true;
}

}  // namespace sim
