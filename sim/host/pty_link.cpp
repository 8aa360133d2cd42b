#include "host/pty_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace simhost {

namespace {
constexpr int kLockFileMode = 0644;
const char kLockSuffix[] = ".lock";
// Room for a few close events at once (they carry no name: the watch is on
// the file itself).
constexpr std::size_t kCloseEventBytes = 16 * sizeof(inotify_event);

struct BaudEntry {
    speed_t code;
    unsigned long baud;
};
const BaudEntry kBaudTable[] = {
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
};

std::string ErrnoText(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}
}  // namespace

PtyLink::~PtyLink()
{
    Unlink();
    if (closeWatchFd_ >= 0) close(closeWatchFd_);
    if (slaveFd_ >= 0) close(slaveFd_);
    if (masterFd_ >= 0) close(masterFd_);
}

bool PtyLink::Create(std::string& error)
{
    masterFd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (masterFd_ < 0) return error = ErrnoText("posix_openpt"), false;
    if (grantpt(masterFd_) != 0 || unlockpt(masterFd_) != 0) return error = ErrnoText("unlockpt"), false;
    const char* name = ptsname(masterFd_);
    if (!name) return error = ErrnoText("ptsname"), false;
    slaveName_ = name;
    slaveFd_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveFd_ < 0) return error = ErrnoText("open slave"), false;
    // The slave is the host's own controlling terminal, so that no other
    // session can take it for its own. Wine's server, a session leader
    // without a terminal, opens the tester's COM port itself and without
    // O_NOCTTY: it took the slave as its controlling terminal, and when the
    // host ended and the master closed, the kernel hung the terminal up and
    // sent the server SIGHUP. Wine 8's server answers SIGHUP by dumping its
    // objects, and was seen to crash in that dump (a null pointer), leaving
    // every program of its prefix waiting for ever. Started by Wine the host
    // leads a session already; started by a test it starts one. A host that
    // cannot (a shell's job) leaves its slave as it is.
    if (getsid(0) != getpid()) setsid();
    ioctl(slaveFd_, TIOCSCTTY, 0);
    // Until the tester sets its own line state the slave must not echo or
    // translate anything: every byte on the line is data.
    termios tio;
    if (tcgetattr(slaveFd_, &tio) != 0) return error = ErrnoText("tcgetattr"), false;
    cfmakeraw(&tio);
    if (tcsetattr(slaveFd_, TCSANOW, &tio) != 0) return error = ErrnoText("tcsetattr"), false;
    rawTio_ = tio;
    // The host's own slave descriptor stays open, so every close seen here
    // is another process's.
    closeWatchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (closeWatchFd_ < 0 || inotify_add_watch(closeWatchFd_, name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0)
        return error = ErrnoText("inotify"), false;
    int on = 1;
    if (ioctl(masterFd_, TIOCPKT, &on) != 0) return error = ErrnoText("TIOCPKT"), false;
    const int flags = fcntl(masterFd_, F_GETFL);
    if (flags < 0 || fcntl(masterFd_, F_SETFL, flags | O_NONBLOCK) != 0)
        return error = ErrnoText("O_NONBLOCK"), false;
    return true;
}

bool PtyLink::TryLink(const std::string& linkPath, bool& busy, std::string& error)
{
    busy = false;
    if (lockFd_ < 0) {
        const std::string lockPath = linkPath + kLockSuffix;
        lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kLockFileMode);
        if (lockFd_ < 0) return error = ErrnoText(("open " + lockPath).c_str()), false;
    }
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return busy = true, false;
        return error = ErrnoText("flock"), false;
    }
    // The lock is ours, so whatever lies at the link is a dead host's.
    if (unlink(linkPath.c_str()) != 0 && errno != ENOENT) return error = ErrnoText("unlink old link"), false;
    if (symlink(slaveName_.c_str(), linkPath.c_str()) != 0) return error = ErrnoText("symlink"), false;
    linkPath_ = linkPath;
    return true;
}

void PtyLink::Unlink()
{
    if (!linkPath_.empty()) {
        std::vector<char> target(slaveName_.size() + 2, '\0');
        const ssize_t length = readlink(linkPath_.c_str(), target.data(), target.size() - 1);
        if (length >= 0 && std::string(target.data(), static_cast<std::size_t>(length)) == slaveName_)
            unlink(linkPath_.c_str());
        linkPath_.clear();
    }
    if (lockFd_ >= 0) {
        close(lockFd_);
        lockFd_ = -1;
    }
}

bool PtyLink::ResetIfClosed()
{
    if (closeWatchFd_ < 0) return false;
    alignas(inotify_event) char buffer[kCloseEventBytes];
    bool closed = false;
    while (read(closeWatchFd_, buffer, sizeof buffer) > 0) closed = true;
    if (closed) tcsetattr(slaveFd_, TCSANOW, &rawTio_);
    return closed;
}

void PtyLink::LoosenLineFormat()
{
    termios tio;
    if (slaveFd_ < 0 || tcgetattr(slaveFd_, &tio) != 0 || (tio.c_cflag & CSTOPB)) return;
    tio.c_cflag |= CSTOPB;
    tcsetattr(slaveFd_, TCSANOW, &tio);
}

unsigned long PtyLink::SlaveBaud() const
{
    termios tio;
    if (slaveFd_ < 0 || tcgetattr(slaveFd_, &tio) != 0) return 0;
    const speed_t code = cfgetospeed(&tio);
    for (const BaudEntry& entry : kBaudTable)
        if (entry.code == code) return entry.baud;
    return 0;
}

}  // namespace simhost
