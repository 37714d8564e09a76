/*
 * Turns replayed records into cloud bodies or into shared capabilities, and answers for each
 * record with a confirmation. The three upload handlers pass a body builder to uploadAndConfirm,
 * which runs it at once or skips it, then publishes the verdict. Capabilities take no such path:
 * they are copied into a global under its mutex and confirmed without regard to the connection.
 */
#include "CloudRecordHandlers.h"

#include <mutex>

#include "KelvaneConnectionPropertiesBody.h"
#include "KelvaneDeviceSettingsBody.h"
#include "KelvaneErrorBody.h"
#include "VirnGlobals.h"

namespace KelvaneVIRN {

namespace {

// Queues the body the builder makes, when the cloud can take it now, and confirms the record
// when the upload is done with it.
template <typename Build>
void uploadAndConfirm(BusHandlerContext& context, const std::string& id, const char* replayChannel,
                      Build build) {
    // Stays -1 when the upload is skipped, so the record counts as unconfirmed. With a result of 0
    // or -22 the confirmation says true; with 503 or -1 it says false.
    int status = -1;
    if (!gPoweringDownNow && gIsConnectedToInternet) {
        status = build();
    }
    publishConfirmation(context, id, replayChannel, status == 0 || status == -22);
}

}  // namespace

void onDelayedDeviceSettings(BusHandlerContext& context, Kelvane::DeviceSettings& settings) {
    // The lambda may capture by reference because uploadAndConfirm calls it before returning.
    uploadAndConfirm(context, settings.getId(), channel::kDelayedDeviceSettings, [&] {
        Kelvane::Kelvane_DeviceSettingsBody body(settings.get_timestamp());
        // An operator id also switches on sendOutgoingCommands in the upload below; an empty one
        // leaves it off.
        body.operatorId = settings.get_operatorID();
        // Only the low 8 bits are the sensor type: 0x0102 gives 0x02.
        body.currentSensorType = settings.get_currentSensorConfig() & 0xFF;
        body.arcStartThreshold = settings.get_arcStartThreshold() & 0xFFFF;
        // A value of 0 or less is not copied, so the body keeps its own default.
        if (settings.get_lifetimeArc() > 0) {
            body.lifetimeArc = settings.get_lifetimeArc();
        }
        if (!settings.get_powerSourceReportedSerialNumber().empty()) {
            body.psuSerialNumber = settings.get_powerSourceReportedSerialNumber();
        }
        // The last positive voltage is remembered across records: after one with 12, a record with
        // 0 is still uploaded with 12.
        if (settings.get_batteryVoltage() > 0) {
            gBatteryVoltage = settings.get_batteryVoltage();
        }
        body.batteryVoltage = gBatteryVoltage;
        // The record's own serial is not reused: the body is a new message.
        return context.uploader.TransmitData(&body, !body.operatorId.empty(), 0);
    });
}

void onDelayedErrorLog(BusHandlerContext& context, Kelvane::ErrorLogType& error) {
    uploadAndConfirm(context, error.getId(), channel::kDelayedErrorLog, [&] {
        Kelvane::Kelvane_ErrorBody body(error.get_code(), error.get_message());
        // The record's own time, since a replay may come long after the error.
        body.time = error.get_timestamp();
        return context.uploader.TransmitData(&body, false, 0);
    });
}

void onDelayedNetworkInfo(BusHandlerContext& context, Kelvane::NetworkInfo& info) {
    uploadAndConfirm(context, info.getId(), channel::kDelayedNetworkInfo, [&] {
        Kelvane::Kelvane_ConnectionPropertiesBody body(info.get_signalStrength(), info.get_wiFiIsConnected());
        body.time = info.get_timestamp();
        return context.uploader.TransmitData(&body, false, 0);
    });
}

void applyDeviceCapabilities(Kelvane::DeviceCapabilities& c) {
    // Held for the whole copy, so that a reader taking the same mutex never sees a mix of old and
    // new values.
    std::lock_guard<std::mutex> lock(gCapabilitiesMutex);
    CapabilitiesStruct& g = gCapabilities;
    g.allowsFeederAttachment = c.get_allowsFeederAttachment();
    g.reportsBatteryVoltage = c.get_reportsBatteryVoltage();
    g.reportsVolts = c.get_reportsVolts();
    g.reportsAmps = c.get_reportsAmps();
    g.reportsWireFeedSpeed = c.get_reportsWireFeedSpeed();
    g.reportsProgramNumber = c.get_reportsProgramNumber();
    g.reportsProcess = c.get_reportsProcess();
    g.reportsPowerSupplySerialNumber = c.get_reportsPowerSupplySerialNumber();
    g.reportsGasType = c.get_reportsGasType();
    g.reportsWireAlloy = c.get_reportsWireAlloy();
    g.reportsWireDiameter = c.get_reportsWireDiameter();
    g.reportsLifetimeArcHours = c.get_reportsLifetimeArcHours();
    g.reportsWeldEvents = c.get_reportsWeldEvents();
    g.reportsPower = c.get_reportsPower();
    g.reportsGasFlowRate = c.get_reportsGasFlowRate();
    // Set here whatever the machine reports; the message is not asked.
    g.allowsOnlineFirmwareUpdate = true;
    g.capabilitiesUpdated = true;
}

void onDelayedDeviceCapabilities(BusHandlerContext& context, Kelvane::DeviceCapabilities& capabilities) {
    applyDeviceCapabilities(capabilities);
    publishConfirmation(context, capabilities.getId(), channel::kDelayedDeviceCapabilities, true);
}

}  // namespace KelvaneVIRN
