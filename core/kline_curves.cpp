// The three temperature curves of the heaters' sensors: (degrees C, raw
// byte) points in rising temperature, one point per line.
#include "core/kline_conv.h"

namespace {

// The heaters' temperature sensors in general (N-Bus and most K-Line
// heaters): raw falls as the temperature rises.
const TempCurvePoint aTempCurve1[] = {
    { -40, 241},
    { -35, 240},
    { -30, 238},
    { -25, 236},
    { -20, 234},
    { -15, 230},
    { -10, 227},
    {  -5, 222},
    {   0, 217},
    {   5, 211},
    {  10, 204},
    {  15, 196},
    {  20, 187},
    {  25, 177},
    {  30, 167},
    {  35, 156},
    {  40, 145},
    {  45, 134},
    {  50, 123},
    {  55, 112},
    {  60, 102},
    {  65,  92},
    {  70,  83},
    {  75,  75},
    {  80,  67},
    {  85,  60},
    {  90,  53},
    {  95,  47},
    { 100,  42},
    { 105,  38},
    { 110,  34},
    { 115,  30},
    { 120,  27},
    { 125,  24},
    { 130,  21},
};

// The sensor of one block-protocol heater: raw rises with the temperature.
const TempCurvePoint aTempCurve2[] = {
    { -55,  50},
    { -50,  52},
    { -45,  54},
    { -40,  56},
    { -35,  59},
    { -30,  61},
    { -25,  63},
    { -20,  65},
    { -15,  67},
    { -10,  70},
    {  -5,  72},
    {   0,  74},
    {   5,  76},
    {  10,  79},
    {  15,  81},
    {  20,  83},
    {  25,  85},
    {  30,  88},
    {  35,  90},
    {  40,  92},
    {  45,  94},
    {  50,  97},
    {  55,  99},
    {  60, 101},
    {  65, 103},
    {  70, 105},
    {  75, 107},
    {  80, 110},
    {  85, 112},
    {  90, 114},
    {  95, 116},
    { 100, 118},
    { 105, 120},
    { 110, 122},
    { 115, 124},
    { 120, 126},
    { 125, 128},
};

// The sensor of one broadcast-listening heater: raw rises with the
// temperature.
const TempCurvePoint aTempCurve3[] = {
    {  20,   9},
    {  30,  27},
    {  40,  45},
    {  50,  63},
    {  60,  80},
    {  70,  98},
    {  80, 115},
    {  90, 131},
};

}  // namespace

const TempCurve TempCurve1 = {aTempCurve1, ARRAYSIZE(aTempCurve1)};
const TempCurve TempCurve2 = {aTempCurve2, ARRAYSIZE(aTempCurve2)};
const TempCurve TempCurve3 = {aTempCurve3, ARRAYSIZE(aTempCurve3)};
