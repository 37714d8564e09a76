/*
 * Collects a machine's settings in public fields and writes the known ones as JSON. Callers fill
 * the fields directly or through the setters, then call Serialize, which decides from each value
 * alone whether it is known: an empty text or a zero number is left out. The adapter list is built
 * from the system's addresses and can be compared with, or copied from, another body's. Nothing
 * here locks, so one body must not be filled and serialised by two threads at once.
 */
#include "KelvaneDeviceSettingsBody.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "BodyWriter.h"
#include "KelvaneErrorLog.h"
#include "NetworkAdapterSource.h"

namespace Kelvane {

namespace {

// A backward search from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::string formatMac(const KelvaneVIRN::HardwareAddress& mac) {
    // Six pairs of digits and five colons make 17 characters, plus the terminating null.
    char text[18];
    std::snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

}  // namespace

Kelvane_DeviceSettingsBody::Kelvane_DeviceSettingsBody(const DateTime& when) : KelvaneVIRNDataBody(when) {}

int Kelvane_DeviceSettingsBody::Serialize(cJSON** out) {
    KelvaneVIRN::BodyWriter body("DeviceSettingsBody_v1");
    // The array's order is the order of the keys in the JSON; pointers avoid copying the strings.
    const std::pair<const char*, const std::string*> texts[] = {
        {"KelvaneVirnFirmwareVersion", &firmwareVersion},
        {"CarrierAppVersion", &carrierAppVersion},
        {"CarrierBootVersion", &carrierBootloaderVersion},
        {"PowerSourceSerialNumber", &psuSerialNumber},
        {"OperatingSystemVersion", &kernelVersion},
        {"SDKVersion", &sdkVersion},
        {"OperatorId", &operatorId},
    };
    for (const auto& [key, text] : texts) {
        if (!text->empty()) {
            body.addString(key, *text);
        }
    }
    if (batteryVoltage != 0) {
        // Rounds to hundredths: 24.567 becomes 2457, then 24.57. Only an exact 0 counts as
        // unknown, so 0.004 is still written, as 0.
        body.addNumber("BatteryVoltage", std::round(batteryVoltage * 100) * 0.01);
    }
    // The small threshold drops values that are practically zero, and negative ones too.
    if (lifetimeArc > 0.0001) {
        body.addNumber("LifetimeArc", lifetimeArc);
    }
    // The field holds the configuration plus one, so that 0 can mean none received: a stored 1 is
    // sent as 0, a stored 3 as 2.
    if (currentSensorType != 0) {
        body.addNumber("CurrentSensorConfiguration", currentSensorType - 1);
    }
    if (!networkAdapters.empty()) {
        cJSON* list = body.addItem("NetworkAdapters", cJSON_CreateArray());
        for (const auto& adapter : networkAdapters) {
            cJSON* entry = body.addToArray(list, cJSON_CreateObject());
            body.addItemTo(entry, "Type", cJSON_CreateString(adapter.type.c_str()));
            body.addItemTo(entry, "MacAddress", cJSON_CreateString(adapter.mac_address.c_str()));
            body.addItemTo(entry, "IPAddress", cJSON_CreateString(adapter.ip_address.c_str()));
        }
    }
    // Cleared before finish gives its result, so a caller that needs the flag must read it before
    // serialising.
    capabilitiesWereUpdated = false;
    return body.finish(out);
}

void Kelvane_DeviceSettingsBody::SetNetworkInfo() {
    KelvaneVIRN::NetworkAdapterSource source = KelvaneVIRN::networkAdapterSource();
    for (const auto& address : source.listAddresses()) {
        const char* type = nullptr;
        // A prefix match: "eth1" and "eth10" pass, "eth0" does not.
        if (startsWith(address.name, "eth1")) {
            type = "Ethernet";
        } else if (startsWith(address.name, "wlan")) {
            type = "WiFi";
        }
        // Entries are per address, not per interface: an interface listed with two IPv4 addresses
        // gives two adapters.
        if (type == nullptr || !address.isIPv4) {
            continue;
        }
        NetworkAdapterDefinition adapter;
        adapter.type = type;
        adapter.ip_address = address.address;
        KelvaneVIRN::HardwareAddress mac{};
        // A failure comes back as a negated errno value. The adapter is still added, with an empty
        // MAC address, because its IP address is known.
        int rc = source.readHardwareAddress(address.name, mac);
        if (rc == 0) {
            adapter.mac_address = formatMac(mac);
        } else {
            std::cout << "VIRN ioctl Error: " << std::strerror(-rc) << std::endl;
        }
        if (KelvaneErrorLog::gVerbosity > 1) {
            std::cout << "Adapter name: -->" << address.name << "<--" << std::endl;
            std::cout << address.name << " - IP Addr: " << adapter.ip_address << "; "
                      << "MAC Addr: " << adapter.mac_address << std::endl;
        }
        networkAdapters.push_back(std::move(adapter));
    }
}

bool Kelvane_DeviceSettingsBody::AreNetworkAdaptersEqual(
    const std::vector<NetworkAdapterDefinition>& adapters) const {
    // With equal sizes and no duplicates in `adapters`, finding each entry in the other list means
    // both hold the same set. A changed IP or MAC address alone makes them differ.
    if (adapters.size() != networkAdapters.size()) {
        return false;
    }
    return std::all_of(adapters.begin(), adapters.end(), [this](const NetworkAdapterDefinition& adapter) {
        return std::find(networkAdapters.begin(), networkAdapters.end(), adapter) != networkAdapters.end();
    });
}

void Kelvane_DeviceSettingsBody::CopyNetworkInterfaces(const Kelvane_DeviceSettingsBody& other) {
    // Replaces the whole list, whereas SetNetworkInfo appends to it.
    networkAdapters = other.networkAdapters;
}

// All six parameters are strings, so the compiler will not notice two swapped arguments; keep
// callers in this order.
void Kelvane_DeviceSettingsBody::SetFirmwareInfo(const std::string& firmware, const std::string& carrierApp,
                                                 const std::string& carrierBootloader,
                                                 const std::string& kernel, const std::string& uboot,
                                                 const std::string& sdk) {
    firmwareVersion = firmware;
    carrierAppVersion = carrierApp;
    carrierBootloaderVersion = carrierBootloader;
    kernelVersion = kernel;
    ubootVersion = uboot;
    sdkVersion = sdk;
}

void Kelvane_DeviceSettingsBody::SetCapabilities(const CapabilitiesStruct& capabilities) {
    // Only this flag is changed by Serialize; the capability flags below stay in the object and
    // are not written to the JSON.
    capabilitiesWereUpdated = capabilities.capabilitiesUpdated;
    allowsFeederAttachment = capabilities.allowsFeederAttachment;
    allowsOnlineFirmwareUpdate = capabilities.allowsOnlineFirmwareUpdate;
    reportsBatteryVoltage = capabilities.reportsBatteryVoltage;
    reportsVolts = capabilities.reportsVolts;
    reportsAmps = capabilities.reportsAmps;
    reportsWireFeedSpeed = capabilities.reportsWireFeedSpeed;
    reportsProgramNumber = capabilities.reportsProgramNumber;
    reportsProcess = capabilities.reportsProcess;
    reportsPowerSupplySerialNumber = capabilities.reportsPowerSupplySerialNumber;
    reportsGasType = capabilities.reportsGasType;
    reportsWireAlloy = capabilities.reportsWireAlloy;
    reportsWireDiameter = capabilities.reportsWireDiameter;
    reportsLifetimeArcHours = capabilities.reportsLifetimeArcHours;
    reportsWeldEvents = capabilities.reportsWeldEvents;
    reportsPower = capabilities.reportsPower;
    reportsGasFlowRate = capabilities.reportsGasFlowRate;
}

}  // namespace Kelvane
