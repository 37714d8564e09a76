#pragma once
// KelvaneQuorvantine, the program: start-up in its named steps, the start gate, the main loop
// and the shut-down. The device state, part tracking and weld processing are the process-wide
// objects; this class owns what lives only while the program runs (the bus client, the PC
// link, the raw-data source, the check-in thread).
//
// Threads: the main thread runs everything here but the check-in round; the bus client's
// receive thread runs only the "power_down_status" handler; the PC link's threads only queue.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "CheckIn.h"
#include "EventClient.h"
#include "KelvaneQuorvantine/BridgeBusSide.h"
#include "KelvaneQuorvantine/BridgeContext.h"
#include "KelvaneQuorvantine/QuorvantineCommandLine.h"
#include "KelvaneQuorvantine/QuorvantineInterface.h"

class BridgeCheckIn;
class DataBufferBlockSource;
class DeviceStatusWelds;
class RawDataSource;
class SimulatedWeld;
class WeldDataPump;
namespace Quorvantine {
class QuorvantineActions;
class QuorvantineReceivers;
class RawDataSimulation;
class WeldReportSimulation;
}

// The waits a test build may shorten (KELVANE_QUORVANTINE_WAITS) and the listening address it
// may move (KELVANE_QUORVANTINE_LISTEN, "address:port").
struct QuorvantineWaits {
    Quorvantine::QuorvantineLinkSettings link;
    int halInfoTimeoutS = 5;
};
QuorvantineWaits quorvantineWaitsForProgram();

class QuorvantineProgram {
  public:
    static constexpr int kExitNoBus = -107;
    static constexpr int kExitNoRawData = 1;

    explicit QuorvantineProgram(QuorvantineCommandLine commandLine);
    ~QuorvantineProgram();
    QuorvantineProgram(const QuorvantineProgram&) = delete;
    QuorvantineProgram& operator=(const QuorvantineProgram&) = delete;

    // The whole life after the command line: start-up, gate, loop, shut-down; the exit status.
    int Run();

  private:
    int StartUp();
    void LoadPersistedState();
    void WaitForTheGo();
    void OpenTheListener();
    void RunOnePass();
    void SendRequestedStatusReport();
    void HandlePowerSourceConnection();
    void SetUpTheWeldSide();
    void ShutDown();

    QuorvantineCommandLine mCommandLine;
    QuorvantineWaits mWaits;
    Kelvane::EventClient mClient{"KelvaneQuorvantine"};
    BridgeProcessState mState;
    // The hub over the process-wide objects, the main loop's flags its handlers set, and the
    // PC message receivers.
    Quorvantine::MainLoopFlags mFlags;
    std::unique_ptr<Quorvantine::BridgeContext> mContext;
    std::unique_ptr<Quorvantine::QuorvantineActions> mHub;
    std::unique_ptr<Quorvantine::QuorvantineReceivers> mReceivers;
    std::unique_ptr<BusSideContext> mBusSide;
    std::unique_ptr<RawDataSource> mRawData;
    std::unique_ptr<Quorvantine::QuorvantineInterface> mLink;
    // The weld side: the raw-data ring as the pump's source, the device status in its weld role,
    // the pump and the simulated weld on one monotonic clock.
    std::unique_ptr<DataBufferBlockSource> mBlocks;
    std::unique_ptr<DeviceStatusWelds> mWeldStatus;
    std::unique_ptr<WeldDataPump> mPump;
    std::unique_ptr<Quorvantine::RawDataSimulation> mRawDataSimulation;
    std::unique_ptr<Quorvantine::WeldReportSimulation> mWeldReportSimulation;
    std::unique_ptr<SimulatedWeld> mSimulatedWeld;
    Kelvane::service::ProcessHealth mHealth;
    std::unique_ptr<BridgeCheckIn> mCheckIn;
    std::unique_ptr<Kelvane::service::PeriodicThread> mCheckInThread;
};
