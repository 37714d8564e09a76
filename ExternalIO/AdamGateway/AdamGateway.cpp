/*
 * Connects the event bus to the ADAM client: bus messages switch the process on or off, ask for
 * data, write outputs or change the module's address, and the client's record is published as
 * adam_data. The owner calls runPass repeatedly; each pass compares the enabled and connected
 * states with those of earlier passes, takes one step and then runs the deferred handlers. While
 * connected, it keeps requesting reads and publishes a result only when it differs from
 * mLastPublished. At the end, shutdown stops the worker before the last record goes out.
 */
#include "ExternalIO/AdamGateway/AdamGateway.h"

#include <cstdio>
#include <thread>

#include "ExternalIO/GatewayRuntime.h"
#include "KelvaneErrorLog.h"
#include "ServiceProcess.h"

namespace {

// Status counts as data, so a failed read is published even when the bits are unchanged.
bool sameData(Kelvane::AdamData& a, Kelvane::AdamData& b) {
    return a.get_DigitalInput() == b.get_DigitalInput() && a.get_DigitalOutput() == b.get_DigitalOutput() &&
           a.get_Status() == b.get_Status();
}

}  // namespace

// The bus and the client are kept by reference and must outlive the gateway.
AdamGateway::AdamGateway(Kelvane::EventClient& bus, ADAMInterface& client,
                         const Kelvane::service::ServiceOptions& options, Timing timing)
    : mBus(bus), mClient(client), mOptions(options), mTiming(timing) {}

int AdamGateway::activateSubscriptions() {
    using ExternalIO::subscribeDeferred;
    subscribeDeferred<Kelvane::ProcessSettings>(mBus, "adam_process_settings",
                                                [this](auto& payload, int) { onProcessSettings(payload); });
    subscribeDeferred<Kelvane::AdamDataRequest>(mBus, "adam_data_request",
                                                [this](auto&, int) { onDataRequest(); });
    subscribeDeferred<Kelvane::AdamData>(mBus, "adam_digital_output_data_write",
                                         [this](auto& payload, int) { onDigitalOutputWrite(payload); });
    const int result = subscribeDeferred<Kelvane::SocketInfo>(
        mBus, "adam_socket_info", [this](auto& payload, int) { onSocketInfo(payload); });
    if (result != 0 && KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("An error occurred while subscribing to adam_socket_info\n");
        std::fflush(stdout);
    }
    return result;
}

void AdamGateway::publishProcessReady() {
    Kelvane::ProcessReady ready;
    ready.set_index(kProcessBit);
    mBus.Publish("process_ready", ready);
}

// One pass takes one step. After enabling, the first pass publishes the record and tries to
// connect, the next notes the connection and requests a read, and later ones alternate between
// taking a fresh result and asking for the next.
void AdamGateway::runPass() {
    if (mIsEnabled) {
        if (!mWasEnabled) {
            KLOG_INFO("ADAM interface process just enabled.");
            mWasEnabled = true;
            mLastPublished = current();
            publish(mLastPublished, 2, "Published ADAM data from ADAM interface process at ");
        }
        if (!mClient.GetIsConnectedToServer()) {
            // mWasConnected makes this a one-time report: further passes without a connection only
            // try again.
            if (mWasConnected) {
                KLOG_INFO("ADAM interface process just disconnected to ADAM module.");
                mWasConnected = false;
                mLastPublished = current();
                publish(mLastPublished, 2,
                        "Published ADAM data (exited connection for socket info update) at ");
            }
            // Waits before every attempt, the first included, which sets the pace of retries while
            // the module is unreachable.
            Kelvane::service::waitForNextRound(mOptions, mTiming.reconnect, false);
            // The result is not needed: after a failure GetIsConnectedToServer stays false and the
            // next pass tries again.
            mClient.Setup(mClient.ipAddress, mClient.modbusPort);
        } else if (!mWasConnected) {
            KLOG_INFO("ADAM interface process just connected to ADAM module.");
            mWasConnected = true;
            if (!mClient.GetShouldRequestForADAMData()) {
                mClient.SendRequestForADAMData();
            }
        } else if (mClient.GetHasFreshADAMData()) {
            // Taken before ResetBuffers, which lowers the fresh flag so that the next pass
            // requests another read.
            Kelvane::AdamData fresh = current();
            mClient.ResetBuffers();
            if (!sameData(fresh, mLastPublished)) {
                mLastPublished = fresh;
                publish(mLastPublished, 2, "Published ADAM data from ADAM interface process at ");
            }
        } else if (!mClient.GetShouldRequestForADAMData()) {
            mClient.SendRequestForADAMData();
        }
    } else if (mWasEnabled) {
        KLOG_INFO("ADAM interface process just disabled.");
        mWasEnabled = false;
        // Exit instead of Stop, so the pass does not wait for the worker; the next Setup joins it.
        mClient.Exit();
    }
    // Runs last, so a settings change handled here is acted on by the next pass.
    mBus.ExecuteDeferredEventHandlers(0);
}

