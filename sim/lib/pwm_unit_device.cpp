/*
 * Plays a PWM unit on the single wire in one of two roles: one takes over programmed values, the
 * other runs a timed measurement. The settings text becomes a PwmConfig, and the device works on
 * its own copy of the four values. OnTesterByte gathers a request and passes it to OnRequest once
 * it is complete; OnRequest picks the reply, and Answer applies the configured silence, delay and
 * stray byte. A command starts a measurement, OnTimer ends it, and a failed one leaves a refusal
 * for the next request to collect.
 */
#include "lib/pwm_unit_device.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sim {

namespace {
const std::uint8_t kFastPexor[] = {0x00, 0xFF, 0x00, 0xFF, 0xF0};
const std::uint8_t kFastPemrik[] = {0xF0, 0xFF, 0xF0, 0xFF, 0xF0};
// The memcmp calls in OnRequest read this many bytes, so OnTesterByte must not hand over a shorter
// request unless it begins with 0D.
const std::size_t kLongRequestBytes = 5;
const std::uint8_t kStatus = 0x0D;
const std::uint8_t kStrayByte = 0x55;    // another sender's byte (stray-ms)
const std::uint8_t kCommand = 0x0B;
const std::uint8_t kShortAnswer = 0x0F;
const std::uint8_t kReady = 0xD0;
const std::uint8_t kMeasuring = 0xB0;
const std::uint8_t kRefused = 0x7F;
const std::uint8_t kOutOfRange = 0x22;
const std::uint8_t kTimedOut = 0x33;
const std::uint8_t kKeep = 0xFF;
const std::uint8_t kMeasureCommand[] = {0x0B, 0x00, 0x00, 0x00, 0x01};

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t b : bytes) {
        if (!s.empty()) s += ' ';
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Base 0 lets the text choose its base: 11, 0x0B and 013 all give 11. Empty text and trailing
// characters are refused, so 12x fails instead of reading as 12.
bool ParseNumber(const std::string& text, unsigned long& value)
{
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 0);
    return end && *end == 0;
}

// On false, out may be partly filled; the caller has to discard it, as ParsePwmConfig does with
// its local copy.
bool ParseFour(const std::string& text, std::uint8_t out[4])
{
    std::istringstream parts(text);
    std::string part;
    for (int i = 0; i < 4; i++) {
        unsigned long v = 0;
        if (!std::getline(parts, part, ',') || !ParseNumber(part, v) || v > 0xFF) return false;
        out[i] = static_cast<std::uint8_t>(v);
    }
    // A fifth part spoils the list: 1,2,3,4,5 is refused, not cut to four.
    return !std::getline(parts, part, ',');
}

bool ParseSetting(const std::string& key, const std::string& value, PwmConfig& c)
{
    unsigned long n = 0;
    if (key == "unit") {
        if (value != "pexor" && value != "pemrik") return false;
        c.pemrik = value == "pemrik";
        return true;
    }
    if (key == "values") return ParseFour(value, c.values);
    if (key == "measured") return ParseFour(value, c.measured);
    if (key == "result") {
        if (value == "ok") c.result = PwmResult::Ok;
        else if (value == "range") c.result = PwmResult::Range;
        else if (value == "timeout") c.result = PwmResult::Timeout;
        else return false;
        return true;
    }
    // Fault words add up, so fault=late fault=no-echo sets both bits, while a repeated result
    // keeps the last one.
    if (key == "fault") {
        if (value == "silence") c.faults |= kPwmFaultSilence;
        else if (value == "late") c.faults |= kPwmFaultLate;
        else if (value == "silent-measuring") c.faults |= kPwmFaultSilentMeasuring;
        else if (value == "no-echo") c.faults |= kPwmFaultNoEcho;
        else return false;
        return true;
    }
    if (!ParseNumber(value, n)) return false;
    if (key == "measure-ms") c.measureUs = static_cast<SimTimeUs>(n) * kUsPerMs;
    else if (key == "reply-delay-ms") c.replyDelayUs = static_cast<SimTimeUs>(n) * kUsPerMs;
    else if (key == "late-ms") c.lateUs = static_cast<SimTimeUs>(n) * kUsPerMs;
    else if (key == "stray-ms") {
        c.stray = true;
        c.strayUs = static_cast<SimTimeUs>(n) * kUsPerMs;
    }
    else if (key == "late-cmd" && n <= 0xFF) {
        // The byte limit sits in the key test, so late-cmd=0x100 drops through to the final else
        // and is refused instead of being cut to 00.
        c.lateCmd = true;
        c.lateCmdByte = static_cast<std::uint8_t>(n);
    }
    else if (key == "refusal" && n <= 0xFF) {
        c.refusal = true;
        c.refusalByte = static_cast<std::uint8_t>(n);
    } else {
        return false;
    }
    return true;
}
}  // namespace

