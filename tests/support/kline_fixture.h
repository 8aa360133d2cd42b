// What the K-Line tests share: the Orvik module run against the simulator
// with the program's fields it reads set for the test and put back after,
// the telegrams a simulator heard cut into whole telegrams, and the framing
// of expected telegrams. Header only, so every test program can use it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/parbase.h"
#include "core/settings.h"
#include "devices/kline/orvik.h"

// An ISO telegram: 0x80 + n, target, source, data, 8-bit sum.
inline std::vector<uint8_t> KLineTelegram(uint8_t bTarget, uint8_t bSource, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> t;
    t.reserve(data.size() + 4);
    t.push_back(static_cast<uint8_t>(0x80 + data.size()));
    t.push_back(bTarget);
    t.push_back(bSource);
    for (uint8_t b : data) t.push_back(b);
    uint8_t sum = 0;
    for (uint8_t b : t) sum = static_cast<uint8_t>(sum + b);
    t.push_back(sum);
    return t;
}

// The Orvik request of data, framed.
inline std::vector<uint8_t> OrvikRequest(const std::vector<uint8_t>& data)
{
    return KLineTelegram(0x9D, 0x9A, data);
}
// The Orvik unit's answer of data, framed.
inline std::vector<uint8_t> OrvikAnswer(const std::vector<uint8_t>& data)
{
    return KLineTelegram(0x9A, 0x9D, data);
}

inline std::string HexText(const std::vector<uint8_t>& bytes)
{
    std::string s;
    char sz[4];
    for (size_t i = 0; i < bytes.size(); i++) {
        snprintf(sz, sizeof(sz), i ? " %02X" : "%02X", bytes[i]);
        s += sz;
    }
    return s;
}

// Cuts a byte stream of ISO telegrams into telegrams by their format bytes;
// a byte that cannot begin one is skipped.
inline std::vector<std::vector<uint8_t>> SplitKLineTelegrams(const std::vector<uint8_t>& bytes)
{
    std::vector<std::vector<uint8_t>> telegrams;
    for (size_t i = 0; i < bytes.size();) {
        const size_t n = bytes[i] & 0x7F;
        if (!(bytes[i] & 0x80) || n == 0 || i + n + 4 > bytes.size()) {
            i++;
            continue;
        }
        telegrams.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i),
                               bytes.begin() + static_cast<std::ptrdiff_t>(i + n + 4));
        i += n + 4;
    }
    return telegrams;
}

// The data bytes of each telegram (service first).
inline std::vector<std::vector<uint8_t>> KLineServices(const std::vector<std::vector<uint8_t>>& telegrams)
{
    std::vector<std::vector<uint8_t>> data;
    for (const auto& t : telegrams) data.emplace_back(t.begin() + 3, t.end() - 1);
    return data;
}

// The Orvik module's values with the pause before the wake-up cut to
// dwPauseMs: the tests of the connection need not wait 5 s per attempt.
inline KLineModuleValues OrvikValuesWithPause(DWORD dwPauseMs)
{
    KLineModuleValues v = OrvikValues;
    v.dwWakeupPauseMs = dwPauseMs;
    return v;
}

struct OrvikModuleSetup {
    HWND hwndFrame;     // where the module posts its requests (a frame stub)
    BOOL fUsb;          // the adapter instead of a COM port
    DWORD iLine;        // the COM port's number, or the adapter's index
    const KLineModuleValues* pValues;   // null: the module's own
};

// While it lives: the program's strings from the test program, the frame,
// the line as setup says, no automatic start, the parameter base and the
// Orvik module initialised. At its end the module is stopped and ended, the
// base freed, every field put back.
class ScopedOrvikModule {
public:
    explicit ScopedOrvikModule(const OrvikModuleSetup& setup)
        : savedSetting_(Settings.Setting), savedInstance_(hResInstance), savedFrame_(hwndFrame),
          savedUsb_(fUsbAdapter), savedUsbIndex_(iUsbAdapter)
    {
        hResInstance = GetModuleHandleW(nullptr);
        hwndFrame = setup.hwndFrame;
        fUsbAdapter = setup.fUsb;
        if (setup.fUsb)
            iUsbAdapter = setup.iLine;
        else
            Settings.Setting.iComPort = static_cast<int>(setup.iLine);
        Settings.Setting.iAutoStart = 0;
        InitParBase();
        if (setup.pValues)
            KLineInit(&Orvik, setup.pValues);
        else
            InitOrvik();
    }
    ~ScopedOrvikModule()
    {
        StopOrvik();
        ExitOrvik();
        ExitParBase();
        Settings.Setting = savedSetting_;
        hResInstance = savedInstance_;
        hwndFrame = savedFrame_;
        fUsbAdapter = savedUsb_;
        iUsbAdapter = savedUsbIndex_;
    }
    ScopedOrvikModule(const ScopedOrvikModule&) = delete;
    ScopedOrvikModule& operator=(const ScopedOrvikModule&) = delete;

private:
    SettingSection savedSetting_;
    HINSTANCE savedInstance_;
    HWND savedFrame_;
    BOOL savedUsb_;
    DWORD savedUsbIndex_;
};
