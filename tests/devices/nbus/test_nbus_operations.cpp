// DeviceNBus's device operations without a line: what the capability and
// component-test slots answer by version and capability bytes, the request
// builders of the commands, and the command answers with the
// negative-answer decoder, each handed the answer bytes directly.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/devices.h"
#include "core/errors.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_msgtable.h"
#include "devices/nbus/nbus_operations.h"
#include "tests/support/frame_stub.h"
#include "tests/support/test_text.h"

namespace {

using Bytes = std::vector<BYTE>;
const DWORD kTextChars = 256;

// The parameter base is built once for the suite and shared, so a test that changes or destroys it
// has to put it back. All the rest starts anew in SetUp: version 3.3, no capability bytes, every
// row available, an empty message box log. Message boxes are read back from that log through
// Boxes().
class NBusOperationsUnitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The base is set up in three steps, in this order: the service, then the rows from
        // aNBusParDef, then the mark that it is ready. The teardown undoes them in reverse.
        InitParBase();
        fCreateParBase(aNBusParDef, kNBusParCount);
        ParBaseInitOk();
    }
    static void TearDownTestSuite()
    {
        DestroyParBase();
        ExitParBase();
    }
    void SetUp() override
    {
        // hwndFrame is a global of the program. The old value is kept because frame_ dies with the
        // test object, and the handle must not stay behind for the next test.
        savedFrame_ = hwndFrame;
        hwndFrame = frame_.Window();
        Fresh(0x33, {});
    }
    void TearDown() override
    {
        // Debug tests attach a DebugSession that lives on their own stack. Fresh replaces only
        // NBus.run, so without these two lines the pointer would outlive the session and the next
        // test would start attached.
        NBus.pDebugSession = nullptr;
        NBus.fDebugAttached = FALSE;
        // Put back here so that a test that ends early while boxes are quiet cannot hide the boxes
        // of the tests after it.
        Program.fErrorBoxQuiet = FALSE;
        hwndFrame = savedFrame_;
    }
    // A run as after a start, at version bVersion with these capability
    // bytes; every row available.
    static void Fresh(BYTE bVersion, const Bytes& caps)
    {
        // Replacing the whole run state drops request flags, operating mode, the ops fields and
        // old capability bytes in one go. What lies in NBus outside run, such as pDebugSession and
        // hevCO2Job, is left as it was.
        NBus.run = NBusRunState();
        bNBusVersion = bVersion;
        // Bytes are placed by position: {0, 0x10} sets CAP0 to 0 and CAP1 to 0x10. Bytes not given
        // keep the value of the new run state, and bytes beyond kNBusCapabilityBytes are dropped.
        for (size_t i = 0; i < caps.size() && i < kNBusCapabilityBytes; i++) NBus.run.abNBusCapability[i] = caps[i];
        // Availability belongs to the shared base, not to NBus.run, so rows hidden by an earlier
        // case have to be brought back here.
        for (DWORD r = 0; r < kNBusParCount; r++) SetParAvail(r, 1);
        MsgBoxScriptClearLog();
    }
    // Calls an answer handler directly with the bytes of an answer and gives back its NRX_ result.
    // Neither a line nor a request is involved, so a handler that looks at the last request needs
    // NBus.run.ops filled beforehand.
    static int Run(int (*pfn)(const BYTE*, DWORD), const Bytes& answer)
    {
        return pfn(answer.data(), static_cast<DWORD>(answer.size()));
    }
    // The text ids of the boxes logged since the log was last cleared, in order. Comparing the
    // whole vector therefore checks the number of boxes as well as their texts.
    static std::vector<UINT> Boxes()
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : MsgBoxScriptLog()) ids.push_back(e.idText);
        return ids;
    }
    // Counts only lines in the error colour, so the same text written as a plain note does not
    // satisfy a test.
    static bool ErrorLineContains(const ProtocolLineRecorder& protocol, const std::wstring& text)
    {
        for (const ProtocolLineRecorder::Line& line : protocol.Lines())
            if (line.iColor == PLC_ERROR && line.text.find(text) != std::wstring::npos) return true;
        return false;
    }

    FrameStub frame_;
    ScopedMsgBoxScript boxes_;
    HWND savedFrame_ = nullptr;
};

// ---- Capabilities ---------------------------------------------------------------------

