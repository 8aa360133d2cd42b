// The device dialogs against the fake device record: the supply-voltage and
// glow-plug adjustments (modal, driven by a dialog script) and the free
// telegram and three-byte command dialogs (modeless, driven by commands and
// message pumping). Boxes are answered by the message-box script; nothing
// here reaches a real device or the N-Bus simulator.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/clock.h"
#include "core/devices.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "ui/protview.h"
#include "core/settings.h"
#include "core/terminal.h"
#include "core/nbus_shared.h"
#include "dialogs/device_dialogs.h"
#include "resources/string_ids.h"
#include "tests/support/dialog_script.h"
#include "tests/support/fake_device.h"
#include "tests/support/frame_stub.h"
#include "tests/support/mdi_test_frame.h"
#include "tests/support/program_state.h"
#include "ui/device_dialogs.h"
#include "ui/dialog_util.h"
#include "ui/fuel_prime.h"
#include "ui/telegram_send.h"
#include "ui/ui.h"

namespace {

// Bound of a wait that ends early unless something is broken.
const DWORD kPumpBoundMs = 20000;

DWORD HelpId(HWND hDlg) { return static_cast<DWORD>(SendMessageW(hDlg, WM_QUERY_HELP_ID, 0, 0)); }

// Keeps the order of the log, so comparing the result with a list checks which boxes came, how
// many and in what order.
std::vector<UINT> BoxTexts(const ScopedMsgBoxScript& boxes)
{
    std::vector<UINT> ids;
    for (const MsgBoxLogEntry& e : boxes.Log()) ids.push_back(e.idText);
    return ids;
}

// Gives each test a fake device in slot 0 of its own table, fresh settings and program state, and
// a script that answers the message boxes. The state is global, so TearDown has to put it back for
// the next test.
class DeviceDialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetTestProgramState();
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
        InitCommonControlsEx(&icc);
        ResetSettings();
        // Saved before pTable is pointed at the fixture's table, so that TearDown brings back the
        // environment from before the test.
        savedEnv = DeviceEnv;
        fake.Install(aTable, 0);
        DeviceEnv.pTable = aTable;
        Program.iCurDevice = 0;
    }
    void TearDown() override
    {
        // The modeless dialogs outlive the test body, so they are closed first, while the device
        // table they work with is still in place. Tests that opened neither dialog come through
        // here too.
        CloseFreeTelegramDialog();
        CloseThreeByteCmdDialog();
        DeviceEnv = savedEnv;
        ResetSettings();
        ResetTestProgramState();
    }

    FakeDevice fake;
    // DeviceEnv.pTable points into the fixture during a test. The environment must be restored
    // before the fixture goes, or the pointer would dangle.
    DeviceEntry aTable[kDeviceCount] = {};
    DeviceEnvironment savedEnv{};
    ScopedMsgBoxScript boxes;
};

// ---- Supply-voltage and glow-plug adjustment ----------------------------------

struct AdjustCase {
    const char* name;
    const wchar_t* text;
    // Limits in thousandths of the typed unit, both ends included: 30 V is 30000 and accepted,
    // 30,001 V is refused.
    DWORD dwMin, dwMax;
    BOOL fAccepted;
    // Compared for accepted texts only. The 0 in the refused rows is a filler and promises nothing
    // about the output.
    DWORD dwValue;
};

// A typed number becomes thousandths, with comma or point as the decimal sign: 12,5 gives 12 x
// 1000 + 500 = 12500. Digits after the third decimal are dropped, not rounded, so 12,3456 gives
// 12345.
TEST(AdjustInput, ParseAndRange)
{
    const AdjustCase cases[] = {
        {"WholeVolts", L"12", kAdjVoltageMinMv, kAdjVoltageMaxMv, TRUE, 12000},
        {"DecimalComma", L"12,5", kAdjVoltageMinMv, kAdjVoltageMaxMv, TRUE, 12500},
        {"DecimalPoint", L"12.5", kAdjVoltageMinMv, kAdjVoltageMaxMv, TRUE, 12500},
        {"UpperEnd", L"30", kAdjVoltageMinMv, kAdjVoltageMaxMv, TRUE, 30000},
        {"BelowLowerEnd", L"9,999", kAdjVoltageMinMv, kAdjVoltageMaxMv, FALSE, 0},
        {"AboveUpperEnd", L"30,001", kAdjVoltageMinMv, kAdjVoltageMaxMv, FALSE, 0},
        {"FourthDecimalIgnored", L"12,3456", kAdjVoltageMinMv, kAdjVoltageMaxMv, TRUE, 12345},
        {"GlowPlugLowerEnd", L"0,2", kAdjGlowPlugMinMohm, kAdjGlowPlugMaxMohm, TRUE, 200},
        {"GlowPlugBelow", L"0,19", kAdjGlowPlugMinMohm, kAdjGlowPlugMaxMohm, FALSE, 0},
        {"GlowPlugUpperEnd", L"5", kAdjGlowPlugMinMohm, kAdjGlowPlugMaxMohm, TRUE, 5000},
        {"LeadingBlank", L" 12", kAdjVoltageMinMv, kAdjVoltageMaxMv, FALSE, 0},
        {"NoDigits", L"abc", kAdjVoltageMinMv, kAdjVoltageMaxMv, FALSE, 0},
        {"Empty", L"", kAdjVoltageMinMv, kAdjVoltageMaxMv, FALSE, 0},
        // 4294979296 wraps in 32 bits to 12000, inside the voltage range.
        {"OverflowIntoRange", L"4294979,296", kAdjVoltageMinMv, kAdjVoltageMaxMv, FALSE, 0},
        {"OverflowOfTheInteger", L"99999999999", kAdjVoltageMinMv, kAdjVoltageMaxMv, FALSE, 0},
        // The whole part alone wraps: 4294967308 is 12 in 32 bits.
        {"IntegerOverflowIntoRange", L"4294967308", kAdjVoltageMinMv, kAdjVoltageMaxMv, FALSE, 0},
        // 4294967796 wraps to 500, the glow-plug default.
        {"GlowPlugOverflowIntoRange", L"4294967,796", kAdjGlowPlugMinMohm, kAdjGlowPlugMaxMohm, FALSE, 0},
    };
    for (const AdjustCase& c : cases) {
        DWORD dwValue = 0;
        EXPECT_EQ(c.fAccepted, fParseAdjustValue(c.text, c.dwMin, c.dwMax, &dwValue)) << c.name;
        if (c.fAccepted) {
            EXPECT_EQ(c.dwValue, dwValue) << c.name;
        }
    }
}

class AdjustDialogs : public DeviceDialogTest {};