int AdamGateway::shutdown() {
    // Once Stop has joined the worker, no cycle can change the record published below.
    const int result = mClient.Stop();
    if (mIsEnabled) {
        Kelvane::AdamData last = current();
        publish(last, 0, "Published ADAM data from ADAM interface process at ");
    }
    return result;
}

void AdamGateway::onProcessSettings(Kelvane::ProcessSettings& settings) {
    ExternalIO::printWithTime(0, "ADAM process settings received at ");
    mIsEnabled = settings.get_IsProcessEnabled();
    // mIsEnabled steers runPass and the client's flag steers the worker. Connecting and
    // disconnecting are left to runPass.
    mClient.isEnabled = mIsEnabled;
    Kelvane::ProcessSettings reply;
    reply.set_IsProcessEnabled(mIsEnabled);
    mBus.Publish("adam_process_settings_reply", reply);
}

void AdamGateway::onDataRequest() {
    ExternalIO::printWithTime(0, "Request for ADAM data received at ");
    mClient.SendRequestForADAMData();
    // Answers even when the module does not, with the record as it stands once the wait runs out.
    publishAfterFreshData(0);
}

void AdamGateway::onDigitalOutputWrite(Kelvane::AdamData& request) {
    ExternalIO::printWithTime(2, "Request to write DO to ADAM received at ");
    // Only the low eight bits are written: 0x1FF becomes 0xFF.
    mClient.SendDigitalOutputToWriteToADAM(static_cast<uint8_t>(request.get_DigitalOutput()));
    // The write itself does not raise the fresh flag; the read-back that follows it does.
    publishAfterFreshData(2);
}

void AdamGateway::onSocketInfo(Kelvane::SocketInfo& info) {
    ExternalIO::printWithTime(0, "ADAM client socket info received at  ");
    std::printf("Socket = %s\n", info.get_IPAddress().c_str());
    std::fflush(stdout);
    // The same address with another port changes nothing: only the address is compared.
    if (info.get_IPAddress() == mClient.ipAddress) {
        return;
    }
    if (mClient.GetIsConnectedToServer()) {
        // The old connection has to be closed first, since Setup does nothing while one is open.
        mClient.Exit();
    }
    std::this_thread::sleep_for(mTiming.socketInfoPause);
    mClient.ipAddress = info.get_IPAddress();
    // Port 0 means "keep the present port", so a message can change the address alone.
    if (info.get_Port() != 0) {
        mClient.modbusPort = static_cast<uint16_t>(info.get_Port());
    }
    mClient.SaveSettingsToFile();
    const int result = mClient.Setup(mClient.ipAddress, mClient.modbusPort);
    Kelvane::SocketConnectionStatus status;
    // 0 when the connection was made, otherwise the errno from Setup.
    status.set_Errno(static_cast<uint32_t>(result));
    mBus.Publish("adam_socket_connection_status_reply", status);
}

Kelvane::AdamData AdamGateway::current() const {
    // One copy of the record, so that bits and status belong together.
    const ADAMData record = mClient.CurrentADAMData();
    Kelvane::AdamData data;
    data.set_DigitalOutput(record.outputByte.ToUint());
    data.set_DigitalInput(record.inputWord.ToUint());
    data.set_Status(static_cast<uint32_t>(record.status));
    return data;
}

// Blocks the caller for at most freshDataSteps pauses: 10 steps of 5 ms would make about 50 ms.
void AdamGateway::publishAfterFreshData(int minimumVerbosity) {
    // A short wait: the answer goes out with whatever state is current then.
    for (int step = 0; step < mTiming.freshDataSteps && !mClient.GetHasFreshADAMData(); ++step) {
        std::this_thread::sleep_for(mTiming.freshDataStep);
    }
    Kelvane::AdamData data = current();
    mClient.ResetBuffers();
    // mLastPublished is not updated here, so runPass still compares its next result with what it
    // last published itself.
    publish(data, minimumVerbosity, "Published ADAM data at ");
}

// The verbosity is passed only to the printed line; the record is published in any case.
void AdamGateway::publish(Kelvane::AdamData& data, int minimumVerbosity, const char* text) {
    ExternalIO::printWithTime(minimumVerbosity, text);
    mBus.Publish("adam_data", data);
}
