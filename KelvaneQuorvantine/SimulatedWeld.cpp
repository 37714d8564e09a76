/*
 * Plays a weld with constant readings as a small state machine stepped by Run(). One pass takes
 * the request, the next opens the weld and sends packet 1, and later passes send a packet whenever
 * the period has run out. The last packet carries kEndIndex and closes the weld. emitPacket()
 * feeds the receiver first and weld processing second, with mMachineWeld tying both to the same
 * weld.
 */
#include "KelvaneQuorvantine/SimulatedWeld.h"

#include "EventTypes.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/Simulation/RawDataSimulation.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "KelvaneQuorvantine/WeldProcessingSeams.h"
#include "ModuleWeldDataReceiver.h"

namespace {

// The machine's values the made-up weld runs with.
constexpr int kProcess = 4;
constexpr int kWireType = 0;
constexpr int kWireSize = 1;
constexpr int kAlloy = 26;
constexpr int kGas = 3;
constexpr double kAmps = 120.0;
constexpr double kVolts = 17.0;
constexpr double kWfs = 250.0;
constexpr double kGasFlow = 40.0;
constexpr double kHeat = 10.5;
constexpr double kMotor = 11.0;
constexpr double kDeposition = 0.02;

}  // namespace

SimulatedWeld::SimulatedWeld(Collaborators collaborators) : c(std::move(collaborators)) {
    // The clock is called right here, so monotonicNow must already hold a callable when the object
    // is built.
    mLastPacketTime = c.monotonicNow();
}

void SimulatedWeld::Run() {
    if (!mActive) {
        if (c.requests->WasASimulatedWeldRequested()) {
            mActive = true;
            // One packet stands for a tenth of a second, so the length doubles as the packet
            // count: 2 seconds gives 20.
            mLengthInTenths = c.requests->SimulatedWeldLengthInSeconds() * 10;
            c.requests->ClearTheSimulatedWeldRequest();
        }
        return;
    }
    if (!mStarted) {
        c.requests->SendDebugMessage("Starting a Simulated Weld from the WMM");
        c.deviceStatus->StartWeld();
        ++mWeldCount;
        Kelvane::WeldTriggerStart start;
        start.set_process(kProcess);
        start.set_wireType(kWireType);
        start.set_wireSize(kWireSize);
        start.set_alloy(kAlloy);
        start.set_gas(kGas);
        // Apart from the machine's welds: what the socket brings meanwhile is never its.
        mMachineWeld = c.receiver->StartOwnWeld(start);
        mStarted = true;
        mPacketIndex = 1;
        emitPacket();
        return;
    }
    const Kelvane::DateTime now = c.monotonicNow();
    // Exactly 100 ms is still too early; the packet goes out once the difference is larger.
    if (Kelvane::DateTime::GetDifferenceMilliseconds(now, mLastPacketTime) <= kPacketPeriodMs) {
        return;
    }
    ++mPacketIndex;
    mLastPacketTime = now;
    // With a length of 20, packets 1 to 19 go out as counted and the twentieth gets the end index
    // instead. Both flags drop before that packet is sent, so the next pass looks for a new
    // request.
    if (mPacketIndex >= mLengthInTenths) {
        mPacketIndex = kEndIndex;
        mActive = false;
        mStarted = false;
    }
    emitPacket();
}

void SimulatedWeld::emitPacket() {
    Kelvane::WeldTraceData trace;
    trace.get_data().set_amps(kAmps);
    trace.get_data().set_volts(kVolts);
    trace.get_data().set_wfs(kWfs);
    trace.get_data().set_gas(kGasFlow);
    trace.get_data().set_heat(kHeat);
    trace.get_data().set_motor(kMotor);
    c.receiver->SetWeldData(mMachineWeld, trace);

    // Weld processing reads the machine weld fed here, whichever one the pump has chosen for the
    // carrier's welds; that choice is left as it was.
    const uint32_t pumpsMachineWeld = c.processing->GetMachineWeld();
    c.processing->SetMachineWeld(mMachineWeld);
    // At a sample rate other than 0 or 3 the size is 0 and only the four header bytes are written.
    const uint16_t size = c.simulation->SimulateAnSPIPacket(mWeldCount, mPacketIndex, mPacket);
    c.processing->ReceiveAnSPIMessage(size, mPacket, false);
    // True for packet 1 alone, so the start is processed once, after its samples were received.
    if (mPacketIndex < 2) {
        c.processing->WMMWeldStartProcessing();
    }
    if (mPacketIndex == kEndIndex) {
        c.deviceStatus->EndWeld();
        Kelvane::WeldTriggerEnd end;
        Kelvane::WeldMetrics& metrics = end.get_metrics();
        metrics.get_ArcDuration().set_Value(mLengthInTenths / 10);
        metrics.get_AverageAmperage().set_Value(kAmps);
        metrics.get_AverageVoltage().set_Value(kVolts);
        metrics.get_AverageWFS().set_Value(kWfs);
        metrics.get_AverageGas().set_Value(kGasFlow);
        metrics.get_TotalDeposition().set_Value(kDeposition);
        metrics.get_TotalEnergy().set_Value(kHeat);
        metrics.get_AverageMotor().set_Value(kMotor);
        // The end record is stored before the end is processed, and the weld is cleared only after
        // that.
        c.receiver->SetWeldData(mMachineWeld, end);
        c.processing->WMMWeldEndProcessing(false);
        // Only its own: the machine welds waiting for the carrier's raw data stay.
        c.receiver->ClearData(mMachineWeld);
        mPacketIndex = 0;
    }
    c.processing->SetMachineWeld(pumpsMachineWeld);
}
