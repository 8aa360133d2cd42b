// The K-Line heater family's simulated control unit: the base that every
// ISO-style K-Line unit model shares. It assembles the tester's telegrams
// (format byte 0x80 + n, target, source, n data bytes, 8-bit sum) with an
// inter-byte time-out, takes only those addressed to its own address, asks
// its unit (KLineUnit) for the answer's data and sends the answer framed
// (0x80 + n, the tester's address, its own, data, sum) after the reply delay,
// paced at the line's baud rate. The end of a wake-up pattern (the tester's
// receive purge) is noted in the log, but a start of communication (81) is
// taken at any time: the adapter sends no pattern and a pty carries no break.
//
// An answer may be several telegrams (a fault memory the unit streams after
// one request): the first goes after the reply delay, each further one
// after its own quiet time from the end of the one before. A new request
// to the unit, or a wake-up, drops what is still to come of a stream. An
// answer may also put the unit into the raw block mode (lib/kline_block.h)
// until the tester's 09 09 09; a wake-up ends it too.
//
// Fault knobs break the echo or the answer (all answers, or those to one
// service only), for the tester's fault handling; on an answer of several
// telegrams they break each telegram, noise, foreign and late the first:
//   noecho          the tester hears nothing of its request
//   wrongecho       one byte of the request echoes altered
//   shortecho       the last byte of the request does not echo (wrong length)
//   badsum          the answer's checksum is wrong
//   cut             the answer ends after its header
//   noise           a byte with bit 7 clear and format bytes announcing 0 and
//                   33 data bytes go out before the answer
//   foreign         a telegram to another tester goes out before the answer
//   silence         no answer (nor the block mode it would have entered)
//   late            the answer comes late-ms after the reply delay
//   wrongkey        the start of communication answers other key bytes
//   wronglength     the answer carries one data byte less
// A unit may also refuse one service with a negative answer (7F sid code).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/device_model.h"
#include "lib/kline_block.h"
#include "lib/line_config.h"

namespace sim {

enum class KLineFault {
    NoEcho,
    WrongEcho,
    ShortEcho,
    BadSum,
    Cut,
    Noise,
    Foreign,
    Silence,
    Late,
    WrongKey,
    WrongLength,
};

struct KLineFamilyConfig {
    std::uint8_t address = 0x9D;          // the unit's own address
    SimTimeUs replyDelayUs = 25 * kUsPerMs;
    SimTimeUs lateUs = 700 * kUsPerMs;    // added by the late knob: beyond the tester's 500 ms
    SimTimeUs byteTimeoutUs = 20 * kUsPerMs;  // a gap that ends a telegram being assembled
    std::set<KLineFault> faults;
    int faultService = -1;                // -1: the knobs hit every answer; else this service's only
    int nakService = -1;                  // -1: none; else 7F sid nakCode
    std::uint8_t nakCode = 0x22;
    std::uint32_t baud = kDefaultBaud;
    std::uint32_t bitsPerByte = kBitsPerByte8N1;
    KLineBlockConfig block;
};

// One telegram of an answer: its data bytes (service + 0x40 first) and, for
// every telegram but the first, the quiet line after the one before it.
struct KLineTelegram {
    std::vector<std::uint8_t> data;
    SimTimeUs afterPreviousUs = 0;
};

struct KLineAnswer {
    std::vector<KLineTelegram> telegrams;   // empty: no answer
    bool enterBlockMode = false;            // raw block telegrams from now on
};

// A unit of the family: the answer's data bytes to a request's data bytes.
class KLineUnit {
public:
    virtual ~KLineUnit() = default;
    // The answer's data (service + 0x40 first); empty for no answer. notes
    // receives remarks for the host's log.
    virtual std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& request,
                                             std::vector<std::string>& notes) = 0;
    // The whole answer; by default the single telegram of Answer.
    virtual KLineAnswer Answers(const std::vector<std::uint8_t>& request, std::vector<std::string>& notes)
    {
        KLineAnswer answer;
        std::vector<std::uint8_t> data = Answer(request, notes);
        if (!data.empty()) answer.telegrams.push_back(KLineTelegram{data, 0});
        return answer;
    }
    // The key bytes the unit answers with when the wrongkey knob is on.
    virtual void WrongKey(std::vector<std::uint8_t>& answer) { (void)answer; }
    // Raw block telegrams of its own (lib/kline_block.h); null: none.
    virtual KLineBlockExtension* BlockExtension() { return nullptr; }
};

// A unit's answer to its block request: the entry answer (service + 0x40
// first) and the raw block mode after it; with nak 0 to 0xFF instead 7F
// service nak and no block mode.
KLineAnswer KLineBlockEntryAnswer(const std::vector<std::uint8_t>& entry, std::uint8_t service, int nak);

