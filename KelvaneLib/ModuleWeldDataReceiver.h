#pragma once
// The receiving end of the point-to-point weld-data socket.
//
// One process-wide object binds the socket, serves one sender at a time, decodes the weld start,
// trace and end messages it sends (publish form of the bus, see BusWire.h) and keeps the values
// of the last weld for any thread to read through the getters.
// The socket listens from Start to Stop: when a sender leaves (a restarted KelvaneModule), its
// connection is closed and the next sender is accepted; one that connects meanwhile waits in the
// backlog. Only Stop (or the destructor) closes the listening socket and removes the socket file.
//
// Threads: the worker (started by Start, joined by Stop, by the next Start after a failed accept
// and at process exit) and the readers of the getters. Every value is written and read under one
// lock, and a trigger start's weld counter is counted only after its values are in place.
//
// The machine's welds queue in arrival order until the reader takes them: a start opens one, its
// end closes it (an end that finds no open start stands alone). The getters of start and end
// values and both availability flags show the oldest weld not yet taken, and ClearData() takes
// it. So a bridge that falls behind still reads each weld's start and end together, in order,
// however many welds came meanwhile; a reader that stopped taking loses the oldest weld first,
// counted. Each trace sample also goes with the weld open when it came, kept with that weld's
// start and end (bounded: a long weld keeps every other sample, then every fourth, ...), so a
// reader behind still takes each weld's samples as its own; the trace getters show the latest
// sample. A reader that wants several values of one weld takes them as one snapshot
// (GetWeld/GetOldestWeld): the single getters may meet the queue between two reads.
//
// The worker ends only at Stop: a failed accept (no descriptor left, no memory) is logged once
// per run of failures, waited out with a bounded back-off and tried again.
//
// Errors are recorded: GetLastErrno() is 114 after Start while connected, 16 after Start while a
// worker still waits for its sender, the errno of a failed socket call, or 74 (EBADMSG) for a
// message that does not decode.

#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EventTypes/WeldDataTypes.h"

namespace Kelvane {

class ModuleWeldDataReceiver {
public:
    static ModuleWeldDataReceiver& GetSingleton();

    // 0 when the worker waits for a sender (also, with last errno 114, when already
    // connected); -1 on failure, with the reason in the last errno. Anything but a socket at
    // the path is left alone and fails the start.
    int Start(const std::string& path);
    // Closes the sender's connection and the listening socket, joins the worker and removes the
    // socket file. The next Start serves again.
    void Stop();
    bool IsConnected() const { return socketFileDescriptor >= 0 && publisherSocketFileDescriptor >= 0; }
    int GetLastErrno() const { return lastErrno; }

    // Takes the oldest weld, if any; when none is left, resets the weld values (the weld counter
    // stays).
    void ClearData();
    // Takes the weld of `serial` (GetOldestWeldSerial, SetWeldData) wherever it waits: a reader
    // whose weld a full queue dropped after it was read takes no other weld unread, and a reader
    // that fed its own weld takes it without the older ones another reader waits for. True when
    // it took the weld.
    bool ClearData(uint32_t serial);
    // Stores a message as if it had arrived on the socket; a start returns the serial of the weld
    // it opened.
    uint32_t SetWeldData(const WeldTriggerStart& data);
    void SetWeldData(const WeldTraceData& data);
    void SetWeldData(const WeldTriggerEnd& data);
    // A weld the caller makes up and feeds itself (the bridge's simulated weld): it waits apart
    // from the machine's welds, so the machine's messages, which go to the newest machine weld,
    // never reach it, and the queue's readers (the oldest weld, the availability flags, the
    // counts) never see it. Its samples and end come by its serial; GetWeld, GetTraceSampleNear
    // and ClearData(serial) read and take it. Returns its serial, never one a machine weld has.
    uint32_t StartOwnWeld(const WeldTriggerStart& data);
    // A sample or the end for the weld of `serial` alone, whatever the socket brought meanwhile;
    // false when no such weld waits (or it has its end already, for an end).
    bool SetWeldData(uint32_t serial, const WeldTraceData& data);
    bool SetWeldData(uint32_t serial, const WeldTriggerEnd& data);

