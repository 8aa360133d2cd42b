// A simulated Miraldo water heater on the single wire, 9600 Bd 8N1. A pty
// carries no 5-baud address, so the end of the tester's wake-up (its
// receive purge after 1.5 s without a byte from it; the purge before a
// block sent again is not one) is the cue: the unit answers 55 k1 k2 and waits for the
// complement of k2. Then blocks in turn, [L, counter, title, data, 03],
// byte by byte: the receiver answers every byte but the end byte with its
// complement, and the sender sends its next byte only after that. The
// unit's counter is the received one plus 1.
//
// It opens with its identification in ident-blocks (1 to 3) F6 blocks, each
// acknowledged by the tester, then an acknowledge of its own. It answers
// 07 with its fault memory (FC: up to four records, FF FF 88 for none),
// 29 0n with group n's triples (E7), 05 by clearing (acknowledge), and 09
// or anything else with an acknowledge.
//
// Text form (the host's --model miraldo with its options):
//
//     miraldo faults=2 ident-blocks=2 fault=length2
//
// Knobs, each on the first answer to 07 (fault memory) unless said:
// length2, length17 (the length byte out of range, then the block again
// 60 ms later), noend (the end byte 04, then the block again), wrongcomplement
// (the complement of the tester's first 07 request's title is wrong),
// refusedsame / refusedapart (0A with its data byte equal to / apart from
// its counter), silence (no sync byte ever), wronggroup (group 1 with three
// triples, always), zerodiv (group 2's first triple of type 0x21 with
// a = 0, always), wrongsync (every wake-up answered with D5 in place of
// the sync byte 55, then the key bytes), lostecho / lostendecho (the echo
// of the second / the end byte of the tester's first block after the
// identification is lost: a stalled line's echo, later than the tester's
// read and purged).
//
// As on the wire, a tester that sends its block again is heard: its purge
// before it drops what the unit had of the block, and its first byte in
// place of the complement the unit waits for ends the unit's own block.
//
// Notes: "miraldo wakeup", "miraldo linked", "miraldo request XX ...",
// "miraldo faults cleared", "miraldo block again".
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/line_config.h"

namespace sim {

constexpr std::uint32_t kMiraldoBaud = 9600;

enum class MiraldoFault {
    Length2,
    Length17,
    NoEnd,
    WrongComplement,
    RefusedSame,
    RefusedApart,
    Silence,
    WrongGroup,
    ZeroDiv,
    WrongSync,
    LostEcho,
    LostEndEcho,
};

struct MiraldoConfig {
    int faultRecords = 0;
    int identBlocks = 2;
    std::set<MiraldoFault> faults;
};

bool ParseMiraldoConfig(const std::string& text, MiraldoConfig& config, std::string& error);
LineConfig MiraldoLine(const MiraldoConfig& config);

class MiraldoUnit : public DeviceModel {
public:
    explicit MiraldoUnit(const MiraldoConfig& config) : config_(config), faultRecords_(config.faultRecords) {}
    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;
    SimTimeUs NextTimerUs() const override { return timerUs_; }
    void OnTimer(DeviceOutput& out) override;

private:
    enum class Phase { Idle, KeyComplement, Sending, Receiving };
    bool On(MiraldoFault fault) const { return config_.faults.count(fault) != 0; }
    void StartBlock(std::vector<std::uint8_t> block, DeviceOutput& out, SimTimeUs delayUs);
    void SendByte(DeviceOutput& out, SimTimeUs delayUs);
    void OnBlock(DeviceOutput& out);
    bool LoseEcho(DeviceOutput& out);
    std::vector<std::uint8_t> Block(const std::vector<std::uint8_t>& payload) const;
    std::vector<std::uint8_t> IdentBlock();
    std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& block, DeviceOutput& out);
    std::vector<std::uint8_t> FaultMemory() const;
    std::vector<std::uint8_t> Group(std::uint8_t n) const;

    MiraldoConfig config_;
    int faultRecords_;
    Phase phase_ = Phase::Idle;
    std::uint8_t key2_ = 0;
    std::uint8_t counter_ = 0;          // of the block received last
    std::vector<std::uint8_t> tx_;      // the block being sent
    std::size_t iTx_ = 0;
    std::vector<std::uint8_t> good_;    // the block to send again after a spoiled one
    std::vector<std::uint8_t> rx_;      // the tester's block so far
    int identSent_ = 0;
    bool identPhase_ = false;           // the identification blocks are being acknowledged
    bool faultUsed_ = false;            // the one-shot knob has struck
    bool echoLost_ = false;
    SimTimeUs timerUs_ = kNever;
    SimTimeUs lastTesterByteUs_ = 0;
    SimTimeUs lastWakeupUs_ = 0;
};

}  // namespace sim