// The refused input leaves the dialog open, which is why a second script step can run in the same
// window. The return value 1 stands for an accepted value.
TEST_F(AdjustDialogs, VoltageShowsTheLastValueRefusesWrongInputAndHandsOnTheAccepted)
{
    // The setting is in millivolts and is shown with a point and three decimals, 12000 as 12.000.
    // Typed text may use the comma as well.
    Settings.LastInput.iAdjVoltage = 12000;
    DialogScript script;
    script.Then("shows the setting, refuses 9,999", [&](HWND hDlg) {
        EXPECT_EQ(HELP_ID_DIALOG + IDD_VOLTAGE_ADJUST, HelpId(hDlg));
        EXPECT_EQ(L"12.000", FieldText(hDlg, IDC_ADJUST_VOLTAGE));
        SetDlgItemTextW(hDlg, IDC_ADJUST_VOLTAGE, L"9,999");
        PostCommand(hDlg, IDOK);
    });
    script.Then("still open; 13,8 accepted", [&](HWND hDlg) {
        SetDlgItemTextW(hDlg, IDC_ADJUST_VOLTAGE, L"13,8");
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(1, VoltageAdjustDialog(script.Owner()));
    script.ExpectFinished();
    // Exactly one box: 9,999 raised it, and 13,8 went through without one.
    EXPECT_EQ(std::vector<UINT>{IDS_VOLTAGE_RANGE}, BoxTexts(boxes));
    ASSERT_EQ(1u, boxes.Log().size());
    EXPECT_EQ(IDS_WRONG_INPUT, boxes.Log()[0].idCaption);
    // 13,8 V arrives as 13800 mV at the device and in the settings. The refused 9,999 V reached
    // neither.
    EXPECT_EQ(std::vector<DWORD>{13800}, fake.supplyVoltages);
    EXPECT_EQ(13800, Settings.LastInput.iAdjVoltage);
}

// Runs the dialog twice, first with a refusal and a Cancel, then with an accepted value. Cancel
// returns 0 and must leave both the device and the setting untouched.
TEST_F(AdjustDialogs, GlowPlugCancelChangesNothingAndOverflowIsRefused)
{
    Settings.LastInput.iAdjGlowPlug = 500;
    DialogScript script;
    script.Then("a wrapping number is refused", [&](HWND hDlg) {
        EXPECT_EQ(HELP_ID_DIALOG + IDD_GLOWPLUG_ADJUST, HelpId(hDlg));
        EXPECT_EQ(L"0.500", FieldText(hDlg, IDC_ADJUST_GLOWPLUG));
        // Scaled to thousandths this is 4294967796, which wraps to 500 in 32 bits. That is inside
        // the range and equals the stored setting, so a parser without an overflow check would
        // take it.
        SetDlgItemTextW(hDlg, IDC_ADJUST_GLOWPLUG, L"4294967,796");
        PostCommand(hDlg, IDOK);
    });
    script.Then("typed, then Cancel", [&](HWND hDlg) {
        SetDlgItemTextW(hDlg, IDC_ADJUST_GLOWPLUG, L"1,5");
        PostCommand(hDlg, IDCANCEL);
    });
    EXPECT_EQ(0, GlowPlugAdjustDialog(script.Owner()));
    script.ExpectFinished();
    // The one box belongs to the overflow. The 1,5 typed before Cancel is not judged at all.
    EXPECT_EQ(std::vector<UINT>{IDS_GLOWPLUG_RANGE}, BoxTexts(boxes));
    EXPECT_TRUE(fake.glowPlugResistances.empty());
    EXPECT_EQ(500, Settings.LastInput.iAdjGlowPlug);

    // The same 1,5 that Cancel threw away is now confirmed with OK. This shows that Cancel, and
    // not the text, kept it from the device.
    DialogScript accept;
    accept.Then("1,5 accepted", [&](HWND hDlg) {
        SetDlgItemTextW(hDlg, IDC_ADJUST_GLOWPLUG, L"1,5");
        PostCommand(hDlg, IDOK);
    });
    EXPECT_EQ(1, GlowPlugAdjustDialog(accept.Owner()));
    accept.ExpectFinished();
    EXPECT_EQ(std::vector<DWORD>{1500}, fake.glowPlugResistances);
    EXPECT_EQ(1500, Settings.LastInput.iAdjGlowPlug);
}

// ---- Free telegram and three-byte command -------------------------------------

struct TokenCase {
    const char* name;
    const wchar_t* text;
    // The most bytes taken from the text. Tokens after that are ignored and do not make the input
    // wrong.
    int cbMax;
    BOOL fAccepted;
    // Expected bytes in typing order, compared only when the text is accepted.
    std::vector<BYTE> bytes;
};

// The text is split at blanks and tabs, and each token is one hexadecimal byte. Its value counts
// and not its length: 000000000000FF is accepted, 1FF is refused. One bad token refuses the whole
// text.
TEST(TelegramInput, HexTokens)
{
    const TokenCase cases[] = {
        {"WrongToken", L"10 20 ZZ", kFreeTelegramDataBytes, FALSE, {}},
        {"ShortTokens", L"10 2 3", kFreeTelegramDataBytes, TRUE, {0x10, 0x02, 0x03}},
        {"TabsAndLowerCase", L"\tab  0c", kFreeTelegramDataBytes, TRUE, {0xAB, 0x0C}},
        {"AboveFF", L"1FF", kFreeTelegramDataBytes, FALSE, {}},
        {"ManyLeadingZeros", L"000000000000FF", kFreeTelegramDataBytes, TRUE, {0xFF}},
        {"Empty", L"", kFreeTelegramDataBytes, TRUE, {}},
        {"ThreeByteOne", L"01", kThreeByteCommandBytes, TRUE, {0x01}},
        {"ThreeByteFourthIgnored", L"01 02 03 04", kThreeByteCommandBytes, TRUE, {0x01, 0x02, 0x03}},
    };
    for (const TokenCase& c : cases) {
        BYTE ab[kFreeTelegramDataBytes] = {};
        // An accepted text has to set the count, also to 0 for the empty one. Starting from 0xFFFF
        // makes a count that was never written show up.
        WORD cb = 0xFFFF;
        EXPECT_EQ(c.fAccepted, fParseHexBytes(c.text, c.cbMax, ab, &cb)) << c.name;
        if (c.fAccepted) {
            EXPECT_EQ(c.bytes, std::vector<BYTE>(ab, ab + cb)) << c.name;
        }
    }
    // An address needs exactly one value, so the empty text, which is fine as telegram data, is
    // refused here.
    struct AddressCase {
        const wchar_t* text;
        BOOL fAccepted;
        BYTE b;
    };
    // Addresses are hexadecimal with or without a leading zero: 0F is 15. FF is the highest one
    // accepted and 100, which is 256, the first one refused.
    const AddressCase addresses[] = {{L"4", TRUE, 4}, {L"0F", TRUE, 15}, {L"FF", TRUE, 0xFF}, {L"100", FALSE, 0},
                                     {L"", FALSE, 0},  {L"4x", FALSE, 0}, {L"G", FALSE, 0}};
    for (const AddressCase& c : addresses) {
        BYTE b = 0;
        EXPECT_EQ(c.fAccepted, fParseHexAddress(c.text, &b)) << static_cast<const void*>(c.text);
        if (c.fAccepted) {
            EXPECT_EQ(c.b, b);
        }
    }
}

// The data bytes count up from bFirst, so Telegram(5) carries 05 06. Different first bytes
// therefore mean different data, and the first byte is enough to recognise an entry. A cbData of 0
// gives a telegram without data.
FreeTelegram Telegram(BYTE bFirst, WORD cbData = 2)
{
    FreeTelegram t = {};
    t.bTarget = 4;
    t.bSource = 15;
    t.cbData = cbData;
    for (WORD i = 0; i < cbData; i++) t.abData[i] = static_cast<BYTE>(bFirst + i);
    return t;
}

// Reads the history back through the loader and gives the first data byte of each entry, newest
// first. Entries the loader drops do not appear.
std::vector<BYTE> HistoryFirstBytes()
{
    FreeTelegram aHistory[kTelegramHistoryEntries];
    const int c = LoadFreeTelegramHistory(aHistory);
    std::vector<BYTE> v;
    for (int i = 0; i < c; i++) v.push_back(aHistory[i].abData[0]);
    return v;
}

class TelegramHistory : public DeviceDialogTest {};

// The history is a list of the last inputs without repeats. Two telegrams are the same input when
// their data bytes agree, whatever their addresses and flags.
TEST_F(TelegramHistory, RepeatedInputMovesToTheFrontAndTheEleventhDropsTheOldest)
{
    // Added from 10 down to 1, so that 1 is the newest and stands in front. The ten entries fill
    // the history.
    for (BYTE b = 10; b >= 1; b--) AddFreeTelegramToHistory(Telegram(b));
    EXPECT_EQ((std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), HistoryFirstBytes());
    // Carries 05 06 like an entry already stored. It must move from the fifth place to the front
    // without taking a second place.
    FreeTelegram again = Telegram(5);
    again.bTarget = 0x33;   // addresses and flags do not count
    again.fCyclic = TRUE;
    AddFreeTelegramToHistory(again);
    EXPECT_EQ((std::vector<BYTE>{5, 1, 2, 3, 4, 6, 7, 8, 9, 10}), HistoryFirstBytes());
    // With all ten places taken, the new entry pushes out the last one, 10.
    AddFreeTelegramToHistory(Telegram(11));
    EXPECT_EQ((std::vector<BYTE>{11, 5, 1, 2, 3, 4, 6, 7, 8, 9}), HistoryFirstBytes());
    AddFreeTelegramToHistory(Telegram(12, 0));
    EXPECT_EQ((std::vector<BYTE>{11, 5, 1, 2, 3, 4, 6, 7, 8, 9}), HistoryFirstBytes()) << "empty data not added";

    FreeTelegram aHistory[kTelegramHistoryEntries];
    LoadFreeTelegramHistory(aHistory);
    // The entry stands at index 1 because 11 was added after it. The comparison covers the changed
    // target and cyclic flag, so a repeated input replaces the stored record instead of just
    // moving the old one.
    EXPECT_EQ(0, std::memcmp(&again, &aHistory[1], sizeof again)) << "the record comes back as stored";
}

// The history lives in the settings as raw bytes, so a stored length can be anything. The loaders
// must drop an entry whose length is too large before its data is used.
TEST_F(TelegramHistory, StoredLengthBeyondTheRecordIsDroppedAtLoad)
{
    AddFreeTelegramToHistory(Telegram(3));
    AddFreeTelegramToHistory(Telegram(2));
    AddFreeTelegramToHistory(Telegram(1));
    FreeTelegram bad = Telegram(2);
    // One more than the data array holds. The record is copied straight into the settings, past
    // the function that normally adds entries.
    bad.cbData = kFreeTelegramDataBytes + 1;
    std::memcpy(Settings.LastInput.aabFreeTele[1], &bad, sizeof bad);
    // The entry in the middle is left out and the one after it moves up, so the result has no gap.
    EXPECT_EQ((std::vector<BYTE>{1, 3}), HistoryFirstBytes());

    // The limit here is the three bytes a command may have, not the space in the record: the
    // second command's four data bytes fit into the array, yet its length of 4 gets it dropped.
    ThreeByteCommand cmds[2] = {{1, {0xA1}, 0, 0}, {4, {0xB1, 2, 3, 4}, 0, 0}};
    std::memcpy(Settings.LastInput.aabFree3ByteTele[0], &cmds[0], sizeof cmds[0]);
    std::memcpy(Settings.LastInput.aabFree3ByteTele[1], &cmds[1], sizeof cmds[1]);
    ThreeByteCommand aHistory[kTelegramHistoryEntries];
    EXPECT_EQ(1, LoadThreeByteHistory(aHistory));
    EXPECT_EQ(0xA1, aHistory[0].abData[0]);
}

class TelegramDialogs : public DeviceDialogTest {
protected:
    // Returns null if the dialog cannot be found, so callers check the handle before they use it.
    HWND OpenFree()
    {
        OpenFreeTelegramDialog();
        HWND hDlg = FindDialog();
        return hDlg;
    }
    static HWND FindDialog()
    {
        wchar_t szCaption[] = L"Free choice of telegram input";
        // The class is given as an atom, the number of the system's dialog class, and not as a
        // string. The caption has to match the dialog's title exactly, so a changed title needs a
        // change here.
        return FindWindowW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x8002)), szCaption);
    }
    // Sent and not posted: when it returns, the dialog has dealt with the click, and tests can
    // look at the fake device at once. Updates the dialog leaves for later need PumpTestMessages.
    static void Click(HWND hDlg, int id) { SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
    // Only fills the fields. Nothing is read or sent until a Click on IDOK.
    static void Type(HWND hDlg, const wchar_t* pszTarget, const wchar_t* pszSource, const wchar_t* pszData)
    {
        SetDlgItemTextW(hDlg, IDC_TELE_TARGET, pszTarget);
        SetDlgItemTextW(hDlg, IDC_TELE_SOURCE, pszSource);
        SetDlgItemTextW(hDlg, IDC_TELE_DATA, pszData);
    }
};