    int GetProcessId() const { return oldestStart().processId; }
    int GetAlloyId() const { return oldestStart().alloyId; }
    int GetWireType() const { return oldestStart().wireType; }
    int GetWireSize() const { return oldestStart().wireSize; }
    int GetGasId() const { return oldestStart().gasId; }
    int GetActiveMemorySlotId() const { return oldestStart().activeMemorySlotId; }
    bool GetIsActiveMemorySlotRightHandSide() const { return oldestStart().isActiveMemorySlotRightHandSide; }
    bool AreWeldStartMetricsAvailable() const;
    bool AreWeldEndMetricsAvailable() const;
    double GetCommandVolts() const { return oldestStart().commandVolts; }
    double GetCommandAmps() const { return oldestStart().commandAmps; }
    double GetCommandWireFeedSpeed() const { return oldestStart().commandWireFeedSpeed; }
    double GetCommandArcLength() const { return oldestStart().commandArcLength; }
    double GetCommandArcControl() const { return oldestStart().commandArcControl; }
    double GetTotalDeposition() const { return oldestEnd().totalDeposition; }
    double GetAverageAmps() const { return oldestEnd().averageAmps; }
    double GetAverageVolts() const { return oldestEnd().averageVolts; }
    double GetAverageWireFeedSpeed() const { return oldestEnd().averageWireFeedSpeed; }
    double GetAverageGas() const { return oldestEnd().averageGas; }
    double GetTraceWireFeedSpeed() const { return read(traceWireFeedSpeed); }
    double GetTraceGas() const { return read(traceGas); }
    double GetTraceAmps() const { return read(traceAmps); }
    double GetTraceVolts() const { return read(traceVolts); }
    double GetHeat() const { return read(heat); }
    double GetMotor() const { return read(motor); }
    int GetNumberOfPacketsDropped() const { return oldestEnd().numberOfPacketsDropped; }
    size_t GetWeldCounter() const { return read(weldCounter); }

    // The start values of one weld.
    struct StartValues {
        int processId = 0, alloyId = 0, wireType = 0, wireSize = 0, gasId = 0, activeMemorySlotId = 0;
        bool isActiveMemorySlotRightHandSide = false;
        double commandVolts = 0, commandAmps = 0, commandWireFeedSpeed = 0, commandArcLength = 0,
               commandArcControl = 0;
        DateTime startTime;
    };
    // The end values of one weld.
    struct EndValues {
        int numberOfPacketsDropped = 0;
        double totalDeposition = 0, averageAmps = 0, averageVolts = 0, averageWireFeedSpeed = 0,
               averageGas = 0, arcDurationSeconds = 0;
    };
    // One trace sample, placed in its weld: seconds after the weld's start (the module's stamps
    // when both carry one, else the moments they came).
    struct TraceSample {
        double offsetSeconds = 0;
        double wireFeedSpeed = 0, gas = 0, amps = 0, volts = 0, heat = 0, motor = 0;
    };
    // One machine weld as a whole. Without a start (or an end) its start (end) values are those
    // the getters show then: the cleared values.
    struct WeldValues {
        uint32_t serial = 0;  // 0: no such weld
        bool hasStart = false;
        bool hasEnd = false;
        StartValues start;
        EndValues end;
        std::vector<TraceSample> trace;  // in arrival order
    };
    // Samples kept of one weld; beyond, the weld keeps every other one.
    static constexpr size_t kMaxTraceSamplesPerWeld = 4096;

    // The oldest weld not yet taken, or the one of `serial` while it waits (serial 0 when gone),
    // read under one lock.
    WeldValues GetOldestWeld() const;
    WeldValues GetWeld(uint32_t serial) const;
    // The sample of the weld of `serial` (0: the oldest) nearest `offsetSeconds` into it; false
    // when that weld is gone or has none.
    bool GetTraceSampleNear(uint32_t serial, double offsetSeconds, TraceSample& sample) const;

    // Counts every start and end that came; WaitForWeldRecord waits until it passes `seen` or
    // `timeout` has gone by, and tells which.
    uint64_t GetRecordCount() const;
    bool WaitForWeldRecord(uint64_t seen, std::chrono::microseconds timeout) const;

    // Of the oldest weld not yet taken: its place in arrival order (from 1; 0 when none is
    // waiting), the machine's time of its start (wall clock, zero when unknown) and its arc time
    // in seconds (0 when unknown).
    uint32_t GetOldestWeldSerial() const;
    DateTime GetStartTime() const { return oldestStart().startTime; }
    double GetArcDurationSeconds() const { return oldestEnd().arcDurationSeconds; }
    // The arc time of the weld after the oldest (0 when unknown or not there).
    double GetNextArcDurationSeconds() const;
    // Welds not yet taken. The module sends a weld's end before the next weld's start, so an
    // oldest weld still open while a later one waits behind it will never be closed.
    size_t GetQueuedWelds() const;
    // The serial the next weld to come will have.
    uint32_t GetNextWeldSerial() const { return read(weldsQueued) + 1; }
    // Welds dropped untaken because the queue was full.
    uint32_t GetNumberOfWeldsDropped() const { return read(weldsDropped); }

