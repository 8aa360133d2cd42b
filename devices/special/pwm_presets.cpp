// The vehicle presets of the Pexor dialog, in list order. The names are
// fixed in the program. Fields: vehicle, duty (%), frequency (100 Hz),
// voltage (0.1 V), side item (1 high, 2 low).
#include "devices/special/pwm_dialog_logic.h"

const PwmPreset aPwmPresets[kPwmPresetCount] = {
    {L"Alfa 159", 46, 1, 100, 2},
    {L"BMW E90/E91", 65, 4, 90, 2},
    {L"BMW Mini", 100, 140, 40, 1},
    {L"Citroen C4", 100, 140, 17, 1},
    {L"Citroen C8", 100, 140, 12, 1},
    {L"Fiat Stilo", 100, 140, 12, 1},
    {L"Fiat Ulysse", 100, 140, 12, 1},
    {L"Ford Fiesta/Fusion", 46, 4, 100, 2},
    {L"Ford Focus/C-Max", 60, 4, 100, 2},
    {L"Ford Focus C-Max Mod 2006", 27, 4, 100, 2},
    {L"Ford S-Max/Galaxy Mod. 06", 37, 4, 100, 2},
    {L"Lancia Phedra", 100, 140, 12, 1},
    {L"Land-Rover Discovery 3", 100, 140, 22, 1},
    {L"Peugeot 207", 75, 20, 100, 2},
    {L"Peugeot 1007/607", 80, 20, 49, 2},
    {L"Peugeot 807", 100, 140, 12, 1},
    {L"Renault Espace Mod. 2003", 46, 1, 100, 2},
    {L"Saab 9.3 Mod. 2003-2006", 75, 20, 100, 2},
    {L"Suzuki SX4", 100, 4, 23, 1},
    {L"Toyota LJ120", 30, 20, 70, 1},
    {L"Volvo S40/V50", 60, 4, 100, 2},
    {L"VW GolfV/Touran/Passat 3C", 30, 4, 80, 1},
    {L"VW Polo", 100, 140, 37, 1},
    {L"VW T5", 35, 1, 28, 2},
};