// One table: version and capability bytes to the answer of each code. Below
// 3.0 the unit has no capability bytes and offers the classic functions.
TEST_F(NBusOperationsUnitTest, CapabilitiesByVersionAndCapabilityBytes)
{
    // caps holds CAP0 first; a short list leaves the rest as in a new run. iAnswer is the exact
    // return value, not just zero or non-zero, because one code answers with a number.
    struct Case {
        const char* name;
        BYTE bVersion;
        Bytes caps;
        CapabilityCode code;
        int iAnswer;
    };
    // The version byte carries one digit per nibble, so 0x33 is 3.3 and 0x29 lies just below 3.0.
    // The "without it" rows set every bit of the byte except the one in question: 0xEF is all but
    // bit 4, 0xF7 all but bit 3. A handler testing a wrong bit of that byte would answer 1 there
    // and fail.
    const Case cases[] = {
        {"component test always", 0x33, {}, CAP_COMPONENT_TEST, 1},
        {"heater off always", 0x15, {}, CAP_HEATER_OFF, 1},
        {"data set always", 0x41, {}, CAP_DATASET_MENU, 1},
        {"block mode always", 0x33, {}, CAP_NBUS_BLOCKMODE, 1},
        {"free telegram always", 0x33, {}, CAP_FREE_TELEGRAM, 1},
        {"fuel prime below 3.0", 0x25, {}, CAP_FUEL_PRIME, 1},
        {"fuel prime CAP1 bit 4", 0x33, {0, 0x10}, CAP_FUEL_PRIME, 1},
        {"fuel prime without it", 0x33, {0, 0xEF}, CAP_FUEL_PRIME, 0},
        {"clear faults below 3.0 is 3", 0x25, {}, CAP_CLEAR_FAULTS, 3},
        {"clear faults from 3.0 is 8", 0x30, {}, CAP_CLEAR_FAULTS, 8},
        {"heater on CAP0 bit 3", 0x33, {0x08}, CAP_HEATER_ON, 1},
        {"heater on without it", 0x33, {0xF7}, CAP_HEATER_ON, 0},
        {"heater on below 3.0", 0x25, {}, CAP_HEATER_ON, 1},
        {"parking CAP0 bit 4", 0x33, {0x10}, CAP_PARKING_HEATING, 1},
        {"supplemental CAP0 bit 5", 0x33, {0x20}, CAP_SUPPLEMENTAL_HEATING, 1},
        {"supplemental not below 3.0", 0x25, {}, CAP_SUPPLEMENTAL_HEATING, 0},
        {"ventilation CAP0 bit 6", 0x33, {0x40}, CAP_VENTILATION, 1},
        {"ventilation without it", 0x33, {0xBF}, CAP_VENTILATION, 0},
        {"boost CAP0 bit 7", 0x33, {0x80}, CAP_BOOST, 1},
        {"circulating pump CAP1 bit 1", 0x33, {0, 0x02}, CAP_CIRCULATING_PUMP, 1},
        {"CO2 CAP3 bit 1", 0x33, {0, 0, 0, 0x02}, CAP_CO2_ADJUST, 1},
        {"CO2 cold CAP3 bit 1", 0x33, {0, 0, 0, 0x02}, CAP_CO2_ADJUST_COLD, 1},
        {"CO2 without it", 0x33, {0, 0, 0, 0xFD}, CAP_CO2_ADJUST, 0},
        {"CO2 below 3.0", 0x25, {}, CAP_CO2_ADJUST, 1},
        {"voltage CAP3 bit 6", 0x33, {0, 0, 0, 0x40}, CAP_VOLTAGE_ADJUST, 1},
        {"glow plug CAP3 bit 7", 0x33, {0, 0, 0, 0x80}, CAP_GLOWPLUG_ADJUST, 1},
        {"glow plug without it", 0x33, {0, 0, 0, 0x7F}, CAP_GLOWPLUG_ADJUST, 0},
        {"debug from 3.0", 0x30, {}, CAP_DEBUG_MODE, 1},
        {"no debug below 3.0", 0x29, {}, CAP_DEBUG_MODE, 0},
        {"EMC from 4.0", 0x40, {}, CAP_EMC_MODE, 1},
        {"no EMC at 3.9", 0x39, {}, CAP_EMC_MODE, 0},
        {"interlock and history from 4.0", 0x41, {}, CAP_INTERLOCK_HISTORY, 1},
        {"own component test never", 0x41, {0xFF, 0xFF, 0xFF, 0xFF}, CAP_OWN_COMPONENT_TEST, 0},
        {"three-byte command never", 0x41, {}, CAP_THREE_BYTE_COMMAND, 0},
        {"work data never", 0x41, {}, CAP_DELETE_WORKDATA, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.bVersion, c.caps);
        EXPECT_EQ(c.iAnswer, GetCapabilityNBus(c.code));
    }
    // One version each of 1.x, 3.x and 4.x. The answer is 3 or 8, so a caller comparing with 1 or
    // TRUE would take the function as not offered.
    for (BYTE v : {0x15, 0x33, 0x41}) {
        Fresh(v, {});
        EXPECT_NE(1, GetCapabilityNBus(CAP_CLEAR_FAULTS)) << "callers test only for non-zero";
        EXPECT_NE(0, GetCapabilityNBus(CAP_CLEAR_FAULTS));
    }
}

TEST_F(NBusOperationsUnitTest, NoCapabilityWhileTheBaseIsNotReady)
{
    // CAP_HEATER_OFF is offered at any version in the table above, so a 0 here can come only from
    // the missing base.
    DestroyParBase();
    EXPECT_EQ(0, GetCapabilityNBus(CAP_HEATER_OFF));
    // The suite builds the base just once, so it is rebuilt here for the tests that follow. The
    // check above is an EXPECT, which lets the test run on to this point even when it fails.
    fCreateParBase(aNBusParDef, kNBusParCount);
    ParBaseInitOk();
}