// Follows one dialog through refused and accepted inputs. The counts of boxes and telegrams build
// up from step to step, so the order of the steps matters.
TEST_F(TelegramDialogs, TransmitSendsTheTypedBytesAndRefusesWrongInput)
{
    HWND hDlg = OpenFree();
    ASSERT_TRUE(IsFreeTelegramDialogOpen());
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(HELP_ID_DIALOG + IDD_FREE_TELEGRAM, HelpId(hDlg));
    EXPECT_EQ(L"04", FieldText(hDlg, IDC_TELE_TARGET)) << "default addresses asked while running";
    EXPECT_EQ(L"0F", FieldText(hDlg, IDC_TELE_SOURCE));

    // 10 and 20 are valid, but ZZ spoils the whole input. No part of it is sent or kept in the
    // history.
    Type(hDlg, L"4", L"F", L"10 20 ZZ");
    Click(hDlg, IDOK);
    EXPECT_EQ(std::vector<UINT>{IDS_INPUT_IMPLAUSIBLE}, BoxTexts(boxes));
    EXPECT_TRUE(fake.telegrams.empty());
    EXPECT_TRUE(HistoryFirstBytes().empty());

    Type(hDlg, L"4", L"F", L"10 2 3");
    Click(hDlg, IDOK);
    ASSERT_EQ(1u, fake.telegrams.size());
    EXPECT_EQ(4, fake.telegrams[0].bTarget);
    EXPECT_EQ(15, fake.telegrams[0].bSource);
    EXPECT_EQ((std::vector<BYTE>{0x10, 0x02, 0x03}),
              std::vector<BYTE>(fake.telegrams[0].abData, fake.telegrams[0].abData + fake.telegrams[0].cbData));
    // The data field is refreshed through the message queue, so it is read after pumping. The
    // typed 10 2 3 comes back as 10 02 03, which shows that it was rebuilt from the stored bytes.
    PumpTestMessages();
    EXPECT_EQ(L"10 02 03", FieldText(hDlg, IDC_TELE_DATA)) << "the history's first entry";

    // The data is valid, so the box can only come from the target: 100 is 256 and does not fit
    // into a byte.
    Type(hDlg, L"100", L"F", L"01");
    Click(hDlg, IDOK);
    EXPECT_EQ(2u, boxes.Log().size()) << "target above FF";
    EXPECT_EQ(1u, fake.telegrams.size());

    // An empty data field is sent as a telegram of length 0 but is not added to the history, which
    // still holds just the entry starting with 10.
    Type(hDlg, L"4", L"F", L"");
    Click(hDlg, IDOK);
    ASSERT_EQ(2u, fake.telegrams.size()) << "no data bytes is a telegram too";
    EXPECT_EQ(0, fake.telegrams[1].cbData);
    EXPECT_EQ(std::vector<BYTE>{0x10}, HistoryFirstBytes());
}

TEST_F(TelegramDialogs, AllOf256BytesAreReadSentAndKept)
{
    // Builds 00 01 ... FF, which is 256 tokens of two digits and 255 blanks, 767 characters in
    // all. The edit field and the parser must both take the full length.
    std::wstring text;
    for (int i = 0; i < kFreeTelegramDataBytes; i++) {
        wchar_t sz[8];
        swprintf(sz, 8, i ? L" %02X" : L"%02X", i);
        text += sz;
    }
    HWND hDlg = OpenFree();
    ASSERT_NE(nullptr, hDlg);
    Type(hDlg, L"4", L"F", text.c_str());
    Click(hDlg, IDOK);
    ASSERT_EQ(1u, fake.telegrams.size());
    EXPECT_EQ(kFreeTelegramDataBytes, fake.telegrams[0].cbData);
    // The last byte is checked because a text cut short would lose it first.
    EXPECT_EQ(0xFF, fake.telegrams[0].abData[255]);
    EXPECT_TRUE(boxes.Log().empty());

    // After pumping, the field shows the entry from the history. The second click so checks
    // storing, loading and showing at full length as well.
    PumpTestMessages();
    Click(hDlg, IDOK);   // the stored entry, shown again, goes out whole
    ASSERT_EQ(2u, fake.telegrams.size());
    EXPECT_EQ(kFreeTelegramDataBytes, fake.telegrams[1].cbData);
}

