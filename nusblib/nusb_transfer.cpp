// Telegrams to the adapter's OUT pipes, receive reports from its IN pipes,
// and the adapter's own EEPROM and RAM in 64-byte pieces.
#include <algorithm>
#include <cstring>

#include "nusblib/nusb_internal.h"

namespace {
// Each exported call checks the handle and its arguments, does its transfer and returns 1 or 0.
// Telegrams and reports go through WritePipe and ReadPipe, and NusbHwGeneration decides whether
// their packets are spread over several pipes or use a single one. EEPROM and RAM calls differ
// only in request code and direction and share MoveMemoryPieces, which uses vendor requests
// instead of pipes. No state is kept here between calls.
const BYTE kGenerationFullSpeed = 1;
const BYTE kGenerationHighSpeed = 2;

const DWORD kFsPacketBytes = 64;
const DWORD kHsOutPacketBytes = 512;
const DWORD kCountBytes = 2;                                 // 16-bit data count ahead of the data
const DWORD kFsHeadDataBytes = kFsPacketBytes - kCountBytes;  // data bytes in the pipe-0 packet
// With the 62 bytes of pipe 0, the four tail pipes give room for 62 + 4 * 64 = 318 data bytes.
const DWORD kFsLastOutPipe = 4;                              // OUT pipes 0..4
const DWORD kHsOutPipe = 0;

const DWORD kRxPacketBytes = 64;
const DWORD kRxHeaderBytes = 8;  // status, unused, 32-bit value, 16-bit count
const DWORD kRxHeadDataBytes = kRxPacketBytes - kRxHeaderBytes;
const DWORD kRxValueOffset = 2;
const DWORD kRxCountOffset = 6;
const DWORD kFsFirstInPipe = 5;  // IN pipes 5..9, one per packet of a report
const DWORD kFsLastInPipe = 9;
const DWORD kHsInPipe = 1;       // every packet of a report

const DWORD kAddressSpaceBytes = 0x10000;  // the adapter's EEPROM and RAM

// The pipe number travels as the request's input and the packet as its buffer. The returned byte
// count is dropped, so success is just the result of NusbIoctl.
BOOL WritePipe(NusbHandle* hUsb, DWORD dwPipe, BYTE* pbPacket, DWORD cbPacket)
{
    DWORD cbGot = 0;
    return NusbIoctl(hUsb, NUSB_IOCTL_WRITE_PIPE, &dwPipe, sizeof dwPipe, pbPacket, cbPacket, &cbGot);
}

// Asks for a full packet, so pbPacket must have room for kRxPacketBytes.
BOOL ReadPipe(NusbHandle* hUsb, DWORD dwPipe, BYTE* pbPacket, DWORD* pcbGot)
{
    return NusbIoctl(hUsb, NUSB_IOCTL_READ_PIPE, &dwPipe, sizeof dwPipe, pbPacket, kRxPacketBytes, pcbGot);
}

// Low byte first: a count of 300 is stored as 2C 01.
void PutCount(BYTE* pb, DWORD cbData)
{
    pb[0] = static_cast<BYTE>(cbData);
    pb[1] = static_cast<BYTE>(cbData >> 8);
}

// Tail first, head last: the firmware takes the telegram when pipe 0 comes.
BOOL TxFullSpeed(NusbHandle* hUsb, const NusbTxData* pTx)
{
    BYTE abPacket[kFsPacketBytes];
    // Pipes 4 to 1 start at data offsets 254, 190, 126 and 62. With cbData = 100 only pipe 1 is
    // written, carrying data from offset 62 on; with 62 or less, none is. A failed write returns
    // before pipe 0 is sent.
    for (DWORD dwPipe = kFsLastOutPipe; dwPipe >= 1; dwPipe--) {
        DWORD iFirst = kFsHeadDataBytes + (dwPipe - 1) * kFsPacketBytes;
        if (pTx->cbData <= iFirst) continue;
        // The last packet reaches past abData: only the record's own bytes
        // are taken, reading on would run off the caller's record.
        memset(abPacket, 0, sizeof abPacket);
        memcpy(abPacket, pTx->abData + iFirst, std::min(kFsPacketBytes, NUSB_MAX_DATA - iFirst));
        if (!WritePipe(hUsb, dwPipe, abPacket, sizeof abPacket)) return FALSE;
    }
    // Count and head data fill all 64 bytes (2 + 62), so nothing of a tail packet is left in the
    // buffer.
    PutCount(abPacket, pTx->cbData);
    memcpy(abPacket + kCountBytes, pTx->abData, kFsHeadDataBytes);
    return WritePipe(hUsb, 0, abPacket, sizeof abPacket);
}

// The whole telegram fits in one packet, so there is no order to keep. All of abData is copied
// whatever cbData says; the count tells how much of it is valid.
BOOL TxHighSpeed(NusbHandle* hUsb, const NusbTxData* pTx)
{
    BYTE abPacket[kHsOutPacketBytes] = {};
    PutCount(abPacket, pTx->cbData);
    memcpy(abPacket + kCountBytes, pTx->abData, NUSB_MAX_DATA);
    return WritePipe(hUsb, kHsOutPipe, abPacket, sizeof abPacket);
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not land in a signed
// int's sign bit. 78 56 34 12 gives 0x12345678.
DWORD ReadLe32(const BYTE* pb)
{
    return static_cast<DWORD>(pb[0]) | (static_cast<DWORD>(pb[1]) << 8) | (static_cast<DWORD>(pb[2]) << 16) |
           (static_cast<DWORD>(pb[3]) << 24);
}

// Stops at the first failing piece; pieces already moved stay moved. A zero length succeeds
// without a request, even with a null pb.
BOOL MoveMemoryPieces(NusbHandle* hUsb, BYTE bRequest, WORD wAddress, BYTE* pb, DWORD cb, bool fWrite)
{
    if (!NusbHandleUsable(hUsb)) return FALSE;
    // Testing cb alone first keeps the sum from wrapping. Address 0xFFC0 with 0x40 bytes just
    // fits; 0x41 bytes is refused.
    if (cb > kAddressSpaceBytes || wAddress + cb > kAddressSpaceBytes) return FALSE;
    if (cb && !pb) return FALSE;
    DWORD dwAddress = wAddress;
    while (cb) {
        DWORD n = std::min(cb, NUSB_VENDREQ_DATA);
        if (fWrite) {
            if (!NusbVendorOut(hUsb, bRequest, static_cast<WORD>(dwAddress), pb, n)) return FALSE;
        } else {
            DWORD cbGot = 0;
            if (!NusbVendorIn(hUsb, bRequest, static_cast<WORD>(dwAddress), 0, pb, n, &cbGot)) return FALSE;
            // A short read counts as failure, since the next piece would otherwise leave a gap in
            // the caller's buffer.
            if (cbGot != n) return FALSE;
        }
        dwAddress += n;
        pb += n;
        cb -= n;
    }
    return TRUE;
}
}  // namespace

NUSBAPI DWORD __cdecl _NUSB_TxData(NusbHandle* hUsb, const NusbTxData* pTx)
{
    if (!NusbHandleUsable(hUsb) || !pTx) return 0;
    // The caller must set cb to the record size beforehand. The cbData limit also keeps the
    // offsets in TxFullSpeed inside abData.
    if (pTx->cb != sizeof(NusbTxData) || pTx->cbData > NUSB_MAX_DATA) return 0;
    switch (NusbHwGeneration()) {
    case kGenerationFullSpeed: return TxFullSpeed(hUsb, pTx) ? 1 : 0;
    case kGenerationHighSpeed: return TxHighSpeed(hUsb, pTx) ? 1 : 0;
    default: return 0;
    }
}

NUSBAPI DWORD __cdecl _NUSB_RxData(NusbHandle* hUsb, NusbRxData* pRx)
{
    if (!NusbHandleUsable(hUsb) || !pRx) return 0;
    if (pRx->cb != sizeof(NusbRxData)) return 0;
    BYTE bGeneration = NusbHwGeneration();
    // Other generations must be turned away here, because the flag below knows just two cases.
    if (bGeneration != kGenerationFullSpeed && bGeneration != kGenerationHighSpeed) return 0;
    bool fFullSpeed = bGeneration == kGenerationFullSpeed;

    BYTE abPacket[kRxPacketBytes] = {};
    DWORD cbGot = 0;
    if (!ReadPipe(hUsb, fFullSpeed ? kFsFirstInPipe : kHsInPipe, abPacket, &cbGot)) return 0;
    // Without the complete header, the value and count would be read from bytes that never
    // arrived.
    if (cbGot < kRxHeaderBytes) return 0;
    pRx->cb = sizeof(NusbRxData);
    pRx->dwStatus = abPacket[0];
    pRx->dwValue = ReadLe32(abPacket + kRxValueOffset);
    DWORD cbReport = abPacket[kRxCountOffset] | (abPacket[kRxCountOffset + 1] << 8);
    // A count beyond abData is cut rather than trusted by whoever reads the record.
    pRx->cbData = std::min(cbReport, NUSB_MAX_DATA);
    memcpy(pRx->abData, abPacket + kRxHeaderBytes, kRxHeadDataBytes);

    DWORD dwPipe = kFsFirstInPipe;
    // Later packets carry data without a header, at offsets 56, 120, 184 and so on. A report of
    // 100 bytes needs one more packet, one of 56 none. At full speed it comes from pipe 6, the
    // next from pipe 7, up to pipe 9. If a read fails here, the call returns 0 with the record
    // already partly filled.
    for (DWORD iOffset = kRxHeadDataBytes; iOffset < NUSB_MAX_DATA && pRx->cbData > iOffset;
         iOffset += kRxPacketBytes) {
        if (fFullSpeed && dwPipe < kFsLastInPipe) dwPipe++;
        memset(abPacket, 0, sizeof abPacket);
        if (!ReadPipe(hUsb, fFullSpeed ? dwPipe : kHsInPipe, abPacket, &cbGot)) return 0;
        memcpy(pRx->abData + iOffset, abPacket, std::min(kRxPacketBytes, NUSB_MAX_DATA - iOffset));
    }
    return 1;
}

NUSBAPI DWORD __cdecl _NUSB_ReadEEPROM(NusbHandle* hUsb, WORD wAddress, BYTE* pb, DWORD cb)
{
    return MoveMemoryPieces(hUsb, NUSB_REQ_EEPROM, wAddress, pb, cb, false) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_WriteEEPROM(NusbHandle* hUsb, WORD wAddress, const BYTE* pb, DWORD cb)
{
    // The cast is needed because MoveMemoryPieces has one pointer type for both directions; with
    // fWrite set it hands pb to NusbVendorOut and stores nothing through it itself.
    return MoveMemoryPieces(hUsb, NUSB_REQ_EEPROM, wAddress, const_cast<BYTE*>(pb), cb, true) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_ReadRAM(NusbHandle* hUsb, WORD wAddress, BYTE* pb, DWORD cb)
{
    return MoveMemoryPieces(hUsb, NUSB_REQ_RAM, wAddress, pb, cb, false) ? 1 : 0;
}

NUSBAPI DWORD __cdecl _NUSB_WriteRAM(NusbHandle* hUsb, WORD wAddress, const BYTE* pb, DWORD cb)
{
    return MoveMemoryPieces(hUsb, NUSB_REQ_RAM, wAddress, const_cast<BYTE*>(pb), cb, true) ? 1 : 0;
}
