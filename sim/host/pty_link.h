// The pseudo-terminal that stands for the line interface, and its link at
// the place where the tester's Wine prefix looks for a COM port.
//
// The master side is the simulator's; it runs in packet mode, so a purge of
// the tester's receive buffer arrives as a control packet (flush-read). The
// host keeps the slave open itself: the master then never reads end-of-file
// while the tester has the port closed. The slave is the host's controlling
// terminal (the host leads a session of its own): a process that opens the
// port never gets it as its own, nor a hang-up signal when the host ends.
//
// Whenever the tester closes the port, the slave's line settings go back
// to the raw state they had at creation, as a closed serial port forgets
// its settings: this kernel refuses a change of the parity bit alone, so a
// tester that reopens the port and sets even parity again would otherwise
// fail (the other settings being the same as before).
#pragma once
#include <termios.h>

#include <string>

namespace simhost {

class PtyLink {
public:
    PtyLink() = default;
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    // Makes the pair: raw slave, packet-mode non-blocking master. False with
    // a reason in error.
    bool Create(std::string& error);

    // Takes the port: locks "<link>.lock" (held for the host's life, so two
    // hosts never share a port and a crashed host's link is known stale),
    // then replaces whatever is at linkPath with a symbolic link to the
    // slave. Non-blocking: false with busy set while another host holds the
    // port, false with an error text when the link cannot be made.
    bool TryLink(const std::string& linkPath, bool& busy, std::string& error);

    // Removes the link (only when it still points at this slave) and
    // releases the port lock. Safe to call twice.
    void Unlink();

    int MasterFd() const { return masterFd_; }
    const std::string& SlaveName() const { return slaveName_; }

    // The baud rate the tester set on the slave (0 when it cannot be read
    // or is not a standard rate).
    unsigned long SlaveBaud() const;
    // Sets two stop bits on the slave. A pty drops the parity bit it is
    // given and refuses (EINVAL) a change of the line settings that is
    // nothing but the parity bit, which is what Wine's second SetCommState
    // with even parity on the same port becomes (it sets the rate and the
    // character format one after the other): another rate at 8E1 then fails.
    // With the stop bits to change back, the tester's format step is more
    // than the parity bit and is taken. The pty ignores stop bits. Nothing
    // when the slave has two stop bits already.
    void LoosenLineFormat();

    // Looks, without blocking, whether the tester has closed the slave
    // since the last call; if so resets the slave's line settings and
    // returns true.
    bool ResetIfClosed();
    // Readable when the tester has closed the slave (for poll).
    int CloseWatchFd() const { return closeWatchFd_; }

private:
    int masterFd_ = -1;
    int slaveFd_ = -1;
    int lockFd_ = -1;
    int closeWatchFd_ = -1;     // inotify on the slave: another process's close
    termios rawTio_ = {};
    std::string slaveName_;
    std::string linkPath_;
};

}  // namespace simhost
