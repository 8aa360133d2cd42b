// What NUSBLib puts on the wire to the driver, byte for byte, as the
// stand-in's log of control calls shows it: telegram packets, receive
// reads, vendor request blocks, EEPROM pieces.
#include <string>

#include "tests/nusb/nusb_fixture.h"

using namespace nusb_test;

namespace {
const std::uint8_t kFwNBus = 1;
const std::uint8_t kFwNeutral = 3;
// The size of one full-speed packet. The first packet of a telegram spends two bytes of it on the
// count, which leaves 62 for data.
const DWORD kFsPacket = 64;
const DWORD kHsOutPacket = 512;

// Since 7 is odd, 256 positions in a row all get different values, and neighbours differ by 7. A
// packet shifted, swapped or repeated therefore shows up in a byte comparison.
BYTE DataByte(DWORD i) { return static_cast<BYTE>(i * 7 + 1); }

// The whole data array is filled, not just cbData bytes, because the packets also carry what lies
// behind the telegram's end and the layout tests compare that too.
void FillTx(NusbTxData* pTx, DWORD cbData)
{
    pTx->cb = sizeof(NusbTxData);
    pTx->cbData = cbData;
    for (DWORD i = 0; i < NUSB_MAX_DATA; i++) pTx->abData[i] = DataByte(i);
}

// The packet a full-speed pipe must carry for a telegram of cbData bytes.
std::vector<std::uint8_t> ExpectedFsPacket(DWORD dwPipe, DWORD cbData)
{
    // Starts as zeros, which is what the last packet must hold behind the end of the data.
    std::vector<std::uint8_t> packet(kFsPacket, 0);
    if (dwPipe == 0) {
        // The count goes low byte first: 260 is 0x0104 and becomes 4, 1.
        packet[0] = static_cast<BYTE>(cbData);
        packet[1] = static_cast<BYTE>(cbData >> 8);
        for (DWORD i = 0; i < 62; i++) packet[2 + i] = DataByte(i);
        return packet;
    }
    // Pipe 1 starts at data position 62, pipe 2 at 126 and pipe 4 at 254. Pipe 4 gets the last six
    // positions, 254 to 259, and its other 58 bytes stay zero.
    DWORD iFirst = 62 + (dwPipe - 1) * kFsPacket;
    for (DWORD i = 0; i < kFsPacket && iFirst + i < NUSB_MAX_DATA; i++) packet[i] = DataByte(iFirst + i);
    return packet;
}

struct TxCase {
    const char* pszName;
    std::uint8_t bGeneration;
    DWORD cbData;
    std::vector<DWORD> adwPipes;  // in the order written
};

// The full-speed rows sit on the packet limits: 62 bytes fill pipe 0, 63 need pipe 1, 126 is 62 +
// 64, and 127 needs pipe 2. An empty telegram still sends its count. At high speed 2 + 260 bytes
// fit into one 512-byte packet.
const TxCase aTxCases[] = {
    {"FullSpeed62OnePacket", 1, 62, {0}},
    {"FullSpeed63TailFirst", 1, 63, {1, 0}},
    {"FullSpeed126", 1, 126, {1, 0}},
    {"FullSpeed127", 1, 127, {2, 1, 0}},
    {"FullSpeed260AllPipes", 1, 260, {4, 3, 2, 1, 0}},
    {"FullSpeedEmpty", 1, 0, {0}},
    {"HighSpeed5", 2, 5, {0}},
    {"HighSpeed260", 2, 260, {0}},
};

class TxLayoutTest : public NusbTest, public ::testing::WithParamInterface<TxCase> {};

// Two views of one transmit: first the packets as the driver got them, then the bytes that came
// out on the line. The packet with the count goes last, so the adapter has the tail by the time it
// learns the length.
TEST_P(TxLayoutTest, PacketsGoTailFirstByteForByte)
{
    const TxCase& c = GetParam();
    Plug(0, c.bGeneration, kFwNBus);
    OpenStarted(0);
    NusbTxData tx;
    FillTx(&tx, c.cbData);
    ASSERT_EQ(1u, _NUSB_TxData(hUsb, &tx));
    std::vector<Call> writes = OfCode(TakeCalls(), NUSB_IOCTL_WRITE_PIPE);
    ASSERT_EQ(c.adwPipes.size(), writes.size());
    for (size_t i = 0; i < writes.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.adwPipes[i], writes[i].Pipe());
        // The input of a pipe write is the pipe number alone. The packet itself is in the output
        // buffer, hence cbOut and out below.
        EXPECT_EQ(sizeof(DWORD), writes[i].in.size());
        if (c.bGeneration == 1) {
            EXPECT_EQ(kFsPacket, writes[i].cbOut);
            EXPECT_EQ(ExpectedFsPacket(writes[i].Pipe(), c.cbData), writes[i].out);
        } else {
            ASSERT_EQ(kHsOutPacket, writes[i].cbOut);
            EXPECT_EQ(c.cbData & 0xFF, writes[i].out[0]);
            EXPECT_EQ(c.cbData >> 8, writes[i].out[1]);
            // All 260 data positions are compared whatever cbData says, so even the 5-byte
            // telegram carries the rest of the array behind it. The count in the first two bytes
            // is what limits the telegram.
            for (DWORD j = 0; j < NUSB_MAX_DATA; j++) ASSERT_EQ(DataByte(j), writes[i].out[2 + j]) << j;
        }
    }
    // The stand-in's firmware put exactly the telegram on the line.
    NusbStandin_UseManualClock(1);
    // Two seconds pass on the clock at once, so even the longest telegram needs no real waiting.
    NusbStandin_AdvanceMs(2000);
    NusbRxData rx = {};
    rx.cb = sizeof rx;
    ASSERT_EQ(1u, _NUSB_RxData(hUsb, &rx));
    std::vector<std::uint8_t> heard(NUSB_MAX_DATA);
    heard.resize(NusbStandin_LineHeard(0, heard.data(), NUSB_MAX_DATA));
    // The length check shows that padding and left-over array bytes from the packets do not reach
    // the line.
    ASSERT_EQ(c.cbData, heard.size());
    for (DWORD j = 0; j < c.cbData; j++) EXPECT_EQ(DataByte(j), heard[j]) << j;
}

