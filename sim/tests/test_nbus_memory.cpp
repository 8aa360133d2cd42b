// The simulated heater's fault memory by generation and its status
// identifiers and history from 4.0, asked directly (the wire is
// test_nbus_device.cpp's business).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/nbus_device.h"
#include "lib/nbus_fault_memory.h"
#include "lib/nbus_frame.h"
#include "lib/nbus_status_ids.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Puts requests straight to the fault memory and to the status identifier function, with no frame,
// checksum or line, and compares the raw payloads. Knobs turns a settings text into the fault
// memory's part of the configuration, and Ask gathers the results of one call into an Asked value.
// Two kinds of failure are kept apart: a false return means the request belongs to someone else,
// while true with a nonzero nak means it was recognised and refused. The version passed with a
// request selects the answer's form, so one memory setting serves several generations.
sim::NBusFaultKnobs Knobs(const std::string& text)
{
    sim::NBusConfig config;
    std::string error;
    EXPECT_TRUE(sim::ParseNBusConfig("nbus " + text, config, error)) << error;
    return config.faultMemory;
}

struct Asked {
    bool handled;
    Bytes answer;
    std::uint8_t nak;
    bool cleared;
};

// The result starts zeroed, so nak and cleared read as 0 and false if the memory leaves them
// alone. The memory is taken by reference because a clearing request has to change the caller's
// object.
Asked Ask(sim::NBusFaultMemory& memory, std::uint8_t version, const Bytes& request)
{
    Asked a = {};
    a.handled = memory.Answer(version, request, a.answer, a.nak, a.cleared);
    return a;
}

