// kds-sim-host with the N-Bus heater model in place of a scenario: the
// options reach the model, and a request over the pseudo-terminal comes
// back as its echo followed by the framed answer. Waits have generous
// bounds only to end a hung run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs the simulator host as a real child process and talks to it through a pseudo-terminal,
// checking the bytes that come back, its log and its exit status. For each test the fixture makes
// a fresh directory under /tmp for the port link and the log, and TearDown ends the child and
// deletes the directory. StartHost returns at once, so a test must first wait for the ready text
// in the log, or for the exit, before it relies on the host. These waits use real time, in steps
// of 10 ms.
extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPatienceMs = 10000;      // bounds a hung host, not a timing check
constexpr int kPollStepMs = 10;
constexpr int kExitBadSettings = 3;
constexpr std::size_t kReadChunk = 256;

// A file that does not exist yet reads as an empty string, which lets WaitForLogText poll before
// the host has created its log.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class NBusHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char templ[] = "/tmp/kds-sim-nbus-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir_ = templ;
        link_ = dir_ + "/com3";
    }
    void TearDown() override
    {
        // host_ is 0 when no host was started or WaitForExit has already collected it. The test
        // matters because kill with pid 0 would signal the test's own process group.
        if (host_ > 0) {
            kill(host_, SIGTERM);
            waitpid(host_, nullptr, 0);
        }
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    void StartHost(std::vector<std::string> modelArgs)
    {
        std::vector<std::string> args = {KDS_SIM_HOST_PATH, "--port-link", link_, "--log", LogPath(),
                                         "--lifetime-s", "60"};
        args.insert(args.end(), modelArgs.begin(), modelArgs.end());
        std::vector<char*> argv;
        // argv points into the strings of args, so it is filled once args is complete; a later
        // insertion could move the strings and leave the pointers dangling. The closing null is
        // how the new process finds the end of the list.
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        ASSERT_EQ(0, posix_spawn(&host_, KDS_SIM_HOST_PATH, nullptr, nullptr, argv.data(), environ));
    }
    std::string LogPath() const { return dir_ + "/host.log"; }

    bool WaitForLogText(const std::string& text)
    {
        for (int t = 0; t < kPatienceMs; t += kPollStepMs) {
            if (ReadText(LogPath()).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        }
        return false;
    }
    int WaitForExit()
    {
        for (int t = 0; t < kPatienceMs; t += kPollStepMs) {
            int status = 0;
            if (waitpid(host_, &status, WNOHANG) == host_) {
                // The pid has been collected and may be reused by the system, so it is forgotten
                // and TearDown leaves it alone. After a timeout host_ keeps its value and TearDown
                // still ends the process.
                host_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        }
        return -1;
    }
    int OpenPort()
    {
        const int fd = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return fd;
        termios tio;
        tcgetattr(fd, &tio);
        // Raw mode stops the terminal from treating telegram bytes as control characters: 03 would
        // otherwise be an interrupt and 0A a line end, and both occur in the request below.
        cfmakeraw(&tio);
        tcsetattr(fd, TCSANOW, &tio);
        return fd;
    }
    // Returns what has arrived when the patience runs out, possibly fewer bytes than asked. It can
    // also return more, since a read takes up to 256 bytes, so a comparison notices surplus bytes
    // that came in the same chunk.
    Bytes Read(int fd, std::size_t count)
    {
        Bytes bytes;
        for (int t = 0; t < kPatienceMs && bytes.size() < count; t += kPollStepMs) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, kPollStepMs) <= 0) continue;
            std::uint8_t buffer[kReadChunk];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n > 0) bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    std::string dir_;
    std::string link_;
    pid_t host_ = 0;
};

TEST_F(NBusHostTest, AnswersOverThePseudoTerminalWithTheChosenVersionAndFault)
{
    StartHost({"--model", "nbus", "--version", "0x31", "--reply-delay-ms", "5", "--fault", "wrong-echo"});
    ASSERT_TRUE(WaitForLogText(" ready ")) << ReadText(LogPath());
    const int fd = OpenPort();
    ASSERT_GE(fd, 0);
    // The tester writes a telegram in pieces; the heater assembles them.
    const Bytes first = {0xF4, 0x03};
    // AC is F4 ^ 03 ^ 51 ^ 0A. The wrong-echo fault turns it into 53 in the echo, yet the heater
    // still answers the request; five echo bytes and six answer bytes make the 11 read below.
    const Bytes rest = {0x51, 0x0A, 0xAC};
    ASSERT_EQ(ssize_t(first.size()), write(fd, first.data(), first.size()));
    ASSERT_EQ(ssize_t(rest.size()), write(fd, rest.data(), rest.size()));
    // Echo with the checksum byte inverted, then 4F 04 D1 0A 31 XOR.
    EXPECT_EQ(Bytes({0xF4, 0x03, 0x51, 0x0A, 0x53, 0x4F, 0x04, 0xD1, 0x0A, 0x31, 0xA1}), Read(fd, 11));
    close(fd);
    const std::string log = ReadText(LogPath());
    EXPECT_NE(std::string::npos, log.find("model=nbus version=0x31")) << log;
    EXPECT_NE(std::string::npos, log.find("note request 51 0A")) << log;
}

TEST_F(NBusHostTest, RefusesUnknownModelSettings)
{
    StartHost({"--model", "nbus", "--fault", "loud"});
    // Waiting for the exit first means the log is complete when it is searched.
    EXPECT_EQ(kExitBadSettings, WaitForExit());
    EXPECT_NE(std::string::npos, ReadText(LogPath()).find("bad nbus setting 'fault=loud'")) << ReadText(LogPath());
}

}  // namespace
