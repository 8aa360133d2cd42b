// What the Miral modules' adapter cases share: the adapter stand-in with a
// simulated unit on its K-Line firmware, the module on it started and
// through its initial pass, and the notes of the line and the unit. Header
// only.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/nusb/nusb_fixture.h"
#include "tests/support/kline_module_fixture.h"

class MiralUsbModuleTest : public KLineModuleTestBase {
protected:
    static constexpr uint32_t kSlot = 0;
    static constexpr uint32_t kSerial = 0x00C0FFEE;
    static constexpr uint32_t kComebackMs = 100;     // the adapter back quickly after the download
    static constexpr uint32_t kNotesChars = 65536;   // a read of every cell notes 255 lines
    static constexpr DWORD kBoundMs = 60000;         // against a hung run, not a timing check

    MiralUsbModuleTest() : KLineModuleTestBase(TRUE) {}
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override
    {
        Release();
        NusbStandin_Reset();
    }

    // The adapter with pszModel on its line, the module on it, started by
    // pfnStart and through its initial pass; the notes so far are taken.
    void StartOn(const char* pszModel, KLineModule& module, const KLineModuleValues& values, void (*pfnStart)())
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
        Hold(module, values, TRUE, kSlot);
        pfnStart();
        ASSERT_TRUE(KLineIsRunning(&module));
        ASSERT_TRUE(WaitRunning(kBoundMs));
        TakeNotes();
    }
    // The notes of the line and the unit since the last take, in order.
    static std::string TakeNotes()
    {
        std::string notes(kNotesChars, '\0');
        const uint32_t n = NusbStandin_TakeNotes(kSlot, &notes[0], kNotesChars);
        notes.resize(n < kNotesChars ? n : kNotesChars - 1);
        return notes;
    }
    // Serves the frame until note appears after from in *pAll, adding what
    // is taken meanwhile.
    static bool WaitNote(const std::string& note, std::string* pAll, size_t from = 0)
    {
        return PumpMessagesUntil(
            [&] {
                *pAll += TakeNotes();
                return pAll->find(note, from) != std::string::npos;
            },
            kBoundMs);
    }
    static size_t CountNote(const std::string& notes, const std::string& note)
    {
        size_t n = 0;
        for (size_t i = notes.find(note); i != std::string::npos; i = notes.find(note, i + 1)) n++;
        return n;
    }
    static DWORD Serial(DWORD dwRow)
    {
        DWORD dw = 0;
        GetParValue(dwRow, PVK_DWORD, sizeof(dw), &dw);
        return dw;
    }
};
