/*
 * Turns the PC's download bodies into the current state by fixed byte offsets and saves that state
 * to the JSON file after each accepted body. Old values go to the previous state first: as a whole
 * copy for the two configuration bodies and the file load, field by field in the real-time
 * switches and in the setters defined here. The Did...Change predicates compare the two states. A
 * general configuration also raises the flag that PublishCarrierSettingsIfDue reads; the
 * single-field setters neither save nor raise it, so a caller that wants either must do it.
 */
#include "KelvaneQuorvantine/DeviceConfiguration.h"

#include <cmath>
#include <cstdio>

#include "Common/Json/CommonJSONFunctions.h"
#include "Common/Json/JsonTree.h"
#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/BytePacking.h"
#include "KelvaneQuorvantine/SettingsFile.h"
#include "SystemPaths.h"

DeviceConfiguration g_DeviceConfiguration;

namespace {

constexpr int kMinGeneralConfigLength = 67;   // bytes 0-66 always taken
constexpr int kAdvancedSettings2Length = 68;  // byte 67
constexpr int kModuleGroupLength = 76;        // bytes 68-75: ADAM address and port, RTA port
constexpr int kSelectionsLength = 81;         // bytes 79-80
constexpr int kMinPartTrackingLength = 18;
constexpr size_t kDeviceNameWidth = 20;

// A negative verbosity silences the progress prints; the error log lines do not pass through here.
bool console() { return KelvaneErrorLog::gVerbosity >= 0; }

// A threshold the PC sends as NaN or infinity would be saved as "nan" and reach the carrier as
// JSON null; the one in force stays instead.
bool acceptThreshold(float in, float current) {
    if (std::isfinite(in)) {
        return true;
    }
    KLOG_ERROR("DeviceConfiguration - weld start current threshold {} is not a number; keeping {}", in,
               current);
    return false;
}

}  // namespace

std::string DeviceConfiguration::ConfigurationFilePath() {
    return Kelvane::systemPath(std::string(Kelvane::kSdCardDir) + "Quorvantine/DeviceConfiguration.json");
}

bool DeviceConfiguration::SaveSettingsToFile() {
    const std::string path = ConfigurationFilePath();
    if (console()) {
        std::printf("DeviceConfiguration::SaveSettingsToFile() - Saving to:%s\n", path.c_str());
    }
    JsonTree object(cJSON_CreateObject());
    // Evaluated left to right: if the object could not be allocated or filled, SaveAJSONFile is
    // not reached.
    const bool saved = object && WriteToJSON(object.get()) && SaveAJSONFile(object.get(), path);
    mPendingSave.noteResult(saved);
    return saved;
}

void DeviceConfiguration::RetryPendingSave() {
    if (mPendingSave.due()) {
        SaveSettingsToFile();
    }
}

bool DeviceConfiguration::LoadSettingsFromFile() {
    const JsonTree object = Quorvantine::LoadJsonObjectFile(
        ConfigurationFilePath(), "DeviceConfiguration::LoadSettingsFromFile - Unable to LoadFromAJSONFile");
    // A missing or broken file ends here, before ReadFromJSON overwrites the previous state.
    return object && ReadFromJSON(object.get());
}

bool DeviceConfiguration::ReadFromJSON(cJSON* pjson) {
    if (pjson == nullptr) {
        return false;
    }
    previousState = currentState;
    return currentState.ReadFromJSON(pjson);
}

void DeviceConfiguration::save(const char* failureText) {
    if (!SaveSettingsToFile()) {
        // The text is no compile-time constant, so fmt takes it through runtime and parses it as a
        // format string: a brace in it would be read as a placeholder.
        KLOG_ERROR(fmt::runtime(failureText));
    }
}

