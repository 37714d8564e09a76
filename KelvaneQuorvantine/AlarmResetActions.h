#pragma once
// The hub's alarm-reset actions that the device status calls when a part or a weld starts over
// an active fault: they reset the I/O modules' fault outputs as well, then come back to the
// device status (HandlePartAlarmReset, HandleWeldAlarmReset). The process sets them on the
// device status (DeviceStatus::SetAlarmResetActions); until then the device status calls its own
// reset directly.
//
// Main thread only.

class AlarmResetActions {
  public:
    virtual ~AlarmResetActions() = default;

    virtual bool ActionResetPartAlarm() = 0;
    virtual bool ActionResetWeldAlarm() = 0;
};
