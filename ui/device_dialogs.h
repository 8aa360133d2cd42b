// The testable pieces of the device dialogs (adjustments, free telegrams,
// component test, fuel prime, CO2 adjustment, debug): their parsers, their
// histories and the seams the tests shorten. The dialogs themselves are
// opened through ui/ui.h. User-interface thread unless noted.
#pragma once
#include <windows.h>

#include "core/device_types.h"

// ---- Supply-voltage and glow-plug adjustment --------------------------------

// A number with an optional "," or "." decimal sign, scaled by 10^cDecimals
// into *pdwValue: "12,5" with 3 decimals gives 12500. The text must begin
// with a digit; missing fraction digits count as 0, further digits and any
// text after the number are ignored. FALSE (and *pdwValue unchanged) when
// no digit begins the text or the scaled number does not fit in 32 bits:
// a wrapped number could fall into an accepted range and reach the heater.
BOOL fParseScaledDecimal(const wchar_t* pszText, int cDecimals, DWORD* pdwValue);

// The value an adjustment dialog accepts from its field's text, in 1/1000
// of the unit: FALSE for a text fParseScaledDecimal refuses or a value
// outside dwMin..dwMax.
BOOL fParseAdjustValue(const wchar_t* pszText, DWORD dwMin, DWORD dwMax, DWORD* pdwValue);

const DWORD kAdjVoltageMinMv = 10000;
const DWORD kAdjVoltageMaxMv = 30000;
const DWORD kAdjGlowPlugMinMohm = 200;
const DWORD kAdjGlowPlugMaxMohm = 5000;

// ---- Free telegram and three-byte command ----------------------------------

const int kTelegramHistoryEntries = 10;
const int kThreeByteCommandBytes = 3;     // bytes a three-byte command sends
const DWORD kCyclicTimeMinMs = 1;
const DWORD kCyclicTimeMaxMs = 1000;
const DWORD kCyclicTimeDefaultMs = 10;    // also for an empty or zero interval

// Reads up to cbMax hexadecimal byte tokens separated by blanks or tabs
// into pbData; *pcbData is the count read. Tokens after the cbMax-th are
// ignored. FALSE when a token is no hexadecimal number or above FF.
BOOL fParseHexBytes(const wchar_t* pszText, int cbMax, BYTE* pbData, WORD* pcbData);
// An address field: one hexadecimal number up to FF and nothing after it.
BOOL fParseHexAddress(const wchar_t* pszText, BYTE* pbAddress);

// The histories, newest first, are the "LastInput" settings "FreeTele1..10"
// and "Free3ByteTele1..10". Loading copies the setting's entries up to the
// first with cbData 0; an entry whose cbData exceeds its record's data
// array (256, or 3 for the three-byte commands) is dropped, since its
// length would read past the bytes. Returns the number of entries written
// to the array (at most kTelegramHistoryEntries; the rest zero).
int LoadFreeTelegramHistory(FreeTelegram aHistory[kTelegramHistoryEntries]);
int LoadThreeByteHistory(ThreeByteCommand aHistory[kTelegramHistoryEntries]);
// Puts the record in front of the history (nothing for cbData 0): an entry
// with the same bytes moves to the front, otherwise the oldest drops out.
// Then stores the history into the settings.
void AddFreeTelegramToHistory(const FreeTelegram& telegram);
void AddThreeByteToHistory(const ThreeByteCommand& command);
// The data bytes as "%02X " each without the last blank.
void FormatHexBytes(const BYTE* pbData, int cbData, wchar_t* pszText, int cchText);

// Pieces of both telegram dialogs' windows. The interval field (with its
// up-down control, the window after it) shows "CyclicTime", put into
// kCyclicTimeMinMs..kCyclicTimeMaxMs first (0 or empty: the default), so
// that no timer runs at 0 ms.
DWORD LimitCyclicTime(DWORD dwMs);
void InitCyclicInterval(HWND hDlg, int idField, int idSpin);
// "CyclicTime" := the field's number, limited as above; returns it.
DWORD ReadCyclicInterval(HWND hDlg, int idField);
// The view-answer step of Transmit: opens the protocol view when it is not
// open and stops a running protocol, so that the view shows only the
// bracketed exchange.
void PrepareAnswerView();

// ---- Component test ---------------------------------------------------------

// What a Start of the component test makes of the set-value text.
enum SetValueOutcome {
    SETVALUE_OK,           // *pdwValue goes to the device
    SETVALUE_MISSING,      // box "Please enter a set value (Unit)"
    SETVALUE_OUT_OF_RANGE, // box "Please enter a set value in a valid range."
};
const DWORD kUnitKinds = 10;           // kinds 1..10 of the unit list
const DWORD kNoSetValue = 0xFFFFFFFF;  // decimal style: no digits for a component without unit

// Unit-list style: the text's whole number (sign allowed, 0 for no number)
// converted by unit kind dwKind (1..10) and checked against the kind's
// range. A number or result that does not fit in 32 bits is out of range;
// so is 255, which the devices take as "no value".
SetValueOutcome ParseUnitListSetValue(const wchar_t* pszText, DWORD dwKind, DWORD* pdwValue);
// Decimal style: digits with a decimal sign and cDecimals places, divided by
// dwDivisor when above 1. Without a leading digit the value is kNoSetValue,
// or SETVALUE_MISSING when fNeedsValue (the component has a unit).
SetValueOutcome ParseDecimalSetValue(const wchar_t* pszText, DWORD cDecimals, DWORD dwDivisor, BOOL fNeedsValue,
                                     DWORD* pdwValue);

// Decimal style against the module's range (ComponentTestInfo dwValueMin,
// dwValueMax): FALSE for a typed value (the text begins with a digit) that
// lies outside it or does not fit in 32 bits, 0 excepted (the component
// off). A component without a range, and a value not typed, pass.
BOOL ComponentValueInRange(const ComponentTestInfo& info, int c, const wchar_t* pszText, SetValueOutcome parsed,
                           DWORD dwValue);
// The range of component c as it is typed, with its unit:
// "0...65535 [1/min]", "0,502...128,000 [Hz]".
void FormatComponentValueRange(const ComponentTestInfo& info, int c, wchar_t* pszText, int cchText);
// Unit-list style: the typed numbers kind dwKind (1..10) accepts, with the
// kind's unit: "-50...204 [°C]". Empty for another kind.
void FormatUnitKindRange(DWORD dwKind, wchar_t* pszText, int cchText);
// The text's number converts to 255, which the devices take as "no value".
BOOL UnitListValueIsNoValue(const wchar_t* pszText, DWORD dwKind);
