/*
 * Keeps the RTA module's server running and carries data between it and the event bus. A pass
 * first sees to the server, then publishes what the module received, and last runs the deferred
 * handlers, which set the enable flag, answer requests, send outbound words or change the port.
 * The handlers and the pass share mIsEnabled and the module, so a change made by a handler shows
 * in the publishing of the next pass.
 */
#include "ExternalIO/RTAModule/EipGateway.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "Common/RTADataConverter.h"
#include "ExternalIO/GatewayRuntime.h"
#include "KelvaneErrorLog.h"
#include "ServiceProcess.h"

namespace {

void printReceived(int sequence) {
    ExternalIO::printWithTime(2, "Recieved message " + std::to_string(sequence) + " at ");
}

}  // namespace

EipGateway::EipGateway(Kelvane::EventClient& bus, RTAModule& module,
                       const Kelvane::service::ServiceOptions& options, Timing timing)
    : mBus(bus), mModule(module), mOptions(options), mTiming(timing) {
    // Starting from the module's present status keeps the first pass from reporting it as a
    // change.
    mLastStatus = mModule.GetRTAData().status;
}

// A failed subscription is logged by the helper and the remaining channels are still tried; the
// caller gets no result.
void EipGateway::activateSubscriptions() {
    using ExternalIO::subscribeDeferred;
    subscribeDeferred<Kelvane::ProcessSettings>(
        mBus, "rta_module_process_settings",
        [this](auto& payload, int seq) { onProcessSettings(payload, seq); });
    subscribeDeferred<Kelvane::RtaModuleDataRequest>(mBus, "rta_module_data_request",
                                                     [this](auto&, int seq) { onDataRequest(seq); });
    subscribeDeferred<Kelvane::RtaModuleOutBoundData>(
        mBus, "rta_module_outbound_data_write",
        [this](auto& payload, int seq) { onOutboundDataWrite(payload, seq); });
    subscribeDeferred<Kelvane::SocketInfo>(mBus, "rta_module_socket_info",
                                           [this](auto& payload, int seq) { onSocketInfo(payload, seq); });
}

void EipGateway::publishProcessReady() {
    Kelvane::ProcessReady ready;
    ready.set_index(kProcessBit);
    mBus.Publish("process_ready", ready);
}

void EipGateway::runPass() {
    keepServerUp();

    if (!mIsEnabled) {
        // Rearms the edge, so enabling again publishes again. A disable and an enable handled in
        // the same pass leave no edge to see.
        mWasEnabled = false;
    } else if (!mWasEnabled) {
        mWasEnabled = true;
        // Listeners get the present state at once, without waiting for the module to receive
        // something.
        publishUpdate(mModule.GetRTAData());
    }

    const auto bytesRead = static_cast<uint16_t>(mModule.GetBytesRead());
    if (bytesRead != 0) {
        // The buffer is converted before ResetRead() gives it up. This happens while disabled too,
        // so a later request or enable finds current data.
        mModule.DeserializeAndConvertData(mModule.GetRxData(), bytesRead);
        const RTAData data = mModule.GetRTAData();
        // Remembered here so that the next pass does not take the same status for a new change.
        mLastStatus = data.status;
        mModule.ResetRead();
        if (mIsEnabled) {
            publishUpdate(data);
        }
    } else {
        const RTAData data = mModule.GetRTAData();
        // With no bytes waiting, this branch publishes once for a change of status and stays quiet
        // while it holds.
        if (data.status != mLastStatus) {
            mLastStatus = data.status;
            publishUpdate(data);
        }
    }

    // Handlers run on this thread and only here, so they cannot change the module halfway through
    // the steps above.
    mBus.ExecuteDeferredEventHandlers(0);
}

