// The Miralzet module's constant tables: its message table, parameter
// definitions, operating-state texts and overview layout. Handlers and the
// views name parameter rows by index (MZROW_*): never move a row.
// Message table fields: request bytes, count, class, request bit, builder,
// handler, variant (0: every variant), unused.
// Parameter fields: format, size, minimum, maximum, default, name id, unit
// id, flags; the ids are the string table's numbers.
#include "devices/kline/miralzet.h"

#include <array>

#include "core/parflags.h"
#include "core/protocol.h"
#include "devices/kline/kline_decode.h"
#include "devices/kline/miralpe_shared.h"
#include "devices/kline/miralzet_handlers.h"

namespace {

const DWORD kActuator = PARF_MEASURE | PARF_TREND | PARF_LIST_ACTUATOR;              // 0x5004
const DWORD kInput = PARF_MEASURE | PARF_TREND | PARF_LIST_INPUT;                    // 0x5002
const DWORD kStatus = PARF_MEASURE | PARF_TREND | PARF_LIST_STATUS;                  // 0x5008
const DWORD kMeasured = PARF_MEASURE | PARF_TREND | PARF_LIST_MEASURED;              // 0x5001
const DWORD kInfo = PARF_SUMMARY | PARF_DEVICE_INFO;                                 // 0x2040
const DWORD kWork = PARF_SUMMARY | PARF_WORKDATA;                                    // 0x2020
const DWORD kNote = PARF_SUMMARY | PARF_FAULT_COUNT;                                 // 0x2080
const DWORD kOperatingState = PARF_MEASURE | PARF_LIST_STATUS;                       // 0x4008
const DWORD kState = PARF_MEASURE | PARF_SUMMARY | PARF_LIST_STATUS;                 // 0x6008
const DWORD kFaultRecord2 = ParfFaultSlot(2);                                         // 0x1000000
const DWORD kFaultRecord3 = ParfFaultSlot(3);                                         // 0x2000000
const BYTE kVariant2 = 2;

}  // namespace

constexpr MsgTableEntry aMiralzetMsgTable[kMiralzetMsgCount] = {
    {{0x81}, 1, MSG_INIT, 0, nullptr, miralzet::OnRx_81, 0, 0},
    {{0x3C, 0x00}, 2, MSG_INIT, 0, nullptr, miralzet::OnRx_3C_00, 0, 0},
    {{0x2A, 0x01, 0x01}, 3, MSG_INIT, 0, nullptr, miralzet::OnRx_2A_01_01, 0, 0},
    {{0xA1}, 1, MSG_SLOW, MZQ_FAULT_MEMORY, nullptr, miralzet::OnRx_A1, 0, 0},
    {{0x14}, 1, 0, MZQ_CLEAR_FAULTS, nullptr, miralzet::OnRx_14, 0, 0},
    {{0x31, 0x02}, 2, 0, MZQ_CLEAR_FAULTS_END, nullptr, miralzet::OnRx_Done, 0, 0},
    {{0x31, 0x01, 0x00}, 3, 0, MZQ_FUEL_PRIME, miralzet::OnTx_31_01_00, miralzet::OnRx_Done, 0, 0},
    {{0x31, 0x04, 0x00}, 3, 0, MZQ_CO2_COLD, miralzet::OnTx_31_04_00, miralzet::OnRx_31_04_00, 0, 0},
    {{0x31, 0x06, 0x00}, 3, 0, MZQ_CO2, miralzet::OnTx_31_06_00, miralzet::OnRx_31_06_00, 0, 0},
    {{0x31, 0x23, 0x00}, 3, 0, MZQ_COMPONENT_TEST, miralzet::OnTx_31_23_00, miralzet::OnRx_Done, 0, 0},
    {{0x32, 0x23, 0x00}, 3, 0, MZQ_STOP_ROUTINE, miralzet::OnTx_32_23_00, miralzet::OnRx_Done, 0, 0},
    {{0x2A, 0x01, 0x01}, 3, MSG_FAST, 0, nullptr, miralzet::OnRx_2A_01_01, 0, 0},
    {{0x2A, 0x01, 0x02}, 3, MSG_FAST, 0, nullptr, miralzet::OnRx_2A_01_02, 0, 0},
    {{0x2A, 0x01, 0x05}, 3, MSG_FAST, 0, nullptr, miralzet::OnRx_2A_01_05, kVariant2, 0},
    {{0x82}, 1, 0, MZQ_STOP_COMMUNICATION, nullptr, miralzet::OnRx_82, 0, 0},
    {{0x31, 0x03}, 2, 0, MZQ_BLOCK_READ, nullptr, miralzet::OnRx_31_03_R, 0, 0},
    {{0x31, 0x03}, 2, 0, MZQ_BLOCK_WRITE, nullptr, miralzet::OnRx_31_03_W, 0, 0},
    {{0x31, 0x22, 0xFF}, 3, 0, MZQ_HEATER_ON, nullptr, miralzet::OnRx_31_22, 0, 0},
    {{0x31, 0x22, 0x00}, 3, 0, MZQ_HEATER_OFF, nullptr, miralzet::OnRx_31_22, 0, 0},
    {{0x31, 0x22, 0x01}, 3, MSG_SLOW, 0, miralzet::OnTx_31_22_01, miralzet::OnRx_31_22, 0, 0},
    {{0x31, 0x03}, 2, 0, MZQ_BLOCK_WRITE, nullptr, miralzet::OnRx_31_03_W, kVariant2, 0},
};

