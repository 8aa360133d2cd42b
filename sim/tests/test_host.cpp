// The host program end to end on this machine: a pseudo-terminal opened the
// way Wine opens a COM port, the port link and its lock, the log, and every
// way the host ends. Waits have generous bounds only to end a hung run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kPatienceMs = 10000;      // bounds a hung host, not a timing check
constexpr int kPollStepMs = 10;
constexpr int kExitStopped = 0;
constexpr int kExitLifetime = 1;
constexpr int kExitScenario = 3;     // also: bad model settings
constexpr mode_t kFileMode = 0644;
constexpr std::size_t kReadChunk = 256;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

// "<ms> <kind> <text>" lines of one kind, text only.
std::vector<std::string> LogLines(const std::string& log, const std::string& kind)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        std::string stamp, lineKind, rest;
        fields >> stamp >> lineKind;
        std::getline(fields, rest);
        if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
        if (lineKind == kind) lines.push_back(rest);
    }
    return lines;
}

std::string Joined(const std::vector<std::string>& parts)
{
    std::string all;
    for (const std::string& p : parts) all += (all.empty() ? "" : " ") + p;
    return all;
}

// A folder of its own per test, so tests may run side by side.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/kds-sim-test-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(templ));
        dir_ = templ;
        link_ = dir_ + "/com3";
    }
    void TearDown() override
    {
        for (pid_t pid : hosts_) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    pid_t StartHost(const std::string& name, const std::string& scenario, std::vector<std::string> extra = {})
    {
        WriteText(dir_ + "/" + name + ".sim", scenario);
        extra.insert(extra.begin(), {"--scenario", dir_ + "/" + name + ".sim"});
        return StartHostWith(name, extra);
    }
    // The host with the given options in place of a scenario (a model).
    pid_t StartHostWith(const std::string& name, const std::vector<std::string>& options)
    {
        std::vector<std::string> args = {KDS_SIM_HOST_PATH, "--port-link", link_, "--log", LogPath(name),
                                         "--stop-file", dir_ + "/" + name + ".stop", "--lifetime-s", "60"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        pid_t pid = 0;
        EXPECT_EQ(0, posix_spawn(&pid, KDS_SIM_HOST_PATH, nullptr, nullptr, argv.data(), environ));
        hosts_.push_back(pid);
        return pid;
    }
    std::string LogPath(const std::string& name) const { return dir_ + "/" + name + ".log"; }
    std::string Log(const std::string& name) const { return ReadText(LogPath(name)); }

    bool WaitForLog(const std::string& name, const std::string& kind)
    {
        for (int t = 0; t < kPatienceMs; t += kPollStepMs) {
            if (!LogLines(Log(name), kind).empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        }
        return false;
    }
    // The host's exit code, or -1 when it did not end in time.
    int WaitForExit(pid_t pid)
    {
        for (int t = 0; t < kPatienceMs; t += kPollStepMs) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                hosts_.erase(std::find(hosts_.begin(), hosts_.end(), pid));
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        }
        return -1;
    }
    void Stop(const std::string& name) { WriteText(dir_ + "/" + name + ".stop", ""); }

    // Opens the port as Wine does: the link, raw, no controlling terminal.
    int OpenPort(speed_t speed = B9600)
    {
        const int fd = open(link_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return fd;
        termios tio;
        tcgetattr(fd, &tio);
        cfmakeraw(&tio);
        cfsetspeed(&tio, speed);
        tcsetattr(fd, TCSANOW, &tio);
        return fd;
    }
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
    void Write(int fd, const Bytes& bytes) { ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size())); }

    std::string dir_;
    std::string link_;
    std::vector<pid_t> hosts_;
};

