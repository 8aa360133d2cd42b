/*
 * Writes trace lines into a temporary file and compares the file byte for byte with what is
 * expected. The fixture supplies the time through a test clock and redirects the trace by
 * reopening an already open stream, then handing it over; ReadBack flushes that stream and reads
 * the file through a second one. Clock and stream are handed over by pointer, so teardown takes
 * both back before they go. Further tests cover several threads writing at once, the copy sent to
 * a debugger, and the error code when the log cannot be opened.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/trace.h"

namespace {

// Gives the test clock a working counter, yet the time stamps follow dwTickMs, as the expected
// lines show.
const LONGLONG kCounterHz = 10000000;

// With 0 as its number GetTempFileNameA creates the file to reserve the name, so the caller has to
// remove it.
std::string TempFilePath()
{
    char szDir[MAX_PATH];
    char szFile[MAX_PATH];
    GetTempPathA(MAX_PATH, szDir);
    GetTempFileNameA(szDir, "trc", 0, szFile);
    return szFile;
}

// Each test points the trace at a file of its own. The file is first opened
// in text mode with stale content, the way the standard output starts, and
// then reopened by the trace's own redirect.
class TraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock_ = TestClock{0, kCounterHz, 0};
        SetTestClock(&clock_);
        path_ = TempFilePath();
        pFile_ = fopen(path_.c_str(), "w");
        ASSERT_NE(pFile_, nullptr);
        fputs("stale line\n", pFile_);
        // Puts the stale line on disk before the reopen, which has to discard it.
        fflush(pFile_);
        // Fatal on failure, so the trace is not pointed at an unusable stream. TearDown runs even
        // then.
        ASSERT_EQ(TraceReopenStream(pFile_, path_.c_str()), 1);
        TraceSetStream(pFile_);
    }
    void TearDown() override
    {
        // The trace has to let go of the stream before fclose ends it, and the file has to be
        // closed before Windows will delete it.
        TraceSetStream(nullptr);
        if (pFile_) fclose(pFile_);
        remove(path_.c_str());
        SetTestClock(nullptr);
    }
    std::string ReadBack()
    {
        fflush(pFile_);
        std::string content;
        // Binary mode keeps CR and LF as they are in the file; text mode would fold them and hide
        // a doubled CR. If the file cannot be opened the result is empty and the caller's
        // comparison fails.
        FILE* pRead = fopen(path_.c_str(), "rb");
        if (!pRead) return content;
        char buffer[4096];
        size_t cb;
        while ((cb = fread(buffer, 1, sizeof(buffer), pRead)) > 0) content.append(buffer, cb);
        fclose(pRead);
        return content;
    }

    TestClock clock_;
    std::string path_;
    FILE* pFile_ = nullptr;
};

TEST_F(TraceTest, LinesCarryTheTickAsSecondsAndMilliseconds)
{
    struct Case {
        DWORD dwTickMs;
        const char* pszSource;
        unsigned uLine;
        const char* pszText;
        const char* pszExpected;
    };
    // Milliseconds are padded to three digits, and the largest tick and a line number above 2^31
    // check that both print as unsigned. TraceLine must copy its text literally: the "%s" in "100%
    // sure %s" has no argument behind it.
    const Case cases[] = {
        {65001, "KDS2002", 12, "WinMain() -1-", "65.001 KDS2002(12) WinMain() -1-\r\n"},
        {65001, "KDS2002", 13, "same millisecond", "65.001 KDS2002(13) same millisecond\r\n"},
        {0, "Start", 0, "", "0.000 Start(0) \r\n"},
        {999, "ParBase", 7, "100% sure %s", "0.999 ParBase(7) 100% sure %s\r\n"},
        {4294967295u, "Wrap", 4000000000u, "last", "4294967.295 Wrap(4000000000) last\r\n"},
    };
    // Collected over all cases and compared once, which also checks the order and that nothing
    // else was written.
    std::string expected;
    for (const Case& c : cases) {
        clock_.dwTickMs = c.dwTickMs;
        TraceLine(c.pszSource, c.uLine, c.pszText);
        expected += c.pszExpected;
    }
    // The stale content is gone and every line end is one CR LF: a text-mode
    // stream would have written CR CR LF.
    EXPECT_EQ(ReadBack(), expected);
}

TEST_F(TraceTest, FormattedLinesAndTheMacros)
{
    static const char kTraceSource[] = "Unit";
    clock_.dwTickMs = 1234;
    TraceFormat("fInitKDS", 99, "BigJob Thread ID: %u, %s=%02X %d", 4711u, "id", 10, -3);
    // The added 1 holds only while the macro stands on the very next line; anything put between
    // the two, even a comment, breaks the expected number. The same goes for uLineB.
    const unsigned uLineA = __LINE__ + 1;
    TRACE_LINE(kTraceSource, "plain");
    const unsigned uLineB = __LINE__ + 1;
    TRACE_FORMAT(kTraceSource, "n=%d", 5);
    const std::string expected = "1.234 fInitKDS(99) BigJob Thread ID: 4711, id=0A -3\r\n"
                                 "1.234 Unit(" + std::to_string(uLineA) + ") plain\r\n"
                                 "1.234 Unit(" + std::to_string(uLineB) + ") n=5\r\n";
    EXPECT_EQ(ReadBack(), expected);
}

TEST_F(TraceTest, LongFormattedTextIsNotCut)
{
    // Longer than one read of ReadBack's 4096-byte buffer, so the text also comes back in pieces.
    const std::string longText(5000, 'L');
    TraceFormat("Src", 1, "%s|", longText.c_str());
    const std::string content = ReadBack();
    const std::string expected = "0.000 Src(1) " + longText + "|\r\n";
    EXPECT_EQ(content.size(), expected.size());
    // Compared as a bool, so a mismatch does not print both long strings; the size check before it
    // gives the first hint.
    EXPECT_TRUE(content == expected);
}

TEST_F(TraceTest, LinesOfSeveralThreadsNeverInterleave)
{
    const int kThreads = 4;
    const int kLinesPerThread = 200;
    // Long lines, so a write split into pieces would show.
    const std::string padding(300, '.');
    // The clock stands still, so every line has the same stamp and the expected set can be built
    // without knowing the order.
    clock_.dwTickMs = 42;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The padding
        // may be a reference, since all threads are joined before it goes.
        threads.emplace_back([t, &padding] {
            for (int n = 0; n < kLinesPerThread; ++n) {
                // Alternates between the two entry points, so plain and formatted lines compete
                // for the same stream.
                if (n % 2)
                    TraceLine("Worker", static_cast<unsigned>(t), (std::to_string(n) + padding).c_str());
                else
                    TraceFormat("Worker", static_cast<unsigned>(t), "%d%s", n, padding.c_str());
            }
        });
    }
    for (std::thread& th : threads) th.join();

    // Thread and line number make all 800 lines distinct, so a set is enough and a repeated line
    // can be told from a new one.
    std::set<std::string> expected;
    for (int t = 0; t < kThreads; ++t)
        for (int n = 0; n < kLinesPerThread; ++n)
            expected.insert("0.042 Worker(" + std::to_string(t) + ") " + std::to_string(n) + padding);

    const std::string content = ReadBack();
    std::set<std::string> seen;
    size_t iStart = 0;
    // Takes one CR LF-terminated line per turn and leaves iStart just behind the last terminator,
    // which must be the end of the file.
    for (size_t iEnd; (iEnd = content.find("\r\n", iStart)) != std::string::npos; iStart = iEnd + 2) {
        const std::string line = content.substr(iStart, iEnd - iStart);
        EXPECT_EQ(expected.count(line), 1u) << "mixed line: " << line.substr(0, 60);
        EXPECT_TRUE(seen.insert(line).second) << "line twice: " << line.substr(0, 60);
    }
    EXPECT_EQ(iStart, content.size()) << "unterminated rest";
    // Every line seen was checked to be an expected one, so equal sizes mean that none is missing.
    EXPECT_EQ(seen.size(), expected.size());
}

// A debugger stand-in: whether it listens, and what it was sent.
struct DebuggerRecorder {
    // Static, because the sink is made of two plain functions that carry no object with them.
    static int fListens;
    static std::vector<std::wstring> lines;
    static int Attached() { return fListens; }
    // Copies the text into a string, so the caller's buffer need not outlive the call.
    static void Write(const wchar_t* pszLine) { lines.push_back(pszLine); }
};
int DebuggerRecorder::fListens = 0;
std::vector<std::wstring> DebuggerRecorder::lines;

TEST_F(TraceTest, DebuggerCopyOnlyWhileOneListens)
{
    const TraceDebuggerSink sink = {DebuggerRecorder::Attached, DebuggerRecorder::Write};
    TraceSetDebuggerSink(&sink);
    struct Case {
        const char* pszName;
        int fListens;
        const char* pszText;
        std::wstring expected;   // empty: nothing sent
    };
    const std::string longText(2000, 'x');
    // The debugger's copy has no time stamp and ends in a bare LF. It holds at most 1023
    // characters: "Src(7) " takes 7, which leaves 1016 of the 2000 x's and no room for the LF.
    const Case cases[] = {
        {"no debugger", 0, "n=5", L""},
        {"debugger", 1, "n=5", L"Src(7) n=5\n"},
        {"long line cut", 1, longText.c_str(), L"Src(7) " + std::wstring(1023 - 7, L'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        DebuggerRecorder::fListens = c.fListens;
        DebuggerRecorder::lines.clear();
        TraceFormat("Src", 7, "%s", c.pszText);
        if (c.expected.empty()) {
            EXPECT_TRUE(DebuggerRecorder::lines.empty());
        } else {
            // Fatal, because the next line reads element 0.
            ASSERT_EQ(DebuggerRecorder::lines.size(), 1u);
            EXPECT_TRUE(DebuggerRecorder::lines[0] == c.expected);
        }
    }
    TraceSetDebuggerSink(nullptr);
    const std::string log = ReadBack();
    EXPECT_EQ(log, "0.000 Src(7) n=5\r\n0.000 Src(7) n=5\r\n0.000 Src(7) " + longText + "\r\n")
        << "the log has every line whole in any case";
}

// The start-up box tells why the log could not be created: the system's code.
TEST(TraceLog, StreamThatCannotBeOpenedGivesTheSystemsReason)
{
    char szDir[MAX_PATH];
    GetTempPathA(MAX_PATH, szDir);
    // The process id keeps test programs running at the same time out of each other's folder.
    const std::string folder = std::string(szDir) + "trace-log-folder-" + std::to_string(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    struct Case {
        const char* pszName;
        std::string path;
        unsigned long dwError;
    };
    const Case cases[] = {
        {"missing folder", folder + "\\missing\\log.txt", ERROR_PATH_NOT_FOUND},
        {"a folder of that name", folder, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // Every case starts with a freshly opened stream, so the failed reopen of one cannot
        // affect the next.
        const std::string scratch = TempFilePath();
        FILE* pFile = fopen(scratch.c_str(), "w");
        ASSERT_NE(pFile, nullptr);
        // Starts as 0, which neither case expects, so the call has to fill it in.
        unsigned long dwError = 0;
        EXPECT_EQ(TraceReopenStream(pFile, c.path.c_str(), &dwError), 0);
        EXPECT_EQ(dwError, c.dwError);
        remove(scratch.c_str());
    }
    // Removes only an empty folder, which it still is, as neither case can create anything in it.
    RemoveDirectoryA(folder.c_str());
}

}  // namespace
