#pragma once
// The weld side of the bridge's main loop: takes the raw-data blocks the carrier streams over
// SPI into weld processing, tells the start and end of a weld from the packet index, starts and
// finishes the weld's processing once the machine's start and end records have arrived over the
// weld-data socket, and times out a weld whose last packet never comes.
//
// Main thread only; one pass per main-loop round. The collaborators are not owned and must
// outlive the pump; the source, receiver, weld processing, clock and sleeper are required, the
// device status, the RTA outputs and the wall clock may be null. Time is read from the injected
// clocks and every pause goes through the injected sleeper, so a test runs a weld in virtual time.
//
// Each raw weld is paired with the machine weld the receiver holds oldest, in order, so that a
// bridge that falls behind still gives every weld its own start and end. What the machine's
// records tell of time and length keeps a weld missing on one side from shifting the later
// ones. The raw weld's time is when its blocks came (the source's stamp, or when the pump took
// them): a machine weld that started after the raw weld's last packet is a later one's. Both
// times may come late (a bridge that stalled reads its blocks late), so only a raw weld taken as
// it came shows when it began: a machine weld that started well before its first packet is an
// earlier one's whose raw data never came. In steady running (the raw weld taken as it came,
// one machine weld waiting) that weld is the raw weld's whatever its figures say; only when
// more wait does an end whose arc time differs from the raw weld's length count as another
// weld's. In a backlog, the welds the receiver's full queue dropped are owed to the raw welds
// that come next, which go without one. The next weld's blocks wait a little for the end of the
// raw weld before (a bridge catching up takes the raw data faster than the receiver reads the
// records). A raw weld left without a machine weld, or without its end, when the next weld's raw
// data is taken is reported in steady running with what is there (the start and trace of a
// machine weld that began while its packets came, no end figures): a lossy machine link delays an
// end or hides a short weld. From a backlog it is not reported. Either way the next raw weld
// pairs afresh, so that no doubt about one weld carries over to the next.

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
    // When the held block came (wall clock); zero when the source cannot tell.
    virtual Kelvane::DateTime GetReadBufferWallTime() { return {}; }
};

// The raw-data source's ring (the SPI receive thread fills it) as a block source.
class DataBufferBlockSource : public RawBlockSource {
  public:
    explicit DataBufferBlockSource(DataBuffer& buffer) : mBuffer(buffer) {}
    bool IsDataAvailable() override;
    const uint8_t* GetNextReadBuffer() override;
    uint32_t GetReadBufferDataLenth() override;
    Kelvane::DateTime GetReadBufferWallTime() override;

  private:
    DataBuffer& mBuffer;
};