TEST(NBusFaultMemory, ListsDetailsAndClearsByGeneration)
{
    struct Case {
        const char* name;
        std::uint8_t version;
        Bytes request;
        Bytes answer;
        std::uint8_t nak;
    };
    // The setting stores 0x21 with a count of 1, since none is given, and 0x42 with 3. The 3.x
    // list has two bytes per fault, 21 1 and 42 3, and the 4.x list three. Slots in 2.x count from
    // 1, so slot 2 is 0x42, and an empty slot is answered with code 0 instead of being refused.
    const Case cases[] = {
        {"3.x list", 0x33, {0x56, 0x01}, {0xD6, 0x01, 2, 0x21, 1, 0x42, 3}, 0},
        {"4.x list with counters", 0x41, {0x56, 0x01}, {0xD6, 0x01, 2, 0x21, 1, 1, 0x42, 3, 2}, 0},
        {"3.x details", 0x33, {0x56, 0x02, 0x42}, {0xD6, 0x02, 0x42, 3, 2, 0x04, 0x00, 70, 0x30, 0xD4, 0, 123, 45}, 0},
        {"3.x details of no fault", 0x33, {0x56, 0x02, 0x55}, {}, sim::kNBusNakBadParameter},
        {"4.x environment", 0x40, {0x56, 0x20, 0x21}, {0xD6, 0x20, 0x21, 1, 1, 0x0C, 70, 0x0E, 0x30, 0xD4, 0x28, 0x04}, 0},
        {"no 56 20 below 4.0", 0x33, {0x56, 0x20, 0x21}, {}, sim::kNBusNakBadParameter},
        {"2.x slot 2", 0x25, {0x50, 0x01, 0x02}, {0xD0, 0x01, 0x42, 0x60, 2, 0x04, 70}, 0},
        {"2.x slot 3 empty", 0x25, {0x50, 0x01, 0x03}, {0xD0, 0x01, 0x00, 0x00, 0, 0x04, 70}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::NBusFaultMemory memory(Knobs("stored-faults=0x21,0x42:3"));
        const Asked a = Ask(memory, c.version, c.request);
        EXPECT_TRUE(a.handled);
        EXPECT_EQ(c.answer, a.answer);
        EXPECT_EQ(c.nak, a.nak);
    }
    for (std::uint8_t version : {0x25, 0x33}) {
        sim::NBusFaultMemory memory(Knobs("stored-faults=0x21"));
        // The clearing request differs by generation: 52 below 3.0 and 56 03 from there on.
        const Asked a = Ask(memory, version, version < 0x30 ? Bytes{0x52} : Bytes{0x56, 0x03});
        EXPECT_TRUE(a.cleared);
        EXPECT_EQ(0u, memory.Count());
        EXPECT_FALSE(Ask(memory, version, {0x51, 0x0A}).handled) << "not a fault request";
    }
}

TEST(NBusFaultMemory, ReportedCountFillsTheLongestList)
{
    sim::NBusFaultMemory memory(Knobs("stored-faults=0x21,0x22 fault-count=88"));
    const Asked a = Ask(memory, 0x33, {0x56, 0x01});
    // Three leading bytes and 88 pairs make 179, and the checksum counted in L brings it to
    // exactly the permitted maximum.
    ASSERT_EQ(3u + 2u * 88u, a.answer.size());
    EXPECT_EQ(sim::kNBusMaxLength, a.answer.size() + 1) << "L 180";
    // Entry 87 is the last of 0 to 87 and begins at index 177. It holds the second stored code,
    // although just two faults were stored.
    EXPECT_EQ(0x22, a.answer[3 + 2 * 87]);
}

TEST(NBusFaultMemory, KnobsRefuseWhatTheMemoryCannotHold)
{
    sim::NBusConfig config;
    std::string error;
    EXPECT_FALSE(sim::ParseNBusConfig("nbus stored-faults=1,2,3,4,5,6,7,8,9", config, error)) << "nine faults";
    EXPECT_FALSE(sim::ParseNBusConfig("nbus stored-faults=0", config, error)) << "code 0 is no fault";
    EXPECT_FALSE(sim::ParseNBusConfig("nbus fault-count=300", config, error));
    // Eight is the largest number accepted, so this and the nine above pin both sides of the
    // limit.
    EXPECT_TRUE(sim::ParseNBusConfig("nbus stored-faults=1,2,3,4,5,6,7,8", config, error)) << error;
}

TEST(NBusStatusIds, ListsAndValuesByVersion)
{
    sim::NBusPageContext context = {0x40, sim::NBusPersonalityFor(0x40), {0x04, 0x00}};
    Bytes answer;
    std::uint8_t nak = 0;
    ASSERT_TRUE(sim::NBusStatusIdAnswer(context, {0x50, 0x31}, answer, nak));
    EXPECT_EQ(0x4C, answer.back()) << "4.0 ends at 0x4C";
    // Just the version changes here; the personality in the context is still the one made for 4.0,
    // so the longer list comes from the version.
    context.version = 0x41;
    ASSERT_TRUE(sim::NBusStatusIdAnswer(context, {0x50, 0x31}, answer, nak));
    EXPECT_EQ(0x75, answer.back());
    EXPECT_EQ((Bytes{0xD0, 0x31, 0x01, 0x02}), Bytes(answer.begin(), answer.begin() + 4));

    // Values differ in width: 0C and 28 take one byte and 0E takes two, 30 D4. An unknown
    // identifier is left out without a gap or a refusal, so a reader has to go by the identifiers
    // in the answer.
    ASSERT_TRUE(sim::NBusStatusIdAnswer(context, {0x50, 0x30, 0x0C, 0x4D, 0x0E, 0x28}, answer, nak));
    EXPECT_EQ((Bytes{0xD0, 0x30, 0x0C, 70, 0x0E, 0x30, 0xD4, 0x28, 0x04}), answer) << "0x4D is no identifier";
    context.version = 0x33;
    EXPECT_FALSE(sim::NBusStatusIdAnswer(context, {0x50, 0x31}, answer, nak)) << "no identifiers below 4.0";
}

TEST(NBusStatusIds, HistoryHasThreeRecordsPerIdentifier)
{
    const sim::NBusPageContext context = {0x41, sim::NBusPersonalityFor(0x41), {0x04, 0x00}};
    Bytes answer;
    std::uint8_t nak = 0;
    for (std::uint8_t id = 0x01; id <= 0x18; id++) {
        ASSERT_TRUE(sim::NBusStatusIdAnswer(context, {0x50, 0x20, id}, answer, nak));
        ASSERT_EQ(0, nak);
        EXPECT_EQ(id, answer[2]);
        // After the three leading bytes the records must divide evenly: a one-byte value gives 3
        // bytes and a two-byte value gives 6.
        EXPECT_EQ(0u, (answer.size() - 3) % sim::kNBusHistoryRecords) << static_cast<int>(id);
    }
    // One past the last identifier is still handled, with the refusal in nak, unlike the false
    // return for versions below 4.0.
    ASSERT_TRUE(sim::NBusStatusIdAnswer(context, {0x50, 0x20, 0x19}, answer, nak));
    EXPECT_EQ(sim::kNBusNakBadParameter, nak);
}

}  // namespace
