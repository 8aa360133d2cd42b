// The simulated Miralfi control unit (address 0x51, tester 0xF1, 10400 Bd
// 8N1) on the K-Line family base. It takes the tester's requests byte by
// byte as the tester sends them (10 ms apart: the family's inter-byte
// time-out is 100 ms here). Answers, data bytes service first (byte k of an
// answer counts from its format byte, so byte 3 is the service):
//   81           C1 E9 8F
//   1A 80        5A 80 and 61 bytes (n 63): drawing number (bytes 5-14),
//                HW version (16-25) and number (27), SW version (28-37)
//                and word (39-40), homologation (41-45), vehicle code
//                (47-51), tester code (52-61), date of manufacture (62-65:
//                year high, low, month, day)
//   2A 01 01     group 1: 6A 01, raw temperature (5), flame detector (6),
//                supply voltage (7), filler (8), state (9); with
//                data1-bytes=8 a further filler and the state in byte 10.
//                Group 2: 7F 2A 12. Before either, busy=N answers 7F 2A
//                busy-code (0x21: the tester asks again; 0x78: the answer
//                follows after stream-gap-ms)
//   2A 01 02     group 1: 6A 01 02, glow plug % (6), filler (7), pump
//                divisor (8: 100 / byte Hz), outputs (9), inputs (10)
//   2A 01 05     group 1: 6A 01, CO2 value (5), filler (6)
//   21 30-36     group 2: 61 3x, filler, value (byte 6): 30 raw
//                temperature, 31 flame, 32 raw voltage, 33 fuel pump, 34
//                fan, 35 glow plug, 36 CO2 value
//   18 00 FF 00  58, count, three bytes per record (code high, low, status)
//   14 FF 00     clear-waits times 7F 14 clear-code, then 54 (faults go)
//   31 01 tt     71 01          31 02   71 02
//   31 03        7F 31 23, then the raw block mode (lib/kline_block.h)
//   30 mm cc ss  70 mm (the outputs)
//   3B 36 00 vv  7B 36 (the CO2 value taken), or 7F 3B co2-nak
//   82           C2
// Other requests, and a group's requests to a unit of the other group:
// 7F sid 11 (7F 2A 12 for service 2A in group 2).
//
// Fault record k (from 1): the code from the code list (0x9800, 0x9801,
// 0x9802, 0x9811, 0x9820, 0x9000, in turn), status 0x21 for odd k and 0x02
// for even k.
//
// Settings text: "miralfi group=2 faults=4 busy=1 busy-code=0x78 ..."
//   group=1|2           the group its answer to 2A 01 01 chooses (1)
//   busy=N              busy answers to 2A 01 01 first (0)
//   busy-code=0x21|0x78 their response code (0x21)
//   faults=N            stored fault records (0 to 41, default 2)
//   fault-codes=C,C,..  the code list (hex words)
//   clear-waits=N       7F 14 clear-code answers before 54 (1)
//   clear-code=0xCC     their code (0x78)
//   stream-gap-ms=N     between the telegrams of one answer (30)
//   co2-nak=0xCC        3B 36 answered 7F 3B CC
//   block-nak=0xCC      the block request answered 7F 31 CC, no block mode
//   data1-bytes=7|8     length of the 2A 01 01 answer (7)
//   temp-raw=N (187)  flame-raw=N (30)  voltage-raw=N (180)  state=0xSS (0x00)
//   glow-power=N (40)  pump-divisor=N (50)  outputs=0xBB (0x0F)
//   inputs=0xBB (0x0D: summer, main switch, heater request)  co2=N (120)
// and the family's words (lib/kline_device.h, lib/kline_block.h).
//
// Notes: "miralfi request <bytes>" for every request, then "miralfi busy",
// "miralfi faults cleared", "miralfi prime TT", "miralfi outputs MM CC SS",
// "miralfi co2 VV" where they apply; the block mode's notes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

constexpr std::uint8_t kMiralfiAddress = 0x51;

struct MiralfiConfig {
    KLineFamilyConfig family;
    int group = 1;
    int busy = 0;
    std::uint8_t busyCode = 0x21;
    int faultRecords = 2;
    std::vector<std::uint16_t> faultCodes;    // empty: the unit's own list
    int clearWaits = 1;
    std::uint8_t clearCode = 0x78;
    SimTimeUs streamGapUs = 30 * kUsPerMs;
    int co2Nak = -1;
    int blockNak = -1;
    int data1Bytes = 7;
    std::uint8_t tempRaw = 187;
    std::uint8_t flameRaw = 30;
    std::uint8_t voltageRaw = 180;
    std::uint8_t state = 0x00;
    std::uint8_t glowPower = 40;
    std::uint8_t pumpDivisor = 50;
    std::uint8_t outputs = 0x0F;
    std::uint8_t inputs = 0x0D;
    std::uint8_t co2 = 120;
};

bool ParseMiralfiConfig(const std::string& text, MiralfiConfig& config, std::string& error);

class MiralfiUnit : public KLineUnit {
public:
    explicit MiralfiUnit(const MiralfiConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    KLineAnswer Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;

    int StoredFaults() const { return faultRecords_; }

private:
    KLineAnswer GroupDecision(const std::vector<std::uint8_t>& request);
    std::vector<std::uint8_t> Identification() const;
    std::vector<std::uint8_t> GroupOneData(const std::vector<std::uint8_t>& request) const;
    std::vector<std::uint8_t> GroupTwoValue(const std::vector<std::uint8_t>& request) const;
    std::vector<std::uint8_t> FaultRecords() const;
    KLineAnswer ClearFaults(std::vector<std::string>& notes);
    std::vector<std::uint8_t> Routine(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Command(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);

    MiralfiConfig config_;
    int faultRecords_;
    int busyLeft_;
};

using MiralfiDevice = KLineUnitDevice<MiralfiUnit>;

}  // namespace sim