bool DeviceConfiguration::ReceiveGeneralConfigMessage(const uint8_t* pBYTE, int length) {
    // The length is checked before any byte is read, so a short body leaves both states, the flag
    // and the file as they were.
    if (pBYTE == nullptr || length < kMinGeneralConfigLength) {
        KLOG_ERROR("GeneralConfig Message too short. Length = {}", length);
        return false;
    }
    // Copied whole before the first field is written; taken later, the previous state would
    // already hold downloaded values.
    previousState = currentState;
    DeviceConfigurationState& s = currentState;
    s.deviceName = GetPackedString(kDeviceNameWidth, pBYTE);
    s.operationalMode = pBYTE[20];
    s.nonPTFaultMode = pBYTE[21];
    s.nonPTDurationReporting = pBYTE[22];
    s.nonPTSPReporting = pBYTE[23];
    s.nonPTSAReporting = pBYTE[24];
    s.nonPTNGAReporting = pBYTE[25];
    s.nonPTAdvReporting = pBYTE[26];
    s.gasType = pBYTE[27];
    s.weldStartEndRequirement = pBYTE[28];
    // Bytes 29 to 32, lowest first: 00 00 20 41 gives 0x41200000, which is 10.0 A.
    const float threshold = ConvertBytesToFloat(pBYTE + 29);
    // A rejected threshold costs only this field; the rest of the body is still taken.
    if (acceptThreshold(threshold, s.weldStartCurrentThresholdAmps)) {
        s.weldStartCurrentThresholdAmps = threshold;
    }
    s.periodicStatusEnabled = pBYTE[33];
    s.periodicStatusRate = pBYTE[34];
    s.weldReportSetting = pBYTE[35];
    s.weldReportRate = pBYTE[36];
    s.advancedSettings = pBYTE[37];
    s.currentSensorType = pBYTE[38];
    s.rawDataSampleRate = pBYTE[39];
    s.sampleSize = pBYTE[40];
    s.weldEndRequirementMSecs = pBYTE[41];
    s.preWeldDataTenthSeconds = pBYTE[42];
    s.postWeldDataTenthSeconds = pBYTE[43];
    s.activeSensors = pBYTE[44];
    s.globalDisable = pBYTE[45];
    s.autoResetWeldCount = pBYTE[46];
    s.autoResetWeldCountOptions = pBYTE[47];
    s.weldFaultResetRequired = pBYTE[48];
    s.weldFaultResetSource = pBYTE[49];
    s.startOfDayHour = pBYTE[50];
    s.startOfDayMinute = pBYTE[51];
    s.shift1StartHour = pBYTE[52];
    s.shift1StartMinute = pBYTE[53];
    s.shift2StartHour = pBYTE[54];
    s.shift2StartMinute = pBYTE[55];
    s.shift3StartHour = pBYTE[56];
    s.shift3StartMinute = pBYTE[57];
    s.shiftEnables = pBYTE[58];
    s.shift1EndHour = pBYTE[59];
    s.shift1EndMinute = pBYTE[60];
    s.shift2EndHour = pBYTE[61];
    s.shift2EndMinute = pBYTE[62];
    s.shift3EndHour = pBYTE[63];
    s.shift3EndMinute = pBYTE[64];
    s.ptTorchDisable = pBYTE[65];
    s.triggerDisableConfigurationFlags = pBYTE[66];
    // A group is taken only when the body holds all of it.
    if (length > kAdvancedSettings2Length) {
        s.advancedSettings2 = pBYTE[67];
    }
    if (length >= kModuleGroupLength) {
        // The low byte comes first on the wire: 0xF6 at byte 68 and 0x01 at byte 69 give 1 x 256 +
        // 246 = 502.
        s.adamInterfacePort = GetUInt(pBYTE[69], pBYTE[68]);
        s.adamInterfaceIPHighOctet = pBYTE[70];
        s.adamInterfaceIPMidHighOctet = pBYTE[71];
        s.adamInterfaceIPMidLowOctet = pBYTE[72];
        s.adamInterfaceIPLowOctet = pBYTE[73];
        s.rtaInterfacePort = GetUInt(pBYTE[75], pBYTE[74]);
    }
    if (length >= kSelectionsLength) {
        // Kept outside the state, so they are not written to the file and do not touch the
        // machine's own selections; the two IsDownloaded...DifferentFromCurrent predicates compare
        // the pairs.
        downloadedTarrowindMetricSelection = pBYTE[79];
        downloadedTarrowindLanguageSelection = pBYTE[80];
    }
    if (console()) {
        std::printf("Receiving a General Configuration download for %s\n", s.deviceName.c_str());
    }
    // Raised before the save, so that the state handed to the file already carries the request.
    SetDownloadToSTMRequired();
    save("DeviceConfiguration - Unable to save General Configuration setting to JSON file");
    return true;
}

