#include "core/kline_conv.h"

#include <cmath>

#include <climits>

#include "core/app.h"
#include "resources/string_ids.h"

namespace {

const DWORD kRawMask = 0xFF;
const int kRawMax = 255;

// Supply voltage: 68.26 mV per raw step, kept as hundredths of a mV.
const LONGLONG kMillivoltStepX100 = 6826;
const LONGLONG kHundredths = 100;

// Resistance divider: full scale at 204.8 raw steps, kept in thousandths
// of a step, against a reference of 1000 resistance units.
const LONGLONG kStepScale = 1000;
const LONGLONG kFullScaleMilliSteps = 204800;
const LONGLONG kReferenceResistance = 1000;
const DWORD kResistanceRawLimit = 204;  // this raw and above: no valid reading

const double kRoundHalf = 0.5;

const int kFirstWeekday = 1;            // Monday
const int kLastWeekday = 7;             // Sunday
static_assert(IDS_SUNDAY - IDS_MONDAY == kLastWeekday - kFirstWeekday, "one weekday text per day, in order");

// Integer quotient rounded to the nearest, halves away from zero; den > 0.
LONGLONG RoundDiv(LONGLONG llNum, LONGLONG llDen)
{
    if (llNum >= 0) return (2 * llNum + llDen) / (2 * llDen);
    return -((-2 * llNum + llDen) / (2 * llDen));
}

BYTE LimitToRaw(LONGLONG llValue)
{
    if (llValue < 0) return 0;
    if (llValue > kRawMax) return static_cast<BYTE>(kRawMax);
    return static_cast<BYTE>(llValue);
}

BOOL IsBetween(int iValue, int iEnd1, int iEnd2)
{
    return (iValue > iEnd1 && iValue < iEnd2) || (iValue < iEnd1 && iValue > iEnd2);
}

int RawToTemperature(const TempCurve& curve, DWORD dwRaw)
{
    const TempCurvePoint* p = curve.pPoints;
    const int iLast = curve.cPoints - 1;
    const int iRaw = static_cast<int>(dwRaw & kRawMask);
    const BOOL fFalling = p[0].bRaw > p[iLast].bRaw;
    if (fFalling ? iRaw >= p[0].bRaw : iRaw <= p[0].bRaw) return p[0].iCelsius;
    if (fFalling ? iRaw <= p[iLast].bRaw : iRaw >= p[iLast].bRaw) return p[iLast].iCelsius;

    for (int i = 0; i < iLast; i++) {
        if (iRaw == p[i].bRaw) return p[i].iCelsius;
        if (!IsBetween(iRaw, p[i].bRaw, p[i + 1].bRaw)) continue;
        double dRawPerDegree = static_cast<double>(p[i].bRaw - p[i + 1].bRaw)
                               / (p[i].iCelsius - p[i + 1].iCelsius);
        double dCelsius = (iRaw - p[i + 1].bRaw) / dRawPerDegree + p[i + 1].iCelsius;
        // To the nearest degree, a half upward. Truncating x + 0.5 toward
        // zero moved every negative result a degree toward zero (-16.25
        // showed -15).
        return static_cast<int>(std::floor(dCelsius + kRoundHalf));
    }
    return p[iLast].iCelsius;
}

BYTE TemperatureToRaw(const TempCurve& curve, int iCelsius)
{
    const TempCurvePoint* p = curve.pPoints;
    const int iLast = curve.cPoints - 1;
    if (iCelsius <= p[0].iCelsius) return p[0].bRaw;
    if (iCelsius >= p[iLast].iCelsius) return p[iLast].bRaw;

    for (int i = 0; i < iLast; i++) {
        if (iCelsius == p[i].iCelsius) return p[i].bRaw;
        if (!IsBetween(iCelsius, p[i].iCelsius, p[i + 1].iCelsius)) continue;
        double dDegreesPerRaw = static_cast<double>(p[i + 1].iCelsius - p[i].iCelsius)
                                / (p[i + 1].bRaw - p[i].bRaw);
        double dRaw = (iCelsius - p[i].iCelsius) / dDegreesPerRaw + p[i].bRaw + kRoundHalf;
        return LimitToRaw(static_cast<LONGLONG>(dRaw));
    }
    return p[iLast].bRaw;
}

}  // namespace

int ConvRawToMillivolts(DWORD dwRaw)
{
    LONGLONG llRaw = dwRaw & kRawMask;
    return static_cast<int>(RoundDiv(llRaw * kMillivoltStepX100, kHundredths));
}

BYTE ConvMillivoltsToRaw(int iMillivolts)
{
    LONGLONG llProduct = static_cast<LONGLONG>(iMillivolts) * kHundredths;
    if (llProduct > INT_MAX || llProduct < INT_MIN) return 0;
    return LimitToRaw(RoundDiv(llProduct, kMillivoltStepX100));
}

int ConvRawToResistance(DWORD dwRaw)
{
    LONGLONG llRaw = dwRaw & kRawMask;
    if (llRaw == 0 || llRaw >= kResistanceRawLimit) return 0;
    return static_cast<int>(RoundDiv(llRaw * kStepScale * kReferenceResistance,
                                     kFullScaleMilliSteps - kStepScale * llRaw));
}

BYTE ConvResistanceToRaw(int iResistance)
{
    // 64 bits: in 32 the product overflows above 10485 and the result would
    // fall to 0 just where the resistance is high. A value of 0 or less has
    // no raw (and -1000 would divide by zero).
    if (iResistance <= 0) return 0;
    LONGLONG llValue = iResistance;
    return LimitToRaw(RoundDiv(llValue * kFullScaleMilliSteps,
                               kStepScale * llValue + kStepScale * kReferenceResistance));
}

int ConvRawToTemperature(DWORD dwRaw) { return RawToTemperature(TempCurve1, dwRaw); }
int ConvRawToTemperature2(DWORD dwRaw) { return RawToTemperature(TempCurve2, dwRaw); }
int ConvRawToTemperature3(DWORD dwRaw) { return RawToTemperature(TempCurve3, dwRaw); }

BYTE ConvTemperatureToRaw(int iCelsius) { return TemperatureToRaw(TempCurve1, iCelsius); }
BYTE ConvTemperatureToRaw2(int iCelsius) { return TemperatureToRaw(TempCurve2, iCelsius); }
BYTE ConvTemperatureToRaw3(int iCelsius) { return TemperatureToRaw(TempCurve3, iCelsius); }

wchar_t* GetWeekdayText(int iDay, wchar_t* pszDest, int cchDest)
{
    if (!pszDest || cchDest <= 0) return pszDest;
    pszDest[0] = L'\0';
    if (iDay < kFirstWeekday || iDay > kLastWeekday) return pszDest;
    if (LoadStringW(Program.hResInstance, IDS_MONDAY + (iDay - kFirstWeekday), pszDest, cchDest) <= 0)
        pszDest[0] = L'\0';
    return pszDest;
}
