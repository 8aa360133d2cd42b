// The PWM unit dialogs' decisions (pwm_dialog_logic.h).
#include "devices/special/pwm_dialog_logic.h"

#include <cstring>
#include <cwchar>

#include "devices/special/pwm_unit.h"

namespace {
// Duty 10..100 %, frequency 100..15000 Hz in 100 Hz, voltage 1.0..14.5 V
// in 0.1 V: item i (from 1) stands for i + 9 %, i x 100 Hz, i + 9 tenths.
const int kPwmDutyItems = 91;
// 15000 Hz / 100 Hz gives 150 items, so the item number is itself the command byte.
const int kPwmFrequencyItems = 150;
// 1.0 to 14.5 V is 10 to 145 tenths, both ends included: 136 items.
const int kPwmVoltageItems = 136;
const int kPwmSideItems = 2;
const int kPwmDutyItemOffset = 9;
const int kPwmVoltageItemOffset = 9;
const int kPwmHzPerStep = 100;
const int kPwmTenthsPerVolt = 10;
const BYTE kPwmSideLow = 0;
const BYTE kPwmSideHigh = 1;
// The escape keeps the umlaut independent of the encoding the source is read in.
const wchar_t kPwmKeepText[] = L"Keine \u00C4nderung";

// As item 0 is the keep item, this count is also the highest valid item number. An unknown list
// gives 0, which leaves only the keep item.
int ItemsAfterKeep(int iList)
{
    switch (iList) {
    case PWL_DUTY: return kPwmDutyItems;
    case PWL_FREQUENCY: return kPwmFrequencyItems;
    case PWL_VOLTAGE: return kPwmVoltageItems;
    case PWL_SIDE: return kPwmSideItems;
    default: return 0;
    }
}
}  // namespace

int PwmListItemCount(int iList) { return ItemsAfterKeep(iList) + 1; }

void PwmListItemText(int iList, int iItem, wchar_t* pszText, int cchText)
{
    if (cchText <= 0) return;
    pszText[0] = 0;
    if (iItem == kPwmKeepItem) {
        swprintf(pszText, static_cast<size_t>(cchText), L"%ls", kPwmKeepText);
        return;
    }
    // Without this check an invalid item would be shown with the keep byte as its number, such as
    // "255 %".
    if (iItem < 0 || iItem > ItemsAfterKeep(iList)) return;
    // The text is made from the byte the command would carry, so the two cannot drift apart:
    // voltage item 111 gives 120 and reads "12.0 V".
    const int b = PwmListItemByte(iList, iItem);
    switch (iList) {
    case PWL_DUTY: swprintf(pszText, static_cast<size_t>(cchText), L"%d %%", b); break;
    case PWL_FREQUENCY: swprintf(pszText, static_cast<size_t>(cchText), L"%d Hz", b * kPwmHzPerStep); break;
    case PWL_VOLTAGE:
        swprintf(pszText, static_cast<size_t>(cchText), L"%d.%d V", b / kPwmTenthsPerVolt, b % kPwmTenthsPerVolt);
        break;
    case PWL_SIDE:
        swprintf(pszText, static_cast<size_t>(cchText), L"%ls",
                 iItem == kPwmSideHighItem ? L"High side active" : L"Low side active");
        break;
    default: break;
    }
}

BYTE PwmListItemByte(int iList, int iItem)
{
    // The first test covers both no selection (-1) and the keep item (0). No real item yields
    // 0xFF, as the largest byte is 150.
    if (iItem <= kPwmKeepItem || iItem > ItemsAfterKeep(iList)) return kPwmKeepByte;
    switch (iList) {
    case PWL_DUTY: return static_cast<BYTE>(iItem + kPwmDutyItemOffset);
    case PWL_FREQUENCY: return static_cast<BYTE>(iItem);
    case PWL_VOLTAGE: return static_cast<BYTE>(iItem + kPwmVoltageItemOffset);
    case PWL_SIDE: return iItem == kPwmSideHighItem ? kPwmSideHigh : kPwmSideLow;
    default: return kPwmKeepByte;
    }
}

