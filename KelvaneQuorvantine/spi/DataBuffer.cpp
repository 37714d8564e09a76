/*
 * Passes packets from a filling side to a reading side through a ring of buffers. The filler
 * writes into the current fill slot, sets its length and then advances, which makes the slot
 * available to the reader. The reader checks for data, advances, and only then asks for length and
 * time, since both belong to the slot it now holds.
 */
#include "DataBuffer.h"

#include <cstdio>
#include <ctime>

#include "KelvaneErrorLog.h"

// Static, so it records the highest level across all DataBuffer objects.
std::atomic<uint32_t> DataBuffer::sHighWaterMark{0};

namespace {

uint32_t nextSlot(uint32_t slot) { return (slot + 1) % DataBuffer::kNumberOfBuffers; }

}  // namespace

DataBuffer::DataBuffer() {}

bool DataBuffer::IsDataAvailable() {
    std::lock_guard<std::mutex> lock(mDataBufferMutex);
    const uint32_t fill = fillBufferIndex;
    const uint32_t read = readBufferIndex;
    // The reader holds the slot at its index, so data waits only beyond it: read 0 with fill 1 is
    // empty, read 0 with fill 2 has one packet.
    return read != fill && nextSlot(read) != fill;
}

uint8_t* DataBuffer::GetNextReadBuffer() {
    std::lock_guard<std::mutex> lock(mDataBufferMutex);
    // Advances without checking, so IsDataAvailable must have returned true first.
    const uint32_t read = nextSlot(readBufferIndex);
    readBufferIndex = read;
    return ppDataBuffer[read];
}

uint32_t DataBuffer::GetReadBufferDataLenth() {
    std::lock_guard<std::mutex> lock(mDataBufferMutex);
    return pDataSizes[readBufferIndex];
}

int64_t DataBuffer::GetReadBufferWallTimeNs() {
    std::lock_guard<std::mutex> lock(mDataBufferMutex);
    return pDataWallTimesNs[readBufferIndex];
}

void DataBuffer::SetHealth(bool health) {
    std::lock_guard<std::mutex> lock(mDataBufferMutex);
    Health = health;
}

bool DataBuffer::GetHealth() {
    std::lock_guard<std::mutex> lock(mDataBufferMutex);
    return Health;
}

uint8_t* DataBuffer::GetFillBuffer() {
    std::lock_guard<std::mutex> lock(mDataBufferMutex);
    return ppDataBuffer[fillBufferIndex];
}

void DataBuffer::SetFillBufferDataLength(uint32_t length) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::lock_guard<std::mutex> lock(mDataBufferMutex);
    pDataSizes[fillBufferIndex] = length;
    pDataWallTimesNs[fillBufferIndex] = static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

uint8_t* DataBuffer::GetNextFillBuffer() {
    bool overrun = false;
    uint8_t* slot = nullptr;
    {
        std::lock_guard<std::mutex> lock(mDataBufferMutex);
        const uint32_t fill = fillBufferIndex;
        const uint32_t next = nextSlot(fill);
        // Refusing to advance protects the slot the reader holds. The caller gets null and the
        // fill index stays put.
        if (next == readBufferIndex) {
            overrun = true;
        } else {
            fillBufferIndex = next;
            slot = ppDataBuffer[next];
        }
    }
    if (overrun) {
        if (fillBufferIndex == kNumberOfBuffers - 1) {
            KLOG_CRITICAL("Data overrun: data read is not keeping up with data fill");
        } else {
            KLOG_CRITICAL("Data overrun: data read is not keeping up with data read");
        }
        if (KelvaneErrorLog::gVerbosity >= 0) {
            std::puts("Data overrun: data read is not keeping up with data read");
        }
    }
    return slot;
}

uint32_t DataBuffer::ComputeFillLevel() {
    const uint32_t fill = fillBufferIndex;
    const uint32_t read = readBufferIndex;
    // Adding the buffer count first avoids unsigned wraparound. The result runs from 1, with fill
    // one ahead of read, to kNumberOfBuffers when both are equal.
    const uint32_t level = (fill + kNumberOfBuffers - read - 1) % kNumberOfBuffers + 1;
    uint32_t mark = sHighWaterMark;
    // A failed exchange reloads `mark`, so the loop ends once the stored mark is at least this
    // level.
    while (level > mark && !sHighWaterMark.compare_exchange_weak(mark, level)) {
    }
    return level;
}

uint32_t DataBuffer::GetHightWaterMark() { return sHighWaterMark; }
