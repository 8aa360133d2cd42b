// Handles, serialised control calls, vendor requests and the status,
// identity and version queries.
#include "nusblib/nusb_internal.h"

#include <atomic>
#include <cstring>

namespace {
// A plain command counts as a read of zero bytes, so only NusbVendorOut uses the other direction.
const BYTE kVendReqDirectionIn = 1;   // reads, and requests without data
const BYTE kVendReqDirectionOut = 0;  // carries data to the adapter
const BYTE kVendReqTypeVendor = 2;
const BYTE kVendReqRecipientDevice = 0;

// Ids in the device descriptor that mark the adapter, in any combination.
const WORD kAdapterVendorIds[] = {0x0547, 0x0548};
const WORD kAdapterProductIds[] = {0x0666, 0x0667};
const DWORD kDescriptorVendorOffset = 8;
const DWORD kDescriptorProductOffset = 10;
const DWORD kIdentityBytes = NUSB_IDENTITY_WORDS * sizeof(DWORD);

// Written by every status query, read by transmit and receive: one adapter
// generation at a time for the whole process.
std::atomic<BYTE> bHwGeneration{0};

// The low byte comes first: bytes 47 05 give 0x0547.
WORD ReadLe16(const BYTE* pb) { return static_cast<WORD>(pb[0] | (pb[1] << 8)); }

DWORD ReadLe32(const BYTE* pb)
{
    // Each byte is widened to DWORD before the shift; as an int, a top byte of 0x80 or more would
    // be shifted into the sign bit.
    return static_cast<DWORD>(pb[0]) | (static_cast<DWORD>(pb[1]) << 8) | (static_cast<DWORD>(pb[2]) << 16) |
           (static_cast<DWORD>(pb[3]) << 24);
}

template <size_t N>
bool Contains(const WORD (&aw)[N], WORD w)
{
    for (WORD wCandidate : aw)
        if (wCandidate == w) return true;
    return false;
}

VendReq MakeVendReq(BYTE bDirection, BYTE bRequest, WORD wValue, WORD wLength)
{
    VendReq req;
    // Clears wIndex and the whole data area, since the full 74-byte block goes to the driver even
    // when a request carries fewer data bytes or none.
    memset(&req, 0, sizeof req);
    req.bDirection = bDirection;
    req.bType = kVendReqTypeVendor;
    req.bRecipient = kVendReqRecipientDevice;
    req.bRequest = bRequest;
    req.wValue = wValue;
    req.wLength = wLength;
    return req;
}
}  // namespace

BOOL NusbOpenDevice(NusbHandle* pHandle, DWORD dwIndex)
{
    pHandle->hDevice = NusbDriverOpen(dwIndex);
    // Set before the first return, so that a failed open leaves both fields null and
    // NusbCloseDevice can still be called on the record.
    pHandle->hMutex = nullptr;
    if (!pHandle->hDevice) return FALSE;
    // The mutex is unnamed and starts unowned; it serialises the threads that share this record,
    // not separate records.
    pHandle->hMutex = CreateMutexW(nullptr, FALSE, nullptr);
    if (!pHandle->hMutex) {
        NusbDriverClose(pHandle->hDevice);
        pHandle->hDevice = nullptr;
        return FALSE;
    }
    return TRUE;
}

void NusbCloseDevice(NusbHandle* pHandle)
{
    // The mutex is closed without being acquired, so no other thread may be inside a call on this
    // handle. Nulling both fields afterwards makes a second close do nothing.
    if (pHandle->hMutex) CloseHandle(pHandle->hMutex);
    NusbDriverClose(pHandle->hDevice);
    pHandle->hMutex = nullptr;
    pHandle->hDevice = nullptr;
}

BOOL NusbHandleUsable(const NusbHandle* pHandle)
{
    return pHandle && pHandle->hDevice && pHandle->hMutex;
}

BOOL NusbIoctl(NusbHandle* pHandle, DWORD dwCode, const void* pIn, DWORD cbIn, void* pOut, DWORD cbOut,
               DWORD* pcbReturned)
{
    // Zeroed before any check, so a call refused here reports no bytes rather than whatever the
    // caller's variable held.
    if (pcbReturned) *pcbReturned = 0;
    if (!NusbHandleUsable(pHandle)) return FALSE;
    // A thread terminated inside a control call leaves the mutex abandoned;
    // it is ours then, and refusing it would lock the handle for good.
    DWORD dwWait = WaitForSingleObject(pHandle->hMutex, INFINITE);
    if (dwWait != WAIT_OBJECT_0 && dwWait != WAIT_ABANDONED) return FALSE;
    BOOL fOk = NusbDriverControl(pHandle->hDevice, dwCode, pIn, cbIn, pOut, cbOut, pcbReturned);
    // Released whether the driver call succeeded or not; otherwise the next call from another
    // thread would wait forever.
    ReleaseMutex(pHandle->hMutex);
    return fOk;
}

BOOL NusbVendorIn(NusbHandle* pHandle, BYTE bRequest, WORD wValue, WORD wLength, void* pOut, DWORD cbAsk,
                  DWORD* pcbGot)
{
    // wLength goes into the request block only, while cbAsk sizes the output buffer. The two are
    // independent: status, timer and identity reads pass 0 for wLength and still ask for bytes.
    VendReq req = MakeVendReq(kVendReqDirectionIn, bRequest, wValue, wLength);
    return NusbIoctl(pHandle, NUSB_IOCTL_VENDOR_REQUEST, &req, sizeof req, pOut, cbAsk, pcbGot);
}