class KLineDevice : public DeviceModel {
public:
    // unit must outlive the device.
    KLineDevice(const KLineFamilyConfig& config, KLineUnit& unit)
        : config_(config), unit_(unit), block_(config.block, config.byteTimeoutUs, config.replyDelayUs)
    {
        block_.SetExtension(unit.BlockExtension());
    }

    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;
    void OnSendDone(DeviceOutput& out) override;
    SimTimeUs NextTimerUs() const override { return streamDueUs_; }
    void OnTimer(DeviceOutput& out) override;

    bool InBlockMode() const { return block_.Active(); }
    const std::array<std::uint8_t, kKLineCells>& Cells() const { return block_.Cells(); }

    // Frames data with the ISO header and sum (for tests and the unit).
    static std::vector<std::uint8_t> Frame(std::uint8_t target, std::uint8_t source,
                                           const std::vector<std::uint8_t>& data);

private:
    struct Pending {
        std::vector<std::uint8_t> bytes;   // framed and shaped
        SimTimeUs afterPreviousUs;
    };

    void OnTelegram(DeviceOutput& out);
    KLineAnswer AnswerTo(const std::vector<std::uint8_t>& request, DeviceOutput& out);
    std::vector<std::uint8_t> Shape(std::vector<std::uint8_t> data, std::uint8_t tester, std::uint8_t service);
    void SendAnswer(const KLineAnswer& answer, std::uint8_t tester, std::uint8_t service, DeviceOutput& out);
    bool FaultOn(KLineFault fault, std::uint8_t service) const;
    void ShapeEcho(std::uint8_t value, DeviceOutput& out);
    void DropStream();

    KLineFamilyConfig config_;
    KLineUnit& unit_;
    KLineBlockMode block_;
    std::vector<std::uint8_t> rx_;
    SimTimeUs lastByteUs_ = 0;
    std::size_t expected_ = 0;
    std::deque<Pending> stream_;          // the rest of an answer of several telegrams
    SimTimeUs streamDueUs_ = kNever;      // when the next of them goes
};

// A unit of the family and its base as one device model. UnitT is made from
// a config that carries the family's settings in its member family.
template <class UnitT>
class KLineUnitDevice : public DeviceModel {
public:
    template <class ConfigT>
    explicit KLineUnitDevice(const ConfigT& config) : unit_(config), device_(config.family, unit_)
    {
    }
    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override { device_.OnTesterByte(value, out); }
    void OnWakeup(DeviceOutput& out) override { device_.OnWakeup(out); }
    void OnSendDone(DeviceOutput& out) override { device_.OnSendDone(out); }
    SimTimeUs NextTimerUs() const override { return device_.NextTimerUs(); }
    void OnTimer(DeviceOutput& out) override { device_.OnTimer(out); }

    const UnitT& Unit() const { return unit_; }
    const KLineDevice& Base() const { return device_; }

private:
    UnitT unit_;
    KLineDevice device_;
};

// Reads the family's words of a settings text into config: address=0x9D
// reply-delay-ms=N late-ms=N fault=KNOB fault-service=0x22 nak=0x22[:0x12]
// baud=N (1 to 115200) format=8N1 (lib/line_config.h) and the block mode's
// words (lib/kline_block.h). Returns false with error for a word it does
// not know or cannot read.
bool ParseKLineFamilyWord(const std::string& key, const std::string& value, KLineFamilyConfig& config,
                          std::string& error);

// The line of the family: 10400 Bd 8N1 unless baud or format say otherwise,
// with the configured reply delay.
LineConfig KLineLine(const KLineFamilyConfig& config);

// Reads a unit's settings text "NAME key=value ...": the first word must be
// name, and each further word goes to parseWord(key, value, error), which
// returns false with error set for a word it cannot read. False with error
// for another name, a word without "=" or a word refused.
template <class ParseWordT>
bool ParseKLineUnitWords(const std::string& text, const std::string& name, ParseWordT parseWord, std::string& error)
{
    std::istringstream words(text);
    std::string word;
    if (!(words >> word) || word != name) {
        error = "not a " + name + " model: '" + text + "'";
        return false;
    }
    while (words >> word) {
        const std::size_t eq = word.find('=');
        if (eq == std::string::npos) {
            error = "bad " + name + " setting '" + word + "'";
            return false;
        }
        if (!parseWord(word.substr(0, eq), word.substr(eq + 1), error)) return false;
    }
    return true;
}

// A number of a settings word in base (0: as C writes it), 0 to max.
bool ParseKLineNumber(const std::string& text, int base, long max, long& value);

// One telegram of an answer after the quiet line of the one before.
inline KLineTelegram KLineTelegramAfter(std::vector<std::uint8_t> data, SimTimeUs afterPreviousUs)
{
    return KLineTelegram{std::move(data), afterPreviousUs};
}

}  // namespace sim
