#pragma once
// A raw-data receiver on the simulated carrier, with a consumer that takes its blocks, for the
// receiver's tests. The receive thread's waits are cut to a few microseconds and counted.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "CarrierSpi.h"
#include "RawDataSource.h"

namespace Kelvane::test {

using Bytes = std::vector<uint8_t>;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// Counts the receive thread's waits by their length and lets it go on at once.
struct CountingSleeper {
    std::atomic<int> idlePolls{0};   // 100 us
    std::atomic<int> afterBlock{0};  // 2 ms
    std::atomic<int> retrySteps{0};  // 10 ms

    SPIDataFrame::Sleeper sleeper() {
        return [this](microseconds duration) {
            if (duration == microseconds(100)) {
                ++idlePolls;
            } else if (duration == milliseconds(2)) {
                ++afterBlock;
            } else if (duration == milliseconds(10)) {
                ++retrySteps;
            } else {
                ADD_FAILURE() << "unexpected wait of " << duration.count() << " us";
            }
            std::this_thread::sleep_for(microseconds(20));
        };
    }
};

// Polls until the condition holds; false after the deadline.
inline bool waitFor(const std::function<bool()>& condition, milliseconds timeout = milliseconds(5000)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(microseconds(200));
    }
    return true;
}

// Takes `count` blocks as the bridge's main loop does; fewer when they do not come in time.
inline std::vector<Bytes> takeBlocks(DataBuffer& ring, size_t count,
                                     milliseconds timeout = milliseconds(5000)) {
    std::vector<Bytes> blocks;
    while (blocks.size() < count && waitFor([&] { return ring.IsDataAvailable(); }, timeout)) {
        const uint8_t* data = ring.GetNextReadBuffer();
        blocks.emplace_back(data, data + ring.GetReadBufferDataLenth());
    }
    return blocks;
}

// A block of `size` bytes that differs from block to block.
inline Bytes pattern(size_t size, uint8_t seed) {
    Bytes block(size);
    for (size_t i = 0; i < size; ++i) {
        block[i] = static_cast<uint8_t>(i * 7 + seed);
    }
    return block;
}

}  // namespace Kelvane::test
