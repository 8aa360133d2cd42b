/*
 * Turns a delay counted from now into an absolute earliest start time and queues the bytes in call
 * order.
 */
#include "lib/device_model.h"

namespace sim {

void DeviceOutput::Send(const std::vector<std::uint8_t>& bytes, SimTimeUs delayUs, SimTimeUs gapUs)
{
    if (bytes.empty()) return;
    sends_.push_back(Transmission{bytes, nowUs_ + delayUs, gapUs});
}

void DeviceOutput::Reply(const std::vector<std::uint8_t>& bytes)
{
    Send(bytes, line_.replyDelayUs, line_.interByteGapUs);
}

}  // namespace sim
