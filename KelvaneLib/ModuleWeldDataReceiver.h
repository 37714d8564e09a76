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
// and at process exit) and the readers of the getters. Every value is written and read under one lock, and a trigger start's
// weld counter is counted only after its values are in place: a reader that sees the counter
// move reads that weld's values (or a later one's), never the previous weld's.
//
// Ended welds queue until the reader takes them: AreWeldEndMetricsAvailable() and the end
// getters show the oldest end not yet taken, and ClearData() takes it. So when the end of one
// weld and the start of the next both arrive before the reader looks (tack welds, a busy loop),
// both ends are read, in order; and the start that came after the taken end stays available.
//
// Errors are recorded, not logged: GetLastErrno() is 114 after Start while connected, 16 after
// Start while a worker still waits for its sender, the errno of a failed socket call, or 74
// (EBADMSG) for a message that does not decode.

#include <cjson/cJSON.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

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

    // Takes the oldest ended weld, if any, and resets the weld values, except those of a weld
    // whose start arrived after the taken end (the weld counter always stays).
    void ClearData();
    // Stores a message as if it had arrived on the socket.
    void SetWeldData(const WeldTriggerStart& data);
    void SetWeldData(const WeldTraceData& data);
    void SetWeldData(const WeldTriggerEnd& data);

    int GetProcessId() const { return read(processId); }
    int GetAlloyId() const { return read(alloyId); }
    int GetWireType() const { return read(wireType); }
    int GetWireSize() const { return read(wireSize); }
    int GetGasId() const { return read(gasId); }
    int GetActiveMemorySlotId() const { return read(activeMemorySlotId); }
    bool GetIsActiveMemorySlotRightHandSide() const { return read(isActiveMemorySlotRightHandSide); }
    bool AreWeldStartMetricsAvailable() const { return read(areWeldStartMetricsAvailable); }
    bool AreWeldEndMetricsAvailable() const;
    double GetCommandVolts() const { return read(commandVolts); }
    double GetCommandAmps() const { return read(commandAmps); }
    double GetCommandWireFeedSpeed() const { return read(commandWireFeedSpeed); }
    double GetCommandArcLength() const { return read(commandArcLength); }
    double GetCommandArcControl() const { return read(commandArcControl); }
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
    // The weld counter of the start that the oldest untaken end closed (0 when none is waiting).
    size_t GetEndWeldCounter() const { return oldestEnd().weld; }

    virtual ~ModuleWeldDataReceiver();
    ModuleWeldDataReceiver(const ModuleWeldDataReceiver&) = delete;
    ModuleWeldDataReceiver& operator=(const ModuleWeldDataReceiver&) = delete;

protected:
    ModuleWeldDataReceiver() = default;

    // Decodes and stores one message by its header; false when it was not taken.
    virtual bool SwitchOnChannel(cJSON* message);
    // Fills `target` from the message's payload; false (last errno 74) when it does not decode.
    virtual bool DeserializeDataType(cJSON* message, KelvaneDataTypeBase* target);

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
    // Stop, and mStopping.
    std::mutex mSocketMutex;
    bool mStopping = false;
    std::atomic<int> socketFileDescriptor{-1};
    std::atomic<int> publisherSocketFileDescriptor{-1};
    std::atomic<bool> isRxThreadRunning{false};
    std::string pathToUnixFile;
    std::atomic<int> lastErrno{0};

    // The end values of one weld, and the weld counter of the start it ended.
    struct EndValues {
        uint32_t weld = 0;
        int numberOfPacketsDropped = 0;
        double totalDeposition = 0, averageAmps = 0, averageVolts = 0, averageWireFeedSpeed = 0,
               averageGas = 0;
    };
    // A reader that stopped taking ends must not make the queue grow without end; the oldest
    // untaken end goes first.
    static constexpr size_t kMaxUntakenEnds = 8;

    template <typename T>
    T read(const T& field) const {
        std::lock_guard<std::mutex> lock(mDataMutex);
        return field;
    }
    EndValues oldestEnd() const;
    void clearStartValues();  // expects the data mutex held

    // Guards the stored messages and every value below.
    mutable std::mutex mDataMutex;
    WeldTriggerStart triggerStart;
    WeldTraceData traceData;
    WeldTriggerEnd triggerEnd;

    int processId = 0, alloyId = 0, wireType = 0, wireSize = 0, gasId = 0, activeMemorySlotId = 0;
    bool isActiveMemorySlotRightHandSide = false;
    double commandVolts = 0, commandAmps = 0, commandWireFeedSpeed = 0, commandArcLength = 0,
           commandArcControl = 0;
    double traceWireFeedSpeed = 0, traceGas = 0, traceAmps = 0, traceVolts = 0, heat = 0, motor = 0;
    uint32_t weldCounter = 0;
    bool areWeldStartMetricsAvailable = false;
    std::deque<EndValues> mEnds;  // ended welds not yet taken, oldest first
};

}  // namespace Kelvane
