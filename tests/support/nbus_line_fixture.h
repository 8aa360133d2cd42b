// What the N-Bus line tests share, over COM and over the adapter stand-in:
// the program's globals the line reads, set for the test and put back
// after; the protocol lines recorded and looked up; the tester's telegrams
// as the simulator heard them, and counted; a link started on a COM port.
// Header only, so every test program can use it.
#pragma once
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/protocol.h"
#include "core/serial.h"
#include "core/settings.h"
#include "devices/nbus/nbus_link.h"
#include "tests/support/scoped_module.h"
#include "tests/support/sim_session.h"

// Sets, while it lives: no frame window, fUsbAdapter as given, and the
// protocol settings the line cases read (no protocol file, no time stamps,
// Rx and Tx lines shown). Puts all of them back when it ends.
class NBusLineGlobals {
public:
    explicit NBusLineGlobals(BOOL fUsb) : savedProtView_(Settings.ProtView)
    {
        hwndFrame = nullptr;
        fUsbAdapter = fUsb;
        Settings.ProtView.iLog = 0;
        Settings.ProtView.iTime = 0;
        Settings.ProtView.iTimeAbs = 0;
        Settings.ProtView.iRxTx = 1;
    }
    ~NBusLineGlobals() { Settings.ProtView = savedProtView_; }
    NBusLineGlobals(const NBusLineGlobals&) = delete;
    NBusLineGlobals& operator=(const NBusLineGlobals&) = delete;

private:
    const ScopedProgramFields fields_;
    const ProtViewSection savedProtView_;
};

// The protocol shows the telegrams (Rx and Tx lines) while it lives; the
// protocol settings are put back at its end.
class ScopedTelegramLines {
public:
    ScopedTelegramLines() : saved_(Settings.ProtView) { Settings.ProtView.iRxTx = 1; }
    ~ScopedTelegramLines() { Settings.ProtView = saved_; }
    ScopedTelegramLines(const ScopedTelegramLines&) = delete;
    ScopedTelegramLines& operator=(const ScopedTelegramLines&) = delete;

private:
    const ProtViewSection saved_;
};

// The protocol's lines while it lives, and the questions the line tests ask.
class NBusProtocolLines : public ProtocolLineRecorder {
public:
    // Whether a line of colour iColor contains text ("" matches any line).
    bool Has(const std::wstring& text, int iColor) const
    {
        for (const Line& line : Lines())
            if (line.iColor == iColor && line.text.find(text) != std::wstring::npos) return true;
        return false;
    }
    // How many lines contain text, of colour iColor (-1: any colour).
    size_t Count(const std::wstring& text, int iColor = -1) const
    {
        size_t n = 0;
        for (const Line& line : Lines())
            n += (iColor < 0 || line.iColor == iColor) && line.text.find(text) != std::wstring::npos;
        return n;
    }
    // Every line, one per text line, for a failure message.
    std::wstring All() const
    {
        std::wstring all;
        for (const Line& line : Lines()) all += line.text + L"\n";
        return all;
    }
    std::vector<std::wstring> OfColor(int iColor) const
    {
        std::vector<std::wstring> lines;
        for (const Line& line : Lines())
            if (line.iColor == iColor) lines.push_back(line.text);
        return lines;
    }
    // The lines that show received bytes ("Rx: ..."), in order.
    std::vector<std::wstring> Rx() const
    {
        std::vector<std::wstring> lines;
        for (const Line& line : Lines())
            if (line.text.rfind(L"Rx: ", 0) == 0) lines.push_back(line.text);
        return lines;
    }
};

// The tester's telegrams as the simulator heard them, cut by their length
// bytes, in order: whole, their payloads (command to the last data byte),
// and the host's stamp of each one's first byte.
struct NBusHeard {
    std::vector<std::vector<BYTE>> telegrams;
    std::vector<std::vector<BYTE>> payloads;
    std::vector<double> timesMs;
};

inline NBusHeard NBusTesterTelegrams(const SimSession& sim)
{
    NBusHeard heard;
    std::vector<BYTE> pending;
    double dStartMs = 0;
    for (const SimLogEntry& e : sim.Entries()) {
        if (e.kind != "tester") continue;
        for (uint8_t b : e.bytes) {
            if (pending.empty()) dStartMs = e.dTimeMs;
            pending.push_back(b);
            if (pending.size() >= 2 && pending.size() == static_cast<size_t>(pending[1]) + 2) {
                heard.telegrams.push_back(pending);
                heard.payloads.push_back(std::vector<BYTE>(pending.begin() + 2, pending.end() - 1));
                heard.timesMs.push_back(dStartMs);
                pending.clear();
            }
        }
    }
    return heard;
}

// Their payloads alone.
inline std::vector<std::vector<BYTE>> NBusTesterPayloads(const SimSession& sim)
{
    return NBusTesterTelegrams(sim).payloads;
}

// How often payload stands among payloads.
inline size_t CountPayload(const std::vector<std::vector<BYTE>>& payloads, const std::vector<BYTE>& payload)
{
    return static_cast<size_t>(std::count(payloads.begin(), payloads.end(), payload));
}

// How often telegram occurs in heard (the tester's bytes of a simulator).
inline int CountTelegram(const std::vector<uint8_t>& heard, const std::vector<uint8_t>& telegram)
{
    int n = 0;
    for (size_t i = 0; i + telegram.size() <= heard.size(); i++)
        n += std::equal(telegram.begin(), telegram.end(), heard.begin() + i);
    return n;
}

// The version requests (F4 03 51 0A AC) among them.
inline int CountVersionRequests(const std::vector<uint8_t>& heard)
{
    return CountTelegram(heard, {0xF4, 0x03, 0x51, 0x0A, 0xAC});
}

// Initialises pLink with pConst and the version byte, opens COM<dwPort> with
// the constants' settings (the baud rate dwBaud when not 0), starts it and
// lets the receiver listen, for telegrams or (fBlocks) block telegrams.
inline bool NBusStartOnCom(NBusLink* pLink, volatile BYTE* pbVersion, DWORD dwPort,
                           const NBusLineConstants* pConst = &NBusLineConstantsHeater, DWORD dwBaud = 0,
                           bool fBlocks = false)
{
    if (!pLink->Init(pConst, pbVersion)) return false;
    ComSettings settings;
    NBusFillComSettings(&NBusLineConstantsHeater, dwPort, &settings);
    if (dwBaud) settings.dwBaud = dwBaud;
    if (!pLink->OpenCom(&settings)) return false;
    pLink->Start();
    if (fBlocks)
        pLink->ListenForBlocks();
    else
        pLink->Listen();
    return true;
}
