// Firmware selection and the images the library carries. The stand-in runs
// on its manual clock, so the library's waits for a re-enumerating adapter
// pass at once and the time they took is read off that clock.
#include <string>

#include "tests/nusb/nusb_fixture.h"

using namespace nusb_test;

namespace {
// A record is 68 bytes as the tests below read it: a data count at byte 2, up to 64 data bytes
// from byte 3, and a closing byte at 67, so 3 + 64 + 1.
const DWORD kRecordBytes = 68;
const DWORD kRecordDataBytes = 64;
// Room for the largest image in the table: 137 records of 68 bytes are 9316 bytes.
const DWORD kImageBytesMax = 16384;
const uint64_t kAfterDownloadMs = 1000;
// Added to the wait after a download, this makes 11000 ms, the span the timing checks below are
// built on.
const uint64_t kComebackLimitMs = 10000;

struct Image {
    std::vector<std::uint8_t> bytes;
    // The first record's data bytes, taken as text: the count at byte 2 gives the length, so no
    // terminator is needed. An image shorter than one record gives an empty string, which then
    // fails the prefix checks instead of reading past the vector.
    std::string Tag() const
    {
        if (bytes.size() < kRecordBytes) return std::string();
        return std::string(reinterpret_cast<const char*>(&bytes[3]), bytes[2]);
    }
};

// Callers check that find() returns 0, so this text has to open the record while more may follow
// it.
std::string TagOf(unsigned uFirmware, unsigned uGeneration)
{
    return "NUSB firmware " + std::to_string(uFirmware) + " generation " + std::to_string(uGeneration);
}

// The images downloaded, in order, as the log shows them (first 512 bytes
// each, enough for the naming record) and their sizes.
struct Download {
    std::string tag;
    std::uint32_t cbImage;
};

// Keeps the log's order, which the tests rely on to tell the loader's download from the one that
// follows it.
std::vector<Download> Downloads(const std::vector<Call>& calls)
{
    std::vector<Download> downloads;
    for (const Call& c : OfCode(calls, NUSB_IOCTL_DOWNLOAD)) {
        Image image{c.out};
        // The size comes from cbOut, not from the logged bytes, because those are cut at 512 and
        // would make long images look alike.
        downloads.push_back(Download{image.Tag(), c.cbOut});
    }
    return downloads;
}

class FirmwareTest : public NusbTest {
protected:
    // The clock is switched after the base setup and before a test plugs anything, so each wait in
    // these tests runs on the manual clock.
    void SetUp() override
    {
        NusbTest::SetUp();
        NusbStandin_UseManualClock(1);
    }
    static NusbStandinModes Modes(std::uint32_t dwIndex)
    {
        NusbStandinModes m;
        NusbStandin_GetModes(dwIndex, &m);
        return m;
    }
};

// The adapter already runs firmware 2, so the selection must end after asking for the status. The
// log is taken once into a variable because both checks have to look at the same calls.
TEST_F(FirmwareTest, RunningFirmwareTakesOneStatusQueryAndNoDownload)
{
    Plug(4, 1, 2);
    EXPECT_EQ(1u, _NUSB_SelectFirmware(4, NUSB_FW_KLINE));
    std::vector<Call> calls = TakeCalls();
    EXPECT_EQ(1u, VendorRequests(calls, kReqStatus).size());
    EXPECT_TRUE(OfCode(calls, NUSB_IOCTL_DOWNLOAD).empty());
    EXPECT_EQ(0u, NusbStandin_OpenCount(4));
}

// 0x102 has the low byte 2, which matches the running firmware 2. Compared in full, 0x102 would
// differ and start a download.
TEST_F(FirmwareTest, FirmwareNumberIsComparedByItsLowByte)
{
    Plug(0, 1, 2);
    EXPECT_EQ(1u, _NUSB_SelectFirmware(0, 0x102));
    EXPECT_TRUE(OfCode(TakeCalls(), NUSB_IOCTL_DOWNLOAD).empty());
}

// Firmware 0 is the loader, so the wanted image can go down directly. Its 9044 bytes are the 133
// records of 68 bytes that the image table lists for firmware 1, generation 1.
TEST_F(FirmwareTest, FromTheLoaderOneDownloadAndOneWait)
{
    Plug(0, 1, 0);
    uint64_t ullStart = NusbStandin_NowMs();
    ASSERT_EQ(1u, _NUSB_SelectFirmware(0, NUSB_FW_NBUS));
    std::vector<Download> downloads = Downloads(TakeCalls());
    ASSERT_EQ(1u, downloads.size());
    EXPECT_EQ(0u, downloads[0].tag.find(TagOf(1, 1)));
    EXPECT_EQ(9044u, downloads[0].cbImage);
    EXPECT_EQ(1u, Modes(0).dwRunning);
    EXPECT_EQ(0u, NusbStandin_OpenCount(0));
    // One wait ends before 11000 ms on the manual clock.
    EXPECT_LT(NusbStandin_NowMs() - ullStart, kAfterDownloadMs + kComebackLimitMs);
}

// A running firmware other than the loader is not replaced directly: the loader's image goes down
// first, then number 6. The order of the two entries is what the test is about.
TEST_F(FirmwareTest, FromAnotherFirmwareTheLoaderGoesFirst)
{
    Plug(0, 1, NUSB_FW_NEUTRAL);
    ASSERT_EQ(1u, _NUSB_SelectFirmware(0, NUSB_FW_KLINE6));
    std::vector<Download> downloads = Downloads(TakeCalls());
    ASSERT_EQ(2u, downloads.size());
    EXPECT_EQ(0u, downloads[0].tag.find(TagOf(0, 1)));
    EXPECT_EQ(0u, downloads[1].tag.find(TagOf(6, 1)));
    EXPECT_EQ(6u, Modes(0).dwRunning);
}

// Number 7 has no image, but that does not stop the first step: the loader still replaces firmware
// 1 and stays running when the selection fails.
TEST_F(FirmwareTest, NoImageLeavesTheLoaderRunning)
{
    Plug(0, 1, NUSB_FW_NBUS);
    EXPECT_EQ(0u, _NUSB_SelectFirmware(0, 7));
    std::vector<Download> downloads = Downloads(TakeCalls());
    ASSERT_EQ(1u, downloads.size());
    EXPECT_EQ(0u, downloads[0].tag.find(TagOf(0, 1)));
    EXPECT_EQ(0u, Modes(0).dwRunning);
    EXPECT_EQ(0u, NusbStandin_OpenCount(0));
}

// Success of the download is not enough, since the adapter has to appear again within the limit.
// The selection must fail at 11000 ms or later, but before 12000 ms, so the wait neither gives up
// early nor runs on.
TEST_F(FirmwareTest, AdapterThatNeverComesBackFailsAfterTheWait)
{
    Plug(0, 1, 0);
    NusbStandin_SetDownloadFault(0, NUSB_SIM_DOWNLOAD_NEVER_BACK, 0);
    uint64_t ullStart = NusbStandin_NowMs();
    EXPECT_EQ(0u, _NUSB_SelectFirmware(0, NUSB_FW_NBUS));
    uint64_t ullWaited = NusbStandin_NowMs() - ullStart;
    EXPECT_GE(ullWaited, kAfterDownloadMs + kComebackLimitMs);
    EXPECT_LT(ullWaited, kAfterDownloadMs + kComebackLimitMs + 1000);
    EXPECT_EQ(0u, NusbStandin_OpenCount(0));
    // The selection handle is closed: once back, the adapter opens again.
    NusbStandin_SetDownloadFault(0, NUSB_SIM_DOWNLOAD_NORMAL, 0);
    Plug(0, 1, 0);
    EXPECT_EQ(1u, _NUSB_Open(&hUsb, 0));
}

// The adapter does return, but with firmware 2 where 1 was asked for. The library must look at
// what runs afterwards and not take the return itself as success.
TEST_F(FirmwareTest, AdapterBackWithAnotherFirmwareFails)
{
    Plug(0, 1, 0);
    NusbStandin_SetDownloadFault(0, NUSB_SIM_DOWNLOAD_OTHER, NUSB_FW_KLINE);
    EXPECT_EQ(0u, _NUSB_SelectFirmware(0, NUSB_FW_NBUS));
    EXPECT_EQ(2u, Modes(0).dwRunning);
    EXPECT_EQ(0u, NusbStandin_OpenCount(0));
}

TEST_F(FirmwareTest, SlowAdapterIsWaitedFor)
{
    NusbStandinDevice device = Plug(0, 1, 0);
    // 9000 ms lies just inside the 10000 ms limit. The changed description takes effect through
    // the second plug call.
    device.dwComebackMs = 9000;
    NusbStandin_Plug(0, &device);
    EXPECT_EQ(1u, _NUSB_SelectFirmware(0, NUSB_FW_NBUS));
}

// Both downloads must follow the adapter's generation, the loader as well as the wanted firmware.
// The size 5508 is 81 records of 68 bytes.
TEST_F(FirmwareTest, HighSpeedAdapterTakesTheGeneration2Image)
{
    Plug(0, 2, NUSB_FW_NBUS);
    ASSERT_EQ(1u, _NUSB_SelectFirmware(0, NUSB_FW_NEUTRAL));
    std::vector<Download> downloads = Downloads(TakeCalls());
    ASSERT_EQ(2u, downloads.size());
    EXPECT_EQ(0u, downloads[0].tag.find(TagOf(0, 2)));
    EXPECT_EQ(0u, downloads[1].tag.find(TagOf(3, 2)));
    EXPECT_EQ(5508u, downloads[1].cbImage);
    EXPECT_EQ(3u, Modes(0).dwRunning);
}

TEST_F(FirmwareTest, ForeignDeviceHasNoImage)
{
    NusbStandinDevice device;
    NusbStandin_DefaultDevice(&device, 1, kSerialA);
    // This vendor number is not one the library accepts, so the selection has to fail before an
    // image is sent to a device that is not an adapter.
    device.wVendorId = 0x0549;
    NusbStandin_Plug(0, &device);
    EXPECT_EQ(0u, _NUSB_SelectFirmware(0, NUSB_FW_NBUS));
    EXPECT_TRUE(OfCode(TakeCalls(), NUSB_IOCTL_DOWNLOAD).empty());
}

// Three ways to fail: nothing plugged at index 0, an index above nine, and an adapter that the
// test itself holds open, which shuts out the selection's own open.
TEST_F(FirmwareTest, MissingOrBusyAdapterFails)
{
    EXPECT_EQ(0u, _NUSB_SelectFirmware(0, NUSB_FW_NBUS));
    EXPECT_EQ(0u, _NUSB_SelectFirmware(10, NUSB_FW_NBUS));
    Plug(0, 1, 0);
    ASSERT_EQ(1u, _NUSB_Open(&hUsb, 0));
    EXPECT_EQ(0u, _NUSB_SelectFirmware(0, NUSB_FW_NBUS));
}

struct ImageCase {
    const char* pszName;
    unsigned uFirmware;
    unsigned uGeneration;
    // Counts the end record too.
    DWORD cRecords;
};

// Eight firmware numbers in two generations each. A changed image needs its record count changed
// here, and the sizes 9044 and 5508 in the tests above if it is one of those.
const ImageCase aImageCases[] = {
    {"Loader1", 0, 1, 39},      {"Loader2", 0, 2, 39},      {"NBus1", 1, 1, 133},      {"NBus2", 1, 2, 128},
    {"KLine1", 2, 1, 117},      {"KLine2", 2, 2, 113},      {"Neutral1", 3, 1, 78},    {"Neutral2", 3, 2, 81},
    {"KLine4_1", 4, 1, 117},    {"KLine4_2", 4, 2, 113},    {"Fw5_1", 5, 1, 117},      {"Fw5_2", 5, 2, 121},
    {"KLine6_1", 6, 1, 117},    {"KLine6_2", 6, 2, 113},    {"Fw99_1", 99, 1, 135},    {"Fw99_2", 99, 2, 137},
};

class ImageTest : public FirmwareTest, public ::testing::WithParamInterface<ImageCase> {};

TEST_P(ImageTest, ImageHasItsRecordsAndEndsWithAnEndRecord)
{
    const ImageCase& c = GetParam();
    // Selecting the loader from another firmware downloads it (twice: to
    // bring it back, then as the firmware asked for).
    Plug(0, static_cast<std::uint8_t>(c.uGeneration), c.uFirmware ? 0 : NUSB_FW_NBUS);
    // Firmware 0 starts from firmware 1, because with the loader already running nothing would be
    // downloaded and there would be no image to read.
    ASSERT_EQ(1u, _NUSB_SelectFirmware(0, c.uFirmware));
    Image image;
    image.bytes.resize(kImageBytesMax);
    // The buffer is first opened to its full size, then cut to the length returned, so the next
    // check compares the real image size.
    image.bytes.resize(NusbStandin_LastImage(0, image.bytes.data(), kImageBytesMax));
    ASSERT_EQ(c.cRecords * kRecordBytes, image.bytes.size());
    EXPECT_EQ(0u, image.Tag().find(TagOf(c.uFirmware, c.uGeneration)));
    for (DWORD r = 0; r < c.cRecords; r++) {
        const std::uint8_t* pb = &image.bytes[r * kRecordBytes];
        SCOPED_TRACE(r);
        // The end record is 68 zero bytes. Its count of 0 is what the check below forbids for the
        // records before it.
        if (r + 1 == c.cRecords) {
            for (DWORD i = 0; i < kRecordBytes; i++) ASSERT_EQ(0, pb[i]);
            continue;
        }
        ASSERT_GT(pb[2], 0);
        ASSERT_LE(pb[2], kRecordDataBytes);
        // Unused data bytes hold 0xFF: with a count of 10, bytes 13 to 66 are checked. Byte 67
        // lies outside the data and must be 0.
        for (DWORD i = 3 + pb[2]; i < 3 + kRecordDataBytes; i++) ASSERT_EQ(0xFF, pb[i]);
        ASSERT_EQ(0, pb[kRecordBytes - 1]);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, ImageTest, ::testing::ValuesIn(aImageCases),
                         [](const auto& info) { return std::string(info.param.pszName); });
}  // namespace
