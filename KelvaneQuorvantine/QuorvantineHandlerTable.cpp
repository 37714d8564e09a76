/*
 * Decides what the bridge does with each message type the PC application sends.
 * QuorvantineHandlerTable builds a list of handlers, and configureQuorvantineInterface moves them
 * into the link's old-format or new-format map. Most entries wrap a receiver function through
 * receiving(), which turns a refusal into a printed line. The general configuration, set-time,
 * status request and alive answer have handlers of their own. The handlers share the BridgeContext
 * reached through the receivers' actions, so a configuration download is stored there first and
 * its consequences, such as switching interfaces on or off, follow from the stored values.
 */
#include "KelvaneQuorvantine/QuorvantineHandlerTable.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "KelvaneQuorvantine/DeviceStatusConsole.h"
#include "KelvaneQuorvantine/ModuleInterfaces/ADAMInterface.h"
#include "KelvaneQuorvantine/PartDownload.h"
#include "KelvaneQuorvantine/QuorvantineGlobals.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/ReceivedMessages.h"
#include "SystemCalls.h"

namespace Quorvantine {

namespace {

// The general configuration's long form (the device configuration) starts at 12 bytes.
constexpr uint16_t kLongGeneralConfiguration = 12;

using Receiver = std::function<bool(const uint8_t* pBYTE, int length)>;

// A handler that prints `announce` (when given), hands the body to the receiver and prints
// `failure` when the receiver refuses it; both lines at verbosity 0 or more.
QuorvantineMessageHandler receiving(Receiver receiver, const char* announce, const char* failure) {
    // The two texts are kept as bare pointers, so they must outlive the handler; the table passes
    // string literals, which do. A null message is ignored before anything is announced. The
    // receiver's return value decides just whether the failure line is printed, and nothing is
    // reported back to the link.
    return [receiver = std::move(receiver), announce, failure](void*, int, quorvantine_msg* message) {
        if (message == nullptr) {
            return;
        }
        if (announce != nullptr) {
            detail::printStatusLine(announce);
        }
        if (!receiver(message->body.get(), message->message_len)) {
            detail::printStatusLine(failure);
        }
    };
}

// Callers build their text before the verbosity is looked at, so the arguments are evaluated even
// when nothing is printed.
void printLevel2(const std::string& text) {
    if (KelvaneErrorLog::gVerbosity >= 2) {
        detail::printInfoLine(2, text);
    }
}

// Prints from the decoded message, not from the stored configuration, so it has no effect on the
// settings. A code without a known meaning is named as not recognized rather than left out.
void printShortGeneralConfiguration(const QuorvantineMessage_GeneralConfiguration& message) {
    printLevel2("General Configuration Received. Settings are: ");
    printLevel2(message.sampleRate == 0   ? "   Raw Data Sample Rate is 1KHz"
                : message.sampleRate == 3 ? "   Raw Data Sample Rate is 10KHz"
                                          : "   Raw Data Sample Rate is not recognized");
    printLevel2(message.current_sensor == Sensor_637_5Amp ? "   Current Sensor full-scale is 637.5A"
                : message.current_sensor == Sensor_1K_Amp ? "   Current Sensor full-scale is 1000A"
                                                          : "   Current Sensor is not recognized");
    printLevel2("   # of Weld End samples (at 1KHz) is: " + std::to_string(message.weldEndRequirementMSecs));
    printLevel2("   Weld Start Current Threshold is: " + std::to_string(message.weldStartCurrentThreshold));
    printLevel2("   Gas Type ID is: " + std::to_string(message.gasType));
    printLevel2("   Pre-Start Data (in tenths): " + std::to_string(message.preStartData));
    printLevel2("   Post-End Data (in tenths): " + std::to_string(message.postEndData));
    printLevel2("   General Settings: ");
    // Each bit is tested by itself and the upper four are not printed. For example, 0x05 gives
    // debug messages ON, the EIO board disabled, Ostrel mode ENABLED and the normal voltage range.
    const uint8_t bits = message.generalSettings;
    printLevel2((bits & 0x01) ? "      Debug Messages are ON " : "      debug messages off ");
    printLevel2((bits & 0x02) ? "      WC EIO Board ENABLED " : "      wc eio board disabled ");
    printLevel2((bits & 0x04) ? "      Ostrel Mode ENABLED " : "      ostrel mode disabled ");
    printLevel2((bits & 0x08) ? "      Voltage Range = 600V " : "      voltage range normal ");
}

// The short form: the monitoring settings of the carrier board, which the weld data pump then
// sends on. A body that does not decode is dropped silently.
void receiveShortGeneralConfiguration(DeviceConfiguration& configuration, const quorvantine_msg& record) {
    // Decoding into a local first means that a body which fails to decode leaves the configuration
    // as it was, with no setting half replaced.
    QuorvantineMessage_GeneralConfiguration message;
    if (message.DeserializeFrom_RawMessageBuffer(record) != 0) {
        return;
    }
    configuration.SetCurrentSensorType(message.current_sensor);
    configuration.SetweldEndRequirementMSecs(message.weldEndRequirementMSecs);
    configuration.SetweldStartCurrentThresholdAmps(static_cast<float>(message.weldStartCurrentThreshold));
    configuration.SetGasType(message.gasType);
    configuration.SetpreWeldDataTenthSeconds(message.preStartData);
    configuration.SetpostWeldDataTenthSeconds(message.postEndData);
    configuration.SetRawDataSampleRate(message.sampleRate);
    configuration.SetGeneralSettingsForSPs(message.generalSettings);
    printShortGeneralConfiguration(message);
    // Requested last, when all eight settings are in place, so that the request does not come
    // ahead of the values it is about.
    configuration.SetDownloadToSTMRequired();
}

// The long form: the device configuration, then the modules and the machine's selections.
void receiveLongGeneralConfiguration(QuorvantineActions& actions, const quorvantine_msg& record) {
    BridgeContext& context = actions.Context();
    DeviceConfiguration& configuration = context.deviceConfiguration;
    // Everything below reads its choices back from the configuration, so a refused message must
    // end here: otherwise the interfaces would be switched according to the settings from before
    // the download.
    if (!configuration.ReceiveGeneralConfigMessage(record.body.get(), record.message_len)) {
        detail::printStatusLine("Device style - General configuration download NOT RECEIVED successfully.");
        return;
    }
    context.deviceStatus.CheckOperatorEventsForDisable();
    context.deviceStatus.CheckPartLevelForDisable();

    // Both branches act on each accepted download, so one that clears the option turns the
    // interface off, and one that leaves it set sends the socket details to the module again.
    if (configuration.IsADAMInterfaceEnabled()) {
        const uint8_t a = configuration.GetAdamInterfaceIPHighOctet();
        const uint8_t b = configuration.GetAdamInterfaceIPMidHighOctet();
        const uint8_t c = configuration.GetAdamInterfaceIPMidLowOctet();
        const uint8_t d = configuration.GetAdamInterfaceIPLowOctet();
        const uint16_t port = configuration.GetAdamInterfacePort();
        // The module is told its socket before the interface is turned on. A nonzero result is
        // logged as the errno and does not stop the interface from being turned on.
        const int result = context.adamInterface.WriteSocketInfoToADAMModule(a, b, c, d, port);
        KLOG_INFO("Sent ADAM module interface socket info: {}.{}.{}.{}:{}", a, b, c, d, port);
        if (result != 0) {
            KLOG_INFO("Error while sending ADAM module interface socket info: {}.{}.{}.{}:{} -- errno = {}",
                      a, b, c, d, port, result);
        }
        actions.ActionTurnOnADAMInterface();
    } else {
        actions.ActionTurnOffADAMInterface();
    }
    if (configuration.IsRTAInterfaceEnabled()) {
        actions.ActionTurnOnRTAInterface();
    } else {
        actions.ActionTurnOffRTAInterface();
    }
    // One difference is enough, and then both selections are passed on together. When neither
    // differs from the current one, the slot settings are not touched.
    if (configuration.IsDownloadedMetricSelectionDifferentFromCurrent() ||
        configuration.IsDownloadedLanguageSelectionDifferentFromCurrent()) {
        context.deviceStatus.UpdateGlobalSlotSettingsFromConfiguration(
            configuration.GetDownloadedMetricSelection(), configuration.GetDownloadedLanguageSelection());
    }
}

// The PC's stamp holds fields that name a real time: mktime would otherwise turn month 13 or
// hour 25 into some other date and the clock would be set to it.
bool isPlausibleTimeStamp(const quorvantine_msg& record) {
    // Presence and length are tested before the stamp is indexed, because a short or empty body
    // has no such bytes to read.
    if (!record.body || record.message_len < kTimeStampSize) {
        return false;
    }
    const uint8_t* stamp = record.body.get();
    // The bytes stand in the order month, day, a byte not tested here, second, minute, hour. These
    // are range checks on single fields: 12, 31, x, 60, 59, 23 passes, since second 60 allows for
    // a leap second, while hour 24 or day 0 fails.
    const uint8_t month = stamp[0], day = stamp[1], second = stamp[3], minute = stamp[4], hour = stamp[5];
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 60;
}

// Sets the system clock from the PC's stamp. Both failure paths use negated errno values, so the
// sign is turned back before strerror; a refused stamp, for instance, arrives as -EINVAL and is
// logged with the text for EINVAL. The clock is not touched unless the stamp was plausible,
// decoded and representable.
void receiveSetTime(const quorvantine_msg& record) {
    QuorvantineMessage_SetTime message;
    int result = isPlausibleTimeStamp(record) ? message.DeserializeFrom_RawMessageBuffer(record) : -EINVAL;
    // A time that this system's time_t cannot hold (beyond 2038 on 32 bits) comes back as -1.
    if (result == 0 && message.time.getTime().tv_sec == -1) {
        result = -EINVAL;
    }
    if (result != 0) {
        KLOG_ERROR("Inside SET_TIME message handler: failed to deserialize message. result: {} - {}", -result,
                   std::strerror(-result));
        return;
    }
    const struct timespec wanted = message.time.getTime().toTimespec();
    const int set = Kelvane::setSystemClock(wanted);
    // Read after the attempt to set the clock, so the success lines show the new time and the
    // failure line shows the time the system is still running on.
    const std::string now = Kelvane::DateTime::Now(CLOCK_REALTIME).ToISO8601String();
    if (set != 0) {
        KLOG_ERROR(
            "Inside SET_TIME message handler: clock_settime() failed to set realtime clock. Current time is "
            "{}. "
            "errno: {} - {}",
            now, -set, std::strerror(-set));
        return;
    }
    if (KelvaneErrorLog::gVerbosity >= 0) {
        detail::printInfoLine(0, "Processed SET_TIME request from Quorvantine. Current time: " + now);
    }
    KLOG_INFO("Processed SET_TIME request from Quorvantine. Current time: {}", now);
}

}  // namespace

// Builds a fresh table on each call. The lambdas hold plain pointers to the receivers and to the
// actions and context reached through them, and own none of these. The serial parameter is unnamed
// because nothing here reads it.
std::vector<QuorvantineHandlerEntry> QuorvantineHandlerTable(QuorvantineReceivers& receivers,
                                                             const std::string* /*serial*/) {
    QuorvantineReceivers* r = &receivers;
    QuorvantineActions* actions = &receivers.Actions();
    BridgeContext* context = &actions->Context();
    // Turns a pointer to a QuorvantineReceivers member into a Receiver. The inner lambda copies r
    // and the member pointer; references to these locals would dangle, since the handlers run long
    // after this function has returned.
    auto bind = [r](bool (QuorvantineReceivers::*receiver)(const uint8_t*, int)) -> Receiver {
        return [r, receiver](const uint8_t* pBYTE, int length) { return (r->*receiver)(pBYTE, length); };
    };
    std::vector<QuorvantineHandlerEntry> table;
    // The one old-format entry. It does not send the report itself: it notes when and on which
    // descriptor the request came, and raises the flag last, once the two values belonging to it
    // are stored. The message body is not looked at.
    table.push_back({MessageType::DebugMessage, true, [context](void*, int fd, quorvantine_msg*) {
                         context->flags.tLastStatusRequestTime = std::chrono::steady_clock::now();
                         context->flags.StatusReportSenderFd = fd;
                         context->flags.SendStatusReport = true;
                     }});
    // Just the first answer after a disconnect has an effect. Later ones find the flag set and
    // return, so the line is printed once per connection and not at each keep-alive.
    table.push_back({MessageType::PCAliveAnswer, false, [](void*, int fd, quorvantine_msg*) {
                         if (Globals::isQuorvantineConnected) {
                             return;
                         }
                         Globals::isQuorvantineConnected = true;
                         if (KelvaneErrorLog::gVerbosity > 3) {
                             detail::printInfoLine(
                                 4, "Quorvantine CONNECTED - received 1st PCALIVE REPORT from " +
                                        std::to_string(fd) + ".");
                         }
                     }});
    // One message type carries two layouts, told apart by body length alone: 11 bytes goes to the
    // short form, 12 to the long one. The length was already reduced by 2 in
    // process_quorvantine_msg, so a new-format record that arrived with length 14 is the shortest
    // long form.
    table.push_back(
        {MessageType::GeneralConfiguration, false, [actions](void*, int, quorvantine_msg* message) {
             if (message == nullptr) {
                 return;
             }
             if (message->message_len < kLongGeneralConfiguration) {
                 receiveShortGeneralConfiguration(actions->Context().deviceConfiguration, *message);
             } else {
                 receiveLongGeneralConfiguration(*actions, *message);
             }
         }});
    // The follow-up checks run just after the new part-tracking settings were accepted, because
    // they judge the device status against those settings. A refused download skips them and
    // prints the failure line.
    table.push_back(
        {MessageType::PartTrackingConfiguration, false,
         receiving(
             [context](const uint8_t* pBYTE, int length) {
                 if (!context->deviceConfiguration.ReceivePartTrackingConfigMessage(pBYTE, length)) {
                     return false;
                 }
                 context->deviceStatus.CheckOperatorEventsForDisable();
                 context->deviceStatus.CheckPartLevelForDisable();
                 context->deviceStatus.RequestLTDTorchOperation();
                 return true;
             },
             nullptr, "Part-Tracking configuration download NOT RECEIVED successfully.")});
    // Part and weld downloads go to free functions that take the whole context, unlike the entries
    // further down that are bound to a receiver member.
    table.push_back(
        {MessageType::PartConfiguration, false,
         receiving([context](const uint8_t* pBYTE,
                             int length) { return ReceivePartConfiguration(*context, pBYTE, length); },
                   nullptr, "Part configuration download NOT RECEIVED successfully.")});
    table.push_back(
        {MessageType::WeldConfiguration, false,
         receiving([context](const uint8_t* pBYTE,
                             int length) { return ReceiveWeldConfiguration(*context, pBYTE, length); },
                   nullptr, "Weld configuration download NOT RECEIVED successfully.")});
    table.push_back({MessageType::PartSelection, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveSetPartIDMessage), nullptr,
                               "Set Part ID message NOT RECEIVED successfully.")});
    table.push_back({MessageType::WeldInformation, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveSetWeldInfoMessage), nullptr,
                               "Set Weld Info message NOT RECEIVED successfully.")});
    table.push_back({MessageType::IgnoreWelds, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveIgnoreWeldMessage), nullptr,
                               "Ignore Weld message NOT RECEIVED successfully.")});
    table.push_back({MessageType::PartClamp, false,
                     receiving(bind(&QuorvantineReceivers::ReceivePartClampMessage), nullptr,
                               "Part Clamp message NOT RECEIVED successfully.")});
    table.push_back({MessageType::AlarmReset, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveResetAlarmMessage), nullptr,
                               "Reset Alarm message NOT RECEIVED successfully.")});
    // This entry and the others with a first text announce the message before its receiver runs,
    // so the announcement is printed for a refused message too, followed by the failure line.
    table.push_back({MessageType::ButtonReport, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveButtonReportMessage),
                               "Processing Button Report message from Host",
                               "Button Report message NOT RECEIVED successfully.")});
    table.push_back({MessageType::SensorReportConfiguration, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveSensorReportConfigMessage), nullptr,
                               "Sensor Report Configuration message NOT RECEIVED successfully.")});
    // Starting and ending real-time data go straight to the device configuration, without passing
    // through the receivers object.
    table.push_back({MessageType::RealTimeDataRequest, false,
                     receiving(
                         [context](const uint8_t* pBYTE, int length) {
                             return context->deviceConfiguration.ReceiveRealTimeDataRequest(pBYTE, length);
                         },
                         nullptr, "RealTime Data Request message NOT RECEIVED successfully.")});
    table.push_back({MessageType::RealTimeDataEnd, false,
                     receiving(
                         [context](const uint8_t* pBYTE, int length) {
                             return context->deviceConfiguration.ReceiveTerminateRealTimeData(pBYTE, length);
                         },
                         nullptr, "Terminate RealTime Data message NOT RECEIVED successfully.")});
    // Does not use receiving(), because receiveSetTime needs the whole record and prints its own
    // outcome. The null test guards the dereference.
    table.push_back({MessageType::SetTime, false, [](void*, int, quorvantine_msg* message) {
                         if (message != nullptr) {
                             receiveSetTime(*message);
                         }
                     }});
    table.push_back({MessageType::OperatorEvent, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveOperatorEventMessage),
                               "Processing Operator Login / Logout Event message from Host",
                               "Operator Event message NOT RECEIVED successfully.")});
    table.push_back({MessageType::MemorySlotSetSummary, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveMemorySlotSetSummaryMessage),
                               "Processing Memory Slot Set Request Summary message from Host",
                               "Memory Slot Set Request Summary message NOT RECEIVED successfully.")});
    table.push_back({MessageType::MemorySlot, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveMemorySlotSetMessage),
                               "Processing Memory Slot Set Request message from Host",
                               "Memory Slot Set Request message NOT RECEIVED successfully.")});
    table.push_back({MessageType::PCApplicationVersion, false,
                     receiving(bind(&QuorvantineReceivers::ReceiveQuorvantineVersionMessage),
                               "Processing Quorvantine Version message from Host",
                               "Quorvantine Version message NOT RECEIVED successfully.")});
    return table;
}

// Hands each entry to the link. Installing assigns by type, so a second entry of the same type and
// format would replace the first, as would a later call of this function.
void configureQuorvantineInterface(QuorvantineInterface& link, QuorvantineReceivers& receivers,
                                   const std::string* serial) {
    for (auto& entry : QuorvantineHandlerTable(receivers, serial)) {
        // The formats have separate maps in the link, so the same number may stand for an
        // old-format and a new-format message without a clash. The handler is moved out, which is
        // fine because the table is a temporary of this loop.
        if (entry.oldFormat) {
            link.Install_OldFormat_MessageHandler(entry.type, std::move(entry.handler));
        } else {
            link.Install_NewFormat_MessageHandler(entry.type, std::move(entry.handler));
        }
    }
}

}  // namespace Quorvantine
