/*
 * Answers the status requests by identifier that a heater knows from 4.0, out of two size tables.
 * NBusStatusIdAnswer branches on the second request byte, and both the list and the values ask
 * NBusStatusIdSize what a version knows, so the two cannot disagree. AppendValue takes live values
 * from the context, and nothing is kept between calls.
 */
#include "lib/nbus_status_ids.h"

#include "lib/nbus_frame.h"

namespace sim {

namespace {

constexpr std::uint8_t kCmdStatus = 0x50;
constexpr std::uint8_t kPageHistory = 0x20;
constexpr std::uint8_t kPageValues = 0x30;
constexpr std::uint8_t kPageList = 0x31;
constexpr std::uint8_t kVersion40 = 0x40;
constexpr std::uint8_t kVersion41 = 0x41;
constexpr std::uint8_t kLastId40 = 0x4C;
constexpr std::uint8_t kLastId = 0x75;
constexpr std::uint8_t kIdTemperature = 0x0C;
constexpr std::uint8_t kIdSupplyVoltage = 0x0E;
constexpr std::uint8_t kIdState = 0x28;
constexpr std::uint8_t kIdStateAndNumber = 0x29;
constexpr std::uint8_t kFirstHistoryId = 0x01;
constexpr std::uint8_t kLastHistoryId = 0x18;
// A history record's bytes are its record number and identifier, so a
// tester sees which record landed where.
constexpr std::uint8_t kHistoryFillerBase = 0x10;

// Value sizes of identifiers 0x00 to 0x75 (0: none).
const std::uint8_t kStatusIdSizes[kLastId + 1] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2,   // 0x00
    1, 2, 1, 2, 2, 1, 1, 2, 2, 2, 2, 2, 1, 2, 2, 1,   // 0x10
    2, 1, 2, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1,   // 0x20
    1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1,   // 0x30
    1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 0, 0,   // 0x40
    3, 3, 12, 12, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2, // 0x50
    2, 2, 2, 2, 2, 2, 2, 2, 2, 12, 10, 3, 1, 1, 1, 1, // 0x60
    1, 1, 2, 2, 1, 2,                                 // 0x70
};

const std::uint8_t kHistorySizes[kLastHistoryId + 1] = {
    0, 2, 1, 2, 2, 2, 2, 1, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 3, 2,
};

// The named identifiers push their own number of bytes and ignore size, so that number must match
// kStatusIdSizes: 1 for 0x0C and 0x28, 2 for 0x0E and 0x29. Otherwise a tester looks for the next
// item at the wrong byte.
void AppendValue(const NBusPageContext& context, std::uint8_t id, std::size_t size, std::vector<std::uint8_t>& answer)
{
    if (id == kIdTemperature) {
        answer.push_back(context.temperatureRaw);
    } else if (id == kIdSupplyVoltage) {
        answer.push_back(static_cast<std::uint8_t>(context.supplyMillivolts >> 8));
        answer.push_back(static_cast<std::uint8_t>(context.supplyMillivolts & 0xFF));
    } else if (id == kIdState) {
        answer.push_back(context.state.code);
    } else if (id == kIdStateAndNumber) {
        answer.push_back(context.state.code);
        answer.push_back(context.state.number);
    } else {
        answer.insert(answer.end(), size, 0);
    }
}

}  // namespace

std::size_t NBusStatusIdSize(std::uint8_t id, std::uint8_t version)
{
    // The upper bound also keeps the table index in range.
    if (version < kVersion40 || id > kLastId) return 0;
    if (version < kVersion41 && id > kLastId40) return 0;
    return kStatusIdSizes[id];
}

bool NBusStatusIdAnswer(const NBusPageContext& context, const std::vector<std::uint8_t>& request,
                        std::vector<std::uint8_t>& answer, std::uint8_t& nakCode)
{
    answer.clear();
    nakCode = 0;
    if (context.version < kVersion40 || request.size() < 2 || request[0] != kCmdStatus) return false;
    const std::uint8_t page = request[1];
    const std::uint8_t positive = static_cast<std::uint8_t>(kCmdStatus | kNBusPositiveBit);
    if (page == kPageList) {
        answer = {positive, kPageList};
        // 4.0 lists 76 identifiers and 4.1 adds 38; 0x4D to 0x4F have size 0 and drop out.
        for (unsigned id = 1; id <= kLastId; ++id)
            if (NBusStatusIdSize(static_cast<std::uint8_t>(id), context.version)) answer.push_back(static_cast<std::uint8_t>(id));
        return true;
    }
    if (page == kPageValues) {
        answer = {positive, kPageValues};
        for (std::size_t i = 2; i < request.size(); ++i) {
            const std::size_t size = NBusStatusIdSize(request[i], context.version);
            if (size == 0) continue;
            // The ones stand for identifier and checksum. The first item that does not fit ends
            // the answer, even if a shorter one follows.
            if (answer.size() + 1 + size + 1 > kNBusMaxLength) break;
            answer.push_back(request[i]);
            AppendValue(context, request[i], size, answer);
        }
        return true;
    }
    if (page == kPageHistory) {
        // A request without an identifier becomes 0, which the range check below refuses.
        const std::uint8_t id = request.size() >= 3 ? request[2] : 0;
        if (id < kFirstHistoryId || id > kLastHistoryId) {
            nakCode = kNBusNakBadParameter;
            // True although refused, unlike NBusPageAnswer, so the caller must look at nakCode
            // before it sends answer.
            return true;
        }
        answer = {positive, kPageHistory, id};
        // Identifier 0x01 has two bytes a record, so its records read 11 11, 21 21 and 31 31.
        for (std::uint8_t r = 0; r < kNBusHistoryRecords; ++r)
            for (std::uint8_t b = 0; b < kHistorySizes[id]; ++b)
                answer.push_back(static_cast<std::uint8_t>(kHistoryFillerBase * (r + 1) + id));
        return true;
    }
    // Any other 50 page: nakCode is still 0, so this is no refusal.
    return false;
}

}  // namespace sim
