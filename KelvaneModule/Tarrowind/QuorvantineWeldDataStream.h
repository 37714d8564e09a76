#pragma once
// The PC-mode weld-data stream: sends "module_weld_trigger_start", "module_weld_trace_data" and
// "module_weld_trigger_end" over the point-to-point weld-data socket to KelvaneQuorvantine, and
// publishes the start and the end on the bus as well through the shim data's bus client. While
// a weld is open it counts the status records that failed to come (gaps on the steady clock).
//
// The socket has no store behind it: after a send failed (the bridge restarted) the next weld
// start closes the client and connects once more, without waiting; so does a start that finds
// the client unconnected or whose own send fails. At most one connect per weld start.
//
// The bridge may stall (stopped, or busy) while the machine welds; the main loop that sends here
// also keeps the module on the machine network, so a send waits WELD_DATA_SEND_BOUND at most.
// A record the bridge's full socket refused is dropped and counted in the weld end's
// numberOfPacketsDropped; the connection stays, since the bridge reads on where it stopped.

#include <chrono>
#include <cstdint>

#include "KelvaneLib/KelvaneData/DateTime.h"
#include "KelvaneModule/Tarrowind/WeldDataStreamBase.h"

class QuorvantineWeldDataStream final : public WeldDataStreamBase {
  public:
    static constexpr long NANOSECONDS_PER_MILLISECOND = 1000000;
    static constexpr long LONGEST_MILLISECONDS_BETWEEN_WELD_DATA = 180;
    static constexpr double QUORVANTINE_VOLTS_COMMAND_VALUE_SCALE = 10.0;
    static constexpr double QUORVANTINE_ARC_CONTROL_COMMAND_VALUE_SCALE = 20.0;
    static constexpr double QUORVANTINE_ARC_LENGTH_COMMAND_VALUE_SCALE = 50.0;
    static constexpr double QUORVANTINE_ARC_COMMAND_VALUES_OFFSET = 500.0;
    static constexpr std::chrono::milliseconds WELD_DATA_SEND_BOUND{5};

    QuorvantineWeldDataStream();

  private:
    void BeginWeld() override;
    void SendSample(const Kelvane::WeldTraceDataPoint& sample, int sequence) override;
    void FinishWeld(const WeldFigures& figures) override;
    void QuietPass(bool newStatus) override;
    int MigProcessId(bool synergic) const override;

    // Publishes on the own socket client and notes a failure for the next weld start.
    int SendOverSocket(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload);
    // Publishes on the shim data's bus client, when it has one.
    void PublishOnBus(const std::string& channel, Kelvane::KelvaneDataTypeBase& payload);
    void Reconnect();
    // Weld data came (or the weld started or ended): the gap timer starts again.
    void MarkWeldData();
    // A gap longer than the limit with no slot action running.
    bool IsWeldDataMissed();

    // Wall-clock time of the last weld data; gaps are measured on mLastSteadyTimeOfWeldData, so
    // that setting the clock neither makes nor hides one.
    Kelvane::DateTime lastDateTimeOfWeldData;
    std::chrono::steady_clock::time_point mLastSteadyTimeOfWeldData;
    const std::chrono::nanoseconds longestTimeBetweenWeldData{LONGEST_MILLISECONDS_BETWEEN_WELD_DATA *
                                                              NANOSECONDS_PER_MILLISECOND};
    bool wasLastDatapointMissed = false;
    // The last gap measured.
    std::chrono::nanoseconds differenceBetweenWeldDataPackets{0};
    // Counts weld ends; a start carries the number of welds ended before it (the first is 0).
    uint16_t numberOfWeldsSinceStartup = 0;
    // Gaps counted in the current weld.
    int numberOfPacketsDropped = 0;
    // A send over the socket failed since the client last connected.
    bool mSendFailed = false;
    // The last send was refused by the bridge's full socket.
    bool mBridgeStalled = false;
};
