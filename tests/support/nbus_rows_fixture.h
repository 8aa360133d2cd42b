// A parameter base of DeviceNBus's rows for answer-handler tests: each case
// starts on a fresh base with every row offered and valid, the module's
// state as after a start, and a recorder of boxes and protocol lines.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/app.h"
#include "core/msgbox.h"
#include "core/parbase.h"
#include "core/protocol.h"
#include "devices/nbus/nbus_answers.h"
#include "devices/nbus/nbus_msgtable.h"
#include "tests/support/test_text.h"

// Runs answer handlers directly on byte vectors, with no link or thread in between. SetUp builds
// the parameter base and resets the global run state, a case may narrow the capabilities with
// SetCaps and passes its telegram to Run, and the readers then fetch what the handler left in the
// rows, the box log and the protocol.
class NBusRowsTest : public ::testing::Test {
protected:
    using Bytes = std::vector<BYTE>;
    using Handler = int (*)(const BYTE*, DWORD);
    static const DWORD kTextChars = 256;

    void SetUp() override
    {
        InitParBase();
        // A failed ASSERT leaves SetUp at once and the case's body is skipped, but TearDown still
        // runs.
        ASSERT_TRUE(fCreateParBase(aNBusParDef, kNBusParCount));
        for (DWORD r = 0; r < kNBusParCount; r++) {
            SetParAvail(r, 1);
            SetParValid(r, 1);
        }
        NBus.run = NBusRunState();
        NBus.fProbe = FALSE;
        NBus.fDebugAttached = FALSE;
        bNBusVersion = 0x33;
        fUsbAdapter = FALSE;
        // As a start leaves them: the fault slots empty.
        NBusHideRange(NROW_FAULT_SLOTS_FIRST, NROW_FAULT_SLOTS_LAST);
        // Cleared last, so that a case sees only the boxes and lines of its own handler calls.
        MsgBoxScriptClearLog();
        protocol_.Clear();
        NBusSetErrorViewProbe(ViewClosed);
    }
    void TearDown() override
    {
        NBusSetErrorViewProbe(nullptr);
        NBusSetAnswerBudgetForTest(0);
        DestroyParBase();
        ExitParBase();
    }

    // For a case that needs the error view open: pass it to NBusSetErrorViewProbe; TearDown takes
    // it out again.
    static BOOL ViewOpen() { return TRUE; }
    static BOOL ViewClosed() { return FALSE; }

    static int Run(Handler pfn, const Bytes& answer) { return pfn(answer.data(), static_cast<DWORD>(answer.size())); }
    // Replaces the whole capability map. Each pair is byte index and bit number (0 to 7): {2, 0}
    // and {2, 3} together make byte 2 0x09, all others 0.
    static void SetCaps(const std::vector<std::pair<int, int>>& bits)
    {
        memset(NBus.run.abNBusCapability, 0, sizeof(NBus.run.abNBusCapability));
        for (const auto& b : bits) NBus.run.abNBusCapability[b.first] |= static_cast<BYTE>(1u << b.second);
    }
    // The start value shows up in a failed comparison if the read wrote nothing, where 0 could
    // pass for a real value.
    static DWORD Dw(DWORD dwRow)
    {
        DWORD dw = 0xDEADBEEF;
        GetParValue(dwRow, PVK_DWORD, 0, &dw);
        return dw;
    }
    static double Num(DWORD dwRow)
    {
        double d = -12345.0;
        GetParValue(dwRow, PVK_DOUBLE, 0, &d);
        return d;
    }
    static std::wstring Text(DWORD dwRow)
    {
        wchar_t sz[kTextChars] = L"";
        GetParValue(dwRow, PVK_TEXT, kTextChars, sz);
        return sz;
    }
    static double SubNum(DWORD dwRow, DWORD iColumn)
    {
        double d = -12345.0;
        GetSubParValue(dwRow, iColumn, PVK_DOUBLE, 0, &d);
        return d;
    }
    static std::vector<UINT> Boxes()
    {
        std::vector<UINT> ids;
        for (const MsgBoxLogEntry& e : MsgBoxScriptLog()) ids.push_back(e.idText);
        return ids;
    }
    bool HasErrorLine(UINT idText) const
    {
        const std::wstring text = ResourceText(idText);
        for (const ProtocolLineRecorder::Line& line : protocol_.Lines())
            if (line.iColor == PLC_ERROR && line.text.find(text) != std::wstring::npos) return true;
        return false;
    }

    // Constructed before SetUp and destroyed after TearDown, so both also cover the base's
    // creation and end.
    ScopedMsgBoxScript script_;
    ProtocolLineRecorder protocol_;
};