// One entry more would not compile, one less leaves the last one zero-filled.
static_assert(aMiralzetMsgTable[kMiralzetMsgCount - 1].bVerMin == kVariant2, "21 entries, the last a variant-2 block write");
static_assert(aMiralzetMsgTable[19].dwSchedule == MSG_SLOW, "the keep-alive is slow");

constexpr ParDefinition aMiralzetParDef[kMiralzetParCount] = {
    {PF_UINT32, 4, "0", "100", "1", 11006, 10007, kActuator},  // 0
    {PF_UINT32, 4, "0", "100", "1", 11004, 10007, kActuator},  // 1
    {PF_DOUBLE, 8, "0", "5", "0.001", 11005, 10005, kActuator},  // 2
    {PF_UINT32, 4, "0", "1", "1", 11011, 0, kInput},  // 3
    {PF_UINT32, 4, "0", "1", "1", 11013, 0, kInput},  // 4
    {PF_UINT32, 4, "0", "1", "1", 11012, 0, kInput},  // 5
    {PF_UINT32, 4, "0", "1", "1", 11006, 0, PARF_LIST_STATUS},  // 6
    {PF_UINT32, 4, "0", "1", "1", 11004, 0, PARF_LIST_STATUS},  // 7
    {PF_UINT32, 4, "0", "1", "1", 11005, 0, PARF_LIST_STATUS},  // 8
    {PF_UINT32, 4, "0", "1", "1", 11003, 0, kStatus},  // 9
    {PF_UINT32, 4, "0", "1", "1", 11015, 0, kStatus},  // 10
    {PF_STRING, 40, "", "", "", 11010, 0, kInfo},  // 11
    {PF_STRING, 40, "", "", "", 11016, 0, kInfo},  // 12
    {PF_INT32, 4, "-40", "120", "1", 11001, 10006, kMeasured},  // 13
    {PF_DOUBLE, 8, "0", "20", "0.01", 11000, 10025, kMeasured},  // 14
    {PF_UINT32, 4, "0", "1", "1", 11014, 0, kStatus},  // 15
    {PF_DOUBLE, 8, "0", "2", "0.001", 11007, 10003, kInput},  // 16
    {PF_STRING, 160, "", "", "", 11002, 0, kOperatingState},  // 17
    {PF_STRING, 40, "", "", "", 11020, 0, kInfo},  // 18
    {PF_STRING, 40, "", "", "", 11021, 0, kInfo},  // 19
    {PF_STRING, 60, "", "", "", 11083, 0, kInfo},  // 20
    {PF_STRING, 40, "", "", "", 11079, 0, kInfo},  // 21
    {PF_STRING, 40, "", "", "", 11080, 0, kInfo},  // 22
    {PF_UINT32, 4, "", "", "", 11022, 0, PARF_FAULT_COUNT},  // 23
    MIRAL_FAULT_RECORD_ROWS(11024, 0),  // 24-28
    MIRAL_FAULT_RECORD_ROWS(11025, kFaultRecord2),  // 29-33
    MIRAL_FAULT_RECORD_ROWS(11026, kFaultRecord3),  // 34-38
    {PF_UINT32, 4, "0", "255", "1", 11042, 0, PARF_LIST_MEASURED},  // 39
    {PF_STRING, 160, "", "", "", 11046, 0, kState},  // 40
    {PF_UINT32, 4, "0", "1", "1", 11045, 0, PARF_LIST_STATUS},  // 41
    {PF_DOUBLE, 8, "0", "20", "0.01", 11008, 10025, kInfo},  // 42
    {PF_STRING, 40, "", "", "", 11039, 10011, kWork},  // 43
    {PF_STRING, 40, "", "", "", 11040, 10011, kWork},  // 44
    {PF_UINT32, 4, "", "", "", 11041, 0, kWork},  // 45
    {PF_STRING, 160, "", "", "", 11912, 0, kNote},  // 46
    {PF_STRING, 160, "", "", "", 11913, 0, kNote},  // 47
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kInfo},  // 48
};

