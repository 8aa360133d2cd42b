// The fault memory of a simulated N-Bus heater, answered by generation:
// below 3.0 one of three slots per 50 01 [slot] and cleared by 52; from 3.0
// the list 56 01 (code and state of each fault), the details 56 02 00
// [code] and the clearing 56 03; from 4.0 the list also carries each
// fault's occurrence counter and 56 20 00 [code] gives the details with an
// environment of status identifiers (temperature 0x0C, supply voltage
// 0x0E, operating state 0x28).
//
// Knobs (the model's text form): stored-faults=CODE[:STATE],... stores up
// to eight faults (a code of 0 is not a fault); fault-count=N makes the
// list report N faults whatever is stored (the stored entries repeated to
// fill the answer), for a tester that must cope with more than eight.
//
// Notes it writes: "faults cleared" when the memory is cleared.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr std::size_t kNBusFaultMemorySlots = 8;
constexpr std::uint8_t kNBusDefaultFaultState = 1;

struct NBusStoredFault {
    std::uint8_t code;
    std::uint8_t state;
    std::uint8_t counter;   // occurrences, from 4.0
};

struct NBusFaultKnobs {
    std::vector<NBusStoredFault> faults;
    bool reportCount = false;      // fault-count given
    std::uint8_t reportedCount = 0;
};

// Reads one knob of the text form; false when the key is not one of these
// or its value is wrong.
bool ParseNBusFaultKnob(const std::string& key, const std::string& value, NBusFaultKnobs& knobs);

class NBusFaultMemory {
public:
    explicit NBusFaultMemory(const NBusFaultKnobs& knobs);

    // The answer payload to a fault-memory request of this version (50 01
    // and 52 below 3.0; 56 01, 56 02, 56 03 from 3.0; 56 20 from 4.0); true
    // when the request was one. nakCode is set (answer empty) when the unit
    // refuses it. cleared is set when the request cleared the memory.
    bool Answer(std::uint8_t version, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                std::uint8_t& nakCode, bool& cleared);

    std::size_t Count() const { return faults_.size(); }

private:
    void AnswerList(std::uint8_t version, std::vector<std::uint8_t>& answer) const;
    const NBusStoredFault* Find(std::uint8_t code) const;

    std::vector<NBusStoredFault> faults_;
    bool reportCount_;
    std::uint8_t reportedCount_;
};

}  // namespace sim
