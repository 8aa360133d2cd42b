// The tests of a module on the K-Line frame over the USB adapter: the
// adapter stand-in plugged at slot 0 with a simulated unit on its line (its
// K-Line firmware runs the unit), the module held on it, and the notes of
// the line and the unit taken in order. Header only.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/nusb/nusb_fixture.h"
#include "tests/support/kline_module_fixture.h"

class KLineUsbModuleTestBase : public KLineModuleTestBase {
public:
    static constexpr DWORD kBoundMs = 60000;       // a bound against a hung run, not a timing check

protected:
    static constexpr uint32_t kSlot = 0;
    static constexpr uint32_t kSerial = 0x00C0FFEE;
    static constexpr uint32_t kComebackMs = 100;   // the adapter back quickly after the download
    static constexpr uint32_t kNotesChars = 65536;

    KLineUsbModuleTestBase() : KLineModuleTestBase(TRUE) {}
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override
    {
        Release();
        NusbStandin_Reset();
    }
    // The adapter with the unit of pszModel on its line and the module held
    // on it with values (not started).
    void PlugAndHold(const char* pszModel, KLineModule& module, const KLineModuleValues& values)
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
        Hold(module, values, TRUE, kSlot);
    }
    // The notes of the line and the unit since the last take, in order.
    static std::string TakeNotes()
    {
        std::string notes(kNotesChars, '\0');
        const uint32_t n = NusbStandin_TakeNotes(kSlot, &notes[0], kNotesChars);
        notes.resize(n < kNotesChars ? n : kNotesChars - 1);
        return notes;
    }
    // Serves the frame until the unit notes note; what was taken meanwhile
    // is added to pAll.
    static bool WaitNote(const std::string& note, std::string* pAll)
    {
        return PumpMessagesUntil(
            [&] {
                *pAll += TakeNotes();
                return pAll->find(note) != std::string::npos;
            },
            kBoundMs);
    }
};
