// The bus monitor's parameter rows (one per filter, then the adapter's
// serial number) and its overview: for each filter its name at the left and
// its last telegram beside it, twenty lines from top to bottom. Fields of a
// row: format, value size, minimum, maximum, default, name id, unit id,
// flags. Overview coordinates in 1/10000 of the client area.
#include "devices/nbus/nbus_monitor.h"

namespace {

// The twenty telegram rows all take this one value, so an edit here changes every filter's row at
// once and leaves the serial number's row alone.
const DWORD kMessageRowFlags = 0x1;      // a measured value: the overview shows it
// Two bits are set, 0x2000 and 0x40, and the measured-value bit 0x1 is not among them. This fits
// the overview, whose items refer to rows 0 to 19 only and never to row 20.
const DWORD kSerialRowFlags = 0x2040;    // device information, in the summary

// Horizontal edges are shared by all items of a column, so a column is moved or resized here
// alone; the top and bottom of a line are written out in each item instead. In a client area 1000
// pixels wide, 200 to 2200 puts a name between pixels 20 and 220.
const WORD kNameLeft = 200;
const WORD kNameRight = 2200;
// The value column begins 100 units after the name column ends. Keep this above kNameRight, or the
// sunken value fields overlap the names on the same line.
const WORD kValueLeft = 2300;
// The right edge has to stay within 10000, the full width; 9700 leaves a margin of 300 units. The
// column is then 7400 units wide, or 740 pixels of 1000.
const WORD kValueRight = 9700;
// A COLORREF is laid out as 0x00BBGGRR, with blue in the high byte and red in the low one. These
// three are greys or black with equal bytes, so the order does not show; it matters as soon as a
// real colour is put here.
const COLORREF kBack = 0xC0C0C0;
// Each item lists background, on colour and off colour in this order. All three have the same
// type, so a swapped pair still compiles and shows only on the screen.
const COLORREF kOn = 0x000000;
const COLORREF kOff = 0x808080;

}  // namespace

// The position in this array is the row number: filter i writes row i, and the overview's items i
// and i + 20 point at it, so rows must not be inserted or reordered on their own. The string size
// is in bytes, not characters: a telegram of 4 bytes needs 4 x 3 + 1 = 13 characters, or 26 bytes
// with the 2-byte wchar_t of Windows. Name ids run in step with the rows, 11914 + i, up to 11934
// for the serial number. A missing row would still compile and leave a zeroed one at the end.
const ParDefinition aNBusMonParDef[kNBusMonParCount] = {
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11914, 0, kMessageRowFlags},  // 0
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11915, 0, kMessageRowFlags},  // 1
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11916, 0, kMessageRowFlags},  // 2
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11917, 0, kMessageRowFlags},  // 3
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11918, 0, kMessageRowFlags},  // 4
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11919, 0, kMessageRowFlags},  // 5
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11920, 0, kMessageRowFlags},  // 6
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11921, 0, kMessageRowFlags},  // 7
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11922, 0, kMessageRowFlags},  // 8
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11923, 0, kMessageRowFlags},  // 9
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11924, 0, kMessageRowFlags},  // 10
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11925, 0, kMessageRowFlags},  // 11
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11926, 0, kMessageRowFlags},  // 12
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11927, 0, kMessageRowFlags},  // 13
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11928, 0, kMessageRowFlags},  // 14
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11929, 0, kMessageRowFlags},  // 15
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11930, 0, kMessageRowFlags},  // 16
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11931, 0, kMessageRowFlags},  // 17
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11932, 0, kMessageRowFlags},  // 18
    {PF_STRING, kNBusMonRowTextChars * sizeof(wchar_t), "", "", "", 11933, 0, kMessageRowFlags},  // 19
    {PF_UINT32, 4, "0", "-1", "1", 11934, 0, kSerialRowFlags},  // 20
};

