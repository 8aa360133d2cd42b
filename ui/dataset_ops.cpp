// Operations on an EEPROM data set: copies, the marks that tell a device
// module what to move, and the checksum rules of the five kinds.
#include "ui/dataset.h"

#include <cstring>

#include "resources/string_ids.h"

namespace {

bool IsOneByteKind(WORD wKind)
{
    return wKind == CHK_SUM8 || wKind == CHK_XOR8 || wKind == CHK_XOR8_INV;
}

// The two kinds share one sum and differ only in byte order: HL stores the high byte at the lower
// address, LH the low byte.
bool IsTwoByteKind(WORD wKind)
{
    return wKind == CHK_SUM16_HL || wKind == CHK_SUM16_LH;
}

// The last address an area may read: its wTo, but never a cell at or beyond
// wEnd, which does not exist (an area typed beyond the size would read past
// the array).
DWORD AreaLastCell(const EepromJob* pJob, const ChecksumArea& area)
{
    // Without this test, 0 - 1 would wrap to the largest DWORD and lift the limit altogether.
    if (pJob->wEnd == 0) return 0;
    const DWORD dwLast = static_cast<DWORD>(pJob->wEnd) - 1;
    // With wEnd 0x200, an area typed up to 0x3FF is read up to 0x1FF.
    return area.wTo < dwLast ? area.wTo : dwLast;
}

// Stricter than AreaLastCell: an area that is reversed or reaches past the cells fails as a whole
// instead of being clipped.
bool AreaInsideCells(const EepromJob* pJob, const ChecksumArea& area)
{
    return area.wFrom <= area.wTo && area.wTo < pJob->wEnd;
}

// The kind decides which member is filled; the other stays 0.
struct AreaSum {
    BYTE b8;
    WORD w16;
};

// FALSE for an unknown kind.
BOOL SumArea(const EepromJob* pJob, const ChecksumArea& area, AreaSum* pSum)
{
    if (!IsOneByteKind(area.wKind) && !IsTwoByteKind(area.wKind)) return FALSE;
    AreaSum sum = {0, 0};
    if (pJob->pCells && pJob->wEnd != 0) {
        const DWORD dwLast = AreaLastCell(pJob, area);
        for (DWORD a = area.wFrom; a <= dwLast; a++) {
            const BYTE b = pJob->pCells[a].bValue;
            switch (area.wKind) {
            case CHK_SUM8: sum.b8 = static_cast<BYTE>(sum.b8 + b); break;
            case CHK_XOR8: sum.b8 = static_cast<BYTE>(sum.b8 ^ b); break;
            // The inversion happens after each byte, so pairs of them cancel out: 0x12 alone gives
            // 0xED, while 0x12 and 0x34 give 0x26, the plain XOR. Inverting once at the end would
            // differ for areas with an even number of bytes.
            case CHK_XOR8_INV: sum.b8 = static_cast<BYTE>(~(sum.b8 ^ b)); break;
            default: sum.w16 = static_cast<WORD>(sum.w16 + b); break;
            }
        }
    }
    *pSum = sum;
    return TRUE;
}

void StoreChecksumByte(EepromJob* pJob, DWORD dwAddress, BYTE bValue)
{
    EepromCell& cell = pJob->pCells[dwAddress];
    // An unchanged checksum gets no CELL_CHANGED mark, so a write of only the changed cells leaves
    // it out.
    if (cell.bValue == bValue) return;
    cell.bValue = bValue;
    cell.bFlags |= CELL_VALID | CELL_CHANGED;
}

// FALSE for an unknown kind, which ends a whole computation.
BOOL CalcAreaChecksum(EepromJob* pJob, const ChecksumArea& area)
{
    AreaSum sum;
    if (!SumArea(pJob, area, &sum)) return FALSE;
    // Tested after SumArea so that an unknown kind is reported even when there are no cells.
    if (!pJob->pCells) return TRUE;
    const DWORD dwAt = area.wChecksumAddress;
    if (IsOneByteKind(area.wKind)) {
        // A checksum address outside the cells is skipped but still returns TRUE, so the areas
        // after it are computed.
        if (dwAt >= pJob->wFirst && dwAt < pJob->wEnd) StoreChecksumByte(pJob, dwAt, sum.b8);
        return TRUE;
    }
    // Both bytes must fit: with wEnd 0x200, address 0x1FE is accepted and 0x1FF is not.
    if (dwAt < pJob->wFirst || dwAt + 1 >= pJob->wEnd) return TRUE;
    const BYTE bHigh = HIBYTE(sum.w16), bLow = LOBYTE(sum.w16);
    // A sum of 0x1234 is stored as 12 34 for HL and as 34 12 for LH.
    StoreChecksumByte(pJob, dwAt, area.wKind == CHK_SUM16_HL ? bHigh : bLow);
    StoreChecksumByte(pJob, dwAt + 1, area.wKind == CHK_SUM16_HL ? bLow : bHigh);
    return TRUE;
}

// Looks only at the summed cells; whether the checksum cell itself is valid plays no part.
bool AreaComplete(const EepromJob* pJob, const ChecksumArea& area)
{
    if (!pJob->pCells || !AreaInsideCells(pJob, area)) return false;
    for (DWORD a = area.wFrom; a <= area.wTo; a++)
        if (!(pJob->pCells[a].bFlags & CELL_VALID)) return false;
    return true;
}

void ForEachCell(EepromJob* pJob, void (*pfn)(EepromCell& cell))
{
    if (!pJob || !pJob->pCells) return;
    // pCells is indexed by device address, not by distance from wFirst, which is why CopyDataset
    // allocates and copies wEnd cells.
    for (DWORD a = pJob->wFirst; a < pJob->wEnd; a++) pfn(pJob->pCells[a]);
}

// The caller must have checked pCells. Clearing both marks keeps a checksum that could not be
// computed out of the transfer.
void UnmarkChecksumCells(EepromJob* pJob, const ChecksumArea& area)
{
    const DWORD dwAt = area.wChecksumAddress;
    const DWORD cBytes = IsTwoByteKind(area.wKind) ? 2 : 1;
    for (DWORD a = dwAt; a < dwAt + cBytes; a++)
        if (a < pJob->wEnd) pJob->pCells[a].bFlags &= static_cast<BYTE>(~(CELL_CHANGED | CELL_WRITE));
}

}  // namespace

