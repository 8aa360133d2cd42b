// The simulated Miralet control unit (address 0x51, tester 0xF1, 10400 Bd
// 8N1) on the K-Line family base. Answers, data bytes service first (byte k
// of an answer counts from its format byte, so byte 3 is the service):
//   81        C1 C2 46 (key bytes C2 46)
//   3C 00     7C 00, customer id (bytes 5-9), fuel type in the low nibble of
//             byte 10 with bit 4 "circulating pump in control idle period",
//             11-12 filler, HW version 13-14, SW version 15-16, filler 17
//   A1        not-ready times 7F A1 23, then one telegram per stored fault
//             (E1, code high, code low, kind << 4, detail, counter, state,
//             raw temperature), then E1 FF FF 00; each telegram after
//             stream-gap-ms from the one before
//   14        not-ready times 7F 14 23, then 54 (the stored faults go)
//   31 02     71 02
//   31 01 tt  7F 31 00 (the unit's acknowledgement of a fuel prime of tt x 2 s)
//   31 23 mm  71 23 (component test of the outputs in mm)
//   31 03     7F 31 23, then the raw block mode (lib/kline_block.h)
//   2A 01 01  6A 01, raw temperature (byte 5), flame detector (6), supply
//             voltage (7, volts x 100 / 68.26), filler (8), state (9); with
//             data1-bytes=8 a further filler and the state in byte 10
//   2A 01 02  6A 01 02, glow plug power % (6), filler (7), solenoid valve
//             divisor (8: 100 / byte Hz), outputs (9: bit 0 fan, 1 glow
//             plug, 2 circulating pump, 3 solenoid valve, 4 vehicle fan
//             relay), summer switch (10, bit 0)
//   25        65 (heater off)      82   C2 (stop communication)
// Other requests: 7F sid 11, or 7F sid 12 for a sub-function it lacks.
//
// Fault record k (from 1): code from the code list (0x9800, 0x9801,
// 0x9802, 0x9810, 0x9811, 0x9820 to 0x9824, 0x9000, 0x9003, taken in turn),
// kind 1 for odd k and 2 for even k, detail 0x10 + k, counter k, state and
// raw temperature from the lists 07 1F 0D 22 05 and 177 145 217 123 234
// (25, 40, 0, 50 and -20 degrees), taken in turn.
//
// Settings text: "miralet faults=4 not-ready=2 block-nak=0x62 ..."
//   faults=N            stored fault records (0 to 32, default 2)
//   fault-codes=C,C,..  the code list in place of the unit's (hex words)
//   not-ready=N         7F sid 23 answers before the fault memory or its
//                       clearing answers (default 1)
//   stream-gap-ms=N     quiet line between two telegrams of one answer (30)
//   customer-id=HEX10   the five id bytes (default 123456789A)
//   fuel=N              fuel type nibble (default 0x0D, diesel)
//   idle-pump=0|1       byte 10 bit 4 (default 1)
//   hw-version=0xHHLL, sw-version=0xHHLL   bytes 13-14, 15-16 (0x0102, 0x0314)
//   prime-nak=0xCC      the fuel prime is answered 7F 31 CC
//   block-nak=0xCC      the block request is answered 7F 31 CC, no block mode
//   temp-raw=N (187: 20 degrees)  flame-raw=N (30)  voltage-raw=N (180: 12.29 V)
//   state=0xSS          operating-state code (default 0x0D)
//   data1-bytes=7|8     length of the 2A 01 01 answer (default 7)
//   glow-power=N (40)  valve-divisor=N (50: 2 Hz)  outputs=0xBB (0x0F)  summer=0|1 (1)
// and the family's words (lib/kline_device.h, lib/kline_block.h).
//
// Notes: "miralet request <bytes>" for every request to the unit, then
// "miralet faults cleared", "miralet prime TT", "miralet component MM",
// "miralet heater off", "miralet stop communication" where they apply; the
// block mode's notes (lib/kline_block.h).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

constexpr std::uint8_t kMiraletAddress = 0x51;
constexpr std::size_t kMiraletCustomerIdBytes = 5;

struct MiraletConfig {
    KLineFamilyConfig family;
    int faultRecords = 2;
    std::vector<std::uint16_t> faultCodes;    // empty: the unit's own list
    int notReady = 1;
    SimTimeUs streamGapUs = 30 * kUsPerMs;
    std::array<std::uint8_t, kMiraletCustomerIdBytes> customerId = {0x12, 0x34, 0x56, 0x78, 0x9A};
    std::uint8_t fuel = 0x0D;
    bool idlePump = true;
    std::uint16_t hwVersion = 0x0102;
    std::uint16_t swVersion = 0x0314;
    int primeNak = -1;                        // -1: the acknowledgement 7F 31 00
    int blockNak = -1;                        // -1: 7F 31 23 and block mode
    std::uint8_t tempRaw = 187;
    std::uint8_t flameRaw = 30;
    std::uint8_t voltageRaw = 180;
    std::uint8_t state = 0x0D;
    int data1Bytes = 7;
    std::uint8_t glowPower = 40;
    std::uint8_t valveDivisor = 50;
    std::uint8_t outputs = 0x0F;
    bool summer = true;
};

bool ParseMiraletConfig(const std::string& text, MiraletConfig& config, std::string& error);

class MiraletUnit : public KLineUnit {
public:
    explicit MiraletUnit(const MiraletConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    KLineAnswer Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;

    int StoredFaults() const { return faultRecords_; }

private:
    KLineAnswer FaultMemory() const;
    KLineAnswer ClearFaults(std::vector<std::string>& notes);
    std::vector<std::uint8_t> Record(int k) const;
    std::vector<std::uint8_t> Identification() const;
    std::vector<std::uint8_t> Routine(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> OperatingData(const std::vector<std::uint8_t>& request) const;
    void NotReady(std::uint8_t service, KLineAnswer& answer) const;

    MiraletConfig config_;
    int faultRecords_;
};

using MiraletDevice = KLineUnitDevice<MiraletUnit>;

}  // namespace sim
