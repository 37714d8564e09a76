#pragma once
// The receiving end of the point-to-point weld-data socket.
//
// One process-wide object binds the socket, accepts exactly one sender per Start, decodes the
// weld start, trace and end messages it sends (publish form of the bus, see BusWire.h) and
// keeps the values of the last weld in atomics that any thread reads through the getters.
// After the sender disconnects, the sockets are closed and the socket file removed; the next
// Start serves the next sender.
//
// Threads: the worker (started by Start, joined by the next Start or at process exit) and the
// readers of the getters. The stored message objects are guarded by a lock; the derived
// values are single atomics (the availability flags are set after the values they announce
// and cleared before them), so a reader sees whole values but not a snapshot of a set.
//
// Errors are recorded, not logged: GetLastErrno() is 114 after Start while connected, 16 after
// Start while a worker still waits for its sender, the errno of a failed socket call, or 74
// (EBADMSG) for a message that does not decode.

#include <cjson/cJSON.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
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
    bool IsConnected() const { return socketFileDescriptor >= 0 && publisherSocketFileDescriptor >= 0; }
    int GetLastErrno() const { return lastErrno; }

    // Resets the weld values (the weld counter stays).
    void ClearData();
    // Stores a message as if it had arrived on the socket.
    void SetWeldData(const WeldTriggerStart& data);
    void SetWeldData(const WeldTraceData& data);
    void SetWeldData(const WeldTriggerEnd& data);

    int GetProcessId() const { return processId; }
    int GetAlloyId() const { return alloyId; }
    int GetWireType() const { return wireType; }
    int GetWireSize() const { return wireSize; }
    int GetGasId() const { return gasId; }
    int GetActiveMemorySlotId() const { return activeMemorySlotId; }
    bool GetIsActiveMemorySlotRightHandSide() const { return isActiveMemorySlotRightHandSide; }
    bool AreWeldStartMetricsAvailable() const { return areWeldStartMetricsAvailable; }
    bool AreWeldEndMetricsAvailable() const { return areWeldEndMetricsAvailable; }
    double GetCommandVolts() const { return commandVolts; }
    double GetCommandAmps() const { return commandAmps; }
    double GetCommandWireFeedSpeed() const { return commandWireFeedSpeed; }
    double GetCommandArcLength() const { return commandArcLength; }
    double GetCommandArcControl() const { return commandArcControl; }
    double GetTotalDeposition() const { return totalDeposition; }
    double GetAverageAmps() const { return averageAmps; }
    double GetAverageVolts() const { return averageVolts; }
    double GetAverageWireFeedSpeed() const { return averageWireFeedSpeed; }
    double GetAverageGas() const { return averageGas; }
    double GetTraceWireFeedSpeed() const { return traceWireFeedSpeed; }
    double GetTraceGas() const { return traceGas; }
    double GetTraceAmps() const { return traceAmps; }
    double GetTraceVolts() const { return traceVolts; }
    double GetHeat() const { return heat; }
    double GetMotor() const { return motor; }
    int GetNumberOfPacketsDropped() const { return numberOfPacketsDropped; }
    size_t GetWeldCounter() const { return weldCounter; }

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
    // Guards closing the descriptors against the shutdown that wakes the worker at exit.
    std::mutex mSocketMutex;
    std::atomic<int> socketFileDescriptor{-1};
    std::atomic<int> publisherSocketFileDescriptor{-1};
    std::atomic<bool> isRxThreadRunning{false};
    std::string pathToUnixFile;
    std::atomic<int> lastErrno{0};

    std::mutex mDataMutex;  // guards triggerStart, traceData, triggerEnd
    WeldTriggerStart triggerStart;
    WeldTraceData traceData;
    WeldTriggerEnd triggerEnd;

    std::atomic<int> processId{0}, alloyId{0}, wireType{0}, wireSize{0}, gasId{0}, activeMemorySlotId{0};
    std::atomic<bool> isActiveMemorySlotRightHandSide{false};
    std::atomic<double> commandVolts{0}, commandAmps{0}, commandWireFeedSpeed{0}, commandArcLength{0},
        commandArcControl{0}, totalDeposition{0};
    std::atomic<int> numberOfPacketsDropped{0};
    std::atomic<double> averageAmps{0}, averageVolts{0}, averageWireFeedSpeed{0}, averageGas{0},
        traceWireFeedSpeed{0}, traceGas{0}, traceAmps{0}, traceVolts{0}, heat{0}, motor{0};
    std::atomic<uint32_t> weldCounter{0};
    std::atomic<bool> areWeldEndMetricsAvailable{false}, areWeldStartMetricsAvailable{false};
};

}  // namespace Kelvane