TEST_F(TelegramDialogs, RefusedSendIsReportedAndStopsCyclicSending)
{
    HWND hDlg = OpenFree();
    ASSERT_NE(nullptr, hDlg);
    // The fake still records the telegram but reports a failure, which is why one telegram is
    // expected below although the send was refused.
    fake.fSendOk = FALSE;
    Type(hDlg, L"4", L"F", L"01 02");
    CheckDlgButton(hDlg, IDC_TELE_CYCLIC, BST_CHECKED);
    Click(hDlg, IDOK);
    EXPECT_EQ(1u, fake.telegrams.size());
    EXPECT_EQ(std::vector<UINT>{IDS_INPUT_IMPLAUSIBLE}, BoxTexts(boxes));
    // KillTimer serves as a question here: it returns nonzero if the timer existed, so FALSE shows
    // that the dialog had already removed it.
    EXPECT_FALSE(KillTimer(hDlg, kTelegramCyclicTimerId)) << "no cyclic timer left to fire inside the box";
    EXPECT_EQ(BST_UNCHECKED, IsDlgButtonChecked(hDlg, IDC_TELE_CYCLIC));

    // Sending works again, so this time the stop can come only from the wrong text.
    fake.fSendOk = TRUE;
    CheckDlgButton(hDlg, IDC_TELE_CYCLIC, BST_CHECKED);
    Type(hDlg, L"4", L"F", L"ZZ");
    Click(hDlg, IDOK);
    EXPECT_FALSE(KillTimer(hDlg, kTelegramCyclicTimerId)) << "wrong input stops it too";
}

// The click sends the first telegram and the dialog's timer the following ones, as long as
// messages are pumped.
TEST_F(TelegramDialogs, CyclicSendingRepeatsUntilCancel)
{
    Settings.LastInput.iCyclicTime = 250;
    HWND hDlg = OpenFree();
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(L"250", FieldText(hDlg, IDC_TELE_INTERVAL));
    Type(hDlg, L"4", L"F", L"01");
    CheckDlgButton(hDlg, IDC_TELE_CYCLIC, BST_CHECKED);
    Click(hDlg, IDOK);
    // Three telegrams prove that the sending goes on after the first repeat. At 250 ms this takes
    // about half a second, and the bound matters only if the timer fails.
    ASSERT_TRUE(PumpMessagesUntil([&] { return fake.telegrams.size() >= 3; }, kPumpBoundMs));
    CloseFreeTelegramDialog();
    EXPECT_FALSE(IsFreeTelegramDialogOpen());
    // Counted after closing, then the queue is emptied. A timer message still waiting there must
    // not lead to one more telegram.
    const size_t cSent = fake.telegrams.size();
    PumpTestMessages();
    EXPECT_EQ(cSent, fake.telegrams.size());
    EXPECT_TRUE(boxes.Log().empty());
}

TEST_F(TelegramDialogs, IntervalIsKeptWithin1To1000)
{
    struct IntervalCase {
        const wchar_t* text;
        int iStored;
    };
    // An empty field and 0 give the default of 10 and not the lower limit of 1, while 5000 is cut
    // to the upper limit of 1000. The limits themselves are kept as typed.
    const IntervalCase cases[] = {{L"", 10}, {L"0", 10}, {L"1", 1}, {L"1000", 1000}, {L"5000", 1000}};
    HWND hDlg = OpenFree();
    ASSERT_NE(nullptr, hDlg);
    for (const IntervalCase& c : cases) {
        // The text is valid each time so that the click gets as far as storing the interval. The
        // test does not check the cyclic box, so the interval is kept for single sends too.
        Type(hDlg, L"4", L"F", L"01");
        SetDlgItemTextW(hDlg, IDC_TELE_INTERVAL, c.text);
        Click(hDlg, IDOK);
        EXPECT_EQ(c.iStored, Settings.LastInput.iCyclicTime) << static_cast<const void*>(c.text);
    }
    CloseFreeTelegramDialog();
    // A stored 0 is treated like a typed one: the reopened dialog shows 10.
    Settings.LastInput.iCyclicTime = 0;
    hDlg = OpenFree();
    EXPECT_EQ(L"10", FieldText(hDlg, IDC_TELE_INTERVAL));
}

TEST_F(TelegramDialogs, DefaultAddressOnlyWhileRunning)
{
    // Set before opening, because the dialog asks for the default addresses while it is being
    // opened.
    fake.fRunning = FALSE;
    HWND hDlg = OpenFree();
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(L"00", FieldText(hDlg, IDC_TELE_TARGET));
    Click(hDlg, IDC_TELE_DEFAULT_ADDRESS);
    PumpTestMessages();
    EXPECT_EQ(L"00", FieldText(hDlg, IDC_TELE_TARGET));
    EXPECT_EQ(L"00", FieldText(hDlg, IDC_TELE_SOURCE));
    // The fields alone would not prove this: a stopped device must not even be asked for its
    // addresses.
    EXPECT_EQ(0, fake.cAddressQuestions);

    fake.fRunning = TRUE;
    // Only the target differs from the fake's usual 04 and 0F, so 21 in the field must have been
    // fetched by this click.
    fake.abDefaultAddresses[0] = 0x21;
    Click(hDlg, IDC_TELE_DEFAULT_ADDRESS);
    PumpTestMessages();
    EXPECT_EQ(L"21", FieldText(hDlg, IDC_TELE_TARGET));
    EXPECT_EQ(L"0F", FieldText(hDlg, IDC_TELE_SOURCE));

    Type(hDlg, L"4", L"F", L"01");
    Click(hDlg, IDOK);
    // The first click has sent one telegram. The second, with the same valid input, must add none
    // now that the device is stopped.
    fake.fRunning = FALSE;
    Click(hDlg, IDOK);
    EXPECT_EQ(1u, fake.telegrams.size()) << "nothing sent while stopped";
}

TEST_F(TelegramDialogs, ViewAnswerOpensTheProtocolViewAndStopsTheProtocol)
{
    HINSTANCE hInstance = GetModuleHandleW(nullptr);
    // The click on Transmit opens a real protocol view, so the window classes and the frame have
    // to be there before it.
    RegisterTerminalClass(hInstance);
    RegisterColorSampleClass(hInstance);
    RegisterProtViewClass(hInstance);
    MdiTestFrame frame;
    ASSERT_TRUE(frame.Ok());
    ASSERT_FALSE(IsProtViewOpen());
    HWND hDlg = OpenFree();
    ASSERT_NE(nullptr, hDlg);
    Type(hDlg, L"4", L"F", L"01");
    CheckDlgButton(hDlg, IDC_TELE_VIEW_ANSWER, BST_CHECKED);
    Click(hDlg, IDOK);
    EXPECT_TRUE(IsProtViewOpen());
    EXPECT_TRUE(IsProtocolStopped());
    ASSERT_EQ(1u, fake.telegrams.size());
    EXPECT_TRUE(fake.telegrams[0].fViewAnswer);
    // Closed here and not left to TearDown: the frame is a local object and is destroyed at the
    // end of the test body, before TearDown runs.
    CloseFreeTelegramDialog();
    CloseProtView();
}