    virtual ~ModuleWeldDataReceiver();
    ModuleWeldDataReceiver(const ModuleWeldDataReceiver&) = delete;
    ModuleWeldDataReceiver& operator=(const ModuleWeldDataReceiver&) = delete;

protected:
    ModuleWeldDataReceiver() = default;

    // Decodes and stores one message by its header; false when it was not taken.
    virtual bool SwitchOnChannel(cJSON* message);
    // Fills `target` from the message's payload; false (last errno 74) when it does not decode.
    virtual bool DeserializeDataType(cJSON* message, KelvaneDataTypeBase* target);

    // Accepts the next sender on the listening socket: its descriptor, or a negative errno.
    static int AcceptSender(int listeningFd);
    // What the worker accepts with; a test may put another before Start. A member, not a virtual,
    // so that the worker never reads the object's type while a subclass is being destroyed.
    std::function<int(int)> acceptSender = AcceptSender;
    void Connect();
    void HandleReceivedData();
    // Closes the sender's connection; the listening socket stays.
    void DisconnectSender();
    void Disconnect();
    static void ThreadHandler(ModuleWeldDataReceiver* self);
    // Expect the data mutex held.
    void PopulateWeldTriggerStartData();
    void PopulateWeldTraceData();
    void PopulateWeldTriggerEndData();

private:
    void recordErrno(int error) { lastErrno = error; }

    std::thread workerThread;
    std::atomic<bool> mWorkerActive{false};
    // Guards storing and closing the descriptors against the shutdown that wakes the worker at
    // Stop, and mStopping; mStopWake wakes a worker waiting out failed accepts.
    std::mutex mSocketMutex;
    std::condition_variable mStopWake;
    bool mStopping = false;
    std::atomic<int> socketFileDescriptor{-1};
    std::atomic<int> publisherSocketFileDescriptor{-1};
    std::atomic<bool> isRxThreadRunning{false};
    std::string pathToUnixFile;
    std::atomic<int> lastErrno{0};

    struct MachineWeld : WeldValues {
        // When its start came (monotonic), to place unstamped samples.
        std::chrono::steady_clock::time_point arrived;
        // Of the samples that came, one in `keepEvery` is kept.
        size_t keepEvery = 1;
        size_t samplesSeen = 0;
    };
    // A few welds cover a bridge stalled for seconds; a reader that stopped taking must not make
    // the queue grow without end.
    static constexpr size_t kMaxQueuedWelds = 8;

    template <typename T>
    T read(const T& field) const {
        std::lock_guard<std::mutex> lock(mDataMutex);
        return field;
    }
    StartValues oldestStart() const;
    EndValues oldestEnd() const;
    // Expect the data mutex held.
    const MachineWeld* findWeld(uint32_t serial) const;
    MachineWeld* findWeld(uint32_t serial);
    static StartValues startValuesOf(WeldTriggerStart& start);
    static EndValues endValuesOf(WeldTriggerEnd& end);
    // Places the last stored trace sample in `weld`.
    void addSample(MachineWeld& weld);
    WeldValues valuesOf(const MachineWeld* weld) const;
    void announceRecord();
    // Expect the data mutex held.
    void queueWeld(MachineWeld weld);
    void takeWeld(std::deque<MachineWeld>::iterator weld);
    // Expect the data mutex held.
    bool takeOwnWeld(uint32_t serial);
    void clearValues();
    // Waits `pause` or until Stop; false at Stop.
    bool waitOrStop(std::chrono::milliseconds pause);

    // Guards the stored messages and every value below; mRecordCame wakes WaitForWeldRecord.
    mutable std::mutex mDataMutex;
    mutable std::condition_variable mRecordCame;
    uint64_t mRecords = 0;
    WeldTriggerStart triggerStart;
    WeldTraceData traceData;
    WeldTriggerEnd triggerEnd;

    // What the start getters show while no weld with a start is the oldest: zero at first, the
    // cleared values once the reader has taken every weld.
    StartValues idleStart;
    double traceWireFeedSpeed = 0, traceGas = 0, traceAmps = 0, traceVolts = 0, heat = 0, motor = 0;
    uint32_t weldCounter = 0;
    uint32_t weldsQueued = 0;
    uint32_t weldsDropped = 0;
    std::deque<MachineWeld> mWelds;  // not yet taken, oldest first
    // Welds fed by their own callers (StartOwnWeld), oldest first; their serials count apart from
    // the machine's, which a reader expects to follow one another.
    std::deque<MachineWeld> mOwnWelds;
    uint32_t ownWeldsStarted = 0;
};

}  // namespace Kelvane
