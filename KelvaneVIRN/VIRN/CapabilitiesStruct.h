#pragma once
// What the machine reports it can do, as the bus's "device_capabilities" tells it;
// `capabilitiesUpdated` marks a set not yet sent to the cloud.

struct CapabilitiesStruct {
    bool capabilitiesUpdated = false;
    bool allowsFeederAttachment = false;
    bool allowsOnlineFirmwareUpdate = false;
    bool realTimeStatusDrivenByEvents = false;
    bool reportsBatteryVoltage = false;
    bool reportsVolts = false;
    bool reportsAmps = false;
    bool reportsWireFeedSpeed = false;
    bool reportsProgramNumber = false;
    bool reportsProcess = false;
    bool reportsPowerSupplySerialNumber = false;
    bool reportsGasType = false;
    bool reportsWireAlloy = false;
    bool reportsWireDiameter = false;
    bool reportsLifetimeArcHours = false;
    bool reportsWeldEvents = false;
    bool reportsPower = false;
    bool reportsGasFlowRate = false;
};
