#pragma once
// The weld side of the bridge's main loop: takes the raw-data blocks the carrier streams over
// SPI into weld processing, tells the start and end of a weld from the packet index, starts and
// finishes the weld's processing once the machine's start and end records have arrived over the
// weld-data socket, and times out a weld whose last packet never comes.
//
// Main thread only; one pass per main-loop round. The collaborators are not owned and must
// outlive the pump. Time is read from the injected monotonic clock and every pause goes through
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

class WeldDataPump {
  public:
    using Clock = std::function<Kelvane::DateTime()>;
    using Sleeper = std::function<void(std::chrono::microseconds)>;

    struct Collaborators {
        DataBuffer* source = nullptr;  // the raw-data source's consumer side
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

    Collaborators c;
    std::function<bool()> mIdleWork;
    bool mTransferActive = false;
    bool mStartMetricsPending;
    bool mEndMetricsPending = false;
    // The weld's start processing ran; otherwise its settings are taken at its end.
    bool mStartProcessed = false;
    Kelvane::DateTime mLastPacketTime;
    uint32_t mWeldCount = 0;
};
