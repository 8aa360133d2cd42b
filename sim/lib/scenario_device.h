// A device model that plays a scenario (lib/scenario.h): it waits for each
// exchange's request in turn, answers it with the exchange's reply and
// faults, and answers standing ("always") rules whenever they come.
//
// Receiving: the bytes since the last matched request (or the last
// wake-up) are kept; as soon as they equal a candidate's request that
// exchange is played. Candidates are the next exchange in order (when it
// expects bytes) and every standing rule, in that order of preference.
// Bytes that can no longer begin any candidate's request are dropped from
// the front and noted as "unexpected", so a stray byte costs no exchange.
//
// Notes it writes to the log (tests look for them):
//   "match line N"        the exchange of scenario line N was played
//   "unexpected XX ..."   bytes that matched nothing
//   "done"                the last exchange in order has been played and its
//                         reply has left the wire
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/device_model.h"
#include "lib/scenario.h"

namespace sim {

class ScenarioDevice : public DeviceModel {
public:
    explicit ScenarioDevice(const Scenario& scenario);

    void OnStart(DeviceOutput& out) override;
    void OnTesterByte(std::uint8_t value, DeviceOutput& out) override;
    void OnWakeup(DeviceOutput& out) override;
    void OnSendDone(DeviceOutput& out) override;
    SimTimeUs NextTimerUs() const override { return unaskedDueUs_; }
    void OnTimer(DeviceOutput& out) override;

    // Every exchange in order has been played (its reply may still be on the wire).
    bool AllPlayed() const { return next_ == inOrder_.size(); }

private:
    const Exchange* NextInOrder() const;
    const Exchange* EchoRuleFor(std::uint8_t value) const;
    const Exchange* FullMatch() const;
    bool AnyCandidateBeginsWith() const;
    void MatchReceived(DeviceOutput& out);
    void Play(const Exchange& exchange, bool inOrder, DeviceOutput& out);
    void EndInOrderExchange(DeviceOutput& out);
    void ArmUnasked(SimTimeUs fromUs);

    Scenario scenario_;
    std::vector<std::size_t> inOrder_;   // indices into scenario_.exchanges
    std::vector<std::size_t> always_;
    std::size_t next_ = 0;               // position in inOrder_
    std::vector<std::uint8_t> received_;
    SimTimeUs unaskedDueUs_ = kNever;
    bool endOnSendDone_ = false;         // an exchange in order waits for its reply to leave
    bool doneNoted_ = false;
};

}  // namespace sim
