// The Kobran module: a broadcast listener with five keywords and two block
// forms, a short block of raw values (m 3) and a long one of scaled values
// (m 4).
#include "core/app.h"
#include "core/kline_conv.h"
#include "devices/special/special_listener_slots.h"
#include "devices/special/special_modules.h"

namespace {

// Parameter rows (kobran_tables.cpp).
const DWORD kParTemperature = 3;
const DWORD kParFlameText = 4;
const DWORD kParFlameDetected = 5;
const DWORD kParSupplyVoltage = 6;
const DWORD kParActualState = 7;
const DWORD kParPreviousState = 8;
const DWORD kParFaultCount = 9;

const DWORD kComBaud = 1200;
const BYTE kShortBlockPairs = 3;
const BYTE kNegativeMark = 0x80;          // short block: byte k+1 makes the temperature negative
// Bit 8 of the keyword (A7 02, 29 02) marks the 0.06 V supply scale.
const WORD kKeywordFineSupplyBit = 0x0100;
const double kSupplyFineVoltsPerBit = 0.06;
const double kSupplyCoarseVoltsPerBit = 0.12;

// Flame detector levels of the long block by byte k+2.
struct FlameLevel {
    BYTE bUpTo;
    DWORD idText;
};
const FlameLevel aFlameLevels[] = {
    {40, 18100},   // "short circuit"
    {128, 18104},  // "dark"
    {143, 18107},  // "hysteresis"
    {253, 18101},  // "light"
    {255, 18105},  // "interruption"
};
const BYTE kFlameLightAbove = 143;
const int kFlameTextChars = 40;

void SetFlameText(BYTE bFlame)
{
    for (const FlameLevel& l : aFlameLevels) {
        if (bFlame <= l.bUpTo) {
            wchar_t sz[kFlameTextChars] = L"";
            LoadStringW(hResInstance, l.idText, sz, kFlameTextChars);
            SetParText(kParFlameText, sz);
            return;
        }
    }
}

}  // namespace

void DecodeKobranValues(ListenerModule& mod, const BYTE* pb, DWORD cb, DWORD k)
{
    const DWORD kLastByteUsed = 8;
    if (k + kLastByteUsed >= cb + 1) return;
    mod.wBlockKeyword = static_cast<WORD>(pb[kListenerKeywordOffset] << 8 | pb[kListenerKeywordOffset + 1]);
    mod.fShortBlock = pb[k - 1] == kShortBlockPairs;
    SHORT sTemperature = 0;
    double dSupply = 0;
    BYTE bFlameDetected = pb[k + 2];
    if (mod.fShortBlock) {
        sTemperature = static_cast<SHORT>(pb[k + 1] == kNegativeMark ? -pb[k] : pb[k]);
        dSupply = pb[k + 4];
        SetParAvail(kParFlameText, 0);
    } else {
        sTemperature = static_cast<SHORT>(ConvRawToTemperature3(pb[k]));
        SetFlameText(pb[k + 2]);
        SetParAvail(kParFlameText, 1);
        bFlameDetected = pb[k + 2] > kFlameLightAbove ? 1 : 0;
        const double dScale =
            (mod.wBlockKeyword & kKeywordFineSupplyBit) ? kSupplyFineVoltsPerBit : kSupplyCoarseVoltsPerBit;
        dSupply = pb[k + 4] * dScale;
    }
    SetParValue(kParTemperature, PVK_SWORD, 1, &sTemperature);
    SetParValue(kParFlameDetected, PVK_BYTE, 1, &bFlameDetected);
    SetParValue(kParSupplyVoltage, PVK_DOUBLE, 1, &dSupply);
    ListenerSetStateText(kParActualState, aKobranStates, pb[k + 6]);
    ListenerNoteState(mod, aKobranStates, pb[k + 6]);
    ListenerSetStateText(kParPreviousState, aKobranStates, mod.fShortBlock ? pb[k + 8] : pb[k + 7]);
}

const ListenerValues KobranValues = {
    "DeviceKobran",
    kComBaud,
    {{0xA702, 0xA802, 0x2902, 0x2A02, 0x4A04}, 5, TRUE, LTR_SHORT_ONLY},
    aKobranParDef,
    kKobranParCount,
    kParFaultCount,
    MapKobranFault,
    DecodeKobranValues,
    LTK_GUIDED,
    nullptr,
    aKobranOverview,
    kKobranOverviewCount,
};

ListenerModule KobranModule;

DEFINE_LISTENER_SLOTS(Kobran, KobranModule, KobranValues)

void StartKobran() { ListenerStart(KobranModule); }
int BeginComponentTestKobran() { return ListenerBeginGuidedTest(KobranModule); }
void StopComponentTestKobran() { ListenerStopGuidedTest(KobranModule); }