bool ParsePwmConfig(const std::string& text, PwmConfig& config, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != "pwm") {
        error = "not a pwm model: '" + text + "'";
        return false;
    }
    // Settings gather in a local copy, so a bad word leaves the caller's config untouched.
    PwmConfig parsed;
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos || !ParseSetting(word.substr(0, eq), word.substr(eq + 1), parsed)) {
            error = "bad pwm setting '" + word + "'";
            return false;
        }
    }
    config = parsed;
    return true;
}

LineConfig PwmLine(const PwmConfig& config)
{
    LineConfig line;
    line.baud = kPwmBaud;
    line.bitsPerByte = kBitsPerByte8N1;
    line.replyDelayUs = config.replyDelayUs;
    line.interByteGapUs = 0;
    return line;
}

PwmUnitDevice::PwmUnitDevice(const PwmConfig& config) : config_(config)
{
    std::memcpy(values_, config.values, sizeof values_);
}

void PwmUnitDevice::OnWakeup(DeviceOutput& out) { request_.clear(); (void)out; }

void PwmUnitDevice::OnTesterByte(std::uint8_t value, DeviceOutput& out)
{
    if (config_.faults & kPwmFaultNoEcho) out.SuppressEcho();
    // The pause is measured from the last byte heard, ignored ones included, and only a pause
    // above the limit drops the partial request.
    if (!request_.empty() && out.NowUs() - lastByteUs_ > kPwmRequestGapUs) request_.clear();
    lastByteUs_ = out.NowUs();
    const std::uint8_t* fast = config_.pemrik ? kFastPemrik : kFastPexor;
    // Outside a request only a byte that can begin one is kept, and the role decides which: 00
    // opens the fast request for one, F0 for the other. Without this a stray byte would shift the
    // five-byte framing.
    if (request_.empty() && value != kStatus && value != kCommand && value != fast[0]) return;
    request_.push_back(value);
    if (request_[0] == kStatus || request_.size() >= kLongRequestBytes) OnRequest(out);
}

std::vector<std::uint8_t> PwmUnitDevice::WithValues(std::uint8_t first) const
{
    return {first, values_[0], values_[1], values_[2], values_[3]};
}

void PwmUnitDevice::Answer(DeviceOutput& out, const std::vector<std::uint8_t>& bytes)
{
    if (config_.faults & kPwmFaultSilence) return;
    if (measuring_ && (config_.faults & kPwmFaultSilentMeasuring) && bytes[0] != kMeasuring) return;
    // The late time replaces the usual reply delay: with the defaults a late answer starts after
    // 1500 ms, not 1520.
    const SimTimeUs delayUs = AnswersLate() ? config_.lateUs : out.Line().replyDelayUs;
    out.Send(bytes, delayUs, out.Line().interByteGapUs);
    if (config_.stray) {
        // The stray byte is timed from the end of the answer. Five bytes at 2400 Bd take about 21
        // ms, so with a 20 ms delay and stray-ms=10 it comes about 51 ms after the request.
        const SimTimeUs answerUs = static_cast<SimTimeUs>(bytes.size()) * ByteTimeUs(out.Line());
        out.Send({kStrayByte}, delayUs + answerUs + config_.strayUs, 0);
    }
}

