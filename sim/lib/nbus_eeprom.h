// The EEPROM of a simulated N-Bus control unit and the ways a tester reaches
// it: the layout query 38 (in its short form, the end as a power of two, or
// its long form, the end as a word), single bytes 32/33, block mode entered
// with 34 (unframed block telegrams 03 read, 04 write, 05 page from 3.2,
// 09 leave, at the agreed rate), the 0x48 access (48 01 enter, 48 02 status,
// 48 03 read, 48 04 write, 48 09 leave, framed at the agreed rate) and the
// security access 47 01 (seed), 47 03 (key, checked with the unit's own key
// routine), 47 02 (leave).
//
// The unit listens at one rate at a time (Rate()): 2400 Bd normally, the
// agreed block rate from the end of its positive 34 / 48 01 answer to the
// end of its answer to the leave telegram. The device model drops bytes the
// tester sends at another rate.
//
// Who needs the access: writes (33, block 04, 48 04) from 3.1, and from 4.1
// also the entry to block mode and to the 0x48 access (refused with 0x33).
//
// Knobs (text form words of nbus_device.h):
//   eeprom-end=N          cells (default 512); eeprom-first=N (default 0)
//   eeprom-area-to=N      last summed cell; eeprom-checksum=N its 8-bit sum's
//                         cell (defaults: end - 3 and end - 2); to = first:
//                         no area
//   eeprom-layout=long    38 answers with the end as a word (default short)
//   eeprom-file=PATH      image loaded at start (when it exists and has
//                         eeprom-end bytes) and saved after every write
//   access=open|write|all who needs the access (default by version as above)
//   seed-status=N         47 01's status: 0 seed (default), 1 open already
//                         (seed FF FF FF FF), 2 waived
//   key=HEX16             the key routine's 8 constants (default: the
//                         tester's default setting)
//   mab-never-done        48 02 never reports the write done
//   wrong-address         32/33, block cells and 48 03/04 echo another address
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

constexpr std::uint32_t kNBusEepromDefaultEnd = 512;
constexpr std::size_t kNBusKeyConstantBytes = 8;
constexpr std::array<std::uint8_t, kNBusKeyConstantBytes> kNBusDefaultKeyConstants = {0xA5, 0x3C, 0x96, 0x0F,
                                                                                      0x5A, 0xC3, 0x69, 0xF0};

enum class NBusAccessRule { ByVersion, Open, Writes, All };

struct NBusEepromConfig {
    std::uint16_t first = 0;
    std::uint32_t end = kNBusEepromDefaultEnd;
    bool areaGiven = false;       // eeprom-area-to or eeprom-checksum given
    std::uint16_t areaTo = 0;
    std::uint16_t checksumAt = 0;
    bool longLayout = false;
    std::string file;
    NBusAccessRule access = NBusAccessRule::ByVersion;
    std::uint8_t seedStatus = 0;
    std::array<std::uint8_t, kNBusKeyConstantBytes> keyConstants = kNBusDefaultKeyConstants;
    bool mabNeverDone = false;
    bool wrongAddress = false;
    // The Quillon's EEPROM (family=quillon): 38, 32/33 and block mode 34
    // only, never guarded by an access; 47 and 48 are not its commands.
    bool quillon = false;
};

// Reads one knob above; false when key is not one of them or value is bad.
bool ParseNBusEepromSetting(const std::string& key, const std::string& value, NBusEepromConfig& config);

// The unit's key for a seed (the unit's own routine).
std::array<std::uint8_t, 8> NBusUnitKey(const std::array<std::uint8_t, 4>& seed,
                                        const std::array<std::uint8_t, kNBusKeyConstantBytes>& constants);

class NBusEeprom {
public:
    NBusEeprom(const NBusEepromConfig& config, std::uint8_t version);

    // A framed request of the EEPROM's (32, 33, 34, 38, 47, 48): true with
    // its answer payload, or with nakCode set for a refusal. Notes for the
    // log go to notes.
    bool Answer(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer, std::uint8_t& nakCode,
                std::vector<std::string>& notes);

    // Block mode: the tester's bytes go here instead of the telegram
    // assembler. True when a block telegram is complete: answer holds the
    // bytes to send (empty: none).
    bool BlockMode() const { return blockMode_; }
    bool BlockByte(std::uint8_t value, std::vector<std::uint8_t>& answer, std::vector<std::string>& notes);

    // The rate the unit listens at, and a change that takes effect once its
    // current answer has gone (true, with the new rate).
    std::uint32_t Rate() const { return rate_; }
    bool TakeRateChange(std::uint32_t& rate);

    // A wake-up: the unit is back in normal telegram mode at 2400 Bd.
    void OnWakeup();

    const std::vector<std::uint8_t>& Image() const { return image_; }
    bool Granted() const { return granted_; }

private:
    bool Layout(std::vector<std::uint8_t>& answer) const;
    bool NeedsAccess(bool entry) const;
    bool Security(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer, std::uint8_t& nakCode,
                  std::vector<std::string>& notes);
    bool Mab(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer, std::uint8_t& nakCode,
             std::vector<std::string>& notes);
    bool ByteAccess(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                    std::uint8_t& nakCode, std::vector<std::string>& notes);
    bool EnterBlock(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                    std::uint8_t& nakCode, std::vector<std::string>& notes);
    void BlockTelegram(std::vector<std::uint8_t>& answer, std::vector<std::string>& notes);
    std::size_t BlockLength(std::uint8_t first) const;
    std::uint8_t EchoAddress(std::uint8_t low) const;
    void Write(std::uint32_t address, std::uint8_t value);
    void Save() const;
    void ChangeRate(std::uint32_t rate);

    NBusEepromConfig config_;
    std::uint8_t version_;
    std::vector<std::uint8_t> image_;
    std::uint32_t rate_;
    bool rateChangePending_ = false;
    std::uint32_t pendingRate_ = 0;
    bool blockMode_ = false;
    bool mabMode_ = false;
    std::uint8_t blockPage_ = 0;
    std::vector<std::uint8_t> blockIn_;
    bool granted_ = false;
    bool seedGiven_ = false;
    std::array<std::uint8_t, 4> seed_ = {};
    std::uint32_t seedCounter_ = 0;
};

}  // namespace sim
