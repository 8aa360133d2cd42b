// A fake device record with scripted slots, for the tests of the code that
// reaches a device only through the slots of its DeviceEntry (the data-set
// thread, the device dialogs). One FakeDevice is current at a time; Install
// fills a record of the test's own table with its slots, which the test
// puts into DeviceEnv.pTable. The slots record what they were asked and
// answer from the fields; they run in whatever thread calls them, so the
// counters a worker thread bumps are volatile. Header only, so every test
// program can use it.
#pragma once
#include <windows.h>
#include <objbase.h>

#include <array>
#include <functional>
#include <vector>

#include "core/devices.h"

const WORD kFakeEepromCells = 512;

struct FakeCellWrite {
    WORD wAddress;
    BYTE bValue;
};

struct FakeDevice {
    volatile BOOL fRunning = TRUE;
    std::array<int, kCapabilityCount> aCapability{};   // the answers of pfnGetCapability

    // EEPROM data set: the unit's image, its data-set limits and areas.
    std::array<BYTE, kFakeEepromCells> image{};
    WORD wFirst = 1;
    WORD wEnd = 32;
    std::vector<ChecksumArea> areas;
    BOOL fReadOk = TRUE;
    BOOL fWriteOk = TRUE;
    int cReads = 0;                       // whole-set reads
    std::vector<FakeCellWrite> writes;    // every cell written, whole set or single
    std::vector<WORD> cellReads;
    HRESULT hrComOnThread = E_FAIL;       // the apartment the slots run in
    std::function<void()> onWrite;        // called as a whole-set write begins
    std::function<void()> onRead;         // called as a whole-set read begins
    HANDLE hevHoldWrite = nullptr;        // when set, a whole-set write waits for it
    volatile LONG fInWrite = 0;

    // Supply-voltage and glow-plug adjustment: every value handed on.
    std::vector<DWORD> supplyVoltages;
    std::vector<DWORD> glowPlugResistances;

    // Free telegrams and three-byte commands.
    BOOL fAddressesOk = TRUE;
    BYTE abDefaultAddresses[2] = {4, 15};  // target, source
    int cAddressQuestions = 0;
    BOOL fSendOk = TRUE;                   // the send slots' answer
    std::vector<FreeTelegram> telegrams;   // as queued
    std::vector<ThreeByteCommand> commands;

    // Fuel prime: every call of the slot (0 stops).
    std::vector<DWORD> fuelPrimes;
    BOOL fFuelPrimeOk = TRUE;

    // Component test: pfnBeginComponentTest answers from the queue, the last
    // answer repeating; the description handed out; every start.
    struct ComponentStart {
        DWORD iComponent, dwValue, dwRunTimeS, dwUnitKind;
        bool operator==(const ComponentStart& o) const
        {
            return iComponent == o.iComponent && dwValue == o.dwValue && dwRunTimeS == o.dwRunTimeS &&
                   dwUnitKind == o.dwUnitKind;
        }
    };
    std::vector<int> beginAnswers{1};
    int cBegins = 0;
    ComponentTestInfo componentInfo{};
    std::vector<ComponentStart> componentStarts;
    BOOL fComponentStartOk = TRUE;
    int cComponentStops = 0;

    // CO2 adjustment: the answers of begin, the values, the queries (the
    // last repeating), every value sent and every mode set.
    BOOL fCO2BeginOk = TRUE;
    BOOL fCO2BeginColdOk = TRUE;
    BYTE abCO2Values[3] = {0x10, 0x40, 0x28};    // minimum, maximum, value
    std::vector<int> co2Queries{1};
    int cCO2Queries = 0;
    int cCO2Ends = 0;
    BOOL fCO2SetValueOk = TRUE;
    std::vector<BYTE> co2Values;
    std::vector<OperatingMode> modes;
    volatile OperatingMode operatingMode = OPMODE_ON;

    volatile BOOL fCO2QueryFails = FALSE;        // from now on every query fails

