// A K-Line module over the adapter stand-in: the adapter plugged at slot 0
// with its serial number, a unit model on its line, the module on the frame
// and started through its initial pass, and the unit's notes taken as they
// come. Header only.
#pragma once
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tests/nusb/nusb_fixture.h"
#include "tests/support/kline_module_fixture.h"

// How often note stands in notes.
inline size_t CountNote(const std::string& notes, const std::string& note)
{
    size_t n = 0;
    for (size_t i = notes.find(note); i != std::string::npos; i = notes.find(note, i + 1)) n++;
    return n;
}

class KLineUsbModuleTestBase : public KLineModuleTestBase {
public:
    static constexpr DWORD kBoundMs = 60000;        // a bound against a hung run, not a timing check

protected:
    static constexpr uint32_t kSlot = 0;
    static constexpr uint32_t kSerial = 0x00C0FFEE;
    static constexpr uint32_t kComebackMs = 100;    // the adapter back quickly after the download
    static constexpr uint32_t kNotesChars = 65536;
    static constexpr DWORD kUsbBoundMs = kBoundMs;

    KLineUsbModuleTestBase() : KLineModuleTestBase(TRUE) {}
    void SetUp() override { NusbStandin_Reset(); }
    void TearDown() override
    {
        Release();
        NusbStandin_Reset();
    }

    // The adapter plugged with pszModel on its line.
    static void Plug(const char* pszModel)
    {
        NusbStandinDevice device;
        NusbStandin_DefaultDevice(&device, 1, kSerial);
        device.dwComebackMs = kComebackMs;
        ASSERT_EQ(1, NusbStandin_Plug(kSlot, &device));
        ASSERT_EQ(1, NusbStandin_AttachModel(kSlot, pszModel));
    }
    // The adapter with the unit of pszModel on its line and the module held
    // on it with values (not started).
    void PlugAndHold(const char* pszModel, KLineModule& module, const KLineModuleValues& values)
    {
        ASSERT_NO_FATAL_FAILURE(Plug(pszModel));
        Hold(module, values, TRUE, kSlot);
    }
    // The adapter with pszModel on its line, the module on the frame,
    // started by pfnStart and through its initial pass; the notes so far
    // in notes_.
    void StartOnAdapter(KLineModule& module, const KLineModuleValues& values, void (*pfnStart)(), const char* pszModel)
    {
        ASSERT_NO_FATAL_FAILURE(Plug(pszModel));
        Hold(module, values, TRUE, kSlot);
        pfnStart();
        ASSERT_TRUE(WaitRunning(kUsbBoundMs));
        notes_ = TakeNotes();
    }
    // The unit's notes since the last take, in order.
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
    // Serves the frame until the unit has noted note n times in all.
    bool WaitNote(const std::string& note, size_t n = 1)
    {
        return PumpMessagesUntil(
            [&] {
                notes_ += TakeNotes();
                return CountNote(notes_, note) >= n;
            },
            kUsbBoundMs);
    }

    std::string notes_;   // test thread
};
