/*
 * Builds the answer to a page, identifier or EEPROM read of a simulated N-Bus heater out of static
 * tables keyed by version. NBusPageAnswer is the way in: it splits off the EEPROM read, then the
 * identifier requests from 4.0, and sizes the remaining pages by the layout tables before
 * FillFixedPage writes the few meaningful bytes over the zeros. The personality in the context
 * supplies name and capabilities and decides whether the Quillon layouts are tried. Nothing is
 * kept between calls, so the context has to carry the current state and measured values each time.
 */
#include "lib/nbus_pages.h"

#include <cstddef>
#include <cstring>

#include "lib/nbus_frame.h"

namespace sim {

namespace {

// Its parameter is a two-byte address and not a page, so IsPageCommand leaves it out and
// NBusPageAnswer branches on it first.
constexpr std::uint8_t kCmdEepromRead = 0x32;
constexpr std::uint8_t kCmdStatus = 0x50;
constexpr std::uint8_t kCmdIdent = 0x51;
constexpr std::uint8_t kCmdIdent53 = 0x53;
constexpr std::uint8_t kCmdExtStatus = 0x60;
constexpr std::uint8_t kPageVersion = 0x0A;
constexpr std::uint8_t kPageName = 0x0B;
constexpr std::uint8_t kPageCapability = 0x0C;
// Same number as kPageSerial: the command, 50 or 51, tells the two apart, so FillFixedPage tests
// command and page together.
constexpr std::uint8_t kPageState = 0x07;
constexpr std::uint8_t kPageMeasured = 0x05;
constexpr std::uint8_t kPageConfig = 0x04;            // 50 04: below 3.0 with the CO2 value
constexpr std::uint8_t kPageSerial = 0x07;           // 51 07: text from 3.0
constexpr std::uint8_t kPageIdentById = 0x30;
constexpr std::uint8_t kPageIdentList = 0x31;
constexpr std::uint8_t kVersion30 = 0x30;
constexpr std::uint8_t kVersion40 = 0x40;  // identification by identifier lists

// The EEPROM cell that holds the bus status, and its value "NBus present".
constexpr std::uint16_t kCellBusStatus = 0x0307;
// Given out in two places that have to agree: EEPROM cell 0307 and identifier 0x16.
constexpr std::uint8_t kBusStatusNBus = 4;
constexpr std::uint8_t kErasedCell = 0xFF;
constexpr std::uint8_t kEepromReadRequestBytes = 3;  // 32, address high, address low
constexpr std::uint8_t kEepromReadAnswerLength = 5;  // B2, address, value, checksum

// 50 05 from 3.0: coolant 20 degrees C (offset 50) and 12.5 V supply.
constexpr char kSerialText[] = "SIM00001";

// From 3.0 CAP0 bit 3: the heater-on command is offered. From 3.6 CAP6
// bit 2: the CO2 adjustment with the unit's own begin, start
// query and end (57 04 to 57 06); 3.3 to 3.5 adjust without them.
const NBusPersonality kPersonalities[] = {
    {"1.x", 0x10, 0x1F, "NB10-HTR", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"2.x", 0x20, 0x2F, "NB20-HTR", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"3.0", 0x30, 0x30, "NB30-HTR", {0xF8, 0x7F, 0x06, 0x22, 0x18, 0x00, 0x00, 0x00}},
    {"3.1", 0x31, 0x31, "NB31-HTR", {0xF8, 0x7F, 0x06, 0x22, 0x18, 0x20, 0x00, 0x00}},
    {"3.2", 0x32, 0x32, "NB32-HTR", {0xF8, 0x7F, 0x06, 0x22, 0x18, 0x60, 0x00, 0x00}},
    {"3.3-3.5", 0x33, 0x35, "NB33-HTR", {0xF8, 0x7F, 0x26, 0x22, 0xD8, 0xE0, 0x02, 0x00}},
    {"3.6-3.9", 0x36, 0x39, "NB36-HTR", {0xF8, 0x7F, 0x26, 0x22, 0xD8, 0xE0, 0x06, 0x00}},
    {"4.0", 0x40, 0x40, "NB40-HTR", {0xF8, 0x7F, 0x26, 0x22, 0xD8, 0xE0, 0x06, 0x00}},
    {"4.1+", 0x41, 0x99, "NB41-HTR", {0xF8, 0x7F, 0x26, 0x22, 0xD8, 0xE0, 0x06, 0x00}},
};

// Seven capability bytes: heater on, parking, supplemental heating,
// ventilation (c0), fan, fuel pump and glow plug (c1), CO2 adjustment (c3),
// heating energy in percent and the burning durations (c4).
const NBusPersonality kQuillon = {
    "quillon", 0x10, 0x35, "QLX-270 ", {0x78, 0x1F, 0x06, 0x02, 0x18, 0x00, 0x38, 0x00}, 7, true};

// One fixed page layout: request command and page, version window, L.
struct PageLayout {
    std::uint8_t command;
    std::uint8_t page;
    // Both ends belong to the window. The windows of one page do not overlap within a table, so
    // the order of the rows is free.
    std::uint8_t versionMin;
    std::uint8_t versionMax;
    // One more than the payload, which itself begins with the answer command and the page: 51 0A
    // has L 4, so D1, 0A and one version byte.
    std::uint8_t length;
};

// From 4.0 only 51 06, 51 0A, 51 0C and 53 02 remain; the windows of the 50 and 60 pages end at
// 3.9 or before.
const PageLayout kLayouts[] = {
    {0x51, 0x0A, 0x00, 0x99, 4},
    {0x51, 0x0B, 0x10, 0x39, 11},
    {0x51, 0x0C, 0x30, 0x99, 11},
    {0x51, 0x01, 0x10, 0x2F, 7},  {0x51, 0x01, 0x30, 0x39, 8},
    {0x51, 0x02, 0x10, 0x2F, 7},  {0x51, 0x02, 0x30, 0x31, 9},
    {0x51, 0x02, 0x32, 0x32, 13}, {0x51, 0x02, 0x33, 0x39, 15},
    {0x51, 0x03, 0x10, 0x2F, 7},  {0x51, 0x03, 0x30, 0x39, 9},
    {0x51, 0x04, 0x10, 0x39, 6},  {0x51, 0x05, 0x10, 0x39, 6},
    {0x51, 0x06, 0x10, 0x99, 6},
    {0x51, 0x07, 0x10, 0x39, 11},
    {0x51, 0x09, 0x10, 0x1F, 7},  {0x51, 0x09, 0x20, 0x39, 9},
    {0x51, 0x0D, 0x30, 0x39, 8},
    {0x53, 0x02, 0x30, 0x99, 17},
    {0x50, 0x02, 0x10, 0x2F, 4},  {0x50, 0x02, 0x30, 0x31, 7},  {0x50, 0x02, 0x32, 0x35, 8},
    {0x50, 0x03, 0x10, 0x1F, 4},  {0x50, 0x03, 0x20, 0x2F, 5},  {0x50, 0x03, 0x30, 0x35, 4},
    {0x50, 0x04, 0x10, 0x2F, 11}, {0x50, 0x04, 0x30, 0x39, 6},
    {0x50, 0x05, 0x10, 0x2F, 6},  {0x50, 0x05, 0x30, 0x30, 10}, {0x50, 0x05, 0x31, 0x35, 11},
    {0x50, 0x06, 0x10, 0x35, 11},
    {0x50, 0x07, 0x10, 0x2F, 7},  {0x50, 0x07, 0x30, 0x30, 8},  {0x50, 0x07, 0x31, 0x35, 9},
    {0x50, 0x0A, 0x30, 0x35, 27},
    {0x50, 0x0B, 0x20, 0x35, 9},
    {0x50, 0x0C, 0x20, 0x2F, 7},  {0x50, 0x0C, 0x30, 0x35, 9},
    {0x50, 0x0F, 0x30, 0x30, 7},  {0x50, 0x0F, 0x31, 0x35, 8},
    {0x50, 0x11, 0x32, 0x35, 5},
    {0x50, 0x12, 0x33, 0x35, 6},
    {0x50, 0x13, 0x33, 0x35, 7},
    {0x50, 0x14, 0x33, 0x35, 10},
    {0x50, 0x16, 0x30, 0x31, 11}, {0x50, 0x17, 0x30, 0x31, 15},
    {0x50, 0x18, 0x30, 0x31, 11}, {0x50, 0x19, 0x30, 0x31, 11},
    {0x60, 0x98, 0x31, 0x39, 5},  {0x60, 0x99, 0x31, 0x39, 29},
    {0x60, 0xA0, 0x31, 0x39, 7},  {0x60, 0xA1, 0x31, 0x31, 3},
};

// The Quillon's pages in place of or beside the N-Bus ones.
const PageLayout kQuillonLayouts[] = {
    {0x51, 0x0C, 0x30, 0x39, 10},
    {0x60, 0x9D, 0x31, 0x39, 12},
    {0x60, 0x9E, 0x31, 0x39, 24},
    {0x60, 0x9F, 0x31, 0x39, 6},
};

// Identification identifiers of 51 31 / 51 30 with their value sizes (0x15
// carries two one-byte values) and the first version that lists them.
struct IdentItem {
    std::uint8_t id;
    // Bytes of the value alone, without the identifier in front of it.
    std::uint8_t size;
    std::uint8_t versionMin;
};

const IdentItem kIdentItems[] = {
    {0x01, 21, 0x40}, {0x02, 2, 0x40}, {0x03, 3, 0x40}, {0x04, 2, 0x40}, {0x05, 3, 0x40},
    {0x06, 21, 0x40}, {0x07, 3, 0x40}, {0x08, 3, 0x40}, {0x09, 21, 0x40}, {0x0A, 1, 0x40},
    {0x0B, 5, 0x40},  {0x0C, 2, 0x40}, {0x0D, 1, 0x40}, {0x0E, 8, 0x40},  {0x0F, 21, 0x40},
    {0x10, 1, 0x40},  {0x11, 1, 0x40}, {0x12, 1, 0x40}, {0x13, 1, 0x40},  {0x14, 1, 0x40},
    {0x15, 2, 0x40},  {0x16, 1, 0x40}, {0x17, 21, 0x41}, {0x18, 2, 0x41}, {0x19, 2, 0x41},
};
constexpr std::uint8_t kIdVersion = 0x0D;
constexpr std::uint8_t kIdName = 0x0E;
constexpr std::uint8_t kIdBusStatus = 0x16;
// AppendIdentValue takes an item of this size for text, so a new 21-byte item would be filled with
// kSerialText.
constexpr std::size_t kTextIdSize = 21;

// Null also for an identifier that the version does not list yet: 0x17 is unknown to 4.0 and known
// from 4.1.
const IdentItem* FindIdentItem(std::uint8_t id, std::uint8_t version)
{
    for (const IdentItem& item : kIdentItems)
        if (item.id == id && version >= item.versionMin) return &item;
    return nullptr;
}

// High byte first: 12500 is 0x30D4 and goes out as 30 D4. Writes nothing unless both bytes fit, so
// a short page never carries half a value.
void PutBigEndian16(std::vector<std::uint8_t>& answer, std::size_t position, std::uint16_t value)
{
    if (position + 1 >= answer.size()) return;
    answer[position] = static_cast<std::uint8_t>(value >> 8);
    answer[position + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

// Cuts the text at the end of answer and never lengthens it. Shorter text leaves the bytes behind
// it as they were, and no terminator is written.
void PutText(std::vector<std::uint8_t>& answer, std::size_t position, const char* text)
{
    for (std::size_t i = 0; text[i] != '\0' && position + i < answer.size(); ++i)
        answer[position + i] = static_cast<std::uint8_t>(text[i]);
}

// The values that carry meaning on top of the zero fillers.
void FillFixedPage(const NBusPageContext& context, std::uint8_t command, std::uint8_t page,
                   std::vector<std::uint8_t>& answer)
{
    // Bytes 0 and 1 hold command and page, so values begin at 2. The single-byte writes below do
    // not check the size; they rely on the lengths in the layout tables.
    const std::uint8_t version = context.version;
    if (command == kCmdIdent && page == kPageVersion) {
        answer[2] = version;
    } else if (command == kCmdIdent && page == kPageName) {
        PutText(answer, 2, context.personality->name);
    } else if (command == kCmdIdent && page == kPageCapability) {
        // The page length sets the count: L 11 leaves room for eight capability bytes, the
        // Quillon's L 10 for seven.
        for (std::size_t i = 0; i < kNBusCapabilityBytes && 2 + i < answer.size(); ++i)
            answer[2 + i] = context.personality->capability[i];
    } else if (command == kCmdIdent && page == kPageSerial && version >= kVersion30) {
        PutText(answer, 2, kSerialText);
    } else if (command == kCmdStatus && page == kPageState) {
        answer[2] = context.state.code;
        // Below 3.0 the page reports the code alone and byte 3 stays zero.
        if (version >= kVersion30) answer[3] = context.state.number;
    } else if (command == kCmdStatus && page == kPageConfig && version < kVersion30) {
        answer[3] = context.co2Value;
    } else if (command == kCmdStatus && page == kPageMeasured && version >= kVersion30) {
        answer[2] = context.temperatureRaw;
        PutBigEndian16(answer, 3, context.supplyMillivolts);
    }
}

// Sends the identifiers in table order: 0x01 to 0x16 for 4.0, up to 0x19 from 4.1, which makes 27
// payload bytes at most.
void AnswerIdentList(std::uint8_t version, std::vector<std::uint8_t>& answer)
{
    for (const IdentItem& item : kIdentItems)
        if (version >= item.versionMin) answer.push_back(item.id);
}

void AppendIdentValue(const NBusPageContext& context, const IdentItem& item, std::vector<std::uint8_t>& answer)
{
    // The value starts right after the identifier the caller has pushed. Growing the answer first
    // gives PutText its limit, the end of this item: SIM00001 takes 8 of 21 bytes and 13 stay
    // zero.
    const std::size_t start = answer.size();
    answer.resize(start + item.size, 0);
    if (item.id == kIdVersion) answer[start] = context.version;
    else if (item.id == kIdName) PutText(answer, start, context.personality->name);
    else if (item.id == kIdBusStatus) answer[start] = kBusStatusNBus;
    else if (item.size == kTextIdSize) PutText(answer, start, kSerialText);
}

// Items for the identifiers asked for, in the order asked, as long as the
// answer stays within the longest telegram; unknown identifiers are left out.
void AnswerIdentById(const NBusPageContext& context, const std::vector<std::uint8_t>& request,
                     std::vector<std::uint8_t>& answer)
{
    // An identifier asked for twice is answered twice; a request without identifiers gets just D1
    // 30.
    for (std::size_t i = 2; i < request.size(); ++i) {
        const IdentItem* item = FindIdentItem(request[i], context.version);
        if (!item) continue;
        // Counts identifier, value and checksum on top of what is there. The first item that does
        // not fit ends the answer, even if a smaller one follows.
        if (answer.size() + 1 + item->size + 1 > kNBusMaxLength) break;
        answer.push_back(item->id);
        AppendIdentValue(context, *item, answer);
    }
}

bool AnswerEepromRead(const std::vector<std::uint8_t>& request, std::vector<std::uint8_t>& answer,
                      std::uint8_t& nakCode)
{
    if (request.size() < kEepromReadRequestBytes) {
        nakCode = kNBusNakBadParameter;
        return false;
    }
    // The address comes high byte first: 32 03 07 is answered with B2 03 07 04, another cell with
    // FF as its value.
    const std::uint16_t cell = static_cast<std::uint16_t>((request[1] << 8) | request[2]);
    answer = {static_cast<std::uint8_t>(kCmdEepromRead | kNBusPositiveBit), request[1], request[2],
              cell == kCellBusStatus ? kBusStatusNBus : kErasedCell};
    // True for the four bytes just built, since L adds one for the checksum.
    return answer.size() + 1 == kEepromReadAnswerLength;
}

bool IsPageCommand(std::uint8_t command)
{
    return command == kCmdStatus || command == kCmdIdent || command == kCmdIdent53 || command == kCmdExtStatus;
}

}  // namespace

// Has to be asked for by name: its versions overlap those of kPersonalities, the one table
// NBusPersonalityFor searches.
const NBusPersonality* QuillonPersonality()
{
    return &kQuillon;
}

// The pointer leads into a static table, so it stays valid and is not to be freed. Bytes 0x3A to
// 0x3F lie between two ranges and give null too.
const NBusPersonality* NBusPersonalityFor(std::uint8_t version)
{
    for (const NBusPersonality& p : kPersonalities)
        if (version >= p.versionMin && version <= p.versionMax) return &p;
    return nullptr;
}

// Knows the common layouts only: for 51 0C at 3.3 it gives 11 although a Quillon sends 10, and for
// 60 9D it gives 0.
std::uint8_t NBusPageLength(std::uint8_t command, std::uint8_t page, std::uint8_t version)
{
    for (const PageLayout& layout : kLayouts)
        if (layout.command == command && layout.page == page && version >= layout.versionMin &&
            version <= layout.versionMax)
            return layout.length;
    return 0;
}

// Three outcomes: true with a payload, false with a nakCode to send, and false with nakCode 0 when
// the request is not a page read or there is no personality. From 4.0 the requests 50 20, 50 30
// and 50 31 are refused here with 0x12, so NBusStatusIdAnswer has to be asked before that refusal
// is sent.
bool NBusPageAnswer(const NBusPageContext& context, const std::vector<std::uint8_t>& request,
                    std::vector<std::uint8_t>& answer, std::uint8_t& nakCode)
{
    answer.clear();
    nakCode = 0;
    if (request.empty() || !context.personality) return false;
    const std::uint8_t command = request[0];
    if (command == kCmdEepromRead) return AnswerEepromRead(request, answer, nakCode);
    if (!IsPageCommand(command)) return false;
    if (request.size() < 2) {
        nakCode = kNBusNakBadParameter;
        return false;
    }
    const std::uint8_t page = request[1];
    answer = {static_cast<std::uint8_t>(command | kNBusPositiveBit), page};
    // Below 4.0 these two pages go on to the layout tables, which lack them, and are refused.
    if (command == kCmdIdent && (page == kPageIdentList || page == kPageIdentById) &&
        context.version >= kVersion40) {
        if (page == kPageIdentList) AnswerIdentList(context.version, answer);
        else AnswerIdentById(context, request, answer);
        return true;
    }
    std::uint8_t length = 0;
    // Tried before the common table because 51 0C is in both with different lengths; a length
    // still 0 afterwards means the common layout applies.
    if (context.personality->quillonPages)
        for (const PageLayout& layout : kQuillonLayouts)
            if (layout.command == command && layout.page == page && context.version >= layout.versionMin &&
                context.version <= layout.versionMax)
                length = layout.length;
    if (length == 0) length = NBusPageLength(command, page, context.version);
    if (length == 0) {
        // Command and page are already in answer; a refusal has to leave it empty.
        answer.clear();
        nakCode = kNBusNakBadParameter;
        return false;
    }
    // L counts the payload and the checksum.
    answer.resize(static_cast<std::size_t>(length) - 1, 0);
    // Only after the resize, because the writes go to fixed positions and do not extend the
    // answer.
    FillFixedPage(context, command, page, answer);
    return true;
}

}  // namespace sim