// Reverses PwmListItemByte: a duty of 50 gives item 41. The subtraction is done in int, so a duty
// of 5 becomes -4 and is refused instead of wrapping; 101 becomes 92, beyond the 91 items.
int PwmPreselectItem(int iList, BYTE bValue)
{
    int iItem = kPwmNoItem;
    switch (iList) {
    case PWL_DUTY: iItem = bValue - kPwmDutyItemOffset; break;
    case PWL_FREQUENCY: iItem = bValue; break;
    case PWL_VOLTAGE: iItem = bValue - kPwmVoltageItemOffset; break;
    // A low side must not select "Keine Änderung": 0 is low, any other value high.
    case PWL_SIDE: return bValue == kPwmSideLow ? kPwmSideLowItem : kPwmSideHighItem;
    default: return kPwmNoItem;
    }
    if (iItem < 0 || iItem > ItemsAfterKeep(iList)) return kPwmNoItem;
    return iItem;
}

BOOL PwmBuildCommand(const int aiItems[kPwmListCount], const BYTE* pbReport, BYTE abCommand[5])
{
    // Built locally and copied at the end, so a FALSE return leaves the caller's buffer untouched.
    // Items 41, keep, 111, 1 with a reported frequency byte of 10 give 50, 10, 120, 1 after the
    // command byte.
    BYTE ab[kPwmCommandBytes] = {kPwmCommandByte};
    for (int k = 0; k < kPwmListCount; k++) {
        BYTE b = PwmListItemByte(k, aiItems[k]);
        if (b == kPwmKeepByte) {
            // Kept bytes come from the unit's last report: the last bytes
            // received may be an echo or a poll's answer.
            if (!pbReport) return FALSE;
            b = pbReport[k];
        }
        // Byte 0 is the command byte, so list k lands one place further on, while the report is
        // indexed by k itself.
        ab[k + 1] = b;
    }
    std::memcpy(abCommand, ab, kPwmCommandBytes);
    return TRUE;
}

// iPreset is not checked here; it must lie in 0 to kPwmPresetCount - 1.
void PwmPresetItems(int iPreset, int aiItems[kPwmListCount])
{
    const PwmPreset& p = aPwmPresets[iPreset];
    aiItems[PWL_DUTY] = PwmPreselectItem(PWL_DUTY, p.bDuty);
    aiItems[PWL_FREQUENCY] = PwmPreselectItem(PWL_FREQUENCY, p.bFrequency);
    aiItems[PWL_VOLTAGE] = PwmPreselectItem(PWL_VOLTAGE, p.bVoltage);
    // The side is already a list item, unlike the other three. PwmPreselectItem would take item 2,
    // low, for a nonzero byte and select high.
    aiItems[PWL_SIDE] = p.bSideItem;
}

void PwmFormatValues(const BYTE* pbValues, wchar_t aszFields[kPwmListCount][kPwmFieldChars])
{
    swprintf(aszFields[PWL_DUTY], kPwmFieldChars, L"%d", pbValues[PWL_DUTY]);
    swprintf(aszFields[PWL_FREQUENCY], kPwmFieldChars, L"%d", pbValues[PWL_FREQUENCY] * kPwmHzPerStep);
    swprintf(aszFields[PWL_VOLTAGE], kPwmFieldChars, L"%d.%d", pbValues[PWL_VOLTAGE] / kPwmTenthsPerVolt,
             pbValues[PWL_VOLTAGE] % kPwmTenthsPerVolt);
    // Any nonzero side is high, the same rule as in PwmPreselectItem.
    swprintf(aszFields[PWL_SIDE], kPwmFieldChars, L"%ls", pbValues[PWL_SIDE] ? L"High" : L"Low");
}

void PwmFormatReport(const BYTE* pbValues, wchar_t* pszText, int cchText)
{
    wchar_t aszFields[kPwmListCount][kPwmFieldChars];
    PwmFormatValues(pbValues, aszFields);
    swprintf(pszText, static_cast<size_t>(cchText), L"%ls %%, %ls Hz, %ls V, %ls side active", aszFields[PWL_DUTY],
             aszFields[PWL_FREQUENCY], aszFields[PWL_VOLTAGE], aszFields[PWL_SIDE]);
}

BOOL PwmReportIsSuccess(BOOL fCommandAnswered, BOOL fAfterMeasurement, BYTE bFirst, const BYTE* pbValues,
                        const BYTE* pbCommanded)
{
    // Any change of the values is no success by itself: the unit's values
    // may have changed between two starts, or without a command at all.
    if (!fCommandAnswered) return FALSE;
    // A measurement is judged by the first byte alone; neither value array is read on this path.
    if (fAfterMeasurement) return bFirst != kPwmAnswerMeasuring;
    // pbCommanded must point at the value bytes, past the command byte, to line up with the
    // report.
    return std::memcmp(pbValues, pbCommanded, kPwmValueBytes) == 0 ? TRUE : FALSE;
}