// Three clicks lead to two commands. A fourth byte is ignored and the first three are sent, but a
// token above FF refuses the input and raises the one box.
TEST_F(TelegramDialogs, ThreeByteCommandSendsAtMostThreeBytes)
{
    OpenThreeByteCmdDialog();
    ASSERT_TRUE(IsThreeByteCmdDialogOpen());
    HWND hDlg = FindWindowW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x8002)),
                            L"Message entry for 3 byte commands");
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(HELP_ID_DIALOG + IDD_THREE_BYTE_CMD, HelpId(hDlg));
    SetDlgItemTextW(hDlg, IDC_TELE_3BYTE_DATA, L"01");
    Click(hDlg, IDOK);
    SetDlgItemTextW(hDlg, IDC_TELE_3BYTE_DATA, L"01 02 03 04");
    Click(hDlg, IDOK);
    SetDlgItemTextW(hDlg, IDC_TELE_3BYTE_DATA, L"1FF");
    Click(hDlg, IDOK);
    ASSERT_EQ(2u, fake.commands.size());
    EXPECT_EQ(1, fake.commands[0].cbData);
    EXPECT_EQ(3, fake.commands[1].cbData);
    EXPECT_EQ(3, fake.commands[1].abData[2]);
    EXPECT_EQ(std::vector<UINT>{IDS_INPUT_IMPLAUSIBLE}, BoxTexts(boxes));
    ThreeByteCommand aHistory[kTelegramHistoryEntries];
    // The refused input is not in the history. The newest entry comes first, so index 0 is the
    // command cut to three bytes.
    ASSERT_EQ(2, LoadThreeByteHistory(aHistory));
    EXPECT_EQ(3, aHistory[0].cbData);
    CloseThreeByteCmdDialog();
    EXPECT_FALSE(IsThreeByteCmdDialogOpen());
}

// ---- Fuel prime and fuel pump test ----------------------------------------------

const UINT_PTR kPrimeTimerId = 14;

// Runs the prime on a test clock, so that a minute passes without waiting. The state of a prime
// outlives its dialog and must be reset before and after each test.
class FuelPrimeDialogs : public DeviceDialogTest {
protected:
    void SetUp() override
    {
        DeviceDialogTest::SetUp();
        clock = {0, 1000, 100000};
        // The program keeps a pointer to this member, so TearDown has to take it back before the
        // fixture is destroyed.
        SetTestClock(&clock);
        ResetFuelPrime();
    }
    void TearDown() override
    {
        // The reverse order of SetUp: the prime is reset while the test clock still runs, then the
        // clock is taken away, and the base class puts back the device last.
        ResetFuelPrime();
        SetTestClock(nullptr);
        DeviceDialogTest::TearDown();
    }
    // Moves the clock and hands the dialog its timer message directly. The dialog works out the
    // time left from the clock, so a single call can stand for many seconds.
    static void Tick(HWND hDlg, DWORD dwMs)
    {
        AdvanceTestClockMs(dwMs);
        SendMessageW(hDlg, WM_TIMER, kPrimeTimerId, 0);
    }
    static bool StartEnabled(HWND hDlg) { return IsWindowEnabled(GetDlgItem(hDlg, IDOK)) != 0; }
    static bool StopEnabled(HWND hDlg) { return IsWindowEnabled(GetDlgItem(hDlg, IDC_PRIME_STOP)) != 0; }
    TestClock clock{};
};

// Values outside 1 to 60 s are refused with the range, nothing is sent:
// 75 and 99999 s used to become a 60 s prime without a word.
TEST_F(FuelPrimeDialogs, PrimeOfAtMost60SecondsCountsDownAndGoesOnAfterClose)
{
    // Above the limit of 60 on purpose: the dialog must offer 60 and not the stored value.
    Settings.LastInput.iFillTime = 158;
    DialogScript script;
    script.Then("75 s and 99999 s refused, 60 s primes", [&](HWND hDlg) {
        EXPECT_EQ(HELP_ID_DIALOG + IDD_FUEL_PRIME, HelpId(hDlg));
        EXPECT_EQ(L"60", FieldText(hDlg, IDC_PRIME_TIME)) << "the stored 158 limited";
        for (const wchar_t* pszRefused : {L"75", L"99999"}) {
            SetDlgItemTextW(hDlg, IDC_PRIME_TIME, pszRefused);
            SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(fake.fuelPrimes.empty()) << "nothing sent for " << pszRefused;
            EXPECT_TRUE(StartEnabled(hDlg));
        }
        // ASSERT because the next line reads the first log entry, which must exist.
        ASSERT_EQ((std::vector<UINT>{IDS_PRIME_TIME_RANGE, IDS_PRIME_TIME_RANGE}), BoxTexts(boxes));
        EXPECT_EQ(IDS_WRONG_INPUT, boxes.Log()[0].idCaption);
        SetDlgItemTextW(hDlg, IDC_PRIME_TIME, L"60");
        SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
        // Just one entry, so neither refused number was sent in a shortened form.
        EXPECT_EQ(std::vector<DWORD>{60}, fake.fuelPrimes);
        EXPECT_FALSE(StartEnabled(hDlg));
        EXPECT_TRUE(StopEnabled(hDlg));
        Tick(hDlg, 10000);
        EXPECT_EQ(L"50", FieldText(hDlg, IDC_PRIME_TIME));
        // Closing is not stopping. The running prime is left for the pump test dialog below to
        // pick up.
        PostCommand(hDlg, IDCANCEL);
    });
    FuelPrimeDialog(script.Owner());
    script.ExpectFinished();
    EXPECT_TRUE(IsFuelPriming()) << "closed without stop";
    // The accepted 60 has replaced the stored 158.
    EXPECT_EQ(60, Settings.LastInput.iFillTime);

    DialogScript pump;
    // A second dialog with the same timer and controls. It finds Start disabled because the prime
    // begun in the first dialog is still running.
    pump.Then("the pump test shows the running prime", [&](HWND hDlg) {
        EXPECT_EQ(HELP_ID_DIALOG + IDD_FUEL_PUMP_TEST, HelpId(hDlg));
        EXPECT_FALSE(StartEnabled(hDlg));
        // 10 s from the first dialog and 4.6 s here make 14.6 s, rounded to 15, so 60 - 15 = 45 is
        // shown.
        Tick(hDlg, 4600);
        EXPECT_EQ(L"45", FieldText(hDlg, IDC_PRIME_TIME)) << "14.6 s rounds to 15";
        // Now 59.6 s have passed, which rounds to 60. No time is left, the prime counts as
        // finished and the field offers 60 s again.
        Tick(hDlg, 45000);
        EXPECT_EQ(L"60", FieldText(hDlg, IDC_PRIME_TIME));
        EXPECT_TRUE(StartEnabled(hDlg));
        EXPECT_FALSE(StopEnabled(hDlg));
        PostCommand(hDlg, IDCANCEL);
    });
    FuelPumpTestDialog(pump.Owner());
    pump.ExpectFinished();
    EXPECT_FALSE(IsFuelPriming());
    // Running out sends nothing more. Only the Stop button sends a 0.
    EXPECT_EQ(std::vector<DWORD>{60}, fake.fuelPrimes) << "the module ends the prime itself";
}

// 0 s is the slot's stop, never a start: Start refuses it (and an empty
// field) with the range; it used to be sent and reported as started.
TEST_F(FuelPrimeDialogs, ZeroSecondsIsRefusedStopAndRefusal)
{
    Settings.LastInput.iFillTime = 30;
    DialogScript script;
    script.Then("0 s, Stop, refused start", [&](HWND hDlg) {
        EXPECT_EQ(L"30", FieldText(hDlg, IDC_PRIME_TIME));
        // An empty field is treated like 0, and both are refused with the same box.
        for (const wchar_t* pszRefused : {L"0", L""}) {
            SetDlgItemTextW(hDlg, IDC_PRIME_TIME, pszRefused);
            SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(StartEnabled(hDlg));
            EXPECT_FALSE(IsFuelPriming());
        }
        EXPECT_TRUE(fake.fuelPrimes.empty());
        EXPECT_EQ((std::vector<UINT>{IDS_PRIME_TIME_RANGE, IDS_PRIME_TIME_RANGE}), BoxTexts(boxes));

        SetDlgItemTextW(hDlg, IDC_PRIME_TIME, L"20");
        SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
        // 5 s into the prime the field counts down. Stop must bring back the typed 20 and not
        // leave the remaining time there.
        Tick(hDlg, 5000);
        SendMessageW(hDlg, WM_COMMAND, IDC_PRIME_STOP, 0);
        EXPECT_EQ(L"20", FieldText(hDlg, IDC_PRIME_TIME));
        EXPECT_TRUE(StartEnabled(hDlg));
        EXPECT_FALSE(IsFuelPriming());

        // The fake records the 15 but refuses it. The dialog must not start counting, and the
        // typed value stays for another try.
        fake.fFuelPrimeOk = FALSE;
        SetDlgItemTextW(hDlg, IDC_PRIME_TIME, L"15");
        SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
        EXPECT_TRUE(StartEnabled(hDlg));
        EXPECT_FALSE(IsFuelPriming());
        EXPECT_EQ(L"15", FieldText(hDlg, IDC_PRIME_TIME));
        PostCommand(hDlg, IDCANCEL);
    });
    FuelPrimeDialog(script.Owner());
    script.ExpectFinished();
    // 20 is the start, 0 the stop and 15 the start the device refused. The refused inputs 0 and
    // empty left no trace, so the 0 comes from the Stop button.
    EXPECT_EQ((std::vector<DWORD>{20, 0, 15}), fake.fuelPrimes);
}

