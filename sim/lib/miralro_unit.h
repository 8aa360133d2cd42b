// The simulated Miralro control unit (address 0x51, tester 0xF1, 10400 Bd
// 8N1) on the K-Line family base. Answers, data bytes service first (byte k
// of an answer counts from its format byte, so byte 3 is the service):
//   81           C1 E9 8F (key bytes E9 8F); a new connection: the access
//                is withdrawn
//   1A 80        5A 80, customer text (bytes 5-13, nine characters), twelve
//                code bytes (14-25)
//   1A 92 / 94   5A 92 / 94, device / data-set id text (bytes 5-15, eleven
//                characters, zero-filled)
//   1A 93        5A 93, hardware version (5)
//   1A 95        5A 95, software version major (5), minor (6)
//   10 81        50 81
//   27 05        67 05 sh sl: the seed of this connection (the seed word,
//                plus one at every 27 05 after the first)
//   27 06 kh kl  67 06 when the key is the placeholder's key of the seed
//                (the seed's bytes swapped, XOR 5A 3C, plus 1B 07), else
//                7F 27 35; refuse-key=1 refuses every key
//   21 36        61 36 co2
//   21 81        61 81, filler (5), raw temperature (6), flame detector (7),
//                supply voltage (8), minimum voltage (9), state (10)
//   21 82        61 82, filler (5), fan (6, 255 = 100 %), glow plug % (7),
//                filler (8), pump divisor (9: 100 / byte Hz), outputs (10:
//                bit 0 fan, 1 glow plug, 2 circulating pump, 3 fuel pump,
//                4 vehicle fan relay), inputs (11: bit 0 summer, 1 gasoline,
//                2 main switch, 3 heater request, 5 flame, 6 overheat)
//   18 FA 00 00  58 nn, then code high, code low and status of every
//                stored fault
//   17 ch cl     57 00 ch cl, status, counter, raw temperature, flame,
//                voltage, fuel pump, fan, glow plug of that fault; a code
//                not stored: 7F 17 31
//   14 00 00     not-ready times 7F 14 23, then 54 (the faults go)
//   30 id 07 ss  70 id 07 ss: output id on (ss 1) or off (0); logged
//   3B 36 00 vv  7B 36 (the value taken), or 7F 3B co2-nak
//   31 03        71 31 23, then the raw block mode (lib/kline_block.h)
// Every request but 81, 1A, 10 and 27 is refused with 7F sid 33 until the
// key of this connection was accepted. Other requests: 7F sid 11.
//
// Fault k (from 1): code from the code list (1801, 1822, 1802, 1000, 1824,
// 1811, 1820, 1821, 1823, 1803, 1813, 1800, taken in turn), status from
// the status list (24, 01, 21, 00, 12, taken in turn), counter k, raw
// temperature 177 (25 degrees), flame k mod 2, voltage raw 180, fuel pump
// 1, fan 0, glow plug 1.
//
// Settings text: "miralro faults=5 refuse-key=1 busy-values=1 ..."
//   faults=N            stored faults (0 to 10, default 2)
//   fault-codes=C,C,..  the code list (hex words)
//   fault-status=S,S,.. the status list (hex bytes)
//   refuse-key=0|1      every key refused
//   seed=0xHHLL         the first seed (default 0x1234)
//   busy-values=N|all   the first N (or every) 21 81 answered 7F 21 21
//   not-ready=N         7F 14 23 answers before 54 (default 1)
//   mute-after-output=0xII  once output II was switched on the unit answers
//                       nothing more (a lost link); it still hears and logs
//   co2=N (120)  co2-nak=0xCC  block-nak=0xCC (31 03 answered 7F 31 CC)
//   temp-raw=N (187)  flame-raw=N (30)  voltage-raw=N (180)  minvolt-raw=N (150)
//   state=0xSS (0x00)  fan-raw=N (128)  glow=N (40)  pump-divisor=N (50)
//   outputs=0xBB (0x0B)  inputs=0xBB (0x05)  hw-version=N (3)
//   sw-version=0xMMmm (0x0207)
// and the family's words (lib/kline_device.h, lib/kline_block.h).
//
// Notes: "miralro request <bytes>" for every request, "miralro seed HHLL",
// "miralro access granted", "miralro key refused", "miralro access
// missing for <sid>", "miralro output II on", "miralro output II on
// (refresh)" for an output switched on that was on already, "miralro
// output II off", "miralro faults cleared", "miralro co2 VV"; the block
// mode's notes (lib/kline_block.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

constexpr std::uint8_t kMiralroAddress = 0x51;

struct MiralroConfig {
    KLineFamilyConfig family;
    int faults = 2;
    std::vector<std::uint16_t> faultCodes;     // empty: the unit's own list
    std::vector<std::uint8_t> faultStatus;     // empty: the unit's own list
    bool refuseKey = false;
    std::uint16_t seed = 0x1234;
    int busyValues = 0;                        // kEveryTime: always
    int notReady = 1;
    int muteAfterOutput = -1;                  // -1: never
    std::uint8_t co2 = 120;
    int co2Nak = -1;
    int blockNak = -1;
    std::uint8_t tempRaw = 187;
    std::uint8_t flameRaw = 30;
    std::uint8_t voltageRaw = 180;
    std::uint8_t minVoltRaw = 150;
    std::uint8_t state = 0x00;
    std::uint8_t fanRaw = 128;
    std::uint8_t glow = 40;
    std::uint8_t pumpDivisor = 50;
    std::uint8_t outputs = 0x0B;
    std::uint8_t inputs = 0x05;
    std::uint8_t hwVersion = 3;
    std::uint16_t swVersion = 0x0207;
};

bool ParseMiralroConfig(const std::string& text, MiralroConfig& config, std::string& error);

// The key the unit expects for a seed (its placeholder routine).
std::uint16_t MiralroUnitKey(std::uint16_t seed);

class MiralroUnit : public KLineUnit {
public:
    explicit MiralroUnit(const MiralroConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    KLineAnswer Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;

    int StoredFaults() const { return faults_; }
    std::uint8_t Co2() const { return co2_; }

private:
    std::vector<std::uint8_t> Identification(std::uint8_t which) const;
    std::vector<std::uint8_t> Security(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Values(std::uint8_t which);
    std::vector<std::uint8_t> FaultList() const;
    std::vector<std::uint8_t> FaultDetails(const std::vector<std::uint8_t>& request) const;
    std::vector<std::uint8_t> Output(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Co2Write(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    KLineAnswer ClearFaults(std::vector<std::string>& notes);
    std::uint16_t FaultCode(int k) const;
    std::uint8_t FaultStatus(int k) const;

    MiralroConfig config_;
    int faults_;
    std::uint8_t co2_;
    int busyLeft_;
    std::uint16_t seed_;
    bool seedGiven_ = false;
    bool granted_ = false;
    std::uint8_t outputOn_ = 0;   // the output last switched on, 0 none
    bool muted_ = false;
};

using MiralroDevice = KLineUnitDevice<MiralroUnit>;

}  // namespace sim
