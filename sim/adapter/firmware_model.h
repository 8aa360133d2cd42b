// What the adapter's firmwares do, as far as the device modules rely on it.
//
// Telegram firmwares (N-Bus 1, K-Line 2, 4, 6 and the others but the loader
// and the neutral UART): a telegram handed over through the OUT pipes goes
// on the line; the firmware reports, one report per IN poll:
//   USBRS_TXBUSY while its bytes are on the wire,
//   USBRS_TXDATA with the telegram once the echo matched (USBRS_NO_ECHO or
//     USBRS_WRONG_ECHO with the echo heard when it did not; no answer is
//     awaited then),
//   USBRS_RXDATA with the answer (USBRS_CHKSUM when its checksum is wrong),
//     or USBRS_RXTIMEOUT when none completed within the answer window,
//   USBRS_IDLE whenever nothing else is due (also while awaiting the answer,
//     when a new telegram may be handed over in its place).
// Telegrams of other bus members heard while idle are reported as
// USBRS_RXDATA too. A telegram handed over while the last one is still on
// the wire is dropped with USBRS_FIFO_OV. A reset stops the firmware
// (USBRS_STOP until started); a freshly booted firmware is stopped too.
// Framing: N-Bus by its length byte (XOR checksum), in block mode by a quiet
// line (a block rate set with a version below 3.5, the unframed block
// telegrams; from 3.5 the 0x48 access frames by the length byte at the block
// rate); K-Line by the format byte (8-bit sum), or by a quiet line for
// anything that does not frame; the K-Line variant 4 (9600 Bd 8E1) by the
// length byte L behind the source byte (L + 2 bytes, XOR of all 0; an L
// outside 3 to 32 is USBRS_RXERROR).
//
// Raw telegrams (K-Line firmwares 2 and 6): a telegram handed over whose
// first byte has bit 7 clear is no ISO telegram (those begin 0x80 + n) but a
// raw block telegram of three bytes (03 read, 04 write, 1B begin, 09 09 09
// exit). Once its echo matched it is reported as USBRS_TXDATA, and the
// answer is one byte: the first byte heard is reported at once as
// USBRS_RXDATA, or USBRS_RXTIMEOUT when none came within the raw answer
// window. After 09 09 09 no answer is awaited: its USBRS_TXDATA is all (the
// tester counts it as the end of block mode), then USBRS_IDLE.
//
// The K-Line firmwares note their block rate request ("set-block 10400"),
// the reset ("reset") and the close of the handle ("close") among the device
// model's notes (NusbStandin_TakeNotes).
//
// Neutral UART (3): no reports but USBRS_IDLE/USBRS_STOP; status, transmit,
// receive, baud and mode, line level. The firmware drops the echo of its
// own bytes: the receive buffer holds only what others sent. A knob makes
// the status report another receive state or transmit room (the tester's
// error paths).
//
// The loader (0) has no pipes and no mode requests.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/line_model.h"

namespace nusb_standin {

struct Report {
    std::uint8_t status;
    std::uint32_t value;
    std::uint16_t count;               // the count field; may exceed data
    std::vector<std::uint8_t> data;
};

struct FirmwareModes {
    bool started = false;
    std::uint8_t nbusVersion = 0;
    std::uint16_t blockBaud = 0;
    std::uint16_t noise[5] = {};
    std::uint32_t neutralBaud = 0;
    std::uint8_t neutralMode = 0;
    std::uint8_t lineLevel = 0;
};

class Firmware {
public:
    // deviceTiming: the device's reply delay and inter-byte gap; the rate
    // and character format are the firmware's own.
    Firmware(std::uint8_t number, const sim::SimClock& clock, sim::DeviceModel& device,
             const sim::LineConfig& deviceTiming);

    std::uint8_t Number() const { return number_; }
    bool HasPipes() const;
    const FirmwareModes& Modes() const { return modes_; }

    void Reset();
    void Start();
    // The handle on this firmware's adapter was closed.
    void OnClose();