INSTANTIATE_TEST_SUITE_P(Transmit, TxLayoutTest, ::testing::ValuesIn(aTxCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

using TransferTest = NusbTest;

// Mended: the last full-speed packet covers data positions up to 317, past
// the 268-byte record; only the record's own bytes may be read.
TEST_F(TransferTest, LastTransmitPacketReadsNothingBeyondTheRecord)
{
    // The record ends right where an untouchable page starts, so a single byte read past it stops
    // the test. With 260 data bytes all five pipes are used, which brings the last packet into
    // play.
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    RecordAtPageEnd<NusbTxData> tx;
    FillTx(tx.get(), NUSB_MAX_DATA);
    ASSERT_EQ(1u, _NUSB_TxData(hUsb, tx.get()));
    std::vector<Call> writes = OfCode(TakeCalls(), NUSB_IOCTL_WRITE_PIPE);
    ASSERT_EQ(4u, writes.front().Pipe());
    // The tail goes first, so front() is pipe 4. It starts at position 254, and 260 - 254 leaves
    // six bytes that come from the record.
    for (DWORD i = 0; i < 6; i++) EXPECT_EQ(DataByte(254 + i), writes.front().out[i]);
}

// 200 bytes need four packets, since 62 + 64 + 64 reaches just 190. The adapter goes away after
// the handle was opened, so the first write fails and the other three must not be tried. The
// failed write itself is in the log.
TEST_F(TransferTest, FailedPacketEndsTheTransmitAfterThePacketsWritten)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    NusbTxData tx;
    FillTx(&tx, 200);
    NusbStandin_Unplug(0);
    EXPECT_EQ(0u, _NUSB_TxData(hUsb, &tx));
    EXPECT_EQ(1u, OfCode(TakeCalls(), NUSB_IOCTL_WRITE_PIPE).size());
}

// The count the adapter reports and the count the record ends up with are kept apart, because they
// differ when the report claims too much.
struct RxCase {
    const char* pszName;
    std::uint8_t bGeneration;
    std::uint16_t wCount;         // count field of the report
    std::vector<DWORD> adwPipes;  // reads in order
    DWORD cbData;                 // what the record then says
};

// The first packet carries 56 data bytes, so 8 of its 64 go to the report's header: 57 bytes need
// a second read and 121 a third. Full speed takes each packet from the next pipe, 5 to 9, while
// high speed reads pipe 1 again and again.
const RxCase aRxCases[] = {
    {"FullSpeed56OneRead", 1, 56, {5}, 56},
    {"FullSpeed57TwoReads", 1, 57, {5, 6}, 57},
    {"FullSpeed120", 1, 120, {5, 6}, 120},
    {"FullSpeed121", 1, 121, {5, 6, 7}, 121},
    {"FullSpeed260FiveReads", 1, 260, {5, 6, 7, 8, 9}, 260},
    {"FullSpeedCountAbove260IsCut", 1, 300, {5, 6, 7, 8, 9}, 260},
    {"HighSpeed56OneRead", 2, 56, {1}, 56},
    {"HighSpeed57TwoReads", 2, 57, {1, 1}, 57},
    {"HighSpeed260FiveReads", 2, 260, {1, 1, 1, 1, 1}, 260},
};

class RxLayoutTest : public NusbTest, public ::testing::WithParamInterface<RxCase> {};

// Mended as well: a count beyond abData is cut, and nothing lands past the
// record, which sits right before a page that may not be touched.
TEST_P(RxLayoutTest, ReportIsReadInPacketsAndKeptInsideTheRecord)
{
    const RxCase& c = GetParam();
    Plug(0, c.bGeneration, kFwNBus);
    OpenStarted(0);
    // 320 bytes are more than the largest count of 300, so the adapter really has data behind
    // position 260, and a missing cut would bring it in.
    std::vector<std::uint8_t> data(320);
    for (size_t i = 0; i < data.size(); i++) data[i] = DataByte(static_cast<DWORD>(i));
    NusbStandin_QueueReport(0, USBRS_RXDATA, 0x01020304, c.wCount, data.data(), static_cast<uint32_t>(data.size()));
    RecordAtPageEnd<NusbRxData> rx;
    rx->cb = sizeof(NusbRxData);
    ASSERT_EQ(1u, _NUSB_RxData(hUsb, rx.get()));
    std::vector<Call> reads = OfCode(TakeCalls(), NUSB_IOCTL_READ_PIPE);
    ASSERT_EQ(c.adwPipes.size(), reads.size());
    for (size_t i = 0; i < reads.size(); i++) {
        EXPECT_EQ(c.adwPipes[i], reads[i].Pipe()) << i;
        // Each read asks for a full 64 bytes, the last one too. At 260 bytes the first four reads
        // bring 56 + 3 * 64 = 248 bytes, so the fifth has 12 that belong in the record and 52 that
        // must not be stored there.
        EXPECT_EQ(kFsPacket, reads[i].cbOut) << i;
    }
    EXPECT_EQ(sizeof(NusbRxData), rx->cb);
    EXPECT_EQ(USBRS_RXDATA, rx->dwStatus);
    EXPECT_EQ(0x01020304u, rx->dwValue);
    ASSERT_EQ(c.cbData, rx->cbData);
    // The comparison runs across all packet limits, so a packet stored at a wrong offset is found
    // here.
    for (DWORD i = 0; i < rx->cbData; i++) ASSERT_EQ(DataByte(i), rx->abData[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Receive, RxLayoutTest, ::testing::ValuesIn(aRxCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST_F(TransferTest, EepromIsReadAndWrittenInPiecesOf64)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    BYTE abStored[100];
    for (DWORD i = 0; i < sizeof abStored; i++) abStored[i] = DataByte(i);
    // The last argument picks the direction: 1 stores into the adapter's memory, and 0, used at
    // the end of this test, fetches from it. Neither goes through the library, so a fault in its
    // read cannot hide one in its write.
    NusbStandin_Memory(0, 0, 0x0010, abStored, sizeof abStored, 1);

    BYTE abRead[100] = {};
    ASSERT_EQ(1u, _NUSB_ReadEEPROM(hUsb, 0x0010, abRead, sizeof abRead));
    EXPECT_EQ(0, memcmp(abStored, abRead, sizeof abRead));
    std::vector<Call> reads = VendorRequests(TakeCalls(), kReqEeprom);
    ASSERT_EQ(2u, reads.size());
    EXPECT_EQ(0x0010, reads[0].Value());
    EXPECT_EQ(64u, reads[0].cbOut);
    // The second piece starts 64 further on, at 0x0010 + 0x40 = 0x0050, and asks for the remaining
    // 100 - 64 = 36 bytes.
    EXPECT_EQ(0x0050, reads[1].Value());
    EXPECT_EQ(36u, reads[1].cbOut);
    for (const Call& c : reads) {
        EXPECT_EQ(1, c.Direction());
        // For an EEPROM read the length field stays 0, and the size of the output buffer alone
        // says how much is wanted.
        EXPECT_EQ(0, c.Length());
    }

    BYTE abWrite[100];
    // These bytes differ from the stored ones at each position, as 160 + i and 7 * i + 1 never
    // agree in their low eight bits. A piece that was not written is therefore found in the final
    // comparison.
    for (DWORD i = 0; i < sizeof abWrite; i++) abWrite[i] = static_cast<BYTE>(0xA0 + i);
    ASSERT_EQ(1u, _NUSB_WriteEEPROM(hUsb, 0x0010, abWrite, sizeof abWrite));
    std::vector<Call> writes = VendorRequests(TakeCalls(), kReqEeprom);
    ASSERT_EQ(2u, writes.size());
    EXPECT_EQ(0, writes[0].Direction());
    EXPECT_EQ(0x0010, writes[0].Value());
    // On a write the bytes travel inside the request block, so they are read from Data() and not
    // from the output buffer.
    EXPECT_EQ(std::vector<std::uint8_t>(abWrite, abWrite + 64), writes[0].Data());
    EXPECT_EQ(0x0050, writes[1].Value());
    EXPECT_EQ(std::vector<std::uint8_t>(abWrite + 64, abWrite + 100), writes[1].Data());
    BYTE abNow[100] = {};
    NusbStandin_Memory(0, 0, 0x0010, abNow, sizeof abNow, 0);
    EXPECT_EQ(0, memcmp(abWrite, abNow, sizeof abNow));
}

// A count of zero is a success with nothing to do. The empty log shows that the library does not
// send a request for zero bytes.
TEST_F(TransferTest, EepromCountZeroSucceedsWithoutRequest)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    BYTE b = 0;
    EXPECT_EQ(1u, _NUSB_ReadEEPROM(hUsb, 0x1234, &b, 0));
    EXPECT_TRUE(TakeCalls().empty());
}

// 200 bytes take four pieces, three of 64 and one of 8. The first one fails, so a single request
// in the log means the rest were not tried.
TEST_F(TransferTest, FailedPieceEndsTheRead)
{
    Plug(0, 1, kFwNBus);
    OpenStarted(0);
    BYTE ab[200];
    NusbStandin_FailRequest(0, kReqEeprom, 1);
    EXPECT_EQ(0u, _NUSB_ReadEEPROM(hUsb, 0, ab, sizeof ab));
    EXPECT_EQ(1u, VendorRequests(TakeCalls(), kReqEeprom).size());
}

struct IdsCase {
    const char* pszName;
    std::uint16_t wVendor;
    std::uint16_t wProduct;
    // Also decides the results further down: a device that is not asked has no known generation,
    // and the library then refuses to send or receive.
    bool fStatusAsked;
};

// Two vendor and two product numbers are accepted. Each foreign row changes one of the two to an
// unknown value and keeps the other good, so both have to be checked.
const IdsCase aIdsCases[] = {
    {"Vendor547Product666", 0x0547, 0x0666, true},
    {"Vendor547Product667", 0x0547, 0x0667, true},
    {"Vendor548Product666", 0x0548, 0x0666, true},
    {"ForeignVendor549", 0x0549, 0x0666, false},
    {"ForeignProduct668", 0x0548, 0x0668, false},
};

class DeviceIdsTest : public NusbTest, public ::testing::WithParamInterface<IdsCase> {};

// Opening and reading the version succeed even for a foreign device. What differs is that no
// status request is made, and the firmware and hardware fields come back as 0.
TEST_P(DeviceIdsTest, OnlyTheAdapterIsAskedForItsStatus)
{
    const IdsCase& c = GetParam();
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 1, kSerialA);
    device.bFirmware = kFwNBus;
    device.wVendorId = c.wVendor;
    device.wProductId = c.wProduct;
    NusbStandin_Plug(0, &device);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    NusbVersion v = {};
    ASSERT_EQ(1u, _NUSB_GetVersion(hUsb, &v));
    EXPECT_EQ(c.fStatusAsked ? 1u : 0u, VendorRequests(TakeCalls(), kReqStatus).size());
    EXPECT_EQ(c.fStatusAsked ? 1u : 0u, v.dwFirmware);
    // The generation is in the upper word and the firmware revision in the lower, here 1 and 1.
    EXPECT_EQ(c.fStatusAsked ? 0x00010001u : 0u, v.dwHwRevision);
    // Without a generation the library neither sends nor receives.
    NusbTxData tx;
    FillTx(&tx, 10);
    NusbRxData rx = {};
    rx.cb = sizeof rx;
    EXPECT_EQ(c.fStatusAsked ? 1u : 0u, _NUSB_TxData(hUsb, &tx));
    EXPECT_EQ(c.fStatusAsked ? 1u : 0u, _NUSB_RxData(hUsb, &rx));
}

INSTANTIATE_TEST_SUITE_P(Status, DeviceIdsTest, ::testing::ValuesIn(aIdsCases),
                         [](const auto& info) { return std::string(info.param.pszName); });

// A call and the full list of requests it must cause. The test compares the list's length with the
// log, so an extra request fails as much as a missing one.
struct RequestCase {
    const char* pszName;
    std::uint8_t bFirmware;
    DWORD (*pfnCall)(NusbHandle* h);
    // every vendor request made, in order: direction, request, value, length field, data, bytes asked
    struct Block {
        std::uint8_t bDirection;
        std::uint8_t bRequest;
        std::uint16_t wValue;
        // The block's own length field, which is not always the number of bytes asked for: the
        // timer leaves it 0 while asking for 4, and the neutral receive puts 17 in both.
        std::uint16_t wLength;
        std::vector<std::uint8_t> data;
        std::uint32_t cbAsk;
    };
    std::vector<Block> blocks;
};

// Words inside the data go low byte first: 500 is 0x01F4 and becomes 0xF4, 1, and 2400 is 0x0960
// and becomes 0x60, 0x09. The five noise words make 10 bytes. The NBus block setting is two
// requests, and the version must come before the baud rate.
const RequestCase aRequestCases[] = {
    {"Reset", kFwNBus, [](NusbHandle* h) { return _NUSB_Reset(h); }, {{1, 0x42, 0, 0, {}, 0}}},
    {"Start", kFwNBus, [](NusbHandle* h) { return _NUSB_Start(h); }, {{1, 0x43, 0, 0, {}, 0}}},
    {"Timer", kFwNBus,
     [](NusbHandle* h) {
         DWORD dw;
         return _NUSB_Get1msTimer(h, &dw);
     },
     {{1, 0x41, 0, 0, {}, 4}}},
    {"NBusSetBlockVersionThenBaud", kFwNBus, [](NusbHandle* h) { return _NUSB_NBUS_SetBlock(h, 0x33, 9600); },
     {{1, 0x51, 0x33, 0, {}, 0}, {1, 0x50, 9600, 0, {}, 0}}},
    {"NBusNoiseFiveWords", kFwNBus,
     [](NusbHandle* h) { return _NUSB_NBUS_SimulateNoise(h, 10, 500, 20, 0x0304, 7); },
     {{0, 0x52, 0, 10, {10, 0, 0xF4, 1, 20, 0, 4, 3, 7, 0}, 0}}},
    {"KLineSetBlock", 2, [](NusbHandle* h) { return _NUSB_KLINE_SetBlock(h, 10400); },
     {{1, 0x50, 10400, 0, {}, 0}}},
    {"GatewayNewConfig", 99, [](NusbHandle* h) { return _NUSB_Gateway_NewConfig(h); }, {{1, 0x50, 0, 0, {}, 0}}},
    {"NeutralSetBaud", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetBaud(h, 2400, 2); },
     {{0, 0x53, 0, 3, {0x60, 0x09, 2}, 0}}},
    {"NeutralStatus", kFwNeutral,
     [](NusbHandle* h) {
         BYTE a, b, c;
         return _NUSB_Neutral_Status(h, &a, &b, &c);
     },
     {{1, 0x50, 0, 0, {}, 3}}},
    {"NeutralTx", kFwNeutral,
     [](NusbHandle* h) {
         const BYTE ab[3] = {0x11, 0x22, 0x33};
         return _NUSB_Neutral_Tx(h, ab, 3);
     },
     {{0, 0x51, 0, 3, {0x11, 0x22, 0x33}, 0}}},
    {"NeutralRxAsksInLengthField", kFwNeutral,
     [](NusbHandle* h) {
         BYTE ab[64];
         // The count is an input here: 17 has to show up both in the length field and as the bytes
         // asked for.
         BYTE cb = 17;
         return _NUSB_Neutral_Rx(h, ab, &cb);
     },
     {{1, 0x52, 0, 17, {}, 17}}},
    {"NeutralSetTxState", kFwNeutral, [](NusbHandle* h) { return _NUSB_Neutral_SetTxState(h, 1); },
     {{0, 0x54, 0, 1, {1}, 0}}},
};

class RequestBlockTest : public NusbTest, public ::testing::WithParamInterface<RequestCase> {};

// The whole log is compared, not just the vendor requests, so a call of another kind made on the
// way would fail the count. As with the argument cases, the log has to be empty once the handle is
// started.
TEST_P(RequestBlockTest, VendorRequestBlocksAreExact)
{
    const RequestCase& c = GetParam();
    Plug(0, 1, c.bFirmware);
    OpenStarted(0);
    EXPECT_EQ(1u, c.pfnCall(hUsb));
    std::vector<Call> calls = TakeCalls();
    ASSERT_EQ(c.blocks.size(), calls.size());
    for (size_t i = 0; i < calls.size(); i++) {
        SCOPED_TRACE(i);
        const Call& call = calls[i];
        ASSERT_EQ(NUSB_IOCTL_VENDOR_REQUEST, call.dwCode);
        // The block has one fixed size, whether it carries data or not. This is asserted before
        // the fields because the lines below index into it.
        ASSERT_EQ(74u, call.in.size());
        EXPECT_EQ(c.blocks[i].bDirection, call.Direction());
        EXPECT_EQ(2, call.in[1]) << "type";
        EXPECT_EQ(0, call.in[2]) << "recipient";
        EXPECT_EQ(c.blocks[i].bRequest, call.Request());
        EXPECT_EQ(c.blocks[i].wValue, call.Value());
        // The two index bytes are joined with OR, so the result is 0 just when both are.
        EXPECT_EQ(0, call.in[6] | call.in[7]) << "index";
        EXPECT_EQ(c.blocks[i].wLength, call.Length());
        // Data is compared for direction 0, where the block carries it to the adapter. With
        // direction 1 the length field can be set without data in the block, as in the neutral
        // receive with 17.
        if (call.Direction() == 0) {
            EXPECT_EQ(c.blocks[i].data, call.Data());
        }
        EXPECT_EQ(c.blocks[i].cbAsk, call.cbOut);
    }
}

INSTANTIATE_TEST_SUITE_P(Requests, RequestBlockTest, ::testing::ValuesIn(aRequestCases),
                         [](const auto& info) { return std::string(info.param.pszName); });
}  // namespace
