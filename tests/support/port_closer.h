// Closes a serial port however a test ends, so that the next test finds the
// port table's slot free (closing a closed slot closes nothing).
#pragma once
#include "core/serial.h"

class PortCloser {
public:
    explicit PortCloser(ComPort*& pPort) : pPort_(pPort) {}
    ~PortCloser()
    {
        if (pPort_) ComClose(pPort_);
    }
    PortCloser(const PortCloser&) = delete;
    PortCloser& operator=(const PortCloser&) = delete;

private:
    ComPort*& pPort_;
};
