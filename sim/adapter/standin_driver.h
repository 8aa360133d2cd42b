// The adapter stand-in as a driver: what a kernel driver of the adapter
// would offer its library (devices by index, control calls) and the clock
// the stand-in runs on. NUSBLib's test build reaches it through a thin glue
// of its own; the stand-in knows nothing of the library.
#pragma once
#include <cstdint>

namespace nusb_standin {

// An open device; 0 is none.
using DeviceId = std::uintptr_t;

// Opens device <index> exclusively; 0 when absent, off the bus or open.
DeviceId OpenDevice(std::uint32_t index);

// One control call with the driver's codes and buffer conventions; false
// when the driver refuses it (the device fails, or went off the bus).
bool Control(DeviceId device, std::uint32_t code, const void* in, std::uint32_t inBytes, void* out,
             std::uint32_t outBytes, std::uint32_t* returnedBytes);

void CloseDevice(DeviceId device);

// Milliseconds of the stand-in's clock, and a wait on it.
std::uint32_t TickMs();
void SleepMs(std::uint32_t ms);

}  // namespace nusb_standin
