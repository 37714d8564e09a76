#pragma once
// "DeviceSettingsBody_v1": the machine's identity, versions, network adapters and a few
// measurements. Texts that are empty and numbers that are not known are left out.

#include <string>
#include <vector>

#include "CapabilitiesStruct.h"
#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_DeviceSettingsBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    struct NetworkAdapterDefinition {
        std::string type;         // "Ethernet" or "WiFi"
        std::string mac_address;  // "xx:xx:xx:xx:xx:xx" in lower case; empty when it could not be read
        std::string ip_address;   // dotted IPv4
        bool operator==(const NetworkAdapterDefinition& other) const {
            return type == other.type && mac_address == other.mac_address && ip_address == other.ip_address;
        }
    };

    explicit Kelvane_DeviceSettingsBody(const DateTime& when);

    // Keys in order, each when known: "KelvaneVirnFirmwareVersion", "CarrierAppVersion",
    // "CarrierBootVersion", "PowerSourceSerialNumber", "OperatingSystemVersion", "SDKVersion",
    // "OperatorId", "BatteryVoltage" (two decimals), "LifetimeArc", "CurrentSensorConfiguration",
    // "NetworkAdapters". Clears capabilitiesWereUpdated.
    int Serialize(cJSON** out) override;

    // Appends the machine's "eth1..." (Ethernet) and "wlan..." (WiFi) IPv4 adapters from the
    // network adapter source; the list is not cleared first.
    void SetNetworkInfo();
    // True when `adapters` has as many entries as this body's list and each of them equals some
    // entry of it, in any order.
    bool AreNetworkAdaptersEqual(const std::vector<NetworkAdapterDefinition>& adapters) const;
    void CopyNetworkInterfaces(const Kelvane_DeviceSettingsBody& other);
    void SetFirmwareInfo(const std::string& firmware, const std::string& carrierApp,
                         const std::string& carrierBootloader, const std::string& kernel,
                         const std::string& uboot, const std::string& sdk);
    // Every flag of the same name; realTimeStatusDrivenByEvents has no place in this body.
    void SetCapabilities(const CapabilitiesStruct& capabilities);

    std::vector<NetworkAdapterDefinition> networkAdapters;
    std::string firmwareVersion;
    std::string psuSerialNumber;
    std::string carrierAppVersion;
    std::string carrierBootloaderVersion;
    std::string kernelVersion;
    std::string ubootVersion;
    std::string sdkVersion;
    std::string operatorId;
    double batteryVoltage = 0;  // volts
    double lifetimeArc = 0;     // hours
    int currentSensorType = 0;  // 0 none received, else the cloud's sensor configuration + 1
    unsigned int arcStartThreshold = 0;
    bool capabilitiesWereUpdated = false;
    bool allowsFeederAttachment = false;
    bool allowsOnlineFirmwareUpdate = false;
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

}  // namespace Kelvane