bool PwmUnitDevice::AnswersLate() const
{
    if (config_.faults & kPwmFaultLate) return true;
    return config_.lateCmd && requestByte_ == config_.lateCmdByte;
}

void PwmUnitDevice::OnRequest(DeviceOutput& out)
{
    std::vector<std::uint8_t> request;
    // Emptying request_ first lets the next tester byte begin a new request, whichever return is
    // taken below.
    request.swap(request_);
    requestByte_ = request[0];
    out.Note("request " + Hex(request));
    const std::uint8_t* fast = config_.pemrik ? kFastPemrik : kFastPexor;
    if (measuring_) {
        if (!(config_.faults & kPwmFaultSilentMeasuring)) Answer(out, WithValues(kMeasuring));
        return;
    }
    // The refusal is given once and uses up whatever request comes next: a command arriving here
    // is neither carried out nor counted in commands_.
    if (pendingRefusal_) {
        pendingRefusal_ = false;
        std::vector<std::uint8_t> answer = WithValues(kRefused);
        answer[1] = refusalWhy_;
        // The two known failures carry zeros. Another code keeps the measured bytes after the
        // first: refusal=0x10 with 65,4,90,0 gives 7F 10 04 5A 00.
        if (refusalWhy_ == kOutOfRange || refusalWhy_ == kTimedOut) answer[2] = answer[3] = answer[4] = 0;
        Answer(out, answer);
        return;
    }
    if (request[0] == kStatus) {
        Answer(out, WithValues(kReady));
        return;
    }
    if (std::memcmp(request.data(), fast, kLongRequestBytes) == 0) {
        Answer(out, {kShortAnswer});
        return;
    }
    if (request[0] != kCommand) return;
    commands_++;
    if (config_.pemrik) {
        if (std::memcmp(request.data(), kMeasureCommand, kLongRequestBytes) != 0) return;
        Answer(out, WithValues(kMeasuring));
        out.Note("measuring");
        measuring_ = true;
        // The time runs from the command, not from the end of its answer; NextTimerUs hands this
        // value out as the moment for OnTimer.
        measureEndUs_ = out.NowUs() + config_.measureUs;
        return;
    }
    for (int i = 0; i < 4; i++) {
        // FF can therefore not be programmed as a value: 0B 3C FF FF FF turns 50,10,120,1 into
        // 60,10,120,1.
        if (request[i + 1] != kKeep) values_[i] = request[i + 1];
    }
    out.Note("programmed " + Hex(std::vector<std::uint8_t>(values_, values_ + 4)));
    Answer(out, {kShortAnswer});
}

void PwmUnitDevice::OnTimer(DeviceOutput& out)
{
    // Disarms the timer, which would otherwise stay due at a time already past.
    measureEndUs_ = kNever;
    measuring_ = false;
    // A configured refusal wins over result. It takes over the measured values as a success does,
    // whereas range and timeout leave the former ones for later reports.
    if (config_.refusal) {
        pendingRefusal_ = true;
        refusalWhy_ = config_.refusalByte;
        std::memcpy(values_, config_.measured, sizeof values_);
    } else if (config_.result == PwmResult::Range) {
        pendingRefusal_ = true;
        refusalWhy_ = kOutOfRange;
    } else if (config_.result == PwmResult::Timeout) {
        pendingRefusal_ = true;
        refusalWhy_ = kTimedOut;
    } else {
        std::memcpy(values_, config_.measured, sizeof values_);
    }
    out.Note("measured " + Hex(std::vector<std::uint8_t>(values_, values_ + 4)));
}

}  // namespace sim
