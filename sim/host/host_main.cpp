// kds-sim-host: plays a simulated device on a pseudo-terminal that the
// tester's Wine prefix sees as a COM port.
//
//   kds-sim-host --port-link PATH --scenario FILE --log FILE
//                [--stop-file PATH] [--lifeline PATH]
//                [--lifetime-s N] [--ready-timeout-s N]
//
// --port-link   where the prefix looks for the port (<test-env>/ports/comN)
// --scenario    the scenario text (lib/scenario.h)
// --model NAME  plays a device model of lib/model_factory.h instead of a
//               scenario: "orvik ..." the Orvik heater (lib/orvik_unit.h), "miralet ..." the
//               Miralet heater (lib/miralet_unit.h),
//               "nbus" the N-Bus heater (lib/nbus_device.h), whose settings
//               may also follow as options of their own:
//               --version 0x33 --reply-delay-ms N --late-ms N --late-cmd CMD --block-late N
//               --stored-faults CODE[:STATE],... --fault-count N
//               --nak CMD[:CODE] --start heating --eeprom-end N --eeprom-file PATH ... (the
//               EEPROM's knobs, lib/nbus_eeprom.h) --fault KNOB (repeatable: no-echo, wrong-echo, bad-checksum,
//               bad-length, bad-length-byte, silence, late) --chaos P --chaos-seed N --chaos-requests N
//               --family quillon|fernlink --cell V --heater on (the Fernlink, lib/nbus_fernlink.h)
// --model miralet  plays the Miralet K-Line unit (lib/miralet_unit.h): --faults N --fault-codes C,C
//               --not-ready N --stream-gap-ms N --customer-id HEX --fuel N --idle-pump 0|1
//               --hw-version W --sw-version W --prime-nak C --block-nak C --temp-raw N --flame-raw N
//               --voltage-raw N --state C --data1-bytes 7|8 --glow-power N --valve-divisor N
//               --outputs B --summer 0|1, and the K-Line family's --address, --reply-delay-ms,
//               --late-ms, --fault, --fault-service, --nak, --baud, --format and block-mode words
//               --cell AA:DD (repeatable) --block-wrongecho N|all --block-cutecho N|all
//               --block-silence N|all --block-badwrite AA[:N] --block-cell AA (lib/kline_block.h)
// --model miralbe  plays the Miralbe unit (lib/miralbe_unit.h), 9600 Bd 8E1: --faults N --state C
//               --fuel N --inputs B --outputs B --write-refusals N --co2-refuse 0|1 and the K-Line
//               family's --reply-delay-ms, --late-ms, --fault, --fault-service
// --model solvik  plays the Solvik K-Line unit (lib/solvik_unit.h): --codes HHLL:SS,...
//               --session-naks N --status-naks N --co2-nak 1 --tester-code T --ecu-sw T
//               --supply N --energy N --current-temp T --set-temp T --flame N --state C
//               --inputs B --outputs B --cell AA:DD and the K-Line family's words
// --model miralfi, --model miralpe  play the Miralfi and Miralpe K-Line units
//               (lib/miralfi_unit.h, lib/miralpe_unit.h) with the words their headers list
//               as options (--group 2 --busy 1 --ident-bytes 24 ...) and the family's
// --model miralro  plays the Miralro K-Line unit (lib/miralro_unit.h): its words as options
//               (--faults N --refuse-key 1 --busy-values N|all --mute-after-output 0x28 ...) and the
//               K-Line family's, as for the Miralet
// --model pwm   plays a PWM unit (lib/pwm_unit_device.h): --unit pexor|pemrik --values D,F,V,S
//               --measured D,F,V,S --measure-ms N --result ok|range|timeout --refusal 0xNN
//               --reply-delay-ms N --late-ms N --fault KNOB (silence, late, silent-measuring, no-echo)
// --log         the event log (host/host_log.h)
// --stop-file   the host ends as soon as this file exists
// --lifeline    a file the starter rewrites every half second; the host ends
//               when it has gone unwritten for kLifelineStaleS seconds (the
//               starter ended, however it ended)
// --lifetime-s  the host ends after this long in any case (default 600)
// --ready-timeout-s  how long to wait for a port another host holds (default 60)
//
// Exit codes: 0 stopped as asked (stop file, lifeline, signal); 1 lifetime
// passed; 2 bad arguments; 3 bad scenario or model settings; 4 port or pseudo-terminal failure.
// The host never writes to its standard streams: a test's output pipe that a
// left-over host kept open would hold the test runner forever.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "host/host_log.h"
#include "host/pty_link.h"
#include "lib/hex_text.h"
#include "lib/line_model.h"
#include "lib/model_factory.h"
#include "lib/scenario.h"
#include "lib/scenario_device.h"

