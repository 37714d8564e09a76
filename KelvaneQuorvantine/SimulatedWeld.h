#pragma once
// A weld made up inside the bridge, when the PC application asks for one: the machine's start,
// trace and end records are handed to the weld-data receiver as KelvaneModule would send them,
// and the raw-data simulation's packets go through weld processing as the carrier's would, one
// every 0.1 s, until the asked length is reached and the end packet closes the weld. The weld
// fed here waits in the receiver apart from the machine's: its samples and end go to it by its
// serial, whatever the module sends meanwhile, and the weld data pump never sees it. Weld
// processing reads it by its serial, and only it is taken at the end, so the machine welds the
// pump pairs with the carrier's welds stay as they are.
//
// Main thread only; one Run() per main-loop pass. Time comes from the injected monotonic clock
// (the weld data pump's), so a test runs a weld in virtual time.

#include <cstdint>
#include <functional>

#include "KelvaneData/DateTime.h"

class DeviceStatus;
class WeldDeviceStatus;
class WeldProcessing;
namespace Kelvane {
class ModuleWeldDataReceiver;
}
namespace Quorvantine {
class RawDataSimulation;
}

class SimulatedWeld {
  public:
    using Clock = std::function<Kelvane::DateTime()>;

    struct Collaborators {
        DeviceStatus* requests = nullptr;        // the PC's request and the debug text to the PC
        WeldDeviceStatus* deviceStatus = nullptr;  // the weld's start and end
        Kelvane::ModuleWeldDataReceiver* receiver = nullptr;
        WeldProcessing* processing = nullptr;
        const Quorvantine::RawDataSimulation* simulation = nullptr;
        Clock monotonicNow;
    };

    static constexpr int64_t kPacketPeriodMs = 100;
    static constexpr uint16_t kEndIndex = 0xFFFF;

    explicit SimulatedWeld(Collaborators collaborators);

    void Run();

    bool IsActive() const { return mActive; }

  private:
    void emitPacket();

    Collaborators c;
    bool mActive = false;
    bool mStarted = false;
    uint16_t mPacketIndex = 0;
    int mLengthInTenths = 20;
    uint16_t mWeldCount = 0;
    // The receiver's serial of the machine weld it fed.
    uint32_t mMachineWeld = 0;
    Kelvane::DateTime mLastPacketTime;
    // The largest packet the simulation writes (10 kHz), with room to spare.
    uint8_t mPacket[4228] = {};
};