EepromJob* FreeDataset(EepromJob* pJob)
{
    ReleaseEepromArrays(pJob);
    return pJob;
}

BOOL CopyDataset(EepromJob* pDest, const EepromJob* pSource)
{
    // Copying a set onto itself must be refused, because the next step frees the destination's
    // arrays.
    if (!pDest || !pSource || pDest == pSource) return FALSE;
    FreeDataset(pDest);
    if (pSource->pCells) {
        pDest->pCells = AllocEepromCells(pSource->wEnd);
        if (!pDest->pCells) return FALSE;
        std::memcpy(pDest->pCells, pSource->pCells, pSource->wEnd * sizeof(EepromCell));
    }
    pDest->wFirst = pSource->wFirst;
    pDest->wEnd = pSource->wEnd;
    if (pSource->pAreas && pSource->nAreas) {
        pDest->pAreas = AllocChecksumAreas(pSource->nAreas);
        if (!pDest->pAreas) {
            // Drops the cells already copied, so a failed copy does not leave a set without its
            // checksum areas.
            FreeDataset(pDest);
            return FALSE;
        }
        std::memcpy(pDest->pAreas, pSource->pAreas, pSource->nAreas * sizeof(ChecksumArea));
        pDest->nAreas = pSource->nAreas;
    }
    return TRUE;
}

// Copies the set with bSaved in place of the current values. JobFromDevice uses it after the
// editor, so that the storage does not receive the edits about to be programmed.
BOOL CopyDatasetOriginal(EepromJob* pDest, const EepromJob* pSource)
{
    if (!CopyDataset(pDest, pSource)) return FALSE;
    if (!pDest->pCells) return TRUE;
    for (DWORD a = pDest->wFirst; a < pDest->wEnd; a++) {
        EepromCell& cell = pDest->pCells[a];
        cell.bValue = cell.bSaved;
        // Assigned, not added: change, read and write marks from the source must not carry over
        // into the copy.
        cell.bFlags = CELL_VALID;
    }
    return TRUE;
}

void MarkDatasetRead(EepromJob* pJob)
{
    ForEachCell(pJob, [](EepromCell& c) { c.bFlags |= CELL_READ; });
}

// Needs the final checksums in place, since those computed later would miss their write mark.
void MarkChangedForWrite(EepromJob* pJob)
{
    ForEachCell(pJob, [](EepromCell& c) {
        if (c.bFlags & CELL_CHANGED) c.bFlags |= CELL_WRITE;
    });
}

// Makes a later write of only the changed cells cover the whole set, as JobOnStorage needs after
// editing the storage. The current values also become the new saved ones.
void MarkDatasetChanged(EepromJob* pJob)
{
    ForEachCell(pJob, [](EepromCell& c) {
        c.bFlags |= CELL_CHANGED;
        c.bSaved = c.bValue;
    });
}

void MarkDatasetWrite(EepromJob* pJob)
{
    ForEachCell(pJob, [](EepromCell& c) { c.bFlags |= CELL_WRITE; });
}

