// What the two PWM unit dialogs decide, as pure functions: the items of the
// four programming lists, the programming command, the preselection from
// reported or measured values, the vehicle presets, the texts of the value
// fields, and when a report means that a programming or a measurement
// succeeded. No window is touched here.
#pragma once
#include <windows.h>

// The four programming lists, in the order of the command's value bytes
// (the Pexor dialog's list 1212 + k holds list k).
enum PwmList { PWL_DUTY = 0, PWL_FREQUENCY = 1, PWL_VOLTAGE = 2, PWL_SIDE = 3 };
const int kPwmListCount = 4;
const int kPwmNoItem = -1;             // no selection
const int kPwmKeepItem = 0;            // "Keine Änderung": keep the unit's value
const BYTE kPwmKeepByte = 0xFF;        // a value byte the command takes from the last report
const int kPwmItemTextChars = 32;
const int kPwmSideHighItem = 1;
const int kPwmSideLowItem = 2;

// Items of a list, "Keine Änderung" included.
int PwmListItemCount(int iList);
// Text of item i (fixed in the program, not a resource).
void PwmListItemText(int iList, int iItem, wchar_t* pszText, int cchText);
// The command byte of item i: kPwmKeepByte for item 0, no selection or an
// item beyond the list.
BYTE PwmListItemByte(int iList, int iItem);
// The item that stands for a reported value byte: duty - 9, the frequency
// byte, voltage - 9; a side of 0 is low (item 2), any other value high
// (item 1). kPwmNoItem for a value outside the list.
int PwmPreselectItem(int iList, BYTE bValue);

// The programming command: 0x0B and the bytes of the selected items
// (aiItems[k] the selection of list k, kPwmNoItem for none); a byte to
// keep is the unit's value from pbReport (its last report of this start).
// FALSE, with nothing built, when a byte is to be kept and there is no
// report (pbReport null).
BOOL PwmBuildCommand(const int aiItems[kPwmListCount], const BYTE* pbReport, BYTE abCommand[5]);

// The vehicle presets: duty in %, frequency in 100 Hz, voltage in 0.1 V,
// side as an item of the side list.
struct PwmPreset {
    const wchar_t* pszVehicle;
    BYTE bDuty;
    BYTE bFrequency;
    BYTE bVoltage;
    BYTE bSideItem;
};
const int kPwmPresetCount = 24;
extern const PwmPreset aPwmPresets[kPwmPresetCount];
// The list items a preset selects.
void PwmPresetItems(int iPreset, int aiItems[kPwmListCount]);

// Field texts of four reported bytes: duty, frequency in Hz, voltage with
// one decimal, "High" or "Low".
const int kPwmFieldChars = 16;
void PwmFormatValues(const BYTE* pbValues, wchar_t aszFields[kPwmListCount][kPwmFieldChars]);
// The four reported bytes as one line with their units, as a box names
// them: "50 %, 1000 Hz, 12.0 V, High side active".
const int kPwmReportTextChars = 80;
void PwmFormatReport(const BYTE* pbValues, wchar_t* pszText, int cchText);

// Whether a report succeeds: only after a command answered in this start;
// a programming when the report carries the commanded values, a
// measurement at the first report that is not "measuring" (bFirst 0xB0).
BOOL PwmReportIsSuccess(BOOL fCommandAnswered, BOOL fAfterMeasurement, BYTE bFirst, const BYTE* pbValues,
                        const BYTE* pbCommanded);
