// The commands a simulated N-Bus heater carries out for the tester's device
// operations: the mode commands on its heating cycle, the keep-alive with
// the heater's verdict, the heater interlock, the component test (45 from
// 3.0, component bits in 60 00 below), the adjustments 42 01/02/03, the CO2
// adjustment (57 01 to 57 06 from 3.0, 53 04/05 below with the value in
// page 50 04) and the debug mode 60 00 with its status answer (3.0 to 4.0).
// What the tester set is kept, so a test reads it back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/nbus_heater.h"
#include "lib/nbus_pages.h"
#include "lib/sim_clock.h"

namespace sim {

// The CO2 values the heater starts with, and its range.
constexpr std::uint8_t kNBusCO2Default = kNBusCO2ValueDefault;
constexpr std::uint8_t kNBusCO2Min = 80;
constexpr std::uint8_t kNBusCO2Max = 120;
// Answers of the CO2 start query 57 05: may start now, never.
constexpr std::uint8_t kNBusCO2QueryAccept = 0x00;
constexpr std::uint8_t kNBusCO2QueryRefuse = 0xFF;
// The keep-alive verdict that ends the tester's heating command.
constexpr std::uint8_t kNBusKeepAliveEnds = 0x05;

// The operations' knobs (text form words of nbus_device.h):
//   keepalive-verdict=N  byte 1 of every keep-alive answer (default: 0 while
//                        the heater runs a command, kNBusKeepAliveEnds once off)
//   co2-query=N          byte 2 of the 57 05 answer (default 0, accepted)
struct NBusOpsConfig {
    bool fixedVerdict = false;
    std::uint8_t verdict = 0;
    std::uint8_t co2Query = kNBusCO2QueryAccept;
};

// Reads one knob above; false when key is not one of them or value is bad.
bool ParseNBusOpsSetting(const std::string& key, const std::string& value, NBusOpsConfig& config);

// What the tester has set so far.
struct NBusOpsRecord {
    std::uint8_t lastMode = 0;           // last mode command (10, 20-27, 29)
    bool interlocked = false;            // 56 06 came
    std::uint8_t testComponent = 0;      // 45 byte 1, or the 60 00 component bit below 3.0
    std::uint16_t testValue = 0;
    std::uint8_t testRunTime = 0;
    std::uint16_t supplyMillivolts = 0;  // 42 01 (below 3.0: the raw byte)
    std::uint16_t glowMilliohms = 0;     // 42 02 (below 3.0: the raw byte)
    std::uint8_t primeHalfSeconds = 0;   // 42 03
    std::uint8_t co2Value = kNBusCO2Default;
    bool co2Running = false;             // 57 04 .. 57 06
    std::uint8_t debugMode = 0;          // 60 00: 0 off, 1 stopped, 2 running
    std::uint8_t debugState = 0;         // the state forced by 60 06
};

class NBusOperations {
public:
    explicit NBusOperations(const NBusOpsConfig& config) : config_(config) {}

    // The answer payload to an operation's request, acting on heater at
    // nowUs. False when the request is none of the operations' (page
    // requests and the rest); true with a refusal in answer where the
    // version lacks the command. Notes for the log go to notes.
    bool Answer(std::uint8_t version, const std::vector<std::uint8_t>& request, SimTimeUs nowUs, NBusHeater& heater,
                std::vector<std::uint8_t>& answer, std::vector<std::string>& notes);

    const NBusOpsRecord& Record() const { return record_; }

private:
    bool Mode(std::uint8_t version, const std::vector<std::uint8_t>& request, SimTimeUs nowUs, NBusHeater& heater,
              std::vector<std::uint8_t>& answer, std::vector<std::string>& notes);
    void KeepAlive(SimTimeUs nowUs, const NBusHeater& heater, std::vector<std::uint8_t>& answer);
    bool ComponentTest(std::uint8_t version, const std::vector<std::uint8_t>& request,
                       std::vector<std::uint8_t>& answer, std::vector<std::string>& notes);
    void Adjust(std::uint8_t version, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                std::vector<std::string>& notes);
    bool CO2(std::uint8_t version, const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
             std::vector<std::string>& notes);
    bool Debug(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
               std::vector<std::string>& notes);

    NBusOpsConfig config_;
    NBusOpsRecord record_;
};

}  // namespace sim
