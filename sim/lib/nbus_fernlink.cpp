/*
 * Answers the requests put to the simulated receiver out of constant page data and a single
 * changeable byte, cell_. Answer matches a request by command and exact length, first the identity
 * pages, then the cell read and write. A refusal is only signalled, by false and nakCode, so
 * building the negative answer is left to the caller. The neighbour heater's telegram is framed
 * apart from this and uses no state of the receiver.
 */
#include "lib/nbus_fernlink.h"

#include "lib/hex_text.h"
#include "lib/nbus_frame.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdIdent = 0x51;
constexpr std::uint8_t kCmdCellRead = 0x32;
constexpr std::uint8_t kCmdCellWrite = 0x33;
constexpr std::uint8_t kPageVersion = 0x0A;
constexpr std::uint8_t kPageVersions = 0x02;
constexpr std::uint8_t kPageDate = 0x04;
constexpr std::uint8_t kPageCustomer = 0x07;
constexpr std::uint8_t kNakNotSupported = 0x11;
constexpr std::uint8_t kNakOutOfRange = 0x31;
constexpr std::uint8_t kV30 = 0x30;
constexpr std::uint8_t kV31 = 0x31;
constexpr std::uint8_t kV32 = 0x32;
// Data bytes of 51 02 (length byte minus command, page and checksum).
constexpr std::size_t kVersionsDataOld = 4;
constexpr std::size_t kVersionsData31 = 7;
constexpr std::size_t kVersionsData32 = 10;
constexpr std::size_t kVersionsDataNew = 12;
const std::vector<std::uint8_t> kVersionsData = {0x12, 0x34, 0x06, 0x24, 0x01, 0x02, 0x03,
                                                 0x04, 0x05, 0x06, 0x07, 0x08};
const std::vector<std::uint8_t> kDate = {0x15, 0x06, 0x21};
const std::vector<std::uint8_t> kCustomerId = {0x0A, 0x1B, 0x2C, 0x3D};
// The neighbour heater's answer: its status page 50 02 with one data byte.
const std::vector<std::uint8_t> kNeighbourPayload = {0xD0, 0x02, 0x00};
constexpr std::uint8_t kNeighbourAddress = 0x4F;

// Each result plus 3 (command, page, checksum) is the length byte on the wire: version 0x31 takes
// 7 bytes, so L is 10, and 0x33 takes 12, so L is 15. Answer uses the result as an end offset into
// kVersionsData, so it must not exceed that array's 12 bytes.
std::size_t VersionsData(std::uint8_t version)
{
    if (version < kV30) return kVersionsDataOld;
    if (version <= kV31) return kVersionsData31;
    if (version == kV32) return kVersionsData32;
    return kVersionsDataNew;
}

std::vector<std::uint8_t> Page(std::uint8_t page, const std::vector<std::uint8_t>& data)
{
    std::vector<std::uint8_t> answer;
    answer.reserve(2 + data.size());
    answer.push_back(static_cast<std::uint8_t>(kCmdIdent | kNBusPositiveBit));
    answer.push_back(page);
    for (std::uint8_t b : data) answer.push_back(b);
    return answer;
}

// Reads bytes 1 and 2 as one address, high byte first, so the request needs three bytes; Answer
// checks the size before it calls this.
bool IsSysLevelCell(const std::vector<std::uint8_t>& request)
{
    return ((request[1] << 8) | request[2]) == kFernlinkSysLevelCell;
}

}  // namespace

bool NBusFernlink::Answer(std::uint8_t version, const std::vector<std::uint8_t>& request,
                          std::vector<std::uint8_t>& answer, std::uint8_t& nakCode, std::vector<std::string>& notes)
{
    const std::uint8_t command = request[0];
    // Set in advance so that each plain return false below already carries a code; it means
    // nothing when Answer returns true.
    nakCode = kNakNotSupported;
    if (command == kCmdIdent && request.size() == 2) {
        switch (request[1]) {
        case kPageVersion: answer = Page(kPageVersion, {version}); return true;
        case kPageVersions:
            answer = Page(kPageVersions, std::vector<std::uint8_t>(kVersionsData.begin(),
                                                                   kVersionsData.begin() + VersionsData(version)));
            return true;
        case kPageDate: answer = Page(kPageDate, kDate); return true;
        case kPageCustomer: answer = Page(kPageCustomer, kCustomerId); return true;
        default: return false;
        }
    }
    const bool read = command == kCmdCellRead && request.size() == 3;
    const bool write = command == kCmdCellWrite && request.size() == 4;
    if (!read && !write) return false;
    if (!IsSysLevelCell(request)) {
        nakCode = kNakOutOfRange;
        return false;
    }
    // Writing the value the cell already holds adds no note but is still acknowledged.
    if (write && request[3] != cell_) {
        cell_ = request[3];
        notes.push_back("fernlink cell " + FormatHex(&cell_, 1));
    }
    // Serves reads and writes alike, because cell_ already holds a written value here: 33 00 08 A2
    // gives B3 00 08 A2.
    answer = {static_cast<std::uint8_t>(command | kNBusPositiveBit), request[1], request[2], cell_};
    return true;
}

std::vector<std::uint8_t> FernlinkNeighbourTelegram()
{
    return NBusFrame(kNeighbourAddress, kNeighbourPayload);
}

}  // namespace sim
