#pragma once
// What weld processing asks of its neighbours in the bridge, each through a small interface so
// that the program wires the real objects and the tests give fakes: part tracking (the weld's
// ids and settings, the finished weld; PartTracking implements it) and the device status (the
// kind of device, ignored welds, the weld in progress, the last weld strike). Where the PC
// reports go is a third: the PC link while a PC is connected. The hub's weld-error action comes
// through BridgeActions.
//
// Main thread only, like weld processing itself.

#include <cstdint>

#include "KelvaneQuorvantine/WeldReportBody.h"

class DeviceStatus;
class WeldSettings;
namespace Quorvantine {
class QuorvantineMessage;
class QuorvantineInterface;
}  // namespace Quorvantine

// Part tracking as weld processing sees it.
class WeldPartTracking {
  public:
    virtual ~WeldPartTracking() = default;
    virtual uint16_t GetCurrentPartID() const = 0;
    virtual uint16_t GetCurrentWeldID() const = 0;
    // The current weld's settings in the current part, or null; not owned by the caller.
    virtual WeldSettings* GetWeldSettingsForTheCurrentWeld() = 0;
    // A weld whose report is complete, with its joint flag, its duration and deposition re-check
    // flags and limits, and the SP and SA fault percentages a joint is judged with.
    virtual void ReceiveAWeld(const WeldReportBody& weld, bool isJoint, bool useDurationTest, float minDuration,
                              float maxDuration, bool useDepositionTest, float minDeposition, float maxDeposition,
                              uint8_t spFaultPercentage, uint8_t saFaultPercentage) = 0;
};

// The device status as weld processing and its pump see it.
class WeldDeviceStatus {
  public:
    virtual ~WeldDeviceStatus() = default;
    // Product ids 73 and 81: real-time data and start/end messages only.
    virtual bool IsSPDevice() const = 0;
    virtual bool IsIgnoreWeldsOn() const = 0;
    virtual void SetCurrentWeldID(uint16_t weldId) = 0;
    // True when the id is that of the last weld strike: this strike continues that weld.
    virtual bool IsLastWeldAMatch(uint16_t weldId) const = 0;
    // The first and the last raw-data packet of a weld.
    virtual void StartWeld() = 0;
    virtual void EndWeld() = 0;
};

// The bridge's device status in that role.
class DeviceStatusWelds : public WeldDeviceStatus {
  public:
    explicit DeviceStatusWelds(DeviceStatus& status) : mStatus(status) {}
    bool IsSPDevice() const override;
    bool IsIgnoreWeldsOn() const override;
    void SetCurrentWeldID(uint16_t weldId) override;
    bool IsLastWeldAMatch(uint16_t weldId) const override;
    void StartWeld() override;
    void EndWeld() override;

  private:
    DeviceStatus& mStatus;
};

// Where weld processing's PC messages go.
class WeldReportSink {
  public:
    virtual ~WeldReportSink() = default;
    // A PC link is set and a PC is connected.
    virtual bool CanSend() const = 0;
    // Sends the message; the caller keeps it.
    virtual void Send(Quorvantine::QuorvantineMessage& message) = 0;
};

// The PC link as a sink: sends while IsQuorvantineConnected() is true.
class PcLinkReportSink : public WeldReportSink {
  public:
    explicit PcLinkReportSink(Quorvantine::QuorvantineInterface* link = nullptr) : mLink(link) {}
    void SetLink(Quorvantine::QuorvantineInterface* link) { mLink = link; }
    bool CanSend() const override;
    void Send(Quorvantine::QuorvantineMessage& message) override;

  private:
    Quorvantine::QuorvantineInterface* mLink;  // not owned
};
