// A simulated Brondel water heater on the single wire, 533 Bd 8N1. A pty
// carries no 5-baud address, so the end of the tester's wake-up (its
// receive purge) is the cue: the unit answers 55 C2 CD, then sends its
// identification unasked (8F, L 18). Frames both ways: address 0x51,
// command, total length L, data, 16-bit sum low byte first. Requests:
//   23 03 -> A3, L 12 (operating data)
//   18 00 -> 98, L 7 (clears its faults)
//   10 00 -> 90, L 10: one record per request, then the end mark 0x28; the
//            next request starts the list again
// A frame to another address is answered at that address (a free
// telegram), after a frame of the unit's own address the tester must not
// take for it.
//
// Text form (the host's --model brondel with its options):
//
//     brondel faults=2 reply-delay-ms=20 fault=wrongkey
//
// Knobs: wrongkey (C2 CE, then nothing: a unit of another kind),
// wrongkeyfirst (so at the first wake-up only, right after it), nokey
// (only the sync byte, then nothing), wrongident (the identification as
// 8E), badsum (every answer's sum + 1), swappedsum (sum bytes swapped),
// shortlength (answers with L 4), wrongecho (the command and the sum's low
// byte echo one higher), noecho (no echo and no answer: no interface),
// silence (no answer to a request), noident (no identification),
// noendmark (no answer after the last record).
//
// Notes: "brondel wakeup", "brondel request XX", "brondel faults cleared",
// "brondel free telegram to XX".
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/line_config.h"

namespace sim {

constexpr std::uint32_t kBrondelBaud = 533;
constexpr std::uint8_t kBrondelAddress = 0x51;

enum class BrondelFault {
    WrongKey,
    NoKey,
    WrongIdent,
    BadSum,
    SwappedSum,
    ShortLength,
    WrongEcho,
    NoEcho,
    Silence,
    NoIdent,
    NoEndMark,
    WrongKeyFirst,
};

struct BrondelConfig {
    int faultRecords = 0;
    SimTimeUs replyDelayUs = 20 * kUsPerMs;
    std::set<BrondelFault> faults;
};

bool ParseBrondelConfig(const std::string& text, BrondelConfig& config, std::string& error);
LineConfig BrondelLine(const BrondelConfig& config);

// A frame: address, command, L, data, sum low, sum high.
std::vector<std::uint8_t> BrondelUnitFrame(std::uint8_t address, std::uint8_t command,
                                           const std::vector<std::uint8_t>& data);

class BrondelUnit : public DeviceModel {
public:
    explicit BrondelUnit(const BrondelConfig& config) : config_(config), faultRecords_(config.faultRecords) {}
    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;

private:
    bool On(BrondelFault fault) const { return config_.faults.count(fault) != 0; }
    void OnFrame(DeviceOutput& out);
    void Answer(std::uint8_t address, std::uint8_t command, const std::vector<std::uint8_t>& data,
                DeviceOutput& out, std::vector<std::uint8_t> before = {});
    std::vector<std::uint8_t> Record();

    BrondelConfig config_;
    int faultRecords_;
    int nextRecord_ = 0;
    std::vector<std::uint8_t> rx_;
    SimTimeUs lastByteUs_ = 0;
    SimTimeUs lastWakeupUs_ = 0;
    int wakeups_ = 0;
};

}  // namespace sim
