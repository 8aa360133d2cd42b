// What the K-Line tests share: a module on the K-Line frame run against the
// simulator with the program's fields it reads set for the test and put
// back after, its values with the times of a case's own, the telegrams a
// simulator heard cut into whole telegrams, and the framing of expected
// telegrams. Header only, so every test program can use it.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/parbase.h"
#include "core/serial.h"
#include "devices/kline/kline_frame.h"
#include "devices/kline/orvik.h"
#include "tests/support/scoped_module.h"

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

// A module's values on the K-Line frame with the times (and the wake-up
// pattern) of a case's own, where they are not its subject: the frame runs
// whatever values it is given (KLineInit), so this is the seam of every
// module on it. Holds the copies of the values and the line constants; it
// must outlive the module it is given to.
class KLineTestValues {
public:
    explicit KLineTestValues(const KLineModuleValues& module) : line_(*module.pLine), values_(module)
    {
        values_.pLine = &line_;
    }
    KLineTestValues(const KLineTestValues&) = delete;
    KLineTestValues& operator=(const KLineTestValues&) = delete;

    // The pause before every wake-up pattern.
    KLineTestValues& WakeupPause(DWORD dwMs)
    {
        values_.dwWakeupPauseMs = dwMs;
        return *this;
    }
    // The pause after a failed connection attempt, before the next one.
    KLineTestValues& ReconnectPause(DWORD dwMs)
    {
        values_.dwReconnectPauseMs = dwMs;
        return *this;
    }
    // One try's wait for the answer on the serial path.
    KLineTestValues& AnswerTimeout(DWORD dwMs)
    {
        line_.dwAnswerTimeoutMs = dwMs;
        return *this;
    }
    KLineTestValues& WakeupPattern(BOOL (*pfnPattern)(ComPort* pPort))
    {
        values_.pfnWakeupPattern = pfnPattern;
        return *this;
    }
    const KLineModuleValues& Values() const { return values_; }

private:
    KLineLineConstants line_;
    KLineModuleValues values_;
};

// The Orvik module's values with the pause before the wake-up cut to
// dwPauseMs: the tests of the connection need not wait 5 s per attempt.
inline KLineModuleValues OrvikValuesWithPause(DWORD dwPauseMs)
{
    KLineModuleValues v = OrvikValues;
    v.dwWakeupPauseMs = dwPauseMs;
    return v;
}

// While it lives: the program's fields as line says, the parameter base
// and the module initialised on the frame with values; at its end the
// module is stopped and ended, the base freed and every field put back.
class ScopedKLineModule {
public:
    ScopedKLineModule(KLineModule& module, const KLineModuleValues& values, const ModuleLine& line) : module_(module)
    {
        ApplyModuleLine(line);
        InitParBase();
        KLineInit(&module_, &values);
    }
    ~ScopedKLineModule()
    {
        KLineStop(&module_);
        KLineExit(&module_);
        ExitParBase();
    }
    ScopedKLineModule(const ScopedKLineModule&) = delete;
    ScopedKLineModule& operator=(const ScopedKLineModule&) = delete;

private:
    const ScopedProgramFields fields_;   // first in, last out: put back after the module has ended
    KLineModule& module_;
};

struct OrvikModuleSetup {
    HWND hwndFrame;     // where the module posts its requests (a frame stub)
    BOOL fUsb;          // the adapter instead of a COM port
    DWORD iLine;        // the COM port's number, or the adapter's index
    const KLineModuleValues* pValues;   // null: the module's own
};

// The Orvik module as setup says.
class ScopedOrvikModule : public ScopedKLineModule {
public:
    explicit ScopedOrvikModule(const OrvikModuleSetup& setup)
        : ScopedKLineModule(Orvik, setup.pValues ? *setup.pValues : OrvikValues,
                            setup.fUsb ? ModuleLine::Usb(setup.hwndFrame, setup.iLine)
                                       : ModuleLine::Com(setup.hwndFrame, setup.iLine))
    {
    }
};
