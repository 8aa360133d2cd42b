// What a simulated N-Bus heater answers, by N-Bus version: its
// personality (device name, capability bytes) and the layouts of its
// identification and status pages. Layouts are given by their length byte
// L (the bytes after the length byte, checksum included); the values are
// plain fillers except where a page carries the version, the name, the
// capability bytes, an identifier list or the operating state.
#pragma once
#include <cstdint>
#include <vector>

namespace sim {

// Version bytes: high nibble major, low nibble minor (0x33 = 3.3).
constexpr std::uint8_t kNBusVersionLowest = 0x10;
constexpr std::uint8_t kNBusVersionHighest = 0x99;
constexpr std::uint8_t kNBusCapabilityBytes = 8;
constexpr std::uint8_t kNBusNameBytes = 8;

// Codes of negative answers the model gives.
constexpr std::uint8_t kNBusNakNotSupported = 0x11;    // request not supported
constexpr std::uint8_t kNBusNakBadParameter = 0x12;    // parameter (page) not supported

struct NBusPersonality {
    const char* label;      // "3.3-3.5", for the log
    std::uint8_t versionMin;
    std::uint8_t versionMax;
    char name[kNBusNameBytes + 1];   // blank-padded to eight characters
    std::uint8_t capability[kNBusCapabilityBytes];
    // Capability bytes 51 0C carries; 0: all kNBusCapabilityBytes.
    std::uint8_t capabilityCount = 0;
    // The Quillon's own pages 60 9D to 60 9F.
    bool quillonPages = false;
};

// The Quillon heater: an N-Bus unit of versions 0x10..0x35 with its own
// name, seven capability bytes and its pages 60 9D, 60 9E and 60 9F.
const NBusPersonality* QuillonPersonality();

// The personality whose version range holds version (1.x, 2.x, 3.0, 3.1,
// 3.2, 3.3-3.5, 3.6-3.9, 4.0, 4.1 and later); null outside 0x10..0x99.
const NBusPersonality* NBusPersonalityFor(std::uint8_t version);

// The operating state the status page reports.
struct NBusStateCode {
    std::uint8_t code;
    std::uint8_t number;
};

constexpr int kNBusTemperatureOffsetC = 50;
constexpr std::uint8_t kNBusTemperatureRawDefault = 70;
constexpr std::uint16_t kNBusSupplyMillivoltsDefault = 12500;
constexpr std::uint8_t kNBusCO2ValueDefault = 100;

// What the heater knows when it answers a page.
struct NBusPageContext {
    std::uint8_t version;
    const NBusPersonality* personality;
    NBusStateCode state;
    // The measured values of page 50 05 (from 3.0): temperature as its raw
    // byte (degrees C + kNBusTemperatureOffsetC) and supply voltage.
    std::uint8_t temperatureRaw = kNBusTemperatureRawDefault;
    std::uint16_t supplyMillivolts = kNBusSupplyMillivoltsDefault;
    // The CO2 value, which page 50 04 carries below 3.0 (byte 3).
    std::uint8_t co2Value = kNBusCO2ValueDefault;
};

// The answer payload (command | 0x80 first) to a read request (51, 50, 60,
// 53 and the EEPROM byte read 32), as the heater of this version lays it
// out. False with nakCode set when the version has no such request or page.
// Requests of other commands are not pages: false with nakCode 0.
bool NBusPageAnswer(const NBusPageContext& context, const std::vector<std::uint8_t>& request,
                    std::vector<std::uint8_t>& answer, std::uint8_t& nakCode);

// The length byte L of a fixed-layout page at a version; 0 when the version
// has no such page (or its layout is not fixed: 51 30, 51 31).
std::uint8_t NBusPageLength(std::uint8_t command, std::uint8_t page, std::uint8_t version);

}  // namespace sim