// The stored 30 s counts for the prime dialog only. The pump test ignores it.
TEST_F(FuelPrimeDialogs, PumpTestAlwaysOffers60Seconds)
{
    Settings.LastInput.iFillTime = 30;
    DialogScript script;
    script.Then("start", [&](HWND hDlg) {
        EXPECT_EQ(L"60", FieldText(hDlg, IDC_PRIME_TIME));
        SendMessageW(hDlg, WM_COMMAND, IDOK, 0);
        PostCommand(hDlg, IDC_PRIME_STOP);
    });
    script.Then("close", [&](HWND hDlg) { PostCommand(hDlg, IDCANCEL); });
    FuelPumpTestDialog(script.Owner());
    script.ExpectFinished();
    // The start is sent with the offered 60, then Stop adds the 0.
    EXPECT_EQ((std::vector<DWORD>{60, 0}), fake.fuelPrimes);
}

// ---- Component test ----------------------------------------------------------------

struct UnitListCase {
    const char* name;
    const wchar_t* text;
    // The number of the unit kind, which selects the conversion. 0 means no kind chosen, and then
    // even a typed number counts as missing.
    DWORD dwKind;
    SetValueOutcome outcome;
    DWORD dwValue;
};

// The kind decides how the typed number is converted, and the result is judged, not the text. Kind
// 6 adds 50, so 204 gives 254 and 205 gives 255, which is refused. Kind 7 doubles: 100 gives 200.
// For kind 1 the number stays as it is, and 255 is refused although 12000 is accepted.
TEST(ComponentTestInput, UnitListValues)
{
    const UnitListCase cases[] = {
        {"DegreesPlus50", L"204", 6, SETVALUE_OK, 254},
        {"DegreesGiving255", L"205", 6, SETVALUE_OUT_OF_RANGE, 0},
        {"DegreesAbove", L"206", 6, SETVALUE_OUT_OF_RANGE, 0},
        {"PercentTimes2Above", L"205", 7, SETVALUE_OUT_OF_RANGE, 0},
        {"PercentTimes2", L"100", 7, SETVALUE_OK, 200},
        {"MillivoltsOf255", L"255", 1, SETVALUE_OUT_OF_RANGE, 0},
        {"Millivolts", L"12000", 1, SETVALUE_OK, 12000},
        {"MilliampsDivided", L"25499", 4, SETVALUE_OK, 254},
        {"MillihertzDivided", L"12750", 5, SETVALUE_OUT_OF_RANGE, 0},
        {"NegativeTruncatesToZero", L"-49", 5, SETVALUE_OK, 0},
        {"BelowZero", L"-51", 6, SETVALUE_OUT_OF_RANGE, 0},
        {"SwitchAboveOne", L"2", 10, SETVALUE_OUT_OF_RANGE, 0},
        {"NotANumberIsZero", L"abc", 1, SETVALUE_OK, 0},
        {"Empty", L"", 1, SETVALUE_MISSING, 0},
        {"NoKind", L"10", 0, SETVALUE_MISSING, 0},
        // 2147483775 x 2 wraps in 32 bits to 254.
        {"OverflowOfTheConversion", L"2147483775", 7, SETVALUE_OUT_OF_RANGE, 0},
        {"OverflowOfTheNumber", L"99999999999", 1, SETVALUE_OUT_OF_RANGE, 0},
        // 4294967396 is 100 in 32 bits.
        {"NumberWrapsIntoRange", L"4294967396", 1, SETVALUE_OUT_OF_RANGE, 0},
        // -2147483521 x 2 is 254 in 32 bits.
        {"ConversionWrapsIntoRange", L"-2147483521", 7, SETVALUE_OUT_OF_RANGE, 0},
    };
    for (const UnitListCase& c : cases) {
        DWORD v = 0;
        EXPECT_EQ(c.outcome, ParseUnitListSetValue(c.text, c.dwKind, &v)) << c.name;
        // The value is compared only for SETVALUE_OK. The other outcomes promise nothing about it.
        if (c.outcome == SETVALUE_OK) {
            EXPECT_EQ(c.dwValue, v) << c.name;
        }
    }
}

// The text is scaled by ten for each of cDecimals and then divided by dwDivisor. fNeedsValue says
// whether a text without digits is an error.
struct DecimalCase {
    const char* name;
    const wchar_t* text;
    DWORD cDecimals, dwDivisor;
    BOOL fNeedsValue;
    SetValueOutcome outcome;
    DWORD dwValue;
};

// With one decimal 12,5 gives 125 and 12 gives 120, and further digits are dropped. Without digits
// and without need of a value the result is 4294967295, and it is divided like a number: by 10 it
// is 429496729. 429496730 fits into 32 bits, but ten times it, 4294967300, does not.
TEST(ComponentTestInput, DecimalValues)
{
    const DecimalCase cases[] = {
        {"Comma", L"12,5", 1, 1, TRUE, SETVALUE_OK, 125},
        {"Whole", L"12", 1, 1, TRUE, SETVALUE_OK, 120},
        {"FurtherDigitsIgnored", L"12,56", 1, 1, TRUE, SETVALUE_OK, 125},
        {"Divided", L"1000", 0, 4, TRUE, SETVALUE_OK, 250},
        {"NoDigitsWithoutUnit", L"", 0, 1, FALSE, SETVALUE_OK, 4294967295u},
        {"NoDigitsWithoutUnitDivided", L"x", 0, 10, FALSE, SETVALUE_OK, 429496729},
        {"NoDigitsWithUnit", L"", 1, 1, TRUE, SETVALUE_MISSING, 0},
        {"OverflowOfTheNumber", L"4294967296", 0, 1, TRUE, SETVALUE_OUT_OF_RANGE, 0},
        {"OverflowOfTheScaling", L"429496730", 1, 1, TRUE, SETVALUE_OUT_OF_RANGE, 0},
    };
    for (const DecimalCase& c : cases) {
        DWORD v = 0;
        EXPECT_EQ(c.outcome, ParseDecimalSetValue(c.text, c.cDecimals, c.dwDivisor, c.fNeedsValue, &v)) << c.name;
        if (c.outcome == SETVALUE_OK) {
            EXPECT_EQ(c.dwValue, v) << c.name;
        }
    }
}