// One row more would not compile, one less leaves the last row zero-filled.
// The names meet their rows where each group begins.
static_assert(aMiralzetParDef[kMiralzetParCount - 1].idName == 11934, "49 rows, the last the adapter serial");
static_assert(aMiralzetParDef[MZROW_FAULT_COUNT].idName == 11022, "count of faults");
static_assert(aMiralzetParDef[MZROW_FAULT_FIRST + 2 * kMiralzetFaultRecordRows + MZFP_STATE].idName == 11036,
              "the state closes the last record");
static_assert(MZROW_FAULT_FIRST + kMiralzetFaultRecords * kMiralzetFaultRecordRows == MZROW_CO2_VALUE,
              "the CO2 value follows the three records");
static_assert(aMiralzetParDef[MZROW_CO2_VALUE].idName == 11042, "CO2 value");
static_assert(aMiralzetParDef[MZROW_START_COUNT].idName == 11041, "start count");

// The Miral water heaters' state rows, the Miralpe's as they stand: the
// unit reports the same codes with the same meanings.
namespace {
constexpr auto aMiralzetStateRows = MiralStateTable(std::array<StateTextEntry, 0>{});
}  // namespace
extern const StateTextEntry* const aMiralzetStates = aMiralzetStateRows.data();

namespace {

// Overview colours and styles: the family's (kline_decode.h).
using kline_overview::kBack;
using kline_overview::kBar;
using kline_overview::kInvalid;
using kline_overview::kLampGreen;
using kline_overview::kLampRed;
using kline_overview::kLampYellow;
using kline_overview::kStyleBarValue;
using kline_overview::kStyleLampName;
using kline_overview::kStyleName;
using kline_overview::kStyleScale;
using kline_overview::kStyleSunken;
using kline_overview::kText;

// Bar rows: top 450 + 850 r, 450 high, the scale 350 above the bar.
const WORD kBarFirstTop = 450, kBarStep = 850, kBarHeight = 450, kScaleHeight = 350;
const WORD kNameLeft = 200, kNameRight = 3900, kUnitLeft = 8700, kUnitRight = 9700;
const WORD kBarLeft = 4000, kBarRight = 8600;
// Lamps: 1050 apart, the name 780 wide, the lamp 500 wide under it.
const WORD kLampStep = 1050, kLampNameLeft = 160, kLampNameWidth = 780, kLampInset = 140, kLampWidth = 500;
const WORD kLampNameTop = 7150, kLampNameBottom = 7500, kLampTop = 7600, kLampBottom = 8100;
const WORD kTextNameLeft = 200, kTextNameRight = 6500, kTextValueLeft = 3500, kTextValueRight = 9700;

const DWORD kBarRows[] = {MZROW_SUPPLY_VOLTAGE, MZROW_TEMPERATURE,    MZROW_FAN_POWER,
                          MZROW_PUMP_FREQUENCY, MZROW_GLOW_PLUG_POWER, MZROW_FLAME_DETECTOR};
struct Lamp {
    DWORD dwRow;
    COLORREF clrOn;
};
const Lamp kLamps[] = {
    {MZROW_FAN, kLampYellow},         {MZROW_PUMP, kLampYellow},
    {MZROW_GLOW_PLUG, kLampYellow},   {MZROW_CIRCULATING_PUMP, kLampYellow},
    {MZROW_VEHICLE_FAN, kLampYellow}, {MZROW_MAIN_SWITCH, kLampGreen},
    {MZROW_SUPPLEMENTAL_REQUEST, kLampGreen}, {MZROW_SUMMER, kLampGreen},
    {MZROW_FLAME, kLampRed},
};
struct TextRow {
    DWORD dwRow;
    WORD wNameTop, wNameBottom, wValueTop, wValueBottom;
};
const TextRow kTexts[] = {
    {MZROW_OPERATING_STATE, 8450, 8900, 8400, 8950},
    {MZROW_DEVICE_STATE, 9150, 9600, 9100, 9650},
};

constexpr std::array<OverviewItem, kMiralzetOverviewCount> MakeOverview()
{
    std::array<OverviewItem, kMiralzetOverviewCount> items{};
    std::size_t i = 0;
    WORD wTop = kBarFirstTop;
    for (DWORD dwRow : kBarRows) {
        const WORD wBottom = static_cast<WORD>(wTop + kBarHeight);
        items[i++] = {OVI_NAME, kNameLeft, kNameRight, wTop, wBottom, dwRow, kBack, kText, kInvalid, kStyleName};
        items[i++] = {OVI_UNIT, kUnitLeft, kUnitRight, wTop, wBottom, dwRow, kBack, kText, kInvalid, kStyleName};
        items[i++] = {OVI_BAR, kBarLeft, kBarRight, wTop, wBottom, dwRow, kBack, kBar, kInvalid, kStyleSunken};
        items[i++] = {OVI_SCALE, kBarLeft, kBarRight, static_cast<WORD>(wTop - kScaleHeight), wTop, dwRow, kBack,
                      kText, kInvalid, kStyleScale};
        items[i++] = {OVI_VALUE, kBarLeft, kBarRight, wTop, wBottom, dwRow, kBack, kText, kInvalid,
                      kStyleBarValue};
        wTop = static_cast<WORD>(wTop + kBarStep);
    }
    WORD wLeft = kLampNameLeft;
    for (const Lamp& l : kLamps) {
        items[i++] = {OVI_NAME, wLeft, static_cast<WORD>(wLeft + kLampNameWidth), kLampNameTop, kLampNameBottom,
                      l.dwRow, kBack, kText, kInvalid, kStyleLampName};
        const WORD wLampLeft = static_cast<WORD>(wLeft + kLampInset);
        items[i++] = {OVI_LED, wLampLeft, static_cast<WORD>(wLampLeft + kLampWidth), kLampTop, kLampBottom, l.dwRow,
                      kBack, l.clrOn, kInvalid, kStyleSunken};
        wLeft = static_cast<WORD>(wLeft + kLampStep);
    }
    for (const TextRow& t : kTexts) {
        items[i++] = {OVI_NAME, kTextNameLeft, kTextNameRight, t.wNameTop, t.wNameBottom, t.dwRow, kBack, kText,
                      kInvalid, kStyleName};
        items[i++] = {OVI_VALUE, kTextValueLeft, kTextValueRight, t.wValueTop, t.wValueBottom, t.dwRow, kBack,
                      kText, kInvalid, kStyleSunken};
    }
    return items;
}

static_assert(std::size(kBarRows) * 5 + std::size(kLamps) * 2 + std::size(kTexts) * 2 == kMiralzetOverviewCount,
              "52 items: six bar rows, nine lamps, two text rows");

}  // namespace

