// Value conversions shared by the device modules: raw bytes of a heater to
// supply voltage, a resistance and temperatures and back, and the weekday
// names of the string table. Pure functions (GetWeekdayText reads the
// resource instance); any thread.
//
// Raw arguments are bytes: only their low 8 bits count. "Rounded" means to
// the nearest integer, halves away from zero.
#pragma once
#include <windows.h>

// raw x 68.26 mV, rounded.
int ConvRawToMillivolts(DWORD dwRaw);

// mV / 68.26, rounded, limited to 0..255; a value whose scaled product does
// not fit 32 bits (beyond about +-21474 V) gives 0.
BYTE ConvMillivoltsToRaw(int iMillivolts);

// 0 for raw 0 and for raw 204 or more (the sensor's full scale is 204.8
// steps); else raw x 1000000 / (204800 - 1000 x raw), rounded.
int ConvRawToResistance(DWORD dwRaw);

// value x 204800 / (1000 x value + 1000000), rounded, limited to 0..255;
// 0 for a value of 0 or less.
BYTE ConvResistanceToRaw(int iResistance);

// Temperature in degrees C by the three sensor curves: curve 1 the heaters'
// sensors in general, curve 2 one block-protocol heater, curve 3 one
// broadcast-listening heater. Beyond either end of a curve its end
// temperature; between two points interpolated, plus 0.5 and truncated
// toward zero (so a negative result is rounded upward at half a degree and
// a little below).
int ConvRawToTemperature(DWORD dwRaw);
int ConvRawToTemperature2(DWORD dwRaw);
int ConvRawToTemperature3(DWORD dwRaw);

// The raw byte of a temperature by curves 1, 2, 3; the mirror of the above.
BYTE ConvTemperatureToRaw(int iCelsius);
BYTE ConvTemperatureToRaw2(int iCelsius);
BYTE ConvTemperatureToRaw3(int iCelsius);

// Day 1 (Monday) to 7 (Sunday): the string-table text of that day loaded
// from hResInstance into pszDest (cchDest characters, terminator included);
// any other day, or a missing text, an empty string. Returns pszDest.
wchar_t* GetWeekdayText(int iDay, wchar_t* pszDest, int cchDest);

// --- Temperature curves (tables in kline_curves.cpp) -----------------------

struct TempCurvePoint {
    int iCelsius;
    BYTE bRaw;
};

// Points in rising temperature; the raw column strictly monotonic (falling
// for curve 1, rising for curves 2 and 3).
struct TempCurve {
    const TempCurvePoint* pPoints;
    int cPoints;
};

extern const TempCurve TempCurve1;
extern const TempCurve TempCurve2;
extern const TempCurve TempCurve3;
