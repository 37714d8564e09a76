#pragma once
// What the device status asks of part tracking: whether a part is in progress, whether the part
// and its current weld run under memory-slot control, the current weld's settings and the part
// label that overrides the part's own. Part tracking implements it; the process sets it on the
// device status (DeviceStatus::SetPartTrackingView). Until then the device status sees no part,
// no memory control and an empty label.
//
// Main thread only, like the device status.

#include <string>

class WeldSettings;

class PartTrackingView {
  public:
    virtual ~PartTrackingView() = default;

    virtual bool IsPartInProgress() const = 0;
    // The current part's settings have memory management enabled (PartSettings::IsMemoryMgmtEnabled).
    virtual bool IsCurrentPartMemoryMgmtEnabled() const = 0;
    // The current weld's settings carry memory-control settings.
    virtual bool IsMemoryManagementEnabledForCurrentWeld() = 0;
    // The current weld's settings in the current part, or null; not owned by the caller.
    virtual WeldSettings* GetWeldSettingsForTheCurrentWeld() = 0;
    // The label that replaces the part's own on the PC's status report.
    virtual std::string GetPartLabelOverride() const = 0;
};
