/*
 * Copies the settings the carrier needs out of the configuration, publishes them as one message
 * and lowers the request flag as its last step. Called again with nothing new requested, it
 * returns at the first test without publishing.
 */
#include "KelvaneQuorvantine/CarrierDownload.h"

#include <cstdio>

#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"

bool PublishCarrierSettingsIfDue(DeviceConfiguration& configuration, Kelvane::EventClient& client) {
    if (!configuration.IsDownloadToSTMRequired()) {
        return false;
    }
    Kelvane::QuorvantineSettings settings;
    settings.set_is10KHzRawData(configuration.IsRawDataSampleRate10KHz());
    settings.set_weldStartCurrentThresholdAmps(static_cast<double>(configuration.GetweldStartCurrentThresholdAmps()));
    settings.set_weldEndRequirementMSecs(configuration.GetweldEndRequirementMSecs());
    // The carrier numbers its sensors differently: type 1, the 1000 A sensor, goes out as 2.
    settings.set_currentSensorTypeEnum(configuration.GetCurrentSensorTypeInSTMEnum());
    settings.set_useWireFeedSensor(configuration.UseWireFeedSensor());
    settings.set_useGasSensor(configuration.UseGasSensor());
    settings.set_gasTypeEnum(configuration.GetGasType());
    settings.set_preWeldDataTenthSeconds(configuration.GetpreWeldDataTenthSeconds());
    settings.set_postWeldDataTenthSeconds(configuration.GetpostWeldDataTenthSeconds());
    if (client.Publish("quorvantine_settings", settings) != 0) {
        return false;
    }
    std::printf("Successfully Sent QUORVANTINE_SETTINGS from KelvaneQuorvantine to HAL\n");
    if (KelvaneErrorLog::gVerbosity > 3) {
        std::printf("[INFO 4] Successfully Sent QUORVANTINE_SETTINGS from KelvaneQuorvantine to HAL\n");
    }
    // stdout is block-buffered when it is not a terminal; without the flush the lines could appear
    // much later.
    std::fflush(stdout);
    configuration.ClearDownloadToSTMRequired();
    return true;
}
