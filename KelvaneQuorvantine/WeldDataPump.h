#pragma once
// The weld side of the bridge's main loop: takes the raw-data blocks the carrier streams over
// SPI into weld processing, tells the start and end of a weld from the packet index, starts and
// finishes the weld's processing once the machine's start and end records have arrived over the
// weld-data socket, and times out a weld whose last packet never comes.
//
// Main thread only; one pass per main-loop round. The collaborators are not owned and must
// outlive the pump; the source, receiver, weld processing, clock and sleeper are required, the
// device status and the RTA outputs may be null. Time is read from the injected monotonic clock and every pause goes through
// the injected sleeper, so a test runs a weld in virtual time.

#include <chrono>
#include <cstdint>
#include <functional>

#include "KelvaneData/DateTime.h"

class DataBuffer;
class DeviceConfiguration;
class RtaWeldOutputs;
class WeldDeviceStatus;
class WeldProcessing;
namespace Kelvane {
class ModuleWeldDataReceiver;
}

// The consumer side of the raw-data source, as the pump takes blocks from it.
class RawBlockSource {
  public:
    virtual ~RawBlockSource() = default;
    virtual bool IsDataAvailable() = 0;
    // Steps to the next block; call only after IsDataAvailable(). The bytes stay valid until
    // the next call.
    virtual const uint8_t* GetNextReadBuffer() = 0;
    virtual uint32_t GetReadBufferDataLenth() = 0;
};

// The raw-data source's ring (the SPI receive thread fills it) as a block source.
class DataBufferBlockSource : public RawBlockSource {
  public:
    explicit DataBufferBlockSource(DataBuffer& buffer) : mBuffer(buffer) {}
    bool IsDataAvailable() override;
    const uint8_t* GetNextReadBuffer() override;
    uint32_t GetReadBufferDataLenth() override;

  private:
    DataBuffer& mBuffer;
};

class WeldDataPump {
  public:
    using Clock = std::function<Kelvane::DateTime()>;
    using Sleeper = std::function<void(std::chrono::microseconds)>;

    struct Collaborators {
        RawBlockSource* source = nullptr;
        // The raw-data source came up: the first weld's start record is awaited from the start.
        bool sourceInitialized = true;
        Kelvane::ModuleWeldDataReceiver* receiver = nullptr;
        WeldProcessing* processing = nullptr;
        WeldDeviceStatus* deviceStatus = nullptr;
        const DeviceConfiguration* configuration = nullptr;
        RtaWeldOutputs* rta = nullptr;  // written only while the RTA interface is enabled
        Clock monotonicNow;
        Sleeper sleep;
    };

    // A raw-data packet counts as lost after this long without one during a transfer.
    static constexpr int64_t kPacketTimeoutMs = 180;

    explicit WeldDataPump(Collaborators collaborators);

    // Work for an idle pass (the carrier settings download): returns true when it did some, and
    // the pass then does not sleep.
    void SetIdleWork(std::function<bool()> work) { mIdleWork = std::move(work); }

    // One pass of the SPI section. While powering down no block is taken; end records are still
    // processed. Returns true when a block was consumed (the loop goes straight on).
    bool RunSpiSection(bool poweringDown = false);

    bool IsTransferActive() const { return mTransferActive; }
    bool AreEndMetricsPending() const { return mEndMetricsPending; }
    uint32_t WeldsSinceStartup() const { return mWeldCount; }

  private:
    bool takeBlock();
    void finishWeldOnEndRecord();
    void whileTransferActive();
    void idle(std::chrono::microseconds pause);
    bool rtaEnabled() const;
    bool isSPDevice() const;
    bool endOfThisWeldAvailable();

    Collaborators c;
    std::function<bool()> mIdleWork;
    bool mTransferActive = false;
    bool mStartMetricsPending;
    bool mEndMetricsPending = false;
    // The weld's start processing ran; otherwise its settings are taken at its end.
    bool mStartProcessed = false;
    // The receiver's weld counter when this raw weld took the machine's start (0: not yet). An
    // end of an earlier start belongs to a weld whose raw data never came or was already closed.
    size_t mStartWeldCounter = 0;
    // The index of the last packet taken (none yet: 0xFFFF, as after a finished weld).
    uint16_t mLastIndex = 0xFFFF;
    Kelvane::DateTime mLastPacketTime;
    uint32_t mWeldCount = 0;
};