// The module's range decides what a typed value may be: what its telegram
// cannot carry is refused, never cut (70000 1/min went out as 4464).
TEST(ComponentTestInput, ModuleRangesAndTheirTexts)
{
    // Components 1 to 3 have a range each, with no decimals, three decimals and a divisor.
    // Component 4 stays zero, which means that no range is given and any number passes.
    ComponentTestInfo info = {};
    lstrcpyW(info.szUnit[1], L"[1/min]");
    info.dwValueMax[1] = 0xFFFF;
    lstrcpyW(info.szUnit[2], L"[Hz]");
    info.nDecimals[2] = 3;
    // Limits are in the scaled unit: with three decimals 501 stands for 0,501 and 128000 for 128.
    // A typed 0 passes although it is below the minimum, as it switches the pump off.
    info.dwValueMin[2] = 501;
    info.dwValueMax[2] = 128000;
    lstrcpyW(info.szUnit[3], L"[%]");
    info.nDecimals[3] = 1;
    info.nDivisor[3] = 5;
    // The limit applies after the division. 32767,9 is 327679, and divided by 5 gives 65535, which
    // just fits; 32768 is 327680 and gives 65536.
    info.dwValueMax[3] = 0xFFFF;
    const struct {
        const char* name;
        int c;
        const wchar_t* text;
        BOOL fInRange;
    } cases[] = {
        {"FanAtTheTop", 1, L"65535", TRUE},      {"FanAbove", 1, L"70000", FALSE},
        {"FanFarAbove", 1, L"99999", FALSE},     {"FanBeyond32Bits", 1, L"4294967296", FALSE},
        {"PumpOff", 2, L"0", TRUE},              {"PumpSlowest", 2, L"0,501", TRUE},
        {"PumpTooSlow", 2, L"0,5", FALSE},       {"PumpFastest", 2, L"128", TRUE},
        {"PumpTooFast", 2, L"128,001", FALSE},   {"DividedTop", 3, L"32767,9", TRUE},
        {"DividedAbove", 3, L"32768", FALSE},    {"NotTyped", 1, L"", TRUE},
        {"NoRangeGiven", 4, L"99999999", TRUE},
    };
    for (const auto& c : cases) {
        DWORD v = 0;
        const SetValueOutcome parsed =
            ParseDecimalSetValue(c.text, info.nDecimals[c.c], info.nDivisor[c.c], FALSE, &v);
        // The range check also gets the text and the parse outcome. The value alone could not tell
        // an empty field, which passes, from a number beyond 32 bits, which does not.
        EXPECT_EQ(c.fInRange, ComponentValueInRange(info, c.c, c.text, parsed, v)) << c.name;
    }
    wchar_t sz[64];
    FormatComponentValueRange(info, 1, sz, 64);
    EXPECT_STREQ(L"0...65535 [1/min]", sz);
    FormatComponentValueRange(info, 2, sz, 64);
    EXPECT_STREQ(L"0,501...128,000 [Hz]", sz);
    // The range is printed as it may be typed, so the division is turned round: the highest number
    // that still gives 65535 is 65536 x 5 - 1 = 327679, shown as 32767,9.
    FormatComponentValueRange(info, 3, sz, 64);
    EXPECT_STREQ(L"0,0...32767,9 [%]", sz);
    const struct {
        DWORD dwKind;
        const wchar_t* range;
    } kinds[] = {{1, L"0...65534 [mV]"}, {4, L"0...25499 [mA]"}, {6, L"-50...204 [°C]"}, {7, L"0...127 [%]"},
                 {10, L"0...1 [0,1]"}};
    // These texts must agree with what ParseUnitListSetValue accepts. Kind 6 ends at 204 because
    // 204 + 50 = 254, kind 7 at 127 because 127 x 2 = 254.
    for (const auto& k : kinds) {
        FormatUnitKindRange(k.dwKind, sz, 64);
        EXPECT_STREQ(k.range, sz) << k.dwKind;
    }
}

const DWORD kDecimalStyleDevice = 5;   // not of the N-Bus family
const DWORD kNBusDevice = 0;

// Describes three components to the fake: two with a unit and one, the valve, without. Index 0 is
// left for the choice that switches everything off.
class ComponentTestDialogs : public DeviceDialogTest {
protected:
    void SetUp() override
    {
        DeviceDialogTest::SetUp();
        // The version is a global outside the state the base class saves, and one test changes it.
        savedVersion = bNBusVersion;
        ComponentTestInfo& info = fake.componentInfo;
        lstrcpyW(info.szName[1], L"Glow plug");
        lstrcpyW(info.szUnit[1], L"[W]");
        info.nDivisor[1] = 1;
        info.nUnitKind[1] = 8;
        lstrcpyW(info.szName[2], L"Fuel pump");
        lstrcpyW(info.szUnit[2], L"[Hz]");
        info.nDecimals[2] = 1;
        info.nDivisor[2] = 1;
        info.nUnitKind[2] = 6;
        lstrcpyW(info.szName[3], L"Valve");
        info.fSetValue = TRUE;
        info.fNeedRunTime = TRUE;
        info.fUnitChoice = TRUE;
    }
    void TearDown() override
    {
        // Closed while the fake device is still installed, because closing calls the device to
        // stop the test. The base class does not close this dialog.
        CloseComponentTestDialog();
        bNBusVersion = savedVersion;
        DeviceDialogTest::TearDown();
    }
    // Installs the fake again in the slot of the wanted device, since the device number decides
    // between the decimal style and the unit list. Table and current device must be set before the
    // dialog opens.
    HWND Open(DWORD iDevice)
    {
        fake.Install(aTable, iDevice);
        Program.iCurDevice = iDevice;
        ComponentTestDialog(nullptr);
        return FindWindowW(reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(0x8002)), L"Component test");
    }
    static void Choose(HWND hDlg, int iComponent)
    {
        // Sets the mark only and does not notify the dialog, so the click message follows by hand.
        // The radio buttons' ids must be consecutive, with the component's index added to the
        // first.
        CheckRadioButton(hDlg, IDC_COMP_ALL_OFF_RADIO, IDC_COMP_LAST_RADIO, IDC_COMP_ALL_OFF_RADIO + iComponent);
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_COMP_ALL_OFF_RADIO + iComponent, BN_CLICKED), 0);
    }
    // Fills both fields even if the dialog has disabled them, then presses Start. The command is
    // sent, so the outcome is known on return.
    static void Start(HWND hDlg, const wchar_t* pszValue, const wchar_t* pszTime)
    {
        SetDlgItemTextW(hDlg, IDC_COMP_SET_VALUE, pszValue);
        SetDlgItemTextW(hDlg, IDC_COMP_RUN_TIME, pszTime);
        SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    static bool RadioEnabled(HWND hDlg, int i)
    {
        return IsWindowEnabled(GetDlgItem(hDlg, IDC_COMP_ALL_OFF_RADIO + i)) != 0;
    }
    BYTE savedVersion = 0;
};

TEST_F(ComponentTestDialogs, PreparationRetriesWhileAskedAgainThenShowsTheComponents)
{
    // One answer for each attempt: -1 means ask again, 1 means ready. The first is used up on
    // opening, the other three by the timer messages.
    fake.beginAnswers = {-1, -1, -1, 1};
    HWND hDlg = Open(kDecimalStyleDevice);
    ASSERT_NE(nullptr, hDlg);
    EXPECT_EQ(HELP_ID_DIALOG + IDD_COMPONENT_TEST, HelpId(hDlg));
    EXPECT_EQ(DlgLoadText(IDS_PLEASE_WAIT), std::wstring(Program.szStatusText));
    EXPECT_FALSE(RadioEnabled(hDlg, 1));
    SendMessageW(hDlg, WM_TIMER, 2, 0);
    SendMessageW(hDlg, WM_TIMER, 2, 0);
    EXPECT_EQ(DlgLoadText(IDS_PLEASE_WAIT), std::wstring(Program.szStatusText));
    EXPECT_FALSE(RadioEnabled(hDlg, 1));
    SendMessageW(hDlg, WM_TIMER, 2, 0);
    EXPECT_EQ(std::wstring(Program.szReadyText), std::wstring(Program.szStatusText));
    EXPECT_TRUE(RadioEnabled(hDlg, 1));
    EXPECT_TRUE(RadioEnabled(hDlg, 3));
    // The device names three components, so the fourth radio button stays disabled.
    EXPECT_FALSE(RadioEnabled(hDlg, 4));
    EXPECT_EQ(L"Fuel pump", FieldText(hDlg, IDC_COMP_ALL_OFF_RADIO + 2));
    // A further timer message after success must not begin again. The count stays at the four
    // attempts above.
    SendMessageW(hDlg, WM_TIMER, 2, 0);
    EXPECT_EQ(4, fake.cBegins) << "no retry once ready";
    EXPECT_TRUE(boxes.Log().empty());

    // Once the diagnosis is gone no component can be chosen any more, but the button for all off
    // stays enabled.
    SendMessageW(hDlg, WM_PB_DESTROY_NOTIFY, 0, 0);
    EXPECT_FALSE(RadioEnabled(hDlg, 1)) << "the diagnosis ended";
    EXPECT_TRUE(RadioEnabled(hDlg, 0));
}