    // Debug mode: the answers of start and the active test, and the calls.
    BOOL fDebugStartOk = TRUE;
    BOOL fDebugActive = TRUE;
    DebugSession* pDebugSession = nullptr;       // the record attached
    int cDebugStops = 0;
    int cDebugUpdates = 0;

    static FakeDevice*& Current()
    {
        static FakeDevice* pCurrent = nullptr;
        return pCurrent;
    }

    // Makes this fake the current one and fills record iDevice of aTable
    // (the other records are cleared).
    void Install(DeviceEntry aTable[kDeviceCount], DWORD iDevice)
    {
        Current() = this;
        for (DWORD i = 0; i < kDeviceCount; i++) aTable[i] = DeviceEntry{};
        DeviceEntry& e = aTable[iDevice];
        e.pfnIsRunning = [] { return Current()->fRunning; };
        e.pfnGetCapability = [](CapabilityCode code) {
            return code < kCapabilityCount ? Current()->aCapability[code] : 0;
        };
        e.pfnEepromGetInfo = EepromGetInfo;
        e.pfnEepromRead = EepromRead;
        e.pfnEepromWrite = EepromWrite;
        e.pfnEepromReadCell = EepromReadCell;
        e.pfnEepromWriteCell = EepromWriteCell;
        e.pfnSetSupplyVoltage = [](DWORD dwMv) { Current()->supplyVoltages.push_back(dwMv); };
        e.pfnSetGlowPlugResistance = [](DWORD dwMohm) { Current()->glowPlugResistances.push_back(dwMohm); };
        e.pfnGetTelegramAddresses = GetTelegramAddresses;
        e.pfnFuelPrime = [](DWORD dwSeconds) {
            Current()->fuelPrimes.push_back(dwSeconds);
            return Current()->fFuelPrimeOk;
        };
        e.pfnBeginComponentTest = [] {
            FakeDevice* p = Current();
            const size_t i = static_cast<size_t>(p->cBegins++);
            return p->beginAnswers.empty() ? 0 : p->beginAnswers[i < p->beginAnswers.size() ? i : p->beginAnswers.size() - 1];
        };
        e.pfnGetComponentTestInfo = [](ComponentTestInfo* pInfo) { *pInfo = Current()->componentInfo; };
        e.pfnStartComponentTest = [](DWORD c, DWORD v, DWORD t, DWORD k) {
            Current()->componentStarts.push_back({c, v, t, k});
            return Current()->fComponentStartOk;
        };
        e.pfnStopComponentTest = [] { Current()->cComponentStops++; };
        e.pfnCO2Begin = [] { return Current()->fCO2BeginOk; };
        e.pfnCO2BeginCold = [] { return Current()->fCO2BeginColdOk; };
        e.pfnCO2GetValues = [](BYTE* pbMin, BYTE* pbMax, BYTE* pbValue) {
            *pbMin = Current()->abCO2Values[0];
            *pbMax = Current()->abCO2Values[1];
            *pbValue = Current()->abCO2Values[2];
        };
        e.pfnCO2Query = [] {
            FakeDevice* p = Current();
            const size_t i = static_cast<size_t>(p->cCO2Queries++);
            if (p->fCO2QueryFails) return -1;
            return p->co2Queries.empty() ? 0 : p->co2Queries[i < p->co2Queries.size() ? i : p->co2Queries.size() - 1];
        };
        e.pfnCO2End = [] { Current()->cCO2Ends++; };
        e.pfnCO2SetValue = [](BYTE b) {
            Current()->co2Values.push_back(b);
            return Current()->fCO2SetValueOk;
        };
        e.pfnSetOperatingMode = [](OperatingMode mode) {
            Current()->modes.push_back(mode);
            Current()->operatingMode = mode;
        };
        e.pfnGetOperatingMode = [] { return static_cast<OperatingMode>(Current()->operatingMode); };
        e.pfnDebugStart = [](DebugSession* p) {
            Current()->pDebugSession = p;
            return Current()->fDebugStartOk;
        };
        e.pfnDebugIsActive = [](DebugSession*) { return Current()->fDebugActive; };
        e.pfnDebugStop = [](DebugSession*) { Current()->cDebugStops++; };
        e.pfnDebugUpdate = [](DebugSession*) { Current()->cDebugUpdates++; };
        e.pfnSendFreeTelegram = [](const FreeTelegram* p) {
            Current()->telegrams.push_back(*p);
            return Current()->fSendOk;
        };
        e.pfnSendThreeByteCommand = [](const ThreeByteCommand* p) {
            Current()->commands.push_back(*p);
            return Current()->fSendOk;
        };
    }
    ~FakeDevice()
    {
        if (Current() == this) Current() = nullptr;
    }

private:
    static BOOL EepromGetInfo(EepromJob* pJob)
    {
        FakeDevice* p = Current();
        const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        p->hrComOnThread = hr;
        if (SUCCEEDED(hr)) CoUninitialize();
        if (pJob->cb != kEepromJobCb) return FALSE;
        pJob->wFirst = p->wFirst;
        pJob->wEnd = p->wEnd;
        pJob->pCells = AllocEepromCells(p->wEnd);
        pJob->nAreas = static_cast<WORD>(p->areas.size());
        pJob->pAreas = AllocChecksumAreas(p->areas.size());
        for (size_t i = 0; i < p->areas.size(); i++) pJob->pAreas[i] = p->areas[i];
        return TRUE;
    }
    static BOOL EepromRead(EepromJob* pJob)
    {
        FakeDevice* p = Current();
        p->cReads++;
        if (p->onRead) p->onRead();
        if (!p->fReadOk) return FALSE;
        for (DWORD a = pJob->wFirst; a < pJob->wEnd; a++) {
            EepromCell& c = pJob->pCells[a];
            if (!(c.bFlags & CELL_READ)) continue;
            c.bValue = c.bSaved = p->image[a];
            c.bFlags = static_cast<BYTE>((c.bFlags | CELL_VALID) & ~(CELL_READ | CELL_CHANGED));
        }
        return TRUE;
    }
    static BOOL EepromWrite(EepromJob* pJob)
    {
        FakeDevice* p = Current();
        if (p->onWrite) p->onWrite();
        p->fInWrite = 1;
        const DWORD kHoldBoundMs = 20000;   // against a test that never releases it
        if (p->hevHoldWrite) WaitForSingleObject(p->hevHoldWrite, kHoldBoundMs);
        p->fInWrite = 0;
        if (!p->fWriteOk) return FALSE;
        for (DWORD a = pJob->wFirst; a < pJob->wEnd; a++) {
            EepromCell& c = pJob->pCells[a];
            if (!(c.bFlags & CELL_WRITE)) continue;
            p->image[a] = c.bValue;
            p->writes.push_back({static_cast<WORD>(a), c.bValue});
            c.bFlags = static_cast<BYTE>(c.bFlags & ~(CELL_WRITE | CELL_CHANGED));
        }
        return TRUE;
    }
    static BOOL EepromReadCell(WORD wAddress, BYTE* pb)
    {
        FakeDevice* p = Current();
        p->cellReads.push_back(wAddress);
        if (wAddress >= kFakeEepromCells) return FALSE;
        *pb = p->image[wAddress];
        return TRUE;
    }
    static BOOL EepromWriteCell(WORD wAddress, BYTE b)
    {
        FakeDevice* p = Current();
        if (wAddress >= kFakeEepromCells) return FALSE;
        p->image[wAddress] = b;
        p->writes.push_back({wAddress, b});
        return TRUE;
    }
    static BOOL GetTelegramAddresses(BYTE* pabTargetSource)
    {
        FakeDevice* p = Current();
        p->cAddressQuestions++;
        if (!p->fAddressesOk) return FALSE;
        pabTargetSource[0] = p->abDefaultAddresses[0];
        pabTargetSource[1] = p->abDefaultAddresses[1];
        return TRUE;
    }
};
