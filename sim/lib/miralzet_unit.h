// The simulated Miralzet control unit (address 0x51, tester 0xF1, 10400 Bd
// 8N1) on the K-Line family base. Answers, data bytes service first (byte k
// of an answer counts from its format byte, so byte 3 is the service):
//   81        C1 C2 46 (key bytes C2 46)
//   3C 00     7C 00, customer id (bytes 5-9), fuel type in the low nibble of
//             byte 10 with bit 4 "circulating pump in control idle period",
//             11-12 filler, HW version 13-14 (byte 14 tells the generation:
//             7 to 79 new, else old), SW version 15-16, filler 17
//   2A 01 01  6A 01, temperature (5), flame detector (6), supply voltage (7),
//             minimum voltage (8), operating state (9)
//   2A 01 02  6A 01, fan (5), glow plug % (6), filler (7), pump divisor (8),
//             outputs (9), inputs (10)
//   2A 01 05  6A 01, CO2 value (5), filler (6)
//   A1        one telegram per stored fault (E1, code high, code low, filler,
//             flag, counter, state, raw temperature), then E1 FF FF 00, each
//             after stream-gap-ms
//   14        54 (the stored faults go)      31 02  71 02
//   31 01 tt  71 01                          31 23 mm  71 23 (component test)
//   32 23 ss  72 23                          82     C2
//   31 03     7F 31 23, then the raw block mode (lib/kline_block.h) with
//             the unit's own telegrams: 11 aa 00 reads identification cell
//             aa, 13 00 aa reads operating-data cell aa, 0C aa dd writes
//             operating-data cell aa (delete operating data), and any other
//             command cc aa dd (the three-byte command) answers EEPROM cell aa
//   31 04 vv  73 04 00 (CO2 cold)            31 06 vv  73 06 00 (CO2)
//   31 22 FF  73 22 01 (heater on)           31 22 00  73 22 00 (heater off)
//   31 22 01  73 22 01 while on (keep-alive), 73 22 00 once off
// Other requests: 7F sid 11, or 7F sid 12 for a routine it lacks.
//
// Settings text: "miralzet generation=new faults=9821:01:05 ..."
//   generation=old|new   byte 14 of the identification 6 or 7 (default old)
//   id14=N               byte 14 exactly (overrides generation)
//   faults=C:F:N,...     stored fault records: code (hex word), flag and
//                        counter (hex bytes); default none
//   fan-raises=0|1       a fan run (31 23 with bit 1) raises the counter of
//                        the 9821 record by one (default 0)
//   state=0xSS           operating-state code (default 0x00 old, 0x50 new)
//   co2=N                the CO2 value of 2A 01 05 (default 0x80)
//   co2-refuse=0|1       31 04 and 31 06 answered 7F 31 22
//   co2-silence=0|1      31 04 and 31 06 not answered (a link lost there)
//   keepalive-nak=0|1    31 22 01 answered 7F 31 22
//   keepalive-off=N      the unit reports off (73 22 00) from the Nth keep-alive
//   analysis-unit=1      EEPROM cells of the part numbers the burner-motor
//                        analysis looks for: 731948K and 752083K
//   ident=AA:DD, work=AA:DD   identification and operating-data cells
//   stream-gap-ms=N      quiet line between the telegrams of one answer (30)
// and the family's words (lib/kline_device.h, lib/kline_block.h; cell=AA:DD
// sets an EEPROM cell).
//
// Notes: "miralzet request <bytes>" for every request; "miralzet component
// MM", "miralzet faults cleared", "miralzet heater on", "miralzet heater
// off", "miralzet keep-alive", "miralzet co2 VV", "miralzet stop routine
// SS", "miralzet ident read AA", "miralzet work read AA", "miralzet delete
// AA DD", "miralzet command CC AA DD", "miralzet fault counter NN".
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

constexpr std::uint8_t kMiralzetAddress = 0x51;

struct MiralzetFault {
    std::uint16_t code;
    std::uint8_t flag;
    std::uint8_t counter;
};

struct MiralzetConfig {
    KLineFamilyConfig family;
    std::uint8_t id14 = 6;
    std::vector<MiralzetFault> faults;
    bool fanRaises = false;
    int state = -1;                     // -1: off for the generation
    std::uint8_t co2 = 0x80;
    bool co2Refuse = false;
    bool co2Silence = false;
    bool keepAliveNak = false;
    int keepAliveOff = 0;               // 0: never
    std::array<std::uint8_t, kKLineCells> ident{};
    std::array<std::uint8_t, kKLineCells> work{};
    SimTimeUs streamGapUs = 30 * kUsPerMs;
};

bool ParseMiralzetConfig(const std::string& text, MiralzetConfig& config, std::string& error);

class MiralzetUnit : public KLineUnit, public KLineBlockExtension {
public:
    explicit MiralzetUnit(const MiralzetConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    KLineAnswer Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;
    KLineBlockExtension* BlockExtension() override { return this; }
    bool BlockTelegram(const std::vector<std::uint8_t>& t, std::array<std::uint8_t, kKLineCells>& cells,
                       std::uint8_t& answer, std::vector<std::string>& notes) override;

    const std::array<std::uint8_t, kKLineCells>& Work() const { return work_; }

private:
    bool NewGeneration() const;
    KLineAnswer FaultMemory() const;
    std::vector<std::uint8_t> Identification() const;
    std::vector<std::uint8_t> Routine(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> HeaterRoutine(std::uint8_t argument, std::vector<std::string>& notes);
    std::vector<std::uint8_t> OperatingData(const std::vector<std::uint8_t>& request) const;
    void FanRun(std::vector<std::string>& notes);

    MiralzetConfig config_;
    std::vector<MiralzetFault> faults_;
    std::array<std::uint8_t, kKLineCells> work_;
    bool heaterOn_ = false;
    int keepAlives_ = 0;
};

using MiralzetDevice = KLineUnitDevice<MiralzetUnit>;

}  // namespace sim
