#pragma once
// The ring of eight raw-data block slots between the SPI receive thread (producer) and the
// bridge's main loop (consumer).
//
// The producer fills slot F, the consumer holds slot R, and R never equals F: each side steps
// on only when its next slot is not the other's. So at most six completed blocks wait for the
// consumer, a seventh finished one waits in F, and a slot is never written while the consumer
// holds it. The consumer reads its slot without the lock for that reason.
//
// Thread safety: one producer thread and one consumer thread; the health flag may be read and
// cleared from a third.

#include <atomic>
#include <cstdint>
#include <mutex>

class DataBuffer {
  public:
    static constexpr uint32_t kNumberOfBuffers = 8;
    static constexpr uint32_t kBufferSize = 5120;

    DataBuffer();
    DataBuffer(const DataBuffer&) = delete;
    DataBuffer& operator=(const DataBuffer&) = delete;

    // Consumer side.
    bool IsDataAvailable();
    // Steps to the next slot and returns its bytes; call only after IsDataAvailable().
    uint8_t* GetNextReadBuffer();
    uint32_t GetReadBufferDataLenth();
    // When the producer finished the held block (wall clock): a consumer behind still knows
    // when each block came.
    int64_t GetReadBufferWallTimeNs();

    // Check-in side.
    void SetHealth(bool health);
    bool GetHealth();

    // Producer side.
    uint8_t* GetFillBuffer();
    void SetFillBufferDataLength(uint32_t length);
    // Steps to the next slot and returns it, or null (logged) when the consumer holds that slot.
    uint8_t* GetNextFillBuffer();
    static constexpr uint32_t GetBufferSize() { return kBufferSize; }

    // Diagnostics: slots in use, the filling one counted (1..8); raises the high-water mark.
    uint32_t ComputeFillLevel();
    static uint32_t GetHightWaterMark();

  protected:
    std::atomic<uint32_t> fillBufferIndex{0};                     // written by the producer only
    std::atomic<uint32_t> readBufferIndex{kNumberOfBuffers - 1};  // written by the consumer only
    // Guards pDataSizes, pDataWallTimesNs, Health and the steps of both indices.
    std::mutex mDataBufferMutex;
    uint32_t pDataSizes[kNumberOfBuffers] = {};
    int64_t pDataWallTimesNs[kNumberOfBuffers] = {};
    uint8_t ppDataBuffer[kNumberOfBuffers][kBufferSize] = {};
    bool Health = false;

  private:
    static std::atomic<uint32_t> sHighWaterMark;
};
