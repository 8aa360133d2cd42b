// The Dravik module: a broadcast listener with the Hestor keyword, raw
// values at the same places in both block forms and three further bytes
// after every block.
#include "devices/special/special_listener_slots.h"
#include "devices/special/special_modules.h"

namespace {

// Parameter rows (dravik_tables.cpp).
const DWORD kParTemperature = 3;
const DWORD kParFlameDetected = 4;
const DWORD kParSupplyVoltage = 5;
const DWORD kParActualState = 6;
const DWORD kParPreviousState = 7;
const DWORD kParFaultCount = 8;

const DWORD kComBaud = 1200;
const BYTE kNegativeMark = 0x80;          // byte k+1 makes the temperature negative

}  // namespace

void DecodeDravikValues(ListenerModule& mod, const BYTE* pb, DWORD cb, DWORD k)
{
    const DWORD kLastByteUsed = 7;
    if (k + kLastByteUsed >= cb) return;
    const SHORT sTemperature = static_cast<SHORT>(pb[k + 1] == kNegativeMark ? -pb[k] : pb[k]);
    const BYTE bFlame = pb[k + 2];
    const double dSupply = pb[k + 4];
    SetParValue(kParTemperature, PVK_SWORD, 1, &sTemperature);
    SetParValue(kParFlameDetected, PVK_BYTE, 1, &bFlame);
    SetParValue(kParSupplyVoltage, PVK_DOUBLE, 1, &dSupply);
    ListenerSetStateText(kParActualState, aDravikStates, pb[k + 6]);
    ListenerNoteState(mod, aDravikStates, pb[k + 6]);
    ListenerSetStateText(kParPreviousState, aDravikStates, pb[k + 7]);
}

const ListenerValues DravikValues = {
    "DeviceDravik",
    kComBaud,
    {{0x4A04}, 1, FALSE, LTR_ALWAYS},
    aDravikParDef,
    kDravikParCount,
    kParFaultCount,
    MapDravikFault,
    DecodeDravikValues,
    LTK_GUIDED,
    nullptr,
    aDravikOverview,
    kDravikOverviewCount,
};

ListenerModule DravikModule;

DEFINE_LISTENER_SLOTS(Dravik, DravikModule, DravikValues)

void StartDravik() { ListenerStart(DravikModule); }
int BeginComponentTestDravik() { return ListenerBeginGuidedTest(DravikModule); }
void StopComponentTestDravik() { ListenerStopGuidedTest(DravikModule); }
