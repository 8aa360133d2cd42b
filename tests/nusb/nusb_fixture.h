// Shared pieces of the NUSBLib tests: a fixture that starts each test with
// an empty stand-in, and readers of the stand-in's log of control calls.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "nusblib/NUSBLib.h"
#include "nusblib/nusb_driver.h"
#include "sim/adapter/standin_api.h"

namespace nusb_test {

const std::uint8_t kReqStatus = 0x40;
const std::uint8_t kReqIdentity = 0x44;
const std::uint8_t kReqEeprom = 0x48;
const std::uint32_t kSerialA = 0x00A1B2C3;

// One control call from the stand-in's log, with readers for its blocks.
struct Call {
    std::uint32_t dwIndex;
    std::uint32_t dwCode;
    std::vector<std::uint8_t> in;
    std::uint32_t cbOut;
    std::uint32_t cbReturned;
    bool fOk;
    std::vector<std::uint8_t> out;  // as much as the log keeps

    std::uint32_t Pipe() const { return in.size() >= 4 ? in[0] | in[1] << 8 | in[2] << 16 | in[3] << 24 : 0; }
    std::uint8_t Direction() const { return in.at(0); }
    std::uint8_t Request() const { return in.at(3); }
    std::uint16_t Value() const { return static_cast<std::uint16_t>(in.at(4) | in.at(5) << 8); }
    std::uint16_t Length() const { return static_cast<std::uint16_t>(in.at(8) | in.at(9) << 8); }
    std::vector<std::uint8_t> Data() const { return std::vector<std::uint8_t>(in.begin() + 10, in.begin() + 10 + Length()); }
};

// Every call logged since the last take; the log is emptied.
inline std::vector<Call> TakeCalls()
{
    std::vector<Call> calls;
    std::uint32_t n = NusbStandin_CallCount();
    for (std::uint32_t i = 0; i < n; i++) {
        NusbStandinCall c;
        if (!NusbStandin_GetCall(i, &c)) break;
        std::uint32_t cbKept = c.cbReturned;
        if (c.dwCode == NUSB_IOCTL_WRITE_PIPE || c.dwCode == NUSB_IOCTL_DOWNLOAD) cbKept = c.cbOut;
        if (cbKept > NUSB_SIM_LOG_OUT_BYTES) cbKept = NUSB_SIM_LOG_OUT_BYTES;
        calls.push_back(Call{c.dwIndex, c.dwCode, std::vector<std::uint8_t>(c.abIn, c.abIn + c.cbIn), c.cbOut,
                             c.cbReturned, c.fResult != 0, std::vector<std::uint8_t>(c.abOut, c.abOut + cbKept)});
    }
    NusbStandin_ClearCalls();
    return calls;
}

inline std::vector<Call> OfCode(const std::vector<Call>& calls, std::uint32_t dwCode)
{
    std::vector<Call> out;
    for (const Call& c : calls)
        if (c.dwCode == dwCode) out.push_back(c);
    return out;
}

inline std::vector<Call> VendorRequests(const std::vector<Call>& calls, std::uint8_t bRequest)
{
    std::vector<Call> out;
    for (const Call& c : OfCode(calls, NUSB_IOCTL_VENDOR_REQUEST))
        if (c.Request() == bRequest) out.push_back(c);
    return out;
}

class NusbTest : public ::testing::Test {
protected:
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override
    {
        _NUSB_Close(&hUsb);
        NusbStandin_Reset();
    }

    // An adapter of the generation in the slot, running the firmware.
    static NusbStandinDevice Plug(std::uint32_t dwIndex, std::uint8_t bGeneration, std::uint8_t bFirmware,
                                  std::uint32_t dwSerial = kSerialA)
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, bGeneration, dwSerial);
        device.bFirmware = bFirmware;
        NusbStandin_Plug(dwIndex, &device);
        return device;
    }

    // hUsb open on the slot, started, the generation known to the library;
    // the log then starts empty.
    void OpenStarted(std::uint32_t dwIndex)
    {
        ASSERT_EQ(1u, _NUSB_Open(&hUsb, dwIndex));
        ASSERT_EQ(1u, _NUSB_GetDeviceInfo(hUsb, nullptr, nullptr, nullptr, nullptr));
        ASSERT_EQ(1u, _NUSB_Reset(hUsb));
        ASSERT_EQ(1u, _NUSB_Start(hUsb));
        NusbStandin_ClearCalls();
    }

    NusbHandle* hUsb = nullptr;
};

// A record placed so that its last byte is the last byte before a page
// that may not be touched: reading or writing past the record faults.
template <typename Record>
class RecordAtPageEnd {
public:
    RecordAtPageEnd()
    {
        SYSTEM_INFO si;
        GetSystemInfo(&si);
        dwPage_ = si.dwPageSize;
        pbBase_ = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * dwPage_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD dwOld = 0;
        VirtualProtect(pbBase_ + dwPage_, dwPage_, PAGE_NOACCESS, &dwOld);
        pRecord_ = reinterpret_cast<Record*>(pbBase_ + dwPage_ - sizeof(Record));
        memset(pRecord_, 0, sizeof(Record));
    }
    ~RecordAtPageEnd() { VirtualFree(pbBase_, 0, MEM_RELEASE); }
    RecordAtPageEnd(const RecordAtPageEnd&) = delete;
    RecordAtPageEnd& operator=(const RecordAtPageEnd&) = delete;
    Record* operator->() { return pRecord_; }
    Record* get() { return pRecord_; }

private:
    DWORD dwPage_ = 0;
    BYTE* pbBase_ = nullptr;
    Record* pRecord_ = nullptr;
};

}  // namespace nusb_test
