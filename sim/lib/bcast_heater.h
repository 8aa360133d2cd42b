// A heater that only broadcasts: it repeats its status block unasked at a
// set pause, paced at its line rate, and reacts to the tester only through
// the line level. A clear pulse (its end, on a pty the tester's receive
// purge) drops stored faults as configured and the next block follows
// after one pause; a held line silences it. In test mode (the user's main switch
// pressed while the line is held) each hold and release moves its test
// program on by one actuator.
//
// Block: 55, keyword (2), identification (4; the last the test program),
// name (3 characters), current fault, n, n stored faults, m, 2m value
// bytes, and per personality three further bytes.
//
// Configuration text, first word the personality:
//   hestor | kobran | dravik        600 Bd (hestor), else 1200 Bd, 8N1
//   pause-ms=N        line quiet between two blocks (default 100)
//   ident=HEX         four bytes: offsets 3..6 (the last the test program)
//   name=ABC          three characters
//   current=HH        current fault byte
//   faults=HH,HH,..   stored faults (0x00 and 0xFF entries too)
//   n=N               the n byte as sent, whatever the list (0xFF, 8, ...)
//   m=N               3 or 4 (short and long block); other values as sent
//   values=HEX        the 2m value bytes (default by personality and m)
//   states=HH,HH,..   actual state byte (value k+6) of the blocks in turn,
//                     the last repeated
//   keyword=HHHH      the keyword sent (default by personality)
//   clear=none|one|never  a clear pulse drops all, one or no stored faults
//   noise=HEX         bytes sent before the first block's start byte
//   cut=N             the first block ends after N bytes, then 1500 ms quiet
//   gap-after=K gap-ms=N  after block K (1-based) the line stays quiet N ms
//   off-after=K       the heater is switched off after K blocks
//   trailing=HEX      the three further bytes
// Notes: "block N", "hold", "release <ms>", "clear <faults left>",
// "off", "test on", "actuator <n>".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/device_model.h"

namespace sim {

enum class BroadcastPersonality { Hestor, Kobran, Dravik };
enum class BroadcastClear { None, One, Never };

struct BroadcastConfig {
    BroadcastPersonality personality = BroadcastPersonality::Kobran;
    SimTimeUs pauseUs = 100 * kUsPerMs;
    std::vector<std::uint8_t> ident = {0x01, 0x02, 0x03, 0x2A};
    std::string name = "KOB";
    std::uint8_t current = 0;
    std::vector<std::uint8_t> faults;
    int n = -1;                 // -1: the list's size
    std::uint8_t m = 3;
    std::vector<std::uint8_t> values;    // empty: the personality's default
    std::vector<std::uint8_t> states;
    int keyword = -1;           // -1: the personality's
    BroadcastClear clear = BroadcastClear::None;
    std::vector<std::uint8_t> noise;
    int cut = 0;
    int gapAfter = 0;
    SimTimeUs gapUs = 0;
    int offAfter = 0;
    std::vector<std::uint8_t> trailing = {0x00, 0x00, 0x00};
};

// Parses "kobran pause-ms=200 faults=01,02 ..."; false with a message for
// anything else.
bool ParseBroadcastConfig(const std::string& text, BroadcastConfig& config, std::string& error);
// The line of the personality: Hestor 600 Bd, the others 1200 Bd, 8N1.
LineConfig BroadcastLine(const BroadcastConfig& config);

class BroadcastHeater : public DeviceModel {
public:
    explicit BroadcastHeater(const BroadcastConfig& config);

    void OnStart(DeviceOutput& out) override;
    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;
    void OnLineLevel(bool held, DeviceOutput& out) override;
    void OnSendDone(DeviceOutput& out) override;
    SimTimeUs NextTimerUs() const override { return timerUs_; }
    void OnTimer(DeviceOutput& out) override;

    // The block the heater sends next (for tests).
    std::vector<std::uint8_t> Block() const;
    std::size_t StoredFaults() const { return faults_.size(); }

private:
    void StartBlock(DeviceOutput& out);
    void SendNextByte(DeviceOutput& out, SimTimeUs delayUs);
    void Abort();
    void ClearPulse(DeviceOutput& out);

    BroadcastConfig config_;
    std::vector<std::uint8_t> faults_;
    std::vector<std::uint8_t> sending_;
    std::size_t next_ = 0;
    bool inFlight_ = false;
    bool held_ = false;
    bool off_ = false;
    bool testMode_ = false;
    bool testStarted_ = false;
    int actuator_ = 0;
    int blocks_ = 0;
    SimTimeUs heldSinceUs_ = 0;
    SimTimeUs timerUs_ = kNever;
};

}  // namespace sim
