// The simulated Miralpe control unit (address 0x01, tester 0xF1, 10400 Bd
// 8N1) on the K-Line family base. It takes the tester's requests byte by
// byte as the tester sends them (10 ms apart: the family's inter-byte
// time-out is 100 ms here). Answers, data bytes service first (byte k of an
// answer counts from its format byte, so byte 3 is the service, 4 the local
// identifier):
//   81           C1 D0 8F
//   21 80        61 80, drawing number (bytes 5-9), 2 fillers, appendix
//                (12-16), SW version (17-18, 19-20), 2 fillers, the Norvane
//                number's digits (23-25, with ident-bytes=26 23-26), its
//                letter (26, or 27) and with ident-bytes=26 a last byte (28)
//   21 C0 ... C9, CC, CD, CE   61 lid and the value: C0 raw temperature, C1
//                raw voltage, C2 raw minimum voltage, C3 CO2 value, C4-C6
//                fan, fuel pump, glow plug %, C7 inputs, C8 outputs, C9 flame
//                (bit 5), CC and CD hours high, low, minutes, CE starts
//                high, low
//   21 A0        61 A0 state
//   17 FF 00     57 count and five bytes per record (code high, low, raw
//                temperature, raw voltage, outputs)
//   14 FF 00     clear-waits times 7F 14 78, then 54 (the faults go)
//   30 cc 11/00  70 cc 11/00 (component cc off / on)
//   31 A1 00 tt  71 A1 00 (prime tt x 2 s), or 7F 31 prime-nak
//   31 A3 00     71 A3 00, then the raw block mode (lib/kline_block.h)
//   3B C3 00 vv  7B C3, or 7F 3B co2-nak
// Other requests: 7F sid 11 (7F 21 12 for an identifier it lacks).
// busy=N with busy-lid=0xLL answers the first N requests 21 LL with 7F 21 21
// (busy-lid=0x17: the fault memory, 7F 17 21).
//
// Fault record k (from 1): the code from the code list (0x1002, 0x1003,
// 0xFC04, 0x1004, 0x0004, 0x160B, in turn), raw temperature 145 (40
// degrees), raw voltage 180, outputs 0x05 (fan, circulating pump).
//
// Settings text: "miralpe faults=5 ident-bytes=24 state=0x4F ..."
//   faults=N (0 to 6, default 2)   fault-codes=C,C,.. (hex words)
//   ident-bytes=24|25|26 (26)      clear-waits=N (1)   stream-gap-ms=N (30)
//   busy=N  busy-lid=0xLL          prime-nak=0xCC   co2-nak=0xCC   block-nak=0xCC
//   temp-raw=N (187)  voltage-raw=N (180)  min-voltage-raw=N (150)  co2=N (120)
//   fan=N (30)  pump=N (40)  glow=N (50)  inputs=0xBB (0x05)  outputs=0xBB (0x0F)
//   flame=0|1 (1)  state=0xSS (0x00)  hours=N (1234)  work-hours=N (567)  starts=N (89)
// and the family's words (lib/kline_device.h, lib/kline_block.h).
//
// Notes: "miralpe request <bytes>" for every request, then "miralpe busy",
// "miralpe faults cleared", "miralpe prime TT", "miralpe component CC on",
// "miralpe component CC off", "miralpe co2 VV"; the block mode's notes.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

constexpr std::uint8_t kMiralpeAddress = 0x01;

struct MiralpeConfig {
    KLineFamilyConfig family;
    int faultRecords = 2;
    std::vector<std::uint16_t> faultCodes;
    int identBytes = 26;
    int clearWaits = 1;
    SimTimeUs streamGapUs = 30 * kUsPerMs;
    int busy = 0;
    int busyLid = 0xC0;
    int primeNak = -1;
    int co2Nak = -1;
    int blockNak = -1;
    std::uint8_t tempRaw = 187;
    std::uint8_t voltageRaw = 180;
    std::uint8_t minVoltageRaw = 150;
    std::uint8_t co2 = 120;
    std::uint8_t fan = 30;
    std::uint8_t pump = 40;
    std::uint8_t glow = 50;
    std::uint8_t inputs = 0x05;
    std::uint8_t outputs = 0x0F;
    bool flame = true;
    std::uint8_t state = 0x00;
    int hours = 1234;
    int workHours = 567;
    int starts = 89;
};

bool ParseMiralpeConfig(const std::string& text, MiralpeConfig& config, std::string& error);

class MiralpeUnit : public KLineUnit {
public:
    explicit MiralpeUnit(const MiralpeConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    KLineAnswer Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;

private:
    std::vector<std::uint8_t> Identification() const;
    std::vector<std::uint8_t> Value(std::uint8_t lid) const;
    std::vector<std::uint8_t> FaultMemory() const;
    KLineAnswer ClearFaults(std::vector<std::string>& notes);
    std::vector<std::uint8_t> Routine(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Component(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> CO2(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);

    MiralpeConfig config_;
    int faultRecords_;
    int busyLeft_;
};

using MiralpeDevice = KLineUnitDevice<MiralpeUnit>;

}  // namespace sim
