// Firmware selection: bring the loader back when another firmware runs,
// download the wanted image, and wait for the adapter to come back on the
// bus running it. The images are data of this library (resources of type
// RCDATA, id = generation * 256 + firmware number).
#include "nusblib/nusb_internal.h"

namespace {
const BYTE kFirmwareLoader = 0;
const DWORD kResourcesPerGeneration = 0x100;
const DWORD kStatusFirmware = 0;
const DWORD kStatusGeneration = 1;

// The adapter leaves the bus after a download and re-enumerates: it cannot
// be there again before about a second, and one that is not back within
// ten more is taken as lost.
const DWORD kAfterDownloadMs = 1000;
const DWORD kComebackLimitMs = 10000;
const DWORD kComebackPollMs = 200;

// Used only by _NUSB_SelectFirmware, which must not run concurrently with itself.
NusbHandle hSelect = {nullptr, nullptr};

HMODULE ThisModule()
{
    HMODULE hModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &hModule);
    return hModule;
}

bool TickPast(DWORD dwDeadline) { return static_cast<LONG>(NusbDriverTickMs() - dwDeadline) > 0; }

// After a download: the handle is closed, and the adapter is asked again
// every poll until it runs the firmware or the time is up. On true the
// handle is open on the adapter; on false it is closed.
bool WaitForFirmware(DWORD dwIndex, BYTE bFirmware)
{
    NusbCloseDevice(&hSelect);
    NusbDriverSleepMs(kAfterDownloadMs);
    DWORD dwDeadline = NusbDriverTickMs() + kComebackLimitMs;
    for (;;) {
        if (TickPast(dwDeadline)) {
            NusbCloseDevice(&hSelect);
            return false;
        }
        NusbDriverSleepMs(kComebackPollMs);
        NusbCloseDevice(&hSelect);
        if (!NusbOpenDevice(&hSelect, dwIndex)) continue;
        BYTE abStatus[NUSB_STATUS_BYTES];
        if (!NusbGetStatus(&hSelect, abStatus)) {
            NusbCloseDevice(&hSelect);
            continue;
        }
        if (abStatus[kStatusFirmware] == bFirmware) return true;
    }
}

// Downloads the image of the firmware for the generation and waits for it.
bool DownloadAndWait(DWORD dwIndex, BYTE bFirmware, BYTE bGeneration)
{
    DWORD cbImage = 0;
    const BYTE* pbImage = NusbFindImage(bFirmware, bGeneration, &cbImage);
    if (!pbImage || !NusbDownload(&hSelect, pbImage, cbImage)) {
        NusbCloseDevice(&hSelect);
        return false;
    }
    return WaitForFirmware(dwIndex, bFirmware);
}

DWORD CloseWith(DWORD dwResult)
{
    NusbCloseDevice(&hSelect);
    return dwResult;
}
}  // namespace

const BYTE* NusbFindImage(BYTE bFirmware, BYTE bGeneration, DWORD* pcbImage)
{
    *pcbImage = 0;
    HMODULE hModule = ThisModule();
    DWORD dwId = bGeneration * kResourcesPerGeneration + bFirmware;
    HRSRC hInfo = FindResourceW(hModule, MAKEINTRESOURCEW(dwId), RT_RCDATA);
    if (!hInfo) return nullptr;
    HGLOBAL hData = LoadResource(hModule, hInfo);
    if (!hData) return nullptr;
    *pcbImage = SizeofResource(hModule, hInfo);
    return static_cast<const BYTE*>(LockResource(hData));
}

NUSBAPI DWORD __cdecl _NUSB_SelectFirmware(DWORD dwIndex, DWORD dwFirmware)
{
    const BYTE bWanted = static_cast<BYTE>(dwFirmware);
    if (dwIndex >= NUSB_MAX_INDEX) return 0;
    if (!NusbOpenDevice(&hSelect, dwIndex)) return 0;
    BYTE abStatus[NUSB_STATUS_BYTES];
    if (!NusbGetStatus(&hSelect, abStatus)) return CloseWith(0);
    if (abStatus[kStatusFirmware] == bWanted) return CloseWith(1);
    if (abStatus[kStatusFirmware] != kFirmwareLoader &&
        !DownloadAndWait(dwIndex, kFirmwareLoader, abStatus[kStatusGeneration]))
        return 0;
    if (!NusbGetStatus(&hSelect, abStatus) || abStatus[kStatusFirmware] != kFirmwareLoader) return CloseWith(0);
    if (!DownloadAndWait(dwIndex, bWanted, abStatus[kStatusGeneration])) return 0;
    if (!NusbGetStatus(&hSelect, abStatus)) return CloseWith(0);
    return CloseWith(abStatus[kStatusFirmware] == bWanted ? 1 : 0);
}
