#pragma once
// What both weld-data streams share: the weld detection of each update pass, the trace samples
// and their sums, the weld's end metrics, the active process id and the connection of the
// stream's own client. A stream supplies the arc flags that start a weld, the id of a MIG
// weld, and what it sends at the start, for each sample and at the end.
//
// A weld: idle -> start and first sample in the pass that first shows an arc flag on a new
// status record -> one sample per pass with a new status and an arc flag -> end in the first
// pass without such a status once the machine's weld record has moved -> idle.
// A status of a weld with another start than the open one (lost statuses hid the open weld's
// end and the next one's start) ends the open weld first, by its weld record when that has come, else
// cut short as at a machine loss; a weld record of a weld older than the open one ends nothing.
// Each sample, and a weld's start, carries the time its status was read.
//
// Main thread only, inside the shim's update pass (under the shim mutex). The own client is
// only ever published through; its destructor disconnects it.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "KelvaneLib/EventClient.h"
#include "KelvaneLib/EventTypes.h"
#include "KelvaneModule/Tarrowind/ModuleClock.h"
#include "KelvaneModule/Tarrowind/TarrowindWeldDataStream.h"

class WeldDataStreamBase : public TarrowindWeldDataStream {
  public:
    static constexpr double MILLISECONDS_PER_SECOND = 1000.0;
    static constexpr uint64_t MICROSECONDS_PER_MILLISECOND = 1000;
    static constexpr double GRAMS_PER_LB = 453.5937;
    static constexpr double FEET_PER_INCHES = 1.0 / 12.0;
    static constexpr double MINS_PER_SECS = 1.0 / 60.0;
    // The machine sends a status record every 100 ms while it welds.
    static constexpr int SAMPLE_PERIOD_US = 100000;
    static constexpr int CONNECT_ATTEMPTS = 100;
    static constexpr std::chrono::milliseconds CONNECT_PAUSE{100};
    // The process id of a weld whose process class has none.
    static constexpr int NO_PROCESS_ID = 255;
    // A weld record whose weld began this much before the open weld's start is still taken as
    // its end: the machine's time base may have been slewed between the two.
    static constexpr uint64_t WELD_START_SLEW_US = 10000;

    void SetData(ShimData& inData) override { data = &inData; }
    bool Start(std::string const& pathToUnixFile) override;
    void Update() override;
    void EndInterruptedWeld() override;

  protected:
    // What the end message reports of a weld.
    struct WeldFigures {
        double durationSeconds = 0;
        double averageVolts = 0;
        double averageAmps = 0;
        double averageWfs = 0;
        double averageGas = 0;
        double averageMotor = 0;
        double depositionGrams = 0;
        double heatEnergyKilojoules = 0;
    };

    explicit WeldDataStreamBase(uint32_t arcFlagMask) : mArcFlagMask(arcFlagMask) {}
    ~WeldDataStreamBase() = default;

    // Called with wasWelding just set and the sample sums zeroed; the first sample follows.
    virtual void BeginWeld() = 0;
    // `sequence` counts the weld's samples from 1; the sums already hold this one.
    virtual void SendSample(const Kelvane::WeldTraceDataPoint& sample, int sequence) = 0;
    // Called with wasWelding just cleared.
    virtual void FinishWeld(const WeldFigures& figures) = 0;
    // A pass that neither sampled nor ended a weld; newStatus: the machine delivered a status.
    virtual void QuietPass(bool newStatus) { (void)newStatus; }
    // The process id of a MIG weld (machine process class 10).
    virtual int MigProcessId(bool synergic) const = 0;

    // The shim data's copies, read through bounds: an index beyond the record reads 0 (false).
    double StatusNumber(unsigned index) const;
    uint32_t StatusCount(unsigned index) const;
    bool StatusFlag(unsigned index) const;
    // The machine's process class as the bus's process id.
    int ActiveProcessId() const;
    // The preset wire speed in inches per minute.
    double CommandWireFeedSpeed() const;
    KelvaneApi::ModuleClock& Clock() const;
    // When the current status was read off the machine; the clock's now while that is unknown.
    Kelvane::DateTime StatusReadTime() const;
    const std::string& SocketPath() const { return mPathToUnixFile; }

    ShimData* data = nullptr;
    Kelvane::EventClient client{"client"};
    bool wasWelding = false;
    size_t numberOfWeldDataSamples = 0;
    double accumulatedVolts = 0;
    double accumulatedAmps = 0;
    double accumulatedWfs = 0;
    double accumulatedGas = 0;
    double accumulatedHeat = 0;
    double accumulatedMotor = 0;

  private:
    void AddSample();
    // The open weld ends: by the machine's weld record, or cut short with the samples it has.
    void EndRecordedWeld();
    void EndCutShortWeld();
    // The weld record is the open weld's, not that of a weld before it.
    bool RecordEndsOpenWeld() const;
    WeldFigures Figures(double durationSeconds, double heatEnergyKilojoules);
    // The weld's duration from the machine's weld record; 0 when its end lies before its start.
    double RecordedDurationSeconds() const;

    const uint32_t mArcFlagMask;
    std::string mPathToUnixFile;
    // The weld record moved while a weld was open; its end is due in the next quiet pass.
    bool mWeldEndLatched = false;
    // The machine uptime at which the open weld began; 0 while unknown.
    uint64_t mWeldStartUptimeUs = 0;
};