class WeldDataPump {
  public:
    using Clock = std::function<Kelvane::DateTime()>;
    using Sleeper = std::function<void(std::chrono::microseconds)>;
    // Waits until the receiver has taken a record after the `seen`-th or the time is up.
    using RecordWait = std::function<void(uint64_t seen, std::chrono::microseconds)>;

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
        // The clock the module stamps its weld starts with (the same device's); without it the
        // pairing goes by order and length alone.
        Clock wallNow;
        Sleeper sleep;
        // How a pass waits for the machine's end record; without it, it sleeps.
        RecordWait awaitRecord;
    };

    // A raw-data packet counts as lost after this long without one during a transfer.
    static constexpr int64_t kPacketTimeoutMs = 180;
    // A machine start this much after a raw weld's last packet belongs to a later weld.
    static constexpr int64_t kStartAfterLastPacketMs = 1000;
    // A machine start this much before the first packet of a raw weld taken as it came belongs
    // to an earlier weld.
    static constexpr int64_t kStartBeforeFirstPacketMs = 1500;
    // A raw weld that ended waits this long (from its last packet) for its end record before the
    // next weld's blocks are taken: after a stall the records come just behind the raw data.
    static constexpr int64_t kEndRecordWaitMs = 1000;
    // The first packet of a raw weld is taken as it came when passes running all along (none
    // more than kPassGapMs after the one before) had found no block for this long before it: a
    // bridge catching up finds the next weld's blocks straight after the last, and one that
    // stood still ran no pass meanwhile. Welds may follow each other within half a second, so the
    // quiet after a block is short; after the passes stood still it is longer, for the SPI thread,
    // which stood still too, may take a while to find the blocks that came meanwhile.
    static constexpr int64_t kQuietBeforeALiveWeldMs = 200;
    static constexpr int64_t kQuietAfterAStandstillMs = 500;
    static constexpr int64_t kPassGapMs = 250;
    // The longest an idle pass waits, for a block or an end record alike.
    static constexpr std::chrono::microseconds kIdlePause{5000};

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
    void beginRawWeld();
    void finishWeldOnEndRecord();
    // `packetWaiting`: a block is there for the next pass.
    void whileTransferActive(bool packetWaiting);
    void idle(bool awaitingRecord);
    bool rtaEnabled() const;
    bool isSPDevice() const;
    // Pairs this raw weld with the oldest machine weld that can be its own, dropping those that
    // cannot be any later raw weld's; false while none is there.
    bool pairMachineWeld();
    bool endOfThisWeldAvailable();
    // The ended raw weld's end record is awaited, for a while yet.
    bool holdingBlocksForTheEnd();
    bool arcTimeMatches(double machineSeconds) const;
    // The machine weld began while this raw weld's packets came (or cannot tell).
    bool startedBeforeTheLastPacket(uint32_t serial) const;
    void dropOldestMachineWeld(const char* why);
    void pairWith(uint32_t serial);
    // A machine weld of this raw weld's was among those a full queue dropped: the raw weld goes
    // without one. Only for a raw weld from a backlog.
    bool owedToAnOverflow(uint32_t oldestSerial);

    Collaborators c;
    std::function<bool()> mIdleWork;
    bool mTransferActive = false;
    bool mStartMetricsPending;
    bool mEndMetricsPending = false;
    // The weld's start processing ran; otherwise its settings are taken at its end.
    bool mStartProcessed = false;
    // The receiver's serial of the machine weld this raw weld took (0: none yet).
    uint32_t mPairedSerial = 0;
    // This raw weld has no machine weld: it is not reported.
    bool mRawGivenUp = false;
    // The serial after the last machine weld the pump took or dropped, and the receiver's drops
    // the pump has accounted for.
    uint32_t mExpectedSerial = 0;
    uint32_t mDropsAccounted = 0;
    // The receiver's record count when an idle pass last found no end for the ended raw weld.
    uint64_t mRecordsLooked = ~uint64_t{0};
    // The raw weld's first and latest packet on the wall clock, its packets, and whether its first
    // packet was taken as it came.
    Kelvane::DateTime mRawFirstWall;
    Kelvane::DateTime mRawLastWall;
    uint32_t mRawPackets = 0;
    bool mRawKeptPace = false;
    // Its blocks carried the times they came.
    bool mRawStamped = false;
    // It began after a finished weld (not inside a transfer) and ended with its last packet: its
    // packets count its length.
    bool mRawWhole = true;
    bool mRawEndedWithLastPacket = false;
    // When the last pass ran (monotonic); since when passes have run without finding a block
    // (a gap between passes longer than kPassGapMs starts it again), and whether that began when
    // the passes started again (or the pump did) rather than at a block; and whether that quiet
    // was long enough to show a live weld when the block of this pass came.
    Kelvane::DateTime mLastPass;
    // (Counted from when it began: passes that wait for a record step in less than a millisecond.)
    Kelvane::DateTime mQuietSince;
    bool mQuietAfterAStandstill = true;
    bool mQuietLongEnoughBeforeBlock = false;
    // The last pass held the blocks there for the end of the weld before.
    bool mHeldBlocks = false;
    // The index of the last packet taken (none yet: 0xFFFF, as after a finished weld).
    uint16_t mLastIndex = 0xFFFF;
    Kelvane::DateTime mLastPacketTime;
    uint32_t mWeldCount = 0;
};
