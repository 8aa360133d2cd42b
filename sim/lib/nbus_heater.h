// The heating cycle of a simulated N-Bus heater on the injected clock: a
// heating command starts glowing, prestart fuel supply, fuel supply and
// stabilisation, then full-load combustion until the off command, which
// burns out before the heater is off again; the ventilation command runs
// the fan alone. The state is a function of the commands and the time since
// the last one, so a test asks for it at any time without driving a timer.
#pragma once
#include <cstdint>

#include "lib/nbus_pages.h"
#include "lib/sim_clock.h"

namespace sim {

enum class NBusPhase {
    Off,
    Glowing,
    PrestartFuel,
    FuelSupply,
    Stabilising,
    FullLoad,
    Ventilating,
    BurnOut,
};

// How long each phase of the start lasts, and the burn-out after the off
// command: long enough that a tester's fast cycle sees every state.
constexpr SimTimeUs kNBusGlowUs = 5 * kUsPerSecond;
constexpr SimTimeUs kNBusPrestartFuelUs = 3 * kUsPerSecond;
constexpr SimTimeUs kNBusFuelSupplyUs = 5 * kUsPerSecond;
constexpr SimTimeUs kNBusStabilisingUs = 10 * kUsPerSecond;
constexpr SimTimeUs kNBusBurnOutUs = 20 * kUsPerSecond;

// The temperature's course: ambient, the plateau of full load and the rise
// per second of flame (so a graph sees it move within a few seconds).
constexpr int kNBusAmbientC = 20;
constexpr int kNBusHotC = 90;
constexpr int kNBusRiseCPerS = 2;

class NBusHeater {
public:
    // A mode command (10 off, 20 21 23 25 heating, 22 24 ventilation) at
    // nowUs; other commands leave the cycle alone. Returns true when the
    // command is one of these.
    bool Command(std::uint8_t command, SimTimeUs nowUs);

    NBusPhase PhaseAt(SimTimeUs nowUs) const;

    // The state code and number the status page reports: the codes of
    // version 3.0 and later, or the older table's codes below 3.0.
    NBusStateCode StateAt(SimTimeUs nowUs, std::uint8_t version) const;

    // The heat exchanger's temperature in degrees C: ambient while off,
    // rising while the flame burns (up to kNBusHotC), falling in burn-out.
    int TemperatureCAt(SimTimeUs nowUs) const;

private:
    enum class Mode { Off, Heating, Ventilating };
    Mode mode_ = Mode::Off;
    SimTimeUs sinceUs_ = 0;
    bool burning_ = false;   // the last heating start reached the flame phases
};

}  // namespace sim
