// The simulated Miralbe control unit (address 0x6B, tester 0x3F, 9600 Bd
// 8E1). Its telegram is its own: source, length byte L (data + 2),
// destination, data, XOR of all bytes before it; a request from the tester
// reads 3F L 6B data x, an answer 6B L 3F status data x. The unit takes
// telegrams to 0x6B with L from 3 to 32 and a right XOR; anything else is
// noted and dropped. Answers (status first, then the data):
//   00          A0, customer id (4 bytes), filler (4), date week/year
//               (2), filler, SW version, filler: L 16
//   08          A0, filler, fuel, filler: L 6
//   04 nn       record nn (from 1): A0 nn code kind counter state temp,
//               L 9; beyond the stored records the end A0 00, L 4
//   05          A0 (the records go), L 3         94 02   A0
//   0B          A0, temperature, flame detector raw, supply raw, state,
//               fan raw, glow plug %, pump divisor, outputs, inputs: L 12
//   92 04 vv    93 vv 00 (93 vv FF with co2-refuse=1): L 5
//   06 03 01 aa nn   A0 and the nn cells from aa: L nn + 3
//   07 03 01 aa 01 dd   A0 dd (L 4), or A2 (L 3) for the first
//               write-refusals tries of each cell
//   9E          A0: test mode on ("miralbe test mode on", then
//               "miralbe keep-alive" for each 9E while it is on)
//   9F          A0: test mode off          0C mm   A0 ("miralbe component MM")
// Any other service: A2.
//
// Record k (from 1): code from the list 0 1 2 3 4 5 9 11 14, kind 2 for
// odd k and 1 for even k, counter k, state 0x15, raw temperature 40 + k.
// The cells start as cell i = i XOR 0x5A.
//
// Settings text: "miralbe faults=2 state=0x00 write-refusals=1 ..."
//   faults=N            stored fault records (0 to 32, default 1)
//   state=0xSS          operating-state code of 0B (default 0x00, off)
//   fuel=N              fuel byte of 08 (default 13, diesel)
//   inputs=0xBB         byte 12 of 0B (default 0x04: main switch)
//   outputs=0xBB        byte 11 of 0B (default 0x00)
//   write-refusals=N    A2 answers to the first N writes of each cell (0)
//   co2-refuse=0|1      92 04 is answered with byte 5 FF (0)
// and the family's words (lib/kline_device.h): reply-delay-ms, late-ms,
// fault-service and the knobs noecho, wrongecho (byte 3 of the echo
// inverted), badsum (the XOR spoilt), cut (the answer ends after its
// length byte), noise (6B 02 and 6B 21, two refused length bytes, go
// before the answer), silence, late, wronglength (the answer carries one
// data byte less, its L and XOR matching).
//
// Notes: "miralbe request <bytes>" for every request, then "miralbe faults
// cleared", "miralbe co2 VV", "miralbe read AA NN", "miralbe write AA VV",
// "miralbe write AA refused", the test-mode notes above.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/kline_device.h"

namespace sim {

constexpr std::uint8_t kMiralbeAddress = 0x6B;
constexpr std::uint32_t kMiralbeBaud = 9600;
constexpr std::size_t kMiralbeCells = 256;

struct MiralbeConfig {
    KLineFamilyConfig family;
    int faultRecords = 1;
    std::uint8_t state = 0x00;
    std::uint8_t fuel = 13;
    std::uint8_t inputs = 0x04;
    std::uint8_t outputs = 0x00;
    int writeRefusals = 0;
    bool co2Refuse = false;
};

bool ParseMiralbeConfig(const std::string& text, MiralbeConfig& config, std::string& error);
LineConfig MiralbeLine(const MiralbeConfig& config);

// A telegram of the Miralbe frame: source, L, destination, data, XOR.
std::vector<std::uint8_t> MiralbeUnitFrame(std::uint8_t source, std::uint8_t destination,
                                           const std::vector<std::uint8_t>& data);

class MiralbeUnit : public DeviceModel {
public:
    explicit MiralbeUnit(const MiralbeConfig& config);
    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;

    bool TestMode() const { return testMode_; }
    const std::array<std::uint8_t, kMiralbeCells>& Cells() const { return cells_; }

private:
    bool On(KLineFault fault, std::uint8_t service) const;
    void ShapeEcho(std::uint8_t value, DeviceOutput& out);
    void OnTelegram(DeviceOutput& out);
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request, DeviceOutput& out);
    std::vector<std::uint8_t> Record(int k) const;
    std::vector<std::uint8_t> ReadCells(const std::vector<std::uint8_t>& request, DeviceOutput& out) const;
    std::vector<std::uint8_t> WriteCell(const std::vector<std::uint8_t>& request, DeviceOutput& out);
    void Send(std::vector<std::uint8_t> data, std::uint8_t tester, std::uint8_t service, DeviceOutput& out);

    MiralbeConfig config_;
    int faultRecords_;
    bool testMode_ = false;
    std::array<std::uint8_t, kMiralbeCells> cells_{};
    std::array<int, kMiralbeCells> refusals_{};
    std::vector<std::uint8_t> rx_;
    SimTimeUs lastByteUs_ = 0;
};

}  // namespace sim