const std::array<OverviewItem, kMiralzetOverviewCount> aMiralzetOverview = MakeOverview();

namespace {

// The record's flag byte 1 shows the interruption (or undervoltage) side.
const BYTE kFlagOpen = 1;

const KLineFaultMapRow aMiralzetFaultMap[] = {
    {0x9000, 1, 1},         // defective control unit
    {0x9800, 2, 2},         // no start
    {0x9801, 0x83, 3},      // flame failure
    {0x9802, 0x84, 4},      // operating voltage too low / supply voltage too high
    {0x9803, 5, 5},         // flame was detected prior to combustion
    {0x9811, 6, 6},         // heating unit overheated
    {0x9813, 7, 7},         // heating unit interlocked
    {0x9820, 0x88, 8},      // metering pump interruption / short circuit
    {0x9821, 0x89, 9},      // combustion air fan interruption / short circuit
    {0x9822, 0x8A, 10},     // glow plug / flame monitor interruption / short circuit
    {0x9823, 0x8B, 11},     // circulating pump interruption / short circuit
    {0x9824, 0x13, 0x13},   // vehicle fan power circuit short circuit
};

// The codes after which the flame guard must be checked.
const WORD aFlameGuardCodes[] = {0x9800, 0x9822};

}  // namespace

BYTE MiralzetFaultCode(WORD wCode, BYTE bFlag)
{
    return KLineMapFaultCode(aMiralzetFaultMap, wCode, bFlag == kFlagOpen);
}

BOOL MiralzetFlameGuardFault(WORD wCode)
{
    for (WORD w : aFlameGuardCodes)
        if (w == wCode) return TRUE;
    return FALSE;
}
