// Holds every receive wait that has taken bytes from the driver for a while
// before it returns them, as a loaded machine may (the serial layer's line
// observer, CLE_RX_TAKEN): the bytes are then out of the driver's count, and
// a receiver that has not yet said the line is busy leaves the transmit
// thread free to write into the telegram. Header only.
#pragma once
#include <windows.h>

#include "core/serial.h"

class ScopedSlowRxTake {
public:
    explicit ScopedSlowRxTake(DWORD dwHoldMs) : dwHoldMs_(dwHoldMs), observer_{Note, this}
    {
        ComSetLineObserver(&observer_);
    }
    ~ScopedSlowRxTake() { ComSetLineObserver(nullptr); }
    ScopedSlowRxTake(const ScopedSlowRxTake&) = delete;
    ScopedSlowRxTake& operator=(const ScopedSlowRxTake&) = delete;

private:
    static void Note(const ComLineNote* pNote, void* pv)
    {
        if (pNote->event == CLE_RX_TAKEN) Sleep(static_cast<ScopedSlowRxTake*>(pv)->dwHoldMs_);
    }
    const DWORD dwHoldMs_;
    const ComLineObserver observer_;
};