// Does nothing while the server runs. After a failed start it waits out the retry time and
// returns, and the pass still reaches the handlers, so a new port can be taken while the server is
// down.
void EipGateway::keepServerUp() {
    if (mModule.GetIsServerRunning()) {
        return;
    }
    if (const int error = mModule.Setup(mModule.port)) {
        KLOG_ERROR("Error setting up rta module server. errno {} - {}", error, std::strerror(error));
        Kelvane::service::waitForNextRound(mOptions, mTiming.serverRetry, false);
        return;
    }
    std::printf("RTA module process start Server.\n");
    std::fflush(stdout);
    KLOG_INFO("RTA module process start Server.");
}

void EipGateway::shutdown() {
    if (KelvaneErrorLog::gVerbosity > 0) {
        std::printf("EipGateway shutting down\n");
        std::fflush(stdout);
    }
    KLOG_INFO("EipGateway shutting down");
    // Closed before the data is read, so the last message shows the state after the close.
    mModule.Exit();
    if (mIsEnabled) {
        ExternalIO::printWithTime(2, "Publish RTA data on update from RTA module message at ");
        publishData("rta_module_data", mModule.GetRTAData());
    }
}

void EipGateway::onProcessSettings(Kelvane::ProcessSettings& settings, int sequence) {
    ExternalIO::printWithTime(
        2, "Recieved message RTA module process settings - " + std::to_string(sequence) + " at ");
    // Stored before the reply, which echoes the value now in force. The first data message after
    // an enable follows in the next pass.
    mIsEnabled = settings.get_IsProcessEnabled();
    Kelvane::ProcessSettings reply;
    reply.set_IsProcessEnabled(mIsEnabled);
    mBus.Publish("rta_module_process_settings_reply", reply);
}

void EipGateway::onDataRequest(int sequence) {
    printReceived(sequence);
    const RTAData data = mModule.GetRTAData();
    ExternalIO::printWithTime(2, "Publish reply for message " + std::to_string(sequence) + " at ");
    // Answers on the reply channel whether or not the gateway is enabled.
    publishData("rta_module_data_reply", data);
}

void EipGateway::onOutboundDataWrite(Kelvane::RtaModuleOutBoundData& words, int sequence) {
    printReceived(sequence);
    // Without a connection, or while disabled, the words are dropped. The reply below goes out all
    // the same with the module's present data, so it does not confirm a send.
    if (mModule.GetIsConnectionActive() && mIsEnabled) {
        GenericOutBoundStruct_t record;
        RTADataConverter::Convert(words, record);
        mModule.Send(record);
    }
    const RTAData data = mModule.GetRTAData();
    ExternalIO::printWithTime(2, "Send message rta data reply at ");
    publishData("rta_module_data_reply", data);
}

// Moves the server to the port in the message: close, short pause, save, start again, then report
// the result.
void EipGateway::onSocketInfo(Kelvane::SocketInfo& info, int sequence) {
    printReceived(sequence);
    if (mModule.GetIsServerRunning()) {
        mModule.Exit();
    }
    std::this_thread::sleep_for(mTiming.socketInfoPause);
    // Only the port counts: the server listens on every address.
    mModule.port = static_cast<uint16_t>(info.get_Port());
    // Saved before the start is tried, so the new port stays in the settings even if it fails;
    // keepServerUp() then goes on trying that same port.
    mModule.SaveSettingsToFile();
    const int result = mModule.Setup(mModule.port);
    std::printf("%d - %s\n", result, std::strerror(result));
    std::fflush(stdout);
    Kelvane::SocketConnectionStatus status;
    // Setup's result is passed on as it is: 0 for success, otherwise the error number.
    status.set_Errno(static_cast<uint32_t>(result));
    mBus.Publish("rta_module_socket_connection_status_reply", status);
}

void EipGateway::publishData(const char* channel, const RTAData& data) {
    Kelvane::RtaModuleData payload;
    RTADataConverter::Convert(data, payload);
    mBus.Publish(channel, payload);
}

void EipGateway::publishUpdate(const RTAData& data) {
    ExternalIO::printWithTime(0, "Publish RTA data on update from RTA module message at ");
    publishData("rta_module_data", data);
}
