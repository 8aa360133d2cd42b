// Records that cross the DeviceEntry slots between the program and the
// device modules: the EEPROM data set, free telegrams and three-byte
// commands, the component-test description, overview layout items, the
// debug session and the CO2 adjustment values. Their layouts are fixed
// (several are stored byte for byte in the settings), so every field keeps
// its width and order.
#pragma once
#include <windows.h>

#include <cstdlib>

// ---- EEPROM data set ------------------------------------------------------

// Cell flags (EepromCell::bFlags).
const BYTE CELL_VALID = 0x01;    // bValue holds data
const BYTE CELL_CHANGED = 0x02;  // to go into the device
const BYTE CELL_READ = 0x04;     // read pending
const BYTE CELL_WRITE = 0x08;    // write pending

// One EEPROM byte: current value, flags, value last read or loaded.
struct EepromCell {
    BYTE bValue;
    BYTE bFlags;
    BYTE bSaved;
};
static_assert(sizeof(EepromCell) == 3, "an EEPROM cell is three bytes");

// Checksum kinds (ChecksumArea::wKind).
const WORD CHK_SUM8 = 1;       // 8-bit sum, one byte
const WORD CHK_XOR8 = 2;       // 8-bit XOR, one byte
const WORD CHK_SUM16_HL = 3;   // 16-bit sum, high byte first
const WORD CHK_SUM16_LH = 4;   // 16-bit sum, low byte first
const WORD CHK_XOR8_INV = 5;   // complemented XOR chain, one byte

// One checksum area: wFrom..wTo (both inclusive) summed into
// wChecksumAddress (and the next address for the 16-bit kinds).
struct ChecksumArea {
    WORD wFrom;
    WORD wTo;
    WORD wChecksumAddress;
    WORD wKind;
};

// The data set of one EEPROM job. cb is the record's fixed size word, not
// sizeof: the value was set when pointers were four bytes wide and every
// module refuses a job whose cb differs, on any pointer size.
const WORD kEepromJobCb = 20;

struct EepromJob {
    WORD cb;                // kEepromJobCb
    WORD wFirst;            // first address of the data set
    WORD wEnd;              // one past the last address
    EepromCell* pCells;     // wEnd cells indexed by address; heap, zero-filled
    WORD nAreas;
    ChecksumArea* pAreas;   // nAreas areas; heap; may be null
};

// The one allocation rule of a job's two arrays, so that whoever fills a
// job (a module's pfnEepromGetInfo, the data-set code) and whoever releases
// it (FreeDataset) agree. Zero-filled; null for a count of 0 or when memory
// runs out. Any thread.
inline EepromCell* AllocEepromCells(size_t cCells)
{
    return cCells ? static_cast<EepromCell*>(std::calloc(cCells, sizeof(EepromCell))) : nullptr;
}
inline ChecksumArea* AllocChecksumAreas(size_t cAreas)
{
    return cAreas ? static_cast<ChecksumArea*>(std::calloc(cAreas, sizeof(ChecksumArea))) : nullptr;
}
// Frees both arrays of the job and clears their pointers, wFirst, wEnd and
// nAreas; cb stays. Nothing for a null job.
inline void ReleaseEepromArrays(EepromJob* pJob)
{
    if (!pJob) return;
    std::free(pJob->pCells);
    std::free(pJob->pAreas);
    pJob->pCells = nullptr;
    pJob->pAreas = nullptr;
    pJob->wFirst = 0;
    pJob->wEnd = 0;
    pJob->nAreas = 0;
}

// ---- Free telegram and three-byte command ---------------------------------

const int kFreeTelegramDataBytes = 256;

// A telegram the user built; the module adds its own frame. 268 bytes, the
// layout of each "LastInput" "FreeTele<n>" setting.
struct FreeTelegram {
    BYTE bTarget;
    BYTE bSource;
    WORD cbData;                          // 0..256
    BYTE abData[kFreeTelegramDataBytes];  // without address, length and checksum
    BOOL fViewAnswer;                     // show the exchange in the protocol view
    BOOL fCyclic;                         // repeat every cycle interval
};
static_assert(sizeof(FreeTelegram) == 268, "free telegram record size");

const int kThreeByteCommandDataBytes = 6;

// A raw three-byte command; 16 bytes, the layout of each "LastInput"
// "Free3ByteTele<n>" setting.
struct ThreeByteCommand {
    WORD cbData;                              // 0..3
    BYTE abData[kThreeByteCommandDataBytes];  // only the first three are used
    BOOL fViewAnswer;
    BOOL fCyclic;
};
static_assert(sizeof(ThreeByteCommand) == 16, "three-byte command record size");