// Which components the test dialog offers: by row availability, version and
// capability bytes, named from the rows or their own texts.
TEST_F(NBusOperationsUnitTest, ComponentTestInfoByVersionRowsAndCapabilities)
{
    // iComponent is the index into the arrays of ComponentTestInfo. When idName is set it takes
    // precedence over dwNameRow, and for a component that is not offered the name, decimals and
    // divisor are not looked at.
    struct Case {
        const char* name;
        BYTE bVersion;
        Bytes caps;
        std::vector<DWORD> hidden;   // rows made unavailable first
        DWORD iComponent;
        bool fOffered;
        DWORD dwNameRow;             // the row that names it; 0 for a text of its own
        UINT idName;
        DWORD nDecimals;
        DWORD nDivisor;
    };
    // Two components choose between rows. The fan takes the rpm row, falls back to percent when
    // that one is hidden, and is gone when both are. Component 9 goes by version: nothing at 1.x,
    // the solenoid valve at 2.x whether or not its row is available, still the solenoid valve at
    // 3.x, and the coolant valve from 4.0.
    const Case cases[] = {
        {"fan in 1/min", 0x33, {}, {}, 1, true, NROW_FAN_RPM, 0, 0, 0},
        {"fan in percent without rpm", 0x33, {}, {NROW_FAN_RPM}, 1, true, NROW_FAN_PERCENT, 0, 1, 5},
        {"no fan", 0x33, {}, {NROW_FAN_RPM, NROW_FAN_PERCENT}, 1, false, 0, 0, 0, 0},
        {"fuel pump", 0x33, {}, {}, 2, true, NROW_FUEL_PUMP_HZ, 0, 2, 5},
        {"glow plug", 0x33, {}, {}, 3, true, NROW_GLOW_PLUG_PERCENT, 0, 1, 5},
        {"circulating pump", 0x33, {}, {}, 4, true, NROW_CIRC_PUMP_PERCENT, 0, 1, 5},
        {"vehicle fan relay", 0x33, {}, {}, 5, true, NROW_OUT_VEHICLE_FAN, 0, 0, 0},
        {"yellow LED by CAP1 bit 7", 0x33, {0, 0x80}, {}, 6, true, 0, IDS_PAR_YELLOW_LED, 0, 0},
        {"no yellow LED", 0x33, {}, {}, 6, false, 0, 0, 0, 0},
        {"yellow LED below 3.0", 0x25, {}, {}, 6, true, 0, IDS_PAR_YELLOW_LED, 0, 0},
        {"green LED by CAP2 bit 0", 0x33, {0, 0, 0x01}, {}, 7, true, 0, IDS_PAR_GREEN_LED, 0, 0},
        {"spark from 3.0", 0x33, {}, {}, 8, true, NROW_OUT_SPARK, 0, 0, 0},
        {"no spark below 3.0", 0x25, {}, {}, 8, false, 0, 0, 0, 0},
        {"solenoid valve at 3.x", 0x33, {}, {}, 9, true, NROW_OUT_SOLENOID_VALVE, 0, 0, 0},
        {"coolant valve from 4.0", 0x41, {}, {}, 9, true, NROW_OUT_COOLANT_VALVE, 0, 0, 0},
        {"solenoid valve at 2.x even hidden", 0x25, {}, {NROW_OUT_SOLENOID_VALVE}, 9, true, NROW_OUT_SOLENOID_VALVE,
         0, 0, 0},
        {"no valve at 1.x", 0x15, {}, {}, 9, false, 0, 0, 0, 0},
        {"operation indicator by CAP3 bit 3", 0x33, {0, 0, 0, 0x08}, {}, 10, true, 0, IDS_PAR_OPERATION_INDICATOR,
         0, 0},
        {"nozzle heating", 0x33, {}, {}, 13, true, NROW_OUT_NOZZLE_HEATING, 0, 0, 0},
        {"flame indicator", 0x33, {}, {}, 14, true, NROW_OUT_FLAME_INDICATOR, 0, 0, 0},
        {"fuel prewarming by CAP5 bit 7", 0x33, {0, 0, 0, 0, 0, 0x80}, {}, 15, true, 0, IDS_PAR_FUEL_PREWARMING, 0,
         0},
        {"nothing at 11", 0x41, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}, 11, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(c.bVersion, c.caps);
        // This has to follow Fresh, which makes every row available again.
        for (DWORD r : c.hidden) SetParAvail(r, 0);
        ComponentTestInfo info;
        // The structure is filled with a non-zero pattern so that a name the function leaves
        // unwritten does not pass as empty. Not offered has to be written as an empty name.
        memset(&info, 0xCC, sizeof(info));
        GetComponentTestInfoNBus(&info);
        const std::wstring name = info.szName[c.iComponent];
        EXPECT_EQ(c.fOffered, !name.empty());
        if (!c.fOffered) continue;
        std::wstring expected = ResourceText(c.idName ? c.idName : aNBusParDef[c.dwNameRow].idName);
        // Only the first line of a resource text is the name. Without a line break find gives
        // npos, and substr then keeps the whole text.
        expected = expected.substr(0, expected.find(L'\n'));
        EXPECT_EQ(expected, name);
        EXPECT_EQ(c.nDecimals, info.nDecimals[c.iComponent]);
        EXPECT_EQ(c.nDivisor, info.nDivisor[c.iComponent]);
    }
    // The flags by version; the circulating pump's unit kind counts from 10006.
    const struct {
        BYTE bVersion;
        BOOL fSetValue, fRunTime, fUnitChoice;
    } flags[] = {{0x25, FALSE, FALSE, FALSE}, {0x33, TRUE, TRUE, FALSE}, {0x41, TRUE, TRUE, TRUE}};
    // 2.5, 3.3 and 4.1 separate the two limits: set value and run time come in by 3.3, the choice
    // of unit only by 4.1.
    for (const auto& f : flags) {
        Fresh(f.bVersion, {});
        ComponentTestInfo info;
        GetComponentTestInfoNBus(&info);
        EXPECT_EQ(f.fSetValue, info.fSetValue);
        EXPECT_EQ(f.fRunTime, info.fNeedRunTime);
        EXPECT_EQ(f.fUnitChoice, info.fUnitChoice);
        // 45 carries the value in 16 bits and the run time in one byte.
        EXPECT_EQ(0xFFFFu, info.dwValueMax[1]);
        EXPECT_EQ(255u, info.dwRunTimeMaxS);
        EXPECT_EQ(aNBusParDef[NROW_CIRC_PUMP_PERCENT].idUnit - 10006, info.nUnitKind[4]);
        // The fuel pump's unit kind counts from 10000, unlike the circulating pump's. A unit id of
        // 10008 would be kind 8 here but kind 2 for component 4.
        EXPECT_EQ(aNBusParDef[NROW_FUEL_PUMP_HZ].idUnit - 10000, info.nUnitKind[2]);
    }
}

