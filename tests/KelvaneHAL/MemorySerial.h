#pragma once
// An in-memory port for the carrier link's tests: bytes queued by the test are read one at a
// time; everything written is kept, one entry per WriteBytes call.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "IBufferedSerial.h"

namespace Kelvane::test {

class MemorySerial : public IBufferedSerial {
public:
    bool_t ReadByte(uint8_t& byte) override {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mInput.empty()) {
            return false;
        }
        byte = mInput.front();
        mInput.pop_front();
        return true;
    }
    void WriteBytes(const uint8_t* theBytes, uint16_t numBytes) override {
        std::lock_guard<std::mutex> lock(mMutex);
        mWrites.emplace_back(theBytes, theBytes + numBytes);
    }

    void feed(const std::vector<uint8_t>& bytes) {
        std::lock_guard<std::mutex> lock(mMutex);
        mInput.insert(mInput.end(), bytes.begin(), bytes.end());
    }
    std::vector<std::vector<uint8_t>> writes() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mWrites;
    }
    size_t pendingInput() {
        std::lock_guard<std::mutex> lock(mMutex);
        return mInput.size();
    }

private:
    std::mutex mMutex;  // guards mInput and mWrites
    std::deque<uint8_t> mInput;
    std::vector<std::vector<uint8_t>> mWrites;
};

}  // namespace Kelvane::test