namespace {

constexpr double kDefaultLifetimeS = 600;
constexpr double kDefaultReadyTimeoutS = 60;
// How often the host looks at the stop file, the lifeline and the tester's
// baud rate: well below a test's patience, far above the cost of the checks.
constexpr sim::SimTimeUs kHousekeepingUs = 20 * sim::kUsPerMs;
constexpr std::size_t kReadChunk = 4096;
// Two read flushes closer than this are one purge of the tester (Wine
// flushes twice per PurgeComm); its real purges end wake-up patterns and
// pulses, at least a pause of the device apart.
constexpr sim::SimTimeUs kSamePurgeUs = 100 * sim::kUsPerMs;
constexpr long kNsPerUs = 1000;

// A lifeline not written for this long means its starter is gone.
const long kLifelineStaleS = 5;

enum ExitCode { kExitStopped = 0, kExitLifetime = 1, kExitUsage = 2, kExitScenario = 3, kExitPort = 4 };

struct Options {
    std::string portLink;
    std::string scenario;
    // "nbus version=0x33 fault=late ..." when a model plays instead of a scenario.
    std::string model;
    std::string log;
    std::string stopFile;
    std::string lifeline;
    double lifetimeS = kDefaultLifetimeS;
    double readyTimeoutS = kDefaultReadyTimeoutS;
};

volatile sig_atomic_t gSignalled = 0;

void OnSignal(int) { gSignalled = 1; }

class MonotonicClock : public sim::SimClock {
public:
    MonotonicClock() : startUs_(ReadUs()) {}
    sim::SimTimeUs NowUs() const override { return ReadUs() - startUs_; }

private:
    static sim::SimTimeUs ReadUs()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<sim::SimTimeUs>(ts.tv_sec) * sim::kUsPerSecond + ts.tv_nsec / kNsPerUs;
    }
    sim::SimTimeUs startUs_;
};