// Takes a fixed 18-byte layout and saves it. No carrier download is requested, since none of these
// fields is among the settings PublishCarrierSettingsIfDue sends.
bool DeviceConfiguration::ReceivePartTrackingConfigMessage(const uint8_t* pBYTE, int length) {
    if (pBYTE == nullptr || length < kMinPartTrackingLength) {
        KLOG_ERROR("Part-Tracking Config Message too short. Length = {}", length);
        return false;
    }
    previousState = currentState;
    DeviceConfigurationState& s = currentState;
    s.ptEnable = pBYTE[0];
    s.ptFaultHandling = pBYTE[1];
    s.ptMissingWeldsReporting = pBYTE[2];
    s.ptExtraWeldsReporting = pBYTE[3];
    s.ptDurationReporting = pBYTE[4];
    s.ptSPFaultsReporting = pBYTE[5];
    s.ptSAFaultsReporting = pBYTE[6];
    s.ptNGAFaultsReporting = pBYTE[7];
    s.ptAdvFaultsReporting = pBYTE[8];
    s.ptPartStartSelect = pBYTE[9];
    s.ptAdvancedSettings = pBYTE[10];
    s.ptGeneralSettings = pBYTE[11];
    s.ptFalseArcTimeInTenths = pBYTE[13];
    // The enable has no byte of its own: a time of 0 tenths means off, 5 means on with half a
    // second.
    s.ptFalseArcEnable = pBYTE[13] != 0 ? 1 : 0;
    s.autoResetPartCount = pBYTE[14];
    s.autoResetPartCountOptions = pBYTE[15];
    s.partFaultResetRequired = pBYTE[16];
    s.partFaultResetSource = pBYTE[17];
    save("DeviceConfiguration - Unable to save Part-Tracking Configuration setting to JSON file");
    return true;
}

namespace {

// Byte 1 of a one-byte body is the first of the link's two zero bytes.
uint8_t secondByte(const uint8_t* pBYTE, int length) { return length >= 2 ? pBYTE[1] : 0; }

}  // namespace

// Shared by the request (value 1) and the termination (value 0). A byte other than 1 leaves its
// switch alone, so the body 0, 1 with value 0 stops the feature sets and lets the time series go
// on.
bool DeviceConfiguration::switchRealTimeData(const uint8_t* pBYTE, int length, uint8_t value,
                                             const char* tooShortText, const char* saveFailureText) {
    if (pBYTE == nullptr || length < 1) {
        KLOG_ERROR("{}{}", tooShortText, length);
        return false;
    }
    if (pBYTE[0] == 1) {
        previousState.sendTimeSeries = currentState.sendTimeSeries;
        currentState.sendTimeSeries = value;
    }
    if (secondByte(pBYTE, length) == 1) {
        previousState.sendFeatureSets = currentState.sendFeatureSets;
        currentState.sendFeatureSets = value;
    }
    save(saveFailureText);
    return true;
}

bool DeviceConfiguration::ReceiveRealTimeDataRequest(const uint8_t* pBYTE, int length) {
    return switchRealTimeData(
        pBYTE, length, 1, "Real-Time Data Request Message too short. Length = ",
        "DeviceConfiguration - Unable to save Real-Time Data Request setting to JSON file");
}

bool DeviceConfiguration::ReceiveTerminateRealTimeData(const uint8_t* pBYTE, int length) {
    return switchRealTimeData(
        pBYTE, length, 0, "Terminate Real-Time Data Message too short. Length = ",
        "DeviceConfiguration - Unable to save Terminate Real-Time Data setting to JSON file");
}

// Generates the setters that differ only in their field. The old value is recorded even when the
// new one is equal, so setting the same value twice leaves previous and current alike.
#define DEVICE_CONFIGURATION_SETTER(Name, field, type) \
    void DeviceConfiguration::Name(type in) {          \
        previousState.field = currentState.field;      \
        currentState.field = in;                       \
    }