TEST_F(HostTest, PlaysAScenarioOverThePseudoTerminalAndLogsBothDirections)
{
    const pid_t host = StartHost("a",
        "line baud=9600 format=8N1 delay=5\n"
        "wakeup -> 55 ; sync byte after the wake-up\n"
        "81 10 F1 -> 83 F1 10 ; a request\n"
        "22 -> 33 badecho ; an altered echo\n");
    ASSERT_TRUE(WaitForLog("a", "ready")) << Log("a");
    struct stat st;
    ASSERT_EQ(0, lstat(link_.c_str(), &st));
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    const int fd = OpenPort();
    ASSERT_GE(fd, 0);
    tcflush(fd, TCIFLUSH);
    EXPECT_EQ(Bytes({0x55}), Read(fd, 1));
    Write(fd, {0x81, 0x10, 0xF1});
    EXPECT_EQ(Bytes({0x81, 0x10, 0xF1, 0x83, 0xF1, 0x10}), Read(fd, 6));
    Write(fd, {0x22});
    EXPECT_EQ(Bytes({0xDD, 0x33}), Read(fd, 2));
    ASSERT_TRUE(WaitForLog("a", "note")) << Log("a");
    close(fd);
    Stop("a");
    EXPECT_EQ(kExitStopped, WaitForExit(host));

    const std::string log = Log("a");
    EXPECT_EQ(0u, log.find("# kds-sim-host")) << log;
    EXPECT_EQ("81 10 F1 22", Joined(LogLines(log, "tester"))) << log;
    EXPECT_EQ("81 10 F1 DD", Joined(LogLines(log, "echo"))) << log;
    EXPECT_EQ("55 83 F1 10 33", Joined(LogLines(log, "device"))) << log;
    EXPECT_EQ(1u, LogLines(log, "purge-rx").size()) << log;
    EXPECT_EQ("match line 2 match line 3 match line 4 done", Joined(LogLines(log, "note"))) << log;
    const std::vector<std::string> bauds = LogLines(log, "baud");
    ASSERT_FALSE(bauds.empty()) << log;
    EXPECT_EQ("9600", bauds.back()) << "the rate the tester set";
    EXPECT_EQ(std::vector<std::string>({"stop"}), LogLines(log, "end"));
    EXPECT_NE(0, lstat(link_.c_str(), &st)) << "the link goes with the host";
}

