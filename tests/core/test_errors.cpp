/*
 * Checks how error ids become text, message boxes and protocol lines, and how errors raised on a
 * worker thread are handed to the frame. The fixture replaces real message boxes with a script
 * that supplies the answers and logs what would have been shown, so nobody has to click. The error
 * tests compare two records, the box log and the protocol lines, because an error can reach the
 * protocol without opening a box. Settings and Program are shared globals, so the fixture resets
 * them around its tests. In the worker test this thread plays the frame and takes the posted
 * requests by hand.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/app.h"
#include "core/errors.h"
#include "core/frame.h"
#include "core/msgbox.h"
#include "core/protocol.h"
#include "core/settings.h"
#include "resources/string_ids.h"
#include "ui/workers.h"
#include "tests/support/program_state.h"

namespace {

// The caller says what it passes; a narrow text would be shown as garbage.
static_assert(std::is_convertible<const wchar_t*, ErrorArg>::value, "wide text argument");
static_assert(std::is_convertible<DWORD, ErrorArg>::value, "number argument");
// Checked apart from DWORD because a small integer type converts by promotion, where another
// overload may win or the call may become ambiguous.
static_assert(std::is_convertible<BYTE, ErrorArg>::value, "byte argument");
static_assert(!std::is_convertible<const char*, ErrorArg>::value, "narrow text refused");

// FormatErrorText either inserts the argument and returns TRUE, or copies the text as it stands
// and returns FALSE, so the caller has a text to show both ways. The refused formats include those
// where a printf-style call would read an argument that was not passed or has another size, such
// as "%d of %d", "%*d", "%f" and "%lld", or would write through it, as "%n" does.
TEST(ErrorText, OnePlaceholderOfTheArgumentsKind)
{
    // Longer than the output buffer, for the row that shows the cut. It stands outside the table
    // because that row is built from the pointer c_str() returns.
    const std::wstring longName(2000, L'n');
    struct Case {
        const char* pszName;
        const wchar_t* pszText;
        ErrorArg arg;
        std::wstring expected;
        BOOL fFormatted;
    };
    // The argument must be of the placeholder's kind, and a null text leaves the message as it is.
    // Flags and widths are accepted for numbers, so 0xAB through "%04X" gives 00AB, while "%-10s"
    // is refused.
    const Case cases[] = {
        {"TextIntoS", L"Cannot create file %s!", L"C:\\KDS.LOG", L"Cannot create file C:\\KDS.LOG!", TRUE},
        {"TextIntoLs", L"[%ls]", L"\u00e4\u20ac", L"[\u00e4\u20ac]", TRUE},
        {"TextIntoCapitalS", L"<%S>", L"wide", L"<wide>", TRUE},
        {"TextWithPercentIsNotReadAgain", L"File %s", L"50%d", L"File 50%d", TRUE},
        {"SignedNumber", L"Error %d occurred", -5, L"Error -5 occurred", TRUE},
        {"NumberI", L"%i", 12, L"12", TRUE},
        {"UnsignedNumber", L"%u", 0xFFFFFFFFu, L"4294967295", TRUE},
        {"HexWithWidth", L"Code %04X.", 0xAB, L"Code 00AB.", TRUE},
        {"HexAlternate", L"%#x", 255, L"0xff", TRUE},
        {"LeftJustified", L"[%-4u]", 7, L"[7   ]", TRUE},
        {"LongModifier", L"%lu bytes", 5, L"5 bytes", TRUE},
        {"Character", L"Key %c", L'A', L"Key A", TRUE},
        {"PercentPercentIsLiteral", L"%d%% done", 50, L"50% done", TRUE},
        {"NumberZeroUnchanged", L"Cannot create file %s!", 0, L"Cannot create file %s!", FALSE},
        {"NullTextUnchanged", L"Error %s", static_cast<const wchar_t*>(nullptr), L"Error %s", FALSE},
        {"NumberIntoTextPlaceholder", L"Cannot create file %s!", 5, L"Cannot create file %s!", FALSE},
        {"TextIntoNumberPlaceholder", L"Error %d", L"x", L"Error %d", FALSE},
        {"TwoPlaceholders", L"%d of %d", 3, L"%d of %d", FALSE},
        {"TextPlaceholderTwice", L"%s and %s", L"x", L"%s and %s", FALSE},
        {"FloatPlaceholder", L"Value %f", 3, L"Value %f", FALSE},
        {"StarWidth", L"%*d", 3, L"%*d", FALSE},
        {"SixtyFourBit", L"%lld", 3, L"%lld", FALSE},
        {"WriteBack", L"%n", 3, L"%n", FALSE},
        {"TextWithWidth", L"%-10s", L"x", L"%-10s", FALSE},
        {"LonePercentAtEnd", L"100%", 1, L"100%", FALSE},
        {"NoPlaceholder", L"Insufficient free memory!", 7, L"Insufficient free memory!", FALSE},
        {"ResultCutTo1023", L"%s", longName.c_str(), longName.substr(0, kErrorMessageChars - 1), TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Left uninitialised on purpose of the check: the comparison below holds only if a
        // terminated text is written in the refused cases too.
        wchar_t szOut[kErrorMessageChars];
        EXPECT_EQ(FormatErrorText(c.pszText, c.arg, szOut, kErrorMessageChars), c.fFormatted);
        EXPECT_EQ(std::wstring(szOut), c.expected);
    }
}

// Boxes are scripted; the quiet flags and the resource instance are set per
// test, and the program's record is reset around each.
class ErrorServiceTest : public ::testing::Test {
protected:
    // A non-zero iAutoStart keeps error boxes closed, so it is set to 0 for the tests that expect
    // one.
    void SetUp() override
    {
        ResetTestProgramState();
        savedAutoStart_ = Settings.Setting.iAutoStart;
        Settings.Setting.iAutoStart = 0;
    }
    // GoogleTest runs this after a failed ASSERT as well, so a quiet flag set by one test cannot
    // silence the boxes of the next.
    void TearDown() override
    {
        ResetTestProgramState();
        Settings.Setting.iAutoStart = savedAutoStart_;
    }

    ScopedMsgBoxScript script_;
    int savedAutoStart_ = 0;
};

// fShowError writes a protocol line for an id other than 0, and opens a box only if neither
// iAutoStart nor fErrorBoxQuiet is set. The last two rows set one flag each, which shows that
// either is enough by itself.
TEST_F(ErrorServiceTest, ErrorBoxesAndWhenTheyStayClosed)
{
    struct Case {
        const char* pszName;
        int iAutoStart;
        BOOL fQuiet;
        UINT idText;
        ErrorArg arg;
        bool fBox;
        const wchar_t* pszText;  // protocol line and box text; nullptr: neither
    };
    const Case cases[] = {
        {"IdZeroDoesNothing", 0, FALSE, 0, 5, false, nullptr},
        {"FileNameReplacesS", 0, FALSE, IDS_CANNOT_CREATE_FILE, L"C:\\KDS.LOG", true,
         L"Cannot create file C:\\KDS.LOG!"},
        {"ArgumentZeroLeavesTheText", 0, FALSE, IDS_CANNOT_CREATE_FILE, 0, true, L"Cannot create file %s!"},
        {"NumberForTextShownUnformatted", 0, FALSE, IDS_CANNOT_CREATE_FILE, 5, true, L"Cannot create file %s!"},
        {"PlainText", 0, FALSE, IDS_OUT_OF_MEMORY, 0, true, L"Insufficient free memory!"},
        {"AutoStartKeepsItInTheProtocol", 1, FALSE, IDS_OUT_OF_MEMORY, 0, false, L"Insufficient free memory!"},
        {"QuietKeepsItInTheProtocol", 0, TRUE, IDS_OUT_OF_MEMORY, 0, false, L"Insufficient free memory!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // The script lives for the whole test, so its log has to be emptied for each row. The
        // protocol recorder below is built anew on each pass.
        MsgBoxScriptClearLog();
        ProtocolLineRecorder protocol;
        Settings.Setting.iAutoStart = c.iAutoStart;
        Program.fErrorBoxQuiet = c.fQuiet;
        fShowError(nullptr, c.idText, c.arg);

        const std::vector<ProtocolLineRecorder::Line> lines = protocol.Lines();
        ASSERT_EQ(lines.size(), c.pszText ? 1u : 0u);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].text, c.pszText);
            EXPECT_EQ(lines[0].iColor, PLC_ERROR);
        }
        const std::vector<MsgBoxLogEntry> log = script_.Log();
        ASSERT_EQ(log.size(), c.fBox ? 1u : 0u);
        // Without a box there is no log[0] to look at.
        if (!c.fBox) continue;
        EXPECT_EQ(log[0].idCaption, IDS_ERROR_CAPTION);
        EXPECT_EQ(log[0].idText, c.idText);
        EXPECT_EQ(log[0].uStyle, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        EXPECT_EQ(log[0].caption, L"Error!");
        EXPECT_EQ(log[0].text, c.pszText);
    }
}

TEST_F(ErrorServiceTest, MessageBoxByIdReturnsTheAnswer)
{
    // Answers come out in the order they were queued: the first call below gets IDNO, which is 7,
    // the second IDYES, which is 6.
    script_.QueueAnswer(IDNO);
    script_.QueueAnswer(IDYES);
    const UINT uStyle = MB_YESNO | MB_ICONQUESTION;
    EXPECT_EQ(MessageBoxById(Program.hResInstance, nullptr, IDS_ATTENTION, IDS_OUT_OF_MEMORY, uStyle), 7);
    EXPECT_EQ(MessageBoxById(Program.hResInstance, nullptr, IDS_ATTENTION, IDS_OUT_OF_MEMORY, uStyle), 6);
    // Queue empty: the first button of the style.
    EXPECT_EQ(MessageBoxById(Program.hResInstance, nullptr, IDS_ATTENTION, IDS_OUT_OF_MEMORY, MB_RETRYCANCEL),
              IDRETRY);
    const std::vector<MsgBoxLogEntry> log = script_.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].idCaption, IDS_ATTENTION);
    EXPECT_EQ(log[0].idText, IDS_OUT_OF_MEMORY);
    EXPECT_EQ(log[0].uStyle, uStyle);
    EXPECT_EQ(log[0].caption, L"Attention!");
    EXPECT_EQ(log[0].text, L"Insufficient free memory!");
    // The quiet flags belong to error boxes only.
    Program.fErrorBoxQuiet = TRUE;
    // Both quiet flags are set now, yet the box is logged as the fourth one and answered with
    // IDOK.
    Settings.Setting.iAutoStart = 1;
    EXPECT_EQ(MessageBoxById(Program.hResInstance, nullptr, IDS_ATTENTION, IDS_OUT_OF_MEMORY, MB_OK), IDOK);
    EXPECT_EQ(script_.Log().size(), 4u);
}

TEST_F(ErrorServiceTest, LastErrorBoxShowsTheSystemText)
{
    // Set directly before the call, because the last-error value belongs to the thread and another
    // API call in between could replace it.
    SetLastError(ERROR_FILE_NOT_FOUND);
    ShowLastErrorBox(nullptr);
    const std::vector<MsgBoxLogEntry> log = script_.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].caption, L"Error");
    EXPECT_EQ(log[0].uStyle, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    // The wording comes from Windows and depends on its language, so only its presence is checked.
    EXPECT_FALSE(log[0].text.empty());
}

// Error boxes of a worker go to the frame and never hold the worker. While
// the user has not answered kErrorBoxRequests of them a further one is left
// out (its line is in the protocol); an answer makes room again.
TEST_F(ErrorServiceTest, WorkerErrorBoxesWaitForTheFrameAndAreBounded)
{
    // A message-only window is never displayed. As this thread creates it, requests posted to it
    // wait in this thread's queue until they are taken out.
    HWND hwndTestFrame = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(hwndTestFrame);
    Program.hwndFrame = hwndTestFrame;
    // The join handles no messages, so a worker that sent its request and waited for the reply
    // would hang here.
    auto fromWorker = [](int cErrors) {
        std::thread worker([cErrors] {
            for (int i = 0; i < cErrors; i++) fShowError(Program.hwndFrame, IDS_OUT_OF_MEMORY);
        });
        worker.join();
    };
    auto takeRequests = [hwndTestFrame] {
        std::vector<MSG> requests;
        MSG msg;
        while (PeekMessageW(&msg, hwndTestFrame, WM_MSGBOX_REQUEST, WM_MSGBOX_REQUEST, PM_REMOVE))
            requests.push_back(msg);
        return requests;
    };
    ProtocolLineRecorder protocol;
    // Two errors more than the limit: all of them get a protocol line, but the last two get no
    // request.
    fromWorker(kErrorBoxRequests + 2);
    EXPECT_EQ(protocol.Lines().size(), static_cast<size_t>(kErrorBoxRequests) + 2);
    EXPECT_TRUE(script_.Log().empty());
    std::vector<MSG> requests = takeRequests();
    ASSERT_EQ(requests.size(), static_cast<size_t>(kErrorBoxRequests));
    // The queue is empty by now, but nothing has been answered. The limit therefore has to count
    // unanswered records, not messages still in the queue.
    fromWorker(1);
    EXPECT_TRUE(takeRequests().empty()) << "all records still wait for their answer";

    HandleMsgBoxRequest(hwndTestFrame, requests[0].wParam);
    fromWorker(1);
    const std::vector<MSG> again = takeRequests();
    ASSERT_EQ(again.size(), 1u) << "an answered record is free again";
    // The first request is already answered, so the new one takes its place and the loop answers
    // each outstanding record once.
    requests.erase(requests.begin());
    requests.push_back(again[0]);
    for (const MSG& request : requests) HandleMsgBoxRequest(hwndTestFrame, request.wParam);
    const std::vector<MsgBoxLogEntry> log = script_.Log();
    // One box from the first answer and kErrorBoxRequests from the loop.
    ASSERT_EQ(log.size(), static_cast<size_t>(kErrorBoxRequests) + 1);
    for (const MsgBoxLogEntry& e : log) {
        EXPECT_EQ(e.text, L"Insufficient free memory!");
        EXPECT_EQ(e.caption, L"Error!");
        EXPECT_EQ(e.idText, IDS_OUT_OF_MEMORY);
        EXPECT_EQ(e.hwndOwner, hwndTestFrame);
    }
    DestroyWindow(hwndTestFrame);
}

TEST_F(ErrorServiceTest, BoxesFromSeveralThreadsTakeOneAnswerEach)
{
    const int kThreads = 4;
    const int kBoxesPerThread = 50;
    std::vector<int> queued;
    for (int i = 0; i < kThreads * kBoxesPerThread; ++i) {
        queued.push_back(1000 + i);
        script_.QueueAnswer(1000 + i);
    }
    // Sized before the threads start, so each thread appends to an inner vector of its own and
    // needs no lock.
    std::vector<std::vector<int>> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &answers] {
            for (int n = 0; n < kBoxesPerThread; ++n)
                answers[t].push_back(KdsMessageBox(nullptr, L"text", L"caption", MB_OK, 0, 0));
        });
    }
    for (std::thread& th : threads) th.join();
    std::vector<int> all;
    for (const std::vector<int>& v : answers) all.insert(all.end(), v.begin(), v.end());
    // Which thread gets which answer is left open, so the answers are compared sorted. One that is
    // lost or handed out twice makes the list differ from the 200 queued values, 1000 to 1199.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, queued);
    EXPECT_EQ(script_.Log().size(), queued.size());
}

}  // namespace
