/*
 * Plays a parsed scenario against the tester's bytes, wake-ups and the timer. Received bytes
 * collect in a buffer until they complete a request; the next in-order exchange is tried first,
 * then the standing "always" rules. Play sends the answer and moves the in-order position on, and
 * once that exchange has ended, a following unasked one gets its due time. The end comes when its
 * bytes have been sent, or at once if it sends none.
 */
#include "lib/scenario_device.h"

#include "lib/hex_text.h"

namespace sim {

namespace {
// An altered echo is the byte inverted: different in every bit, so no check
// can mistake it for the byte sent.
constexpr std::uint8_t kEchoInvertMask = 0xFF;
}  // namespace

// Both lists hold indexes into the exchanges in text order, so among several fitting "always"
// rules the first in the text wins.
ScenarioDevice::ScenarioDevice(const Scenario& scenario) : scenario_(scenario)
{
    for (std::size_t i = 0; i < scenario_.exchanges.size(); ++i)
        (scenario_.exchanges[i].always ? always_ : inOrder_).push_back(i);
}

// Null once all in-order exchanges are played. Only Play moves the position, so unexpected bytes
// do not skip an exchange.
const Exchange* ScenarioDevice::NextInOrder() const
{
    return next_ < inOrder_.size() ? &scenario_.exchanges[inOrder_[next_]] : nullptr;
}

void ScenarioDevice::OnStart(DeviceOutput& out)
{
    ArmUnasked(out.NowUs());
    EndInOrderExchange(out);
}

// The rule whose request the received bytes plus this one still begin; its
// echo faults decide how the tester hears the byte.
const Exchange* ScenarioDevice::EchoRuleFor(std::uint8_t value) const
{
    // Works on a copy because OnTesterByte adds the byte to the real buffer only after the echo is
    // settled.
    std::vector<std::uint8_t> received = received_;
    received.push_back(value);
    const Exchange* next = NextInOrder();
    if (next && next->kind == RequestKind::Bytes && IsPatternPrefix(next->request, received)) return next;
    for (std::size_t index : always_) {
        const Exchange& rule = scenario_.exchanges[index];
        if (rule.kind == RequestKind::Bytes && IsPatternPrefix(rule.request, received)) return &rule;
    }
    return nullptr;
}

void ScenarioDevice::OnTesterByte(std::uint8_t value, DeviceOutput& out)
{
    const Exchange* rule = EchoRuleFor(value);
    // Taken before the byte is stored, so it is this byte's index in the request, counted from 0
    // like badEchoIndex.
    const std::size_t position = received_.size();
    if (rule) {
        if (rule->faults.noEcho) out.SuppressEcho();
        else if (rule->faults.badEchoIndex && *rule->faults.badEchoIndex == position)
            out.AlterEcho(static_cast<std::uint8_t>(value ^ kEchoInvertMask));
    } else if (scenario_.globalFaults.noEcho) {
        out.SuppressEcho();
    }
    received_.push_back(value);
    MatchReceived(out);
}

const Exchange* ScenarioDevice::FullMatch() const
{
    const Exchange* next = NextInOrder();
    if (next && next->kind == RequestKind::Bytes && next->request.size() == received_.size() &&
        IsPatternPrefix(next->request, received_))
        return next;
    for (std::size_t index : always_) {
        const Exchange& rule = scenario_.exchanges[index];
        if (rule.kind == RequestKind::Bytes && rule.request.size() == received_.size() &&
            IsPatternPrefix(rule.request, received_))
            return &rule;
    }
    return nullptr;
}

bool ScenarioDevice::AnyCandidateBeginsWith() const
{
    const Exchange* next = NextInOrder();
    if (next && next->kind == RequestKind::Bytes && IsPatternPrefix(next->request, received_)) return true;
    for (std::size_t index : always_) {
        const Exchange& rule = scenario_.exchanges[index];
        if (rule.kind == RequestKind::Bytes && IsPatternPrefix(rule.request, received_)) return true;
    }
    return false;
}

// Finds the next request even after stray bytes by dropping from the front until the rest fits.
// With 81 10 F1 expected and 81 81 received, the first 81 is dropped and the second kept as a
// possible start. A complete match plays at once, even if a longer request begins with the same
// bytes.
void ScenarioDevice::MatchReceived(DeviceOutput& out)
{
    std::vector<std::uint8_t> dropped;
    while (!received_.empty()) {
        if (const Exchange* match = FullMatch()) {
            received_.clear();
            Play(*match, !match->always, out);
            break;
        }
        if (AnyCandidateBeginsWith()) break;
        dropped.push_back(received_.front());
        received_.erase(received_.begin());
    }
    if (!dropped.empty()) out.Note("unexpected " + FormatHex(dropped));
}

void ScenarioDevice::OnWakeup(DeviceOutput& out)
{
    // A break resets the device's receiver: a half-received request is lost.
    received_.clear();
    // An in-order wake-up goes before a standing rule. If neither exists, the break only empties
    // the buffer.
    const Exchange* next = NextInOrder();
    if (next && next->kind == RequestKind::Wakeup) {
        Play(*next, true, out);
        return;
    }
    for (std::size_t index : always_) {
        const Exchange& rule = scenario_.exchanges[index];
        if (rule.kind == RequestKind::Wakeup) {
            Play(rule, false, out);
            return;
        }
    }
}

void ScenarioDevice::Play(const Exchange& exchange, bool inOrder, DeviceOutput& out)
{
    out.Note("match line " + std::to_string(exchange.lineNumber));
    std::vector<std::uint8_t> bytes;
    // Garbage is placed before the reply and does not depend on silent, so a silent exchange can
    // still send it.
    if (exchange.faults.garbage) bytes = *exchange.faults.garbage;
    if (!exchange.faults.silent) bytes.insert(bytes.end(), exchange.reply.begin(), exchange.reply.end());
    // A delay of 25 ms with late=300 sends after 325 ms.
    const SimTimeUs delayUs = exchange.kind == RequestKind::Unasked
                                  ? 0   // the timer already waited for it
                                  : exchange.delayUs.value_or(out.Line().replyDelayUs) + exchange.faults.lateUs.value_or(0);
    out.Send(bytes, delayUs, exchange.gapUs.value_or(out.Line().interByteGapUs));
    // A standing rule leaves the in-order position and its end handling untouched.
    if (!inOrder) return;
    // Must come before ArmUnasked, which looks at the exchange that is now next.
    ++next_;
    if (bytes.empty()) {
        ArmUnasked(out.NowUs());
        EndInOrderExchange(out);
    } else {
        endOnSendDone_ = true;
    }
}

void ScenarioDevice::OnSendDone(DeviceOutput& out)
{
    // The end of a send that no in-order exchange is waiting for is ignored.
    if (!endOnSendDone_) return;
    // Cleared first, because EndInOrderExchange does not note "done" while it is set.
    endOnSendDone_ = false;
    ArmUnasked(out.NowUs());
    EndInOrderExchange(out);
}

// doneNoted_ keeps the note to a single one, although standing rules may go on answering
// afterwards.
void ScenarioDevice::EndInOrderExchange(DeviceOutput& out)
{
    if (AllPlayed() && !endOnSendDone_ && !doneNoted_) {
        doneNoted_ = true;
        out.Note("done");
    }
}

// An unasked exchange waits its delay (and lateness) from the end of the
// exchange before it, or from the start.
void ScenarioDevice::ArmUnasked(SimTimeUs fromUs)
{
    const Exchange* next = NextInOrder();
    if (!next || next->kind != RequestKind::Unasked) return;
    unaskedDueUs_ = fromUs + next->delayUs.value_or(scenario_.line.replyDelayUs) + next->faults.lateUs.value_or(0);
}

void ScenarioDevice::OnTimer(DeviceOutput& out)
{
    // Reset before Play, which may set a new due time for a following unasked exchange; resetting
    // afterwards would erase it.
    unaskedDueUs_ = kNever;
    const Exchange* next = NextInOrder();
    if (next && next->kind == RequestKind::Unasked) Play(*next, true, out);
}

}  // namespace sim