// The model's settings, passed on to it as "key=value" words.
bool IsModelSetting(const std::string& arg)
{
    for (const char* setting : {"--version", "--fault", "--reply-delay-ms", "--late-ms", "--late-cmd", "--nak", "--start",
                                "--stored-faults", "--fault-count", "--keepalive-verdict", "--co2-query",
                                "--version-nonanswers", "--chaos", "--chaos-seed", "--chaos-requests", "--block-late",
                                "--faults", "--fault-service", "--current-temp", "--set-temp", "--hidden", "--address", "--family",
                                "--unit", "--values", "--measured", "--measure-ms", "--result", "--refusal", "--stray-ms",
                                // the broadcast heaters (lib/bcast_heater.h)
                                "--pause-ms", "--ident", "--name", "--current", "--n", "--m",
                                "--states", "--keyword", "--clear", "--noise", "--cut", "--gap-after",
                                "--gap-ms", "--off-after", "--trailing",
                                // the N-Bus unit's EEPROM (lib/nbus_eeprom.h)
                                "--eeprom-end", "--eeprom-first", "--eeprom-area-to", "--eeprom-checksum",
                                "--eeprom-layout", "--eeprom-file", "--access", "--seed-status", "--key",
                                "--mab-never-done", "--wrong-address",
                                // the 5-baud heaters (lib/brondel_unit.h, lib/miraldo_unit.h)
                                "--ident-blocks",
                                // the Fernlink personality (lib/nbus_fernlink.h); --cell also
                                // the K-Line block mode's cells (lib/kline_block.h)
                                "--cell", "--heater",
                                // the K-Line family's line and block mode (lib/kline_device.h, lib/kline_block.h)
                                "--baud", "--format", "--block-wrongecho", "--block-cutecho", "--block-silence",
                                "--block-badwrite", "--block-cell",
                                // the Miralet unit (lib/miralet_unit.h)
                                "--fault-codes", "--not-ready", "--stream-gap-ms", "--customer-id", "--fuel",
                                "--idle-pump", "--hw-version", "--sw-version", "--prime-nak", "--block-nak",
                                "--temp-raw", "--flame-raw", "--voltage-raw", "--state", "--data1-bytes",
                                "--glow-power", "--valve-divisor", "--outputs", "--summer",
                                // the Rulmax unit (lib/rulmax_unit.h)
                                "--program", "--sensor-raw", "--mute-after-test",
                                // the Miralbe unit (lib/miralbe_unit.h)
                                "--inputs", "--write-refusals", "--co2-refuse",
                                // the Solvik unit (lib/solvik_unit.h)
                                "--codes", "--session-naks", "--status-naks", "--co2-nak", "--tester-code",
                                "--ecu-sw", "--supply", "--energy", "--flame",
                                // the Miralfi and Miralpe units (lib/miralfi_unit.h, lib/miralpe_unit.h)
                                "--group", "--busy", "--busy-code", "--clear-waits", "--clear-code", "--co2-nak",
                                "--pump-divisor", "--co2", "--ident-bytes", "--busy-lid",
                                "--min-voltage-raw", "--fan", "--pump", "--glow", "--hours",
                                "--work-hours", "--starts",
                                // the Miralro unit (lib/miralro_unit.h)
                                "--fault-status", "--refuse-key", "--seed", "--busy-values",
                                "--minvolt-raw", "--fan-raw",
                                "--mute-after-output",
                                // the Miralzet unit (lib/miralzet_unit.h)
                                "--generation", "--id14", "--fan-raises", "--co2-silence",
                                "--keepalive-nak", "--keepalive-off", "--analysis-unit", "--work"})
        if (arg == setting) return true;
    return false;
}

bool ParseArgs(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const std::string value = argv[++i];
        if (arg == "--port-link") options.portLink = value;
        else if (arg == "--scenario") options.scenario = value;
        else if (arg == "--log") options.log = value;
        else if (arg == "--stop-file") options.stopFile = value;
        else if (arg == "--lifeline") options.lifeline = value;
        else if (arg == "--lifetime-s") options.lifetimeS = std::atof(value.c_str());
        else if (arg == "--ready-timeout-s") options.readyTimeoutS = std::atof(value.c_str());
        else if (arg == "--model") options.model = value + options.model;
        else if (IsModelSetting(arg)) options.model += " " + arg.substr(2) + "=" + value;
        else return false;
    }
    const bool scenarioOrModel = options.scenario.empty() != options.model.empty();
    return !options.portLink.empty() && scenarioOrModel && !options.log.empty() && options.lifetimeS > 0;
}

