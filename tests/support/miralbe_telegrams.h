// What the Miralbe cases share: what a case heard of the tester, cut by the
// Miralbe frame (source, length byte L, destination, data, XOR; L + 2
// bytes) into the data bytes of each request, service first; and a job of
// the module's data set. Header only.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/kline/miralbe.h"

// The simulated unit's cell i holds i ^ 0x5A until written.
const uint8_t kMiralbeSimCellPattern = 0x5A;

// An empty job of the module's data set (cells 1 to 255 of 256).
inline EepromJob MiralbeNewJob()
{
    EepromJob job = {};
    job.cb = kEepromJobCb;
    EXPECT_TRUE(EepromGetInfoMiralbe(&job));
    return job;
}

inline std::vector<std::vector<uint8_t>> MiralbeRequests(const std::vector<uint8_t>& bytes)
{
    const std::size_t kHeader = 3;     // source, L, destination
    const std::size_t kLengthExtra = 2;
    std::vector<std::vector<uint8_t>> out;
    std::size_t i = 0;
    while (i + kHeader < bytes.size()) {
        const std::size_t cb = static_cast<std::size_t>(bytes[i + 1]) + kLengthExtra;
        if (bytes[i + 1] < kHeader || i + cb > bytes.size()) break;
        out.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(i + kHeader),
                         bytes.begin() + static_cast<std::ptrdiff_t>(i + cb - 1));
        i += cb;
    }
    return out;
}

inline int MiralbeCountOf(const std::vector<std::vector<uint8_t>>& heard, const std::vector<uint8_t>& data)
{
    int n = 0;
    for (const std::vector<uint8_t>& t : heard) n += t == data;
    return n;
}