DEVICE_CONFIGURATION_SETTER(SetweldEndRequirementMSecs, weldEndRequirementMSecs, uint8_t)
DEVICE_CONFIGURATION_SETTER(SetGasType, gasType, uint8_t)
DEVICE_CONFIGURATION_SETTER(SetpreWeldDataTenthSeconds, preWeldDataTenthSeconds, uint8_t)
DEVICE_CONFIGURATION_SETTER(SetpostWeldDataTenthSeconds, postWeldDataTenthSeconds, uint8_t)
DEVICE_CONFIGURATION_SETTER(SetRawDataSampleRate, rawDataSampleRate, uint8_t)
DEVICE_CONFIGURATION_SETTER(SetGeneralSettingsForSPs, generalSettingsForSPs, uint8_t)
#undef DEVICE_CONFIGURATION_SETTER

void DeviceConfiguration::SetweldStartCurrentThresholdAmps(float in) {
    // Copied before the check: after a rejected value, previous and current are equal, which reads
    // as no change.
    previousState.weldStartCurrentThresholdAmps = currentState.weldStartCurrentThresholdAmps;
    if (acceptThreshold(in, currentState.weldStartCurrentThresholdAmps)) {
        currentState.weldStartCurrentThresholdAmps = in;
    }
}

bool DeviceConfiguration::SetTarrowindMetricSelection(uint16_t value) {
    previousState.tarrowindMetricSelection = currentState.tarrowindMetricSelection;
    // Only the low byte counts: 258 is stored as 2, so a report of 258 after 2 is no change.
    currentState.tarrowindMetricSelection = static_cast<uint8_t>(value & 0xFF);
    return DidTarrowindMetricSelectionChange();
}

bool DeviceConfiguration::SetTarrowindLanguageSelection(uint16_t value) {
    previousState.tarrowindLanguageSelection = currentState.tarrowindLanguageSelection;
    currentState.tarrowindLanguageSelection = static_cast<uint8_t>(value & 0xFF);
    return DidTarrowindLanguageSelectionChange();
}

// Compares with the last recorded old value, so the answer stays true until the selection is set
// again or the whole state is copied, not just for one call.
bool DeviceConfiguration::DidTarrowindMetricSelectionChange() const {
    return currentState.tarrowindMetricSelection != previousState.tarrowindMetricSelection;
}

bool DeviceConfiguration::DidTarrowindLanguageSelectionChange() const {
    return currentState.tarrowindLanguageSelection != previousState.tarrowindLanguageSelection;
}

// Before a download or a sync the downloaded selection is 255, which differs from each machine
// selection except 255 itself.
bool DeviceConfiguration::IsDownloadedMetricSelectionDifferentFromCurrent() const {
    return downloadedTarrowindMetricSelection != currentState.tarrowindMetricSelection;
}

bool DeviceConfiguration::IsDownloadedLanguageSelectionDifferentFromCurrent() const {
    KLOG_INFO(
        "[WATCHING] Checking language selection changes via feeder UI. Selected index from Quorvantine: {}, "
        "from "
        "feeder: {}",
        downloadedTarrowindLanguageSelection, currentState.tarrowindLanguageSelection);
    return downloadedTarrowindLanguageSelection != currentState.tarrowindLanguageSelection;
}

// Takes the machine's selections as the downloaded ones, after which both DifferentFromCurrent
// predicates are false until one side changes.
void DeviceConfiguration::SyncDownloadedData() {
    downloadedTarrowindMetricSelection = currentState.tarrowindMetricSelection;
    downloadedTarrowindLanguageSelection = currentState.tarrowindLanguageSelection;
}

uint8_t DeviceConfiguration::GetCurrentSensorTypeInSTMEnum() const {
    // The carrier counts by rising amperage: 150 A (2) becomes 0, 637 A (0) becomes 1, and 1000 A
    // (1), along with an unknown value, becomes 2.
    switch (currentState.currentSensorType) {
        case 2:
            return 0;
        case 0:
            return 1;
        default:
            return 2;
    }
}
