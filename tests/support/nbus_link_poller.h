// Polls one N-Bus unit through one NBusLink on a thread of its own, as a
// module's schedule thread would: the version request 51 0A again and
// again, each answer's version byte noted. For tests that run several links
// side by side. Header only, so every test program can use it.
//
//   NBusLinkPoller poller(&link, kExchanges);
//   poller.Join();
//   EXPECT_EQ(kExchanges, poller.Answered());
#pragma once
#include <windows.h>

#include <thread>
#include <vector>

#include "devices/nbus/nbus_link.h"

class NBusLinkPoller {
public:
    // Version answer: [4F][04][D1][0A][version][XOR].
    static const DWORD kVersionAnswerBytes = 6;
    static const DWORD kVersionByte = 4;

    NBusLinkPoller(NBusLink* pLink, int cExchanges)
        : thread_([this, pLink, cExchanges] {
              const BYTE abVersionRequest[] = {0x51, 0x0A};
              for (int i = 0; i < cExchanges; i++) {
                  if (!pLink->Exchange(abVersionRequest, sizeof abVersionRequest)) {
                      cFailed_++;
                      continue;
                  }
                  DWORD cb = 0;
                  const BYTE* pb = pLink->Answer(&cb);
                  versions_.push_back(cb == kVersionAnswerBytes ? pb[kVersionByte] : 0);
              }
          })
    {
    }
    ~NBusLinkPoller() { Join(); }
    NBusLinkPoller(const NBusLinkPoller&) = delete;
    NBusLinkPoller& operator=(const NBusLinkPoller&) = delete;

    void Join()
    {
        if (thread_.joinable()) thread_.join();
    }
    // After Join: the version byte of each answer (0 for an answer of
    // another form) and the exchanges that failed.
    const std::vector<BYTE>& Versions() const { return versions_; }
    int Failed() const { return cFailed_; }

private:
    std::vector<BYTE> versions_;
    int cFailed_ = 0;
    std::thread thread_;
};