BOOL NusbVendorCommand(NusbHandle* pHandle, BYTE bRequest, WORD wValue)
{
    DWORD cbGot = 0;
    return NusbVendorIn(pHandle, bRequest, wValue, 0, nullptr, 0, &cbGot);
}

BOOL NusbVendorOut(NusbHandle* pHandle, BYTE bRequest, WORD wValue, const void* pData, DWORD cbData)
{
    // Bounds the copy into abData and also keeps the length within the 16-bit wLength field.
    if (cbData > NUSB_VENDREQ_DATA) return FALSE;
    VendReq req = MakeVendReq(kVendReqDirectionOut, bRequest, wValue, static_cast<WORD>(cbData));
    if (cbData) memcpy(req.abData, pData, cbData);
    DWORD cbGot = 0;
    return NusbIoctl(pHandle, NUSB_IOCTL_VENDOR_REQUEST, &req, sizeof req, nullptr, 0, &cbGot);
}

BOOL NusbGetStatus(NusbHandle* pHandle, BYTE abStatus[NUSB_STATUS_BYTES])
{
    BYTE abDescriptor[NUSB_DESCRIPTOR_BYTES] = {};
    DWORD cbGot = 0;
    if (!NusbIoctl(pHandle, NUSB_IOCTL_GET_DESCRIPTOR, nullptr, 0, abDescriptor, sizeof abDescriptor, &cbGot))
        return FALSE;
    WORD wVendor = ReadLe16(abDescriptor + kDescriptorVendorOffset);
    WORD wProduct = ReadLe16(abDescriptor + kDescriptorProductOffset);
    // Both ids must be known, but they need not pair up: vendor 0x0547 with product 0x0667 passes,
    // vendor 0x0547 with product 0x0001 does not.
    if (!Contains(kAdapterVendorIds, wVendor) || !Contains(kAdapterProductIds, wProduct)) {
        memset(abStatus, 0, NUSB_STATUS_BYTES);
        // Clears the generation left by an earlier adapter, so later transmits and receives do not
        // go by it.
        bHwGeneration = 0;
        return TRUE;
    }
    // The reply is read into a local buffer, so a failed request leaves both the caller's array
    // and the recorded generation as they were.
    BYTE abReply[NUSB_STATUS_BYTES] = {};
    if (!NusbVendorIn(pHandle, NUSB_REQ_STATUS, 0, 0, abReply, sizeof abReply, &cbGot)) return FALSE;
    memcpy(abStatus, abReply, NUSB_STATUS_BYTES);
    bHwGeneration = abReply[1];
    return TRUE;
}

BOOL NusbGetIdentity(NusbHandle* pHandle, DWORD* pdwWord0, DWORD* pdwSerial, DWORD* pdwWord2, DWORD* pdwWord3)
{
    BYTE abStatus[NUSB_STATUS_BYTES];
    // The status bytes themselves are not used here; the query makes a dead device fail early and
    // refreshes the process-wide generation as a side effect.
    if (!NusbGetStatus(pHandle, abStatus)) return FALSE;
    BYTE abIdentity[kIdentityBytes] = {};
    DWORD cbGot = 0;
    if (!NusbVendorIn(pHandle, NUSB_REQ_IDENTITY, 0, 0, abIdentity, sizeof abIdentity, &cbGot)) return FALSE;
    // A reply of another length still returns TRUE but leaves the outputs untouched, so callers
    // should initialise them first.
    if (cbGot == kIdentityBytes) {
        // Word i is read from byte offset 4 * i, so the serial number comes from bytes 4 to 7. A
        // null entry skips that word.
        DWORD* apdwOut[NUSB_IDENTITY_WORDS] = {pdwWord0, pdwSerial, pdwWord2, pdwWord3};
        for (DWORD i = 0; i < NUSB_IDENTITY_WORDS; i++)
            if (apdwOut[i]) *apdwOut[i] = ReadLe32(abIdentity + i * sizeof(DWORD));
    }
    return TRUE;
}

BOOL NusbGetDriverVersion(NusbHandle* pHandle, DWORD* pdwVersion)
{
    // The reply is two little-endian words, major first: bytes 02 00 05 00 become 0x00020005.
    BYTE abVersion[2 * sizeof(WORD)] = {};
    DWORD cbGot = 0;
    if (!NusbIoctl(pHandle, NUSB_IOCTL_GET_DRIVER_VERSION, nullptr, 0, abVersion, sizeof abVersion, &cbGot))
        return FALSE;
    *pdwVersion = (static_cast<DWORD>(ReadLe16(abVersion)) << 16) | ReadLe16(abVersion + sizeof(WORD));
    return TRUE;
}

BYTE NusbHwGeneration() { return bHwGeneration; }

BOOL NusbDownload(NusbHandle* pHandle, const void* pImage, DWORD cbImage)
{
    DWORD cbGot = 0;
    // The image travels in the output buffer because this control code takes its data from there;
    // the cast only satisfies the parameter type.
    return NusbIoctl(pHandle, NUSB_IOCTL_DOWNLOAD, nullptr, 0, const_cast<void*>(pImage), cbImage, &cbGot);
}
