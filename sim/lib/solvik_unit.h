// The simulated Solvik control unit (tester F1, 10400 Bd 8N1) on the K-Line
// family base, at 0x9A ("Solvik B", the default) or, with address=0x9C, at
// the address of "Solvik A". Its answers have the length their content
// needs (data bytes service first; byte k of an answer counts from its
// format byte, so byte 3 is the service):
//   81           C1 E9 8F (key word E98F); no session, no EEPROM access
//   10 81, 10 FA 50 81 / 50 FA: the default or the EEPROM-access session;
//                refused 7F 10 22 the first session-naks=N times
//   20 00        60: the session ends, and with it the access and the outputs
//   1A 89 / 94   5A 89 / 5A 94 and the text's characters (no terminator)
//   1A 91        5A 91 12 34 56 78 9A BC   ("12.34567-9ABC")
//   1A 92        5A 92 AB CD EF 4B         ("ABCDEFK")
//   1A 99        5A 99 17 06 24            ("24:06:17")
//   21 02        61 02 supply, energy, current temp, set temp (signed
//                bytes), flame detector (tenths of an ohm), state
//   21 03        61 03 inputs (bit 0 main switch, 1 PTO, 2 D+, 3 flame,
//                4 ADR), outputs (bit 0 fuel pump, 1 glow plug, 2 fan,
//                3 circulating pump, 4 operation indicator, 5 vehicle fan)
//   18 02 FF FF  58 n, then three bytes per stored code: hi lo status
//   17 hi lo     57 01 hi lo status; 7F 17 22 the first status-naks=N
//                times, 7F 17 31 for a code not stored
//   14 FF FF     54 FF FF: the codes go
//   31 FD        71 FD in session FA (EEPROM access), else 7F 31 22
//   22 21 aa     62 21 aa and cells aa..aa+3, with access, else 7F 22 33
//   2E 21 aa dd  6E 21 aa dd FF FF FF, the cell stored, with access, else 7F 2E 33
//   30 01 06 mm ff dd pp   70 01 06 in session 81, else 7F 30 22
//   31 FA tt ss  71 FA in session 81, else 7F 31 22 (fuel prime of tt s)
//   31 FB vv     71 FB in session 81 (the CO2 value), else 7F 31 22;
//                co2-nak=1 refuses it always
// Other requests: 7F sid 11, or 7F sid 12 for a sub-function it lacks.
//
// Cells 1 to 245 hold (7 a + 1) mod 256 unless cell=AA:DD says otherwise.
//
// Settings text: "solvik address=0x9C codes=0C03:20,0C07:E0 ..."
//   codes=HHLL:SS,...   stored trouble codes with their status bytes (hex);
//                       none for no code (default 0C03:20,0C0B:60)
//   session-naks=N      session requests refused first (default 0)
//   status-naks=N       17 requests refused first (default 0)
//   co2-nak=1           31 FB refused
//   tester-code=TEXT, ecu-sw=TEXT   the texts of 1A 89 and 1A 94
//   supply=N (13) energy=N (50) current-temp=T (45) set-temp=T (60)
//   flame=N (8) state=0xSS (0x0B) inputs=0xBB (0x05) outputs=0xBB (0x00)
//   cell=AA:DD (adds up)
// and the family's words (lib/kline_device.h).
//
// Notes: "solvik session 81", "solvik session refused", "solvik session
// end", "solvik access", "solvik access refused", "solvik read refused",
// "solvik write refused", "solvik cell AA = DD", "solvik component MM FF DD
// PP", "solvik prime TT", "solvik co2 VV", "solvik co2 refused", "solvik
// outside session XX", "solvik codes cleared", "solvik status refused".
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/kline_device.h"

namespace sim {

struct SolvikCode {
    std::uint8_t hi;
    std::uint8_t lo;
    std::uint8_t status;
};

struct SolvikConfig {
    KLineFamilyConfig family;
    std::vector<SolvikCode> codes = {{0x0C, 0x03, 0x20}, {0x0C, 0x0B, 0x60}};
    int sessionNaks = 0;
    int statusNaks = 0;
    bool co2Nak = false;
    std::string testerCode = "TIC-0815";
    std::string ecuSw = "SW 12.3";
    int supply = 13;
    int energy = 50;
    int currentTemp = 45;
    int setTemp = 60;
    int flame = 8;
    int state = 0x0B;
    int inputs = 0x05;
    int outputs = 0x00;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> cells;
};

bool ParseSolvikConfig(const std::string& text, SolvikConfig& config, std::string& error);

class SolvikUnit : public KLineUnit {
public:
    static constexpr std::size_t kCells = 256;

    explicit SolvikUnit(const SolvikConfig& config);

    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                     std::vector<std::string>& notes) override;
    void WrongKey(std::vector<std::uint8_t>& answer) override;

    std::uint8_t Session() const { return session_; }
    bool Access() const { return access_; }
    const std::array<std::uint8_t, kCells>& Cells() const { return cells_; }

private:
    std::vector<std::uint8_t> Ident(std::uint8_t record);
    std::vector<std::uint8_t> Values(std::uint8_t id);
    std::vector<std::uint8_t> CodeList();
    std::vector<std::uint8_t> Status(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> SessionRequest(std::uint8_t session, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Routine(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Eeprom(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    std::vector<std::uint8_t> Component(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes);
    bool InDefaultSession(std::uint8_t service, std::vector<std::string>& notes);
    void EndSession();

    SolvikConfig config_;
    std::vector<SolvikCode> codes_;
    int sessionNaks_;
    int statusNaks_;
    std::uint8_t session_ = 0;
    bool access_ = false;
    std::uint8_t outputs_;
    std::array<std::uint8_t, kCells> cells_{};
};

// The Solvik unit and its family base as one device model.
using SolvikDevice = KLineUnitDevice<SolvikUnit>;

}  // namespace sim