void CalcDatasetChecksums(EepromJob* pJob)
{
    if (!pJob || !pJob->pAreas) return;
    // Areas are computed in list order, so one that covers an earlier area's checksum sums the
    // fresh byte. An unknown kind stops the loop, and results already stored remain.
    for (WORD i = 0; i < pJob->nAreas; i++)
        if (!CalcAreaChecksum(pJob, pJob->pAreas[i])) return;
}

BOOL fInChecksumArea(const EepromJob* pJob, WORD wAddress)
{
    if (!pJob || !pJob->pAreas) return FALSE;
    for (WORD i = 0; i < pJob->nAreas; i++) {
        const ChecksumArea& area = pJob->pAreas[i];
        if (area.wFrom <= wAddress && wAddress <= area.wTo) return TRUE;
        if (wAddress == area.wChecksumAddress) return TRUE;
        // The sum is wider than 16 bits, so a checksum at 0xFFFF does not match address 0.
        if (IsTwoByteKind(area.wKind) && static_cast<DWORD>(wAddress) == area.wChecksumAddress + 1UL) return TRUE;
    }
    return FALSE;
}

// Updates a checksum for one changed cell without reading the whole area. For the 16-bit kinds
// pbChecksum must point to two bytes. TRUE means the bytes changed and need writing back.
BOOL fAdjustChecksum(const ChecksumArea* pArea, BYTE bOld, BYTE bNew, BYTE* pbChecksum)
{
    if (!pArea || !pbChecksum) return FALSE;
    switch (pArea->wKind) {
    case CHK_SUM8:
    case CHK_XOR8:
    case CHK_XOR8_INV: {
        const BYTE bStored = pbChecksum[0];
        // For the sum, stored 0x50 with 0x10 replaced by 0x30 gives 0x70. The inverted kind can
        // share the XOR formula because the number of inversions stays the same when one byte
        // changes.
        const BYTE bAdjusted = pArea->wKind == CHK_SUM8 ? static_cast<BYTE>(bStored - bOld + bNew)
                                                          : static_cast<BYTE>(bStored ^ bOld ^ bNew);
        pbChecksum[0] = bAdjusted;
        return bAdjusted != bStored;
    }
    case CHK_SUM16_HL:
    case CHK_SUM16_LH: {
        const bool fHighFirst = pArea->wKind == CHK_SUM16_HL;
        const WORD wStored = fHighFirst ? MAKEWORD(pbChecksum[1], pbChecksum[0]) : MAKEWORD(pbChecksum[0], pbChecksum[1]);
        // A borrow or carry can alter both bytes: 0x0100 with 1 replaced by 0 gives 0x00FF. The
        // caller therefore writes both back.
        const WORD wAdjusted = static_cast<WORD>(wStored - bOld + bNew);
        if (wAdjusted == wStored) return FALSE;
        pbChecksum[0] = fHighFirst ? HIBYTE(wAdjusted) : LOBYTE(wAdjusted);
        pbChecksum[1] = fHighFirst ? LOBYTE(wAdjusted) : HIBYTE(wAdjusted);
        return TRUE;
    }
    default: return FALSE;
    }
}

BOOL fDatasetAreasComplete(const EepromJob* pJob)
{
    // Without areas there is no checksum that missing cells could spoil, so the set counts as
    // complete.
    if (!pJob || !pJob->pAreas) return TRUE;
    for (WORD i = 0; i < pJob->nAreas; i++)
        if (!AreaComplete(pJob, pJob->pAreas[i])) return FALSE;
    return TRUE;
}

BOOL fDatasetComplete(const EepromJob* pJob)
{
    if (fDatasetAreasComplete(pJob)) return TRUE;
    DatasetMessageBox(IDS_ERROR_CAPTION, IDS_DATASET_INCOMPLETE, ErrorArg(), MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
}

void PrepareDatasetWrite(EepromJob* pJob, BOOL fAll)
{
    if (!pJob || !pJob->pCells) return;
    bool fKnownKinds = true;
    for (WORD i = 0; pJob->pAreas && i < pJob->nAreas && fKnownKinds; i++) {
        const ChecksumArea& area = pJob->pAreas[i];
        // Incomplete areas are skipped, as a sum over missing cells would be meaningless.
        if (AreaComplete(pJob, area)) fKnownKinds = CalcAreaChecksum(pJob, area) != FALSE;
    }
    // Follows the checksum pass, whose CELL_CHANGED marks on new checksum bytes become write marks
    // here.
    if (fAll) MarkDatasetWrite(pJob);
    else MarkChangedForWrite(pJob);
    // Must run last: with fAll the step above has marked every cell, including the checksums of
    // incomplete areas.
    for (WORD i = 0; pJob->pAreas && i < pJob->nAreas; i++) {
        const ChecksumArea& area = pJob->pAreas[i];
        if (!AreaComplete(pJob, area)) UnmarkChecksumCells(pJob, area);
    }
}