// Line i spans 100 + 490 x i to 400 below that; the values come first.
const OverviewItem aNBusMonOverview[kNBusMonOverviewCount] = {
    {OVI_VALUE, kValueLeft, kValueRight, 100, 500, 0, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 0
    {OVI_VALUE, kValueLeft, kValueRight, 590, 990, 1, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 1
    {OVI_VALUE, kValueLeft, kValueRight, 1080, 1480, 2, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 2
    {OVI_VALUE, kValueLeft, kValueRight, 1570, 1970, 3, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 3
    {OVI_VALUE, kValueLeft, kValueRight, 2060, 2460, 4, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 4
    {OVI_VALUE, kValueLeft, kValueRight, 2550, 2950, 5, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 5
    {OVI_VALUE, kValueLeft, kValueRight, 3040, 3440, 6, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 6
    {OVI_VALUE, kValueLeft, kValueRight, 3530, 3930, 7, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 7
    {OVI_VALUE, kValueLeft, kValueRight, 4020, 4420, 8, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 8
    {OVI_VALUE, kValueLeft, kValueRight, 4510, 4910, 9, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 9
    {OVI_VALUE, kValueLeft, kValueRight, 5000, 5400, 10, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 10
    {OVI_VALUE, kValueLeft, kValueRight, 5490, 5890, 11, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 11
    {OVI_VALUE, kValueLeft, kValueRight, 5980, 6380, 12, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 12
    {OVI_VALUE, kValueLeft, kValueRight, 6470, 6870, 13, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 13
    {OVI_VALUE, kValueLeft, kValueRight, 6960, 7360, 14, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 14
    {OVI_VALUE, kValueLeft, kValueRight, 7450, 7850, 15, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 15
    {OVI_VALUE, kValueLeft, kValueRight, 7940, 8340, 16, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 16
    {OVI_VALUE, kValueLeft, kValueRight, 8430, 8830, 17, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 17
    {OVI_VALUE, kValueLeft, kValueRight, 8920, 9320, 18, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 18
    {OVI_VALUE, kValueLeft, kValueRight, 9410, 9810, 19, kBack, kOn, kOff, OVS_LEFT | OVS_SUNKEN},  // 19
    {OVI_NAME, kNameLeft, kNameRight, 100, 500, 0, kBack, kOn, kOff, OVS_LEFT},  // 20
    {OVI_NAME, kNameLeft, kNameRight, 590, 990, 1, kBack, kOn, kOff, OVS_LEFT},  // 21
    {OVI_NAME, kNameLeft, kNameRight, 1080, 1480, 2, kBack, kOn, kOff, OVS_LEFT},  // 22
    {OVI_NAME, kNameLeft, kNameRight, 1570, 1970, 3, kBack, kOn, kOff, OVS_LEFT},  // 23
    {OVI_NAME, kNameLeft, kNameRight, 2060, 2460, 4, kBack, kOn, kOff, OVS_LEFT},  // 24
    {OVI_NAME, kNameLeft, kNameRight, 2550, 2950, 5, kBack, kOn, kOff, OVS_LEFT},  // 25
    {OVI_NAME, kNameLeft, kNameRight, 3040, 3440, 6, kBack, kOn, kOff, OVS_LEFT},  // 26
    {OVI_NAME, kNameLeft, kNameRight, 3530, 3930, 7, kBack, kOn, kOff, OVS_LEFT},  // 27
    {OVI_NAME, kNameLeft, kNameRight, 4020, 4420, 8, kBack, kOn, kOff, OVS_LEFT},  // 28
    {OVI_NAME, kNameLeft, kNameRight, 4510, 4910, 9, kBack, kOn, kOff, OVS_LEFT},  // 29
    {OVI_NAME, kNameLeft, kNameRight, 5000, 5400, 10, kBack, kOn, kOff, OVS_LEFT},  // 30
    {OVI_NAME, kNameLeft, kNameRight, 5490, 5890, 11, kBack, kOn, kOff, OVS_LEFT},  // 31
    {OVI_NAME, kNameLeft, kNameRight, 5980, 6380, 12, kBack, kOn, kOff, OVS_LEFT},  // 32
    {OVI_NAME, kNameLeft, kNameRight, 6470, 6870, 13, kBack, kOn, kOff, OVS_LEFT},  // 33
    {OVI_NAME, kNameLeft, kNameRight, 6960, 7360, 14, kBack, kOn, kOff, OVS_LEFT},  // 34
    {OVI_NAME, kNameLeft, kNameRight, 7450, 7850, 15, kBack, kOn, kOff, OVS_LEFT},  // 35
    {OVI_NAME, kNameLeft, kNameRight, 7940, 8340, 16, kBack, kOn, kOff, OVS_LEFT},  // 36
    {OVI_NAME, kNameLeft, kNameRight, 8430, 8830, 17, kBack, kOn, kOff, OVS_LEFT},  // 37
    {OVI_NAME, kNameLeft, kNameRight, 8920, 9320, 18, kBack, kOn, kOff, OVS_LEFT},  // 38
    {OVI_NAME, kNameLeft, kNameRight, 9410, 9810, 19, kBack, kOn, kOff, OVS_LEFT},  // 39
};
