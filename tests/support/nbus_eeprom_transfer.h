// The N-Bus family's EEPROM transfer as its end-to-end tests run it, on any
// line: a read job over cells that cross a page boundary, then a write job of
// a few cells with unmarked ones between them, through a device record's
// slots (DeviceNBus's or the Quillon's), and the simulated unit's image (its
// eeprom-file) read back; the cases as parameters of a test, so that they
// spread over the program's shards. Header only, for kds_nbus_tests (COM)
// and nusb_tests (the adapter stand-in).
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/devices.h"
#include "core/device_types.h"
#include "core/protocol.h"
#include "tests/support/slot_pumping.h"

namespace nbus_eeprom_test {

// The simulated unit's image: cell i holds i x 7 + 3 (its 8-bit sum lies at
// the end, outside the cells used here).
const WORD kCells = 512;
inline BYTE Pattern(DWORD a) { return static_cast<BYTE>(a * 7 + 3); }
// Read: 0xF8..0x107 (page 0 into page 1). Write: two runs with an unmarked
// cell between them, and one cell on the next page.
const WORD kReadFrom = 0xF8;
const WORD kReadEnd = 0x108;
const WORD kWriteCells[] = {0xFA, 0xFB, 0xFD, 0x102};
inline BYTE Written(DWORD a) { return static_cast<BYTE>(~Pattern(a)); }

// One case of the table: a unit of bVersion with the model's extra knobs,
// setting NBusBlock, and the start of a Tx line that shows the method (null
// for single bytes, which must show neither 34 nor 48 01).
struct TransferCase {
    const char* pszName;
    BYTE bVersion;
    int iBlock;
    const char* pszKnobs;
    const wchar_t* pszMethodTx;
};

// The cases every line runs: single bytes, block mode (page select from
// 3.2, leave and enter again below, the old units' codes, 4.1 after a
// refused 0x48 with the access got on refusal) and the 0x48 access.
inline std::vector<TransferCase> TransferCases()
{
    return {
        {"single_bytes_3_3", 0x33, 0, "", nullptr},
        {"single_bytes_4_1_access_on_refusal", 0x41, 0, "", nullptr},
        {"block_3_3_page_select", 0x33, 1, "", L"Tx: F4 04 34 20 "},
        {"block_3_1_page_by_reentry", 0x31, 1, "", L"Tx: F4 04 34 20 "},
        {"block_1_9_old_codes", 0x19, 1, "", L"Tx: F4 04 34 96 "},
        {"block_4_1_after_refused_48", 0x41, 1, "nak=0x48:0x11", L"Tx: F4 04 34 20 "},
        {"mab_3_5", 0x35, 1, "", L"Tx: F4 04 48 01 06 "},
        {"mab_4_1_access_on_refusal", 0x41, 1, "", L"Tx: F4 04 48 01 06 "},
    };
}

// The Quillon's cases: single bytes, block mode (page select from 3.2, leave
// and enter again below, the old units' codes, 3.5 in block mode as it has
// no 0x48), and a 2.x unit, whose table has no 34, by single bytes whatever
// the setting.
inline std::vector<TransferCase> QuillonTransferCases()
{
    return {
        {"quillon_single_bytes_3_3", 0x33, 0, "family=quillon", nullptr},
        {"quillon_block_3_3_page_select", 0x33, 1, "family=quillon", L"Tx: F4 04 34 20 "},
        {"quillon_block_3_5", 0x35, 1, "family=quillon", L"Tx: F4 04 34 20 "},
        {"quillon_block_3_1_page_by_reentry", 0x31, 1, "family=quillon", L"Tx: F4 04 34 20 "},
        {"quillon_block_1_9_old_codes", 0x19, 1, "family=quillon", L"Tx: F4 04 34 96 "},
        {"quillon_2_5_has_no_34", 0x25, 1, "family=quillon", nullptr},
    };
}

// A case's name as its test's parameter name.
inline std::string CaseName(const ::testing::TestParamInfo<TransferCase>& info)
{
    return info.param.pszName;
}

inline std::string ModelText(const TransferCase& c, const std::string& imagePath)
{
    char sz[64];
    snprintf(sz, sizeof(sz), "nbus version=0x%02X eeprom-file=", c.bVersion);
    std::string text = sz + imagePath;
    if (c.pszKnobs && *c.pszKnobs) text += std::string(" ") + c.pszKnobs;
    return text;
}

inline std::vector<BYTE> ReadImage(const std::wstring& path)
{
    std::vector<BYTE> bytes;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return bytes;
    BYTE ab[4096];
    DWORD cb = 0;
    while (ReadFile(h, ab, sizeof(ab), &cb, nullptr) && cb > 0) bytes.insert(bytes.end(), ab, ab + cb);
    CloseHandle(h);
    return bytes;
}

// A job over all cells with nothing marked; the caller frees it.
inline EepromJob NewJob()
{
    return EepromJob{kEepromJobCb, 0, kCells, AllocEepromCells(kCells), 0, nullptr};
}

inline bool IsWritten(DWORD a)
{
    for (WORD w : kWriteCells)
        if (w == a) return true;
    return false;
}

inline size_t CountTx(const ProtocolLineRecorder& protocol, const std::wstring& prefix)
{
    size_t n = 0;
    for (const ProtocolLineRecorder::Line& line : protocol.Lines()) n += line.text.compare(0, prefix.size(), prefix) == 0;
    return n;
}

// Runs the read and the write job on the running module of record iDevice
// (its initial pass done) and checks the cells, the image and the method's
// telegrams.
inline ::testing::AssertionResult RunTransfer(const TransferCase& c, const std::wstring& imagePath,
                                              const ProtocolLineRecorder& protocol, DWORD iDevice = 0)
{
    const DeviceEntry& d = DeviceTable[iDevice];
    EepromJob read = NewJob();
    for (DWORD a = kReadFrom; a < kReadEnd; a++) read.pCells[a].bFlags = CELL_READ;
    const BOOL fRead = d.pfnEepromRead(&read);
    std::string bad;
    for (DWORD a = kReadFrom; a < kReadEnd && fRead; a++) {
        const EepromCell& cell = read.pCells[a];
        if (cell.bValue != Pattern(a) || cell.bSaved != Pattern(a) || cell.bFlags != CELL_VALID) {
            char sz[64];
            snprintf(sz, sizeof(sz), "cell %03lX: %02X flags %02X; ", static_cast<unsigned long>(a), cell.bValue,
                     cell.bFlags);
            bad += sz;
        }
    }
    ReleaseEepromArrays(&read);
    if (!fRead) return ::testing::AssertionFailure() << "the read job failed";
    if (!bad.empty()) return ::testing::AssertionFailure() << "read: " << bad;

    EepromJob write = NewJob();
    for (WORD a : kWriteCells) {
        write.pCells[a].bValue = Written(a);
        write.pCells[a].bFlags = CELL_WRITE | CELL_CHANGED | CELL_VALID;
    }
    const BOOL fWrite = d.pfnEepromWrite(&write);
    for (WORD a : kWriteCells)
        if (write.pCells[a].bFlags & (CELL_WRITE | CELL_CHANGED)) bad += "cell still marked; ";
    ReleaseEepromArrays(&write);
    if (!fWrite) return ::testing::AssertionFailure() << "the write job failed";
    if (!bad.empty()) return ::testing::AssertionFailure() << "write: " << bad;

    const std::vector<BYTE> image = ReadImage(imagePath);
    if (image.size() != kCells) return ::testing::AssertionFailure() << "image of " << image.size() << " bytes";
    for (DWORD a = 0; a < kCells; a++) {
        const bool fChecksumCell = a == kCells - 2u;
        if (fChecksumCell) continue;
        const BYTE bExpected = IsWritten(a) ? Written(a) : Pattern(a);
        if (image[a] != bExpected) {
            char sz[64];
            snprintf(sz, sizeof(sz), "image cell %03lX: %02X, expected %02X; ", static_cast<unsigned long>(a),
                     image[a], bExpected);
            bad += sz;
        }
    }
    if (!bad.empty()) return ::testing::AssertionFailure() << bad;
    if (c.pszMethodTx && CountTx(protocol, c.pszMethodTx) == 0)
        return ::testing::AssertionFailure() << "no telegram of the method";
    if (!c.pszMethodTx && (CountTx(protocol, L"Tx: F4 04 34 ") || CountTx(protocol, L"Tx: F4 04 48 01 ")))
        return ::testing::AssertionFailure() << "single bytes used another method";
    return ::testing::AssertionSuccess();
}

// RunTransfer on a thread of its own, as the data-set thread runs a job,
// while the calling thread handles its messages (CallSlotPumping with how:
// a job that does not end fails the case and is released by the module's
// stop).
inline ::testing::AssertionResult RunTransferPumping(const SlotPumping& how, const TransferCase& c,
                                                     const std::wstring& imagePath,
                                                     const ProtocolLineRecorder& protocol, DWORD iDevice = 0)
{
    ::testing::AssertionResult result = ::testing::AssertionFailure() << "the transfer did not end";
    CallSlotPumping(how, [&] {
        result = RunTransfer(c, imagePath, protocol, iDevice);
        return TRUE;
    });
    return result;
}

}  // namespace nbus_eeprom_test