// ---- Component test --------------------------------------------------------

const int kComponentTestEntries = 17;     // 0 = "all off", 1..16 components
const int kComponentNameChars = 40;
const int kComponentUnitChars = 20;

// The testable components a module describes for the component-test dialog.
struct ComponentTestInfo {
    wchar_t szName[kComponentTestEntries][kComponentNameChars];  // empty: no component
    wchar_t szUnit[kComponentTestEntries][kComponentUnitChars];  // empty: no set value
    DWORD nDecimals[kComponentTestEntries];
    DWORD nDivisor[kComponentTestEntries];
    DWORD nUnitKind[kComponentTestEntries];   // 1..10 of the unit list
    BOOL fSetValue;
    BOOL fNeedRunTime;
    BOOL fUnitChoice;
    // What the module's telegram carries, so that the dialog refuses a value
    // it would cut (70000 1/min went out as 4464): per component the set
    // value the slot may be handed (after the decimals and the divisor),
    // both 0 where the module gives no range (it reads no value); a range
    // above 0 still takes 0, the component off. dwRunTimeMaxS: the longest
    // run time the telegram carries, in seconds; 0: none given.
    DWORD dwValueMin[kComponentTestEntries];
    DWORD dwValueMax[kComponentTestEntries];
    DWORD dwRunTimeMaxS;
};
static_assert(sizeof(ComponentTestInfo) == 2396, "component-test record size");

// ---- Overview layout ---------------------------------------------------------

// Item kinds (OverviewItem::wKind); any other kind draws nothing.
const WORD OVI_NAME = 0;
const WORD OVI_VALUE = 1;
const WORD OVI_UNIT = 2;
const WORD OVI_BAR = 3;
const WORD OVI_SCALE = 4;
const WORD OVI_LED = 5;
const WORD OVI_TEXT = 10;   // dwPar is a string id

// Style bits (OverviewItem::dwStyle).
const DWORD OVS_BOLD = 0x00000001;
const DWORD OVS_ITALIC = 0x00000002;
const DWORD OVS_UNDERLINE = 0x00000004;
const DWORD OVS_STRIKEOUT = 0x00000008;
const DWORD OVS_FRAME = 0x00FF0000;      // any of these bits
const DWORD OVS_SUNKEN = 0x00010000;
const DWORD OVS_MARGIN_X = 0x00100000;
const DWORD OVS_MARGIN_Y = 0x00200000;
const DWORD OVS_TRANSPARENT = 0x01000000;
const DWORD OVS_RIGHT = 0x02000000;
const DWORD OVS_LEFT = 0x04000000;
const DWORD OVS_SHORTNAME = 0x08000000;

// One item of a module's constant overview layout; edges in 1/10000 of the
// view's client width or height.
struct OverviewItem {
    WORD wKind;
    WORD wLeft;
    WORD wRight;
    WORD wTop;
    WORD wBottom;
    DWORD dwPar;        // parameter row of the module's definitions
    COLORREF clrBack;
    COLORREF clrOn;     // while valid; the lamp colour of OVI_LED
    COLORREF clrOff;    // while not valid
    DWORD dwStyle;
};

// ---- Debug session -----------------------------------------------------------

const WORD kDebugNoState = 0xFFFF;

// The record the debug dialog shares with a module while it is attached.
struct DebugSession {
    HWND hwndNotify;     // dialog; null while closed
    WORD wMode;          // module: 0 off, 1 stopped, 2 running
    WORD wRequest;       // dialog: 0 leave, 1 stop, 2 run, 3 single step, 4 step now
    WORD iCurState;      // kDebugNoState = none
    WORD iLastState;
    WORD iNewState;      // dialog: state to force, kDebugNoState = none
    WORD wLastJump;
    WORD wRunTimeSet;    // 1/10 s
    WORD wRunTimeAct;    // 1/10 s
    WORD iShownState;
};

// Posted by a module to DebugSession::hwndNotify after each debug answer
// (wParam and lParam 0): the dialog shows the record's state again. Apart
// from the frame's, the dialogs' and the parameter base's messages.
const UINT WM_DEBUG_UPDATE = WM_USER + 40;

// ---- CO2 adjustment ----------------------------------------------------------

// Shared by the CO2 worker, the frame and the adjustment dialog.
struct CO2AdjustData {
    BYTE bValue;
    BYTE bMin;
    BYTE bMax;
    BOOL fNormal;    // 1: dialog 148 (heater running), 0: dialog 147 (cold)
    BOOL fChanged;   // bValue is to be sent
    BOOL fStop;      // the dialog must close
    BOOL fClosed;    // the dialog has closed
};