    // Puts another device model on the line; the firmware's state stays,
    // a telegram on the wire is lost.
    void AttachLine(sim::DeviceModel& device, const sim::LineConfig& deviceTiming);

    // Requests 0x50..0x54. reply receives what an IN request returns (at
    // most askBytes). False when this firmware refuses the request.
    bool ModeRequest(bool toAdapter, std::uint8_t request, std::uint16_t value, std::uint16_t length,
                     const std::uint8_t* data, std::uint32_t askBytes, std::vector<std::uint8_t>& reply);

    // A telegram taken from the OUT pipes.
    void HandOver(const std::vector<std::uint8_t>& telegram);

    // Neutral UART: the next cReads status reads that find received bytes
    // report state; txFree >= 0 is the transmit room every status read
    // reports from now on (-1: the real room).
    void SetNeutralStatus(std::uint8_t state, std::uint32_t cReads, int txFree)
    {
        neutralForcedState_ = state;
        neutralForcedReads_ = cReads;
        neutralForcedTxFree_ = txFree;
    }

    // A report queued ahead of everything the firmware makes.
    void Inject(const Report& report) { injected_.push_back(report); }

    // The report of the next IN poll.
    Report NextReport();

    // The device model's notes since the last call (the line's own notes,
    // e.g. the broadcast heater's "hold" and "release <ms>").
    std::vector<std::string> TakeNotes();
    // Neutral UART: the next cPolls status polls report bState as the
    // receive state (a knob for the tester's reaction to each state).
    void ForceNeutralState(std::uint8_t bState, std::uint32_t cPolls);

private:
    enum class Kind { Loader, NBus, KLine, Neutral };
    enum class TxState { Stopped, Idle, TxBusy, AwaitAnswer };

    void Advance();
    void OnEcho(std::uint8_t value);
    void OnDeviceByte(std::uint8_t value, sim::SimTimeUs timeUs);
    void CheckTransmitDone(sim::SimTimeUs nowUs);
    void CheckQuietLine(sim::SimTimeUs nowUs);
    void CheckAnswerWindow(sim::SimTimeUs nowUs);
    std::size_t FramedLength() const;
    bool ChecksumGood() const;
    void EndReceived(bool framed);
    void Push(std::uint8_t status, const std::vector<std::uint8_t>& data);
    sim::LineConfig LineFor() const;
    bool BlockFramed() const;
    bool RawCapable() const;
    sim::SimTimeUs AnswerWindowUs() const;
    sim::SimTimeUs QuietUs() const;
    bool NeutralRequest(bool toAdapter, std::uint8_t request, std::uint16_t length, const std::uint8_t* data,
                        std::uint32_t askBytes, std::vector<std::uint8_t>& reply);
    std::uint8_t NeutralTxFree() const;

    std::uint8_t number_;
    Kind kind_;
    sim::LineConfig deviceTiming_;
    const sim::SimClock& clock_;
    std::unique_ptr<sim::LineModel> line_;
    FirmwareModes modes_;

    TxState state_ = TxState::Stopped;
    std::deque<Report> injected_;
    std::deque<Report> reports_;
    std::vector<std::uint8_t> tx_;    // telegram on the wire
    bool raw_ = false;                // tx_ is a raw block telegram: a one-byte answer
    std::vector<std::uint8_t> echo_;  // its echo so far
    sim::SimTimeUs txEndUs_ = 0;
    sim::SimTimeUs answerDeadlineUs_ = 0;
    std::vector<std::uint8_t> rx_;    // telegram being received
    sim::SimTimeUs lastRxUs_ = 0;

    std::vector<std::string> notes_;
    std::uint8_t forcedState_ = 0;
    std::uint32_t forcedPolls_ = 0;
    std::deque<std::uint8_t> neutralRx_;
    bool neutralOverflow_ = false;
    sim::SimTimeUs neutralTxEndUs_ = 0;
    std::uint8_t neutralForcedState_ = 0;
    std::uint32_t neutralForcedReads_ = 0;
    int neutralForcedTxFree_ = -1;
};

}  // namespace nusb_standin