// Whoever started the host (Wine, for one) may have handed it descriptors
// of its own, among them its caller's output pipe.
void DetachFromStarter()
{
    closefrom(STDERR_FILENO + 1);
    const int devNull = open("/dev/null", O_RDWR);
    if (devNull >= 0) {
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) dup2(devNull, fd);
        if (devNull > STDERR_FILENO) close(devNull);
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    signal(SIGHUP, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // Replies are timed in microseconds; the default timer slack would add ~50 us.
    prctl(PR_SET_TIMERSLACK, 1UL);
}

bool ReadFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

// The reasons the host ends, checked between events.
class Watch {
public:
    Watch(const Options& options, const sim::SimClock& clock) : options_(options), clock_(clock) {}

    bool OpenLifeline()
    {
        if (options_.lifeline.empty()) return true;
        lifelineFd_ = open(options_.lifeline.c_str(), O_RDONLY | O_CLOEXEC);
        return lifelineFd_ >= 0;
    }
    ~Watch()
    {
        if (lifelineFd_ >= 0) close(lifelineFd_);
    }

    // The reason to end now, or nullptr.
    const char* Reason(int& exitCode) const
    {
        exitCode = kExitStopped;
        if (gSignalled) return "signal";
        struct stat st;
        if (!options_.stopFile.empty() && stat(options_.stopFile.c_str(), &st) == 0) return "stop";
        if (lifelineFd_ >= 0 && !LifelineHeld()) return "lifeline";
        exitCode = kExitLifetime;
        if (clock_.NowUs() >= static_cast<sim::SimTimeUs>(options_.lifetimeS * sim::kUsPerSecond))
            return "lifetime";
        return nullptr;
    }

private:
    // The starter writes the file every half second while it lives.
    bool LifelineHeld() const
    {
        struct stat st;
        if (fstat(lifelineFd_, &st) != 0) return false;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        return now.tv_sec - st.st_mtim.tv_sec < kLifelineStaleS;
    }

    const Options& options_;
    const sim::SimClock& clock_;
    int lifelineFd_ = -1;
};

class Host {
public:
    Host(const Options& options, const sim::SimClock& clock, simhost::HostLog& log, simhost::PtyLink& pty,
         const Watch& watch)
        : options_(options), clock_(clock), log_(log), pty_(pty), watch_(watch) {}

    bool WaitForPort(std::string& reason, int& exitCode);
    // Plays the device model until a reason to end comes; returns the exit code.
    int Run(sim::DeviceModel& device, const sim::LineConfig& lineConfig, std::string& reason);

private:
    void Log(const std::string& kind, const std::string& text) { log_.Write(clock_.NowUs(), kind, text); }
    bool ReadTester(sim::LineModel& line);
    void Deliver(const std::vector<sim::LineEvent>& events);
    void FlushPending();
    void CheckBaud(sim::LineModel& line);

    const Options& options_;
    const sim::SimClock& clock_;
    simhost::HostLog& log_;
    simhost::PtyLink& pty_;
    const Watch& watch_;
    std::string pending_;            // bytes the slave could not take yet
    unsigned long lastBaud_ = 0;
    sim::SimTimeUs nextHousekeepingUs_ = 0;
    bool purgeSeen_ = false;
    sim::SimTimeUs lastPurgeUs_ = 0;     // the last flush counted as a purge
};

// True once the port is linked; otherwise the host must end with the
// reason and exit code it sets.
bool Host::WaitForPort(std::string& reason, int& exitCode)
{
    const sim::SimTimeUs deadlineUs =
        clock_.NowUs() + static_cast<sim::SimTimeUs>(options_.readyTimeoutS * sim::kUsPerSecond);
    bool busyNoted = false;
    for (;;) {
        bool busy = false;
        std::string error;
        if (pty_.TryLink(options_.portLink, busy, error)) return true;
        exitCode = kExitPort;
        reason = "error";
        if (!busy) {
            Log("error", error);
            return false;
        }
        if (!busyNoted) Log("note", "port busy, waiting");
        busyNoted = true;
        if (const char* watchReason = watch_.Reason(exitCode)) {
            reason = watchReason;
            return false;
        }
        if (clock_.NowUs() >= deadlineUs) {
            Log("error", "port " + options_.portLink + " stayed busy");
            exitCode = kExitPort;
            return false;
        }
        usleep(static_cast<useconds_t>(kHousekeepingUs));
    }
}

// The model hears the rate the tester set (a unit that listens at an
// agreed block rate only hears bytes sent at that rate).
void Host::CheckBaud(sim::LineModel& line)
{
    const unsigned long baud = pty_.SlaveBaud();
    if (baud != lastBaud_) {
        Log("baud", std::to_string(baud));
        line.SetTesterRate(static_cast<std::uint32_t>(baud));
    }
    lastBaud_ = baud;
    // So that the tester's next switch of the rate at 8E1 is taken; at every
    // look, not only at a new rate: the tester sets the rate and then the
    // format in two steps, and a host that looked between them (a busy
    // machine) saw the rate before the format step took the stop bits back.
    pty_.LoosenLineFormat();
}

// Reads one packet from the master: tester data or a control packet.
bool Host::ReadTester(sim::LineModel& line)
{
    unsigned char buffer[kReadChunk + 1];
    const ssize_t length = read(pty_.MasterFd(), buffer, sizeof buffer);
    if (length < 0) {
        if (errno == EAGAIN || errno == EINTR) return true;
        Log("error", std::string("read: ") + std::strerror(errno));
        return false;
    }
    if (length == 0) return true;
    if (buffer[0] == TIOCPKT_DATA) {
        // The tester may have set another rate just before it wrote.
        CheckBaud(line);
        if (length > 1) {
            Log("tester", sim::FormatHex(buffer + 1, static_cast<std::size_t>(length - 1)));
            line.OnTesterBytes(buffer + 1, static_cast<std::size_t>(length - 1));
        }
        return true;
    }
    // The write flush comes with the read flush of a full purge; the device
    // only cares for the read side, which ends every wake-up pattern.
    if (buffer[0] & TIOCPKT_FLUSHWRITE) Log("purge-tx", "");
    if (buffer[0] & TIOCPKT_FLUSHREAD) {
        // Wine's PurgeComm flushes the receive side once for PURGE_RXABORT
        // and again for PURGE_RXCLEAR. When this host reads between the two
        // flushes, one purge of the tester arrives as two flush packets
        // (seen 0.5 ms apart), and a broadcast heater counted two clearing
        // pulses for one. A flush this close to the last counted one is
        // the same purge; the tester's purges lie hundreds of ms apart.
        const sim::SimTimeUs nowUs = clock_.NowUs();
        if (purgeSeen_ && nowUs - lastPurgeUs_ < kSamePurgeUs) {
            Log("purge-again", "");
            return true;
        }
        purgeSeen_ = true;
        lastPurgeUs_ = nowUs;
        Log("purge-rx", "");
        line.OnTesterPurge();
    }
    return true;
}

void Host::FlushPending()
{
    while (!pending_.empty()) {
        const ssize_t written = write(pty_.MasterFd(), pending_.data(), pending_.size());
        if (written <= 0) return;
        pending_.erase(0, static_cast<std::size_t>(written));
    }
}

// Hands due bytes to the tester, a run of one kind per write and log line.
void Host::Deliver(const std::vector<sim::LineEvent>& events)
{
    std::size_t i = 0;
    while (i < events.size()) {
        const sim::LineEvent& first = events[i];
        if (first.kind == sim::LineEventKind::Note) {
            Log("note", first.text);
            ++i;
            continue;
        }
        std::string run;
        std::size_t j = i;
        while (j < events.size() && events[j].kind == first.kind) run += static_cast<char>(events[j++].value);
        Log(first.kind == sim::LineEventKind::Echo ? "echo" : "device",
            sim::FormatHex(reinterpret_cast<const std::uint8_t*>(run.data()), run.size()));
        pending_ += run;
        FlushPending();
        i = j;
    }
}

int Host::Run(sim::DeviceModel& device, const sim::LineConfig& lineConfig, std::string& reason)
{
    sim::LineModel line(clock_, device, lineConfig);
    Log("ready", options_.portLink + " -> " + pty_.SlaveName());
    CheckBaud(line);
    line.Start();
    for (;;) {
        line.Advance();
        Deliver(line.TakeEvents());
        const sim::SimTimeUs nowUs = clock_.NowUs();
        if (nowUs >= nextHousekeepingUs_) {
            nextHousekeepingUs_ = nowUs + kHousekeepingUs;
            int exitCode = 0;
            if (const char* watchReason = watch_.Reason(exitCode)) {
                reason = watchReason;
                return exitCode;
            }
            CheckBaud(line);
        }
        const sim::SimTimeUs waitUs = std::max<sim::SimTimeUs>(
            0, std::min(line.NextDueUs(), nextHousekeepingUs_) - clock_.NowUs());
        // The close of the port is taken at once: a tester that reopens it
        // right away must find the line settings reset.
        pollfd fds[2] = {{pty_.MasterFd(), static_cast<short>(POLLIN | (pending_.empty() ? 0 : POLLOUT)), 0},
                         {pty_.CloseWatchFd(), POLLIN, 0}};
        pollfd& fd = fds[0];
        const timespec timeout = {static_cast<time_t>(waitUs / sim::kUsPerSecond),
                                  static_cast<long>(waitUs % sim::kUsPerSecond) * kNsPerUs};
        const int ready = ppoll(fds, 2, &timeout, nullptr);
        if (ready > 0 && (fds[1].revents & POLLIN) && pty_.ResetIfClosed()) Log("closed", "line settings reset");
        reason = "error";
        if (ready < 0 && errno != EINTR) {
            Log("error", std::string("poll: ") + std::strerror(errno));
            return kExitPort;
        }
        if (ready > 0 && (fd.revents & POLLOUT)) FlushPending();
        if (ready > 0 && (fd.revents & (POLLIN | POLLPRI)) && !ReadTester(line)) return kExitPort;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    const bool argsOk = ParseArgs(argc, argv, options);
    DetachFromStarter();
    MonotonicClock clock;
    simhost::HostLog log;
    if (!argsOk || !log.Open(options.log)) return kExitUsage;
    log.Comment("kds-sim-host " + (options.model.empty() ? "scenario=" + options.scenario : "model=" + options.model) +
                " port=" + options.portLink);

    std::string text;
    std::string error;
    sim::Scenario scenario;
    sim::LineConfig modelLine;
    std::unique_ptr<sim::DeviceModel> model;
    if (!options.model.empty()) {
        model = sim::MakeDeviceModel(options.model, modelLine, error);
        if (!model) error = "model " + error;
    } else if (!ReadFile(options.scenario, text)) {
        error = "cannot read " + options.scenario;
    } else if (!sim::ParseScenario(text, scenario, error)) {
        error = "scenario " + error;
    }
    if (!error.empty()) {
        log.Write(clock.NowUs(), "error", error);
        log.Write(clock.NowUs(), "end", "error");
        return kExitScenario;
    }

    Watch watch(options, clock);
    simhost::PtyLink pty;
    if (!watch.OpenLifeline()) error = "cannot open lifeline " + options.lifeline;
    else if (!pty.Create(error)) error = "pseudo-terminal: " + error;
    if (!error.empty()) {
        log.Write(clock.NowUs(), "error", error);
        log.Write(clock.NowUs(), "end", "error");
        return kExitPort;
    }
    Host host(options, clock, log, pty, watch);
    std::string reason;
    int exitCode = kExitStopped;
    if (host.WaitForPort(reason, exitCode)) {
        if (options.model.empty()) {
            sim::ScenarioDevice device(scenario);
            exitCode = host.Run(device, scenario.line, reason);
        } else {
            exitCode = host.Run(*model, modelLine, reason);
        }
    }
    // The port is free before the log says so: whoever waits for "end" may
    // take the port at once.
    pty.Unlink();
    log.Write(clock.NowUs(), "end", reason);
    return exitCode;
}