// Wine's server opens the tester's COM port itself, as the leader of a
// session without a terminal and without O_NOCTTY: had the slave been free
// to become its controlling terminal, every end of a host would hang it up
// and send the server SIGHUP (on which Wine's server was seen to crash).
// The slave is the host's own terminal instead.
TEST_F(HostTest, ThePortNeverBecomesTheControllingTerminalOfTheProcessThatOpensIt)
{
    const pid_t host = StartHost("a", "01 -> 02 always ; anything\n");
    ASSERT_TRUE(WaitForLog("a", "ready")) << Log("a");
    struct stat port;
    ASSERT_EQ(0, stat(link_.c_str(), &port));
    // The opener leads a session without a terminal, as the daemon does.
    enum Outcome { kNotTaken = 0, kTakenByTheOpener = 1, kNotOpened = 2 };
    const pid_t opener = fork();
    ASSERT_GE(opener, 0);
    if (opener == 0) {
        setsid();
        const int fd = open(link_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) _exit(kNotOpened);
        _exit(tcgetsid(fd) == getsid(0) ? kTakenByTheOpener : kNotTaken);
    }
    int status = 0;
    ASSERT_EQ(opener, waitpid(opener, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(kNotTaken, WEXITSTATUS(status)) << "1: the opener took it as its terminal; 2: not opened";
    // The host's own terminal (the seventh field of its stat line).
    std::istringstream stat(ReadText("/proc/" + std::to_string(host) + "/stat"));
    std::string field;
    for (int i = 0; i < 7; i++) stat >> field;
    EXPECT_EQ(std::to_string(port.st_rdev), field) << "the host's terminal";
    Stop("a");
    EXPECT_EQ(kExitStopped, WaitForExit(host));
}

// The tester switches the rate and then the format in two steps (Wine's
// SetCommState); on a busy machine the host may look at the line between
// them. The next switch at 8E1 must still change more than the parity bit,
// which this kernel refuses alone.
TEST_F(HostTest, ARateSwitchAt8E1IsTakenAfterAFormatStepTheHostDidNotSee)
{
    StartHost("a", "01 -> 02 always ; anything\n");
    ASSERT_TRUE(WaitForLog("a", "ready")) << Log("a");
    const int fd = OpenPort();
    ASSERT_GE(fd, 0);
    auto twoStopBits = [fd] {
        termios tio;
        return tcgetattr(fd, &tio) == 0 && (tio.c_cflag & CSTOPB) != 0;
    };
    auto until = [](auto done) {
        for (int t = 0; t < kPatienceMs && !done(); t += kPollStepMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollStepMs));
        return done();
    };
    struct Switch {
        speed_t speed;
        const char* pszBaud;
    };
    for (const Switch& to : {Switch{B2400, "2400"}, Switch{B9600, "9600"}}) {
        SCOPED_TRACE(to.pszBaud);
        ASSERT_TRUE(until(twoStopBits)) << "the host leaves the stop bits for the format step to change\n" << Log("a");
        termios tio;
        ASSERT_EQ(0, tcgetattr(fd, &tio));
        cfsetspeed(&tio, to.speed);
        ASSERT_EQ(0, tcsetattr(fd, TCSANOW, &tio)) << "the rate step: " << std::strerror(errno);
        // The host looks now, between the two steps.
        ASSERT_TRUE(until([&] {
            const std::vector<std::string> bauds = LogLines(Log("a"), "baud");
            return !bauds.empty() && bauds.back() == to.pszBaud;
        })) << Log("a");
        ASSERT_TRUE(until(twoStopBits)) << Log("a");
        ASSERT_EQ(0, tcgetattr(fd, &tio));
        tio.c_cflag |= PARENB;
        tio.c_cflag &= ~CSTOPB;
        EXPECT_EQ(0, tcsetattr(fd, TCSANOW, &tio)) << "the format step: " << std::strerror(errno);
    }
    close(fd);
}

TEST_F(HostTest, EndsWhenTheLifelineGoesUnwritten)
{
    const std::string lifeline = dir_ + "/lifeline";
    const int fd = open(lifeline.c_str(), O_RDWR | O_CREAT, kFileMode);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(1, write(fd, "1", 1));
    const pid_t host = StartHost("a", "01 -> 02 always ; anything\n", {"--lifeline", lifeline});
    ASSERT_TRUE(WaitForLog("a", "ready")) << Log("a");
    EXPECT_TRUE(LogLines(Log("a"), "end").empty()) << "a freshly written lifeline keeps the host";
    // As when the starter has stopped writing it long ago.
    const struct timespec longAgo[2] = {{0, UTIME_OMIT}, {1, 0}};
    ASSERT_EQ(0, futimens(fd, longAgo));
    close(fd);
    EXPECT_EQ(kExitStopped, WaitForExit(host));
    EXPECT_EQ(std::vector<std::string>({"lifeline"}), LogLines(Log("a"), "end"));
}

TEST_F(HostTest, EndsByItselfWhenItsLifetimeHasPassed)
{
    const pid_t host = StartHost("a", "01 -> 02 ; never asked\n", {"--lifetime-s", "0.2"});
    EXPECT_EQ(kExitLifetime, WaitForExit(host));
    EXPECT_EQ(std::vector<std::string>({"lifetime"}), LogLines(Log("a"), "end"));
}

TEST_F(HostTest, AScenarioErrorEndsTheHostBeforeThePortAppears)
{
    const pid_t host = StartHost("a", "01 -> 02 ; fine\n81 10 F1 ; no arrow\n");
    EXPECT_EQ(kExitScenario, WaitForExit(host));
    const std::string log = Log("a");
    EXPECT_EQ(std::vector<std::string>({"scenario line 2: no '->' in '81 10 F1'"}), LogLines(log, "error")) << log;
    EXPECT_EQ(std::vector<std::string>({"error"}), LogLines(log, "end"));
    EXPECT_TRUE(LogLines(log, "ready").empty());
    struct stat st;
    EXPECT_NE(0, lstat(link_.c_str(), &st));
}

TEST_F(HostTest, ASecondHostWaitsForTheBusyPortAndADeadHostsLinkIsReplaced)
{
    // A link left by a host that died: nobody holds the port's lock.
    ASSERT_EQ(0, symlink("/dev/pts/no-such-terminal", link_.c_str()));
    const pid_t first = StartHost("a", "01 -> 0A always ; first device\n");
    ASSERT_TRUE(WaitForLog("a", "ready")) << Log("a");
    const pid_t second = StartHost("b", "01 -> 0B always ; second device\n");
    ASSERT_TRUE(WaitForLog("b", "note")) << Log("b");
    EXPECT_EQ(std::vector<std::string>({"port busy, waiting"}), LogLines(Log("b"), "note"));
    EXPECT_TRUE(LogLines(Log("b"), "ready").empty());

    int fd = OpenPort();
    ASSERT_GE(fd, 0);
    Write(fd, {0x01});
    EXPECT_EQ(Bytes({0x01, 0x0A}), Read(fd, 2));
    close(fd);
    Stop("a");
    EXPECT_EQ(kExitStopped, WaitForExit(first));

    ASSERT_TRUE(WaitForLog("b", "ready")) << Log("b");
    fd = OpenPort();
    ASSERT_GE(fd, 0);
    Write(fd, {0x01});
    EXPECT_EQ(Bytes({0x01, 0x0B}), Read(fd, 2));
    close(fd);
    Stop("b");
    EXPECT_EQ(kExitStopped, WaitForExit(second));
}

// The N-Bus heater model in place of a scenario: the options reach the
// model, and a request written in pieces comes back as its echo followed by
// the framed answer.
TEST_F(HostTest, NBusModelAnswersWithTheChosenVersionAndFault)
{
    StartHostWith("n", {"--model", "nbus", "--version", "0x31", "--reply-delay-ms", "5", "--fault", "wrong-echo"});
    ASSERT_TRUE(WaitForLog("n", "ready")) << Log("n");
    const int fd = OpenPort(B2400);
    ASSERT_GE(fd, 0);
    Write(fd, {0xF4, 0x03});
    Write(fd, {0x51, 0x0A, 0xAC});
    // Echo with the checksum byte inverted, then 4F 04 D1 0A 31 XOR.
    EXPECT_EQ(Bytes({0xF4, 0x03, 0x51, 0x0A, 0x53, 0x4F, 0x04, 0xD1, 0x0A, 0x31, 0xA1}), Read(fd, 11));
    close(fd);
    const std::string log = Log("n");
    EXPECT_NE(std::string::npos, log.find("model=nbus version=0x31")) << log;
    EXPECT_NE(std::string::npos, log.find("note request 51 0A")) << log;
}

// The Miralet's words as a test session hands them over (one option per
// word, --cell repeated) reach the model: its streamed fault memory comes
// back behind the request's echo, and the log names every word.
TEST_F(HostTest, MiraletModelTakesItsWordsAndStreamsItsFaultMemory)
{
    StartHostWith("m", {"--model", "miralet", "--faults", "1", "--not-ready", "0", "--stream-gap-ms", "5",
                        "--cell", "05:3C", "--cell", "06:01", "--block-cutecho", "1", "--block-badwrite", "07:1",
                        "--format", "8N1"});
    ASSERT_TRUE(WaitForLog("m", "ready")) << Log("m");
    const int fd = OpenPort();
    ASSERT_GE(fd, 0);
    Write(fd, {0x81, 0x51, 0xF1, 0xA1, 0x64});
    const Bytes record = {0x88, 0xF1, 0x51, 0xE1, 0x98, 0x00, 0x10, 0x11, 0x01, 0x07, 0xB1, 0x1D};
    const Bytes end = {0x84, 0xF1, 0x51, 0xE1, 0xFF, 0xFF, 0x00, 0xA5};
    Bytes expected = {0x81, 0x51, 0xF1, 0xA1, 0x64};
    expected.insert(expected.end(), record.begin(), record.end());
    expected.insert(expected.end(), end.begin(), end.end());
    EXPECT_EQ(expected, Read(fd, expected.size()));
    close(fd);
    const std::string log = Log("m");
    EXPECT_NE(std::string::npos,
              log.find("model=miralet faults=1 not-ready=0 stream-gap-ms=5 cell=05:3C cell=06:01 block-cutecho=1 "
                       "block-badwrite=07:1 format=8N1"))
        << log;
    EXPECT_NE(std::string::npos, log.find("note miralet request A1")) << log;
}

TEST_F(HostTest, NBusModelRefusesUnknownSettings)
{
    const pid_t host = StartHostWith("n", {"--model", "nbus", "--fault", "loud"});
    EXPECT_EQ(kExitScenario, WaitForExit(host));
    EXPECT_NE(std::string::npos, Log("n").find("bad nbus setting 'fault=loud'")) << Log("n");
}

}  // namespace
