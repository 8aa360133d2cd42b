/*
 * Derives phase, state code and temperature from three stored values: the mode, the time of its
 * last change and whether a burn-out follows. Command is the only writer of these; the other
 * methods compute their answer from the time passed in. PhaseAt is the base on which StateAt and
 * TemperatureCAt rest, so callers must hand in times that do not lie before the last command.
 */
#include "lib/nbus_heater.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdOff = 0x10;
constexpr std::uint8_t kCmdHeat = 0x20;
constexpr std::uint8_t kCmdParking = 0x21;
constexpr std::uint8_t kCmdVentilate = 0x22;
constexpr std::uint8_t kCmdSupplemental = 0x23;
constexpr std::uint8_t kCmdPump = 0x24;
constexpr std::uint8_t kCmdBoost = 0x25;
constexpr std::uint8_t kVersionNewStates = 0x30;

struct PhaseCodes {
    NBusPhase phase;
    NBusStateCode current;   // from version 3.0
    NBusStateCode old;       // below 3.0 (the number is not on the page)
};

// Off, glow plug, prestart fuel supply, fuel supply, stabilisation, full
// load, ventilating and burn out in both state tables.
const PhaseCodes kPhaseCodes[] = {
    {NBusPhase::Off, {0x04, 0}, {0x13, 0}},
    {NBusPhase::Glowing, {0x2E, 1}, {0x29, 0}},
    {NBusPhase::PrestartFuel, {0x2D, 1}, {0x3E, 0}},
    {NBusPhase::FuelSupply, {0x07, 1}, {0x16, 0}},
    {NBusPhase::Stabilising, {0x25, 1}, {0x3D, 0}},
    {NBusPhase::FullLoad, {0x06, 1}, {0x15, 0}},
    {NBusPhase::Ventilating, {0x1C, 1}, {0x38, 0}},
    {NBusPhase::BurnOut, {0x00, 1}, {0x01, 0}},
};

}  // namespace

bool NBusHeater::Command(std::uint8_t command, SimTimeUs nowUs)
{
    switch (command) {
    case kCmdOff:
        // Must run before mode_ and sinceUs_ change, because PhaseAt reads both. Glowing counts as
        // burning too, and an off command during burn-out starts the 20 seconds anew.
        burning_ = PhaseAt(nowUs) != NBusPhase::Off && PhaseAt(nowUs) != NBusPhase::Ventilating;
        mode_ = Mode::Off;
        break;
    case kCmdHeat:
    case kCmdParking:
    case kCmdSupplemental:
    case kCmdBoost:
        // A repeated heating command (the keep-alive of some testers) does
        // not restart a cycle that already runs.
        if (mode_ == Mode::Heating) return true;
        mode_ = Mode::Heating;
        break;
    case kCmdVentilate:
    case kCmdPump:
        // As with heating, a repeated command keeps the old start time.
        if (mode_ == Mode::Ventilating) return true;
        mode_ = Mode::Ventilating;
        break;
    default:
        return false;
    }
    sinceUs_ = nowUs;
    return true;
}

NBusPhase NBusHeater::PhaseAt(SimTimeUs nowUs) const
{
    const SimTimeUs elapsedUs = nowUs - sinceUs_;
    switch (mode_) {
    case Mode::Ventilating:
        return NBusPhase::Ventilating;
    case Mode::Off:
        return burning_ && elapsedUs < kNBusBurnOutUs ? NBusPhase::BurnOut : NBusPhase::Off;
    case Mode::Heating:
        break;
    }
    // endUs adds up the phase lengths, giving ends at 5, 8, 13 and 23 seconds. Each end belongs to
    // the next phase: at exactly 8 s the heater is in FuelSupply.
    SimTimeUs endUs = kNBusGlowUs;
    if (elapsedUs < endUs) return NBusPhase::Glowing;
    endUs += kNBusPrestartFuelUs;
    if (elapsedUs < endUs) return NBusPhase::PrestartFuel;
    endUs += kNBusFuelSupplyUs;
    if (elapsedUs < endUs) return NBusPhase::FuelSupply;
    endUs += kNBusStabilisingUs;
    if (elapsedUs < endUs) return NBusPhase::Stabilising;
    return NBusPhase::FullLoad;
}

NBusStateCode NBusHeater::StateAt(SimTimeUs nowUs, std::uint8_t version) const
{
    const NBusPhase phase = PhaseAt(nowUs);
    for (const PhaseCodes& codes : kPhaseCodes)
        if (codes.phase == phase) return version >= kVersionNewStates ? codes.current : codes.old;
    return kPhaseCodes[0].current;
}

int NBusHeater::TemperatureCAt(SimTimeUs nowUs) const
{
    const NBusPhase phase = PhaseAt(nowUs);
    const long long seconds = (nowUs - sinceUs_) / kUsPerSecond;
    // Glowing and prestart give no heat, so the rise starts at 8 s: after 20 s of heating the
    // result is 20 + 12 * 2 = 44, and the plateau of 90 is reached at 43 s.
    const long long flameStartS = (kNBusGlowUs + kNBusPrestartFuelUs) / kUsPerSecond;
    long long c = kNBusAmbientC;
    if (mode_ == Mode::Heating && seconds > flameStartS) c = kNBusAmbientC + (seconds - flameStartS) * kNBusRiseCPerS;
    // Here seconds counts from the off command, so 10 s into burn-out the result is 90 - 20 = 70.
    if (phase == NBusPhase::BurnOut) c = kNBusHotC - seconds * kNBusRiseCPerS;
    if (c > kNBusHotC) c = kNBusHotC;
    if (c < kNBusAmbientC) c = kNBusAmbientC;
    return static_cast<int>(c);
}

}  // namespace sim