TEST_F(ComponentTestDialogs, NotPossibleNowShowsItsBoxOnce)
{
    // 0 is a final no, unlike -1. Further timer messages must neither try again with a new box nor
    // enable the components.
    fake.beginAnswers = {0};
    HWND hDlg = Open(kDecimalStyleDevice);
    ASSERT_NE(nullptr, hDlg);
    SendMessageW(hDlg, WM_TIMER, 2, 0);
    SendMessageW(hDlg, WM_TIMER, 2, 0);
    EXPECT_EQ(std::vector<UINT>{IDS_COMPONENT_TEST_IMPOSSIBLE}, BoxTexts(boxes));
    EXPECT_EQ(IDS_ATTENTION, boxes.Log()[0].idCaption);
    EXPECT_FALSE(RadioEnabled(hDlg, 1));
}

TEST_F(ComponentTestDialogs, DecimalStyleStartsWithComponentValueTimeAndKind)
{
    HWND hDlg = Open(kDecimalStyleDevice);
    ASSERT_NE(nullptr, hDlg);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hDlg, IDC_COMP_UNIT_LIST)));
    Choose(hDlg, 2);
    EXPECT_EQ(L"[Hz]", FieldText(hDlg, IDC_COMP_UNIT));
    // One decimal is set for the pump, so 12,5 goes out as 125. The next start differs only in its
    // run time of 0 and is refused.
    Start(hDlg, L"12,5", L"10");
    Start(hDlg, L"12,5", L"0");
    Choose(hDlg, 3);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(hDlg, IDC_COMP_SET_VALUE))) << "a component without unit";
    // A component without a unit needs no value. It starts with 4294967295, the mark for no value.
    Start(hDlg, L"", L"7");
    Choose(hDlg, 1);
    // The same empty field is refused here because component 1 has a unit.
    Start(hDlg, L"", L"7");
    Choose(hDlg, 0);
    // Choice 0 is started with a run time of 0 and no value, both of which are fine for switching
    // off.
    Start(hDlg, L"", L"0");
    SendMessageW(hDlg, WM_COMMAND, MAKEWPARAM(IDC_COMP_ALL_OFF, BN_CLICKED), 0);
    // Component, value, run time and unit kind of each start. The last two entries both switch
    // everything off: the radio button with Start sends the mark for no value, the separate button
    // sends 0.
    const std::vector<FakeDevice::ComponentStart> expected = {
        {2, 125, 10, 0}, {3, 4294967295u, 7, 0}, {0, 4294967295u, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(expected, fake.componentStarts);
    EXPECT_EQ((std::vector<UINT>{IDS_ENTER_RUN_TIME, IDS_ENTER_SET_VALUE}), BoxTexts(boxes));

    CloseComponentTestDialog();
    EXPECT_FALSE(IsComponentTestDialogOpen());
    // Closing ends the component test on the device, exactly once.
    EXPECT_EQ(1, fake.cComponentStops);
}

TEST_F(ComponentTestDialogs, UnitListStyleOnlyForTheNBusFamilyAndRefusesWhatDoesNotFit)
{
    // Has to be set before the dialog opens, as the list is set up then.
    bNBusVersion = 0x40;
    HWND hDlg = Open(kNBusDevice);
    ASSERT_NE(nullptr, hDlg);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(hDlg, IDC_COMP_UNIT_LIST)));
    Choose(hDlg, 2);
    // The list starts with kind 1, so kind 6 is at index 5. Choosing the component preselects its
    // kind.
    EXPECT_EQ(5, SendDlgItemMessageW(hDlg, IDC_COMP_UNIT_LIST, CB_GETCURSEL, 0, 0)) << "its unit kind 6";
    Start(hDlg, L"204", L"5");
    Start(hDlg, L"205", L"5");
    // Index 6 is kind 7, which doubles the value. The 2147483775 typed next would wrap to 254 and
    // look valid.
    SendDlgItemMessageW(hDlg, IDC_COMP_UNIT_LIST, CB_SETCURSEL, 6, 0);
    Start(hDlg, L"2147483775", L"5");
    Start(hDlg, L"", L"5");
    EXPECT_EQ((std::vector<FakeDevice::ComponentStart>{{2, 254, 5, 6}}), fake.componentStarts);
    EXPECT_EQ((std::vector<UINT>{IDS_SET_VALUE_RANGE, IDS_SET_VALUE_RANGE_NAMED, IDS_ENTER_SET_VALUE}), BoxTexts(boxes));
    CloseComponentTestDialog();

    hDlg = Open(kDecimalStyleDevice);
    ASSERT_NE(nullptr, hDlg);
    // The version is still 0x40, so the empty list comes from the device alone.
    EXPECT_EQ(0, SendDlgItemMessageW(hDlg, IDC_COMP_UNIT_LIST, CB_GETCOUNT, 0, 0)) << "another family: decimal style";
}

// A value or run time the module's telegram cannot carry is refused with a
// box that names the range, and nothing is sent.
TEST_F(ComponentTestDialogs, WhatTheTelegramCannotCarryIsRefusedWithItsRange)
{
    // Adds a fourth component whose value and run time are limited by the device. It has no
    // decimals, so typed numbers are used as they are.
    lstrcpyW(fake.componentInfo.szName[4], L"Combustion air fan");
    lstrcpyW(fake.componentInfo.szUnit[4], L"[1/min]");
    fake.componentInfo.dwValueMax[4] = 0xFFFF;
    fake.componentInfo.dwRunTimeMaxS = 255;
    HWND hDlg = Open(kDecimalStyleDevice);
    ASSERT_NE(nullptr, hDlg);
    Choose(hDlg, 4);
    Start(hDlg, L"70000", L"10");
    Start(hDlg, L"99999", L"10");
    // The value is fine now, so the box is about the run time. 255 in the next line is the highest
    // one accepted.
    Start(hDlg, L"4000", L"300");
    Start(hDlg, L"4000", L"255");
    EXPECT_EQ((std::vector<FakeDevice::ComponentStart>{{4, 4000, 255, 0}}), fake.componentStarts);
    EXPECT_EQ((std::vector<UINT>{IDS_SET_VALUE_RANGE_NAMED, IDS_SET_VALUE_RANGE_NAMED, IDS_RUN_TIME_RANGE}),
              BoxTexts(boxes));
    ASSERT_EQ(3u, boxes.Log().size());
    // The range is looked for inside the text, so the wording around it may change without
    // breaking the test.
    EXPECT_NE(std::wstring::npos, boxes.Log()[0].text.find(L"0...65535 [1/min]")) << boxes.Log()[0].text;
    EXPECT_NE(std::wstring::npos, boxes.Log()[2].text.find(L"1...255 [sec]")) << boxes.Log()[2].text;
    EXPECT_EQ(IDS_WRONG_INPUT, boxes.Log()[0].idCaption);
}

TEST_F(ComponentTestDialogs, RefusedStartClosesTheDialog)
{
    HWND hDlg = Open(kDecimalStyleDevice);
    ASSERT_NE(nullptr, hDlg);
    // Set after opening, so that the preparation succeeds and only the start fails.
    fake.fComponentStartOk = FALSE;
    Choose(hDlg, 3);
    // The valve has no unit, so the empty value is accepted and the start does reach the device.
    Start(hDlg, L"", L"3");
    EXPECT_FALSE(IsComponentTestDialogOpen());
    // The dialog closed itself, and that way stops the test on the device once, too.
    EXPECT_EQ(1, fake.cComponentStops);
}

}  // namespace
