// The raw block mode of the K-Line family's simulated control units. A unit
// enters it with an answer of its own choosing (the Miralet after 7F 31 23
// to 31 03) and from then on takes no ISO telegrams: every three bytes of
// the tester are one raw telegram, assembled by count; a gap longer than
// the family's inter-byte time-out drops a partial one.
//
//   03 aa xx   read cell aa      -> one byte, the cell's value
//   1B FF FF   begin writing     -> one byte (0x1B; the tester does not look at it)
//   04 aa dd   write cell aa     -> the cell takes dd; one byte, dd
//   09 09 09   leave block mode  -> no answer; ISO telegrams again
//
// Answers go after the family's reply delay. The unit keeps 256 cells; by
// default cell i holds (13 i + 7) mod 256, so every cell differs from every
// other and a read of the wrong cell shows.
//
// Settings words (with the family's, lib/kline_device.h; cells in hex with
// or without 0x, counts in decimal):
//   cell=AA:DD            cell AA holds DD (repeat the word for more cells)
//   block-wrongecho=N|all the last byte of a block telegram echoes inverted;
//                         the unit heard it garbled and does not answer
//   block-cutecho=N|all   the echo of a block telegram ends after its first
//                         byte; the other two never reached the unit, which
//                         does not answer
//   block-silence=N|all   the unit carries a block telegram out but does
//                         not answer it
//   block-badwrite=AA[:N] a write of cell AA is answered with the inverse of
//                         dd and the cell keeps its value (every write of
//                         AA, or the first N)
//   block-cell=AA         the three knobs above hit only reads and writes of
//                         cell AA (without it: every read, write and begin)
// N limits a knob to the first N telegrams it may hit, so that a clean
// retry follows; "all" hits every one. One telegram is spoilt by one knob
// at most, the cut echo first, then the wrong echo, then the silence. The
// exit telegram 09 09 09 is never spoilt.
//
// Notes: "block enter", "block read 05", "block write 05 3C", "block write
// 05 3C failed", "block begin write", "block exit", "block silent to 03 05
// 00", "block echo spoilt: 03 05 00", "block echo cut: 03 05", "block
// telegram cut short: 03", "block telegram unknown: 12 34 56".
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/sim_clock.h"

namespace sim {

constexpr std::size_t kKLineCells = 256;
constexpr int kEveryTime = -1;

// How often a block knob still strikes: 0 never, kEveryTime always.
struct KLineBlockKnob {
    int times = 0;
    // True when the knob strikes now (and counts the strike).
    bool Strike()
    {
        if (times == 0) return false;
        if (times > 0) times--;
        return true;
    }
};

struct KLineBlockConfig {
    std::map<std::uint8_t, std::uint8_t> cells;   // cells set by the cell word
    KLineBlockKnob wrongEcho;
    KLineBlockKnob cutEcho;
    KLineBlockKnob silence;
    KLineBlockKnob badWrite;
    int badWriteCell = -1;    // -1: no cell
    int knobCell = -1;        // -1: the echo and silence knobs hit any cell
};

// True when key is one of the block mode's words.
bool IsKLineBlockWord(const std::string& key);
// Reads one of them into config; false with error when the value does not read.
bool ParseKLineBlockWord(const std::string& key, const std::string& value, KLineBlockConfig& config,
                         std::string& error);

// Raw telegrams a unit knows beyond the four above (its own reads and
// writes, a command of the user's three bytes).
class KLineBlockExtension {
public:
    virtual ~KLineBlockExtension() = default;
    // True when the unit knows the telegram t (three bytes); answer is then
    // its answer byte. It may change cells; notes go to the log.
    virtual bool BlockTelegram(const std::vector<std::uint8_t>& t, std::array<std::uint8_t, kKLineCells>& cells,
                               std::uint8_t& answer, std::vector<std::string>& notes) = 0;
};

class KLineBlockMode {
public:
    // byteTimeoutUs: a gap that drops a partial telegram; replyDelayUs: the
    // quiet line before an answer.
    KLineBlockMode(const KLineBlockConfig& config, SimTimeUs byteTimeoutUs, SimTimeUs replyDelayUs);

    bool Active() const { return active_; }
    void Enter(DeviceOutput& out);
    // Back to ISO telegrams without the exit telegram (a wake-up).
    void Drop(DeviceOutput& out);

    // A tester byte while Active.
    void OnTesterByte(std::uint8_t value, DeviceOutput& out);

    const std::array<std::uint8_t, kKLineCells>& Cells() const { return cells_; }
    // The unit's own telegrams; null: none. ext must outlive the mode.
    void SetExtension(KLineBlockExtension* ext) { extension_ = ext; }

private:
    enum class Spoil { None, CutEcho, WrongEcho };

    Spoil ChooseSpoil();
    bool KnobsMayHit() const;
    void OnTelegram(DeviceOutput& out);
    // Carries out a write; the answer byte.
    std::uint8_t Write(std::uint8_t cell, std::uint8_t value, DeviceOutput& out);

    KLineBlockConfig config_;     // its knobs count down
    SimTimeUs byteTimeoutUs_;
    SimTimeUs replyDelayUs_;
    bool active_ = false;
    std::array<std::uint8_t, kKLineCells> cells_{};
    std::vector<std::uint8_t> rx_;
    SimTimeUs lastByteUs_ = 0;
    Spoil spoil_ = Spoil::None;
    int swallow_ = 0;             // bytes of a cut telegram that never reach the unit
    KLineBlockExtension* extension_ = nullptr;
};

}  // namespace sim
