/*
 * Emulates the adapter's firmwares as a polled state machine: there is no thread or timer here, so
 * bytes and deadlines are noticed only when a call such as Start, HandOver, NextReport,
 * ModeRequest or TakeNotes runs Advance. Advance drains the line model's events, sorting echo
 * bytes into echo_ and device bytes into rx_, then tests the time limits. What completes or fails
 * becomes a report in reports_, which NextReport hands out one at a time. The neutral UART
 * bypasses the telegram states: its bytes collect in neutralRx_ and leave through mode requests.
 * The telegram path hangs on state_, which begins Stopped, so Start must come before HandOver has
 * any effect.
 */
#include "adapter/firmware_model.h"

#include <algorithm>
#include <string>

#include "lib/line_config.h"

namespace nusb_standin {

namespace {
// Receive states as the adapter reports them.
const std::uint8_t kRsIdle = 0;
const std::uint8_t kRsTxBusy = 1;
const std::uint8_t kRsRxData = 2;
const std::uint8_t kRsTxData = 3;
const std::uint8_t kRsRxOverflow = 4;
const std::uint8_t kRsRxError = 5;
const std::uint8_t kRsChecksum = 6;
const std::uint8_t kRsWrongEcho = 7;
const std::uint8_t kRsNoEcho = 8;
const std::uint8_t kRsRxTimeout = 9;
const std::uint8_t kRsFifoOverflow = 100;
const std::uint8_t kRsStop = 255;

const std::uint8_t kFirmwareLoader = 0;
const std::uint8_t kFirmwareNBus = 1;
const std::uint8_t kFirmwareNeutral = 3;
const std::uint8_t kFirmwareKLine = 2;
const std::uint8_t kFirmwareKLine4 = 4;
const std::uint8_t kFirmwareKLine6 = 6;

// The same code means different things per firmware: 0x50 sets the block rate on N-Bus and K-Line
// but reads the status on the neutral UART, and 0x51 is the N-Bus version there but a transmit
// here.
const std::uint8_t kReqMode50 = 0x50;
const std::uint8_t kReqMode51 = 0x51;
const std::uint8_t kReqMode52 = 0x52;
const std::uint8_t kReqNeutralBaud = 0x53;
const std::uint8_t kReqNeutralLevel = 0x54;

// Line settings of the firmwares: N-Bus 2400 Bd 8E1; K-Line 10400 Bd 8N1;
// the K-Line variant 4 serves a heater that talks 9600 Bd 8E1.
const std::uint32_t kNBusBaud = 2400;
const std::uint32_t kKLineBaud = 10400;
const std::uint32_t kKLine4Baud = 9600;
const std::uint32_t kBitsPerByte8E1 = 11;
const std::uint32_t kNeutralDefaultBaud = 9600;

// Answer windows: each closes inside the module's own wait per try (N-Bus
// 1300 ms, 100 ms in block mode; K-Line 1000 ms), so the module sees the
// time-out report before it gives up on the try.
const sim::SimTimeUs kNBusAnswerWindowUs = 1000 * sim::kUsPerMs;
const sim::SimTimeUs kNBusBlockAnswerWindowUs = 80 * sim::kUsPerMs;
const sim::SimTimeUs kKLineAnswerWindowUs = 500 * sim::kUsPerMs;
// A raw block telegram's one-byte answer: the window closes inside the
// shortest raw try of the K-Line modules (100 ms).
const sim::SimTimeUs kKLineRawAnswerWindowUs = 80 * sim::kUsPerMs;
// From this N-Bus version a block rate is the 0x48 access: framed telegrams.
const std::uint8_t kNBusFramedBlockVersion = 0x35;
// A received telegram that does not frame ends after this much quiet line:
// three byte times, but never less than the longest gap inside a telegram
// at 10400 Bd that a control unit leaves.
const sim::SimTimeUs kQuietBytes = 3;
const sim::SimTimeUs kMinQuietUs = 5 * sim::kUsPerMs;
// Echo bytes suppressed by the line never come: the transmission counts as
// done this many byte times after its last byte should have finished.
const sim::SimTimeUs kEchoSlackBytes = 2;

// The longest K-Line telegram just fits: format, two addresses and a length byte, 255 data bytes
// and the sum make 260. OnDeviceByte tests for a complete frame before this limit, so such a
// telegram still ends normally.
const std::size_t kMaxTelegramBytes = 260;
const std::uint8_t kNBusMinLength = 2;
const std::uint8_t kNBusMaxLength = 180;
const std::size_t kNBusHeaderBytes = 2;  // address, length
const std::uint8_t kKLineAddressFlag = 0x80;
const std::uint8_t kKLineModeMask = 0xC0;
const std::uint8_t kKLineNoAddressMode = 0x00;
const std::uint8_t kKLineLengthMask = 0x3F;
// Every ISO telegram the tester frames begins 0x80 + n; the raw block
// telegrams begin with a command below it.
const std::uint8_t kIsoFormatFlag = 0x80;
const std::uint8_t kRawExit = 0x09;
// The K-Line variant 4 frames by the length byte after the source byte;
// length bytes outside 3 to 32 are a receive error.
const std::size_t kKLine4LengthIndex = 1;
const std::uint8_t kKLine4MinLength = 3;
const std::uint8_t kKLine4MaxLength = 32;
const std::size_t kKLine4LengthExtra = 2;

const std::uint32_t kNeutralTxBufferBytes = 64;
// The fill level must fit the single count byte of the status reply.
const std::size_t kNeutralRxBufferBytes = 255;
const std::uint16_t kNeutralBaudBytes = 3;
const std::uint32_t kNeutralStatusBytes = 3;
const std::uint8_t kNeutralMode8N1 = 0;
const std::uint16_t kNoiseValues = 5;
const std::uint16_t kNoiseBytes = 2 * kNoiseValues;

// Also returned while too few bytes are in to tell. Neither this value nor kBadFrame can be a real
// length, as the shortest frame has three bytes.
const std::size_t kNotFramed = 0;
const std::size_t kBadFrame = static_cast<std::size_t>(-1);

// Rounds down, so 1999 us gives 1 ms, and wraps after 2^32 ms, about 49.7 days.
std::uint32_t Ms(sim::SimTimeUs us) { return static_cast<std::uint32_t>(us / sim::kUsPerMs); }
}  // namespace

// Any number other than 0, 1 and 3 behaves as a K-Line firmware. The kind and the neutral default
// rate must be set before AttachLine, because LineFor builds the line settings from both.
Firmware::Firmware(std::uint8_t number, const sim::SimClock& clock, sim::DeviceModel& device,
                   const sim::LineConfig& deviceTiming)
    : number_(number), deviceTiming_(deviceTiming), clock_(clock)
{
    if (number == kFirmwareLoader)
        kind_ = Kind::Loader;
    else if (number == kFirmwareNBus)
        kind_ = Kind::NBus;
    else if (number == kFirmwareNeutral)
        kind_ = Kind::Neutral;
    else
        kind_ = Kind::KLine;
    if (kind_ == Kind::Neutral) modes_.neutralBaud = kNeutralDefaultBaud;
    AttachLine(device, deviceTiming);
}

void Firmware::AttachLine(sim::DeviceModel& device, const sim::LineConfig& deviceTiming)
{
    deviceTiming_ = deviceTiming;
    // The loader keeps line_ null, which is why Advance and HandOver test it first.
    if (kind_ == Kind::Loader) return;
    line_ = std::make_unique<sim::LineModel>(clock_, device, LineFor());
    line_->Start();
    if (kind_ == Kind::NBus) line_->SetTesterRate(LineFor().baud);
    tx_.clear();
    echo_.clear();
    rx_.clear();
    // A pending transmission or answer is dropped without a report, since its bytes belonged to
    // the old line. Stopped stays Stopped, and reports already queued remain.
    if (state_ == TxState::TxBusy || state_ == TxState::AwaitAnswer) state_ = TxState::Idle;
}

bool Firmware::HasPipes() const { return kind_ != Kind::Loader; }

sim::LineConfig Firmware::LineFor() const
{
    // Starting from the device's timing keeps its reply delay and byte gap. K-Line firmwares other
    // than 4 also keep its bits per byte.
    sim::LineConfig line = deviceTiming_;
    switch (kind_) {
    case Kind::NBus:
        line.baud = modes_.blockBaud ? modes_.blockBaud : kNBusBaud;
        line.bitsPerByte = kBitsPerByte8E1;
        break;
    case Kind::KLine:
        if (number_ == kFirmwareKLine4) {
            line.baud = kKLine4Baud;
            line.bitsPerByte = kBitsPerByte8E1;
        } else {
            line.baud = modes_.blockBaud ? modes_.blockBaud : kKLineBaud;
        }
        break;
    case Kind::Neutral:
        line.baud = modes_.neutralBaud;
        line.bitsPerByte = modes_.neutralMode == kNeutralMode8N1 ? sim::kBitsPerByte8N1 : kBitsPerByte8E1;
        break;
    case Kind::Loader: break;
    }
    return line;
}

// True when only a quiet line can end an N-Bus telegram, despite the name. With a block rate set,
// version 0x34 gives true and 0x35 gives false.
bool Firmware::BlockFramed() const
{
    return kind_ == Kind::NBus && modes_.blockBaud && modes_.nbusVersion < kNBusFramedBlockVersion;
}

bool Firmware::RawCapable() const
{
    return kind_ == Kind::KLine && (number_ == kFirmwareKLine || number_ == kFirmwareKLine6);
}

sim::SimTimeUs Firmware::AnswerWindowUs() const
{
    if (kind_ == Kind::NBus) return BlockFramed() ? kNBusBlockAnswerWindowUs : kNBusAnswerWindowUs;
    return raw_ ? kKLineRawAnswerWindowUs : kKLineAnswerWindowUs;
}

sim::SimTimeUs Firmware::QuietUs() const
{
    // At 2400 Bd with 11 bits a byte takes about 4.6 ms, so three of them (13.75 ms) decide. At
    // 10400 Bd 8N1 three bytes take only about 2.9 ms and the 5 ms floor applies.
    return std::max(kMinQuietUs, kQuietBytes * sim::ByteTimeUs(line_->Line()));
}

// Modes such as the block rate, the N-Bus version and the neutral baud survive a reset, as do
// injected reports and notes.
void Firmware::Reset()
{
    if (kind_ == Kind::KLine) notes_.push_back("reset");
    state_ = TxState::Stopped;
    modes_.started = false;
    reports_.clear();
    tx_.clear();
    echo_.clear();
    rx_.clear();
    neutralRx_.clear();
    neutralOverflow_ = false;
}

void Firmware::Start()
{
    // Takes in what the line carried so far while the state is still Stopped, so those bytes are
    // discarded and not mistaken for a telegram after the start.
    Advance();
    if (state_ == TxState::Stopped) state_ = TxState::Idle;
    modes_.started = true;
}

void Firmware::OnClose()
{
    if (kind_ == Kind::KLine) notes_.push_back("close");
}

void Firmware::Push(std::uint8_t status, const std::vector<std::uint8_t>& data)
{
    // The value is the time at which the report is made, so a late poll gives a later stamp than
    // the bytes themselves had.
    reports_.push_back(Report{status, Ms(clock_.NowUs()), static_cast<std::uint16_t>(data.size()), data});
}

void Firmware::Advance()
{
    if (!line_) return;
    // The line is judged at a moment it has advanced past: read before the
    // line's own reading, so that every byte that ended by then has been
    // taken. Read after it, a thread that lost the processor in between (a
    // busy machine) found the line quiet while the rest of a telegram was
    // still in the line model, and cut the telegram in two (two checksum
    // faults for one answer of a block-mode write).
    const sim::SimTimeUs nowUs = clock_.NowUs();
    line_->Advance();
    for (const sim::LineEvent& event : line_->TakeEvents()) {
        if (event.kind == sim::LineEventKind::Note) {
            notes_.push_back(event.text);
            continue;
        }
        if (kind_ == Kind::Neutral) {
            if (state_ == TxState::Stopped || event.kind == sim::LineEventKind::Echo) continue;
            // A full buffer keeps the old bytes and drops the new one; the flag tells the next
            // status read.
            if (neutralRx_.size() >= kNeutralRxBufferBytes)
                neutralOverflow_ = true;
            else
                neutralRx_.push_back(event.value);
        } else if (event.kind == sim::LineEventKind::Echo) {
            // An echo byte arriving after the transmission was judged has nothing to be compared
            // with and is dropped.
            if (state_ == TxState::TxBusy) {
                echo_.push_back(event.value);
                txEndUs_ = event.timeUs;
            }
        } else {
            OnDeviceByte(event.value, event.timeUs);
        }
    }
    if (kind_ == Kind::Neutral) return;
    // This goes first because it may open the answer window that the last check tests. One very
    // late poll can thus queue both the echo report and the time-out.
    CheckTransmitDone(nowUs);
    CheckQuietLine(nowUs);
    CheckAnswerWindow(nowUs);
}

// Ends a transmission once the whole echo is in or has stayed away too long. Each echo byte moves
// txEndUs_ to its own time, so the slack runs from the last byte heard. A partial echo therefore
// counts as a wrong echo, and only complete silence as none.
void Firmware::CheckTransmitDone(sim::SimTimeUs nowUs)
{
    if (state_ != TxState::TxBusy) return;
    const sim::SimTimeUs slackUs = kEchoSlackBytes * sim::ByteTimeUs(line_->Line());
    if (echo_.size() < tx_.size() && nowUs < txEndUs_ + slackUs) return;
    if (echo_.empty()) {
        Push(kRsNoEcho, tx_);
        state_ = TxState::Idle;
    } else if (echo_ != tx_) {
        Push(kRsWrongEcho, echo_);
        state_ = TxState::Idle;
    } else {
        Push(kRsTxData, tx_);
        // tx_ cannot be empty here, because it equals an echo that is not empty.
        const bool exit = raw_ && tx_[0] == kRawExit;
        state_ = exit ? TxState::Idle : TxState::AwaitAnswer;
        // Counted from the last echo byte, not from the poll that noticed it, so slow polling does
        // not widen the window. An N-Bus echo ending at 50 ms gives a deadline of 1050 ms.
        answerDeadlineUs_ = txEndUs_ + AnswerWindowUs();
    }
}

void Firmware::CheckQuietLine(sim::SimTimeUs nowUs)
{
    if (rx_.empty() || nowUs - lastRxUs_ < QuietUs()) return;
    if (kind_ == Kind::NBus && !BlockFramed()) {
        // A normal N-Bus telegram ends by its length byte; quiet before that
        // means it was cut short.
        Push(kRsRxError, rx_);
        rx_.clear();
        if (state_ == TxState::AwaitAnswer) state_ = TxState::Idle;
        return;
    }
    // Block-mode N-Bus telegrams still have their XOR tested; K-Line bytes that ended by silence
    // are passed on unchecked.
    EndReceived(kind_ == Kind::NBus);
}

void Firmware::CheckAnswerWindow(sim::SimTimeUs nowUs)
{
    // A telegram already begun holds the time-out back, so an answer that starts inside the window
    // may finish after it.
    if (state_ != TxState::AwaitAnswer || !rx_.empty() || nowUs < answerDeadlineUs_) return;
    Push(kRsRxTimeout, std::vector<std::uint8_t>());
    state_ = TxState::Idle;
}

void Firmware::OnDeviceByte(std::uint8_t value, sim::SimTimeUs timeUs)
{
    // One Advance may deliver bytes that lie far apart in time, so the limits are first tested at
    // this byte's own moment. Without that, two telegrams parted by silence would merge after a
    // late poll, and an answer could be dropped as if the transmission were still running.
    CheckTransmitDone(timeUs);
    CheckQuietLine(timeUs);
    CheckAnswerWindow(timeUs);
    // Collisions with the firmware's own bytes are not modelled; a stopped
    // firmware hears nothing.
    if (state_ == TxState::TxBusy || state_ == TxState::Stopped) return;
    rx_.push_back(value);
    lastRxUs_ = timeUs;
    if (raw_ && state_ == TxState::AwaitAnswer) {
        EndReceived(false);
        return;
    }
    const std::size_t framed = FramedLength();
    if (framed == kBadFrame) {
        Push(kRsRxError, rx_);
        rx_.clear();
        if (state_ == TxState::AwaitAnswer) state_ = TxState::Idle;
    } else if (framed != kNotFramed && rx_.size() >= framed) {
        EndReceived(true);
    } else if (rx_.size() >= kMaxTelegramBytes) {
        Push(kRsRxOverflow, rx_);
        rx_.clear();
        if (state_ == TxState::AwaitAnswer) state_ = TxState::Idle;
    }
}

// Gives the full length the telegram in rx_ should reach, checksum included, and is asked again
// after each byte. The caller has just stored a byte, so rx_[0] exists.
std::size_t Firmware::FramedLength() const
{
    if (kind_ == Kind::NBus) {
        if (BlockFramed() || rx_.size() < kNBusHeaderBytes) return kNotFramed;
        const std::uint8_t length = rx_[1];
        if (length < kNBusMinLength || length > kNBusMaxLength) return kBadFrame;
        // The length byte counts everything after itself: a length of 4 makes a telegram of 6
        // bytes.
        return kNBusHeaderBytes + length;
    }
    if (number_ == kFirmwareKLine4) {
        // Source, length byte L (data + 2), destination, data, XOR.
        if (rx_.size() <= kKLine4LengthIndex) return kNotFramed;
        const std::uint8_t length = rx_[kKLine4LengthIndex];
        if (length < kKLine4MinLength || length > kKLine4MaxLength) return kBadFrame;
        return static_cast<std::size_t>(length) + kKLine4LengthExtra;
    }
    const std::uint8_t format = rx_[0];
    const std::uint8_t mode = format & kKLineModeMask;
    // Only formats 0x40 to 0x7F are turned away here, and they then end by a quiet line.
    if (mode != kKLineNoAddressMode && !(format & kKLineAddressFlag)) return kNotFramed;
    std::size_t header = 1 + ((format & kKLineAddressFlag) ? 2 : 0);
    std::size_t length = format & kKLineLengthMask;
    // Zero length bits mean that a separate length byte follows the header. Format 0x83 gives 3 +
    // 3 + 1 = 7 bytes; 0x80 with a length byte of 80 gives 4 + 80 + 1 = 85.
    if (length == 0) {
        if (rx_.size() <= header) return kNotFramed;
        length = rx_[header];
        header++;
    }
    return header + length + 1;
}

bool Firmware::ChecksumGood() const
{
    if (kind_ == Kind::NBus || number_ == kFirmwareKLine4) {
        std::uint8_t x = 0;
        // The checksum byte is included, so a good telegram cancels to 0: 02 03 01 passes.
        for (std::uint8_t b : rx_) x ^= b;
        return x == 0;
    }
    std::uint8_t sum = 0;
    // The sum leaves out the last byte and wraps at 256: 81 10 F1 3E adds up to 0x1C0, so the last
    // byte must be C0.
    for (std::size_t i = 0; i + 1 < rx_.size(); i++) sum = static_cast<std::uint8_t>(sum + rx_[i]);
    return !rx_.empty() && sum == rx_.back();
}

// The bytes are reported even when the checksum fails; only the status differs.
void Firmware::EndReceived(bool checkSum)
{
    Push(checkSum && !ChecksumGood() ? kRsChecksum : kRsRxData, rx_);
    rx_.clear();
    if (state_ == TxState::AwaitAnswer) state_ = TxState::Idle;
}

void Firmware::HandOver(const std::vector<std::uint8_t>& telegram)
{
    if (!line_ || kind_ == Kind::Neutral) return;
    // Settles a transmission that has ended since the last poll; otherwise the new telegram would
    // be refused as an overflow.
    Advance();
    if (state_ == TxState::Stopped) return;
    if (state_ == TxState::TxBusy) {
        Push(kRsFifoOverflow, std::vector<std::uint8_t>());
        return;
    }
    tx_ = telegram;
    // On firmwares 2 and 6 a first byte of 03 makes the telegram raw and 81 does not. The choice
    // holds until the next telegram and sets both the answer window and the one-byte answer.
    raw_ = RawCapable() && !telegram.empty() && !(telegram[0] & kIsoFormatFlag);
    echo_.clear();
    state_ = TxState::TxBusy;
    // An estimate that serves until the first echo byte replaces it; it is what ends the wait when
    // no echo comes at all.
    txEndUs_ = clock_.NowUs() + static_cast<sim::SimTimeUs>(telegram.size()) * sim::ByteTimeUs(line_->Line());
    line_->OnTesterBytes(telegram.data(), telegram.size());
}

Report Firmware::NextReport()
{
    Advance();
    // Injected reports go first, and the firmware's own wait in order until those are used up.
    std::deque<Report>& queue = !injected_.empty() ? injected_ : reports_;
    if (!queue.empty()) {
        Report report = queue.front();
        queue.pop_front();
        return report;
    }
    std::uint8_t status = kRsIdle;
    if (state_ == TxState::Stopped) status = kRsStop;
    if (state_ == TxState::TxBusy) status = kRsTxBusy;
    return Report{status, Ms(clock_.NowUs()), 0, std::vector<std::uint8_t>()};
}

bool Firmware::ModeRequest(bool toAdapter, std::uint8_t request, std::uint16_t value, std::uint16_t length,
                           const std::uint8_t* data, std::uint32_t askBytes, std::vector<std::uint8_t>& reply)
{
    // Bytes already due are taken in under the old settings before a request changes the rate or
    // the framing.
    Advance();
    switch (kind_) {
    case Kind::Loader: return false;
    case Kind::Neutral: return NeutralRequest(toAdapter, request, length, data, askBytes, reply);
    case Kind::NBus:
        if (request == kReqMode50 && !toAdapter) {
            // Unlike on the K-Line, 0 is stored here and brings LineFor back to 2400 Bd.
            modes_.blockBaud = value;
        } else if (request == kReqMode51 && !toAdapter) {
            modes_.nbusVersion = static_cast<std::uint8_t>(value);
        } else if (request == kReqMode52 && toAdapter && length == kNoiseBytes) {
            // The values arrive low byte first: 10 27 becomes 0x2710, or 10000. The length test
            // above guarantees the ten bytes read here.
            for (std::uint16_t i = 0; i < kNoiseValues; i++)
                modes_.noise[i] = static_cast<std::uint16_t>(data[2 * i] | (data[2 * i + 1] << 8));
        } else {
            return false;
        }
        line_->SetLine(LineFor());
        line_->SetTesterRate(LineFor().baud);
        return true;
    case Kind::KLine:
        if (request != kReqMode50 || toAdapter) return false;
        notes_.push_back("set-block " + std::to_string(value));
        // 0 is the request to take the configuration again, not a rate.
        if (value) modes_.blockBaud = value;
        // Firmware 4 accepts and notes the request too, but LineFor holds it at 9600 Bd.
        line_->SetLine(LineFor());
        return true;
    }
    return false;
}

std::vector<std::string> Firmware::TakeNotes()
{
    Advance();
    std::vector<std::string> notes;
    notes.swap(notes_);
    return notes;
}

void Firmware::ForceNeutralState(std::uint8_t bState, std::uint32_t cPolls)
{
    // This counts down on every status read and overrides the state from SetNeutralStatus, which
    // counts only reads that find received bytes.
    forcedState_ = bState;
    forcedPolls_ = cPolls;
}

std::uint8_t Firmware::NeutralTxFree() const
{
    const sim::SimTimeUs byteUs = sim::ByteTimeUs(line_->Line());
    const sim::SimTimeUs nowUs = clock_.NowUs();
    if (byteUs == 0 || neutralTxEndUs_ <= nowUs) return kNeutralTxBufferBytes;
    // Rounds up, so a byte partly sent still takes room: with 2500 us left at 1000 us per byte, 3
    // are pending and 61 places are free. The cap at 64 keeps the result from going below 0.
    const sim::SimTimeUs pending = (neutralTxEndUs_ - nowUs + byteUs - 1) / byteUs;
    return static_cast<std::uint8_t>(kNeutralTxBufferBytes - std::min<sim::SimTimeUs>(pending, kNeutralTxBufferBytes));
}

bool Firmware::NeutralRequest(bool toAdapter, std::uint8_t request, std::uint16_t length,
                              const std::uint8_t* data, std::uint32_t askBytes, std::vector<std::uint8_t>& reply)
{
    if (request == kReqMode50 && !toAdapter) {
        // Refused before the overflow flag is cleared, so too small a read does not lose the
        // overflow.
        if (askBytes < kNeutralStatusBytes) return false;
        std::uint8_t state = kRsIdle;
        if (state_ == TxState::Stopped) state = kRsStop;
        else if (neutralOverflow_) state = kRsRxOverflow;
        neutralOverflow_ = false;
        if (neutralForcedReads_ && !neutralRx_.empty()) {
            state = neutralForcedState_;
            neutralForcedReads_--;
        }
        if (forcedPolls_ > 0) {
            forcedPolls_--;
            state = forcedState_;
        }
        // A forced room changes only what is reported; the transmit request below still measures
        // the real room.
        const std::uint8_t txFree =
            neutralForcedTxFree_ >= 0 ? static_cast<std::uint8_t>(neutralForcedTxFree_) : NeutralTxFree();
        reply = {state, txFree,
                 static_cast<std::uint8_t>(std::min<std::size_t>(neutralRx_.size(), kNeutralRxBufferBytes))};
        return true;
    }
    if (request == kReqMode51 && toAdapter) {
        // A block is taken whole or refused whole; no part of it is sent.
        if (length == 0 || length > NeutralTxFree()) return false;
        const sim::SimTimeUs nowUs = clock_.NowUs();
        // New bytes queue behind those still going out. With the end at 12000 us, now at 5000 and
        // 1000 us per byte, four more bytes move it to 16000; on an idle line they count from now.
        neutralTxEndUs_ = std::max(neutralTxEndUs_, nowUs) + length * sim::ByteTimeUs(line_->Line());
        line_->OnTesterBytes(data, length);
        return true;
    }
    if (request == kReqMode52 && !toAdapter) {
        // With nothing received the request still succeeds, with an empty reply. Bytes beyond what
        // was asked for stay for the next read.
        std::size_t n = std::min<std::size_t>({neutralRx_.size(), length, askBytes});
        reply.assign(neutralRx_.begin(), neutralRx_.begin() + static_cast<std::ptrdiff_t>(n));
        neutralRx_.erase(neutralRx_.begin(), neutralRx_.begin() + static_cast<std::ptrdiff_t>(n));
        return true;
    }
    if (request == kReqNeutralBaud && toAdapter && length == kNeutralBaudBytes) {
        // Low byte first: 80 25 is 0x2580, or 9600 Bd. In the third byte 0 selects 8N1 and any
        // other value 8E1.
        modes_.neutralBaud = static_cast<std::uint32_t>(data[0] | (data[1] << 8));
        modes_.neutralMode = data[2];
        line_->SetLine(LineFor());
        return true;
    }
    if (request == kReqNeutralLevel && toAdapter && length == 1) {
        // Levels compare as on or off, so going from 1 to 2 is stored but is no edge for the line.
        const bool changed = (modes_.lineLevel != 0) != (data[0] != 0);
        modes_.lineLevel = data[0];
        if (changed) line_->OnTesterLineLevel(data[0] != 0);
        return true;
    }
    return false;
}

}  // namespace nusb_standin