// ---- Builders ---------------------------------------------------------------------------

// The debug exchange's builder: what it sends for each request of the
// dialog, and what it does to the session.
TEST_F(NBusOperationsUnitTest, DebugBuilderSubCommands)
{
    // The first three values are the session before the call; sent and the two After values are
    // what the builder must leave. An iNewState other than kDebugNoState is a jump waiting to go
    // out.
    struct Case {
        const char* name;
        WORD wMode, wRequest, iNewState;
        Bytes sent;             // empty: skipped
        WORD wModeAfter, wRequestAfter;
    };
    // When request equals mode there is nothing to change and the builder asks for the status with
    // 60 01. Single step and step now fall back to request 1, so each goes out once. A waiting
    // jump comes before the request: 0x123 is sent as 60 06 23, the low byte only. Request 9 is
    // unknown, so the three prepared bytes go out as they are.
    const Case cases[] = {
        {"status while in step", 2, 2, kDebugNoState, {0x60, 0x01}, 2, 2},
        {"leave", 1, 0, kDebugNoState, {0x60, 0x00}, 0, 0},
        {"stop", 2, 1, kDebugNoState, {0x60, 0x03}, 1, 1},
        {"run", 1, 2, kDebugNoState, {0x60, 0x02}, 2, 2},
        {"single step", 1, 3, kDebugNoState, {0x60, 0x04}, 1, 1},
        {"step now", 1, 4, kDebugNoState, {0x60, 0x05}, 1, 1},
        {"unknown request unchanged", 1, 9, kDebugNoState, {0x60, 0x00, 0x00}, 1, 9},
        {"jump first", 2, 2, 0x123, {0x60, 0x06, 0x23}, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebugSession session = {};
        session.wMode = c.wMode;
        session.wRequest = c.wRequest;
        session.iNewState = c.iNewState;
        // Each case attaches its own session without a stop in between, and the start must still
        // succeed.
        ASSERT_TRUE(DebugStartNBus(&session));
        // The builder gets the table's telegram with its length, rewrites it in place and returns
        // how many bytes to send. The count may shrink, as from 3 to 2 for a status request.
        BYTE ab[kNBusBufferBytes] = {0x60, 0x00, 0x00};
        const DWORD cb = OnTx_60_00(ab, 3);
        EXPECT_EQ(c.sent, Bytes(ab, ab + cb));
        EXPECT_EQ(c.wModeAfter, session.wMode);
        EXPECT_EQ(c.wRequestAfter, session.wRequest);
        // This holds after the jump case too: sending the jump uses it up, so the next exchange
        // does not repeat it.
        EXPECT_EQ(kDebugNoState, session.iNewState);
    }
    // Sessions of the loop are out of scope by now, so the pointer must go before the builder is
    // called again.
    NBus.pDebugSession = nullptr;
    BYTE ab[kNBusBufferBytes] = {0x60, 0x00, 0x00};
    EXPECT_EQ(0u, OnTx_60_00(ab, 3)) << "no session: nothing goes out";
}

// The status answer fills the session; byte 9 = 0 (the unit left debug
// mode) gives mode 0 and request 1, and the session stays attached. A
// leave answered detaches it; a refusal ends it with 22026.
TEST_F(NBusOperationsUnitTest, DebugAnswers)
{
    DebugSession session = {};
    session.wMode = 2;
    session.wRequest = 2;
    session.iNewState = kDebugNoState;
    DebugStartNBus(&session);
    // The run times are 16 bits, high byte first: 02 58 is 2 * 256 + 88 = 600, and 00 7B is 123.
    // Byte 2 is the current state, byte 7 the last state, byte 8 the last jump, and byte 9 the
    // mode flag, here 0.
    ASSERT_EQ(NRX_OK, Run(OnRx_60_00, {0xE0, 0x01, 0x17, 0x02, 0x58, 0x00, 0x7B, 0x11, 0x05, 0x00}));
    EXPECT_EQ(0x17, session.iCurState);
    EXPECT_EQ(600, session.wRunTimeSet);
    EXPECT_EQ(123, session.wRunTimeAct);
    EXPECT_EQ(0x11, session.iLastState);
    EXPECT_EQ(5, session.wLastJump);
    EXPECT_EQ(0, session.wMode);
    EXPECT_EQ(1, session.wRequest);
    EXPECT_TRUE(DebugIsActiveNBus(&session));

    ASSERT_EQ(NRX_LINK_ERROR, Run(OnRx_60_00, {0xE0, 0x01, 0x17}));
    EXPECT_FALSE(DebugIsActiveNBus(&session)) << "a short status answer ends the session";
    EXPECT_EQ(std::vector<UINT>{IDS_INVALID_LENGTH}, Boxes());

    MsgBoxScriptClearLog();
    DebugStartNBus(&session);
    // The stop only asks for leaving by setting request 0. The session stays attached until the
    // unit's answer has come, which is why an answer is fed in below.
    DebugStopNBus(&session);
    EXPECT_EQ(0, session.wRequest);
    // Sending 60 00 sets mode 0 in the builder, as the "leave" case shows. No builder runs here,
    // so the test does it by hand.
    session.wMode = 0;
    ASSERT_EQ(NRX_OK, Run(OnRx_60_00, {0xE0, 0x00}));
    EXPECT_FALSE(DebugIsActiveNBus(&session)) << "left: detached";
    EXPECT_TRUE(Boxes().empty());

    DebugStartNBus(&session);
    // Code 22 has a general text of its own, but the debug handler shows its own message instead.
    // It also reports a link error, where a refused heating command gives NRX_OK.
    ASSERT_EQ(NRX_LINK_ERROR, Run(OnRx_60_00, {0x7F, 0x60, 0x22}));
    EXPECT_FALSE(DebugIsActiveNBus(&session));
    EXPECT_EQ(std::vector<UINT>{IDS_DEBUG_NOT_STARTED}, Boxes());
}

// ---- Command answers ------------------------------------------------------------------------

// The keep-alive answer's verdict and the heating commands' refusals decide
// whether the keep-alive goes on.
TEST_F(NBusOperationsUnitTest, KeepAliveAndHeatingCommandAnswers)
{
    // bRequest is the command noted as last sent. fKeeps covers two things that must change
    // together: the remembered mode command and the operating mode.
    struct Case {
        const char* name;
        int (*pfn)(const BYTE*, DWORD);
        BYTE bRequest;
        Bytes answer;
        int iResult;
        bool fKeeps;
        std::vector<UINT> boxes;
    };
    // A positive answer is the command with bit 7 set, so 44 is answered by C4 and 20 by A0; D0
    // fits neither request. A refusal is 7F, the command and a code. It counts as NRX_OK because
    // the exchange itself worked, yet it ends the keep-alive just as a wrong length or a foreign
    // answer does.
    const Case cases[] = {
        {"C4 00 keeps the command", OnRx_44_00, 0x44, {0xC4, 0x00}, NRX_OK, true, {}},
        {"C4 05 ends it", OnRx_44_00, 0x44, {0xC4, 0x05}, NRX_OK, false, {}},
        {"keep-alive refused", OnRx_44_00, 0x44, {0x7F, 0x44, 0x22}, NRX_OK, false, {IDS_NAK_CONDITIONS}},
        {"keep-alive too long", OnRx_44_00, 0x44, {0xC4, 0x00, 0x00}, NRX_LINK_ERROR, false, {IDS_INVALID_LENGTH}},
        {"keep-alive not an answer", OnRx_44_00, 0x44, {0xD0, 0x00}, NRX_LINK_ERROR, false, {IDS_INVALID_RESPONSE}},
        {"on acknowledged, any length", OnRx_ModeCommand, 0x20, {0xA0, 0x3B, 0x01}, NRX_OK, true, {}},
        {"7F 21 22 stops the keep-alive", OnRx_ModeCommand, 0x21, {0x7F, 0x21, 0x22}, NRX_OK, false,
         {IDS_NAK_CONDITIONS}},
        {"mode answered by another command", OnRx_ModeCommand, 0x21, {0xD0, 0x00}, NRX_LINK_ERROR, false,
         {IDS_INVALID_RESPONSE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(0x33, {});
        // Every case starts with the heater on and 0x20 being kept alive, so a handler that ends
        // the mode has something to clear.
        NBus.run.bLastModeCmd = 0x20;
        NBus.run.dwOperatingMode = OPMODE_ON;
        NBus.run.ops.bRequestCmd = c.bRequest;
        EXPECT_EQ(c.iResult, Run(c.pfn, c.answer));
        EXPECT_EQ(c.fKeeps ? 0x20 : 0, NBus.run.bLastModeCmd);
        EXPECT_EQ(c.fKeeps ? OPMODE_ON : OPMODE_OFF, GetOperatingModeNBus());
        EXPECT_EQ(c.boxes, Boxes());
    }
}

// Every refusal code shows its text; an unknown code shows itself in the
// unknown code's text.
TEST_F(NBusOperationsUnitTest, NegativeAnswerCodesShowTheirTexts)
{
    struct Case {
        BYTE bCode;
        UINT idText;
    };
    // The ids are written as numbers so that a shift in the string table shows up here. Codes 0x99
    // and 0x00 are not in the list and both end at the text for unknown codes, 22018.
    const Case cases[] = {
        {0x10, 22005}, {0x11, 22006}, {0x12, 22007}, {0x13, 22008}, {0x14, 22009}, {0x21, 22010}, {0x22, 22011},
        {0x23, 22012}, {0x31, 22013}, {0x33, 22014}, {0x42, 22015}, {0x52, 22016}, {0x77, 22017}, {0x99, 22018},
        {0x00, 22018},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code 0x" << std::hex << static_cast<int>(c.bCode));
        MsgBoxScriptClearLog();
        // The temporary vector lives until the end of the full expression, so its data pointer
        // stays valid for the whole call.
        EXPECT_TRUE(fHandleNegativeAnswer(Bytes{0x7F, 0x42, c.bCode}.data(), 3, FALSE));
        EXPECT_EQ(std::vector<UINT>{c.idText}, Boxes());
    }
    ProtocolLineRecorder protocol;
    MsgBoxScriptClearLog();
    fHandleNegativeAnswer(Bytes{0x7F, 0x21, 0x99}.data(), 3, FALSE);
    const std::vector<MsgBoxLogEntry> log = MsgBoxScriptLog();
    ASSERT_EQ(1u, log.size());
    EXPECT_NE(std::wstring::npos, log[0].text.find(L"0x99")) << "the code in place of the placeholder";
    EXPECT_EQ(std::wstring::npos, log[0].text.find(L"%s"));
    EXPECT_TRUE(ErrorLineContains(protocol, L"0x99"));
    // A false result tells the caller that the bytes are not a refusal and are still to be
    // handled. Two bytes starting with 7F are not enough, since the code would be the third.
    EXPECT_FALSE(fHandleNegativeAnswer(Bytes{0xA1, 0x3B}.data(), 2, FALSE)) << "a positive answer";
    EXPECT_FALSE(fHandleNegativeAnswer(Bytes{0x7F, 0x21}.data(), 2, FALSE)) << "no code byte";
}

// A quiet decoder call writes its text to the protocol without a box; the
// next error of anyone shows its box again (quiet used to stay on until
// the decoder's next call and swallowed every box meanwhile).
TEST_F(NBusOperationsUnitTest, QuietCoversTheDecodersOwnMessageOnly)
{
    ProtocolLineRecorder protocol;
    EXPECT_TRUE(fHandleNegativeAnswer(Bytes{0x7F, 0x29, 0x22}.data(), 3, TRUE));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(ErrorLineContains(protocol, ResourceText(IDS_NAK_CONDITIONS)));
    // Any error from outside the decoder will do here; it needs no link to the refusal above.
    fShowError(hwndFrame, IDS_INVALID_LENGTH);
    EXPECT_EQ(std::vector<UINT>{IDS_INVALID_LENGTH}, Boxes());
}

// EMC mode refused: only the EMC flow's requests end; an access refusal
// from 4.0 is repeated once after a security access, a second is reported.
TEST_F(NBusOperationsUnitTest, EmcRefusals)
{
    Fresh(0x41, {});
    NBus.run.ops.bRequestCmd = 0x29;
    // One request in each flag word besides the EMC one, so that a handler clearing a whole word
    // instead of its own bits is caught.
    NBusSetRequest(2, kReq2Interlock | kReq2Emc);
    NBusSetRequest(1, kReq1Off);
    ASSERT_EQ(NRX_OK, Run(OnRx_29_00, {0x7F, 0x29, 0x22}));
    EXPECT_EQ(kReq2Interlock, NBus.run.dwReqFlags2) << "the pending interlock stays";
    EXPECT_EQ(kReq1Off, NBus.run.dwReqFlags1) << "the pending off stays";
    EXPECT_TRUE(Boxes().empty()) << "the refusal goes to the protocol only";

    Fresh(0x41, {});
    NBus.run.ops.bRequestCmd = 0x29;
    // Code 33 is the access refusal. It sets two requests at once, the security seed and EMC mode
    // again, and the flag fSecurityForEmc records that the access is being made for EMC.
    ASSERT_EQ(NRX_OK, Run(OnRx_29_00, {0x7F, 0x29, 0x33}));
    EXPECT_EQ(kReq2Emc, NBus.run.dwReqFlags2 & kReq2Emc) << "29 00 again";
    EXPECT_EQ(kReq1SecuritySeed, NBus.run.dwReqFlags1 & kReq1SecuritySeed) << "after the access";
    EXPECT_TRUE(NBus.run.ops.fSecurityForEmc);
    EXPECT_TRUE(Boxes().empty());
    // Clearing both words acts as if the repeated requests had been sent. There is no Fresh here
    // on purpose: the run state has to remember the first refusal, or the second would start
    // another round instead of being reported.
    NBusClearRequest(1, 0xFFFFFFFF);
    NBusClearRequest(2, 0xFFFFFFFF);
    ASSERT_EQ(NRX_OK, Run(OnRx_29_00, {0x7F, 0x29, 0x33}));
    EXPECT_EQ(0u, NBus.run.dwReqFlags2 & kReq2Emc) << "not a third time";
    EXPECT_EQ(std::vector<UINT>{IDS_NAK_ACCESS_DENIED}, Boxes());

    Fresh(0x41, {});
    NBus.run.ops.bRequestCmd = 0x29;
    // The refusal names command 44 while 29 is outstanding, so it cannot belong to this request,
    // even though its code 33 would otherwise start the security access.
    EXPECT_EQ(NRX_LINK_ERROR, Run(OnRx_29_00, {0x7F, 0x44, 0x33})) << "a refusal of another command";
    EXPECT_EQ(NRX_OK, Run(OnRx_29_00, {0xA9, 0x00}));
}

// An off command or a component-test stop whose exchange fails is asked
// for again at the link error; one that was answered is not.
TEST_F(NBusOperationsUnitTest, UnansweredOffAndTestStopAreRequestedAgain)
{
    // The slots are lambdas without captures, which convert to plain function pointers. An empty
    // answer means that no handler is called before the link error.
    struct Case {
        const char* name;
        void (*pfnSlot)();
        DWORD dwBit;
        Bytes answer;   // empty: the exchange failed
    };
    const Case cases[] = {
        {"off failed", [] { SetOperatingModeNBus(OPMODE_OFF); }, kReq1Off, {}},
        {"off answered", [] { SetOperatingModeNBus(OPMODE_OFF); }, kReq1Off, {0x90}},
        {"off refused", [] { SetOperatingModeNBus(OPMODE_OFF); }, kReq1Off, {0x7F, 0x10, 0x22}},
        {"test stop failed", [] { StopComponentTestNBus(); }, kReq1ComponentTest, {}},
        {"test stop answered", [] { StopComponentTestNBus(); }, kReq1ComponentTest, {0xC5, 0x00}},
    };
    // The link error is raised in every case, so only the answer before it makes the difference. A
    // refusal counts as an answer: after 7F 10 22 the off bit stays clear and the command is not
    // sent again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(0x33, {});
        c.pfnSlot();
        ASSERT_EQ(c.dwBit, NBus.run.dwReqFlags1 & c.dwBit);
        NBusClearRequest(1, c.dwBit);   // the walk takes the bit when the entry runs
        NBus.run.ops.bRequestCmd = c.dwBit == kReq1Off ? 0x10 : 0x45;
        if (!c.answer.empty()) Run(c.dwBit == kReq1Off ? OnRx_Ack : OnRx_45, c.answer);
        MsgBoxScriptClearLog();
        NBusOpsOnLinkError();
        EXPECT_EQ(c.answer.empty() ? c.dwBit : 0u, NBus.run.dwReqFlags1 & c.dwBit);
    }
}

// The CO2 answers: values into rows 153 to 155, each step's result for the
// slot that waits for that step, the query's verdicts. An answer of
// another step (the values read again) leaves a waiting step alone.
TEST_F(NBusOperationsUnitTest, CO2Answers)
{
    // fWakes is whether the job event gets set. fError and fAccepted are the two results that the
    // woken slot reads from the run state.
    struct Case {
        const char* name;
        int (*pfn)(const BYTE*, DWORD);
        Bytes request;       // command and sub-command
        DWORD dwWaitingBit;  // the step a slot waits for
        Bytes answer;
        int iResult;
        bool fWakes;
        bool fError;
        bool fAccepted;
        bool fValuesAgain;   // 57 01 requested
    };
    // Sub-command 02 is the cold set and 03 the running one; in the older 53 form these are 05 and
    // 04. A failed step still wakes its slot, with the error set, so that it does not wait on. The
    // query has three outcomes: 00 accepted, FF an error, and 01 neither, so the slot can ask
    // again. Accepted 57 steps request the values anew, the 53 form does not.
    const Case cases[] = {
        {"values", OnRx_57_01, {0x57, 0x01}, kReq1CO2Values, {0xD7, 0x01, 90, 80, 120}, NRX_OK, true, false,
         false, false},
        {"values while a set waits", OnRx_57_01, {0x57, 0x01}, kReq1CO2SetRunning, {0xD7, 0x01, 90, 80, 120},
         NRX_OK, false, false, false, false},
        {"values short", OnRx_57_01, {0x57, 0x01}, kReq1CO2Values, {0xD7, 0x01, 90, 80}, NRX_LINK_ERROR, true,
         true, false, false},
        {"values refused", OnRx_57_01, {0x57, 0x01}, kReq1CO2Values, {0x7F, 0x57, 0x22}, NRX_LINK_ERROR, true,
         true, false, false},
        {"set", OnRx_57_02, {0x57, 0x03}, kReq1CO2SetRunning, {0xD7, 0x03}, NRX_OK, true, false, false, true},
        {"set refused quietly", OnRx_57_02, {0x57, 0x02}, kReq1CO2SetCold, {0x7F, 0x57, 0x22}, NRX_OK, true, true,
         false, false},
        {"set long", OnRx_57_02, {0x57, 0x03}, kReq1CO2SetRunning, {0xD7, 0x03, 0x00}, NRX_LINK_ERROR, true, true,
         false, false},
        {"begin", OnRx_57_02, {0x57, 0x04}, kReq1CO2Begin, {0xD7, 0x04}, NRX_OK, true, false, false, true},
        {"query accepted", OnRx_57_05, {0x57, 0x05}, kReq1CO2Query, {0xD7, 0x05, 0x00}, NRX_OK, true, false, true,
         true},
        {"query never", OnRx_57_05, {0x57, 0x05}, kReq1CO2Query, {0xD7, 0x05, 0xFF}, NRX_OK, true, true, false,
         true},
        {"query not yet", OnRx_57_05, {0x57, 0x05}, kReq1CO2Query, {0xD7, 0x05, 0x01}, NRX_OK, true, false, false,
         true},
        {"old set", OnRx_53_04, {0x53, 0x05}, kReq1CO2SetCold, {0xD3, 0x05}, NRX_OK, true, false, false, false},
        {"old set refused", OnRx_53_04, {0x53, 0x04}, kReq1CO2SetRunning, {0x7F, 0x53, 0x22}, NRX_OK, true, true,
         false, false},
    };
    // An auto-reset event, not signalled at first: the zero-time wait in the loop both reads and
    // clears it.
    HANDLE hevJob = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE hevSaved = NBus.hevCO2Job;
    // The handle lies outside NBus.run, so it survives the Fresh call of each case.
    NBus.hevCO2Job = hevJob;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh(0x33, {});
        ResetEvent(hevJob);
        // Command and sub-command are noted as if just sent. One handler serves several steps, so
        // the waiting bit is set apart from them, which lets a case pair an answer with a slot
        // waiting for something else.
        NBus.run.ops.bRequestCmd = c.request[0];
        NBus.run.ops.bRequestSub = c.request[1];
        NBus.run.ops.dwCO2StepBit = c.dwWaitingBit;
        NBus.run.fCO2Error = FALSE;   // as the slot leaves it before the step
        EXPECT_EQ(c.iResult, Run(c.pfn, c.answer));
        EXPECT_EQ(c.fWakes, WaitForSingleObject(hevJob, 0) == WAIT_OBJECT_0);
        EXPECT_EQ(c.fError, NBus.run.fCO2Error != FALSE);
        EXPECT_EQ(c.fAccepted, NBus.run.ops.fCO2Accepted != FALSE);
        EXPECT_EQ(c.fValuesAgain ? kReq1CO2Values : 0u, NBus.run.dwReqFlags1 & kReq1CO2Values);
    }
    // The saved handle goes back before the close, so that NBus does not hold a closed handle at
    // any time.
    NBus.hevCO2Job = hevSaved;
    CloseHandle(hevJob);
    Fresh(0x33, {});
    // No slot waits after Fresh, and the values still have to reach the rows. Byte 2 is the
    // current value, 90, and byte 4 the maximum, 120.
    Run(OnRx_57_01, {0xD7, 0x01, 90, 80, 120});
    BYTE b = 0;
    GetParValue(NROW_CO2_VALUE, PVK_BYTE, 1, &b);
    EXPECT_EQ(90, b);
    GetParValue(NROW_CO2_MAX, PVK_BYTE, 1, &b);
    EXPECT_EQ(120, b);
}

// The callback that keeps identifier rows and their dependants in step asks
// the device service for the current record: with no device selected
// (NO_DEVICE) there is none, and nothing is read past the table.
TEST_F(NBusOperationsUnitTest, ParameterCallbackFindsTheDeviceThroughTheTableService)
{
    // Static because the counting lambda has to become a plain function pointer and so cannot
    // capture a local variable.
    static int cAsked = 0;
    // Only record 0 has a callback, and it counts how often it is asked. The table has exactly
    // kDeviceCount entries, so index kDeviceCount is already past its end.
    DeviceEntry aFake[kDeviceCount] = {};
    aFake[0].pfnIsRunning = [] {
        cAsked++;
        return FALSE;
    };
    const DeviceEnvironment saved = DeviceEnv;
    const DWORD savedDevice = iCurDevice;
    DeviceEnv.pTable = aFake;
    InitNBus();
    iCurDevice = 0;
    cAsked = 0;
    // Going to 0 and then to 1 makes sure that the row changes at least once, whatever state it
    // was in before.
    SetParValid(NROW_DEVICE_NAME, 0);
    SetParValid(NROW_DEVICE_NAME, 1);
    EXPECT_GT(cAsked, 0) << "the current record is the service's";
    iCurDevice = kDeviceCount;
    cAsked = 0;
    SetParValid(NROW_DEVICE_NAME, 0);
    SetParValid(NROW_DEVICE_NAME, 1);
    EXPECT_EQ(0, cAsked);
    // The exit comes while the fake table is still in place; the old device and environment follow
    // before aFake goes out of scope.
    ExitNBus();
    iCurDevice = savedDevice;
    DeviceEnv = saved;
}

}  // namespace
